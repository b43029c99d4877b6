#pragma once

#include "ScriptedDialogs.h"
#include "TestEnvironment.h"
#include "app/App.h"
#include "app/MainWindow.h"
#include "options/Options.h"
#include "options/OptionsDialog.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace Orvane::Testing {

// A session as the options see it: the main window of a running program over a
// fresh settings store, with every dialog answered from a script.
struct OptionsSession {
    TestEnvironment env;
    ScriptedDialogs dialogs;
    App app{env.settings(), dialogs};
    MainWindow* main = app.loadMainWindow();

    OptionsSession() { main->show(); }

    SettingsStore& settings() { return env.settings(); }
    Options& options() { return *Options::of(*main); }

    // A top-level window by its name, or nullptr when it does not exist.
    static QWidget* window(const char* name) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String(name)) return w;
        return nullptr;
    }
    template <typename W = QWidget> static W* control(QWidget* window, const char* name) {
        W* found = window ? window->findChild<W*>(QString::fromLatin1(name)) : nullptr;
        if (!found) qWarning("no control %s", name);
        return found;
    }

    // The menu entry "Option".
    QWidget* openPrompt() {
        main->action("option")->trigger();
        return window("optionpassorv");
    }
    // Types into a box and presses Enter, which presses the window's default button.
    static void typeAndEnter(QWidget* window, const char* box, const QString& text) {
        auto* edit = control<QLineEdit>(window, box);
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // The menu entry, the password and Enter: the options dialog, shown.
    OptionsDialog* openDialog(const QString& password = QStringLiteral("lunorix7")) {
        typeAndEnter(openPrompt(), "passoption", password);
        return qobject_cast<OptionsDialog*>(window("optionorvane"));
    }
    static void click(QWidget* window, const char* name) {
        QTest::mouseClick(control(window, name), Qt::LeftButton);
    }

    // The title-bar close box; the window is gone once this returns.
    static void closeByBox(QWidget* window) {
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

} // namespace Orvane::Testing
