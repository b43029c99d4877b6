# Plants each kind of engine knowledge in a scratch tree of src/ and tools/,
# runs the seam check over it, and fails unless the check names every planted
# line by file and line number, and no other line: not a dialect's own file,
# nor words that only look alike (a file named *.import-journal, "WAL", jpg_).
# Run as: cmake -DCHECK=cmake/CheckSeam.cmake -DWORK_DIR=DIR -P check_seam_catches.cmake

file(REMOVE_RECURSE "${WORK_DIR}")
set(SOURCE_DIR "${WORK_DIR}/src")
set(TOOLS_DIR "${WORK_DIR}/tools")

# Lines marked LEAK must be named; every other line must not. A semicolon,
# brackets and a line ending in a backslash must not shift the line numbers.
file(WRITE "${SOURCE_DIR}/data/Leak.cpp" [=[
// Plain code, as a file would hold it.
// Opens the SQLite file. LEAK
query.exec(QStringLiteral("PRAGMA foreign_keys")); // LEAK
if (error.nativeErrorCode() == QLatin1String("42P01")) // LEAK
    QFile::remove(path + QStringLiteral("-wal")); // LEAK
if (location.isServer()) // LEAK
const QString journal = path + QStringLiteral(".import-journal"); // a file or a server
stopPoint("before-journal"); bool wal = false; // its WAL journal, set back
QString jpg_name = list[0]; int a[2] = {1, 2};
// a comment that ends in a backslash \
QSqlQuery(QStringLiteral("SELECT 1 FOR UPDATE")); // LEAK
]=])
file(WRITE "${TOOLS_DIR}/orvane-db/Other.h" [=[
#pragma once
inline bool isAddress(const QString& t) { return t.startsWith("postgresql://"); } // LEAK
// "instr(" and pg_dump in a comment count too. LEAK
]=])
# A dialect's files, and those it adds beside it, may say all of it.
file(WRITE "${SOURCE_DIR}/data/PostgresAddress.cpp" [=[
// libpq's forms; pg_dump; "42P01"; RETURNING; isServer()
]=])
file(WRITE "${SOURCE_DIR}/data/SqliteDialect.h" [=[
// SQLite: PRAGMA, "-journal", "-wal", "-shm"
]=])

include("${CHECK}")

# The lines marked LEAK above, counted by hand.
set(expected
  src/data/Leak.cpp:2 src/data/Leak.cpp:3 src/data/Leak.cpp:4 src/data/Leak.cpp:5 src/data/Leak.cpp:6
  src/data/Leak.cpp:11 tools/orvane-db/Other.h:2 tools/orvane-db/Other.h:3)

string(REGEX MATCHALL "[a-z]+/[A-Za-z/.-]+:[0-9]+:" named "${seam_failures}")
list(TRANSFORM named REPLACE ":$" "")
list(REMOVE_DUPLICATES named)
list(SORT named)
list(SORT expected)
if(NOT named STREQUAL expected)
  message(FATAL_ERROR "The seam check named:\n  ${named}\nbut the planted lines are:\n  ${expected}\n"
                      "Its report:\n${seam_failures}")
endif()
list(LENGTH expected count)
message(STATUS "The seam check names all ${count} planted lines, and no other")
