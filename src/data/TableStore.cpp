#include "data/TableStore.h"

#include "data/Dialect.h"
#include "data/Schema.h"
#include "data/SearchKey.h"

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
    // SQLite itself turns U+FFFE and U+FFFF into U+FFFD when it reads text
    // back; doing it here too makes every engine store the same text, and
    // what the sheet shows after a save is what was stored.
    if (hasInvalidUtf16(text))
        text = replaceInvalidUtf16(text);
    if (max <= 0 || text.size() <= max)
        return text;
    qsizetype keep = max;
    if (text.at(keep - 1).isHighSurrogate())
        --keep;
    text.truncate(keep);
    return text;
}

QSqlError preparationError(const QSqlQuery& query)
{
    // A connection the server closed fails a statement without saying why.
    if (query.lastError().isValid())
        return query.lastError();
    return QSqlError(QString(), QStringLiteral("the connection to the database is closed"),
                     QSqlError::ConnectionError);
}

TableStore::TableStore(const QSqlDatabase& db, const TableDef& table, const QString& alias)
    : m_db(db)
    , m_dialect(Dialect::of(db))
    , m_table(table)
{
    const QSqlDriver* driver = m_db.driver();
    m_tableName = driver->escapeIdentifier(QLatin1String(table.name), QSqlDriver::TableName);
    if (!alias.isEmpty())
        m_tableName = driver->escapeIdentifier(alias, QSqlDriver::TableName) + QLatin1Char('.') + m_tableName;
    m_keyName = driver->escapeIdentifier(QLatin1String(kIdColumn), QSqlDriver::FieldName);
    for (const FieldDef& field : table.fields) {
        if (table.searchField && qstrcmp(field.name, table.searchField) == 0)
            m_searchIndex = int(m_fieldNames.size());
        m_fieldNames << driver->escapeIdentifier(QLatin1String(field.name), QSqlDriver::FieldName);
    }
    m_selectAll = QStringLiteral("SELECT ") + m_keyName + QStringLiteral(", ") +
                  m_fieldNames.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + m_tableName;
    if (m_searchIndex >= 0 && hasSearchKey(m_db, table, m_tableName))
        m_searchKeyName = driver->escapeIdentifier(searchKeyColumn(table), QSqlDriver::FieldName);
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
    return !m_searchKeyName.isEmpty() && (!changed || (*changed)[size_t(m_searchIndex)]);
}

QSqlQuery* TableStore::prepared(std::optional<QSqlQuery>& slot, const QString& sql)
{
    if (!slot) {
        QSqlQuery query(m_db);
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
    if (query.exec()) {
        m_error = QSqlError();
        return true;
    }
    m_error = query.lastError();
    return false;
}

std::optional<qint64> TableStore::insertRow(std::span<const QVariant> values)
{
    QStringList names = m_fieldNames;
    if (writesSearchKey(nullptr))
        names << m_searchKeyName;
    const QString sql = m_insert
                            ? QString()
                            : QStringLiteral("INSERT INTO ") + m_tableName + QStringLiteral(" (") +
                                  names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                                  QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", ")) +
                                  QLatin1Char(')') + m_dialect.insertReturning(m_keyName);
    QSqlQuery* insert = prepared(m_insert, sql);
    if (!insert)
        return std::nullopt;
    for (size_t i = 0; i < values.size(); ++i)
        insert->bindValue(int(i), values[i]);
    if (writesSearchKey(nullptr))
        insert->bindValue(int(m_fieldNames.size()), searchKeyOf(values[size_t(m_searchIndex)]));
    if (!run(*insert))
        return std::nullopt;
    return m_dialect.insertedKey(*insert);
}

QString TableStore::updateStatement(const std::vector<bool>& changed) const
{
    QStringList assignments;
    for (size_t i = 0; i < changed.size(); ++i)
        if (changed[i])
            assignments << m_fieldNames[qsizetype(i)] + QStringLiteral(" = ?");
    if (writesSearchKey(&changed))
        assignments << m_searchKeyName + QStringLiteral(" = ?");
    return QStringLiteral("UPDATE ") + m_tableName + QStringLiteral(" SET ") +
           assignments.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ") + m_keyName +
           QStringLiteral(" = ?");
}

int TableStore::updateRow(qint64 key, std::span<const QVariant> values, const std::vector<bool>& changed)
{
    std::optional<QSqlQuery>& slot = m_updates[changed];
    QSqlQuery* update = prepared(slot, slot ? QString() : updateStatement(changed));
    if (!update)
        return -1;
    int at = 0;
    for (size_t i = 0; i < changed.size(); ++i)
        if (changed[i])
            update->bindValue(at++, values[i]);
    if (writesSearchKey(&changed))
        update->bindValue(at++, searchKeyOf(values[size_t(m_searchIndex)]));
    update->bindValue(at, key);
    if (!run(*update))
        return -1;
    return update->numRowsAffected();
}

QString TableStore::guardedUpdateStatement(const std::vector<bool>& changed) const
{
    // Each changed field is written only where it still holds the value read:
    // what another desk wrote meanwhile stays, all in one statement.
    const QString same = m_dialect.sameValueOperator();
    QStringList assignments;
    for (size_t i = 0; i < changed.size(); ++i) {
        if (!changed[i])
            continue;
        const QString& name = m_fieldNames[qsizetype(i)];
        assignments << name + QStringLiteral(" = CASE WHEN ") + name + QLatin1Char(' ') + same +
                           QStringLiteral(" ? THEN ? ELSE ") + name + QStringLiteral(" END");
    }
    // The search key follows its field: written under the same guard, it
    // stays the other desk's when the field does.
    if (writesSearchKey(&changed)) {
        const QString& field = m_fieldNames[qsizetype(m_searchIndex)];
        assignments << m_searchKeyName + QStringLiteral(" = CASE WHEN ") + field + QLatin1Char(' ') + same +
                           QStringLiteral(" ? THEN ? ELSE ") + m_searchKeyName + QStringLiteral(" END");
    }
    // The row as the write left it comes back from the same statement: no
    // other desk's delete or write can come between the write and its reading.
    return QStringLiteral("UPDATE ") + m_tableName + QStringLiteral(" SET ") +
           assignments.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ") + m_keyName +
           QStringLiteral(" = ? RETURNING ") + m_fieldNames.join(QStringLiteral(", "));
}

int TableStore::writtenRows(QSqlQuery& query, std::vector<QVariant>* stored)
{
    int rows = 0;
    while (query.next()) {
        if (stored) {
            stored->resize(size_t(m_fieldNames.size()));
            for (qsizetype i = 0; i < m_fieldNames.size(); ++i)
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
    QSqlQuery* update = prepared(slot, slot ? QString() : guardedUpdateStatement(changed));
    if (!update)
        return -1;
    int at = 0;
    for (size_t i = 0; i < changed.size(); ++i) {
        if (!changed[i])
            continue;
        update->bindValue(at++, originals[i]);
        update->bindValue(at++, values[i]);
    }
    if (writesSearchKey(&changed)) {
        update->bindValue(at++, originals[size_t(m_searchIndex)]);
        update->bindValue(at++, searchKeyOf(values[size_t(m_searchIndex)]));
    }
    update->bindValue(at, key);
    if (!run(*update))
        return -1;
    return writtenRows(*update, stored);
}

bool TableStore::removeRow(qint64 key)
{
    QSqlQuery* remove =
        prepared(m_remove, m_remove ? QString()
                                    : QStringLiteral("DELETE FROM ") + m_tableName +
                                          QStringLiteral(" WHERE ") + m_keyName + QStringLiteral(" = ?"));
    if (!remove)
        return false;
    remove->bindValue(0, key);
    return run(*remove);
}

void TableStore::keepHistory(const HistoryAuthor& author)
{
    m_history.emplace(m_db, m_table, author);
}

template <typename Write>
bool TableStore::journaled(Write write)
{
    if (!m_history)
        return write();
    if (QSqlError why; !m_dialect.beginWrite(m_db, &why)) {
        m_error = why;
        return false;
    }
    if (write()) {
        if (m_db.commit()) {
            m_error = QSqlError();
            return true;
        }
        m_error = m_db.lastError();
    }
    // Neither the row nor its history: what failed is kept in m_error.
    m_db.rollback();
    return false;
}

bool TableStore::readBefore(qint64 key, std::optional<std::vector<QVariant>>& before)
{
    if (!m_history)
        return true;
    // Read under the write's lock: another desk's write to the row either
    // ended before (this reads its values) or waits for this one.
    before = readRow(m_readBefore, m_dialect.lockedRead(), key);
    // No row and no error: the row is gone, the write will find nothing.
    return before || !m_error.isValid();
}

bool TableStore::wroteHistory(bool written)
{
    if (!written)
        m_error = m_history->lastError();
    return written;
}

std::optional<qint64> TableStore::insert(std::span<const QVariant> values)
{
    if (historyInOneStatement())
        return insertWithHistory(values);
    std::optional<qint64> key;
    const bool written = journaled([&] {
        key = insertRow(values);
        return key &&
               (!m_history || wroteHistory(m_history->write(HistoryAction::Created, *key, {}, values)));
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
        if (rows <= 0 || !before)
            return rows >= 0;
        return wroteHistory(m_history->write(HistoryAction::Changed, key, *before, values, changed));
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
        for (size_t i = 0; i < changed.size(); ++i)
            took[i] = changed[i] && (*before)[i].isNull() == originals[i].isNull() &&
                      (*before)[i].toString() == originals[i].toString();
        return wroteHistory(m_history->write(HistoryAction::Changed, key, *before, values, took));
    });
    return written ? rows : -1;
}

bool TableStore::remove(qint64 key)
{
    if (historyInOneStatement())
        return removeWithHistory(key);
    return journaled([&] {
        std::optional<std::vector<QVariant>> before;
        if (!readBefore(key, before) || !removeRow(key))
            return false;
        return !before || wroteHistory(m_history->write(HistoryAction::Deleted, key, *before, {}));
    });
}

// ---------------------------------------------------------------------------
// A row and its history lines in one statement: WITH queries that write the
// row, then insert one line per field from what the row held and holds, as
// HistoryWriter does (last field first, a line without field for a record
// with no value at all). One statement is one transaction on its own.

bool TableStore::historyInOneStatement() const
{
    return m_history && m_dialect.writesHistoryInOneStatement();
}

// "hist AS (INSERT INTO historique (...) SELECT ... FROM <from> CROSS JOIN
// LATERAL (VALUES <lines>) AS v(champ, ancien, nouveau, lu) WHERE <where>)",
// the record's key taken from `keyAlias`.
QString TableStore::historyLines(const QString& from, const QString& keyAlias, const QString& lines,
                                 const QString& where) const
{
    const QString text = QStringLiteral("CAST(? AS TEXT)");
    return QStringLiteral(
               "hist AS (INSERT INTO %1 (registre, fiche, action, champ, ancien, nouveau, utilisateur, "
               "poste, moment) SELECT %2, %3.%4, %2, v.champ, v.ancien, v.nouveau, %2, %2, %2 FROM %5 "
               "CROSS JOIN LATERAL (VALUES %6) AS v(champ, ancien, nouveau, lu) WHERE %7)")
        .arg(m_db.driver()->escapeIdentifier(QLatin1String(kHistoryTable), QSqlDriver::TableName), text,
             keyAlias, m_keyName, from, lines, where);
}

// "<alias>.f1 IS NULL AND ...": the record holds no value at all.
QString TableStore::allNull(const QString& alias) const
{
    QStringList conditions;
    for (const QString& name : m_fieldNames)
        conditions << alias + QLatin1Char('.') + name + QStringLiteral(" IS NULL");
    return conditions.join(QStringLiteral(" AND "));
}

void TableStore::bindHistory(QSqlQuery& query, int& at, HistoryAction action) const
{
    // In the order of historyLines()'s placeholders.
    query.bindValue(at++, QString::fromLatin1(m_table.name));
    query.bindValue(at++, historyActionToken(action));
    query.bindValue(at++, m_history->author().user);
    query.bindValue(at++, m_history->author().workstation);
    query.bindValue(at++, historyTimeNow());
}

// A whole record's lines, coming (insert: its values are new) or going
// (delete: its values are old), last field first, then the line a record
// without any value leaves.
QString TableStore::wholeRecordLines(const QString& alias, bool going) const
{
    const QString none = QStringLiteral("CAST(NULL AS TEXT)");
    QStringList lines;
    for (qsizetype i = m_fieldNames.size(); i-- > 0;) {
        const QString value = alias + QLatin1Char('.') + m_fieldNames[i];
        lines << QStringLiteral("('%1', %2, %3, %4)")
                     .arg(QLatin1String(m_table.fields[size_t(i)].name), going ? value : none,
                          going ? none : value, none);
    }
    lines << QStringLiteral("('', NULL, NULL, NULL)");
    return lines.join(QStringLiteral(", "));
}

QString TableStore::insertWithHistoryStatement() const
{
    QStringList names = m_fieldNames;
    if (writesSearchKey(nullptr))
        names << m_searchKeyName;
    return QStringLiteral("WITH ins AS (INSERT INTO %1 (%2) VALUES (%3) RETURNING *), %4 SELECT %5 FROM ins")
        .arg(m_tableName, names.join(QStringLiteral(", ")),
             QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", ")),
             historyLines(QStringLiteral("ins"), QStringLiteral("ins"),
                          wholeRecordLines(QStringLiteral("ins"), false),
                          QStringLiteral("v.nouveau IS NOT NULL OR (v.champ = '' AND ") +
                              allNull(QStringLiteral("ins")) + QLatin1Char(')')),
             m_keyName);
}

std::optional<qint64> TableStore::insertWithHistory(std::span<const QVariant> values)
{
    QSqlQuery* insert =
        prepared(m_insertWithHistory, m_insertWithHistory ? QString() : insertWithHistoryStatement());
    if (!insert)
        return std::nullopt;
    int at = 0;
    for (const QVariant& value : values)
        insert->bindValue(at++, value);
    if (writesSearchKey(nullptr))
        insert->bindValue(at++, searchKeyOf(values[size_t(m_searchIndex)]));
    bindHistory(*insert, at, HistoryAction::Created);
    if (!run(*insert) || !insert->next())
        return std::nullopt;
    const qint64 key = insert->value(0).toLongLong();
    insert->finish();
    return key;
}

QString TableStore::updateWithHistoryStatement(const std::vector<bool>& changed) const
{
    // The row is locked and read as it is now (old), then written under the
    // guard (upd), which joins old so that the lock comes first; a field took
    // where it still held the value this desk read.
    QStringList assignments;
    QStringList lines; // last field first
    for (size_t i = changed.size(); i-- > 0;) {
        if (!changed[i])
            continue;
        const QString& name = m_fieldNames[qsizetype(i)];
        assignments.prepend(name + QStringLiteral(" = CASE WHEN t.") + name +
                            QStringLiteral(" IS NOT DISTINCT FROM ? THEN ? ELSE t.") + name +
                            QStringLiteral(" END"));
        lines << QStringLiteral("('%1', old.%2, upd.%2, CAST(? AS TEXT))")
                     .arg(QLatin1String(m_table.fields[i].name), name);
    }
    if (writesSearchKey(&changed)) {
        const QString& field = m_fieldNames[qsizetype(m_searchIndex)];
        assignments << m_searchKeyName + QStringLiteral(" = CASE WHEN t.") + field +
                           QStringLiteral(" IS NOT DISTINCT FROM ? THEN ? ELSE t.") + m_searchKeyName +
                           QStringLiteral(" END");
    }
    return QStringLiteral("WITH old AS (SELECT * FROM %1 WHERE %2 = ? FOR UPDATE), "
                          "upd AS (UPDATE %1 AS t SET %3 FROM old WHERE t.%2 = old.%2 RETURNING t.*), %4 "
                          "SELECT %5 FROM upd")
        .arg(
            m_tableName, m_keyName, assignments.join(QStringLiteral(", ")),
            historyLines(
                QStringLiteral("old JOIN upd ON upd.") + m_keyName + QStringLiteral(" = old.") + m_keyName,
                QStringLiteral("upd"), lines.join(QStringLiteral(", ")),
                QStringLiteral("v.ancien IS NOT DISTINCT FROM v.lu AND v.ancien IS DISTINCT FROM v.nouveau")),
            QStringLiteral("upd.") + m_fieldNames.join(QStringLiteral(", upd.")));
}

int TableStore::updateWithHistory(qint64 key, std::span<const QVariant> values,
                                  std::span<const QVariant> originals, const std::vector<bool>& changed,
                                  std::vector<QVariant>* stored)
{
    std::optional<QSqlQuery>& slot = m_updatesWithHistory[changed];
    if (!prepared(slot, slot ? QString() : updateWithHistoryStatement(changed)))
        return -1;
    QSqlQuery& update = *slot;
    int at = 0;
    update.bindValue(at++, key);
    for (size_t i = 0; i < changed.size(); ++i) {
        if (!changed[i])
            continue;
        update.bindValue(at++, originals[i]);
        update.bindValue(at++, values[i]);
    }
    if (writesSearchKey(&changed)) {
        update.bindValue(at++, originals[size_t(m_searchIndex)]);
        update.bindValue(at++, searchKeyOf(values[size_t(m_searchIndex)]));
    }
    bindHistory(update, at, HistoryAction::Changed);
    for (size_t i = changed.size(); i-- > 0;)
        if (changed[i])
            update.bindValue(at++, originals[i]);
    if (!run(update))
        return -1;
    return writtenRows(update, stored);
}

QString TableStore::removeWithHistoryStatement() const
{
    return QStringLiteral(
               "WITH del AS (DELETE FROM %1 WHERE %2 = ? RETURNING *), %3 SELECT COUNT(*) FROM del")
        .arg(m_tableName, m_keyName,
             historyLines(QStringLiteral("del"), QStringLiteral("del"),
                          wholeRecordLines(QStringLiteral("del"), true),
                          QStringLiteral("v.ancien IS NOT NULL OR (v.champ = '' AND ") +
                              allNull(QStringLiteral("del")) + QLatin1Char(')')));
}

bool TableStore::removeWithHistory(qint64 key)
{
    QSqlQuery* remove =
        prepared(m_removeWithHistory, m_removeWithHistory ? QString() : removeWithHistoryStatement());
    if (!remove)
        return false;
    int at = 0;
    remove->bindValue(at++, key);
    bindHistory(*remove, at, HistoryAction::Deleted);
    if (!run(*remove))
        return false;
    remove->finish();
    return true;
}

std::optional<std::vector<QVariant>> TableStore::read(qint64 key)
{
    return readRow(m_read, {}, key);
}

std::optional<std::vector<QVariant>> TableStore::readRow(std::optional<QSqlQuery>& slot,
                                                         const QString& ending, qint64 key)
{
    QSqlQuery* read = prepared(slot, slot ? QString()
                                          : m_selectAll + QStringLiteral(" WHERE ") + m_keyName +
                                                QStringLiteral(" = ?") + ending);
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
        m_error = read->lastError();
    }
    // Release the statement at once: a pending read would hold a shared lock
    // that keeps other desks from writing.
    read->finish();
    return values;
}

} // namespace Orvane
