/*
 * Builds the machine story window and runs its searches. The serial box and the "Chercher" button
 * both call search, which reads the use flags and database paths from the settings, keeps the
 * reader if the registers and databases are unchanged, and hands the story's records to the
 * CaseTable. The sale line, the message and the two buttons are then derived from that story.
 * m_sources and m_pages are filled together, so registerOf can map a record's source index back to
 * its register page. Export and print reuse the records and m_today of the last search.
 */
#include "desk/MachineWindow.h"

#include "data/settings/SettingsStore.h"
#include "data/store/SerialKey.h"
#include "platform/BusyCursor.h"
#include "sheets/Registers.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace Orvane {

// m_records takes the widget that m_cases builds, so m_cases must stay declared before m_records
// in the class; members are initialised in declaration order, and swapping the two would read an
// unconstructed CaseTable.
MachineWindow::MachineWindow(std::span<const RegisterView> registers, SettingsStore& settings,
                             Dialogs& dialogs)
    : m_registers(registers)
    , m_settings(settings)
    , m_dialogs(dialogs)
    , m_serial(new QLineEdit(this))
    , m_sale(new QLabel(this))
    , m_cases(this, "fichesmateriel", QStringLiteral("Fiches du matériel"))
    , m_records(m_cases.widget())
    , m_message(new QLabel(this))
    , m_export(new QPushButton(QStringLiteral("Exporter…"), this))
    , m_print(new QPushButton(QStringLiteral("Imprimer…"), this))
{
    setObjectName(QStringLiteral("histoiremateriel"));
    setWindowTitle(QStringLiteral("Histoire d'un matériel"));

    m_serial->setObjectName(QStringLiteral("numserie"));
    m_serial->setAccessibleName(QStringLiteral("Numéro de série"));
    m_serial->setPlaceholderText(
        QStringLiteral("Tel qu'il est écrit, sans souci des espaces, tirets ni majuscules"));
    auto* seek = new QPushButton(QStringLiteral("Chercher"), this);
    seek->setObjectName(QStringLiteral("cherchermateriel"));
    auto* serialLabel = new QLabel(QStringLiteral("&Numéro de série :"), this);
    serialLabel->setBuddy(m_serial);
    auto* serialRow = new QHBoxLayout;
    serialRow->addWidget(serialLabel);
    serialRow->addWidget(m_serial, 1);
    serialRow->addWidget(seek);

    m_sale->setObjectName(QStringLiteral("ventemateriel"));
    m_sale->setWordWrap(true);
    m_sale->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_message->setObjectName(QStringLiteral("messagemateriel"));
    m_message->setWordWrap(true);
    m_export->setObjectName(QStringLiteral("exportermateriel"));
    m_print->setObjectName(QStringLiteral("imprimermateriel"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_message, 1);
    buttons->addWidget(m_export);
    buttons->addWidget(m_print);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(serialRow);
    layout->addWidget(m_sale);
    layout->addWidget(m_records, 1);
    layout->addLayout(buttons);

    // One lambda serves both Enter and the button, so both read the box's text at the moment they
    // fire.
    const auto seekTyped = [this] { search(m_serial->text()); };
    connect(m_serial, &QLineEdit::returnPressed, this, seekTyped);
    connect(seek, &QPushButton::clicked, this, seekTyped);
    // caseAt gives a negative page for a row that maps to no record; such a row emits nothing.
    connect(m_records, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
        const auto [page, id] = m_cases.caseAt(index.row());
        if (page >= 0)
            emit openRequested(page, id);
    });
    // The file name uses the folded serial, so the same machine typed with other spacing, dashes
    // or capitals gets the same default name. An empty returned path leaves the message as it was.
    connect(m_export, &QPushButton::clicked, this, [this] {
        const QString path = m_cases.exportCsv(
            m_dialogs, m_story.records, [this](int source) { return registerOf(source); },
            QStringLiteral("materiel-%1.csv").arg(foldSerial(m_serial->text().trimmed())), m_today);
        if (!path.isEmpty())
            m_message->setText(QStringLiteral("%1 fiche(s) exportée(s) dans %2")
                                   .arg(m_story.records.size())
                                   .arg(QDir::toNativeSeparators(path)));
    });
    // The heading keeps the serial as typed; the lines under it are the search date and the sale
    // text, which is empty when no sale was found.
    connect(m_print, &QPushButton::clicked, this, [this] {
        m_cases.print(
            m_dialogs, QStringLiteral("Histoire du matériel n° %1").arg(m_serial->text().trimmed()),
            {QStringLiteral("Au %1").arg(m_today.toString(QStringLiteral("dd/MM/yyyy"))), m_sale->text()});
    });
    // Until a first search there is no story, so the sale line is hidden and export and print are
    // off.
    m_sale->hide();
    m_export->setEnabled(false);
    m_print->setEnabled(false);
    resize(860, 460);
}

// Maps a source index to its page, then reads that page's caption. Example: with five registers
// and page 1 not in use, m_pages is {0, 2, 3, 4}, so source 1 gives page 2 and its caption.
std::pair<QString, int> MachineWindow::registerOf(int source) const
{
    const int page = m_pages[size_t(source)];
    return {QString::fromUtf8(m_registers[size_t(page)].button.caption), page};
}

void MachineWindow::search(const QString& serial)
{
    // The box shows the serial even when search is called from outside, so export and print name
    // the machine that was read.
    m_serial->setText(serial);
    // Captured once, so the overdue rules, the contract state, the export and the print heading
    // all use the same day.
    m_today = QDate::currentDate();
    // Both lists are rebuilt from the settings on every call, so a change to a use flag or a
    // database path takes effect at the next search.
    m_sources.clear();
    m_pages.clear();
    QStringList leftOut;
    for (int page = 0; page < int(m_registers.size()); ++page) {
        const RegisterView& view = m_registers[size_t(page)];
        // A register the desk does not use (its button hidden by its flag) is left out.
        if (flagValue(m_settings.flag(view.table.useKey), NotANumberMeans::Unchanged) == false) {
            leftOut << QString::fromUtf8(view.button.caption);
            continue;
        }
        m_sources.push_back({&view.table, Location::fromSetting(m_settings.read(view.databasePath()))});
        m_pages.push_back(page);
    }
    // A serial that folds to nothing, such as only blanks and dashes, counts as not sought. The
    // reader is still called, and the message then asks for a number.
    const bool sought = !foldSerial(serial.trimmed()).isEmpty();
    {
        const BusyCursor busy;
        // The same registers in the same databases: the reader and its connections serve again.
        const bool same =
            m_reader && std::equal(m_reader->sources().begin(), m_reader->sources().end(), m_sources.begin(),
                                   m_sources.end(), [](const DossierSource& a, const DossierSource& b) {
                                       return a.table == b.table && a.location == b.location;
                                   });
        if (!same)
            m_reader = std::make_unique<MachineStoryReader>(m_sources);
        m_story = m_reader->read(serial, m_settings.read(Reads::overdueDays).toInt(), m_today);
    }
    m_cases.show(m_story.records, [this](int source) { return registerOf(source); });

    QStringList about;
    // With no sale but other records, a note says so. With no records at all, the sale text stays
    // empty and the line is hidden.
    if (const DossierRecord* sale = latestSale(m_story.records, m_sources)) {
        about << QStringLiteral("Vendu le %1 à %2.").arg(sale->openedText, sale->customer);
        // An empty contract state means the sale has no maintenance contract today.
        const QString contract = contractState(*sale, m_today);
        about << (contract.isEmpty() ? QStringLiteral("Sans contrat de maintenance.")
                                     : QStringLiteral("Contrat de maintenance : %1.").arg(contract));
    } else if (!m_story.records.empty()) {
        about << QStringLiteral("Aucune vente de ce matériel dans le registre des ventes.");
    }
    m_sale->setText(about.join(u' '));
    m_sale->setVisible(!about.isEmpty());

    // When nothing was found but some registers failed, the count line reads "0 fiche(s)" rather
    // than "Aucune fiche". The failures and the registers left out follow it, one per line.
    QStringList said;
    if (!sought)
        said << QStringLiteral("Tapez le numéro de série du matériel.");
    else if (m_story.records.empty() && m_story.failures.isEmpty())
        said << QStringLiteral("Aucune fiche pour le numéro « %1 ».").arg(serial.trimmed());
    else
        said << QStringLiteral("%1 fiche(s) pour ce matériel.").arg(m_story.records.size());
    if (!m_story.failures.isEmpty())
        said << QStringLiteral("Registres illisibles : ") + m_story.failures.join(QStringLiteral(" ; "));
    if (!leftOut.isEmpty())
        said << QStringLiteral("Registres non utilisés, laissés de côté : ") +
                    leftOut.join(QStringLiteral(", "));
    m_message->setText(said.join(u'\n'));
    // Export and print work on the shown records, so they stay off when there are none.
    m_export->setEnabled(!m_story.records.empty());
    m_print->setEnabled(!m_story.records.empty());
}

} // namespace Orvane
