/*
 * Writes and reads the rows of one register table through statements prepared once and kept per
 * shape, and keeps each write's history lines with the row. The escaped names of the table,
 * fields, search key, token and history table are worked out once at construction and handed to
 * the dialect's write plan, which supplies the engine-specific insert, guarded update and history
 * statements. Every write binds the field values in field order, then the folded search key where
 * the column exists, then the token, and leaves any failure in m_error. With history kept, a write
 * either uses one plan statement for row and history or runs inside journaled(), which reads the
 * row under the write's lock, writes row and history lines, then commits both or rolls both back.
 * Free helpers before it clean text for storage and find values an engine cannot keep.
 */
#include "data/store/TableStore.h"

#include "data/engines/Dialect.h"
#include "data/engines/WritePlan.h"
#include "data/registers/RegisterTables.h"
#include "data/registers/SearchKey.h"

#include <QSqlDriver>

namespace Orvane {

namespace {

// Whether `text` holds a character no engine stores as typed: half of a
// surrogate pair alone, or one of the noncharacters U+FFFE and U+FFFF.
bool hasInvalidUtf16(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == 0xfffe || c == 0xffff)
            return true;
        // A valid high-low pair is stepped over as one character, so a surrogate seen after this
        // test has no partner: D83D DE00 passes, while D83D 0041 returns true.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            ++i;
            continue;
        }
        if (QChar::isSurrogate(c))
            return true;
    }
    return false;
}

// Every invalid character replaced by U+FFFD, one for one: a lone surrogate
// would otherwise be encoded with the character after it.
QString replaceInvalidUtf16(const QString& text)
{
    QString clean;
    clean.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // The same pairing rule as hasInvalidUtf16(), so the two agree on what is invalid; each
        // bad unit becomes one U+FFFD, and the length stays the same.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            clean += text.at(i);
            clean += text.at(++i);
        } else if (QChar::isSurrogate(c) || c == 0xfffe || c == 0xffff) {
            clean += QChar(QChar::ReplacementCharacter);
        } else {
            clean += text.at(i);
        }
    }
    return clean;
}

} // namespace

QString clipToField(QString text, int max)
{
    // A file's engine itself turns U+FFFE and U+FFFF into U+FFFD when it reads
    // text back; doing it here too makes every engine store the same text, and
    // what the sheet shows after a save is what was stored.
    if (hasInvalidUtf16(text))
        text = replaceInvalidUtf16(text);
    // A max of zero or less means no limit.
    if (max <= 0 || text.size() <= max)
        return text;
    qsizetype keep = max;
    // Cutting between the halves of a pair would leave a lone high surrogate. For example, max 3
    // on "ab" followed by one pair gives units 2 and 3 as the pair; unit 2 is high, so 2 units are
    // kept and the result is one shorter than max.
    if (text.at(keep - 1).isHighSurrogate())
        --keep;
    text.truncate(keep);
    return text;
}

bool hasSearchKey(const QSqlDatabase& db, const TableDef& table, const QString& tableName)
{
    // A register without a search field has no key column.
    if (!table.searchField)
        return false;
    const QString column = db.driver()->escapeIdentifier(searchKeyColumn(table), QSqlDriver::FieldName);
    // Qualified: an engine may read an unknown bare name in double quotes as a text.
    return Dialect::of(db).accepts(db, QStringLiteral("SELECT %2.%1 FROM %2 LIMIT 0").arg(column, tableName));
}

int unstorableValue(const Dialect& dialect, std::span<const QVariant> values)
{
    // An engine that keeps NUL can store every value, so none is checked.
    if (dialect.storesNulCharacter())
        return -1;
    // Only string values are checked, and the index of the first holding a NUL comes back: {"a",
    // "b\0c"} gives 1.
    for (size_t i = 0; i < values.size(); ++i)
        if (values[i].typeId() == QMetaType::QString && values[i].toString().contains(QChar(u'\0')))
            return int(i);
    return -1;
}

QSqlError preparationError(const QSqlQuery& query)
{
    // A connection the server closed fails a statement without saying why.
    if (query.lastError().isValid())
        return query.lastError();
    return QSqlError(QString(), QStringLiteral("the connection to the database is closed"),
                     QSqlError::ConnectionError);
}

namespace {

StoreNames storeNames(const QSqlDatabase& db, const TableDef& table, const QString& alias)
{
    const QSqlDriver* driver = db.driver();
    const auto field = [driver](const QString& name) {
        return driver->escapeIdentifier(name, QSqlDriver::FieldName);
    };
    StoreNames names;
    // An alias turns the name into alias.table, so every statement built from these names
    // addresses that database's table.
    names.table = driver->escapeIdentifier(QLatin1String(table.name), QSqlDriver::TableName);
    if (!alias.isEmpty())
        names.table = driver->escapeIdentifier(alias, QSqlDriver::TableName) + QLatin1Char('.') + names.table;
    names.key = field(QLatin1String(kIdColumn));
    for (const FieldDef& f : table.fields) {
        // The index is the field's position in names.fields, and later indexes the values spans
        // and change masks; it stays at its default when no field matches.
        if (table.searchField && qstrcmp(f.name, table.searchField) == 0)
            names.searchIndex = int(names.fields.size());
        names.fields << field(QLatin1String(f.name));
        names.labels << QLatin1String(f.name);
    }
    // The key column name is set only when the search field exists and the probe accepts the
    // column, so an empty searchKey turns off every key write.
    if (names.searchIndex >= 0 && hasSearchKey(db, table, names.table))
        names.searchKey = field(searchKeyColumn(table));
    // Known by the index made with the column: a look that fails on nothing,
    // where a probe of a missing column would end a server's transaction (an
    // upgrade's, before the column is made). A tool writing attached databases keeps none.
    QSqlDatabase database = db;
    // Only an unaliased store looks for the token index; an aliased store never binds a token.
    if (alias.isEmpty() && Dialect::of(db).hasIndex(database, QLatin1String(table.name) + QLatin1Char('_') +
                                                                  QLatin1String(kTokenColumn)))
        names.token = field(QLatin1String(kTokenColumn));
    names.historyTable = driver->escapeIdentifier(QLatin1String(kHistoryTable), QSqlDriver::TableName);
    // historyColumns keeps kHistoryColumns' order, which writeHistoryLine() relies on when it
    // binds line values by position.
    for (const char* column : kHistoryColumns)
        names.historyColumns << field(QLatin1String(column));
    return names;
}

} // namespace

TableStore::TableStore(const QSqlDatabase& db, const TableDef& table, const QString& alias)
    : m_db(db)
    , m_dialect(Dialect::of(db))
    , m_table(table)
    , m_plan(m_dialect.writePlan(storeNames(db, table, alias)))
{
    // The key is the first column, so readRow() reads field i from column i + 1.
    m_selectAll = QStringLiteral("SELECT ") + keyName() + QStringLiteral(", ") +
                  names().fields.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + tableName();
}

TableStore::~TableStore() = default;

const StoreNames& TableStore::names() const
{
    return m_plan->names();
}

const QString& TableStore::tableName() const
{
    return names().table;
}

const QString& TableStore::keyName() const
{
    return names().key;
}

const QString& TableStore::searchKeyName() const
{
    return names().searchKey;
}

namespace {

// No value keeps no key: a search never finds a record without a customer.
QVariant searchKeyOf(const QVariant& value)
{
    return value.isNull() ? QVariant() : QVariant(foldForSearch(value.toString()));
}

} // namespace

bool TableStore::writesSearchKey(const std::vector<bool>* changed) const
{
    // With no mask, as for an insert, the key is written whenever the column exists; with a mask,
    // only when the search field is among the changed fields. A mask changing only field 0 while
    // searchIndex is 2 leaves the key as stored.
    return !names().searchKey.isEmpty() && (!changed || (*changed)[size_t(names().searchIndex)]);
}

QSqlQuery* TableStore::prepared(std::optional<QSqlQuery>& slot, const QString& sql)
{
    // A slot is prepared once and reused; callers pass an empty text once the slot is filled, so
    // the statement is built only the first time. After a failed prepare the slot stays empty and
    // the next call tries again.
    if (!slot) {
        QSqlQuery query(m_db);
        // Forward-only: every caller reads its results once, in order.
        query.setForwardOnly(true);
        if (!query.prepare(sql)) {
            m_error = preparationError(query);
            return nullptr;
        }
        slot = std::move(query);
    }
    return &*slot;
}

bool TableStore::run(QSqlQuery& query)
{
    // Success clears m_error, so m_error describes the last statement run.
    if (query.exec()) {
        m_error = QSqlError();
        return true;
    }
    m_error = query.lastError();
    return false;
}

std::optional<qint64> TableStore::insertRow(std::span<const QVariant> values, const QString& token)
{
    // Binding order: field values, then the folded key, then the token, the order the plan's
    // insert takes them in.
    QSqlQuery* insert = prepared(m_insert, m_insert ? QString() : m_plan->insert(writesSearchKey(nullptr)));
    if (!insert)
        return std::nullopt;
    int at = 0;
    for (const QVariant& value : values)
        insert->bindValue(at++, value);
    if (writesSearchKey(nullptr))
        insert->bindValue(at++, searchKeyOf(values[size_t(names().searchIndex)]));
    if (keepsTokens())
        insert->bindValue(at, token.isEmpty() ? QVariant() : QVariant(token));
    if (!run(*insert))
        return std::nullopt;
    // The plan reads the new key in its engine's own way.
    return m_plan->insertedKey(*insert);
}

bool TableStore::insertKeyed(qint64 key, std::span<const QVariant> values)
{
    // Unlike insertRow(), the key is given and no token is written; the column list and the binds
    // below must keep the same order.
    QStringList columns = QStringList{names().key} + names().fields;
    if (writesSearchKey(nullptr))
        columns << names().searchKey;
    QSqlQuery* insert = prepared(
        m_insertKeyed, m_insertKeyed
                           ? QString()
                           : QStringLiteral("INSERT INTO ") + tableName() + QStringLiteral(" (") +
                                 columns.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                                 QStringList(columns.size(), QStringLiteral("?")).join(QStringLiteral(", ")) +
                                 QLatin1Char(')'));
    if (!insert)
        return false;
    int at = 0;
    insert->bindValue(at++, key);
    for (const QVariant& value : values)
        insert->bindValue(at++, value);
    if (writesSearchKey(nullptr))
        insert->bindValue(at, searchKeyOf(values[size_t(names().searchIndex)]));
    return run(*insert);
}

bool TableStore::writeSearchKeys(std::span<const std::pair<qint64, QString>> rows)
{
    if (!writesSearchKey(nullptr)) {
        m_error = QSqlError(QString(), QStringLiteral("the table has no search key column"),
                            QSqlError::StatementError);
        return false;
    }
    if (rows.empty())
        return true;
    // One statement for the rows: on a server one round trip, not one per row.
    // A key written meanwhile (a desk's save) is newer than the value read.
    if (m_searchKeyUpdateRows != qsizetype(rows.size())) {
        m_searchKeyUpdate.reset();
        m_searchKeyUpdateRows = qsizetype(rows.size());
    }
    // Used as %5, so a row whose search field was cleared since it was read gets no key.
    const QString field = names().fields[names().searchIndex];
    QSqlQuery* update = prepared(
        m_searchKeyUpdate,
        m_searchKeyUpdate
            ? QString()
            : QStringLiteral(
                  "UPDATE %1 SET %2 = v.column2 FROM (VALUES %3) AS v WHERE %4 = v.column1 AND %1.%2 "
                  "IS NULL AND %1.%5 IS NOT NULL")
                  .arg(tableName(), searchKeyName(),
                       QStringList(rows.size(), QStringLiteral("(CAST(? AS BIGINT), CAST(? AS TEXT))"))
                           .join(QStringLiteral(", ")),
                       tableName() + QLatin1Char('.') + keyName(), field));
    if (!update)
        return false;
    int at = 0;
    for (const auto& [key, text] : rows) {
        update->bindValue(at++, key);
        // Folded here: the caller passes the raw field text it read.
        update->bindValue(at++, foldForSearch(text));
    }
    return run(*update);
}

bool TableStore::writeHistoryLine(const HistoryLine& line)
{
    QSqlQuery* insert = prepared(
        m_historyInsert,
        m_historyInsert
            ? QString()
            : QStringLiteral("INSERT INTO ") + names().historyTable + QStringLiteral(" (") +
                  names().historyColumns.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                  QStringList(names().historyColumns.size(), QStringLiteral("?")).join(QStringLiteral(", ")) +
                  QLatin1Char(')'));
    if (!insert)
        return false;
    // Bound by position, so line.values() must follow names().historyColumns.
    const std::vector<QVariant> values = line.values();
    for (size_t i = 0; i < values.size(); ++i)
        insert->bindValue(int(i), values[i]);
    return run(*insert);
}

bool TableStore::writeHistory(HistoryAction action, qint64 key, std::span<const QVariant> before,
                              std::span<const QVariant> after, const std::vector<bool>* written)
{
    // Stops at the first failing line; the lines already written are undone by the rollback
    // journaled() then does.
    for (const HistoryLine& line : m_history->lines(action, key, before, after, written))
        if (!writeHistoryLine(line))
            return false;
    return true;
}

QString TableStore::updateStatement(const std::vector<bool>& changed) const
{
    // Only changed fields are set, in field order, then the key if the search field changed. Mask
    // {false, true, true} with searchIndex 1 gives "SET f1 = ?, f2 = ?, key = ? WHERE id = ?".
    QStringList assignments;
    for (size_t i = 0; i < changed.size(); ++i)
        if (changed[i])
            assignments << names().fields[qsizetype(i)] + QStringLiteral(" = ?");
    if (writesSearchKey(&changed))
        assignments << names().searchKey + QStringLiteral(" = ?");
    return QStringLiteral("UPDATE ") + names().table + QStringLiteral(" SET ") +
           assignments.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ") + names().key +
           QStringLiteral(" = ?");
}

int TableStore::updateRow(qint64 key, std::span<const QVariant> values, const std::vector<bool>& changed)
{
    // operator[] makes an empty slot for a mask not seen before, so each distinct mask gets its
    // own prepared statement.
    std::optional<QSqlQuery>& slot = m_updates[changed];
    QSqlQuery* update = prepared(slot, slot ? QString() : updateStatement(changed));
    if (!update)
        return -1;
    int at = 0;
    for (size_t i = 0; i < changed.size(); ++i)
        if (changed[i])
            update->bindValue(at++, values[i]);
    if (writesSearchKey(&changed))
        update->bindValue(at++, searchKeyOf(values[size_t(names().searchIndex)]));
    update->bindValue(at, key);
    if (!run(*update))
        return -1;
    // 0 when no row has the key; -1 was returned above on failure.
    return update->numRowsAffected();
}

int TableStore::writtenRows(QSqlQuery& query, std::vector<QVariant>* stored)
{
    int rows = 0;
    // Counts the rows the statement yields; with stored, the last row's field values are kept,
    // from column 0 on.
    while (query.next()) {
        if (stored) {
            stored->resize(size_t(names().fields.size()));
            for (qsizetype i = 0; i < names().fields.size(); ++i)
                (*stored)[size_t(i)] = query.value(int(i));
        }
        ++rows;
    }
    // A file's statement commits on its last step, which may still fail.
    const QSqlError failure = query.lastError();
    // Released either way: a statement left pending holds a file's lock.
    query.finish();
    if (failure.isValid()) {
        m_error = failure;
        return -1;
    }
    return rows;
}

int TableStore::guardedUpdateRow(qint64 key, std::span<const QVariant> values,
                                 std::span<const QVariant> originals, const std::vector<bool>& changed,
                                 std::vector<QVariant>* stored)
{
    std::optional<QSqlQuery>& slot = m_guardedUpdates[changed];
    QSqlQuery* update =
        prepared(slot, slot ? QString() : m_plan->guardedUpdate(changed, writesSearchKey(&changed)));
    if (!update)
        return -1;
    int at = 0;
    // Each changed field binds its original and then its new value, in field order, the order the
    // plan's guarded update takes them in.
    for (size_t i = 0; i < changed.size(); ++i) {
        if (!changed[i])
            continue;
        update->bindValue(at++, originals[i]);
        update->bindValue(at++, values[i]);
    }
    if (writesSearchKey(&changed)) {
        // The key follows the same pattern: the search field's original, then the folded new
        // value.
        update->bindValue(at++, originals[size_t(names().searchIndex)]);
        update->bindValue(at++, searchKeyOf(values[size_t(names().searchIndex)]));
    }
    update->bindValue(at, key);
    if (!run(*update))
        return -1;
    // The result counts the rows yielded, not numRowsAffected().
    return writtenRows(*update, stored);
}

bool TableStore::removeRow(qint64 key)
{
    QSqlQuery* remove =
        prepared(m_remove, m_remove ? QString()
                                    : QStringLiteral("DELETE FROM ") + names().table +
                                          QStringLiteral(" WHERE ") + names().key + QStringLiteral(" = ?"));
    if (!remove)
        return false;
    remove->bindValue(0, key);
    return run(*remove);
}

void TableStore::keepHistory(const HistoryAuthor& author)
{
    // From now on every write journals; emplace replaces an author set earlier.
    m_history.emplace(m_table, author);
}

template <typename Write>
bool TableStore::journaled(Write write)
{
    // Without history a write runs in whatever transaction the caller holds, or in none.
    if (!m_history)
        return write();
    // The transaction comes from the dialect, so readBefore() and the write run inside it.
    if (QSqlError why; !m_dialect.beginWrite(m_db, &why)) {
        m_error = why;
        return false;
    }
    if (write()) {
        if (m_db.commit()) {
            m_error = QSqlError();
            return true;
        }
        // A failed commit keeps the commit's error; a failed write keeps the error the write left.
        m_error = m_db.lastError();
    }
    // Neither the row nor its history: what failed is kept in m_error.
    m_db.rollback();
    return false;
}

bool TableStore::readBefore(qint64 key, std::optional<std::vector<QVariant>>& before)
{
    // Without history no earlier values are needed; before stays empty and the write goes on.
    if (!m_history)
        return true;
    // Read under the write's lock: another desk's write to the row either
    // ended before (this reads its values) or waits for this one.
    before = readRow(m_readBefore, m_plan->lockedRead(), key);
    // No row and no error: the row is gone, the write will find nothing.
    return before || !m_error.isValid();
}

bool TableStore::keepsTokens() const
{
    return !names().token.isEmpty();
}

std::optional<qint64> TableStore::findToken(const QString& token)
{
    // No token column is no error: nullopt with m_error cleared.
    if (!keepsTokens()) {
        m_error = QSqlError();
        return std::nullopt;
    }
    QSqlQuery* find =
        prepared(m_findToken, m_findToken ? QString()
                                          : QStringLiteral("SELECT ") + keyName() + QStringLiteral(" FROM ") +
                                                tableName() + QStringLiteral(" WHERE ") + names().token +
                                                QStringLiteral(" = ?"));
    if (!find)
        return std::nullopt;
    find->bindValue(0, token);
    if (!run(*find))
        return std::nullopt;
    std::optional<qint64> key;
    // No match also gives nullopt; m_error then holds the query's error, so a failed step can be
    // told from a token that matches nothing.
    if (find->next())
        key = find->value(0).toLongLong();
    else
        m_error = find->lastError();
    find->finish();
    return key;
}

std::optional<qint64> TableStore::insert(std::span<const QVariant> values, const QString& token)
{
    // Three paths: one plan statement for row and history, journaled() with separate history
    // lines, or a bare insert when no history is kept.
    if (historyInOneStatement())
        return insertWithHistory(values, token);
    std::optional<qint64> key;
    const bool written = journaled([&] {
        key = insertRow(values, token);
        return key && (!m_history || writeHistory(HistoryAction::Created, *key, {}, values));
    });
    return written ? key : std::nullopt;
}

int TableStore::update(qint64 key, std::span<const QVariant> values, const std::vector<bool>& changed)
{
    int rows = -1;
    const bool written = journaled([&] {
        std::optional<std::vector<QVariant>> before;
        if (!readBefore(key, before))
            return false;
        rows = updateRow(key, values, changed);
        // rows 0 (no row with the key) succeeds with nothing to journal; a row missing when read
        // skips history the same way; only -1 fails the transaction.
        if (rows <= 0 || !before)
            return rows >= 0;
        return writeHistory(HistoryAction::Changed, key, *before, values, &changed);
    });
    return written ? rows : -1;
}

int TableStore::updateIfUnchanged(qint64 key, std::span<const QVariant> values,
                                  std::span<const QVariant> originals, const std::vector<bool>& changed,
                                  std::vector<QVariant>* stored)
{
    if (historyInOneStatement())
        return updateWithHistory(key, values, originals, changed, stored);
    int rows = -1;
    const bool written = journaled([&] {
        std::optional<std::vector<QVariant>> before;
        if (!readBefore(key, before))
            return false;
        rows = guardedUpdateRow(key, values, originals, changed, stored);
        if (rows <= 0 || !before)
            return rows >= 0;
        // A field took where the row still held the value read; the others
        // keep what another desk wrote, and no history of this desk.
        std::vector<bool> took(changed.size());
        // For example, before {A, X}, originals {A, Y}, both changed: only field 0 gets a history
        // line.
        for (size_t i = 0; i < changed.size(); ++i)
            took[i] = changed[i] && !historyValuesDiffer((*before)[i], originals[i]);
        return writeHistory(HistoryAction::Changed, key, *before, values, &took);
    });
    return written ? rows : -1;
}

bool TableStore::remove(qint64 key)
{
    if (historyInOneStatement())
        return removeWithHistory(key);
    return journaled([&] {
        std::optional<std::vector<QVariant>> before;
        // A remove of a missing row still succeeds and writes no history.
        if (!readBefore(key, before) || !removeRow(key))
            return false;
        return !before || writeHistory(HistoryAction::Deleted, key, *before, {});
    });
}

int TableStore::recordChase(qint64 key, const QString& note)
{
    // Returns 1 when the row exists and the chase line is written, 0 when no row has the key, -1
    // on failure or when no history is kept.
    if (!m_history) {
        m_error = QSqlError(QString(), QStringLiteral("no history is kept"), QSqlError::StatementError);
        return -1;
    }
    bool found = false;
    const bool written = journaled([&] {
        // The row locked until the commit: a delete by another desk comes
        // before (no chase of a record gone) or after.
        std::optional<std::vector<QVariant>> row;
        if (!readBefore(key, row))
            return false;
        found = row.has_value();
        return !found || writeHistoryLine(m_history->chase(key, note));
    });
    if (!written)
        return -1;
    return found ? 1 : 0;
}

// ---------------------------------------------------------------------------
// A row and its history lines in one statement of the write plan.

bool TableStore::historyInOneStatement() const
{
    return m_history && m_plan->historyInOneStatement();
}

void TableStore::bindHistory(QSqlQuery& query, int& at, HistoryAction action) const
{
    // In the order the write plan's history lines take them.
    query.bindValue(at++, QString::fromLatin1(m_table.name));
    // at moves past these five values, so the caller goes on binding after them.
    query.bindValue(at++, historyActionToken(action));
    query.bindValue(at++, m_history->author().user);
    query.bindValue(at++, m_history->author().workstation);
    query.bindValue(at++, historyTimeNow());
}

std::optional<qint64> TableStore::insertWithHistory(std::span<const QVariant> values, const QString& token)
{
    QSqlQuery* insert =
        prepared(m_insertWithHistory,
                 m_insertWithHistory ? QString() : m_plan->insertWithHistory(writesSearchKey(nullptr)));
    if (!insert)
        return std::nullopt;
    int at = 0;
    for (const QVariant& value : values)
        insert->bindValue(at++, value);
    if (writesSearchKey(nullptr))
        insert->bindValue(at++, searchKeyOf(values[size_t(names().searchIndex)]));
    if (keepsTokens())
        insert->bindValue(at++, token.isEmpty() ? QVariant() : QVariant(token));
    bindHistory(*insert, at, HistoryAction::Created);
    if (!run(*insert) || !insert->next())
        return std::nullopt;
    // The new key is the first column of the statement's result; finish() releases the statement
    // before returning.
    const qint64 key = insert->value(0).toLongLong();
    insert->finish();
    return key;
}

int TableStore::updateWithHistory(qint64 key, std::span<const QVariant> values,
                                  std::span<const QVariant> originals, const std::vector<bool>& changed,
                                  std::vector<QVariant>* stored)
{
    std::optional<QSqlQuery>& slot = m_updatesWithHistory[changed];
    // The pointer is not kept: the slot holds the query itself.
    if (!prepared(slot, slot ? QString() : m_plan->updateWithHistory(changed, writesSearchKey(&changed))))
        return -1;
    QSqlQuery& update = *slot;
    int at = 0;
    // Unlike guardedUpdateRow(), the key comes first, then each original and new pair, the search
    // key, the shared history values and, last, each changed field's original again.
    update.bindValue(at++, key);
    for (size_t i = 0; i < changed.size(); ++i) {
        if (!changed[i])
            continue;
        update.bindValue(at++, originals[i]);
        update.bindValue(at++, values[i]);
    }
    if (writesSearchKey(&changed)) {
        update.bindValue(at++, originals[size_t(names().searchIndex)]);
        update.bindValue(at++, searchKeyOf(values[size_t(names().searchIndex)]));
    }
    bindHistory(update, at, HistoryAction::Changed);
    // Each line's value read, in the order of its lines.
    for (const size_t i : historyLineOrder(changed.size()))
        if (changed[i])
            update.bindValue(at++, originals[i]);
    if (!run(update))
        return -1;
    return writtenRows(update, stored);
}

bool TableStore::removeWithHistory(qint64 key)
{
    QSqlQuery* remove =
        prepared(m_removeWithHistory, m_removeWithHistory ? QString() : m_plan->removeWithHistory());
    if (!remove)
        return false;
    int at = 0;
    remove->bindValue(at++, key);
    // Key, then the shared history values; the statement is released without reading any result.
    bindHistory(*remove, at, HistoryAction::Deleted);
    if (!run(*remove))
        return false;
    remove->finish();
    return true;
}

std::optional<std::vector<QVariant>> TableStore::read(qint64 key)
{
    // The statement text is built on every call but used only while m_read is empty.
    return readRow(m_read, m_selectAll + QStringLiteral(" WHERE ") + keyName() + QStringLiteral(" = ?"), key);
}

std::optional<std::vector<QVariant>> TableStore::readRow(std::optional<QSqlQuery>& slot, const QString& sql,
                                                         qint64 key)
{
    QSqlQuery* read = prepared(slot, slot ? QString() : sql);
    if (!read)
        return std::nullopt;
    read->bindValue(0, key);
    if (!run(*read))
        return std::nullopt;
    std::optional<std::vector<QVariant>> values;
    if (read->next()) {
        values.emplace(m_table.fields.size());
        for (size_t i = 0; i < values->size(); ++i)
            (*values)[i] = read->value(int(i) + 1);
    } else {
        // With no row, m_error takes the query's error, invalid when the key just matched nothing;
        // readBefore() uses this to tell a gone row from a failure.
        m_error = read->lastError();
    }
    // Release the statement at once: a pending read would hold a shared lock
    // that keeps other desks from writing.
    read->finish();
    return values;
}

} // namespace Orvane
