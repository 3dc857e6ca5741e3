// Memory figures: a counting allocator and the host's available memory.
//
// The global allocation functions are replaced by ones that keep a running
// total of the usable size of every live block.  The total is exact and
// does not drift with the C library's caching of freed blocks (which a
// figure read from the allocator's statistics would), so the watchdog's
// tolerance of a couple of thousand bytes means what it says.  The plain,
// array, sized and nothrow forms are all replaced here, so that every
// block the library hands out (std::stable_sort takes its buffer with the
// nothrow form) is counted and released by the same pair, whatever the
// library's own defaults do; the aligned forms (not used by this program)
// keep their own pairing.
#include "platform/memory.hpp"

#include <malloc.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Plain integer, constant-initialised: usable before any constructor runs.
// A fact of the process rather than of a session: it counts every block,
// the session's own records included, from before the first of them is
// made, so it is the one counter that lives outside the state records.
int64_t g_held = 0;

constexpr int64_t default_large_block_cap = int64_t{256} << 20;

}  // namespace

void* operator new(std::size_t size) {
    if (size == 0) size = 1;
    for (;;) {
        void* p = std::malloc(size);
        if (p != nullptr) {
            g_held += static_cast<int64_t>(::malloc_usable_size(p));
            return p;
        }
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

void* operator new[](std::size_t size) { return ::operator new(size); }

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (size == 0) size = 1;
    void* p = std::malloc(size);
    if (p != nullptr) g_held += static_cast<int64_t>(::malloc_usable_size(p));
    return p;
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return ::operator new(size, tag);
}

void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    g_held -= static_cast<int64_t>(::malloc_usable_size(p));
    std::free(p);
}

void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { ::operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { ::operator delete(p); }

int64_t memory_held() { return g_held; }

int64_t memory_large_block_cap() {
    const char* v = std::getenv("DORN_MAX_RESULT_MEMORY");
    if (v == nullptr || *v == '\0') return default_large_block_cap;
    char* end = nullptr;
    long long n = std::strtoll(v, &end, 10);
    if (end == v || n <= 0) return default_large_block_cap;
    int shift = 0;
    switch (std::toupper(static_cast<unsigned char>(*end))) {
        case 'K':
            shift = 10;
            break;
        case 'M':
            shift = 20;
            break;
        case 'G':
            shift = 30;
            break;
        case '\0':
            break;
        default:
            return default_large_block_cap;
    }
    if (n > (INT64_MAX >> shift)) return INT64_MAX;
    return static_cast<int64_t>(n) << shift;
}

int64_t memory_free_for_large_blocks() {
    int64_t cap = memory_large_block_cap();
    std::FILE* f = std::fopen("/proc/meminfo", "re");
    if (f == nullptr) return cap;
    int64_t available = -1;
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        long long kb = 0;
        if (std::sscanf(line, "MemAvailable: %lld kB", &kb) == 1) {
            available = static_cast<int64_t>(kb) * 1024;
            break;
        }
    }
    std::fclose(f);
    if (available < 0 || available > cap) return cap;
    return available;
}
