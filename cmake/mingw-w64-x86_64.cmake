# Cross build for 64-bit Windows with mingw-w64 (posix threads variant), tested under Wine.
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NM_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${NM_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NM_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${NM_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${NM_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Fully static: a dynamically linked libwinpthread or libstdc++ DLL is not found next to
# the program, and Wine then exits without a word.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run under Wine, in a prefix of this build tree (made on first use).
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh;${CMAKE_BINARY_DIR}/wineprefix")
