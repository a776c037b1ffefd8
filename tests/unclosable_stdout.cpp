// Runs a program whose standard output cannot be closed, as a file system does that reports a
// write error only when the file is closed. Windows only.
// Usage: unclosable_stdout PROGRAM
// The program gets this process's standard output, protected from closing: it can write to it,
// but CloseHandle, and so _close(1), fails. This exits with the program's exit status, or with
// 2 when it cannot run the program.

#include <windows.h>

#include <iostream>
#include <string>

namespace {

constexpr int cannot_run = 2;

// An inheritable copy of one of this process's standard handles.
HANDLE inheritable(DWORD standard_handle) {
    HANDLE copy = nullptr;
    const HANDLE self = GetCurrentProcess();
    if (DuplicateHandle(self, GetStdHandle(standard_handle), self, &copy, 0, TRUE,
                        DUPLICATE_SAME_ACCESS) == 0) {
        return nullptr;
    }
    return copy;
}

int fail(const char* what) {
    std::cerr << "unclosable_stdout: " << what << " failed, error " << GetLastError() << '\n';
    return cannot_run;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::cerr << "usage: unclosable_stdout PROGRAM\n";
        return cannot_run;
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritable(STD_INPUT_HANDLE);
    startup.hStdOutput = inheritable(STD_OUTPUT_HANDLE);
    startup.hStdError = inheritable(STD_ERROR_HANDLE);
    if (startup.hStdOutput == nullptr || startup.hStdError == nullptr) {
        return fail("DuplicateHandle");
    }
    // The child inherits the handle with its flags.
    if (SetHandleInformation(startup.hStdOutput, HANDLE_FLAG_PROTECT_FROM_CLOSE,
                             HANDLE_FLAG_PROTECT_FROM_CLOSE) == 0) {
        return fail("SetHandleInformation");
    }

    std::string command_line = std::string("\"") + argv[1] + "\"";
    PROCESS_INFORMATION child{};
    if (CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &child) == 0) {
        return fail("CreateProcess");
    }
    DWORD status = cannot_run;
    if (WaitForSingleObject(child.hProcess, INFINITE) != WAIT_OBJECT_0 ||
        GetExitCodeProcess(child.hProcess, &status) == 0) {
        return fail("waiting for the program");
    }
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return static_cast<int>(status);
}
