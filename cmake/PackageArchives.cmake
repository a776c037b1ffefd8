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

# The same order and bytes whatever the builder's locale and time zone: the packers run in the C
# locale, and in UTC, as a .zip records local time. CMake itself needs a UTF-8 locale, whatever
# the builder's: in the C locale its extraction writes nothing into a folder whose path holds
# letters beyond ASCII, as an Italian's may.
set(ENV{LC_ALL} C.UTF-8)
set(ENV{TZ} UTC0)
set(in_c env LC_ALL=C)

# stop(WHY...): stops packaging, leaving no package that looks whole: cpack would go on to copy
# whatever is left of it into the build folder, and write its checksum. cpack then says that it
# cannot copy or make the package: the message says that this follows from it.
macro(stop)
    file(REMOVE "${package}")
    string(CONCAT why ${ARGN})
    message(FATAL_ERROR "Packaging ${name} stopped: ${why}\nCPack's errors after this one follow from it: "
                        "no package is left.")
endmacro()
# run(WHAT COMMAND...): runs COMMAND, and stops packaging with its errors if it fails.
function(run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed ERROR_VARIABLE errors)
    if(failed)
        stop("${what} failed: ${failed}\n${errors}")
    endif()
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
    get_filename_component(name "${package}" NAME)
    # The package and checksum of an earlier build go first, so that a failure leaves neither.
    file(REMOVE "${CPACK_PACKAGE_DIRECTORY}/${name}" "${CPACK_PACKAGE_DIRECTORY}/${name}.sha256")
    if(name MATCHES "^(.+)\\.tar\\.gz$")
        set(packer "gzip")
    elseif(name MATCHES "^(.+)\\.zip$")
        set(packer "zip")
    else()
        stop("it is neither a .tar.gz nor a .zip")
    endif()
    set(top "${CMAKE_MATCH_1}")
    # cpack -G ZIP in a build for Linux: no zip is looked for there, as it makes no Windows package.
    if(packer STREQUAL "zip" AND NOT CPACK_CERCATORE_WINDOWS)
        stop("this build makes no .zip: it is a build for ${CPACK_SYSTEM_NAME}, whose package is a .tar.gz, "
             "and the Windows package is made by a Windows build, such as the windows-release preset's")
    endif()
    set(tool_names "GNU tar" ${packer})
    set(tools "${tar}" "${${packer}}")
    foreach(tool_name tool IN ZIP_LISTS tool_names tools)
        if(NOT tool)
            stop("it needs ${tool_name}, which configuring did not find: install it "
                 "(Debian: tar, gzip, zip), and configure again")
        elseif(NOT EXISTS "${tool}")
            stop("it needs ${tool_name}, and ${tool}, which configuring found, is gone: install it "
                 "(Debian: tar, gzip, zip), and configure again")
        endif()
    endforeach()

    set(tree "${package}.files")
    file(REMOVE_RECURSE "${tree}")
    file(ARCHIVE_EXTRACT INPUT "${package}" DESTINATION "${tree}")
    file(GLOB tops RELATIVE "${tree}" "${tree}/*")
    if(NOT tops)
        stop("CMake extracted no file from it into ${tree}")
    elseif(NOT tops STREQUAL top)
        stop("it was expected to hold one folder, ${top}, not: ${tops}")
    endif()
    # u=rwX: a file that was made executable is a program, whatever else the umask took away.
    run("setting the modes" chmod -R u=rwX,go=rX "${tree}/${top}")
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
        run("dating the files" find "${tree}/${top}" -exec touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" {} +)
    endif()

    file(REMOVE "${package}")
    set(sorted_tar ${in_c} "${tar}" --sort=name --format=ustar --owner=0 --group=0 --numeric-owner)
    if(packer STREQUAL "gzip")
        execute_process(COMMAND ${sorted_tar} -C "${tree}" -cf - -- "${top}"
                        COMMAND "${gzip}" -9 -n
                        OUTPUT_FILE "${package}" RESULTS_VARIABLE results ERROR_VARIABLE errors)
    else()
        # zip takes its entries in the order given: the order GNU tar sorts them in.
        execute_process(COMMAND ${sorted_tar} --quoting-style=literal -cvf /dev/null -- "${top}"
                        COMMAND ${in_c} "${zip}" -X -q -@ "${package}"
                        WORKING_DIRECTORY "${tree}" RESULTS_VARIABLE results ERROR_VARIABLE errors)
    endif()
    # Each tool's result is the status it exited with, or why it could not run or was ended. A
    # packer that fails ends tar with SIGPIPE as it writes: the last tool that failed is named.
    set(failure "")
    foreach(tool_name tool result IN ZIP_LISTS tool_names tools results)
        if(NOT result STREQUAL "0" AND NOT result STREQUAL "")
            set(failure "${tool_name} (${tool}) failed: ${result}")
        endif()
    endforeach()
    if(failure)
        stop("${failure}\n${errors}")
    endif()
    file(REMOVE_RECURSE "${tree}")
endforeach()
