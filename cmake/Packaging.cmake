# `cmake --build <build> --target package`: the installed tree as a .tar.gz, or on Windows
# as a .zip, stripped. Two builds of one commit give the same bytes: cpack reads
# PackageTime.cmake, which dates every file in the package by that commit.
if(WIN32)
    set(CPACK_GENERATOR ZIP)
else()
    set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_STRIP_FILES ON)

find_package(Git QUIET)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/PackageTime.cmake)
set(CPACK_CERCATORE_GIT "${GIT_EXECUTABLE}")
set(CPACK_CERCATORE_SOURCE_DIR "${PROJECT_SOURCE_DIR}")

# `package_source` packs the source tree, as a .tar.gz, without the build and git folders.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/")

include(CPack)
