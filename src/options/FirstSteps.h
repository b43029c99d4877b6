#pragma once

#include <QDialog>
#include <QStringList>

#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProcess;
class QProgressBar;
class QPushButton;

namespace Orvane {

class Workspace;

// "Premiers pas": where the registers are, for a desk that has none yet. It
// offers new empty registers or the demo registers in the user's data folder,
// the desk's Access files brought over by orvane-db's import, or a server's
// address, and stores the chosen locations as the database paths. Not modal:
// the main window stays usable behind it, and closing it changes nothing.
// Each outcome, good or bad, is written in the window; a failure also goes to
// the notice panel.
class FirstStepsWindow final : public QDialog {
    Q_OBJECT
public:
    explicit FirstStepsWindow(Workspace& workspace, QWidget* parent);
    ~FirstStepsWindow() override;

    // Shows the window in front, over its parent.
    void present();
    // At the opening of a session: shows the window only when no database is
    // chosen yet (see databasesChosen()). True when it was shown.
    bool offerIfNeeded();

    // The orvane-db program the import runs: beside this program's own, or
    // where a build puts it. Tests give the one they built.
    void setImportTool(const QString& path) { m_tool = path; }
    QString importTool() const { return m_tool; }
    // Whether an import is running.
    bool importRunning() const;

    // What each button does.
    void createEmpty();
    void openDemo();
    void startImport();
    void useServer();

signals:
    // An import ended, well or not.
    void importFinished();

private:
    void showCurrent();
    // Stores `paths` (one per database, in the list's order) and opens the
    // sheets on screen that had no database. False, with the reason told, when
    // the settings refuse one.
    bool store(const QStringList& paths);
    void reopenSheetsWithoutDatabase();
    void report(const QString& text);
    void fail(const QString& text);
    void setBusy(bool busy);
    void runNextImport();

    Workspace& m_workspace;
    QString m_tool;
    QLabel* m_current;
    QLineEdit* m_accessFirst;
    QLineEdit* m_accessSecond;
    QLineEdit* m_serverFirst;
    QLineEdit* m_serverSecond;
    QProgressBar* m_progress;
    QPlainTextEdit* m_report;
    std::vector<QPushButton*> m_actions;
    QProcess* m_import = nullptr;
    // The import's runs still to go (orvane-db's arguments), and the files it makes.
    std::vector<QStringList> m_importRuns;
    QStringList m_importPaths;
};

} // namespace Orvane
