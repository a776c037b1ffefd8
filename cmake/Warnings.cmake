# cercatore_warnings(<target>): the project's compiler warnings on <target>, as errors when
# CERCATORE_WARNINGS_AS_ERRORS is ON. Only the project's own targets get them: GoogleTest,
# when it is built from its sources here, compiles with its own settings.
function(cercatore_warnings target)
    if(MSVC)
        target_compile_options(${target} PRIVATE /W4 /permissive-
                               $<$<BOOL:${CERCATORE_WARNINGS_AS_ERRORS}>:/WX>)
    else()
        target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion
                               $<$<BOOL:${CERCATORE_WARNINGS_AS_ERRORS}>:-Werror>)
    endif()
endfunction()
