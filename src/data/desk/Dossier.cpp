/*
 * Finds a customer's records across registers, and a machine's records by its serial number, and
 * shapes both for display and export. DossierReader::seek prepares one RegisterReader per source
 * and keeps it across searches; readStartingWith and then readContaining pull rows from those
 * readers into m_records, and recordOf turns each row into a DossierRecord through the Columns
 * map. spellings then groups the gathered records by customer name. MachineStoryReader runs one
 * SQL query per register through readStoryOf, on connections kept per location, and orders what it
 * finds with dossierOf. latestSale, latestContact, contractState and dossierRow read such ordered
 * records.
 */
#include "data/desk/Dossier.h"

#include "data/records/Overdue.h"
#include "data/records/RegisterList.h"
#include "data/registers/RegisterTables.h"
#include "data/store/SerialKey.h"

#include <QHash>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace Orvane {

namespace {

// The fields a dossier reads of a register, their place in its reader's
// columns by role (-1: the register keeps none).
struct Columns {
    // Slot 0 always holds the table's search field (the customer name), so valueAt(values, 0) is
    // the customer; the other roles follow only when the table defines them.
    QStringList names;
    int opened = -1, closed = -1, equipment = -1, serial = -1, address = -1, town = -1, phone = -1, fax = -1,
        contract = -1, contractStart = -1, contractEnd = -1;

    // Roles are appended in a fixed order, each taking the next slot. For example, a table with an
    // opened field but no open-items field gets opened = 1, and closed stays -1.
    explicit Columns(const TableDef& table)
    {
        names << QLatin1String(table.searchField);
        const auto add = [this](const char* field, int& place) {
            // A role the table does not define keeps -1 and takes no slot, so later roles shift
            // down by one.
            if (!field)
                return;
            place = int(names.size());
            names << QLatin1String(field);
        };
        add(table.openedField, opened);
        add(table.openItemsField, closed);
        const DeskFields& desk = table.desk;
        add(desk.equipment, equipment);
        add(desk.serial, serial);
        add(desk.address, address);
        add(desk.town, town);
        add(desk.phone, phone);
        add(desk.fax, fax);
        add(desk.contract, contract);
        add(desk.contractStart, contractStart);
        add(desk.contractEnd, contractEnd);
    }
};

QString valueAt(const QStringList& values, int place)
{
    // A role of -1 gives an empty text; QStringList::value also gives an empty text for a place
    // past the end.
    return place < 0 ? QString() : values.value(place);
}

// A record from its fields' texts, in the order of `c`; its state by the overdue list's rules.
DossierRecord recordOf(qint64 id, const QStringList& values, const Columns& c, int overdueDays, QDate today)
{
    // Only recordOf decides the state, and a record left at the default is Open.
    DossierRecord r;
    r.id = id;
    r.customer = valueAt(values, 0);
    r.openedText = valueAt(values, c.opened);
    r.opened = readSheetDate(r.openedText);
    // A non-empty closing text makes the case Closed whatever its dates; only an open case with a
    // readable opening date can be Overdue. For example, with overdueDays 30, a case opened 31
    // days before today is Overdue, while one opened 30 days before stays Open.
    r.closedText = valueAt(values, c.closed);
    if (!r.closedText.isEmpty())
        r.state = CaseState::Closed;
    else if (r.opened && r.opened->daysTo(today) > overdueDays)
        r.state = CaseState::Overdue;
    r.equipment = valueAt(values, c.equipment);
    r.serial = valueAt(values, c.serial);
    r.address = valueAt(values, c.address);
    r.town = valueAt(values, c.town);
    r.phone = valueAt(values, c.phone);
    r.fax = valueAt(values, c.fax);
    r.contract = valueAt(values, c.contract);
    r.contractStart = valueAt(values, c.contractStart);
    r.contractEnd = valueAt(values, c.contractEnd);
    return r;
}

// The records of one register for a machine's story; the engine's message on failure.
QString readStoryOf(const DossierSource& source, ReadConnection& connection, const QString& folded,
                    int overdueDays, QDate today, std::vector<DossierRecord>& records)
{
    // Only registers with a serial or equipment field reach this function (read filters them), and
    // the serial field wins when both exist.
    const TableDef& table = *source.table;
    const char* field = table.desk.serial ? table.desk.serial : table.desk.equipment;
    // The deadline is held until this function returns, so the exec and every next() below fall
    // under its watch on this connection.
    const StatementDeadline deadline = connection.bounded();
    QSqlDatabase& db = connection.database();
    const auto name = [&db](const QString& column) {
        return db.driver()->escapeIdentifier(column, QSqlDriver::FieldName);
    };
    const Columns columns(table);
    // The id comes first, so result column i (from 1) matches names[i - 1], and values[0] is the
    // customer.
    QStringList shown{name(QLatin1String(kIdColumn))};
    for (const QString& column : columns.names)
        shown << name(column);
    // The same key expression wraps the column in both branches, so the stored text is folded as
    // `folded` was by foldSerial.
    const QString key = serialKeyExpression(name(QLatin1String(field)));
    // A serial field: one seek on its folded index. An equipment text: the
    // number anywhere in it, folded alike.
    const QString condition = table.desk.serial ? QStringLiteral("%1 = ?").arg(key)
                                                : QStringLiteral("%1 LIKE ? ESCAPE '!'").arg(key);
    QSqlQuery query(db);
    // Forward-only: rows are read once in id order and never revisited.
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY %4")
                      .arg(shown.join(QStringLiteral(", ")),
                           db.driver()->escapeIdentifier(QLatin1String(table.name), QSqlDriver::TableName),
                           condition, name(QLatin1String(kIdColumn))));
    // The bound value must match the condition: the folded serial itself for equality, or
    // containsPattern's LIKE pattern for the equipment text.
    query.addBindValue(table.desk.serial ? folded : containsPattern(folded));
    if (!query.exec())
        return query.lastError().text();
    while (query.next()) {
        QStringList values;
        for (int i = 1; i <= int(columns.names.size()); ++i)
            values << query.value(i).toString();
        records.push_back(recordOf(query.value(0).toLongLong(), values, columns, overdueDays, today));
    }
    // An error can also arise while stepping through rows; rows read before it are still appended
    // to `records`.
    return query.lastError().isValid() ? query.lastError().text() : QString();
}

} // namespace

// `columns` is declared before `reader` so it is built first: the reader's constructor is given
// columns.names.
struct DossierReader::Register {
    Register(const DossierSource& source)
        : columns(*source.table)
        , reader(source.location, *source.table, columns.names)
    {
    }
    Columns columns;
    RegisterReader reader;
    int read = 0;
    bool done = false;
    // A Register lives in m_readers between searches; read, done and broken are per-search
    // progress.
    bool broken = false; // a read failed: its connection is made anew at the next search
};

DossierReader::DossierReader(std::vector<DossierSource> sources, int overdueDays, QDate today)
    : m_sources(std::move(sources))
    , m_overdueDays(overdueDays)
    , m_today(today)
{
}

DossierReader::~DossierReader() = default;

QString compactName(QStringView text)
{
    QString compact;
    for (const QChar c : foldText(text))
        if (c.isLetterOrNumber())
            compact += c;
    return compact;
}

void DossierReader::setDay(int overdueDays, QDate today)
{
    m_overdueDays = overdueDays;
    m_today = today;
}

bool DossierReader::seek(const QString& text)
{
    m_records.clear();
    m_failures.clear();
    m_reached.clear();
    m_text = text.trimmed();
    m_folded = foldText(m_text);
    m_complete = true;
    // A text with no letter or digit leaves m_complete true and no readers touched, so complete()
    // reports nothing pending and records() stays empty.
    if (compactName(text).isEmpty())
        return false;
    m_complete = false;
    m_readers.resize(m_sources.size());
    for (size_t i = 0; i < m_sources.size(); ++i) {
        const DossierSource& source = m_sources[i];
        const QString name = QLatin1String(source.table->name);
        // Each register's reader, and its connection, serves every search
        // after the first: a server's connection costs more than the seek.
        // One that failed is made anew.
        std::unique_ptr<Register>& reg = m_readers[i];
        // A broken reader is dropped here so the block below opens a fresh one; a reader that
        // failed to open is reset to null, and read() skips null slots.
        if (reg && reg->broken)
            reg.reset();
        if (!reg) {
            reg = std::make_unique<Register>(source);
            if (source.location.isNull()) {
                m_failures << QStringLiteral("%1: aucune base indiquée").arg(name);
                reg.reset();
                continue;
            }
            if (!reg->reader.open()) {
                m_failures << QStringLiteral("%1: %2").arg(name, reg->reader.errorText());
                reg.reset();
                continue;
            }
            // This makes the reader stop at the Contains stage, so the first pass can end there.
            reg->reader.setPauseBeforeContains(true);
        }
        // The text as typed: the reader folds it as it folds the names.
        reg->reader.setFilter(text);
        // Progress is reset for each search, while the open reader and its connection are kept.
        reg->read = 0;
        reg->done = false;
    }
    return true;
}

int DossierReader::readStartingWith()
{
    return read(true);
}

int DossierReader::readContaining()
{
    // m_complete is set only after the containing pass, so callers see the search finished even
    // when some registers failed or hit the cap.
    const int added = read(false);
    m_complete = true;
    return added;
}

int DossierReader::read(bool startingWith)
{
    int added = 0;
    // Registers are read one after the other, each until it is done, reaches the Contains stage in
    // the first pass, or fails.
    for (int i = 0; i < int(m_readers.size()); ++i) {
        if (!m_readers[size_t(i)])
            continue;
        Register& reg = *m_readers[size_t(i)];
        RegisterReader& reader = reg.reader;
        while (!reg.done) {
            // The names that start with the text end where the reader turns to
            // those that contain it (a register without a complete folded name
            // is read through, in key order, in the first pass).
            if (startingWith && reader.stage() == RegisterReader::Stage::Contains)
                break;
            if (reader.atEnd()) {
                reg.done = true;
                break;
            }
            // The cap counts both passes together. Once 5000 rows have been read from a register,
            // its name goes to m_reached even if no rows were left.
            if (reg.read >= kMostRecords) {
                m_reached << QLatin1String(m_sources[size_t(i)].table->name);
                reg.done = true;
                break;
            }
            const std::vector<ListRow> rows =
                reader.next(std::min(RegisterReader::kWindowRows, kMostRecords - reg.read));
            // A failing read still appends whatever rows came back. The register is marked done
            // for this search and broken, so seek rebuilds it.
            if (!reader.errorText().isEmpty()) {
                m_failures << QStringLiteral("%1: %2").arg(QLatin1String(m_sources[size_t(i)].table->name),
                                                           reader.errorText());
                reg.done = true;
                reg.broken = true;
            }
            for (const ListRow& row : rows) {
                DossierRecord r = recordOf(row.id, row.values, reg.columns, m_overdueDays, m_today);
                // source is the register's index in m_sources, which m_readers mirrors slot for
                // slot.
                r.source = i;
                // This uses the records' state rules as they stand now: setDay changes apply to
                // rows read after it, including a later pass of the current search.
                r.startsWith = foldText(r.customer).startsWith(m_folded);
                m_records.push_back(std::move(r));
            }
            reg.read += int(rows.size());
            added += int(rows.size());
        }
    }
    return added;
}

std::vector<Spelling> DossierReader::spellings() const
{
    std::vector<Spelling> found;
    QHash<QString, size_t> index;
    const QString sought = compactName(m_text);
    // Written alike: the same letters and digits ("Dupont SA", "DUPONT s.a."),
    // or the text then a word's end ("Dupont" for "Dupont SA", not "Dupontel").
    const auto likely = [&](const QString& name) {
        // The second test keeps only a prefix followed by the end or a non-alphanumeric character.
        // With the folded text six characters long, the folded name's seventh character must be
        // neither a letter nor a digit.
        const QString folded = foldText(name.trimmed());
        if (compactName(folded) == sought)
            return true;
        return folded.startsWith(m_folded) &&
               (folded.size() == m_folded.size() || !folded.at(m_folded.size()).isLetterOrNumber());
    };
    for (const DossierRecord& r : m_records) {
        // Names are grouped on the exact text as typed, so spellings that differ only by case are
        // separate entries; `index` maps each name to its slot in `found`.
        auto at = index.constFind(r.customer);
        if (at == index.constEnd()) {
            at = index.insert(r.customer, found.size());
            found.push_back({r.customer, 0, r.startsWith, likely(r.customer)});
        }
        ++found[*at].records;
    }
    // Names that start with the text come first. Within each group the folded comparison decides,
    // then the raw text, so names that fold alike get a fixed order.
    std::stable_sort(found.begin(), found.end(), [](const Spelling& a, const Spelling& b) {
        if (a.startsWith != b.startsWith)
            return a.startsWith;
        const int folded = foldText(a.name).compare(foldText(b.name));
        return folded != 0 ? folded < 0 : a.name < b.name;
    });
    return found;
}

MachineStoryReader::MachineStoryReader(std::vector<DossierSource> sources)
    : m_sources(std::move(sources))
{
}

MachineStoryReader::~MachineStoryReader() = default;

ReadConnection* MachineStoryReader::connectionTo(const Location& location, QString* error)
{
    // A linear search over the kept connections, one per distinct location.
    for (auto& [at, connection] : m_connections)
        if (at == location)
            return connection.get();
    auto connection = std::make_unique<ReadConnection>(location);
    // A connection that fails to open is not kept, so the next read tries again; `error` then
    // holds why.
    if (!connection->open(error))
        return nullptr;
    m_connections.emplace_back(location, std::move(connection));
    return m_connections.back().second.get();
}

MachineStory MachineStoryReader::read(const QString& serial, int overdueDays, QDate today, bool equipmentText)
{
    MachineStory story;
    // A serial that folds to nothing returns an empty story without touching any register.
    const QString folded = foldSerial(serial.trimmed());
    if (folded.isEmpty())
        return story;
    std::vector<DossierRecord> found;
    for (int i = 0; i < int(m_sources.size()); ++i) {
        const DossierSource& source = m_sources[size_t(i)];
        const TableDef& table = *source.table;
        // A register without a serial field is read only when equipment text is allowed and it has
        // an equipment field.
        if (!table.desk.serial && !(equipmentText && table.desk.equipment))
            continue;
        // `before` marks where this register's records start, so only they get its index below.
        const size_t before = found.size();
        QString error;
        if (source.location.isNull()) {
            error = QStringLiteral("aucune base indiquée");
        } else if (ReadConnection* connection = connectionTo(source.location, &error)) {
            error = readStoryOf(source, *connection, folded, overdueDays, today, found);
            // A connection that failed is made anew at the next read.
            if (!error.isEmpty())
                std::erase_if(m_connections, [&](const auto& c) { return c.first == source.location; });
        }
        if (!error.isEmpty())
            story.failures << QStringLiteral("%1: %2").arg(QLatin1String(table.name), error);
        // Every record added for this register, even if an error occurred after some rows, gets
        // its index.
        for (size_t r = before; r < found.size(); ++r)
            found[r].source = i;
    }
    // All distinct customers are collected, so dossierOf keeps every record found and only sorts
    // them.
    QStringList names;
    for (const DossierRecord& r : found)
        if (!names.contains(r.customer))
            names << r.customer;
    story.records = dossierOf(found, names);
    return story;
}

MachineStory readMachineStory(std::span<const DossierSource> sources, const QString& serial, int overdueDays,
                              QDate today, bool equipmentText)
{
    // The reader and its connections last only for this call.
    MachineStoryReader reader({sources.begin(), sources.end()});
    return reader.read(serial, overdueDays, today, equipmentText);
}

const DossierRecord* latestSale(const std::vector<DossierRecord>& records,
                                std::span<const DossierSource> sources)
{
    // The first record from a register with a contract field is taken, and a later one replaces it
    // only if it has a date and is newer, or if the current choice has none. An undated record
    // never replaces a dated one.
    const DossierRecord* sale = nullptr;
    for (const DossierRecord& r : records)
        if (sources[size_t(r.source)].table->desk.contract &&
            (!sale || (r.opened && (!sale->opened || *r.opened > *sale->opened))))
            sale = &r;
    return sale;
}

std::vector<DossierRecord> dossierOf(const std::vector<DossierRecord>& records, const QStringList& names)
{
    std::vector<DossierRecord> chosen;
    // Records are matched on the exact customer text; names absent from `records` add nothing.
    for (const DossierRecord& r : records)
        if (names.contains(r.customer))
            chosen.push_back(r);
    std::stable_sort(chosen.begin(), chosen.end(), [](const DossierRecord& a, const DossierRecord& b) {
        // Overdue counts as open, so Open and Overdue cases sort together ahead of Closed ones.
        const bool openA = a.state != CaseState::Closed;
        const bool openB = b.state != CaseState::Closed;
        if (openA != openB)
            return openA;
        if (a.opened.has_value() != b.opened.has_value())
            return a.opened.has_value();
        // Both have a date here, since the dated-first test above passed. Equal dates, or two
        // undated records, fall through to the higher id first.
        if (a.opened && *a.opened != *b.opened)
            return *a.opened > *b.opened;
        return a.id > b.id;
    });
    return chosen;
}

Contact latestContact(const std::vector<DossierRecord>& ordered)
{
    // The newest by opening date, open or closed.
    std::vector<const DossierRecord*> newest;
    for (const DossierRecord& r : ordered)
        newest.push_back(&r);
    // Dated records come first, newest first; a stable sort keeps the input order among equal or
    // undated dates.
    std::stable_sort(newest.begin(), newest.end(), [](const DossierRecord* a, const DossierRecord* b) {
        if (a->opened.has_value() != b->opened.has_value())
            return a->opened.has_value();
        return a->opened && *a->opened != *b->opened ? *a->opened > *b->opened : false;
    });
    Contact contact;
    // Each field takes the first non-blank value in that order, trimmed, so different fields may
    // come from different records.
    const auto take = [](QString& into, const QString& value) {
        if (into.isEmpty() && !value.trimmed().isEmpty())
            into = value.trimmed();
    };
    for (const DossierRecord* r : newest) {
        take(contact.address, r->address);
        take(contact.town, r->town);
        take(contact.phone, r->phone);
        take(contact.fax, r->fax);
    }
    return contact;
}

QString contractState(const DossierRecord& sale, QDate today)
{
    // A readable end date decides alone, and it counts as under contract on the end day itself.
    if (const std::optional<QDate> end = readSheetDate(sale.contractEnd)) {
        const QString day = end->toString(QStringLiteral("dd/MM/yyyy"));
        return *end >= today ? QStringLiteral("sous contrat jusqu'au %1").arg(day)
                             : QStringLiteral("contrat terminé le %1").arg(day);
    }
    // "Non" and nothing at all say there is none.
    const QString said = foldText(sale.contract.trimmed());
    // An empty contract field or one starting with "non" still counts as a contract when a start
    // is given; any other contract text, such as "Oui", counts too.
    if ((said.isEmpty() || said.startsWith(QLatin1String("non"))) && sale.contractStart.trimmed().isEmpty())
        return {};
    return QStringLiteral("sous contrat (fin non indiquée)");
}

QStringList dossierColumns()
{
    // Thirteen headers in the same order as dossierRow's values; a change to one list must be
    // matched in the other.
    return {QStringLiteral("registre"),  QStringLiteral("fiche"),     QStringLiteral("client"),
            QStringLiteral("ouverture"), QStringLiteral("matériel"),  QStringLiteral("numéro de série"),
            QStringLiteral("état"),      QStringLiteral("clôture"),   QStringLiteral("adresse"),
            QStringLiteral("ville"),     QStringLiteral("téléphone"), QStringLiteral("fax"),
            QStringLiteral("contrat")};
}

QStringList dossierRow(const DossierRecord& r, const QString& registerName, QDate today)
{
    // The contract column is computed from the record's own contract fields as of `today`.
    return {registerName,           QString::number(r.id), r.customer, r.openedText, r.equipment, r.serial,
            caseStateText(r.state), r.closedText,          r.address,  r.town,       r.phone,     r.fax,
            contractState(r, today)};
}

QString caseStateText(CaseState state)
{
    switch (state) {
    case CaseState::Open: return QStringLiteral("Ouvert");
    case CaseState::Overdue: return QStringLiteral("En retard");
    case CaseState::Closed: return QStringLiteral("Clos");
    }
    // Reached only for a value outside the three enumerators.
    return {};
}

} // namespace Orvane
