/*
 * Keeps unsaved edits as one JSON array in recovery.json, inside the folder given at construction.
 * Each public call reads the whole file through all(), changes the list in memory and passes it to
 * write(). write() replaces the file through QSaveFile, or deletes it once the list is empty.
 * find() and take() match the database exactly and the table without regard to case, and take the
 * first match in file order.
 */
#include "data/EditRecovery.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace Orvane {

namespace {

QJsonObject toJson(const RecoveredEdit& edit)
{
    QJsonArray values;
    for (const auto& [field, value] : edit.values)
        values.append(QJsonArray{field, value.isNull() ? QJsonValue() : QJsonValue(value.toString())});
    QJsonObject object{{QStringLiteral("database"), edit.database},
                       {QStringLiteral("table"), edit.table},
                       {QStringLiteral("values"), values},
                       {QStringLiteral("savedAt"), edit.savedAt}};
    if (edit.key)
        object.insert(QStringLiteral("key"), double(*edit.key));
    return object;
}

RecoveredEdit fromJson(const QJsonObject& object)
{
    RecoveredEdit edit;
    edit.database = object.value(QStringLiteral("database")).toString();
    edit.table = object.value(QStringLiteral("table")).toString();
    edit.savedAt = object.value(QStringLiteral("savedAt")).toString();
    // No "key" entry leaves key empty, which marks an edit to a new record.
    if (object.contains(QStringLiteral("key")))
        edit.key = qint64(object.value(QStringLiteral("key")).toDouble());
    for (const QJsonValue& pair : object.value(QStringLiteral("values")).toArray()) {
        const QJsonArray fieldValue = pair.toArray();
        const QJsonValue value = fieldValue.at(1);
        edit.values.append(
            {fieldValue.at(0).toString(), value.isNull() ? QVariant() : QVariant(value.toString())});
    }
    return edit;
}

} // namespace

EditRecovery::EditRecovery(QString folder)
    : m_folder(std::move(folder))
{
}

QString EditRecovery::filePath() const
{
    return QDir(m_folder).filePath(QStringLiteral("recovery.json"));
}

QList<RecoveredEdit> EditRecovery::all() const
{
    QFile file(filePath());
    // A missing file gives an empty list, and so does text that is not a JSON array, because
    // array() of such a document is empty.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<RecoveredEdit> edits;
    for (const QJsonValue& value : QJsonDocument::fromJson(file.readAll()).array())
        edits.append(fromJson(value.toObject()));
    return edits;
}

bool EditRecovery::keep(const RecoveredEdit& edit)
{
    // A file that no longer reads (damaged, cut short) is put aside, not
    // written over: the edits in it may still be read by hand.
    if (QFile file(filePath()); file.open(QIODevice::ReadOnly)) {
        QJsonParseError parsed;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parsed);
        file.close();
        const QString aside = filePath() + QStringLiteral(".damaged-") +
                              QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss"));
        // Only a file that opens but does not parse as an array is renamed. If the rename fails,
        // nothing is written, so the damaged file stays as it was.
        if ((parsed.error != QJsonParseError::NoError || !document.isArray()) &&
            !QFile::rename(filePath(), aside))
            return false;
    }
    QList<RecoveredEdit> edits = all();
    edits.append(edit);
    // A savedAt supplied by the caller is kept; only an empty one is stamped with the current UTC
    // time.
    if (edits.last().savedAt.isEmpty())
        edits.last().savedAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    return write(edits);
}

std::optional<RecoveredEdit> EditRecovery::find(const QString& database, const QString& table) const
{
    for (const RecoveredEdit& edit : all())
        if (edit.database == database && edit.table.compare(table, Qt::CaseInsensitive) == 0)
            return edit;
    return std::nullopt;
}

std::optional<RecoveredEdit> EditRecovery::take(const QString& database, const QString& table)
{
    QList<RecoveredEdit> edits = all();
    for (qsizetype i = 0; i < edits.size(); ++i) {
        if (edits[i].database != database || edits[i].table.compare(table, Qt::CaseInsensitive) != 0)
            continue;
        // Only the first match is removed; later edits for the same table stay for later calls.
        RecoveredEdit found = edits.takeAt(i);
        // An edit that cannot be taken off the file would come back at every opening.
        if (!write(edits))
            return std::nullopt;
        return found;
    }
    return std::nullopt;
}

bool EditRecovery::write(const QList<RecoveredEdit>& edits) const
{
    // An empty list deletes the file instead of writing "[]", and also succeeds when there is no
    // file.
    if (edits.isEmpty())
        return !QFile::exists(filePath()) || QFile::remove(filePath());
    if (!QDir().mkpath(m_folder))
        return false;
    QJsonArray array;
    for (const RecoveredEdit& edit : edits)
        array.append(toJson(edit));
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // What was typed may be personal: the file is its owner's only, like the settings.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(array).toJson());
    // commit() replaces the old file only if everything was written; on failure the previous
    // contents remain.
    return file.commit();
}

} // namespace Orvane
