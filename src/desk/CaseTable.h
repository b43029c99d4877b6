#pragma once

#include "data/desk/Dossier.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QTableWidget;
class QWidget;

namespace Orvane {

class Dialogs;

// The table of cases the desk's windows across registers share (a customer's
// dossier, a machine's story): register, customer, opening date, equipment,
// serial number and state, a row per record, read only; Enter and a
// double-click activate a row, whose register page and key caseAt() gives.
class CaseTable {
public:
    // Each record's register: its caption and its page among the sheets.
    using RegisterOf = std::function<std::pair<QString, int>(int source)>;

    CaseTable(QWidget* parent, const char* name, const QString& accessibleName);

    QTableWidget* widget() const { return m_table; }
    void show(const std::vector<DossierRecord>& records, const RegisterOf& registerOf);
    // The register page and key of row `row`.
    std::pair<int, qint64> caseAt(int row) const;

    // The rows as a printable page: `title`, then `paragraphs`, then the table (HTML for QTextDocument).
    QString printable(const QString& title, const QStringList& paragraphs) const;
    // Prints the rows through the print dialog, which also writes a PDF.
    void print(Dialogs& dialogs, const QString& title, const QStringList& paragraphs) const;
    // Writes `records` as CSV (the export's rules: dossierColumns()) to a file
    // the save dialog asks for, named `name` at first. The path written; empty
    // when cancelled or refused (the user was told why).
    QString exportCsv(Dialogs& dialogs, const std::vector<DossierRecord>& records,
                      const RegisterOf& registerOf, const QString& name, QDate today) const;

private:
    QTableWidget* m_table;
};

} // namespace Orvane
