// Memory exhaustion ends the process at once with one line on standard error: no unwinding, no
// destructors, no exit handlers, no flushing. Every allocation of the program goes through these
// replacements, so the line can name the size that failed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "main/program.h"

namespace {

// Carries the failed size to reportAndAbort, which as a new-handler takes no arguments. Being per
// thread, it is not overwritten by a failure in another thread.
thread_local std::size_t t_requested = 0;

// Memory is already exhausted here, so the line is built on the stack and written directly. It
// needs at most 55 characters with a 20-digit size, well within the buffer.
[[noreturn]] void reportAndAbort() {
    char line[96];
    const int n =
        std::snprintf(line, sizeof line, "memory allocation of %zu bytes failed\n", t_requested);
    if (n > 0) {
        ssize_t ignored = ::write(STDERR_FILENO, line, static_cast<size_t>(n));
        (void)ignored;
    }
    std::abort();
}

void* allocate(std::size_t size, std::size_t alignment) {
    // malloc may return null for 0 bytes, which would look like a failure below.
    if (size == 0) size = 1;
    for (;;) {
        // aligned_alloc is given a multiple of the alignment: 100 bytes at 64 become 128. Smaller
        // alignments, and the 0 of the plain forms, are met by malloc.
        void* p =
            alignment > alignof(std::max_align_t)
                ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                : std::malloc(size);
        if (p) return p;
        t_requested = size;
        std::new_handler handler = std::get_new_handler();
        if (!handler) reportAndAbort();
        // A handler that returns may have freed memory, so the loop tries again; reportAndAbort
        // never returns.
        handler();
    }
}

}  // namespace

namespace tovek {
void installAllocationFailureReport() { std::set_new_handler(reportAndAbort); }
}  // namespace tovek

void* operator new(std::size_t n) { return allocate(n, 0); }
void* operator new[](std::size_t n) { return allocate(n, 0); }
// The nothrow forms do not report failure by a null pointer either, since allocate returns only
// with memory.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) {
    return allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return allocate(n, static_cast<std::size_t>(a));
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(n, static_cast<std::size_t>(a));
}
// Memory from malloc and aligned_alloc is released alike by free, so every form can ignore its
// size and alignment.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
