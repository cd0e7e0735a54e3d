# Cross build for 64-bit Windows with MinGW-w64, POSIX thread model (the
# win32 model has no std::thread/std::mutex in g++ 12, which the web server
# needs). Everything is linked statically: hoardex.exe needs no DLL beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(HOARDEX_MINGW x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${HOARDEX_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HOARDEX_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${HOARDEX_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${HOARDEX_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 10 API level.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
