# The time that dates what the build writes: the man page, the files in the packages, and the
# PE header of a stripped Windows program. It is SOURCE_DATE_EPOCH when that is set, else the
# last commit's time, so that two builds of one commit give the same bytes whenever they run.
# Outside a git checkout it is left unset, and the date is the day the build was configured.
#
# Sets CERCATORE_SOURCE_DATE_EPOCH (seconds since 1970, or empty) and CERCATORE_DATE
# (YYYY-MM-DD, UTC), and SOURCE_DATE_EPOCH for the rest of the configure and for the install
# script, whose strip would otherwise write the install time into a Windows program.
find_package(Git QUIET)
set(CERCATORE_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
if(NOT CERCATORE_SOURCE_DATE_EPOCH AND GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE CERCATORE_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET)
    # Configure again after each commit or checkout, so that the date follows HEAD.
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" rev-parse --absolute-git-dir
                    OUTPUT_VARIABLE git_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(EXISTS "${git_dir}/logs/HEAD")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${git_dir}/logs/HEAD")
    endif()
endif()

if(CERCATORE_SOURCE_DATE_EPOCH)
    set(ENV{SOURCE_DATE_EPOCH} "${CERCATORE_SOURCE_DATE_EPOCH}")
    install(CODE "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    set(ENV{SOURCE_DATE_EPOCH} ${CERCATORE_SOURCE_DATE_EPOCH})
endif()")
endif()
# string(TIMESTAMP) takes SOURCE_DATE_EPOCH when it is set.
string(TIMESTAMP CERCATORE_DATE "%Y-%m-%d" UTC)
