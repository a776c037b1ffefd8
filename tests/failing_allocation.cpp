// Test-only replacement of the global allocation functions: the Nth allocation
// (N from CERCATORE_FAIL_ALLOCATION, counted from 1) throws std::bad_alloc, so
// a test can fail each allocation the program makes in turn.

#include <cstdlib>
#include <new>

namespace {

unsigned long allocation_to_fail() {
    static const unsigned long chosen = [] {
        const char* const value = std::getenv("CERCATORE_FAIL_ALLOCATION");
        return value == nullptr ? 0UL : std::strtoul(value, nullptr, 10);
    }();
    return chosen;
}

unsigned long allocations_made = 0;

} // namespace

void* operator new(std::size_t size) {
    ++allocations_made;
    if (allocations_made == allocation_to_fail()) {
        throw std::bad_alloc();
    }
    // malloc(0) may return null; new must still hand out a unique pointer.
    if (void* const memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

// Sized and unsized delete both pair with the malloc above.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t /*size*/) noexcept { std::free(memory); }
