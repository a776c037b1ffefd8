# The time that dates what the build writes: the man page, the files in the packages, and the
# PE header of a stripped Windows program. Two builds of one commit then give the same bytes,
# whenever and wherever they run. It is the first of these that is there:
# - SOURCE_DATE_EPOCH, when set;
# - the last commit's time, when the source folder is the top of a git checkout of its own;
# - the commit's time that git archive wrote into commit-time.txt, in a source package;
# - none: the date is then the day the build was configured, and configuring warns, saying why.
# A source package unpacked inside another git repository takes the time it carries, not
# that repository's.
#
# Sets CERCATORE_SOURCE_DATE_EPOCH (seconds since 1970, or empty) and CERCATORE_DATE
# (YYYY-MM-DD, UTC), and SOURCE_DATE_EPOCH for the rest of the configure and for the install
# script, whose strip would otherwise write the install time into a Windows program;
# CERCATORE_SOURCE_DATE_RULE names the file that sets it for installing and packaging.
find_package(Git QUIET)
set(CERCATORE_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
set(no_time_because "")
set(remedy "")
if(NOT CERCATORE_SOURCE_DATE_EPOCH AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
    if(NOT GIT_FOUND)
        set(no_time_because "${PROJECT_SOURCE_DIR} is a git checkout, but git is not installed")
        set(remedy " Or install git (Debian: git), and configure again.")
    else()
        execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" log -1 --format=%ct
                        OUTPUT_VARIABLE CERCATORE_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                        ERROR_VARIABLE git_says RESULT_VARIABLE git_failed)
        if(git_failed OR NOT CERCATORE_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
            # As where the checkout belongs to another user: git's check of its owner is for safety,
            # and its message says how to trust the checkout.
            set(CERCATORE_SOURCE_DATE_EPOCH "")
            string(STRIP "${git_says}" git_says)
            set(no_time_because "git cannot read the checkout ${PROJECT_SOURCE_DIR}")
            set(remedy " Or do as git says, and configure again. git says:\n${git_says}")
        endif()
        # Configure again after each commit or checkout, so that the date follows HEAD.
        execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" rev-parse --absolute-git-dir
                        OUTPUT_VARIABLE git_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        if(EXISTS "${git_dir}/logs/HEAD")
            set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${git_dir}/logs/HEAD")
        endif()
    endif()
endif()
if(NOT CERCATORE_SOURCE_DATE_EPOCH)
    # In a checkout the file holds git archive's placeholder, which is no time.
    file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/commit-time.txt" CERCATORE_SOURCE_DATE_EPOCH REGEX "^[0-9]+$")
endif()
if(NOT CERCATORE_SOURCE_DATE_EPOCH)
    if(no_time_because STREQUAL "")
        set(no_time_because "${PROJECT_SOURCE_DIR} is neither a git checkout nor a source package, whose \
cmake/commit-time.txt holds its commit's time")
    endif()
    message(WARNING "The commit's time could not be had: ${no_time_because}. So the man page and the packages "
                    "are dated by the day the build runs, and two builds of one commit differ. To date them by "
                    "the commit, set SOURCE_DATE_EPOCH to its time (git log -1 --format=%ct gives it), and "
                    "configure again.${remedy}")
endif()

# Installing and packaging, later and in processes of their own, take the same time unless
# SOURCE_DATE_EPOCH is set for them: the install script and cpack (PackageTime.cmake) both read
# that rule from this file.
set(CERCATORE_SOURCE_DATE_RULE "${PROJECT_BINARY_DIR}/SourceDateEpoch.cmake")
if(CERCATORE_SOURCE_DATE_EPOCH)
    set(ENV{SOURCE_DATE_EPOCH} "${CERCATORE_SOURCE_DATE_EPOCH}")
    file(WRITE "${CERCATORE_SOURCE_DATE_RULE}" "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    set(ENV{SOURCE_DATE_EPOCH} ${CERCATORE_SOURCE_DATE_EPOCH})
endif()
")
else()
    file(WRITE "${CERCATORE_SOURCE_DATE_RULE}" "# No time was found: the build keeps the dates of the day.\n")
endif()
install(SCRIPT "${CERCATORE_SOURCE_DATE_RULE}")
# string(TIMESTAMP) takes SOURCE_DATE_EPOCH when it is set.
string(TIMESTAMP CERCATORE_DATE "%Y-%m-%d" UTC)
