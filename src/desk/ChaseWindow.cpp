/*
 * Lists the cases to chase today across the registers in use, and lets the user record chases or
 * print reminder letters for them. show() rebuilds the sources from the settings through
 * chaseSources(), asks findChases() for a report, and fills the table with the due cases followed
 * by the undated ones, so caseAt() alone maps a row number to its case. A case's source indexes
 * both m_sources and m_pages, and m_pages turns it into the register page used for captions and
 * for openRequested. chaseSelected() stores a chase for each selected row and then calls show()
 * again, so the table and the report are rebuilt after every write. chasesDueAtStart() runs the
 * same source selection and search without a window.
 */
#include "desk/ChaseWindow.h"

#include "data/registers/RegisterTables.h"
#include "data/settings/SettingsStore.h"
#include "platform/BusyCursor.h"
#include "platform/Dialogs.h"
#include "sheets/Registers.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QLoggingCategory>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTextDocument>
#include <QVBoxLayout>

namespace Orvane {

namespace {

// Refused chases are logged under this category, so they can be filtered by its name.
Q_LOGGING_CATEGORY(lcChaseWindow, "orvane.chase")

constexpr int kRowRole = Qt::UserRole; // the case's place: due first, then undated

// Every cell is selectable and enabled but never editable, on top of the table's NoEditTriggers.
QTableWidgetItem* cell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

// Every text taken from a record passes through here before it enters a letter's HTML, so a `<` or
// `&` in a name is shown as written and not read as markup.
QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// The registers in use that are chased, with their days as the settings say;
// `pages` gets each source's page, `leftOut` the captions of those not in use.
std::vector<ChaseSource> chaseSources(std::span<const RegisterView> registers, const SettingsStore& settings,
                                      std::vector<int>* pages, QStringList* leftOut)
{
    // `sources` and `pages` grow together, so sources[i] always comes from page pages[i]. Example:
    // pages A (chased), B (phone only), C (neither) and D (chased, flag false) give sources [A,
    // B], pages [0, 1] and leftOut [D].
    std::vector<ChaseSource> sources;
    for (int page = 0; page < int(registers.size()); ++page) {
        const RegisterView& view = registers[size_t(page)];
        // Those not chased still give their telephones.
        if (!view.table.desk.chaseFrom && !view.table.desk.phone)
            continue;
        // A register the desk does not use (its button hidden by its flag) is left out.
        if (flagValue(settings.flag(view.table.useKey), NotANumberMeans::Unchanged) == false) {
            // Both out-parameters may be null; chasesDueAtStart() passes null for both.
            if (leftOut)
                *leftOut << QString::fromUtf8(view.button.caption);
            continue;
        }
        // The days are read only for a chased register; a phone-only source gets 0.
        sources.push_back({&view.table, Location::fromSetting(settings.read(view.databasePath())),
                           view.table.desk.chaseFrom ? settings.read(chaseDaysRead(view.table)).toInt() : 0});
        if (pages)
            pages->push_back(page);
    }
    return sources;
}

// What a reminder letter says of a case, by register: its subject and its body,
// `%1` the equipment, `%2` the date the case counts from (both escaped).
struct Letter {
    // Compared with TableDef::name through qstrcmp in letters(); a register with no entry here
    // gets no letter.
    const char* table;
    const char* subject;
    const char* body;
};

// The four table names differ, so at most one entry matches a case's table.
constexpr Letter kLetters[] = {
    {"location", "Retour du matériel loué",
     "Sauf erreur de notre part, le matériel %1 que nous vous avons loué devait nous être rendu le %2. "
     "Il ne nous est pas encore revenu : nous vous remercions de bien vouloir nous le retourner dans les "
     "meilleurs délais, ou de nous appeler si vous souhaitez prolonger la location."},
    {"tablep", "Matériel prêté",
     "Le matériel %1 vous a été prêté le %2. Nous vous remercions de bien vouloir nous le retourner dans "
     "les meilleurs délais, ou de nous appeler si vous en avez encore besoin."},
    {"orvane2001", "Votre matériel en retour",
     "Nous avons reçu le %2 votre matériel %1. Nous vous remercions de bien vouloir nous contacter afin de "
     "convenir ensemble de la suite à lui donner."},
    {"appels", "Votre demande d'assistance",
     "Vous nous avez appelés le %2 au sujet de %1. Votre demande n'est pas encore résolue : nous vous "
     "remercions de bien vouloir nous rappeler afin que nous puissions la mener à bien."},
};

} // namespace

// m_days gets one slot per register page, left null unless that page is chased. Nothing is read
// here: the table stays empty until refresh() or chaseSelected() calls show().
ChaseWindow::ChaseWindow(std::span<const RegisterView> registers, SettingsStore& settings, Dialogs& dialogs)
    : m_registers(registers)
    , m_settings(settings)
    , m_dialogs(dialogs)
    , m_days(registers.size(), nullptr)
    , m_cases(new QTableWidget(0, 7, this))
    , m_note(new QLineEdit(this))
    , m_message(new QLabel(this))
    , m_atStart(new QCheckBox(
          QStringLiteral("Ouvrir cette liste à l'ouverture de la session s'il y a à relancer"), this))
    , m_chase(new QPushButton(QStringLiteral("&Relancer"), this))
    , m_letter(new QPushButton(QStringLiteral("&Lettre de relance…"), this))
{
    setObjectName(QStringLiteral("arelancer"));
    setWindowTitle(QStringLiteral("À relancer"));

    // Each chased register's days, kept in the settings as soon as changed.
    // Two boxes a line: the window stays narrow enough for a small screen
    // whatever the width of the system's font.
    auto* daysRow = new QHBoxLayout;
    daysRow->addWidget(new QLabel(QStringLiteral("Relancer après (jours) :"), this), 0, Qt::AlignTop);
    auto* daysGrid = new QGridLayout;
    int placed = 0;
    // `placed` counts the boxes made so far: box n goes to grid row n / 2, in column pair 2 * (n %
    // 2). For example the third box (placed 2) lands at row 1, columns 0 and 1.
    for (int page = 0; page < int(registers.size()); ++page) {
        const TableDef& table = registers[size_t(page)].table;
        if (!table.desk.chaseFrom)
            continue;
        auto* box = new QSpinBox(this);
        box->setObjectName(QLatin1String(table.desk.chaseDays.name));
        box->setRange(0, 3650);
        // The stored days become the start value; QSpinBox clamps anything outside 0 to 3650.
        box->setValue(m_settings.read(chaseDaysRead(table)).toInt());
        auto* label = new QLabel(
            QString::fromUtf8(registers[size_t(page)].button.caption) + QStringLiteral(" :"), this);
        label->setBuddy(box);
        box->setAccessibleName(label->text());
        daysGrid->addWidget(label, placed / 2, 2 * (placed % 2), Qt::AlignRight);
        daysGrid->addWidget(box, placed / 2, 2 * (placed % 2) + 1);
        ++placed;
        m_days[size_t(page)] = box;
        // editingFinished also fires on Enter or a focus change when nothing changed, so the
        // stored value is compared first and the write and refresh() run only on a real change.
        // The lambda keeps a reference to the span's TableDef, so the registers must outlive the
        // window.
        connect(box, &QSpinBox::editingFinished, this, [this, box, &table] {
            if (m_settings.read(chaseDaysRead(table)).toInt() == box->value())
                return;
            m_settings.write(table.desk.chaseDays, QString::number(box->value()));
            refresh();
        });
    }
    daysRow->addLayout(daysGrid);
    daysRow->addStretch(1);

    m_cases->setObjectName(QStringLiteral("casrelance"));
    // The window opens at the size of what it lists (within the main window).
    m_cases->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    m_cases->setAccessibleName(QStringLiteral("Fiches à relancer"));
    m_cases->setHorizontalHeaderLabels({QStringLiteral("Registre"), QStringLiteral("Client"),
                                        QStringLiteral("Téléphone"), QStringLiteral("Matériel"),
                                        QStringLiteral("Depuis le"), QStringLiteral("Retard (jours)"),
                                        QStringLiteral("Dernière relance")});
    m_cases->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_cases->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_cases->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_cases->setAlternatingRowColors(true);
    m_cases->verticalHeader()->hide();
    m_cases->verticalHeader()->setDefaultSectionSize(m_cases->fontMetrics().height() + 6);
    m_cases->horizontalHeader()->setStretchLastSection(true);

    m_note->setObjectName(QStringLiteral("noterelance"));
    m_note->setMaxLength(255);
    m_note->setPlaceholderText(QStringLiteral("message laissé, rappelle demain…"));
    auto* noteLabel = new QLabel(QStringLiteral("&Note :"), this);
    noteLabel->setBuddy(m_note);
    m_note->setAccessibleName(QStringLiteral("Note de la relance"));
    m_chase->setObjectName(QStringLiteral("relancer"));
    m_letter->setObjectName(QStringLiteral("lettrerelance"));
    auto* noteRow = new QHBoxLayout;
    noteRow->addWidget(noteLabel);
    noteRow->addWidget(m_note, 1);
    noteRow->addWidget(m_chase);
    noteRow->addWidget(m_letter);

    m_message->setObjectName(QStringLiteral("messagerelance"));
    m_message->setWordWrap(true);
    m_atStart->setObjectName(QStringLiteral("relancesaudemarrage"));
    // Set before the toggled connection below, so this first setChecked() writes nothing back.
    // Only a stored "1" ticks the box.
    m_atStart->setChecked(m_settings.read(Reads::chasesAtStart) == QLatin1String("1"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(daysRow);
    layout->addWidget(m_cases, 1);
    layout->addLayout(noteRow);
    layout->addWidget(m_message);
    layout->addWidget(m_atStart);

    // Enter in the note box and the button both run chaseSelected(); its result is not used here.
    connect(m_note, &QLineEdit::returnPressed, this, [this] { chaseSelected(); });
    connect(m_chase, &QPushButton::clicked, this, [this] { chaseSelected(); });
    connect(m_letter, &QPushButton::clicked, this, &ChaseWindow::printLetters);
    connect(m_atStart, &QCheckBox::toggled, this, [this](bool on) {
        m_settings.write(Keys::relancesaudemarrage, on ? QStringLiteral("1") : QStringLiteral("0"));
    });
    // Enter, and a double-click, open a record.
    connect(m_cases, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
        // caseAt() returns null for a row with no case; m_pages turns the case's source into its
        // register page.
        if (const ChaseCase* c = caseAt(index.row()))
            emit openRequested(m_pages[size_t(c->source)], c->id);
    });
    resize(900, 480);
}

ChaseWindow::~ChaseWindow() = default;

// Shows the list with no extra line of message.
void ChaseWindow::refresh()
{
    show({});
}

void ChaseWindow::show(const QString& said)
{
    // The day is taken afresh on each call, so the late counts follow the clock.
    m_today = QDate::currentDate();
    m_pages.clear();
    m_leftOut.clear();
    // The sources are rebuilt each time, so changes to use flags, database paths or days in the
    // settings take effect.
    m_sources = chaseSources(m_registers, m_settings, &m_pages, &m_leftOut);
    {
        // The busy cursor is scoped to the database search only.
        const BusyCursor busy;
        m_report = findChases(m_sources, m_today);
    }
    // A source index goes through m_pages to its register page, then to the caption of that
    // register's button.
    const auto registerName = [this](int source) {
        return QString::fromUtf8(m_registers[size_t(m_pages[size_t(source)])].button.caption);
    };
    // Dropping every row first deletes the old items, so no cell from the previous list survives
    // into the new one.
    m_cases->setRowCount(0);
    // Due cases come first, then undated ones: with 3 due and 2 undated there are 5 rows, and rows
    // 3 and 4 are undated.
    m_cases->setRowCount(int(m_report.due.size() + m_report.undated.size()));
    for (int row = 0; row < m_cases->rowCount(); ++row) {
        const ChaseCase& c = *caseAt(row);
        QTableWidgetItem* reg = cell(registerName(c.source));
        reg->setData(kRowRole, row);
        m_cases->setItem(row, 0, reg);
        m_cases->setItem(row, 1, cell(c.customer));
        m_cases->setItem(row, 2, cell(c.phone));
        m_cases->setItem(row, 3, cell(c.equipment));
        m_cases->setItem(row, 4, cell(c.fromText));
        // A case with no date shows a warning text in dark red where the count would be; its
        // column 4 keeps the raw date text.
        QTableWidgetItem* late = cell(c.from ? QString::number(c.late) : QStringLiteral("date illisible"));
        if (!c.from)
            late->setForeground(QColor(0xa0, 0x10, 0x10));
        m_cases->setItem(row, 5, late);
        m_cases->setItem(row, 6, cell(lastChaseText(c.last)));
    }
    m_cases->resizeColumnsToContents();

    // `said` (for example the outcome of chaseSelected()) comes first, then the summary, the
    // unreadable registers and the unused ones.
    QStringList lines;
    if (!said.isEmpty())
        lines << said;
    // "Nothing to chase" appears only when there are neither cases nor failures; with failures
    // alone, only the failure line shows. With 4 due and 1 undated the summary counts 4, then adds
    // 1 for the undated.
    if (m_report.due.empty() && m_report.undated.empty() && m_report.failures.isEmpty())
        lines << QStringLiteral("Rien à relancer aujourd'hui.");
    else if (!m_report.due.empty() || !m_report.undated.empty())
        lines << QStringLiteral("%1 fiche(s) à relancer").arg(m_report.due.size()) +
                     (m_report.undated.empty() ? QStringLiteral(".")
                                               : QStringLiteral(", %1 dont la date n'est pas lisible.")
                                                     .arg(m_report.undated.size()));
    if (!m_report.failures.isEmpty())
        lines << QStringLiteral("Registres illisibles : ") + m_report.failures.join(QStringLiteral(" ; "));
    if (!m_leftOut.isEmpty())
        lines << QStringLiteral("Registres non utilisés, laissés de côté : ") +
                     m_leftOut.join(QStringLiteral(", "));
    m_message->setText(lines.join(QLatin1Char('\n')));
    // With an empty list both actions are disabled.
    m_letter->setEnabled(m_cases->rowCount() > 0);
    m_chase->setEnabled(m_cases->rowCount() > 0);
}

// Rows index due cases first, then undated ones. With 3 due and 2 undated, row 4 gives undated[1],
// while row 5 or a negative row gives null.
const ChaseCase* ChaseWindow::caseAt(int row) const
{
    if (row < 0)
        return nullptr;
    if (size_t(row) < m_report.due.size())
        return &m_report.due[size_t(row)];
    const size_t undated = size_t(row) - m_report.due.size();
    return undated < m_report.undated.size() ? &m_report.undated[undated] : nullptr;
}

// Rows are selected whole, so the column 0 item stands for its row. The result follows the table's
// order.
std::vector<const ChaseCase*> ChaseWindow::chosen(bool allWhenNone) const
{
    std::vector<const ChaseCase*> cases;
    for (int row = 0; row < m_cases->rowCount(); ++row)
        if (m_cases->item(row, 0)->isSelected())
            cases.push_back(caseAt(row));
    if (cases.empty() && allWhenNone)
        for (int row = 0; row < m_cases->rowCount(); ++row)
            cases.push_back(caseAt(row));
    return cases;
}

// Uses chosen(false): unlike letters(), nothing selected means nothing is written.
bool ChaseWindow::chaseSelected()
{
    const std::vector<const ChaseCase*> cases = chosen(false);
    if (cases.empty()) {
        m_message->setText(QStringLiteral("Choisissez dans la liste la ou les fiches à relancer."));
        return false;
    }
    const QString note = m_note->text().trimmed();
    // The chase is credited to the session user named in the settings.
    const HistoryAuthor author = HistoryAuthor::ofSession(m_settings.read(Reads::sessionUser));
    QStringList refused;
    int stored = 0;
    {
        const BusyCursor busy;
        for (const ChaseCase* c : cases) {
            // c->source indexes m_sources, which came from the same show() call as m_report.
            const ChaseSource& source = m_sources[size_t(c->source)];
            // recordChase() returns an empty string on success and a reason otherwise. A refusal
            // does not stop the remaining cases.
            if (const QString why = recordChase(source.location, *source.table, c->id, note, author);
                !why.isEmpty()) {
                qCWarning(lcChaseWindow) << "chase of" << source.table->name << c->id << "refused:" << why;
                refused << QStringLiteral("%1 (%2) : %3")
                               .arg(c->customer,
                                    QString::fromUtf8(
                                        m_registers[size_t(m_pages[size_t(c->source)])].button.caption),
                                    why);
            } else {
                ++stored;
            }
        }
    }
    // The count of chases stored, if any, followed by one line per refusal.
    QString said = stored ? QStringLiteral("%1 relance(s) enregistrée(s).").arg(stored) : QString();
    // Any refusal returns false, even when other chases were stored; show() still rebuilds the
    // list, so the stored ones drop or change.
    if (!refused.isEmpty()) {
        // The note stays in its box, for the next try.
        said += (said.isEmpty() ? QString() : QStringLiteral("\n")) + refused.join(QLatin1Char('\n'));
        show(said);
        return false;
    }
    // The note is cleared only when every chase was stored.
    m_note->clear();
    show(said);
    return true;
}

QString ChaseWindow::letters() const
{
    // Today's date in French, with the month written out, heads every letter.
    const QLocale french(QLocale::French, QLocale::France);
    const QString today = french.toString(m_today, QStringLiteral("d MMMM yyyy"));
    QString html = QStringLiteral("<html><body>");
    // With no row selected, every listed case gets a letter.
    const std::vector<const ChaseCase*> cases = chosen(true);
    for (size_t i = 0; i < cases.size(); ++i) {
        const ChaseCase& c = *cases[i];
        const TableDef& table = *m_sources[size_t(c.source)].table;
        const Letter* letter = nullptr;
        for (const Letter& l : kLetters)
            if (qstrcmp(l.table, table.name) == 0)
                letter = &l;
        // A case whose register has no letter text is skipped.
        if (!letter)
            continue;
        // A blank equipment reads "(non précisé)"; otherwise it is trimmed, escaped and put
        // between French quotes.
        const QString equipment = c.equipment.trimmed().isEmpty()
                                      ? QStringLiteral("(non précisé)")
                                      : QStringLiteral("« %1 »").arg(escaped(c.equipment.trimmed()));
        // A parsed date is written as dd/MM/yyyy; an undated case falls back to its raw date text.
        const QString date = escaped(c.from ? c.from->toString(QStringLiteral("dd/MM/yyyy")) : c.fromText);
        // Each letter on a page of its own.
        html += QStringLiteral("<p align=\"right\"%1>Le %2</p>")
                    .arg(i > 0 ? QStringLiteral(" style=\"page-break-before: always\"") : QString(),
                         escaped(today));
        // The address block: the customer in bold, then the address and town lines that are not
        // empty.
        QStringList to{QStringLiteral("<b>%1</b>").arg(escaped(c.customer))};
        if (!c.address.isEmpty())
            to << escaped(c.address);
        if (!c.town.isEmpty())
            to << escaped(c.town);
        html += QStringLiteral("<p>%1</p>").arg(to.join(QStringLiteral("<br>")));
        html += QStringLiteral("<p><b>Objet : %1</b> (dossier n° %2)</p>")
                    .arg(QString::fromUtf8(letter->subject))
                    .arg(c.id);
        html += QStringLiteral("<p>Madame, Monsieur,</p>");
        // The two-argument arg() fills %1 and %2 by number in one pass, so the body that names %2
        // before %1 still gets the date there, and a `%` inside the equipment is not filled in
        // again.
        html += QStringLiteral("<p>%1</p>").arg(QString::fromUtf8(letter->body).arg(equipment, date));
        html +=
            QStringLiteral("<p>Nous vous prions d'agréer, Madame, Monsieur, l'expression de nos salutations "
                           "distinguées.</p>");
        html += QStringLiteral("<p>Le service après-vente</p>");
    }
    return html + QStringLiteral("</body></html>");
}

// Prints to the printer the dialog sets up; a cancelled dialog prints nothing and leaves the
// message as it was.
void ChaseWindow::printLetters()
{
    QPrinter printer;
    if (!m_dialogs.choosePrinter(this, printer))
        return;
    QTextDocument pages;
    pages.setHtml(letters());
    pages.print(&printer);
    m_message->setText(QStringLiteral("%1 lettre(s) de relance imprimée(s).").arg(chosen(true).size()));
}

// Reads no database unless the setting is exactly "1". It then runs the same source selection and
// search as show(), and undated cases count as due.
bool chasesDueAtStart(std::span<const RegisterView> registers, const SettingsStore& settings)
{
    if (settings.read(Reads::chasesAtStart) != QLatin1String("1"))
        return false;
    const std::vector<ChaseSource> sources = chaseSources(registers, settings, nullptr, nullptr);
    const ChaseReport report = findChases(sources, QDate::currentDate());
    return !report.due.empty() || !report.undated.empty();
}

} // namespace Orvane
