// Test-only replacement of the global allocation functions, so that a test can fail each
// allocation the program makes in turn:
// - CERCATORE_FAIL_ALLOCATION=N: the Nth allocation, counted from 1, throws std::bad_alloc;
// - CERCATORE_COUNT_ALLOCATIONS (set to anything): at exit, the program writes on standard
//   error how many allocations it made, the standard library it was built with, and how many
//   characters a string of that library keeps inside itself, without allocating:
//   "2 libstdc++ 15".
// How many a run makes depends on the standard library: a text that fits inside the string
// object needs no allocation.

#include <cstdlib>
#include <iostream>
#include <new>
#include <string>

namespace {

unsigned long allocation_to_fail() {
    constexpr int decimal = 10;
    static const unsigned long chosen = [] {
        const char* const value = std::getenv("CERCATORE_FAIL_ALLOCATION");
        return value == nullptr ? 0UL : std::strtoul(value, nullptr, decimal);
    }();
    return chosen;
}

constexpr const char* standard_library =
#if defined(_LIBCPP_VERSION)
    "libc++";
#elif defined(__GLIBCXX__)
    "libstdc++";
#elif defined(_MSVC_STL_VERSION)
    "msvc";
#else
    "unknown";
#endif

// Zero before any code runs, so it counts allocations made before main too.
unsigned long allocations_made = 0; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// Its destructor runs at exit, after main's objects are gone; <iostream>, included above,
// keeps std::cerr usable until then.
class AllocationReport {
public:
    AllocationReport() = default;
    ~AllocationReport() {
        if (std::getenv("CERCATORE_COUNT_ALLOCATIONS") != nullptr) {
            std::cerr << allocations_made << ' ' << standard_library << ' '
                      << std::string().capacity() << '\n';
        }
    }
    AllocationReport(const AllocationReport&) = delete;
    AllocationReport& operator=(const AllocationReport&) = delete;
    AllocationReport(AllocationReport&&) = delete;
    AllocationReport& operator=(AllocationReport&&) = delete;
};
const AllocationReport report;

} // namespace

// An allocation function cannot allocate with new: it sits on malloc and free.
// NOLINTBEGIN(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
void* operator new(std::size_t size) {
    if (++allocations_made == allocation_to_fail()) {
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
