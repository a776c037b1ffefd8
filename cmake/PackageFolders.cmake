# Run by cpack once it has staged a package's files, before it packs them: every folder gets
# the mode rwxr-xr-x, which the archive then records, where the builder's umask set it before.
# The files' modes are set where the files are made: by install() for the binary packages,
# from git for the source package (PackageTime.cmake).
set(folders "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(entry IN LISTS entries)
    if(IS_DIRECTORY "${entry}")
        list(APPEND folders "${entry}")
    endif()
endforeach()
file(CHMOD ${folders} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
