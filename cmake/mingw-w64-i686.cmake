# Toolchain: 32-bit Windows (i686) with Debian's MinGW-w64 cross compiler; programs built
# with it run here under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

# The POSIX thread model: it gives std::mutex, which GoogleTest needs. Linked
# statically, its winpthread goes into the executable.
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)

# Libraries and packages come from the target's tree only, never from the host's.
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest runs the built programs through wine.
find_program(CERCATORE_WINE wine)
if(CERCATORE_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CERCATORE_WINE})
endif()
