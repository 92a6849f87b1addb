// Preloaded into the host stand-in by its tests (plain build only): for each
// dlclose, writes to the file named by VKR_HEAP_LEFT the bytes of heap in
// use after it less those in use before the matching dlopen, one number a
// line. Nothing else the host does is changed, but for standard output's
// buffer, which is made static: the first line the library prints would
// otherwise take it from the heap between the load and the unload.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "tests/heap_in_use.h"

namespace {

char stdoutBuffer[BUFSIZ];
size_t atOpen[16];
int opened = 0;

__attribute__((constructor)) void staticStdoutBuffer() { setvbuf(stdout, stdoutBuffer, _IOFBF, sizeof stdoutBuffer); }

template <typename F>
F next(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void report(long bytes)
{
    const char *path = getenv("VKR_HEAP_LEFT");
    if (!path) return;
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return;
    char line[32];
    const int n = snprintf(line, sizeof line, "%ld\n", bytes);
    // A short write leaves a line the test does not accept.
    (void)!write(fd, line, size_t(n));
    close(fd);
}

}  // namespace

extern "C" {

void *dlopen(const char *file, int mode)
{
    static const auto real = next<void *(*)(const char *, int)>("dlopen");
    static const auto close = next<int (*)(void *)>("dlclose");
    // Loads and unloads first, for what the loader keeps from them (its
    // table of the loaded objects' address ranges settles after two).
    for (int i = 0; i < 2; i++)
        if (void *handle = real(file, mode)) close(handle);
    const size_t before = heapInUse();
    void *handle = real(file, mode);
    if (handle && opened < 16) atOpen[opened++] = before;
    return handle;
}

int dlclose(void *handle)
{
    static const auto real = next<int (*)(void *)>("dlclose");
    const int result = real(handle);
    if (opened > 0) report(long(heapInUse()) - long(atOpen[--opened]));
    return result;
}
}
