// A desk saving through the real record source in a loop, for tst_faults to
// kill at random points. Each round adds a record ("w<n>" as customer), then
// edits it ("m<n>" as reason); each save is printed once updateRecord() said
// it is stored: "new <n>" and "edit <key> <n>".
#include "data/RecordSource.h"

#include <QCoreApplication>

#include <cstdio>

using namespace Orvane;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: records_writer DATABASE\n");
        return 2;
    }
    RecordSource source;
    source.setDatabaseName(QString::fromLocal8Bit(argv[1]));
    source.setQuery({QStringLiteral("orvane2001"), std::nullopt});
    if (!source.open()) {
        std::fprintf(stderr, "cannot open: %s\n", qPrintable(source.lastErrorText()));
        return 1;
    }
    for (int n = 1;; ++n) {
        if (!source.addNew() || !source.setValue(QStringLiteral("client"), QStringLiteral("w%1").arg(n)))
            return 1;
        if (source.updateRecord())
            std::printf("new %d\n", n);
        const std::optional<Bookmark> added = source.lastModified();
        if (!added || !source.setBookmark(*added))
            continue;
        source.setValue(QStringLiteral("motif"), QStringLiteral("m%1").arg(n));
        if (source.updateRecord())
            std::printf("edit %lld %d\n", added->id, n);
        std::fflush(stdout);
    }
}
