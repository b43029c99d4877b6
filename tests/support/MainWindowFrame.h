#pragma once

#include "ScriptedDialogs.h"
#include "TestEnvironment.h"
#include "app/App.h"
#include "app/MainWindow.h"

#include <QTest>

#include <memory>

namespace Orvane::Testing {

// A main window as the start-up leaves it, shown maximized, over a temporary
// settings store and scripted dialogs.
struct MainWindowFrame {
    TestEnvironment env;
    ScriptedDialogs dialogs;
    std::unique_ptr<App> app = std::make_unique<App>(env.settings(), dialogs);
    MainWindow* main = app->loadMainWindow();

    MainWindowFrame()
    {
        main->showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(main));
    }
};

} // namespace Orvane::Testing
