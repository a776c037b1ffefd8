# Read by cpack: dates every file in a package by the last commit (SOURCE_DATE_EPOCH), and
# so does the strip of a Windows program, in its PE header. Two builds of one commit are then
# byte-identical, whenever and wherever they run. A SOURCE_DATE_EPOCH already set is kept.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND CPACK_CERCATORE_GIT)
    execute_process(COMMAND "${CPACK_CERCATORE_GIT}" -C "${CPACK_CERCATORE_SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE git_failed ERROR_QUIET)
    if(NOT git_failed AND commit_time)
        set(ENV{SOURCE_DATE_EPOCH} "${commit_time}")
    endif()
endif()
