# Checks the engine seam: outside the dialects, no source file of src/ or
# tools/ (code or comment) names a database engine, writes an engine's own SQL,
# tests an engine's error code, names the files an engine keeps beside a
# database, or branches on the kind of location instead of asking its dialect.
# A comment outside the dialects says "a file" or "a server".
# Run as: cmake -DSOURCE_DIR=src -DTOOLS_DIR=tools -P CheckSeam.cmake
# (CheckFloors.cmake includes it, with SOURCE_DIR set and TOOLS_DIR beside it.)

# The dialects: a dialect's files and those it adds beside it start with its
# engine's name (SqliteDialect.*, PostgresDialect.*, PostgresAddress.*), and
# the list of them (Dialects.cpp) names each.
set(seam_dialect_files "(^|/)((Sqlite|Postgres)[A-Za-z]*|Dialects)\\.(h|cpp)$")

# What no file outside the dialects may hold; each with what it is, for the message.
set(seam_rules
  "[Ss][Qq][Ll][Ii][Tt][Ee]|[Pp]ostgre|POSTGRES|QPSQL|libpq|LIBPQ=an engine's name"
  "PRAGMA|LATERAL|RETURNING|FOR UPDATE|FOR SHARE|DISTINCT FROM|(^|[^A-Za-z0-9_])instr\\(|(^|[^A-Za-z0-9_])strpos\\(|(^|[^A-Za-z0-9_])pg_|current_schema|search_path|VACUUM|AUTOINCREMENT=an engine's SQL"
  "42P01|\"[0-9][0-9][0-9A-Z][0-9A-Z][0-9A-Z]\"=an engine's error code"
  "(^|[^A-Za-z])-(journal|wal|shm)([^A-Za-z_]|$)=the name of a file an engine keeps beside a database"
  "isServer\\(\\)=a branch on the kind of location (ask the dialect what the branch needs to know)"
)

set(seam_failures "") # one line per finding, semicolons kept
if(NOT DEFINED TOOLS_DIR)
  get_filename_component(TOOLS_DIR "${SOURCE_DIR}/../tools" ABSOLUTE)
endif()
get_filename_component(seam_root "${SOURCE_DIR}/.." ABSOLUTE)
file(GLOB_RECURSE seam_sources
  ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp ${TOOLS_DIR}/*.h ${TOOLS_DIR}/*.cpp)
set(seam_count 0)
foreach(path ${seam_sources})
  file(RELATIVE_PATH source "${seam_root}" "${path}")
  math(EXPR seam_count "${seam_count} + 1")
  if(source MATCHES "${seam_dialect_files}")
    continue()
  endif()
  file(READ "${path}" content)
  # One list item per line: a semicolon or a bracket in the code must not cut
  # or join lines.
  string(REPLACE "\\" "<backslash>" content "${content}")
  string(REPLACE ";" "<semicolon>" content "${content}")
  string(REPLACE "[" "<open>" content "${content}")
  string(REPLACE "]" "<close>" content "${content}")
  foreach(rule ${seam_rules})
    string(REGEX REPLACE "=[^=]*$" "" pattern "${rule}")
    string(REGEX REPLACE "^.*=" "" what "${rule}")
    string(REGEX MATCH "${pattern}" hit "${content}")
    if(NOT hit)
      continue()
    endif()
    string(REPLACE "\n" ";" lines "${content}")
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      if(line MATCHES "${pattern}")
        string(REPLACE "<semicolon>" ";" shown "${line}")
        string(REPLACE "<open>" "[" shown "${shown}")
        string(REPLACE "<close>" "]" shown "${shown}")
        string(REPLACE "<backslash>" "\\" shown "${shown}")
        string(STRIP "${shown}" shown)
        string(APPEND seam_failures "  ${source}:${number}: ${what}: ${shown}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
