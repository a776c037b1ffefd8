// Ends its main thread while a second thread sleeps on, as a Windows service may. Windows ends a
// process with its last thread, so this one lives on; under wine it is a Linux process whose main
// thread has ended, which only its live thread shows as a process of the prefix.

#include <windows.h>

namespace {

DWORD WINAPI sleep_on(LPVOID /*unused*/) {
    Sleep(INFINITE);
    return 0;
}

} // namespace

int main() {
    if (CreateThread(nullptr, 0, sleep_on, nullptr, 0, nullptr) == nullptr) {
        return 1;
    }
    ExitThread(0);
}
