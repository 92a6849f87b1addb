// The bytes a process holds from the heap, for tests that compare the heap
// before a library is loaded with the heap after it is unloaded. They are
// counted by replacing the allocator's entry points, so include this in one
// source of a program or preloaded library only. The sanitizers bring their
// own allocator, which keeps some heap at every load of an instrumented
// library: there their leak check looks for what nothing points to instead.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>

inline bool leaksFound() { return __lsan_do_recoverable_leak_check() != 0; }
#else
#include <errno.h>
#include <malloc.h>

namespace {

// Usable sizes, not requested ones: what a block holds is known again when
// it is freed. A counter of the allocator's own arenas would not do: its
// per-thread cache keeps freed blocks looking used.
size_t gHeapInUse = 0;

void *counted(void *p)
{
    if (p) __atomic_add_fetch(&gHeapInUse, malloc_usable_size(p), __ATOMIC_RELAXED);
    return p;
}

void uncount(void *p)
{
    if (p) __atomic_sub_fetch(&gHeapInUse, malloc_usable_size(p), __ATOMIC_RELAXED);
}

}  // namespace

inline size_t heapInUse() { return __atomic_load_n(&gHeapInUse, __ATOMIC_RELAXED); }

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *p, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void *__libc_valloc(size_t size);
void *__libc_pvalloc(size_t size);
void __libc_free(void *p);

void *malloc(size_t size) { return counted(__libc_malloc(size)); }
void *calloc(size_t count, size_t size) { return counted(__libc_calloc(count, size)); }
void *realloc(void *p, size_t size)
{
    const size_t before = p ? malloc_usable_size(p) : 0;
    void *q = __libc_realloc(p, size);
    // Freed by a zero size, or kept as it was when it cannot grow.
    if (q || size == 0) __atomic_sub_fetch(&gHeapInUse, before, __ATOMIC_RELAXED);
    return counted(q);
}
void free(void *p)
{
    uncount(p);
    __libc_free(p);
}
void *memalign(size_t alignment, size_t size) { return counted(__libc_memalign(alignment, size)); }
void *aligned_alloc(size_t alignment, size_t size) { return counted(__libc_memalign(alignment, size)); }
int posix_memalign(void **out, size_t alignment, size_t size)
{
    if (alignment % sizeof(void *) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void *p = counted(__libc_memalign(alignment, size));
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
void *valloc(size_t size) { return counted(__libc_valloc(size)); }
void *pvalloc(size_t size) { return counted(__libc_pvalloc(size)); }
}
#endif
