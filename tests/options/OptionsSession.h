#pragma once

#include "ScriptedDialogs.h"
#include "TestEnvironment.h"
#include "app/App.h"
#include "app/MainWindow.h"
#include "options/Options.h"
#include "options/OptionsDialog.h"
#include "platform/Twips.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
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
    MainWindow* main = nullptr;

    // With `page` stored as the page number an earlier run left (null: none).
    explicit OptionsSession(const QString& page = QString())
    {
        if (!page.isNull())
            env.settings().write(Keys::page, page);
        main = app.loadMainWindow();
        main->show();
    }

    SettingsStore& settings() { return env.settings(); }
    Options& options() { return *Options::of(*main); }

    // A top-level window by its name, or nullptr when it does not exist.
    static QWidget* window(const char* name)
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String(name))
                return w;
        return nullptr;
    }
    template <typename W = QWidget>
    static W* control(QWidget* window, const char* name)
    {
        W* found = window ? window->findChild<W*>(QString::fromLatin1(name)) : nullptr;
        if (!found)
            qWarning("no control %s", name);
        return found;
    }

    // A control stands where it is laid out, in twips. A label whose caption the
    // fonts at hand make wider than its place may be wider, or draw its caption
    // narrower, but only then: it still starts at its place, has its height, stays
    // inside its window and shows its whole caption.
    static void verifyPlace(QWidget* control, QRect twips)
    {
        const QRect laidOut = twipsRect(twips.x(), twips.y(), twips.width(), twips.height());
        auto* label = qobject_cast<QLabel*>(control);
        if (!label) {
            QCOMPARE(control->geometry(), laidOut);
            return;
        }
        QCOMPARE(label->pos(), laidOut.topLeft());
        QCOMPARE(label->height(), laidOut.height());
        QVERIFY(label->width() >= laidOut.width());
        QVERIFY2(label->sizeHint().width() <= label->width(), qPrintable(label->text()));
        QWidget* window = label->parentWidget();
        QVERIFY(label->geometry().right() < window->width());
        if (label->width() > laidOut.width() || label->font() != window->font()) {
            QLabel asLaidOut(label->text());
            asLaidOut.setFont(window->font());
            QVERIFY2(asLaidOut.sizeHint().width() > laidOut.width(), qPrintable(label->text()));
        }
    }

    // The menu entry "Option".
    QWidget* openPrompt()
    {
        main->action("option")->trigger();
        return window("optionpassorv");
    }
    // Types into a box and presses Enter, which presses the window's default button.
    static void typeAndEnter(QWidget* window, const char* box, const QString& text)
    {
        auto* edit = control<QLineEdit>(window, box);
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // The menu entry, the password and Enter: the options dialog, shown.
    OptionsDialog* openDialog(const QString& password = QStringLiteral("lunorix7"))
    {
        typeAndEnter(openPrompt(), "passoption", password);
        return qobject_cast<OptionsDialog*>(window("optionorvane"));
    }
    static void click(QWidget* window, const char* name)
    {
        QTest::mouseClick(control(window, name), Qt::LeftButton);
    }

    // The title-bar close box; the window is gone once this returns.
    static void closeByBox(QWidget* window)
    {
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

} // namespace Orvane::Testing
