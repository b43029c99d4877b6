#pragma once

#include "data/records/Overdue.h"

#include <QWidget>

#include <span>

class QLabel;
class QSpinBox;
class QTableWidget;

namespace Orvane {

class SettingsStore;
struct RegisterView;

// The overdue list `enretardorv`: across the registers, the open cases
// (closing date empty) opened more than N days ago, oldest first, with
// register, customer, opening date and age in days. N is the setting
// `joursretard` (30 unless set), changed in the box of that name. The open
// cases whose opening date cannot be read are listed below, apart.
// Double-click or Enter on a case asks for it on its sheet.
class OverdueWindow final : public QWidget {
    Q_OBJECT
public:
    OverdueWindow(std::span<const RegisterView> registers, SettingsStore& settings);

    // Reads the registers again from the databases the settings name.
    void refresh();
    const OverdueReport& report() const { return m_report; }

    QTableWidget* overdueTable() const { return m_overdue; }
    QTableWidget* unreadableTable() const { return m_unreadable; }
    QSpinBox* daysBox() const { return m_days; }

signals:
    void openRequested(int page, qint64 id);

private:
    void fill(QTableWidget* table, const std::vector<OpenCase>& cases, bool withAge);
    QTableWidget* makeTable(const char* name, const QStringList& captions);

    std::span<const RegisterView> m_registers;
    SettingsStore& m_settings;
    OverdueReport m_report;
    QSpinBox* m_days;
    QTableWidget* m_overdue;
    QTableWidget* m_unreadable;
    QLabel* m_unreadableTitle;
    QLabel* m_failures;
};

} // namespace Orvane
