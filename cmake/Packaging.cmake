# `cmake --build <build> --target package`: the installed tree as a .tar.gz, or on Windows
# as a .zip, stripped, with a SHA-256 checksum file beside it. `--target package_source`:
# the last commit's tracked files as a .tar.gz. Two builds of one commit give the same bytes:
# cpack reads PackageTime.cmake, which dates every file by that commit, and PackageArchives.cmake
# packs each archive again, in an order, with owners and modes that no builder changes.
if(WIN32)
    set(CPACK_GENERATOR ZIP)
else()
    set(CPACK_GENERATOR TGZ)
endif()
# The names that CMakeLists.txt gives, which are CPack's own for these platforms.
if(WIN32)
    set(CPACK_PACKAGE_FILE_NAME ${CERCATORE_WINDOWS_PACKAGE})
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(CPACK_PACKAGE_FILE_NAME ${CERCATORE_LINUX_PACKAGE})
endif()
set(CPACK_SOURCE_PACKAGE_FILE_NAME ${CERCATORE_SOURCE_PACKAGE})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_SOURCE_GENERATOR TGZ)

set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/PackageTime.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageArchives.cmake)
find_program(CERCATORE_TAR NAMES gtar tar DOC "GNU tar, which packs the packages")
find_program(CERCATORE_GZIP gzip DOC "gzip, which compresses the .tar.gz packages")
set(CPACK_CERCATORE_TAR "${CERCATORE_TAR}")
set(CPACK_CERCATORE_GZIP "${CERCATORE_GZIP}")
if(WIN32)
    find_program(CERCATORE_ZIP zip DOC "Info-ZIP's zip, which packs the Windows package")
    set(CPACK_CERCATORE_ZIP "${CERCATORE_ZIP}")
endif()
set(CPACK_CERCATORE_WINDOWS "${WIN32}")
set(CPACK_CERCATORE_SOURCE_DATE_RULE "${CERCATORE_SOURCE_DATE_RULE}") # written by SourceDate.cmake
set(CPACK_CERCATORE_GIT "${GIT_EXECUTABLE}") # found by SourceDate.cmake
set(CPACK_CERCATORE_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_CERCATORE_BINARY_DIR "${PROJECT_BINARY_DIR}")

# CMake's own package_source target, before CMake 4.3, has the build folder's path unquoted in
# its command: a quote, parenthesis, backquote or & in the path broke it, and an & left cpack
# running after make had returned. So this project has a target of its own, which is quoted, and
# the source configuration a name of its own, which keeps CMake's target away. CMake takes no
# #, < or > in a custom target's folder: there CMake's own target is the only one, and where it
# would break, there is none.
set(CPACK_SOURCE_OUTPUT_CONFIG_FILE "${PROJECT_BINARY_DIR}/CPackSourcePackage.cmake")
if(NOT PROJECT_BINARY_DIR MATCHES "[#<>]")
    set(source_target "the project's")
elseif(CMAKE_VERSION VERSION_LESS 4.3 AND PROJECT_BINARY_DIR MATCHES "[<>&'()`]")
    set(source_target "none")
else()
    set(source_target "CMake's")
    set(CPACK_SOURCE_OUTPUT_CONFIG_FILE "${PROJECT_BINARY_DIR}/CPackSourceConfig.cmake")
endif()
include(CPack)
if(source_target STREQUAL "the project's")
    # A build folder configured before has CMake's name for the configuration, which would keep
    # the name package_source for CMake's own target.
    file(REMOVE "${PROJECT_BINARY_DIR}/CPackSourceConfig.cmake")
    add_custom_target(package_source COMMAND ${CMAKE_CPACK_COMMAND} --config ${CPACK_SOURCE_OUTPUT_CONFIG_FILE}
                      WORKING_DIRECTORY ${PROJECT_BINARY_DIR} VERBATIM USES_TERMINAL)
elseif(source_target STREQUAL "none")
    file(REMOVE "${PROJECT_BINARY_DIR}/CPackSourceConfig.cmake")
    message(WARNING "There is no package_source target in ${PROJECT_BINARY_DIR}: CMake "
                    "${CMAKE_VERSION}'s own would break on that path, and this project's cannot be had "
                    "in a folder whose path holds a #, < or >. To make the source package, run "
                    "cpack --config CPackSourcePackage.cmake in that folder.")
endif()
