# Read by cpack at package time, for the binary and the source packages alike.
#
# Dates every file in a package, and the PE header of a Windows program that cpack strips, by
# the time that configuring took from the last commit (SourceDate.cmake). A SOURCE_DATE_EPOCH
# already set is kept.
include("${CPACK_CERCATORE_SOURCE_DATE_RULE}")

# cpack finds the files to pack by a pattern that holds the build folder's path, and reports
# the package as made all the same: a [ or ] there leaves it empty, and a * or ? can take in
# the files of other folders that the pattern matches.
if(CPACK_CERCATORE_BINARY_DIR MATCHES "[][*?]")
    message(FATAL_ERROR "cpack cannot make a package in ${CPACK_CERCATORE_BINARY_DIR}: its path holds "
                        "a [, ], * or ?, and the package would not hold just its own files")
endif()

# The source package (package_source) is the one made from directories, not from an install.
# It holds exactly the tracked files of the checkout's last commit, under one top folder:
# git archive writes them out, and nothing else in the checkout goes in.
if(CPACK_INSTALLED_DIRECTORIES)
    set(tree "${CPACK_CERCATORE_BINARY_DIR}/source-package")
    file(REMOVE_RECURSE "${tree}")
    file(MAKE_DIRECTORY "${tree}")
    if(CPACK_CERCATORE_GIT)
        execute_process(COMMAND "${CPACK_CERCATORE_GIT}" -C "${CPACK_CERCATORE_SOURCE_DIR}"
                                archive --format=tar --output "${tree}.tar" HEAD
                        RESULT_VARIABLE git_failed)
    endif()
    if(NOT CPACK_CERCATORE_GIT OR git_failed)
        message(FATAL_ERROR "The source package is made from the last commit: it needs git, and "
                            "${CPACK_CERCATORE_SOURCE_DIR} must be a git checkout")
    endif()
    file(ARCHIVE_EXTRACT INPUT "${tree}.tar" DESTINATION "${tree}")
    file(REMOVE "${tree}.tar")
    set(CPACK_INSTALLED_DIRECTORIES "${tree};/")
    set(CPACK_IGNORE_FILES "")
endif()
