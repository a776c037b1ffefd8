// A stand-in for the program, to prove its tests: it writes what the build's facts say the program
// writes, as the program does, each line with one write, and then closes standard output, checking
// each, and failing with the program's message and status. Or it plants one fault, that its first
// argument names, for a test to catch:
//   none                 no fault
//   wrong_byte           the first line's first byte is another
//   no_verdict_space     the verdict lacks its last character
//   ignores_last_write   a failure of the last write goes unseen
//   ignores_close        a failure of the close goes unseen
// Usage: stand_in FAULT FACTS [ARGUMENT...]   (FACTS: tests/CMakeLists.txt writes it). POSIX only.

#include <unistd.h>

#include <array>
#include <cstddef>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int failed = 1;
constexpr int cannot_run = 2;

// NAME VALUE lines.
std::map<std::string, std::string> read_facts(const std::string& path) {
    std::map<std::string, std::string> facts;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        const std::string::size_type space = line.find(' ');
        if (space != std::string::npos) {
            facts[line.substr(0, space)] = line.substr(space + 1);
        }
    }
    return facts;
}

bool write_all(const std::string& text) {
    const ssize_t written = write(STDOUT_FILENO, text.data(), text.size());
    return written == static_cast<ssize_t>(text.size());
}

int fail(const std::string& message) {
    const std::string line = message + '\n';
    static_cast<void>(write(STDERR_FILENO, line.data(), line.size()));
    return failed;
}

} // namespace

int main(int argc, char* argv[]) {
    const std::vector<std::string> arguments(argv, std::next(argv, argc));
    if (arguments.size() < 3) {
        std::cerr << "usage: stand_in FAULT FACTS [ARGUMENT...]\n";
        return cannot_run;
    }
    const std::string& fault = arguments.at(1);
    auto facts = read_facts(arguments.at(2));
    if (facts["first_line"].empty() || facts["write_error"].empty()) {
        std::cerr << "stand_in: no program's texts in " << arguments.at(2) << '\n';
        return cannot_run;
    }
    std::array<std::string, 3> lines = {facts["first_line"] + '\n', facts["second_line"] + '\n',
                                        facts["verdict"]};
    if (facts["verdict_line_end"] == "yes") {
        lines.back() += '\n';
    }
    if (fault == "wrong_byte") {
        lines.front().front() = lines.front().front() == 'x' ? 'y' : 'x';
    } else if (fault == "no_verdict_space") {
        lines.back().pop_back();
    } else if (fault != "none" && fault != "ignores_last_write" && fault != "ignores_close") {
        std::cerr << "stand_in: no such fault: " << fault << '\n';
        return cannot_run;
    }

    for (std::size_t line = 0; line < lines.size(); ++line) {
        const bool last = line + 1 == lines.size();
        if (!write_all(lines.at(line)) && !(last && fault == "ignores_last_write")) {
            return fail(facts["write_error"]);
        }
    }
    if (close(STDOUT_FILENO) != 0 && fault != "ignores_close") {
        return fail(facts["write_error"]);
    }
    return 0;
}
