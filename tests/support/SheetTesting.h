#pragma once

#include "StoredKeys.h"
#include "TestDatabase.h"
#include "TestEnvironment.h"
#include "data/registers/RegisterTables.h"
#include "sheets/Sheet.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

namespace Orvane::Testing {

// A register file of `table`'s kind in the test folder, named `name` (by
// default "<table>.db"), holding `rows` numbered records of that table.
inline QString makeRegisterFile(TestEnvironment& env, const char* table, int rows, const QString& name = {})
{
    const TableDef* def = findTable(QString::fromLatin1(table));
    const QString path = env.path(name.isEmpty() ? QString::fromLatin1(table) + QStringLiteral(".db") : name);
    const TestDatabase db(path);
    if (!def || !db.create(def->file) || !db.fillNumbered(*def, rows))
        qFatal("cannot make the register file %s", qPrintable(path));
    return path;
}

// Both register files of a session in the test folder (a.db, b.db), `rows`
// numbered records in every table, and the options pointing at them.
inline void makeRegisterFiles(TestEnvironment& env, int rows)
{
    for (DatabaseFile file : {DatabaseFile::First, DatabaseFile::Second}) {
        const TestDatabase db(
            env.path(file == DatabaseFile::First ? QStringLiteral("a.db") : QStringLiteral("b.db")));
        if (!db.create(file))
            qFatal("cannot create the register files");
        for (const TableDef& table : registerTables())
            if (table.file == file && !db.fillNumbered(table, rows))
                qFatal("cannot fill the register files");
    }
    env.settings().write(Testing::Stored::cheminbase, env.path(QStringLiteral("a.db")));
    env.settings().write(Testing::Stored::cheminbaseb, env.path(QStringLiteral("b.db")));
}

// What the sheet's first box shows: the numbered field of the record on screen.
inline QString firstBoxText(const Sheet& sheet)
{
    return sheet.boxText(QString::fromLatin1(sheet.spec().fields[0].box));
}

// The user types into a box, replacing what it holds.
inline void typeInto(Sheet& sheet, const QString& box, const QString& text)
{
    QWidget* widget = sheet.box(box);
    QVERIFY2(widget, qPrintable(box));
    widget->setFocus();
    if (auto* line = qobject_cast<QLineEdit*>(widget))
        line->selectAll();
    else if (auto* edit = qobject_cast<QPlainTextEdit*>(widget))
        edit->selectAll();
    QTest::keyClick(widget, Qt::Key_Delete);
    QTest::keyClicks(widget, text);
}

} // namespace Orvane::Testing
