# Cross-builds the Windows programs with Debian's mingw-w64 (the -posix
# compilers, which have std::thread) as single static .exe files, and runs
# cross-built tests under Wine in a prefix kept in the build folder.
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KELTODFU_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KELTODFU_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KELTODFU_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${KELTODFU_MINGW}-windres)
# Libraries built for Windows elsewhere (the tool's static Qt, libzip and
# libsodium, see scripts/windows.sh) are roots of their own.
set(CMAKE_FIND_ROOT_PATH /usr/${KELTODFU_MINGW} ${KELTODFU_WINDOWS_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No compiler runtime DLL beside the programs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Debian's wine64 has no "wine" on PATH; its loader lies in /usr/lib/wine.
find_program(KELTODFU_WINE NAMES wine wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
find_program(KELTODFU_WINESERVER NAMES wineserver PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(KELTODFU_WINE)
  set(KELTODFU_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "Wine prefix of the tests")
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_COMMAND} -E env WINEDEBUG=-all WINEPREFIX=${KELTODFU_WINEPREFIX} ${KELTODFU_WINE})
endif()

# zlib linked in (libz.a), not as zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)
