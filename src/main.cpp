// Reports the length of two fixed texts and says whether the second occurs in the first.

#include "classe.hpp"

#include <cstdint>
#include <iostream>
#include <new>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// Closes the descriptor of standard output. Some file systems (NFS, disk quotas, many FUSE
// ones) accept every write and report a failure only here, so its result must be checked.
// Any error counts, EINTR too: the program installs no signal handler that could cause one.
bool close_standard_output() {
#ifdef _WIN32
    return _close(1) == 0;
#else
    return close(STDOUT_FILENO) == 0;
#endif
}

} // namespace

int main() {
    try {
        const std::int32_t posizione = 0;

        const std::string prima = "sono Morbal ho 18 anni";
        const auto lunghezza1 = static_cast<std::int32_t>(prima.size());
        std::cout << "La prima stringa e' lunga " << lunghezza1 << " caratteri" << std::endl;

        const std::string seconda = "sono Morball";
        const auto lunghezza2 = static_cast<std::int32_t>(seconda.size());
        std::cout << "La seconda stringa e' lunga " << lunghezza2 << " caratteri" << std::endl;

        classe searcher(prima, seconda, lunghezza1, lunghezza2, posizione);
        searcher.cercatore();
    } catch (const std::bad_alloc&) {
        // The report lines already written were flushed and stay as they are.
        std::cerr << "errore: memoria esaurita" << std::endl;
        return 1;
    }

    // Every write above may have failed silently (closed descriptor, full
    // device); the stream remembers it, so one check here covers them all.
    // The C++ streams still refer to standard output at exit, so only its
    // descriptor is closed, not the C stream; nothing is written after this.
    std::cout.flush();
    if (!std::cout || !close_standard_output()) {
        std::cerr << "errore: impossibile scrivere sullo standard output" << std::endl;
        return 1;
    }
    return 0;
}
