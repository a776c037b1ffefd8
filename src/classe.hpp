#pragma once

#include <cstdint>
#include <iostream>
#include <string>
#include <utility>

// Holds two texts, and says on standard output whether the second occurs in
// the first. A second text longer than the first is never found.
class classe {
public:
    // The lengths are stored as given: nothing here computes, checks or reads them.
    classe(std::string first, std::string second, std::int32_t first_length,
           std::int32_t second_length, std::int32_t start_position)
        : prima(std::move(first)), seconda(std::move(second)), lunghezza1(first_length),
          lunghezza2(second_length), posizione(start_position) {}

    // Finds the first occurrence of `seconda` in `prima`, keeps its index in
    // `posizione` (-1 when there is none) and writes the verdict.
    void cercatore() {
        const std::string::size_type found = prima.find(seconda);
        // npos is 32 bits wide on 32-bit targets and 64 on others; map it
        // explicitly rather than rely on how it narrows.
        posizione = found == std::string::npos ? -1 : static_cast<std::int32_t>(found);
        if (posizione != -1) {
            std::cout << "hai trovato la stringa" << std::endl;
        } else {
            // No line end and no flush: the verdict waits in the stream until
            // whoever owns it flushes it.
            std::cout << "non ci sta ";
        }
    }

    std::string prima;
    std::string seconda;
    std::int32_t lunghezza1;
    std::int32_t lunghezza2;
    std::int32_t posizione;
};
