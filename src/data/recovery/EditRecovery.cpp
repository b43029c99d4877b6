#include "data/recovery/EditRecovery.h"

#include "data/system/OutputFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace Orvane {

Q_LOGGING_CATEGORY(lcRecovery, "orvane.recovery")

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

// What stands at a path, in the words of the notice, for what is not a regular file.
QString kindOf(PathKind kind)
{
    switch (kind) {
    case PathKind::Link: return QStringLiteral("c'est un lien vers un autre emplacement");
    case PathKind::Pipe: return QStringLiteral("c'est un tube nommé");
    case PathKind::Folder: return QStringLiteral("c'est un dossier");
    case PathKind::Device: return QStringLiteral("c'est un périphérique");
    default: return QStringLiteral("ce n'est pas un fichier ordinaire");
    }
}

QString tooBig()
{
    return QStringLiteral("il est bien trop gros pour en être un");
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

EditRecovery::Contents EditRecovery::read() const
{
    // Looked at before it is opened, without following a link: opening a
    // named pipe waits for a writer for ever, a device may never end.
    const FileStatus seen = lookAt(filePath(), Links::Keep);
    if (seen.kind == PathKind::Nothing)
        return {};
    if (seen.kind == PathKind::Unknown) {
        qCWarning(lcRecovery) << "cannot look at" << filePath();
        return {};
    }
    if (seen.kind != PathKind::File) {
        setAside(kindOf(seen.kind));
        return {Found::NotAFile, {}};
    }
    if (seen.size > kMaxBytes) {
        setAside(tooBig());
        return {Found::NotAFile, {}};
    }
    // Opened without waiting and without following a link, then checked to be
    // the file looked at: it may have been replaced in between.
    PathKind found = PathKind::Nothing;
    const int fd = openRegularForReading(filePath(), seen, &found);
    if (fd < 0) {
        if (found == PathKind::Nothing)
            return {};
        setAside(found == PathKind::File      ? QStringLiteral("il a changé pendant sa lecture")
                 : found == PathKind::Unknown ? QStringLiteral("il ne peut pas être lu")
                                              : kindOf(found));
        return {Found::NotAFile, {}};
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return {};
    const QByteArray bytes = file.read(kMaxBytes + 1);
    file.close();
    if (bytes.size() > kMaxBytes) {
        setAside(tooBig());
        return {Found::NotAFile, {}};
    }
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parsed);
    if (parsed.error != QJsonParseError::NoError || !document.isArray())
        return {Found::Damaged, {}};
    Contents contents{Found::Edits, {}};
    for (const QJsonValue& value : document.array())
        contents.edits.append(fromJson(value.toObject()));
    return contents;
}

bool EditRecovery::putAside(const QString& infix, QString* asideName) const
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss"));
    QString aside = filePath() + infix + stamp;
    for (int n = 2; lookAt(aside, Links::Keep).kind != PathKind::Nothing; ++n)
        aside = filePath() + infix + stamp + QLatin1Char('-') + QString::number(n);
    // The name itself is renamed: a link stays a link, to where it pointed.
    if (QString why; !renameName(filePath(), aside, &why)) {
        qCWarning(lcRecovery) << "cannot rename" << filePath() << "to" << aside << ":" << why;
        return false;
    }
    *asideName = aside;
    return true;
}

void EditRecovery::setAside(const QString& why) const
{
    QString aside;
    if (putAside(QStringLiteral(".set-aside-"), &aside)) {
        qCWarning(lcRecovery).noquote()
            << QStringLiteral("%1 is no recovery file (%2): renamed %3 unread").arg(filePath(), why, aside);
        if (m_notice)
            m_notice(QStringLiteral("Fichier de récupération des saisies mis de côté sans être lu (%1) : "
                                    "renommé %2")
                         .arg(why, QFileInfo(aside).fileName()));
        return;
    }
    const QString logged = QStringLiteral("%1 is no recovery file (%2) and cannot be renamed: left unread");
    qCWarning(lcRecovery).noquote() << logged.arg(filePath(), why);
    if (m_notice && !m_toldStuck)
        m_notice(QStringLiteral("Fichier de récupération des saisies laissé sans être lu (%1), et impossible "
                                "à renommer : une saisie non enregistrée ne pourra pas y être gardée")
                     .arg(why));
    m_toldStuck = true;
}

QList<RecoveredEdit> EditRecovery::all() const
{
    return read().edits;
}

bool EditRecovery::keep(const RecoveredEdit& edit)
{
    Contents contents = read();
    // A file that no longer reads (damaged, cut short) is put aside, not
    // written over: the edits in it may still be read by hand.
    if (QString aside; contents.found == Found::Damaged && !putAside(QStringLiteral(".damaged-"), &aside))
        return false;
    contents.edits.append(edit);
    if (contents.edits.last().savedAt.isEmpty())
        contents.edits.last().savedAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    return write(contents.edits);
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
        RecoveredEdit found = edits.takeAt(i);
        // An edit that cannot be taken off the file would come back at every opening.
        if (!write(edits))
            return std::nullopt;
        return found;
    }
    return std::nullopt;
}

bool EditRecovery::clearForWriting() const
{
    const PathKind kind = lookAt(filePath(), Links::Keep).kind;
    if (kind == PathKind::Nothing || kind == PathKind::File)
        return true;
    if (kind == PathKind::Unknown)
        return false;
    // Put there since it was read: never written through.
    setAside(kindOf(kind));
    return lookAt(filePath(), Links::Keep).kind == PathKind::Nothing;
}

bool EditRecovery::write(const QList<RecoveredEdit>& edits) const
{
    if (!clearForWriting())
        return false;
    if (edits.isEmpty())
        return !QFileInfo::exists(filePath()) || QFile::remove(filePath());
    if (!QDir().mkpath(m_folder))
        return false;
    QJsonArray array;
    for (const RecoveredEdit& edit : edits)
        array.append(toJson(edit));
    // QSaveFile writes through a link; none stands at the name now, so the
    // new file takes the name itself.
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // What was typed may be personal: the file is its owner's only, like the settings.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(array).toJson());
    QString error;
    if (!commitWhole(file, &error)) {
        qCWarning(lcRecovery) << "cannot write" << filePath() << ":" << error;
        return false;
    }
    return true;
}

} // namespace Orvane
