# The users' guide that goes into the packages, README.txt: one template, doc/README.txt.in,
# with what differs between the Windows and the Linux program filled in here. The Windows
# guide has CR LF line ends, which every Notepad shows as line ends.
# A 32-bit program runs on 32-bit and 64-bit Windows, a 64-bit one on 64-bit Windows alone.
if(CERCATORE_WINDOWS_BITS EQUAL 64)
    set(CERCATORE_GUIDE_WINDOWS "Windows Vista or later, 64-bit")
else()
    set(CERCATORE_GUIDE_WINDOWS "Windows Vista or later, 32-bit or 64-bit")
endif()
if(WIN32)
    set(CERCATORE_GUIDE_HOW_TO_RUN "\
Run it from a Command Prompt. If you double-click ${PROJECT_NAME}.exe, its window
closes as soon as the program ends, before you can read it.

  1. Open a Command Prompt: press Windows+R, type cmd and press Enter.
  2. Go to the folder that holds ${PROJECT_NAME}.exe. Explorer's Extract All
     puts the package's own folder inside one named after the .zip, so for
     a .zip extracted where it was downloaded:
         cd \"%USERPROFILE%\\Downloads\\${CERCATORE_WINDOWS_PACKAGE}\"
         cd ${CERCATORE_WINDOWS_PACKAGE}
     Where another tool unpacked it into Downloads, the first line is enough.
  3. Type ${PROJECT_NAME} and press Enter.")
    if(CERCATORE_LINKED_STATICALLY)
        set(needs "It is statically linked, so it needs nothing beyond Windows itself.")
    else()
        set(needs "It needs the DLLs of the MinGW-w64 C and C++ runtime, which are not in\nthis package.")
    endif()
    # The Linux package is made on the machine that makes this one.
    set(CERCATORE_GUIDE_WHERE_IT_RUNS "\
${CERCATORE_GUIDE_WINDOWS}. ${PROJECT_NAME}.exe is a ${CERCATORE_WINDOWS_BITS}-bit program.
${needs}

For Linux there is a package of its own, ${CERCATORE_LINUX_PACKAGE}.tar.gz,
for ${CMAKE_HOST_SYSTEM_PROCESSOR} Linux.")
    set(CERCATORE_GUIDE_EXIT_STATUS "\
The exit status says whether it went well. In the Command Prompt, type
echo %ERRORLEVEL% right after it to see it.")
    # A pipe whose reader has gone fails a write there, as the messages above say.
    set(CERCATORE_GUIDE_BROKEN_PIPE "")
    set(line_ends CRLF)
else()
    set(CERCATORE_GUIDE_HOW_TO_RUN "\
Run it from a terminal: bin/${PROJECT_NAME} in the unpacked folder, or ${PROJECT_NAME}
once its bin folder is on your PATH.")
    if(CERCATORE_LINKED_STATICALLY)
        set(needs "The program is statically linked, so it needs no libraries.")
    else()
        set(needs "The program is linked dynamically: it needs the C and C++ libraries\n\
(glibc and libstdc++) of a Linux at least as new as the one it was built on.")
    endif()
    set(CERCATORE_GUIDE_WHERE_IT_RUNS "\
Any ${CMAKE_SYSTEM_PROCESSOR} Linux.
${needs}

For Windows there is a package of its own, ${CERCATORE_WINDOWS_PACKAGE}.zip,
for ${CERCATORE_GUIDE_WINDOWS}.")
    set(CERCATORE_GUIDE_EXIT_STATUS "\
The exit status says whether it went well. In a shell, type echo $? right
after it to see it.")
    set(CERCATORE_GUIDE_BROKEN_PIPE "
When the output goes into a pipe whose reader has already gone, and SIGPIPE
has its default action, the system stops the program with that signal. It
writes no message then, and a shell reports exit status 141. The same goes
for a file that the output would take past the file-size limit (ulimit -f)
where SIGXFSZ has its default action: a shell reports 153. Where the signal
is ignored, the write fails instead, with the first message above.
")
    set(line_ends UNIX)
endif()
# configure_file gives its line ends to the template's lines, not to those inside a variable:
# a second pass gives them to every line.
configure_file(${PROJECT_SOURCE_DIR}/doc/README.txt.in CMakeFiles/README.txt @ONLY)
configure_file(${PROJECT_BINARY_DIR}/CMakeFiles/README.txt README.txt @ONLY NEWLINE_STYLE ${line_ends})
