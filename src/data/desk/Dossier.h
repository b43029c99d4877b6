#pragma once

#include "data/engines/Location.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace Orvane {

struct TableDef;
class ReadConnection;
class RegisterReader;

// A register to read a customer's dossier from: its table and the database
// holding it. A register whose use flag is off is not given, but named in
// `leftOut` by the caller.
struct DossierSource {
    const TableDef* table;
    Location location;
};

// A case's state by the overdue list's rules: closed once its closing field
// has a value; overdue when open and opened more than the overdue days ago.
enum class CaseState { Open, Overdue, Closed };

// One record of a customer, its fields by role (empty where the register
// keeps none: data/registers/RegisterTables.h, DeskFields).
struct DossierRecord {
    int source = 0; // its place in the sources given
    qint64 id = 0;
    QString customer; // as typed
    QString openedText;
    std::optional<QDate> opened; // none when the text is no date
    QString closedText;
    CaseState state = CaseState::Open;
    bool startsWith = false; // the name starts with the text sought
    QString equipment, serial;
    QString address, town, phone, fax;
    QString contract, contractStart, contractEnd;
};

// One way the customer's name is written, and how many records hold it.
struct Spelling {
    QString name;
    int records = 0;
    bool startsWith = false; // the name starts with the text sought
    bool likely = false;     // written alike but for case, accents, blanks and punctuation
};

// Reads, across registers, every record whose customer name contains a text,
// without regard to case or accents: first, register by register, the names
// that start with it (one indexed seek on the folded name), then the names
// that contain it further on (the engine reads every folded name). Each
// register's reader stays open between the two, so the window shows the first
// before the second is read. At most kMostRecords records are read per
// register; reached() says when that cut a list short.
class DossierReader {
public:
    static constexpr int kMostRecords = 5000;

    DossierReader(std::vector<DossierSource> sources, int overdueDays, QDate today);
    ~DossierReader();
    DossierReader(const DossierReader&) = delete;
    DossierReader& operator=(const DossierReader&) = delete;

    // The overdue list's number of days and the day the states are told for, from the next search on.
    void setDay(int overdueDays, QDate today);
    // Starts a new search, on the connections of the searches before it.
    // False, and nothing read, when the text holds no
    // letter or digit (blanks and punctuation only ask for more).
    bool seek(const QString& text);
    QString text() const { return m_text; }
    // The records whose names start with the text; then, once, those that
    // contain it further on. Each call adds to records() and returns how many it added.
    int readStartingWith();
    int readContaining();
    bool complete() const { return m_complete; }

    const std::vector<DossierRecord>& records() const { return m_records; }
    // Each name found, those that start with the text first, then in folded order.
    std::vector<Spelling> spellings() const;
    // "table: message" for each register that could not be read.
    const QStringList& failures() const { return m_failures; }
    // The tables whose records stopped at kMostRecords.
    const QStringList& reached() const { return m_reached; }
    std::span<const DossierSource> sources() const { return m_sources; }

private:
    struct Register;
    int read(bool startingWith);

    std::vector<DossierSource> m_sources;
    std::vector<std::unique_ptr<Register>> m_readers;
    int m_overdueDays;
    QDate m_today;
    QString m_text;
    QString m_folded;
    std::vector<DossierRecord> m_records;
    QStringList m_failures;
    QStringList m_reached;
    bool m_complete = true;
};

// The story of one machine, found by its serial number: the records of the
// registers with a serial field whose number, folded (data/store/SerialKey.h),
// is the one sought — one indexed seek each —, and, with `equipmentText`, those
// of the registers without one whose equipment text holds it (read whole).
struct MachineStory {
    std::vector<DossierRecord> records; // open cases first, then newest first
    QStringList failures;               // "table: message" for each register that could not be read
};
MachineStory readMachineStory(std::span<const DossierSource> sources, const QString& serial, int overdueDays,
                              QDate today, bool equipmentText = true);

// The same, read again and again (a window's searches) on connections kept
// from one read to the next, one per database: a server's connection costs
// more than the seeks.
class MachineStoryReader {
public:
    explicit MachineStoryReader(std::vector<DossierSource> sources);
    ~MachineStoryReader();
    MachineStoryReader(const MachineStoryReader&) = delete;
    MachineStoryReader& operator=(const MachineStoryReader&) = delete;

    MachineStory read(const QString& serial, int overdueDays, QDate today, bool equipmentText = true);
    std::span<const DossierSource> sources() const { return m_sources; }

private:
    ReadConnection* connectionTo(const Location& location, QString* error);

    std::vector<DossierSource> m_sources;
    std::vector<std::pair<Location, std::unique_ptr<ReadConnection>>> m_connections;
};

// The sale among `records` that tells when the machine was sold and to whom:
// the newest record of a register with a maintenance contract field; none
// when the machine was not sold here.
const DossierRecord* latestSale(const std::vector<DossierRecord>& records,
                                std::span<const DossierSource> sources);

// The records of the chosen names, open cases first, then newest first (by
// opening date; those whose date is no date after, newest key first).
std::vector<DossierRecord> dossierOf(const std::vector<DossierRecord>& records, const QStringList& names);

// The customer's contact details: for each of address, town, telephone and
// fax, the value of the newest record (as dossierOf orders them) that has one.
struct Contact {
    QString address, town, phone, fax;
};
Contact latestContact(const std::vector<DossierRecord>& ordered);

// What a sale says of its maintenance contract on `today`: "sous contrat
// jusqu'au 31/12/2027", "contrat terminé le …", "sous contrat" when the last
// day is not a date; empty when the sale has none.
QString contractState(const DossierRecord& sale, QDate today);

// "Ouvert", "En retard" or "Clos".
QString caseStateText(CaseState state);

// The columns of a dossier as exported and printed, and one record's values
// in them: its register named `registerName`, its state, contract as on `today`.
QStringList dossierColumns();
QStringList dossierRow(const DossierRecord& record, const QString& registerName, QDate today);

// `text` folded as the dossier compares spellings: foldText, then letters and
// digits only ("DUPONT s.a." and "Dupont SA" read alike).
QString compactName(QStringView text);

} // namespace Orvane
