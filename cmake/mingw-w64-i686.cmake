# Toolchain: 32-bit Windows (i686) with Debian's MinGW-w64 cross compiler. The tests run the
# programs built with it under wine (tests/wine.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

# The POSIX thread model: it gives std::mutex, which GoogleTest needs. Linked
# statically, its winpthread goes into the executable.
find_program(CERCATORE_MINGW_CXX i686-w64-mingw32-g++-posix)
if(NOT CERCATORE_MINGW_CXX)
    # CMake goes on to say what it then lacks: the message says that all of that follows from it.
    message(FATAL_ERROR "No i686-w64-mingw32-g++-posix: install the MinGW-w64 cross compiler "
                        "(Debian: g++-mingw-w64-i686). The errors that CMake gives after this one "
                        "follow from it.")
endif()
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER ${CERCATORE_MINGW_CXX})

# Libraries and packages come from the target's tree only, never from the host's.
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
