# ctest's own listing of a build's tests (ctest --show-only=json-v1), as the checks of the listed
# tests read it: tests/unit_tests_test.cmake, tests/in_run_test.cmake, and through
#   cmake -D CTEST=... -D BUILD_DIR=... -P ctest_listing.cmake
# which prints the names of the tests, one a line, tests/test_names_test.sh and
# tests/without_googletest_test.sh.
#
# ctest writes its records (Testing/Temporary/LastTest.log) into the folder it lists, also for a
# listing: the build's would then hold a listing in place of the last run, whose log a user reads.
# So it lists a copy of the build's test files, in a folder of its own.

# copy_test_files(FROM TO): the test files of the build folder FROM, and of the folders that they
# name as theirs (subdirs), in TO.
function(copy_test_files from to)
    if(NOT EXISTS "${from}/CTestTestfile.cmake")
        message(FATAL_ERROR "${from} holds no tests for ctest to list (no CTestTestfile.cmake)")
    endif()
    file(COPY "${from}/CTestTestfile.cmake" DESTINATION "${to}")
    file(STRINGS "${from}/CTestTestfile.cmake" folders REGEX "^subdirs\\(")
    foreach(folder IN LISTS folders)
        string(REGEX REPLACE "^subdirs\\(\"?([^\")]*)\"?\\)$" "\\1" folder "${folder}")
        if(IS_ABSOLUTE "${folder}")
            file(RELATIVE_PATH folder "${from}" "${folder}")
        endif()
        copy_test_files("${from}/${folder}" "${to}/${folder}")
    endforeach()
endfunction()

# read_listing(VARIABLE): the listing that CTEST gives of the build in BUILD_DIR.
function(read_listing variable)
    string(RANDOM LENGTH 12 id)
    set(copy "${BUILD_DIR}/ctest_listing.${id}")
    copy_test_files("${BUILD_DIR}" "${copy}")
    execute_process(COMMAND "${CTEST}" --test-dir "${copy}" --show-only=json-v1
                    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE failed_to_list)
    file(REMOVE_RECURSE "${copy}")
    if(failed_to_list)
        message(FATAL_ERROR "ctest cannot list the tests of ${BUILD_DIR}: ${failed_to_list}\n${errors}")
    endif()
    set(${variable} "${listing}" PARENT_SCOPE)
endfunction()

# listed_property(LISTING TEST NAME VARIABLE): the value, as JSON, of the property NAME of the
# test at index TEST in LISTING, or "" where it has no such property.
function(listed_property listing test name variable)
    set(value "")
    string(JSON properties ERROR_VARIABLE no_properties LENGTH "${listing}" tests ${test} properties)
    if(NOT no_properties AND properties GREATER 0)
        math(EXPR last "${properties} - 1")
        foreach(property RANGE ${last})
            string(JSON property_name GET "${listing}" tests ${test} properties ${property} name)
            if(property_name STREQUAL name)
                string(JSON value GET "${listing}" tests ${test} properties ${property} value)
            endif()
        endforeach()
    endif()
    set(${variable} "${value}" PARENT_SCOPE)
endfunction()

# Run as a script of its own, it prints the names.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    read_listing(listing)
    string(JSON tests LENGTH "${listing}" tests)
    if(tests GREATER 0)
        math(EXPR last "${tests} - 1")
        foreach(test RANGE ${last})
            string(JSON name GET "${listing}" tests ${test} name)
            execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${name}")
        endforeach()
    endif()
endif()
