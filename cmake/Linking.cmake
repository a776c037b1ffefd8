# How the programs are linked.
# cercatore_link_statically(<target>): when CERCATORE_STATIC is ON, links <target> so that it
#   needs no shared C or C++ runtime, where the toolchain can do that.
# cercatore_link_compactly(<target>): drops the code and data that nothing uses, and keeps the
#   link time out of Windows executables, so that two builds of one commit are the same bytes.
# cercatore_link_for_vista(<target>): names Windows Vista (6.0) in a Windows executable's PE
#   header as the oldest Windows it runs on, which is true of MinGW-w64's runtime (it imports
#   GetTickCount64): Windows XP then refuses it at once instead of failing on a missing entry
#   point. Done with GNU ld's options; an MSVC build keeps its linker's default.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)

set(cercatore_vista_options
    "LINKER:--major-os-version,6,--minor-os-version,0,--major-subsystem-version,6,--minor-subsystem-version,0")

if(NOT MSVC)
    # GNU/Linux with glibc and MinGW accept -static; toolchains that cannot
    # (macOS, for one) fail this check and link the ordinary way.
    if(CERCATORE_STATIC)
        check_linker_flag(CXX -static CERCATORE_CAN_LINK_STATIC)
    endif()
    # A section for each function and object lets the linker drop the unused ones.
    check_cxx_compiler_flag("-ffunction-sections -fdata-sections" CERCATORE_CAN_SPLIT_SECTIONS)
    check_linker_flag(CXX LINKER:--gc-sections CERCATORE_CAN_DROP_SECTIONS)
    if(WIN32)
        check_linker_flag(CXX LINKER:--no-insert-timestamp CERCATORE_CAN_OMIT_TIMESTAMP)
        check_linker_flag(CXX "${cercatore_vista_options}" CERCATORE_CAN_SET_WINDOWS_VERSION)
    endif()
endif()

# Whether cercatore_link_statically() links statically here, for the users' guide.
if(CERCATORE_STATIC AND (MSVC OR CERCATORE_CAN_LINK_STATIC))
    set(CERCATORE_LINKED_STATICALLY ON)
else()
    set(CERCATORE_LINKED_STATICALLY OFF)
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

function(cercatore_link_compactly target)
    if(CERCATORE_CAN_SPLIT_SECTIONS AND CERCATORE_CAN_DROP_SECTIONS)
        target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
        target_link_options(${target} PRIVATE LINKER:--gc-sections)
    endif()
    if(CERCATORE_CAN_OMIT_TIMESTAMP)
        target_link_options(${target} PRIVATE LINKER:--no-insert-timestamp)
    endif()
endfunction()

function(cercatore_link_for_vista target)
    if(CERCATORE_CAN_SET_WINDOWS_VERSION)
        target_link_options(${target} PRIVATE "${cercatore_vista_options}")
    endif()
endfunction()
