# The program's texts, read from its sources, SOURCE_DIR/src/main.cpp and SOURCE_DIR/src/classe.hpp:
# the fixed texts, the report lines and the verdict they give, whether the verdict ends its line,
# and the messages. Each is the one string literal that its place in the source holds, whatever the
# form of its statement; a place that holds none, or more than one, stops configuring, naming it.
# Sets program_texts to them, NAME VALUE a line. tests/CMakeLists.txt includes it; run as
#   cmake -D SOURCE_DIR=DIR -D TEXTS=FILE -P program_texts.cmake
# it writes them into FILE, as tests/facts_checks_test.sh has it do on stand-in sources.
# source_text(VARIABLE FILE REGEX): the one string literal that REGEX captures in FILE.
function(source_text variable file regex)
    file(READ ${SOURCE_DIR}/${file} source)
    string(REGEX MATCH "${regex}" found "${source}")
    set(text "${CMAKE_MATCH_1}")
    string(FIND "${source}" "${found}" at)
    string(LENGTH "${found}" length)
    math(EXPR after "${at} + ${length}")
    string(SUBSTRING "${source}" ${after} -1 rest)
    if(found STREQUAL "" OR rest MATCHES "${regex}")
        message(FATAL_ERROR "Cannot read ${variable} from ${file}: not one match of ${regex}")
    endif()
    set(${variable} "${text}" PARENT_SCOPE)
endfunction()
set(literal "\"([^\"]*)\"")
# What a text's statement says, whatever its form: its literal, and whether it ends the line.
foreach(text prima seconda)
    source_text(${text} src/main.cpp "[ (]${text} *[={(] *${literal}")
endforeach()
# Each report line: the two literals written on either side of the text's length.
foreach(line first:prima:1 second:seconda:2)
    string(REPLACE ":" ";" line "${line}")
    list(GET line 0 name)
    list(GET line 1 text)
    list(GET line 2 digit)
    source_text(before src/main.cpp "${literal} << lunghezza${digit}[^0-9]")
    source_text(after src/main.cpp "[^0-9]lunghezza${digit} << ${literal}")
    string(REGEX REPLACE "\\\\n$" "" after "${after}")
    string(LENGTH "${${text}}" length)
    set(${name}_line "${before}${length}${after}")
endforeach()
# The verdict: what cercatore writes in the branch where the second text is found (posizione is not
# -1), or in the other, and whether that statement ends its line.
string(FIND "${prima}" "${seconda}" position)
if(position EQUAL -1)
    set(branch "} else {")
else()
    set(branch "posizione != -1\\) {")
endif()
source_text(verdict src/classe.hpp "${branch}[^}]*std::cout << ${literal}")
source_text(verdict_rest src/classe.hpp "${branch}[^}]*std::cout << \"[^\"]*\"([^;]*);")
if(verdict MATCHES "\\\\n$" OR verdict_rest MATCHES "std::endl|'\\\\n'|\"\\\\n\"")
    set(verdict_line_end yes)
else()
    set(verdict_line_end no)
endif()
string(REGEX REPLACE "\\\\n$" "" verdict "${verdict}")
# The messages: the two texts written to standard error, the one in the handler of a failed
# allocation and the other.
source_text(no_memory src/main.cpp "bad_alloc&\\) {[^}]*std::cerr << ${literal}")
file(READ ${SOURCE_DIR}/src/main.cpp source)
string(REGEX MATCHALL "std::cerr << ${literal}" messages "${source}")
list(REMOVE_ITEM messages "std::cerr << \"${no_memory}\"")
list(LENGTH messages count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "Cannot read write_error from src/main.cpp: not one message to std::cerr besides ${no_memory}")
endif()
string(REGEX REPLACE "^std::cerr << ${literal}$" "\\1" write_error "${messages}")
set(program_texts "prima ${prima}
seconda ${seconda}
first_line ${first_line}
second_line ${second_line}
verdict ${verdict}
verdict_line_end ${verdict_line_end}
write_error ${write_error}
no_memory ${no_memory}
")
if(CMAKE_SCRIPT_MODE_FILE)
    file(WRITE "${TEXTS}" "${program_texts}")
endif()
