# Cross-compiling for 64-bit Windows from Debian with the mingw-w64 toolchain
# (packages g++-mingw-w64-x86-64-posix and mingw-w64-tools).
#
# The posix thread model compilers are named explicitly: only they have
# std::thread, std::mutex and friends, and the bare x86_64-w64-mingw32-g++ may
# point at the win32 variant depending on update-alternatives.
#
# The libraries built by scripts/windows/build-deps.sh live in one prefix,
# ~/.cache/velinde-windows/prefix by default. Point at another one with
#   -DVELINDE_WIN_PREFIX=/path/to/prefix   or   VELINDE_WIN_PREFIX=/path/to/prefix
#
# Usage:
#   cmake -S . -B build-win -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELINDE_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${VELINDE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELINDE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VELINDE_MINGW_TRIPLE}-windres)
# Without these CMake may pick the host's ar/ranlib from the compiler's
# directory guess, which cannot index PE objects.
set(CMAKE_AR ${VELINDE_MINGW_TRIPLE}-ar CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${VELINDE_MINGW_TRIPLE}-ranlib CACHE FILEPATH "Ranlib")

# The toolchain file is read again for every try_compile(); the environment
# variable carries the prefix into those nested projects too.
if(NOT DEFINED VELINDE_WIN_PREFIX)
  if(DEFINED ENV{VELINDE_WIN_PREFIX} AND NOT "$ENV{VELINDE_WIN_PREFIX}" STREQUAL "")
    set(_velinde_default_prefix "$ENV{VELINDE_WIN_PREFIX}")
  elseif(DEFINED ENV{VELINDE_WIN_CACHE} AND NOT "$ENV{VELINDE_WIN_CACHE}" STREQUAL "")
    set(_velinde_default_prefix "$ENV{VELINDE_WIN_CACHE}/prefix")
  else()
    set(_velinde_default_prefix "$ENV{HOME}/.cache/velinde-windows/prefix")
  endif()
  set(VELINDE_WIN_PREFIX "${_velinde_default_prefix}" CACHE PATH
      "Prefix holding the Windows builds of Velinde's third-party libraries")
  unset(_velinde_default_prefix)
endif()
set(ENV{VELINDE_WIN_PREFIX} "${VELINDE_WIN_PREFIX}")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELINDE_WIN_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${VELINDE_MINGW_TRIPLE})
if(EXISTS "${VELINDE_WIN_PREFIX}")
  list(PREPEND CMAKE_FIND_ROOT_PATH "${VELINDE_WIN_PREFIX}")
endif()

# Libraries, headers and CMake packages come from the Windows roots only;
# programs (protoc, Qt's moc/uic/rcc, which are Linux executables) from the host.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

