/*
 * Builds the French notice texts, either from an action and the class the dialect gave a failure,
 * or from a location or a field name. Refusal texts begin with the action's phrase from verb and
 * then give the cause; the advice to retry is added only for saves, and never to a read-only
 * refusal. Texts that quote a field capitalise its first letter, while editStuck lowers the first
 * letter of the notice it embeds. Every function here only builds text and touches no database.
 */
#include "data/store/Notices.h"

namespace Orvane::Notices {

namespace {

QString verb(Action action)
{
    // The switch covers every Action; the empty return after it is reached only by a value outside
    // the enum.
    switch (action) {
    case Action::Save: return QStringLiteral("Enregistrement impossible");
    case Action::Delete: return QStringLiteral("Suppression impossible");
    case Action::Read: return QStringLiteral("Lecture impossible");
    case Action::Chase: return QStringLiteral("Relance non enregistrée");
    }
    return {};
}

} // namespace

QString refused(Action action, Dialect::ErrorClass kind)
{
    // With Save and Busy, the result is "Enregistrement impossible : la base est occupée à un
    // autre poste, nouvel essai au prochain enregistrement"; with Delete and Busy, the text stops
    // before the comma.
    const QString retry =
        action == Action::Save ? QStringLiteral(", nouvel essai au prochain enregistrement") : QString();
    switch (kind) {
    case Dialect::ErrorClass::ReadOnly:
        // ReadOnly is the only class that never receives the retry text.
        return verb(action) + QStringLiteral(" : la base est en lecture seule");
    case Dialect::ErrorClass::Busy:
        return verb(action) + QStringLiteral(" : la base est occupée à un autre poste") + retry;
    case Dialect::ErrorClass::Full:
        return verb(action) + QStringLiteral(" : le disque de la base est plein") + retry;
    case Dialect::ErrorClass::File:
    // File and Lost share one wording.
    case Dialect::ErrorClass::Lost:
        return verb(action) + QStringLiteral(" : la base n'est plus accessible") + retry;
    // Other leaves the switch and takes the generic refusal below, which keeps the retry text for
    // saves.
    case Dialect::ErrorClass::Other: break;
    }
    return verb(action) + QStringLiteral(" : la base a refusé l'opération") + retry;
}

QString notFound(const QString& where)
{
    return QStringLiteral("Base introuvable : ") + where;
}

QString unreadable(const QString& where)
{
    return QStringLiteral("Base illisible : ") + where;
}

QString upgradeUnderWay(const QString& where)
{
    return QStringLiteral("Ouverture impossible pour l'instant, la base est en cours de mise à jour "
                          "(réessayez dans un moment) : ") +
           where;
}

QString missingTable(const QString& where)
{
    return QStringLiteral("Base incomplète (table ou champ manquant) : ") + where;
}

QString changedElsewhere(const QString& field, const QVariant& theirs)
{
    QString name = field;
    // Only the first character changes, so "nom client" becomes "Nom client"; an empty field name
    // is left empty rather than indexed.
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    return QStringLiteral("Le champ « %1 » a été modifié à un autre poste (valeur : « %2 ») : "
                          "Enregistrer de nouveau pour garder votre saisie")
        .arg(name, theirs.toString());
}

QString unstorableCharacter(const QString& field)
{
    QString name = field;
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    return QStringLiteral("Enregistrement impossible : le champ « %1 » contient un caractère nul "
                          "(code 0) que la base sur le serveur ne peut pas garder ; retirez-le, puis "
                          "enregistrez de nouveau")
        .arg(name);
}

QString newerSchema(const QString& where)
{
    return QStringLiteral("Base d'une version plus récente d'Orvane, ouverte en lecture seule : ") + where;
}

QString readOnly(const QString& where)
{
    return QStringLiteral("Base en lecture seule : les fiches s'affichent mais aucune saisie ne peut y être "
                          "enregistrée : ") +
           where;
}

QString editStuck(const QString& why)
{
    // Short enough for the panel beside the button that offers the way out.
    QString reason = why;
    // The reason is usually a whole notice starting with a capital, so "Enregistrement impossible
    // : …" becomes "Fiche non quittée : enregistrement impossible : …".
    if (!reason.isEmpty())
        reason[0] = reason[0].toLower();
    return QStringLiteral("Fiche non quittée : ") + reason;
}

QString refusedNewerSchema(Action action)
{
    return verb(action) +
           QStringLiteral(" : la base vient d'une version plus récente d'Orvane (lecture seule)");
}

QString notUpgraded(const QString& where, Dialect::ErrorClass kind)
{
    // Only ReadOnly is described as a missing right; every other class is described as the
    // database refusing the upgrade.
    const QString why = kind == Dialect::ErrorClass::ReadOnly
                            ? QStringLiteral("ce poste n'a pas le droit de la modifier")
                            : QStringLiteral("elle a refusé la mise à jour");
    return QStringLiteral("Base d'une version ancienne, non mise à jour (%1 ; un administrateur peut "
                          "lancer orvane-db upgrade) : ")
               .arg(why) +
           where;
}

namespace {

// What keeps the version from being read, in the words of the notices.
QString versionUnread(const QString& table, Dialect::ErrorClass kind)
{
    // The grant wording needs a table name, so ReadOnly without one falls through to the generic
    // text at the end, as Busy, Full, File and Lost do.
    if (kind == Dialect::ErrorClass::ReadOnly && !table.isEmpty())
        return QStringLiteral("il manque à ce poste le droit SELECT sur la table %1").arg(table);
    // Other is taken to mean that the stored value is not a version at all.
    if (kind == Dialect::ErrorClass::Other)
        return QStringLiteral("la version enregistrée n'en est pas une");
    return QStringLiteral("elle n'a pas pu être lue");
}

} // namespace

QString unreadableSchema(const QString& where, const QString& table, Dialect::ErrorClass kind)
{
    return QStringLiteral("Version de la base inconnue, ouverte en lecture seule (%1) : ")
               .arg(versionUnread(table, kind)) +
           where;
}

QString refusedUnreadableSchema(Action action, const QString& table, Dialect::ErrorClass kind)
{
    return verb(action) + QStringLiteral(" : la version de la base est inconnue (%1), lecture seule")
                              .arg(versionUnread(table, kind));
}

QString withoutHistory(Action action, HistoryLack lack)
{
    // Only Delete is described as a deletion; Save, Read and Chase all say the record was saved.
    const QString done =
        action == Action::Delete ? QStringLiteral("Fiche supprimée") : QStringLiteral("Fiche enregistrée");
    // Any lack other than Refused, which means Missing, points to the upgrade tool.
    const QString why = lack == HistoryLack::Refused
                            ? QStringLiteral("ce poste n'a pas le droit d'écrire dans la table historique "
                                             "(droits SELECT et INSERT à demander à l'administrateur)")
                            : QStringLiteral("la base n'a pas de table historique (un administrateur peut "
                                             "lancer orvane-db upgrade)");
    return done + QStringLiteral(" sans historique des modifications : ") + why;
}

} // namespace Orvane::Notices
