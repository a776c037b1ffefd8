# ctest's own listing of a build's tests (ctest --show-only=json-v1), as the checks of the listed
# tests read it: tests/unit_tests_test.cmake and tests/in_run_test.cmake.

# read_listing(VARIABLE): the listing in the file LISTING where that is given, or else the one that
# CTEST gives of the build in BUILD_DIR.
function(read_listing variable)
    if(DEFINED LISTING)
        file(READ "${LISTING}" listing)
    else()
        execute_process(COMMAND "${CTEST}" --test-dir "${BUILD_DIR}" --show-only=json-v1
                        OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE failed_to_list)
        if(failed_to_list)
            message(FATAL_ERROR "ctest cannot list the tests of ${BUILD_DIR}: ${failed_to_list}\n${errors}")
        endif()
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
