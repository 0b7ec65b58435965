# Cross build for 64-bit Windows with Debian's mingw-w64 (the POSIX thread
# model, g++-mingw-w64-x86-64-posix):
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The programs link the C and C++ runtimes statically, so rivelo.exe and
# rivelo-tool.exe run alone.  Tests run under Wine when it is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(RIVELO_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${RIVELO_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RIVELO_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${RIVELO_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${RIVELO_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# GCC cannot align the stack beyond 16 bytes on Windows, so spilled 256- and
# 512-bit registers may sit unaligned; the assembler then writes unaligned
# moves for them, which cost nothing on aligned data.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(RIVELO_WINE NAMES wine64 wine wine-stable PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(RIVELO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${RIVELO_WINE})
endif()
