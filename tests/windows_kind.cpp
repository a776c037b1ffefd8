// Says which Windows this program runs on, as Windows itself tells it: "64-bit Windows" or
// "32-bit Windows". The native system's processor tells, whatever the program's own: a 32-bit
// program on 64-bit Windows runs through WoW64, and a 64-bit one runs natively.

#include <windows.h>

#include <iostream>

int main() {
    SYSTEM_INFO native{};
    GetNativeSystemInfo(&native);
    const WORD processor = native.wProcessorArchitecture;
    const bool wide = processor == PROCESSOR_ARCHITECTURE_AMD64 ||
                      processor == PROCESSOR_ARCHITECTURE_ARM64 ||
                      processor == PROCESSOR_ARCHITECTURE_IA64;
    if (!wide && processor != PROCESSOR_ARCHITECTURE_INTEL &&
        processor != PROCESSOR_ARCHITECTURE_ARM) {
        std::cerr << "windows_kind: the native processor is of no known kind: " << processor
                  << '\n';
        return 1;
    }
    std::cout << (wide ? "64-bit Windows" : "32-bit Windows") << '\n';
    return 0;
}
