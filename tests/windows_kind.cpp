// Says which Windows this 32-bit program runs on, as Windows itself tells it: "64-bit Windows"
// when the program runs through WoW64, else "32-bit Windows".

#include <windows.h>

#include <iostream>

int main() {
    BOOL wow64 = FALSE;
    if (IsWow64Process(GetCurrentProcess(), &wow64) == 0) {
        std::cerr << "windows_kind: IsWow64Process failed, error " << GetLastError() << '\n';
        return 1;
    }
    std::cout << (wow64 != FALSE ? "64-bit Windows" : "32-bit Windows") << '\n';
    return 0;
}
