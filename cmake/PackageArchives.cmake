# Run by cpack once it has made a package, before it copies the package into the build folder
# and writes its checksum: packs the same files again, so that the archive's bytes depend on
# nothing but them. CPack's own archives record the builder's user and uid, and list each
# folder's files in the order the file system gives, which differs between ext4 and tmpfs.
#
# Each archive is made anew from CPack's, with its top folder as an entry of its own:
# - the entries in order of name, folder by folder (GNU tar's --sort=name);
# - owner and group 0, with no names, and in the .zip no Unix uid or gid at all (zip -X);
# - folders and programs rwxr-xr-x, other files rw-r--r--, whatever the umask was;
# - every entry dated by SOURCE_DATE_EPOCH, which PackageTime.cmake sets, in UTC.
# The bytes then depend on the versions of GNU tar, gzip and zip, not on CMake's.
set(tar "${CPACK_CERCATORE_TAR}")
set(gzip "${CPACK_CERCATORE_GZIP}")
set(zip "${CPACK_CERCATORE_ZIP}")

# The same order and bytes whatever the builder's locale and time zone: a .zip records local
# time.
set(ENV{LC_ALL} C)
set(ENV{TZ} UTC0)

# run(WHAT COMMAND...): runs COMMAND, and stops packaging with its errors if it fails.
function(run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed ERROR_VARIABLE errors)
    if(failed)
        message(FATAL_ERROR "Packaging failed ${what}: ${failed}\n${errors}")
    endif()
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
    get_filename_component(name "${package}" NAME)
    if(name MATCHES "^(.+)\\.tar\\.gz$")
        set(tool_names "GNU tar and gzip")
        set(tools "${tar}" "${gzip}")
    elseif(name MATCHES "^(.+)\\.zip$")
        set(tool_names "GNU tar and zip")
        set(tools "${tar}" "${zip}")
    else()
        message(FATAL_ERROR "Packaging cannot remake ${name}: it is neither a .tar.gz nor a .zip")
    endif()
    set(top "${CMAKE_MATCH_1}")
    foreach(tool IN LISTS tools)
        if(NOT tool)
            message(FATAL_ERROR "Packaging ${name} needs ${tool_names} (Debian: tar, gzip, zip): install them, and configure again")
        endif()
    endforeach()

    set(tree "${package}.files")
    file(REMOVE_RECURSE "${tree}")
    file(ARCHIVE_EXTRACT INPUT "${package}" DESTINATION "${tree}")
    file(GLOB tops RELATIVE "${tree}" "${tree}/*")
    if(NOT tops STREQUAL top)
        message(FATAL_ERROR "Packaging expected ${name} to hold one folder, ${top}, not: ${tops}")
    endif()
    # u=rwX: a file that was made executable is a program, whatever else the umask took away.
    run("setting the modes" chmod -R u=rwX,go=rX "${tree}/${top}")
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
        run("dating the files" find "${tree}/${top}" -exec touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" {} +)
    endif()

    file(REMOVE "${package}")
    set(sorted_tar "${tar}" --sort=name --format=ustar --owner=0 --group=0 --numeric-owner)
    if(name MATCHES "\\.tar\\.gz$")
        execute_process(COMMAND ${sorted_tar} -C "${tree}" -cf - -- "${top}"
                        COMMAND "${gzip}" -9 -n
                        OUTPUT_FILE "${package}" RESULTS_VARIABLE failed ERROR_VARIABLE errors)
    else()
        # zip takes its entries in the order given: the order GNU tar sorts them in.
        execute_process(COMMAND ${sorted_tar} --quoting-style=literal -cvf /dev/null -- "${top}"
                        COMMAND "${zip}" -X -q -@ "${package}"
                        WORKING_DIRECTORY "${tree}" RESULTS_VARIABLE failed ERROR_VARIABLE errors)
    endif()
    if(NOT failed MATCHES "^0(;0)*$")
        message(FATAL_ERROR "Packaging failed to remake ${name} with ${tool_names}: ${failed}\n${errors}")
    endif()
    file(REMOVE_RECURSE "${tree}")
endforeach()
