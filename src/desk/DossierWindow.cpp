/*
 * Finds a customer's records by name across the registers in use and shows the ones the user
 * picks, with their contact details, maintenance contracts and a shared case table. search()
 * builds one DossierSource per register in use, keeps or replaces the DossierReader, reads at once
 * the names that start with the text, and leaves the names that contain it to finishSearch() on
 * the next turn of the event loop. showSpellings() lists each spelling with its record count as a
 * checkable item, and each tick change runs showChosen(). showChosen() filters the records through
 * dossierOf() and refreshes the table, the labels and the message. m_pages maps a record's source
 * to its register page for captions, activation, export and print.
 */
#include "desk/DossierWindow.h"

#include "data/settings/SettingsStore.h"
#include "platform/BusyCursor.h"
#include "platform/Dialogs.h"
#include "sheets/Registers.h"

#include <QDir>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace Orvane {

namespace {

// A spelling's name, as written in the records.
constexpr int kNameRole = Qt::UserRole;

} // namespace

// Nothing is read until search(); the closing showChosen() runs with no reader, so m_shown is
// empty and export and print start disabled.
DossierWindow::DossierWindow(std::span<const RegisterView> registers, SettingsStore& settings,
                             Dialogs& dialogs)
    : m_registers(registers)
    , m_settings(settings)
    , m_dialogs(dialogs)
    , m_name(new QLineEdit(this))
    , m_spellings(new QListWidget(this))
    , m_cases(this, "fichesdossier", QStringLiteral("Fiches du client"))
    , m_records(m_cases.widget())
    , m_contact(new QLabel(this))
    , m_contracts(new QLabel(this))
    , m_message(new QLabel(this))
    , m_export(new QPushButton(QStringLiteral("Exporter…"), this))
    , m_print(new QPushButton(QStringLiteral("Imprimer…"), this))
{
    setObjectName(QStringLiteral("dossierclient"));
    setWindowTitle(QStringLiteral("Dossier du client"));

    m_name->setObjectName(QStringLiteral("nomdossier"));
    m_name->setAccessibleName(QStringLiteral("Nom du client"));
    m_name->setPlaceholderText(
        QStringLiteral("Nom ou partie du nom, sans souci des majuscules ni des accents"));
    auto* seek = new QPushButton(QStringLiteral("Chercher"), this);
    seek->setObjectName(QStringLiteral("chercherdossier"));
    auto* nameLabel = new QLabel(QStringLiteral("&Client :"), this);
    nameLabel->setBuddy(m_name);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(nameLabel);
    nameRow->addWidget(m_name, 1);
    nameRow->addWidget(seek);

    m_spellings->setObjectName(QStringLiteral("orthographes"));
    m_spellings->setAccessibleName(QStringLiteral("Noms trouvés, cochés s'ils désignent ce client"));
    auto* spellingsTitle = new QLabel(QStringLiteral("&Noms trouvés :"), this);
    spellingsTitle->setBuddy(m_spellings);
    auto* spellingsColumn = new QVBoxLayout;
    spellingsColumn->addWidget(spellingsTitle);
    spellingsColumn->addWidget(m_spellings, 1);

    m_contact->setObjectName(QStringLiteral("coordonnees"));
    m_contact->setWordWrap(true);
    m_contact->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_contracts->setObjectName(QStringLiteral("contrats"));
    m_contracts->setWordWrap(true);
    m_contracts->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* recordsColumn = new QVBoxLayout;
    recordsColumn->addWidget(m_contact);
    recordsColumn->addWidget(m_contracts);
    recordsColumn->addWidget(m_records, 1);

    auto* body = new QHBoxLayout;
    body->addLayout(spellingsColumn, 1);
    body->addLayout(recordsColumn, 3);

    m_message->setObjectName(QStringLiteral("messagedossier"));
    m_message->setWordWrap(true);
    m_export->setObjectName(QStringLiteral("exporterdossier"));
    m_print->setObjectName(QStringLiteral("imprimerdossier"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_message, 1);
    buttons->addWidget(m_export);
    buttons->addWidget(m_print);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(nameRow);
    layout->addLayout(body, 1);
    layout->addLayout(buttons);

    // Enter in the name box and the button both search the typed text.
    const auto seekTyped = [this] { search(m_name->text()); };
    connect(m_name, &QLineEdit::returnPressed, this, seekTyped);
    connect(seek, &QPushButton::clicked, this, seekTyped);
    // itemChanged fires when a tick changes; showSpellings() blocks it while it rebuilds the list.
    connect(m_spellings, &QListWidget::itemChanged, this, [this] { showChosen(); });
    // Enter, and a double-click, open a record.
    connect(m_records, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
        // A row with no case gives a negative page, and nothing is opened.
        const auto [page, id] = m_cases.caseAt(index.row());
        if (page >= 0)
            emit openRequested(page, id);
    });
    connect(m_export, &QPushButton::clicked, this, &DossierWindow::exportShown);
    connect(m_print, &QPushButton::clicked, this, &DossierWindow::printShown);
    showChosen();
    resize(900, 520);
}

DossierWindow::~DossierWindow() = default;

void DossierWindow::search(const QString& name)
{
    // The name is put in the box too, so a search started from outside the window shows what was
    // sought.
    m_name->setText(name);
    m_today = QDate::currentDate();
    std::vector<DossierSource> sources;
    m_pages.clear();
    m_leftOut.clear();
    // Unlike the chase list, every register in use is a source, whether or not it is chased.
    for (int page = 0; page < int(m_registers.size()); ++page) {
        const RegisterView& view = m_registers[size_t(page)];
        // A register the desk does not use (its button hidden by its flag) is left out.
        if (flagValue(m_settings.flag(view.table.useKey), NotANumberMeans::Unchanged) == false) {
            m_leftOut << QString::fromUtf8(view.button.caption);
            continue;
        }
        sources.push_back({&view.table, Location::fromSetting(m_settings.read(view.databasePath()))});
        m_pages.push_back(page);
    }
    const int overdueDays = m_settings.read(Reads::overdueDays).toInt();
    // The same registers in the same databases: the reader and its connections serve again.
    const auto same = [&] {
        const std::span<const DossierSource> before = m_reader->sources();
        return std::equal(before.begin(), before.end(), sources.begin(), sources.end(),
                          [](const DossierSource& a, const DossierSource& b) {
                              return a.table == b.table && a.location == b.location;
                          });
    };
    // same() runs only when a reader exists, and it runs before `sources` is moved away below.
    if (m_reader && same())
        m_reader->setDay(overdueDays, m_today);
    else
        m_reader = std::make_unique<DossierReader>(std::move(sources), overdueDays, m_today);
    m_spellings->clear();
    m_pending = false;
    {
        const BusyCursor busy;
        // m_sought records whether seek() found something to search for; when it is false nothing
        // is read, and showChosen() asks for a letter or digit.
        m_sought = m_reader->seek(name);
        if (m_sought) {
            m_reader->readStartingWith();
            m_pending = true;
        }
    }
    showSpellings();
    // The names that start with the text show first; those that contain it
    // further on cost a read of every name, done once they are on screen.
    if (m_pending)
        QTimer::singleShot(0, this, [this, reader = m_reader.get()] {
            if (reader == m_reader.get())
                finishSearch();
        });
}

void DossierWindow::finishSearch()
{
    if (!m_pending)
        return;
    m_pending = false;
    {
        const BusyCursor busy;
        m_reader->readContaining();
    }
    showSpellings();
}

void DossierWindow::showSpellings()
{
    // The ticks the user gave stay when the names that contain the text come.
    QHash<QString, bool> ticked;
    // Ticks are remembered by name, so a spelling already on screen keeps the user's choice
    // through the rebuild, while a new one starts from its `likely` value.
    for (int row = 0; row < m_spellings->count(); ++row) {
        const QListWidgetItem* item = m_spellings->item(row);
        ticked.insert(item->data(kNameRole).toString(), item->checkState() == Qt::Checked);
    }
    // Without the blocker each inserted item would fire itemChanged and rerun showChosen(); it
    // runs once at the end instead.
    const QSignalBlocker quiet(m_spellings);
    m_spellings->clear();
    if (m_reader)
        for (const Spelling& spelling : m_reader->spellings()) {
            auto* item = new QListWidgetItem(
                QStringLiteral("%1 (%2)").arg(spelling.name).arg(spelling.records), m_spellings);
            item->setData(kNameRole, spelling.name);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
            item->setCheckState(ticked.value(spelling.name, spelling.likely) ? Qt::Checked : Qt::Unchecked);
        }
    showChosen();
}

QString DossierWindow::registerName(int source) const
{
    return QString::fromUtf8(m_registers[size_t(m_pages[size_t(source)])].button.caption);
}

void DossierWindow::showChosen()
{
    // With no reader nothing is shown; otherwise only the records under the ticked names are kept.
    m_shown = m_reader ? dossierOf(m_reader->records(), chosenNames()) : std::vector<DossierRecord>{};

    m_cases.show(m_shown, [this](int source) {
        return std::pair{registerName(source), m_pages[size_t(source)]};
    });

    const Contact contact = latestContact(m_shown);
    QStringList details;
    // Empty fields are skipped, and the label is hidden when no field is left.
    const auto detail = [&details](const char* caption, const QString& value) {
        if (!value.isEmpty())
            details << QStringLiteral("%1 : %2").arg(QString::fromUtf8(caption), value);
    };
    detail("Adresse", contact.address);
    detail("Ville", contact.town);
    detail("Téléphone", contact.phone);
    detail("Fax", contact.fax);
    m_contact->setText(details.isEmpty() ? QString() : details.join(QStringLiteral("   ·   ")));
    m_contact->setVisible(!details.isEmpty());

    QStringList contracts;
    // One line per shown record whose contract state is not empty. Example: equipment "X", serial
    // "12" give "X (12), vendu le …" followed by the state; a blank equipment reads "Matériel",
    // and a blank serial adds nothing.
    for (const DossierRecord& r : m_shown)
        if (const QString state = contractState(r, m_today); !state.isEmpty())
            contracts << QStringLiteral("%1%2, vendu le %3 : %4")
                             .arg(r.equipment.isEmpty() ? QStringLiteral("Matériel") : r.equipment,
                                  r.serial.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(r.serial),
                                  r.openedText, state);
    m_contracts->setText(contracts.isEmpty() ? QString()
                                             : QStringLiteral("Contrats de maintenance :\n") +
                                                   contracts.join(QLatin1Char('\n')));
    m_contracts->setVisible(!contracts.isEmpty());

    QStringList said;
    // The first three lines are exclusive: no searchable text, then no record without any failure,
    // then a count of the records under the ticked names.
    if (m_reader && !m_sought)
        said << QStringLiteral("Tapez au moins une lettre ou un chiffre du nom du client.");
    else if (m_reader && m_reader->records().empty() && m_reader->failures().isEmpty())
        said << QStringLiteral("Aucune fiche au nom de « %1 ».").arg(m_reader->text());
    else if (m_reader && !m_reader->records().empty())
        said << QStringLiteral("%1 fiche(s) pour les noms cochés.").arg(m_shown.size());
    // Names the registers whose reading stopped at kMostRecords records.
    if (m_reader && !m_reader->reached().isEmpty())
        said << QStringLiteral("Plus de %1 fiches dans %2 : seules les premières sont lues, précisez le nom.")
                    .arg(DossierReader::kMostRecords)
                    .arg(m_reader->reached().join(QStringLiteral(", ")));
    if (m_reader && !m_reader->failures().isEmpty())
        said << QStringLiteral("Registres illisibles : ") + m_reader->failures().join(QStringLiteral(" ; "));
    if (!m_leftOut.isEmpty())
        said << QStringLiteral("Registres non utilisés, laissés de côté : ") +
                    m_leftOut.join(QStringLiteral(", "));
    m_message->setText(said.join(QLatin1Char('\n')));
    m_export->setEnabled(!m_shown.empty());
    m_print->setEnabled(!m_shown.empty());
}

QStringList DossierWindow::chosenNames() const
{
    // Names come from kNameRole, not the item text, which carries the record count.
    QStringList names;
    for (int row = 0; row < m_spellings->count(); ++row)
        if (const QListWidgetItem* item = m_spellings->item(row); item->checkState() == Qt::Checked)
            names << item->data(kNameRole).toString();
    return names;
}

void DossierWindow::exportShown()
{
    // An empty path means cancelled or refused, and CaseTable has already told the user why, so
    // the message changes only on success.
    const QString path = m_cases.exportCsv(
        m_dialogs, m_shown,
        [this](int source) {
            return std::pair{registerName(source), m_pages[size_t(source)]};
        },
        QStringLiteral("dossier.csv"), m_today);
    if (!path.isEmpty())
        m_message->setText(QStringLiteral("%1 fiche(s) exportée(s) dans %2")
                               .arg(m_shown.size())
                               .arg(QDir::toNativeSeparators(path)));
}

void DossierWindow::printShown()
{
    // The print starts with the day, then the contact and contract texts that are not empty; the
    // title lists the ticked names.
    QStringList paragraphs{QStringLiteral("Au %1").arg(m_today.toString(QStringLiteral("dd/MM/yyyy")))};
    for (const QLabel* label : {m_contact, m_contracts})
        if (!label->text().isEmpty())
            paragraphs << label->text();
    m_cases.print(m_dialogs,
                  QStringLiteral("Dossier du client : %1").arg(chosenNames().join(QStringLiteral(", "))),
                  paragraphs);
}

} // namespace Orvane
