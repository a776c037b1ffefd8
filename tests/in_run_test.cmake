# Run as a test, with -D CTEST=... -D BUILD_DIR=...: in ctest's own listing of the build's tests,
# every test that runs a Windows program (its label wine) runs in its ctest's run or not at all: it
# requires the fixture wine, which starts the run, and has WINE_SH_RUN=required, with which wine.sh
# refuses to run its program outside that run.

include(${CMAKE_CURRENT_LIST_DIR}/ctest_listing.cmake)

# unruly(LISTING VARIABLE): the names of the tests with the label wine in LISTING that lack either.
function(unruly listing variable)
    set(found "")
    set(wine_tests 0)
    string(JSON tests LENGTH "${listing}" tests)
    math(EXPR last "${tests} - 1")
    foreach(test RANGE ${last})
        string(JSON name GET "${listing}" tests ${test} name)
        listed_property("${listing}" ${test} LABELS labels)
        listed_property("${listing}" ${test} ENVIRONMENT environment)
        listed_property("${listing}" ${test} FIXTURES_REQUIRED fixtures)
        if(NOT labels MATCHES "\"wine\"")
            continue()
        endif()
        math(EXPR wine_tests "${wine_tests} + 1")
        if(NOT environment MATCHES "\"WINE_SH_RUN=required\"" OR NOT fixtures MATCHES "\"wine\"")
            list(APPEND found "${name}")
        endif()
    endforeach()
    if(wine_tests EQUAL 0)
        set(found "no test with the label wine")
    endif()
    set(${variable} "${found}" PARENT_SCOPE)
endfunction()

read_listing(listing)
unruly("${listing}" found)
if(found)
    message(FATAL_ERROR "These run a Windows program, but not in their ctest's run alone (the fixture wine "
                        "and WINE_SH_RUN=required): ${found}")
endif()
message(STATUS "Every test with the label wine requires the fixture wine and WINE_SH_RUN=required")
