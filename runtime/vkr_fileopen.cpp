/*
 * Opens files on descriptors above 2, so the standard streams keep their numbers, and checks each
 * of the run's own files with runFileClash, stopping through refuseRunFile when the file cannot be
 * taken. Both openFile and openStream move the descriptor first and check it after that; a
 * read-only stream then skips a byte-order mark.
 */
#include "runtime/vkr_fileopen.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "runtime/vkr_messages.h"
#include "runtime/vkr_runfiles.h"
#include "runtime/vkr_textbytes.h"

namespace vkr {

int aboveStandard(int fd)
{
    // Only descriptors 0 to 2 move; F_DUPFD with 3 takes the lowest free descriptor from 3 up and
    // keeps close-on-exec. The original is closed either way, and errno from the duplication
    // survives that close.
    if (fd < 0 || fd > 2) return fd;
    const int flags = ::fcntl(fd, F_GETFD);
    const int moved = ::fcntl(fd, (flags >= 0 && (flags & FD_CLOEXEC)) ? F_DUPFD_CLOEXEC : F_DUPFD, 3);
    const int error = errno;
    ::close(fd);
    errno = error;
    return moved;
}

void takeRunFile(int fd, const char *what, const char *path, bool reading)
{
    // A null `what` skips the check; the descriptor is closed before the refusal stops the run.
    const std::string why = what ? runFileClash(fd, what, path, reading) : std::string();
    if (why.empty()) return;
    ::close(fd);
    refuseRunFile(why);
}

int openFile(const char *path, int flags, mode_t mode, const char *what)
{
    const int fd = aboveStandard(::open(path, flags, mode));
    if (fd >= 0) takeRunFile(fd, what, path, (flags & O_ACCMODE) == O_RDONLY);
    return fd;
}

namespace {

FILE *movedAboveStandard(FILE *f, const char *mode)
{
    if (!f || ::fileno(f) > 2) return f;
    // The same open file on a higher descriptor, in the same mode.
    const int fd = ::fcntl(::fileno(f), F_DUPFD, 3);
    FILE *moved = fd >= 0 ? ::fdopen(fd, mode) : nullptr;
    const int error = errno;
    // On failure both descriptors are closed, and the null result carries errno from fcntl or
    // fdopen.
    if (!moved && fd >= 0) ::close(fd);
    ::fclose(f);
    errno = error;
    return moved;
}

}  // namespace

FILE *openStream(const char *path, const char *mode, const char *what)
{
    FILE *f = movedAboveStandard(::fopen(path, mode), mode);
    // The file counts as being read when the mode starts with 'r' and has no '+'.
    if (const std::string why = f && what ? runFileClash(::fileno(f), what, path, mode[0] == 'r' && !std::strchr(mode, '+'))
                                          : std::string();
        !why.empty()) {
        ::fclose(f);
        refuseRunFile(why);
    }
    if (f && mode[0] == 'r' && !std::strchr(mode, '+')) text::skipByteOrderMark(f);
    return f;
}

bool closeWritten(FILE *f, const char *what, const char *path)
{
    const bool failed = ::ferror(f) != 0;
    // Cleared so that a failing fclose which sets no errno reports no reason; a write error
    // flagged earlier on the stream also counts as a failure.
    errno = 0;
    const bool closed = ::fclose(f) == 0;
    const int error = closed ? 0 : errno;
    if (closed && !failed) return true;
    vkrfprintf(stderr, "\nWarning: the %s '%s' could not be written whole%s%s.\n", what, path ? path : "",
               error ? ": " : "", error ? std::strerror(error) : "");
    return false;
}

bool readsOnce(const char *path)
{
    struct stat st;
    return path && ::stat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

bool namesStream(const char *path) { return path && (readsOnce(path) || namedDescriptor(path) >= 0); }

int unreadable(const char *path)
{
    struct stat st;
    if (::stat(path, &st) != 0) return errno;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return ::faccessat(AT_FDCWD, path, R_OK, AT_EACCESS) == 0 ? 0 : errno;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

}  // namespace vkr
