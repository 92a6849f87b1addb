#include "runtime/vkr_hold.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "runtime/vkr_fileopen.h"
#include "runtime/vkr_messages.h"

namespace vkr {

namespace {

// A run removes a file only while it holds it, so a name that led elsewhere
// by the time the hold was taken was removed or replaced in between; it is
// looked up again this often, then left.
constexpr int kTries = 8;

bool namesRegularFile(const char *path)
{
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Opened only to ask for the hold: never waits for a FIFO's writer, never
// becomes a terminal's.
int openToAsk(const char *path) { return openFile(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0, nullptr); }

// Whether a run holds the open file. Asked with a shared lock, kept while
// the file is removed: runs that ask at once (two starting side by side)
// do not take each other for a holder.
bool heldByARun(int fd)
{
    if (!regularFile(fd)) return false;
    while (::flock(fd, LOCK_SH | LOCK_NB) != 0)
        if (errno != EINTR) return errno == EWOULDBLOCK;
    return false;
}

}  // namespace

bool regularFile(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

bool holdFile(int fd)
{
    if (!regularFile(fd)) return true;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        if (errno != EINTR) return errno != EWOULDBLOCK;
    return true;
}

FILE *openHeld(const char *path, const char *what, bool *held, bool empty)
{
    *held = false;
    for (int tries = 1;; ++tries) {
        // A FIFO is opened without waiting for a reader, as the results
        // file is: one that no process reads fails at once (ENXIO).
        const int fd = openFile(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666, what);
        if (fd < 0) return nullptr;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        const bool file = regularFile(fd);
        const bool taken = !file || holdFile(fd);
        // Removed by a run that asked for it or held it before this one took
        // it: the file now at the name is the one to write.
        if (file && tries < kTries && !stillNamed(path, fd)) {
            ::close(fd);
            continue;
        }
        if (!taken) {
            ::close(fd);
            *held = true;
            return nullptr;
        }
        FILE *f = !file || !empty || ::ftruncate(fd, 0) == 0 ? ::fdopen(fd, "w") : nullptr;
        if (!f) {
            const int error = errno;
            ::close(fd);
            errno = error;
        }
        return f;
    }
}

bool emptyHeld(FILE *f)
{
    const int fd = ::fileno(f);
    return !regularFile(fd) || (std::fflush(f) == 0 && ::ftruncate(fd, 0) == 0 && std::fseek(f, 0, SEEK_SET) == 0);
}

bool removeUnlessHeld(const char *path)
{
    for (int tries = 1; tries <= kTries; ++tries) {
        struct stat st;
        if (::lstat(path, &st) != 0) return false;
        // Nothing but a regular file is held: anything else goes unopened,
        // as does a file that cannot be opened to ask.
        if (!namesRegularFile(path)) {
            std::remove(path);
            return false;
        }
        const int fd = openToAsk(path);
        if (fd < 0) {
            if (errno != ENOENT) std::remove(path);
            return false;
        }
        if (heldByARun(fd)) {
            ::close(fd);
            return true;
        }
        // Removed while asked for, so never a file another run made at the
        // name in between.
        const bool named = stillNamed(path, fd);
        if (named) std::remove(path);
        ::close(fd);
        if (named) return false;
    }
    return false;
}

bool heldNow(const char *path)
{
    const int fd = namesRegularFile(path) ? openToAsk(path) : -1;
    if (fd < 0) return false;
    const bool held = heldByARun(fd);
    ::close(fd);
    return held;
}

bool fileAt(const char *path)
{
    struct stat st;
    return ::stat(path, &st) == 0;
}

std::string madeAt(const char *path, bool was)
{
    if (was) return std::string();
    char *real = ::realpath(path, nullptr);
    std::string made = real ? real : path;
    std::free(real);
    return made;
}

void removeMade(const char *made, int fd)
{
    if (made && *made && stillNamed(made, fd)) ::unlink(made);
}

void tellHeld(const char *what, const char *path, const char *rest)
{
    vkrfprintf(stderr, "\nWarning: the %s '%s' is being written by another run: %s.\n", what, path ? path : "",
               rest);
}

}  // namespace vkr
