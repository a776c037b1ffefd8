# `cmake --build <build> --target package`: the installed tree as a .tar.gz, or on Windows
# as a .zip, stripped, with a SHA-256 checksum file beside it. `--target package_source`:
# the last commit's tracked files as a .tar.gz. Two builds of one commit give the same bytes:
# cpack reads PackageTime.cmake, which dates every file by that commit.
if(WIN32)
    set(CPACK_GENERATOR ZIP)
else()
    set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_SOURCE_GENERATOR TGZ)

set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/PackageTime.cmake)
# The same bytes under any umask: folders rwxr-xr-x, files as they were made.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageFolders.cmake)
set(CPACK_CERCATORE_SOURCE_DATE_EPOCH "${CERCATORE_SOURCE_DATE_EPOCH}")
set(CPACK_CERCATORE_GIT "${GIT_EXECUTABLE}") # found by SourceDate.cmake
set(CPACK_CERCATORE_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_CERCATORE_BINARY_DIR "${PROJECT_BINARY_DIR}")

include(CPack)
