// Counts the calls into the allocator while gCounting is set, so a benchmark
// can show that its timed loop allocates nothing. Include it in one source
// of a program only: it defines malloc and friends. The sanitizers bring
// their own allocator, so there nothing is counted (kCounted is false).
#pragma once

#include <cstddef>

namespace {

bool gCounting = false;
long gHeapCalls = 0;

}  // namespace

#if !defined(__SANITIZE_ADDRESS__)
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *p, size_t size);
void __libc_free(void *p);

void *malloc(size_t size)
{
    if (gCounting) ++gHeapCalls;
    return __libc_malloc(size);
}
void *calloc(size_t count, size_t size)
{
    if (gCounting) ++gHeapCalls;
    return __libc_calloc(count, size);
}
void *realloc(void *p, size_t size)
{
    if (gCounting) ++gHeapCalls;
    return __libc_realloc(p, size);
}
void free(void *p)
{
    if (gCounting && p) ++gHeapCalls;
    __libc_free(p);
}
}
constexpr bool kCounted = true;
#else
constexpr bool kCounted = false;
#endif
