/*
 * A non-modal window for choosing where the registers live: new empty databases, the demo
 * databases, Access files converted by the external orvane-db tool, or a server address. Every
 * route ends in store(), which writes one setting per database in databaseFiles() order, refreshes
 * the summary label and reopens visible sheets that have no open database. The Access import is
 * asynchronous: startImport() queues one argument list per tool run in m_importRuns, and
 * runNextImport() starts them one at a time from the process's finished or errorOccurred signals.
 * m_import is non-null only while a run is under way, and setBusy() disables the action buttons
 * for that time. Every failure goes through fail(), which logs it, appends it to the report box
 * and shows it as a workspace notice.
 */
#include "options/FirstSteps.h"

#include "data/engines/Dialect.h"
#include "data/engines/Location.h"
#include "data/records/RecordSource.h"
#include "data/registers/Databases.h"
#include "data/settings/SettingsStore.h"
#include "data/store/DatabaseSetup.h"
#include "platform/BusyCursor.h"
#include "platform/Dialogs.h"
#include "platform/Windows.h"
#include "sheets/SheetWindows.h"
#include "sheets/Workspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace Orvane {

// The category under which fail(), the import's standard error and the server checks write their
// warnings.
Q_LOGGING_CATEGORY(firstStepsLog, "orvane.firststeps")

namespace {

// orvane-db beside this program (an installed program, the Windows folder),
// else where a build folder puts it.
QString defaultTool()
{
    // The folder of the running executable, so the tool is looked for next to it whatever the
    // current directory is.
    const QDir here(QCoreApplication::applicationDirPath());
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("orvane-db.exe");
#else
    const QString name = QStringLiteral("orvane-db");
#endif
    // The copy beside the program wins only if it is an existing regular file.
    if (const QString beside = here.filePath(name); QFileInfo(beside).isFile())
        return beside;
    // This fallback is not checked here; startImport() tests it with isFile() and reports when the
    // tool cannot be found.
    return here.filePath(QStringLiteral("tools/orvane-db/") + name);
}

// What a database holds, by the captions of its registers' buttons: "Retour, Prêt, Appels".
QString holds(Workspace& workspace, DatabaseFile file)
{
    // Only registers whose table lives in `file` and whose databaseKey has no name are counted; if
    // none match, the result is an empty string.
    QStringList captions;
    for (const RegisterView& view : SheetWindows::of(workspace).registers())
        if (view.table.file == file && !view.table.databaseKey.name)
            captions << QString::fromUtf8(view.button.caption);
    return captions.join(QStringLiteral(", "));
}

// Turns a stored setting text into the name the user sees, through Location, for labels and
// reports.
QString shown(const QString& path)
{
    return Location::fromSetting(path).displayName();
}

} // namespace

// m_tool starts at defaultTool(); setImportTool() can replace it before an import, since the path
// is only checked when the import starts.
FirstStepsWindow::FirstStepsWindow(Workspace& workspace, QWidget* parent)
    : QDialog(parent)
    , m_workspace(workspace)
    , m_tool(defaultTool())
{
    setObjectName(QStringLiteral("premierspas"));
    setWindowTitle(QStringLiteral("Premiers pas"));
    setModal(false);

    auto* intro = new QLabel(
        QStringLiteral("Choisissez où Orvane tient ses registres. Le choix est gardé dans les réglages ; "
                       "il peut être refait à tout moment par « Outils → Premiers pas… »."),
        this);
    intro->setWordWrap(true);
    m_current = new QLabel(this);
    m_current->setObjectName(QStringLiteral("registresactuels"));
    m_current->setTextFormat(Qt::PlainText);
    m_current->setWordWrap(true);

    // Builds one action button, connects it to a member slot and records it in m_actions so
    // setBusy() can toggle all four together. autoDefault is off so Enter in a line edit does not
    // press it. The browse and close buttons are not recorded, so they stay enabled during an
    // import.
    auto action = [this](const char* name, const QString& caption, void (FirstStepsWindow::*slot)()) {
        auto* button = new QPushButton(caption, this);
        button->setObjectName(QLatin1String(name));
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, slot);
        m_actions.push_back(button);
        return button;
    };
    // The folder shown in the group title uses the platform's separators, e.g. backslashes on
    // Windows.
    const QString folder = QDir::toNativeSeparators(userDataFolder());

    auto* files = new QGroupBox(QStringLiteral("Sur cet ordinateur, dans %1").arg(folder), this);
    auto* filesLayout = new QVBoxLayout(files);
    filesLayout->addWidget(action("registresvides", QStringLiteral("Créer des registres vides"),
                                  &FirstStepsWindow::createEmpty));
    filesLayout->addWidget(action("registresdemo", QStringLiteral("Ouvrir les registres de démonstration"),
                                  &FirstStepsWindow::openDemo));

    auto* access = new QGroupBox(QStringLiteral("Reprendre les fichiers Access du poste"), this);
    auto* accessLayout = new QGridLayout(access);
    m_accessFirst = new QLineEdit(access);
    m_accessFirst->setObjectName(QStringLiteral("accesspremier"));
    m_accessSecond = new QLineEdit(access);
    m_accessSecond->setObjectName(QStringLiteral("accesssecond"));
    m_accessSecond->setPlaceholderText(QStringLiteral("vide : le même fichier"));
    int row = 0;
    // Pairs each edit with its DatabaseFile so the label names the registers that file will fill.
    for (const auto& [edit, file] :
         {std::pair{m_accessFirst, DatabaseFile::First}, std::pair{m_accessSecond, DatabaseFile::Second}}) {
        auto* label =
            new QLabel(QStringLiteral("Fichier Access (%1) :").arg(holds(m_workspace, file)), access);
        label->setBuddy(edit);
        auto* browse = new QPushButton(QStringLiteral("Parcourir…"), access);
        browse->setObjectName(edit->objectName() + QStringLiteral("parcourir"));
        browse->setAutoDefault(false);
        // The lambda keeps its own copy of the edit pointer, because the loop's binding ends with
        // the iteration.
        connect(browse, &QPushButton::clicked, this, [this, edit = edit] {
            // Filter entry 1 (the Access files) is preselected and the dialog starts from what the
            // box already holds; a cancel returns nothing and leaves the text unchanged.
            const std::optional<QString> chosen = m_workspace.dialogs().openFile(
                this,
                {QStringLiteral("Fichiers Access|*.mdb *.accdb|Tous les fichiers|*.*"), 1, edit->text()});
            if (chosen)
                edit->setText(QDir::toNativeSeparators(*chosen));
        });
        accessLayout->addWidget(label, row, 0);
        accessLayout->addWidget(edit, row, 1);
        accessLayout->addWidget(browse, row, 2);
        ++row;
    }
    // The import button sits on the row after the two file rows and spans the edit and browse
    // columns.
    accessLayout->addWidget(action("reprendreaccess", QStringLiteral("Reprendre dans de nouveaux registres"),
                                   &FirstStepsWindow::startImport),
                            row, 1, 1, 2, Qt::AlignRight);

    auto* server = new QGroupBox(QStringLiteral("Sur un serveur partagé entre les postes"), this);
    auto* serverLayout = new QGridLayout(server);
    m_serverFirst = new QLineEdit(server);
    m_serverFirst->setObjectName(QStringLiteral("adresseserveur"));
    m_serverSecond = new QLineEdit(server);
    m_serverSecond->setObjectName(QStringLiteral("adresseserveurb"));
    m_serverSecond->setPlaceholderText(QStringLiteral("vide : la même adresse"));
    auto* hint = new QLabel(QStringLiteral("L'adresse du serveur, sans mot de passe, sous la forme que prend "
                                           "« orvane-db use » (le README dit comment l'écrire) :"),
                            server);
    hint->setWordWrap(true);
    serverLayout->addWidget(hint, 0, 0, 1, 2);
    // Starts at 1 because the hint takes row 0 across both columns.
    row = 1;
    for (const auto& [edit, file] :
         {std::pair{m_serverFirst, DatabaseFile::First}, std::pair{m_serverSecond, DatabaseFile::Second}}) {
        auto* label = new QLabel(QStringLiteral("Registres %1 :").arg(holds(m_workspace, file)), server);
        label->setBuddy(edit);
        serverLayout->addWidget(label, row, 0);
        serverLayout->addWidget(edit, row, 1);
        ++row;
    }
    serverLayout->addWidget(
        action("utiliserserveur", QStringLiteral("Utiliser le serveur"), &FirstStepsWindow::useServer), row,
        1, Qt::AlignRight);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progression"));
    // A range of 0 to 0 makes the bar an indeterminate busy indicator; it stays hidden until
    // setBusy(true).
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->hide();
    m_report = new QPlainTextEdit(this);
    m_report->setObjectName(QStringLiteral("compterendu"));
    m_report->setReadOnly(true);
    m_report->setAccessibleName(QStringLiteral("Compte rendu"));
    m_report->setMinimumHeight(90);

    auto* close = new QPushButton(QStringLiteral("Fermer"), this);
    close->setObjectName(QStringLiteral("fermer"));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(m_current);
    layout->addWidget(files);
    layout->addWidget(access);
    layout->addWidget(server);
    layout->addWidget(m_progress);
    layout->addWidget(m_report, 1);
    layout->addWidget(close, 0, Qt::AlignRight);
    setMinimumWidth(560);
}

// Runs only when the window is destroyed while an import is running.
FirstStepsWindow::~FirstStepsWindow()
{
    // An import cut short leaves no file in a register's name (orvane-db builds aside and renames).
    if (m_import) {
        // Disconnecting first keeps the finished and error handlers from calling runNextImport()
        // or store() on a window that is being destroyed.
        m_import->disconnect(this);
        m_import->kill();
        // Waits at most 5000 ms for the killed tool to exit.
        m_import->waitForFinished(5000);
    }
}

void FirstStepsWindow::present()
{
    // The summary is rebuilt each time, since the settings may have changed through the options
    // dialog while the window was hidden.
    showCurrent();
    showFitted(this);
    raise();
    activateWindow();
}

bool FirstStepsWindow::offerIfNeeded()
{
    // When databases are already chosen, nothing is shown and the caller gets false.
    if (databasesChosen(m_workspace.settings()))
        return false;
    present();
    return true;
}

bool FirstStepsWindow::importRunning() const
{
    return m_import != nullptr;
}

void FirstStepsWindow::showCurrent()
{
    QStringList lines;
    const SettingsStore& settings = m_workspace.settings();
    // One line per database. A stored path that is missing or empty reads "aucun choisi".
    for (const DatabaseDef& database : databaseFiles()) {
        const std::optional<QString> path = settings.stored(database.path);
        lines << QStringLiteral("Registres %1 : %2")
                     .arg(holds(m_workspace, database.file),
                          path && !path->isEmpty() ? shown(*path) : QStringLiteral("aucun choisi"));
    }
    m_current->setText(lines.join(QLatin1Char('\n')));
}

void FirstStepsWindow::report(const QString& text)
{
    m_report->appendPlainText(text);
}

void FirstStepsWindow::fail(const QString& text)
{
    // noquote() writes the message without surrounding quotes.
    qCWarning(firstStepsLog).noquote() << text;
    report(text);
    m_workspace.showNotice(text);
}

void FirstStepsWindow::setBusy(bool busy)
{
    // Only the four action buttons are toggled; the edits, the browse buttons and the close button
    // stay usable.
    for (QPushButton* button : m_actions)
        button->setEnabled(!busy);
    m_progress->setVisible(busy);
}

bool FirstStepsWindow::store(const QStringList& paths)
{
    const std::span<const DatabaseDef> databases = databaseFiles();
    for (size_t i = 0; i < databases.size(); ++i) {
        // Precondition: `paths` has at least one entry per database, because it is indexed by
        // position. Writing stops at the first refusal, and the settings written before it stay
        // written.
        if (!m_workspace.settings().write(databases[i].path, paths[qsizetype(i)])) {
            fail(QStringLiteral("Les réglages n'ont pas pu être écrits dans %1 : le choix n'est pas gardé.")
                     .arg(QDir::toNativeSeparators(m_workspace.settings().folder())));
            return false;
        }
    }
    // The summary and the sheets are touched only after every path has been written.
    showCurrent();
    reopenSheetsWithoutDatabase();
    return true;
}

// A sheet on screen that found no database opens on the new one; a sheet open
// on a database keeps it until it is opened again, as after the options.
void FirstStepsWindow::reopenSheetsWithoutDatabase()
{
    // The page index is used both for the sheet and for registers(), so page n's database path
    // comes from register n.
    SheetWindows& sheets = SheetWindows::of(m_workspace);
    for (int page = 0; page < sheets.pageCount(); ++page) {
        Sheet* sheet = sheets.existing(page);
        // Skips pages whose sheet was never made, sheets that are hidden and sheets whose source
        // is already open.
        if (!sheet || !sheet->isVisible() || sheet->recordSource().isOpen())
            continue;
        const RegisterView& view = sheets.registers()[size_t(page)];
        // Reads back the path store() has just written for this register's database.
        sheet->recordSource().setDatabaseName(m_workspace.settings().read(view.databasePath()));
        sheet->recordSource().open();
    }
}

void FirstStepsWindow::createEmpty()
{
    // The busy cursor lasts until the method returns, including the early returns.
    const BusyCursor busy;
    const QString folder = userDataFolder();
    if (!QDir().mkpath(folder)) {
        fail(QStringLiteral("Le dossier %1 n'a pas pu être créé : aucun registre n'est fait.")
                 .arg(QDir::toNativeSeparators(folder)));
        return;
    }
    // One new path per database, read by position in the loop below.
    const QStringList paths = newDatabasePaths(folder);
    const std::span<const DatabaseDef> databases = databaseFiles();
    for (size_t i = 0; i < databases.size(); ++i) {
        const QString& path = paths[qsizetype(i)];
        // createDatabase() returns an empty string on success and the error text otherwise; false
        // here asks for an empty database, where openDemo() passes true.
        if (const QString error = createDatabase(path, databases[i].file, false); !error.isEmpty()) {
            // Both or neither: the ones made already go again.
            for (size_t made = 0; made < i; ++made)
                QFile::remove(paths[qsizetype(made)]);
            // Logged with the raw path; fail() below also logs the user-facing sentence.
            qCWarning(firstStepsLog).noquote() << path << error;
            fail(QStringLiteral("Le registre %1 n'a pas pu être créé (%2) : rien n'a changé.")
                     .arg(QDir::toNativeSeparators(path), error));
            return;
        }
    }
    QStringList stored;
    // Native separators, so the stored settings and the report show e.g. backslashes on Windows.
    for (const QString& path : paths)
        stored << QDir::toNativeSeparators(path);
    if (store(stored))
        report(QStringLiteral("Registres vides créés et choisis : %1.")
                   .arg(stored.join(QStringLiteral(" et "))));
}

void FirstStepsWindow::openDemo()
{
    // The busy cursor covers the creation of any missing demo file.
    const BusyCursor busy;
    const QString folder = userDataFolder();
    if (!QDir().mkpath(folder)) {
        fail(QStringLiteral(
                 "Le dossier %1 n'a pas pu être créé : les registres de démonstration n'y sont pas.")
                 .arg(QDir::toNativeSeparators(folder)));
        return;
    }
    // The demo files orvane-db first-run makes, in the same place; ones there already are kept.
    QStringList paths;
    QStringList made;
    // Paths come from each database's fixed file name inside the data folder, so a second call
    // finds the files made by the first.
    for (const DatabaseDef& database : databaseFiles()) {
        const QString path = QDir(folder).absoluteFilePath(QLatin1String(database.fileName));
        // A file already at the path is used as it stands and never recreated.
        if (!QFileInfo::exists(path)) {
            if (const QString error = createDatabase(path, database.file, true); !error.isEmpty()) {
                // Only files created during this call are removed; demo files that were there
                // before stay.
                for (const QString& earlier : made)
                    QFile::remove(earlier);
                fail(QStringLiteral(
                         "Le registre de démonstration %1 n'a pas pu être créé (%2) : rien n'a changé.")
                         .arg(QDir::toNativeSeparators(path), error));
                return;
            }
            made << path;
        }
        paths << QDir::toNativeSeparators(path);
    }
    if (store(paths))
        report(QStringLiteral("Registres de démonstration choisis : %1.")
                   .arg(paths.join(QStringLiteral(" et "))));
}

void FirstStepsWindow::startImport()
{
    // Ignores a second press while a run is going; the buttons are also disabled then.
    if (m_import)
        return;
    const QString first = m_accessFirst->text().trimmed();
    const QString second = m_accessSecond->text().trimmed();
    if (first.isEmpty()) {
        fail(QStringLiteral("Choisissez d'abord le fichier Access des registres %1.")
                 .arg(holds(m_workspace, DatabaseFile::First)));
        return;
    }
    // The tool is checked here rather than in the constructor, so a path given later by
    // setImportTool() is the one tested.
    if (!QFileInfo(m_tool).isFile()) {
        fail(QStringLiteral("Le programme orvane-db, qui reprend les fichiers Access, est introuvable (%1).")
                 .arg(QDir::toNativeSeparators(m_tool)));
        return;
    }
    const QString folder = userDataFolder();
    if (!QDir().mkpath(folder)) {
        fail(QStringLiteral("Le dossier %1 n'a pas pu être créé : rien n'est repris.")
                 .arg(QDir::toNativeSeparators(folder)));
        return;
    }
    // Fresh target paths for each import; they stay in m_importPaths until runNextImport() stores
    // them after the last run.
    m_importPaths.clear();
    for (const QString& path : newDatabasePaths(folder))
        m_importPaths << QDir::toNativeSeparators(path);
    // Each run's arguments are "import", an Access file, the first target and the second target;
    // "-" takes the place of the target a run does not fill.
    const QString dash = QStringLiteral("-");
    const QString import = QStringLiteral("import");
    m_importRuns.clear();
    // One Access file may hold every register; else each file fills its own database.
    if (second.isEmpty() || QFileInfo(second) == QFileInfo(first)) {
        m_importRuns.push_back({import, first, m_importPaths[0], m_importPaths[1]});
    } else {
        m_importRuns.push_back({import, first, m_importPaths[0], dash});
        m_importRuns.push_back({import, second, dash, m_importPaths[1]});
    }
    // The window stays busy until the last run ends or one fails.
    setBusy(true);
    report(QStringLiteral("Reprise des fichiers Access en cours…"));
    runNextImport();
}

void FirstStepsWindow::runNextImport()
{
    // An empty queue here means every run exited with code 0, since a failure clears the queue
    // without calling back here; startImport() always queues at least one run.
    if (m_importRuns.empty()) {
        setBusy(false);
        if (store(m_importPaths))
            report(QStringLiteral("Fichiers Access repris et choisis : %1.")
                       .arg(m_importPaths.join(QStringLiteral(" et "))));
        emit importFinished();
        return;
    }
    // The argument list is copied before it is erased from the queue.
    const QStringList arguments = m_importRuns.front();
    m_importRuns.erase(m_importRuns.begin());
    // A new process per run, parented to the window.
    m_import = new QProcess(this);
    m_import->setProgram(m_tool);
    m_import->setArguments(arguments);
    // What the tool says as it goes is shown as it comes.
    connect(m_import, &QProcess::readyReadStandardOutput, this, [this] {
        // Standard output is shown as it arrives; standard error is collected only when the run
        // ends.
        const QString text = QString::fromUtf8(m_import->readAllStandardOutput()).trimmed();
        if (!text.isEmpty())
            report(text);
    });
    // Shared by the finished and errorOccurred handlers. Standard error is read before the process
    // is released. Clearing m_import makes importRunning() false and lets startImport() run again.
    auto finish = [this](bool ok, const QString& why) {
        const QString errors = QString::fromUtf8(m_import->readAllStandardError()).trimmed();
        // deleteLater(), because this runs inside one of the process's own signals.
        m_import->deleteLater();
        m_import = nullptr;
        if (ok) {
            runNextImport();
            return;
        }
        // Dropping the remaining runs means the new paths are never stored, so the settings keep
        // the previous databases.
        m_importRuns.clear();
        setBusy(false);
        qCWarning(firstStepsLog).noquote() << errors;
        report(errors);
        fail(QStringLiteral("La reprise des fichiers Access a échoué (%1) : les registres choisis restent "
                            "ceux d'avant.")
                 .arg(why));
        emit importFinished();
    };
    // A crash gives a non-normal exit status. A normal exit with a non-zero code points the user
    // to the error text already reported.
    connect(m_import, &QProcess::finished, this, [finish, this](int code, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit)
            finish(false, QStringLiteral("orvane-db s'est arrêté"));
        else
            finish(code == 0, QStringLiteral("voir ci-dessus"));
    });
    // Only FailedToStart is handled here: Qt does not emit finished when the process never starts,
    // so without this the window would stay busy. A crash also emits finished and is handled
    // above.
    connect(m_import, &QProcess::errorOccurred, this, [finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(false, QStringLiteral("orvane-db n'a pas pu être lancé"));
    });
    m_import->start();
}

void FirstStepsWindow::useServer()
{
    const QString first = m_serverFirst->text().trimmed();
    const QString second = m_serverSecond->text().trimmed();
    // An empty second box reuses the first address, so both databases point at the same server.
    const QStringList texts{first, second.isEmpty() ? first : second};
    // Every address is checked, as orvane-db use checks it, before any is stored.
    std::vector<Location> locations;
    // Any failing address returns before anything is stored, so the two settings never get half of
    // a change.
    for (const QString& text : texts) {
        const Location location = Location::fromSetting(text);
        if (text.isEmpty()) {
            fail(QStringLiteral("Tapez l'adresse du serveur : rien n'a été enregistré."));
            return;
        }
        // A location whose dialect makes a new database as a file is not a server address, so it
        // is refused, and the message lists the accepted forms.
        if (Dialect::forLocation(location).makesNewDatabaseAsFile()) {
            fail(QStringLiteral("« %1 » n'est pas une adresse de serveur (%2) : rien n'a été enregistré.")
                     .arg(text, Dialect::addressHints()));
            return;
        }
        switch (refusalToUse(location)) {
        case UseRefusal::None: break;
        case UseRefusal::Password:
            fail(QStringLiteral("Adresse refusée : elle contient un mot de passe (%1). Les réglages n'en "
                                "gardent jamais ; donnez l'adresse sans lui. Rien n'a été enregistré.")
                     .arg(location.problem()));
            return;
        case UseRefusal::Unusable:
        // Unusable and Missing share one message. It gives the location's problem, or its display
        // name when the problem text is empty.
        case UseRefusal::Missing:
            fail(QStringLiteral("Adresse refusée (%1) : rien n'a été enregistré.")
                     .arg(location.problem().isEmpty() ? location.displayName() : location.problem()));
            return;
        }
        locations.push_back(location);
    }
    QStringList paths;
    for (const Location& location : locations)
        paths << location.absolute().settingText();
    if (!store(paths))
        return;
    // The second address is named only when it differs from the first; two equal addresses give
    // one name.
    report(QStringLiteral("Registres sur le serveur choisis : %1.")
               .arg(shown(paths[0]) +
                    (paths[1] == paths[0] ? QString() : QStringLiteral(" et ") + shown(paths[1]))));
    // A server that cannot be reached, or whose registers cannot be read, now
    // is kept all the same, with a warning, as orvane-db use does.
    const BusyCursor busy;
    // Runs after storing, so each failure here is only a warning and the addresses stay chosen.
    const std::span<const DatabaseDef> databases = databaseFiles();
    for (size_t i = 0; i < databases.size(); ++i) {
        bool connected = false;
        // `connected` tells apart a server that did not answer from one that answered but whose
        // registers could not be read, and the two cases get different messages.
        const QString error = unreachableRegisters(locations[i], databases[i].file, &connected);
        if (error.isEmpty())
            continue;
        qCWarning(firstStepsLog).noquote() << locations[i].displayName() << error;
        fail(connected ? QStringLiteral("Attention : les registres %1 ne se lisent pas sur %2 (%3).")
                             .arg(holds(m_workspace, databases[i].file), locations[i].displayName(), error)
                       : QStringLiteral("Attention : le serveur %1 ne répond pas pour l'instant (%2).")
                             .arg(locations[i].displayName(), error));
    }
}

} // namespace Orvane
