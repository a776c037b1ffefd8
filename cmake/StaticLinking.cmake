# cercatore_link_statically(<target>): when CERCATORE_STATIC is ON, link <target>
# so that it needs no shared C or C++ runtime, where the toolchain can do that.
include(CheckLinkerFlag)

if(CERCATORE_STATIC AND NOT MSVC)
    # GNU/Linux with glibc and MinGW accept -static; toolchains that cannot
    # (macOS, for one) fail this check and link the ordinary way.
    check_linker_flag(CXX -static CERCATORE_CAN_LINK_STATIC)
endif()

function(cercatore_link_statically target)
    if(NOT CERCATORE_STATIC)
        return()
    endif()
    if(MSVC)
        set_property(TARGET ${target} PROPERTY MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
    elseif(CERCATORE_CAN_LINK_STATIC)
        target_link_options(${target} PRIVATE -static)
    endif()
endfunction()
