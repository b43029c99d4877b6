# CMake toolchain for Windows x86-64 with Debian's mingw-w64 (posix threads, so that
# std::thread and std::mutex work as on Linux). Used to cross-build Qt itself
# (scripts/windows-toolchain) and Orvane against that Qt:
#
#   cmake -S . -B build-windows -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#     -DORVANE_WINDOWS_PREFIX=$(scripts/windows-toolchain --print-prefix)
#
# ORVANE_WINDOWS_PREFIX is the cross-built Qt, OpenSSL and libpq; it may also come
# from the environment variable of the same name.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_orvane_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_orvane_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_orvane_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${_orvane_triplet}-windres)
set(CMAKE_AR ${_orvane_triplet}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_orvane_triplet}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT ORVANE_WINDOWS_PREFIX AND DEFINED ENV{ORVANE_WINDOWS_PREFIX})
  set(ORVANE_WINDOWS_PREFIX "$ENV{ORVANE_WINDOWS_PREFIX}")
endif()
# try_compile() projects read this file again without the cache: hand the prefix on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVANE_WINDOWS_PREFIX)

# Libraries and headers come only from the mingw-w64 sysroot and the cross prefix,
# never from Debian's own /usr (Linux builds); programs (moc, rcc, uic) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${_orvane_triplet})
if(ORVANE_WINDOWS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH "${ORVANE_WINDOWS_PREFIX}")
  list(APPEND CMAKE_PREFIX_PATH "${ORVANE_WINDOWS_PREFIX}")
endif()
# The cross Qt runs its code generators from Debian's qt6-base-dev-tools, and finds
# them through the host's Qt6HostInfo package (qt6-base-dev).
if(NOT QT_HOST_PATH)
  set(QT_HOST_PATH /usr CACHE PATH "Host Qt for moc, rcc and uic")
endif()
if(NOT QT_HOST_PATH_CMAKE_DIR)
  file(GLOB _orvane_host_info /usr/lib/*/cmake/Qt6HostInfo/Qt6HostInfoConfig.cmake)
  if(_orvane_host_info)
    list(GET _orvane_host_info 0 _orvane_host_info)
    get_filename_component(_orvane_host_info "${_orvane_host_info}" DIRECTORY)
    get_filename_component(_orvane_host_info "${_orvane_host_info}" DIRECTORY)
    set(QT_HOST_PATH_CMAKE_DIR "${_orvane_host_info}" CACHE PATH "Host Qt's CMake packages")
  endif()
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
