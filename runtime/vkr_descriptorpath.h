// Paths that name an open descriptor of this process through /proc
// (/dev/stdout, /dev/fd/3, /proc/self/fd/3, or a link to one). Such a path
// resolves to the file the descriptor is open on, and opened anew it would
// be a second description of that file, at offset 0: a writer takes the
// descriptor as it is open instead. Header only, so that the programs share it without linking the
// library.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vkr {

namespace descriptorpath {

// The digits at `at`, moved past; false when none stand there.
inline bool digits(const char *&at, long *value)
{
    char *end = nullptr;
    if (*at < '0' || *at > '9') return false;
    errno = 0;
    *value = std::strtol(at, &end, 10);
    at = end;
    return errno == 0;
}

// Whether a resolved folder is a process's descriptor table,
// /proc/PID/fd or /proc/PID/task/TID/fd; *pid is that process.
inline bool descriptorTable(const char *folder, long *pid)
{
    const char *at = folder;
    if (std::strncmp(at, "/proc/", 6) != 0) return false;
    at += 6;
    if (!digits(at, pid)) return false;
    long task = 0;
    if (std::strncmp(at, "/task/", 6) == 0 && !digits(at += 6, &task)) return false;
    return std::strcmp(at, "/fd") == 0;
}

// Whether two files told by stat are one.
inline bool oneFile(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace descriptorpath

// The descriptor of this process that path names, or -1. Another process's
// descriptor (/proc/PID/fd/3) cannot be written as it is open: its path
// names the file that is open there, as any other path does.
inline int namedDescriptor(const char *path)
{
    using descriptorpath::digits;
    if (!path || !*path) return -1;
    // Links are followed one at a time: the last one, into /proc, would
    // resolve to the file the descriptor is open on.
    std::string at = path;
    for (int links = 0; links < 40; ++links) {
        const size_t slash = at.rfind('/');
        // The folder keeps its '/', so that "/x" is in "/".
        const std::string folder = slash == std::string::npos ? "." : at.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? at : at.substr(slash + 1);
        long pid = 0;
        bool table = false;
        if (char *real = ::realpath(folder.c_str(), nullptr)) {
            table = descriptorpath::descriptorTable(real, &pid);
            std::free(real);
        }
        if (table) {
            // /proc names a descriptor by its number alone: no sign, no leading 0.
            const char *n = name.c_str();
            long number = 0;
            if (pid != ::getpid() || (name.size() > 1 && name[0] == '0') || !digits(n, &number) || *n ||
                number > INT_MAX || ::fcntl(int(number), F_GETFD) < 0)
                return -1;
            return int(number);
        }
        struct stat st;
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return -1;
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
        if (n <= 0 || size_t(n) >= target.size()) return -1;
        target.resize(size_t(n));
        at = target[0] == '/' || slash == std::string::npos ? target : at.substr(0, slash + 1) + target;
    }
    return -1;
}

// A descriptor of this process, taken to write through as it is open (its
// flags and offset shared), on a number above 2 that no program it starts
// inherits; -1 with errno when it is open for reading alone or cannot be
// duplicated.
inline int writableDuplicate(int fd)
{
    if ((::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
        errno = EBADF;
        return -1;
    }
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

// Whether the name still leads to the open file fd: one removed or replaced
// at its name since it was opened is no longer the file that name means.
inline bool stillNamed(const char *path, int fd)
{
    struct stat named, open;
    return ::stat(path, &named) == 0 && ::fstat(fd, &open) == 0 && descriptorpath::oneFile(named, open);
}

// Whether two descriptors are open on one file, told by what it is, not by
// the name or number it was reached through.
inline bool sameFile(int a, int b)
{
    struct stat sa, sb;
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && descriptorpath::oneFile(sa, sb);
}

// Whether writing to path reaches the file descriptor fd is open on: through
// a descriptor the path names (/dev/stdout, /dev/fd/N, /proc/self/fd/N) or
// by any other name of that file.
inline bool writesTo(const char *path, int fd)
{
    if (const int own = namedDescriptor(path); own >= 0) return sameFile(own, fd);
    struct stat sp, sf;
    return path && ::stat(path, &sp) == 0 && ::fstat(fd, &sf) == 0 && descriptorpath::oneFile(sp, sf);
}

}  // namespace vkr
