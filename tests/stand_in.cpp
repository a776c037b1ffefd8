// A stand-in for the program, to prove its tests: it writes what the build's facts say the program
// writes, as the program does, each line with one write, and then closes standard output, checking
// each, and failing with the program's message and status. Like the test build of the program, it
// says how many allocations it makes (CERCATORE_COUNT_ALLOCATIONS) and fails the one chosen
// (CERCATORE_FAIL_ALLOCATION), counting them as the program makes them: for each text longer than
// a string holds inside, one as the text is made, before the report, and one for the searcher's
// copy, after it. Or it plants one fault, that its first argument names, for a test to catch:
//   none                 no fault
//   wrong_byte           the first line's first byte is another
//   no_verdict_space     the verdict lacks its last character
//   reads_arguments      given arguments, it fails, as for an unknown option
//   needs_stdin          with standard input closed, it fails
//   wrong_status         a failure gives status 2, not 1
//   silent_failure       a failure gives its status without trying to write its message
//   ignores_sigxfsz      it ignores SIGXFSZ, so that a file-size limit cannot end it
//   one_write            the whole output goes in one write
//   ignores_last_write   a failure of the last write goes unseen
//   ignores_close        a failure of the close goes unseen
//   leaks                it loses a block of memory
//   extra_allocation     it makes one allocation more than the program, after the report
//   unseen_no_memory     a failed allocation goes unseen
// Usage: stand_in FAULT FACTS [ARGUMENT...]   (FACTS: tests/CMakeLists.txt writes it). POSIX only.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int cannot_run = 2;

constexpr std::array<std::string_view, 14> faults = {
    "none",          "wrong_byte",     "no_verdict_space", "reads_arguments", "needs_stdin",
    "wrong_status",  "silent_failure", "ignores_sigxfsz",  "one_write",       "ignores_last_write",
    "ignores_close", "leaks",          "extra_allocation", "unseen_no_memory"};

using Facts = std::map<std::string, std::string>;

// NAME VALUE lines.
Facts read_facts(const std::string& path) {
    Facts facts;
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

// The allocation that CERCATORE_FAIL_ALLOCATION chooses, counted from 1; 0 for none.
std::size_t allocation_to_fail() {
    constexpr int decimal = 10;
    const char* const value = std::getenv("CERCATORE_FAIL_ALLOCATION");
    return value == nullptr ? 0 : static_cast<std::size_t>(std::strtoul(value, nullptr, decimal));
}

// The texts that do not fit inside a string, each of which the program allocates twice.
std::size_t long_texts(Facts& facts) {
    std::size_t count = 0;
    for (const char* const text : {"prima", "seconda"}) {
        if (facts[text].size() > std::string().capacity()) {
            ++count;
        }
    }
    return count;
}

// What it writes, each item with one write.
std::vector<std::string> output(Facts& facts, const std::string& fault) {
    std::vector<std::string> lines = {facts["first_line"] + '\n', facts["second_line"] + '\n',
                                      facts["verdict"]};
    if (facts["verdict_line_end"] == "yes") {
        lines.back() += '\n';
    }
    if (fault == "wrong_byte") {
        lines.front().front() = lines.front().front() == 'x' ? 'y' : 'x';
    } else if (fault == "no_verdict_space") {
        lines.back().pop_back();
    } else if (fault == "one_write") {
        lines = {lines.at(0) + lines.at(1) + lines.at(2)};
    }
    return lines;
}

char* volatile lost = nullptr; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// The faults planted before the output.
void plant_at_start(const std::string& fault) {
    if (fault == "ignores_sigxfsz") {
        static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
    } else if (fault == "leaks") {
        constexpr std::size_t block = 64;
        lost = new char[block]; // NOLINT(cppcoreguidelines-owning-memory)
        lost = nullptr;
    }
}

// Why it cannot run as given, or "" where it can.
std::string usage_problem(const std::vector<std::string>& arguments, Facts& facts) {
    if (arguments.size() < 3) {
        return "usage: stand_in FAULT FACTS [ARGUMENT...]";
    }
    if (facts["first_line"].empty() || facts["write_error"].empty() || facts["no_memory"].empty()) {
        return "stand_in: no program's texts in " + arguments.at(2);
    }
    if (std::find(faults.begin(), faults.end(), arguments.at(1)) == faults.end()) {
        return "stand_in: no such fault: " + arguments.at(1);
    }
    return "";
}

} // namespace

int main(int argc, char* argv[]) {
    const std::vector<std::string> arguments(argv, std::next(argv, argc));
    auto facts = arguments.size() < 3 ? Facts() : read_facts(arguments.at(2));
    const std::string problem = usage_problem(arguments, facts);
    if (!problem.empty()) {
        std::cerr << problem << '\n';
        return cannot_run;
    }
    const std::string& fault = arguments.at(1);
    const auto fail = [&fault](const std::string& message) {
        if (fault != "silent_failure") {
            const std::string line = message + '\n';
            static_cast<void>(write(STDERR_FILENO, line.data(), line.size()));
        }
        return fault == "wrong_status" ? 2 : 1;
    };
    if (fault == "reads_arguments" && arguments.size() > 3) {
        std::cerr << "stand_in: unknown option " << arguments.at(3) << '\n';
        return cannot_run;
    }
    struct stat input {};
    if (fault == "needs_stdin" && fstat(STDIN_FILENO, &input) != 0) {
        return fail(facts["write_error"]);
    }
    plant_at_start(fault);

    const std::size_t before_report = long_texts(facts);
    const std::size_t allocations = 2 * before_report + (fault == "extra_allocation" ? 1 : 0);
    const std::size_t to_fail = fault == "unseen_no_memory" ? 0 : allocation_to_fail();
    if (to_fail >= 1 && to_fail <= before_report) {
        return fail(facts["no_memory"]);
    }
    const std::vector<std::string> lines = output(facts, fault);
    for (std::size_t line = 0; line < lines.size(); ++line) {
        const bool last = line + 1 == lines.size();
        if (last && to_fail > before_report && to_fail <= allocations) {
            return fail(facts["no_memory"]);
        }
        if (!write_all(lines.at(line)) && !(last && fault == "ignores_last_write")) {
            return fail(facts["write_error"]);
        }
    }
    if (close(STDOUT_FILENO) != 0 && fault != "ignores_close") {
        return fail(facts["write_error"]);
    }
    if (std::getenv("CERCATORE_COUNT_ALLOCATIONS") != nullptr) {
        std::cerr << allocations << " stand-in " << std::string().capacity() << '\n';
    }
    return 0;
}
