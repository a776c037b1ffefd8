# Run as a test, with -D CTEST=... -D BUILD_DIR=... -D SKIPS_ITSELF=...: in ctest's own listing of
# the build's tests, every unit test of classe passes by its exit status alone, which under wine is
# tests/wine.sh's: the program's, or 125 where wine.sh failed itself, whatever the program wrote.
# The unit tests are the ones that GoogleTest's discovery registers, each naming its case with
# --gtest_filter.
#
# No unit test may have a pass expression: with one, ctest ignores the status. And a unit test's
# command must pass for its own case, and fail by the program's own status for a failure, 1,
# where GoogleTest's own main would give 0: for a filter that matches no case, and with its
# program replaced by SKIPS_ITSELF, a program of the unit tests' main whose one case skips itself.
if(NOT DEFINED SKIPS_ITSELF)
    message(FATAL_ERROR "Usage: cmake -D CTEST=... -D BUILD_DIR=... -D SKIPS_ITSELF=... -P unit_tests_test.cmake")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/ctest_listing.cmake)
read_listing(listing)

# Every problem is said with these words, which fail the test whatever the message's kind.
set(problem "does not pass by its status alone")
set(problems FALSE)
# report(TEXT): the unit test ${name} has the problem that TEXT says.
function(report text)
    message(SEND_ERROR "${name} ${problem}: ${text}")
    set(problems TRUE PARENT_SCOPE)
endfunction()
set(unit_tests 0)
string(JSON tests LENGTH "${listing}" tests)
math(EXPR last "${tests} - 1")
foreach(test RANGE ${last})
    string(JSON name GET "${listing}" tests ${test} name)
    string(JSON arguments ERROR_VARIABLE no_command LENGTH "${listing}" tests ${test} command)
    set(command "")
    set(unit_test FALSE)
    if(NOT no_command)
        math(EXPR last_argument "${arguments} - 1")
        foreach(argument RANGE ${last_argument})
            string(JSON value GET "${listing}" tests ${test} command ${argument})
            # The program is the word before the filter, as GoogleTest's discovery registers it.
            if(value MATCHES "^--gtest_filter=" AND NOT unit_test)
                set(unit_test TRUE)
                math(EXPR program_at "${argument} - 1")
            endif()
            list(APPEND command "${value}")
        endforeach()
    endif()
    if(NOT unit_test)
        continue()
    endif()
    math(EXPR unit_tests "${unit_tests} + 1")

    listed_property("${listing}" ${test} PASS_REGULAR_EXPRESSION pass_expression)
    if(pass_expression)
        report("it has a pass expression, and ctest ignores its status")
    endif()

    # The first unit test's command, as ctest runs it, with a filter that matches nothing, and with
    # the program that skips its case.
    if(unit_tests EQUAL 1)
        execute_process(COMMAND ${command} OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            report("its command fails with ${status}:\n${output}")
        endif()
        # The failure must be the program's own, 1: any other status, such as the 125 of
        # tests/wine.sh where it could not run the program, is not that failure.
        list(TRANSFORM command REPLACE "^--gtest_filter=.*" "--gtest_filter=NoSuchCase")
        execute_process(COMMAND ${command} OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
        if(status EQUAL 0)
            report("its command passes with a filter that matches no case")
        elseif(NOT status EQUAL 1)
            report("with a filter that matches no case, its command fails with \
${status}, not with the program's own failure, 1:\n${output}")
        endif()
        # GoogleTest's own main gives 0 also where every case chosen skipped itself.
        list(REMOVE_AT command ${program_at})
        list(INSERT command ${program_at} "${SKIPS_ITSELF}")
        list(TRANSFORM command REPLACE "^--gtest_filter=.*" "--gtest_filter=*")
        execute_process(COMMAND ${command} OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
        if(NOT output MATCHES "SKIPPED")
            report("${SKIPS_ITSELF} did not skip its case, so it proves \
nothing of the unit tests' main (status ${status}):\n${output}")
        elseif(status EQUAL 0)
            report("the unit tests' main passes a run whose one case \
skips itself, as ${SKIPS_ITSELF} shows")
        elseif(NOT status EQUAL 1)
            report("with a case that skips itself, its command fails with \
${status}, not with the program's own failure, 1:\n${output}")
        endif()
    endif()
endforeach()
if(unit_tests EQUAL 0)
    message(FATAL_ERROR "ctest lists no unit test of classe in ${BUILD_DIR}, so each ${problem}")
endif()
if(NOT problems)
    message(STATUS "${unit_tests} unit tests, each passing by its exit status alone")
endif()
