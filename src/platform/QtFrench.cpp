#include "platform/QtFrench.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QTranslator>

namespace Orvane {

Q_LOGGING_CATEGORY(lcFrench, "orvane.french")

namespace {

bool isNoLocale(const QByteArray& name)
{
    return name.isEmpty() || name == "C" || name == "POSIX" || name.startsWith("C.");
}

// Texts of Qt 6.4 that its French file does not hold: the file dialog's kinds
// of entries ("Folder" in its list). Looked up after Qt's own file.
class MissingFrench final : public QTranslator {
public:
    using QTranslator::QTranslator;

    bool isEmpty() const override { return false; }

    QString translate(const char* context, const char* source, const char*, int) const override
    {
        struct Text {
            const char* context;
            const char* source;
            const char* french;
        };
        static const Text texts[] = {
            {"QAbstractFileIconProvider", "Folder", "Dossier"},
            {"QAbstractFileIconProvider", "Drive", "Lecteur"},
            {"QAbstractFileIconProvider", "Unknown", "Inconnu"},
            {"QAbstractFileIconProvider", "File Folder", "Dossier de fichiers"},
            {"QAbstractFileIconProvider", "Alias", "Alias"},
        };
        if (!context || !source)
            return {};
        for (const Text& text : texts)
            if (qstrcmp(context, text.context) == 0 && qstrcmp(source, text.source) == 0)
                return QString::fromUtf8(text.french);
        return {};
    }
};

QString g_folder;

} // namespace

void preferFrenchWhereNoLocale()
{
    // The time locale is LC_ALL, else LC_TIME, else LANG.
    const QByteArray all = qgetenv("LC_ALL");
    const QByteArray time = !all.isEmpty()                            ? all
                            : !qEnvironmentVariableIsEmpty("LC_TIME") ? qgetenv("LC_TIME")
                                                                      : qgetenv("LANG");
    if (!isNoLocale(time))
        return;
    // LC_ALL would hide LC_TIME: what it said becomes the default of the other categories.
    if (!all.isEmpty()) {
        qunsetenv("LC_ALL");
        qputenv("LANG", all);
    }
    qputenv("LC_TIME", "fr_FR.UTF-8");
}

bool installQtFrench(QCoreApplication& application)
{
    const QStringList folders = {
        QLibraryInfo::path(QLibraryInfo::TranslationsPath),
        QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
    };
    auto* qt = new QTranslator(&application);
    bool loaded = false;
    for (const QString& folder : folders) {
        if (qt->load(QStringLiteral("qtbase_fr"), folder)) {
            g_folder = QDir::cleanPath(folder);
            loaded = true;
            break;
        }
    }
    // The later translator is asked first: Qt's file, then the texts it lacks.
    QCoreApplication::installTranslator(new MissingFrench(&application));
    if (loaded)
        QCoreApplication::installTranslator(qt);
    else
        qCWarning(lcFrench).noquote()
            << "Qt's French texts (qtbase_fr.qm) not found in"
            << QDir::toNativeSeparators(folders.join(QStringLiteral(", "))) << ": Qt's dialogs speak English";
    return loaded;
}

QString qtFrenchFolder()
{
    return g_folder;
}

} // namespace Orvane
