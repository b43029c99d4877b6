# Checks the layering of src/: every folder includes only its own headers and
# those of the folders below it, and the data floor includes no Qt header
# beyond Qt Core and Qt Sql (no widget, no painting); nor does the Access
# reader beside it, which only orvane-db links.
# It then checks the engine seam (CheckSeam.cmake) over src/ and tools/.
# Run as: cmake -DSOURCE_DIR=src -DDATA_QT_INCLUDES="dir|dir..." -P CheckFloors.cmake

# Each folder and the folders it may include, lowest floor first. The data
# library is itself rooms on floors (data/ROOM); a folder above it may include
# any of them ("data").
set(floor_data/system "")
set(floor_data/settings data/system)
set(floor_data/dates "")
set(floor_data/registers data/system data/settings)
set(floor_data/engines data/system data/registers)
set(floor_data/store data/system data/settings data/registers data/engines)
set(floor_data/records data/system data/settings data/dates data/registers data/engines data/store)
set(floor_data/exchange data/system data/registers data/engines data/store data/records)
set(floor_data/recovery data/system)
set(floor_data/desk data/system data/settings data/dates data/registers data/engines data/store data/records
  data/exchange)
set(rooms data/system data/settings data/dates data/registers data/engines data/store data/records
  data/exchange data/recovery data/desk)
set(floor_access data)
set(floor_platform data)
set(floor_sheets data platform)
set(floor_commands data platform sheets)
set(floor_info data platform sheets)
set(floor_desk data platform sheets commands)
set(floor_lists data platform sheets commands desk)
set(floor_options data platform sheets commands)
set(floor_app data platform sheets commands info options desk lists)
set(folders ${rooms} access platform sheets commands info options desk lists app)

string(REPLACE "|" ";" qt_dirs "${DATA_QT_INCLUDES}")
# The include root would also find <QtWidgets/...>: only the two modules count.
list(FILTER qt_dirs INCLUDE REGEX "/Qt(Core|Sql)$")
set(failures "")

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
foreach(source ${sources})
  string(REGEX MATCH "^(data/[^/]+/|[^/]+)" folder "${source}")
  string(REGEX REPLACE "/$" "" folder "${folder}")
  list(FIND folders "${folder}" known)
  if(known EQUAL -1)
    list(APPEND failures "${source}: folder ${folder} has no place among the floors")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${source} lines REGEX "^[ \t]*#[ \t]*include")
  string(REGEX REPLACE "\\.(h|cpp)$" "" stem "${source}")
  list(APPEND stems "${stem}")
  foreach(line ${lines})
    # Which module (a .h/.cpp pair) each module's files include, for the pairs below.
    if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\\.h\"" AND NOT CMAKE_MATCH_1 STREQUAL stem
       AND source MATCHES "^(data|access)/")
      list(APPEND uses_${stem} "${CMAKE_MATCH_1}")
    endif()
    if(line MATCHES "#[ \t]*include[ \t]*\"(data/[^/\"]+|[^/\"]+)/[^\"]+\"")
      set(target "${CMAKE_MATCH_1}")
      if(NOT target STREQUAL folder)
        list(FIND floor_${folder} "${target}" allowed)
        # A floor above the data library may include any of its rooms.
        if(allowed EQUAL -1 AND target MATCHES "^data/" AND NOT folder MATCHES "^data/")
          list(FIND floor_${folder} data allowed)
        endif()
        if(allowed EQUAL -1)
          list(APPEND failures "${source}: ${folder} may not include ${target} (${line})")
        endif()
      endif()
    elseif(folder MATCHES "^(data/.*|access)$" AND line MATCHES "#[ \t]*include[ \t]*<(Q[A-Za-z/]+)>")
      set(header "${CMAKE_MATCH_1}")
      set(found FALSE)
      foreach(dir ${qt_dirs})
        if(EXISTS "${dir}/${header}" AND NOT IS_DIRECTORY "${dir}/${header}")
          set(found TRUE)
        endif()
      endforeach()
      if(NOT found)
        list(APPEND failures "${source}: the ${folder} floor may not include <${header}>, which is not Qt Core or Sql")
      endif()
    endif()
  endforeach()
endforeach()

# No two modules of the libraries below the windows include each other: one
# of them belongs below the other, or what both need belongs below both.
list(REMOVE_DUPLICATES stems)
foreach(stem ${stems})
  foreach(used ${uses_${stem}})
    list(FIND uses_${used} "${stem}" back)
    if(NOT back EQUAL -1 AND stem STRLESS used)
      list(APPEND failures "${stem} and ${used} include each other")
    endif()
  endforeach()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/CheckSeam.cmake)

set(verdict "")
if(failures)
  list(JOIN failures "\n  " text)
  string(APPEND verdict "Include floors broken:\n  ${text}\n")
endif()
if(seam_failures)
  string(APPEND verdict "Engine knowledge outside the dialects:\n${seam_failures}")
endif()
if(verdict)
  message(FATAL_ERROR "${verdict}")
endif()
list(LENGTH sources count)
message(STATUS "Include floors hold over ${count} files")
message(STATUS "The engine seam holds over ${seam_count} files")
