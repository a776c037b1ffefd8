# Run as a test, with -D CTEST=... -D BUILD_DIR=...: in ctest's own listing of the build's tests,
# every unit test of classe passes only on GoogleTest's word that its case passed, and not on its
# exit status: wine can end with status 0 without running a case at all. The unit tests are the
# ones that GoogleTest's discovery registers, each naming its case with --gtest_filter.
#
# GoogleTest's word is the line it prints for one case that passed. Each unit test's pass
# expression must find it in the output of a passing case, and find nothing in what GoogleTest
# prints for a case that failed or was skipped, or for a filter that matched no case.
set(a_case_that_passed [=[
[==========] Running 1 test from 1 test suite.
[ RUN      ] ClasseTest.Passes
[       OK ] ClasseTest.Passes (0 ms)
[==========] 1 test from 1 test suite ran. (0 ms total)
[  PASSED  ] 1 test.
]=])
set(a_case_that_failed [=[
[==========] Running 1 test from 1 test suite.
[ RUN      ] ClasseTest.Fails
classe_test.cpp:1: Failure
[  FAILED  ] ClasseTest.Fails (0 ms)
[==========] 1 test from 1 test suite ran. (0 ms total)
[  PASSED  ] 0 tests.
[  FAILED  ] 1 test, listed below:
[  FAILED  ] ClasseTest.Fails

 1 FAILED TEST
]=])
set(a_case_that_was_skipped [=[
[==========] Running 1 test from 1 test suite.
[ RUN      ] ClasseTest.Skips
[  SKIPPED ] ClasseTest.Skips (0 ms)
[==========] 1 test from 1 test suite ran. (0 ms total)
[  PASSED  ] 0 tests.
[  SKIPPED ] 1 test, listed below:
[  SKIPPED ] ClasseTest.Skips
]=])
set(a_filter_that_matched_nothing [=[
Note: Google Test filter = NoSuchCase
[==========] Running 0 tests from 0 test suites.
[==========] 0 tests from 0 test suites ran. (0 ms total)
[  PASSED  ] 0 tests.
]=])

execute_process(COMMAND "${CTEST}" --test-dir "${BUILD_DIR}" --show-only=json-v1
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE failed_to_list)
if(failed_to_list)
    message(FATAL_ERROR "ctest cannot list the tests of ${BUILD_DIR}: ${failed_to_list}\n${errors}")
endif()

# Every problem is said with these words, which fail the test whatever the message's kind.
set(problem "does not pass on GoogleTest's word alone")
set(unit_tests 0)
string(JSON tests LENGTH "${listing}" tests)
math(EXPR last "${tests} - 1")
foreach(test RANGE ${last})
    string(JSON name GET "${listing}" tests ${test} name)
    string(JSON arguments ERROR_VARIABLE no_command LENGTH "${listing}" tests ${test} command)
    set(unit_test FALSE)
    if(NOT no_command)
        math(EXPR last_argument "${arguments} - 1")
        foreach(argument RANGE ${last_argument})
            string(JSON value GET "${listing}" tests ${test} command ${argument})
            if(value MATCHES "^--gtest_filter=")
                set(unit_test TRUE)
            endif()
        endforeach()
    endif()
    if(NOT unit_test)
        continue()
    endif()
    math(EXPR unit_tests "${unit_tests} + 1")

    set(expression "")
    string(JSON properties ERROR_VARIABLE no_properties LENGTH "${listing}" tests ${test} properties)
    if(properties)
        math(EXPR last_property "${properties} - 1")
        foreach(property RANGE ${last_property})
            string(JSON property_name GET "${listing}" tests ${test} properties ${property} name)
            if(property_name STREQUAL "PASS_REGULAR_EXPRESSION")
                string(JSON expression GET "${listing}" tests ${test} properties ${property} value 0)
            endif()
        endforeach()
    endif()
    if(expression STREQUAL "")
        message(SEND_ERROR "${name} ${problem}: it has no pass expression, and passes on its exit status")
        continue()
    endif()
    if(NOT a_case_that_passed MATCHES "${expression}")
        message(SEND_ERROR "${name} ${problem}: \"${expression}\" does not find it in a passing case")
    endif()
    foreach(output IN ITEMS a_case_that_failed a_case_that_was_skipped a_filter_that_matched_nothing)
        if(${output} MATCHES "${expression}")
            string(REPLACE "_" " " what "${output}")
            message(SEND_ERROR "${name} ${problem}: \"${expression}\" passes ${what}")
        endif()
    endforeach()
endforeach()
if(unit_tests EQUAL 0)
    message(FATAL_ERROR "ctest lists no unit test of classe in ${BUILD_DIR}, so each ${problem}")
endif()
message(STATUS "${unit_tests} unit tests, each passing only on GoogleTest's word that its case passed")
