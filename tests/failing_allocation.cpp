// Test-only replacement of the global allocation functions: the Nth allocation
// (N from CERCATORE_FAIL_ALLOCATION, counted from 1) throws std::bad_alloc, so
// a test can fail each allocation the program makes in turn.

#include <cstdlib>
#include <new>

namespace {

unsigned long allocation_to_fail() {
    constexpr int decimal = 10;
    static const unsigned long chosen = [] {
        const char* const value = std::getenv("CERCATORE_FAIL_ALLOCATION");
        return value == nullptr ? 0UL : std::strtoul(value, nullptr, decimal);
    }();
    return chosen;
}

// Numbers the allocations from 1.
unsigned long next_allocation() {
    static unsigned long made = 0;
    return ++made;
}

} // namespace

// An allocation function cannot allocate with new: it sits on malloc and free.
// NOLINTBEGIN(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
void* operator new(std::size_t size) {
    if (next_allocation() == allocation_to_fail()) {
        throw std::bad_alloc();
    }
    // malloc(0) may return null; new must still hand out a unique pointer.
    void* const memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t /*size*/) noexcept { std::free(memory); }
// NOLINTEND(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
