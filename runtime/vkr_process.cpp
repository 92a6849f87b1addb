// POSIX processes, pipes and advisory locks for child model executables.
#include "runtime/vkr_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "runtime/vkr_fileopen.h"

// posix_spawn and posix_spawnp get this array, so the program starts with this process's
// environment.
extern char **environ;

namespace vkr {

namespace {

// Destroys the file actions however the start ends.
struct FileActions {
    posix_spawn_file_actions_t actions;
    // The result of posix_spawn_file_actions_init; the destructor destroys the actions only when
    // that init returned 0, since actions that failed to initialise must not be destroyed.
    int status;
    FileActions() { status = posix_spawn_file_actions_init(&actions); }
    ~FileActions()
    {
        if (status == 0) posix_spawn_file_actions_destroy(&actions);
    }
    FileActions(const FileActions &) = delete;
    FileActions &operator=(const FileActions &) = delete;
};

// SIGPIPE blocked in this thread for one write; one raised by the write is
// taken away before the mask goes back.
class NoSigpipe {
public:
    // SIGPIPE's pending state is read before it is blocked, so the destructor drains only a
    // SIGPIPE that this write raised; one that was already pending stays and is delivered once the
    // old mask is back.
    NoSigpipe()
    {
        sigemptyset(&pipeSet_);
        sigaddset(&pipeSet_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        blocked_ = pthread_sigmask(SIG_BLOCK, &pipeSet_, &old_) == 0;
    }
    ~NoSigpipe()
    {
        if (!blocked_) return;
        if (raised_ && !wasPending_) {
            const timespec zero = {0, 0};
            // A zero timeout takes away the SIGPIPE that is already pending without waiting; it is
            // retried only when interrupted.
            while (sigtimedwait(&pipeSet_, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    NoSigpipe(const NoSigpipe &) = delete;
    NoSigpipe &operator=(const NoSigpipe &) = delete;
    void raised() { raised_ = true; }

private:
    sigset_t pipeSet_;
    sigset_t old_;
    bool wasPending_ = false;
    bool blocked_ = false;
    bool raised_ = false;
};

}  // namespace

// Both ends are made close-on-exec, then each is passed through aboveStandard; when that fails for
// one end, the other end is closed and the errno from that step is returned.
int makePipe(int fds[2])
{
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    for (int end = 0; end < 2; ++end) {
        fds[end] = aboveStandard(fds[end]);
        if (fds[end] < 0) {
            const int error = errno;
            closeFd(fds[1 - end]);
            return error;
        }
    }
    return 0;
}

void closeFd(int &fd)
{
    if (fd >= 0) ::close(fd);
    fd = -1;
}

int spawnProgram(const SpawnRequest &request, pid_t *pid)
{
    FileActions fa;
    if (fa.status != 0) return fa.status;
    int rc = 0;
    if (request.stdoutFd >= 0) rc = posix_spawn_file_actions_adddup2(&fa.actions, request.stdoutFd, 1);
    if (rc == 0 && request.stderrFd >= 0)
        rc = posix_spawn_file_actions_adddup2(&fa.actions, request.stderrFd, 2);
    // A descriptor duplicated onto itself loses its close-on-exec mark in
    // the new program only.
    int highest = 2;
    // highest ends as the largest kept descriptor, and never less than 2, so the scan and
    // closefrom below start past the standard streams.
    for (int i = 0; rc == 0 && i < request.keepCount; ++i) {
        rc = posix_spawn_file_actions_adddup2(&fa.actions, request.keep[i], request.keep[i]);
        highest = std::max(highest, request.keep[i]);
    }
    // Descriptors that the host or other code opened without close-on-exec
    // would reach the program too, and hold its pipes open past its death.
    for (int fd = 3; rc == 0 && fd < highest; ++fd) {
        if (std::find(request.keep, request.keep + request.keepCount, fd) != request.keep + request.keepCount)
            continue;
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC)) rc = posix_spawn_file_actions_addclose(&fa.actions, fd);
    }
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&fa.actions, highest + 1);
    if (rc != 0) return rc;
    pid_t child = -1;
    // posix_spawnp looks path up in PATH; posix_spawn takes it as a file name as it stands.
    rc = request.searchPath
             ? posix_spawnp(&child, request.path, &fa.actions, nullptr, request.argv, environ)
             : posix_spawn(&child, request.path, &fa.actions, nullptr, request.argv, environ);
    if (rc != 0) return rc;
    *pid = child;
    return 0;
}

// Retries while interrupted; a pid of 0 or less would wait for other children, so it is refused.
bool waitProgram(pid_t pid, int *status)
{
    if (pid <= 0) return false;
    pid_t r;
    do {
        r = ::waitpid(pid, status, 0);
    } while (r < 0 && errno == EINTR);
    // True only when the reaped process is this pid; *status is then its wait status.
    return r == pid;
}

int killAndReap(pid_t pid)
{
    if (pid <= 0) return 0;
    int status = 0;
    pid_t r;
    do {
        // WNOHANG returns 0 only for a child that is still running; any other result means there
        // is nothing to kill.
        r = ::waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    // Reaped just now, or no child of ours (reaped before, or its id
    // reused by another process): nothing to end.
    if (r != 0) return 0;
    if (::kill(pid, SIGKILL) != 0) return 1;
    return waitProgram(pid, &status) ? 0 : 2;
}

// An end of file before all bytes arrive fails, even when some were read.
bool readFully(int fd, void *data, size_t bytes)
{
    char *p = static_cast<char *>(data);
    while (bytes > 0) {
        ssize_t done = ::read(fd, p, bytes);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        p += done;
        bytes -= size_t(done);
    }
    return true;
}

bool writeFully(int fd, const void *data, size_t bytes)
{
    // Nothing is written for zero bytes; the result only tells whether fd looks open.
    if (bytes == 0) return fd >= 0;
    NoSigpipe guard;
    const char *p = static_cast<const char *>(data);
    while (bytes > 0) {
        ssize_t done = ::write(fd, p, bytes);
        if (done < 0 && errno == EINTR) continue;
        // An EPIPE means the guard's blocked SIGPIPE is now pending, and its destructor must take
        // it away.
        if (done < 0 && errno == EPIPE) guard.raised();
        if (done <= 0) return false;
        p += done;
        bytes -= size_t(done);
    }
    return true;
}

// Loops until the locked descriptor and the path name the same device and inode. When any open or
// flock fails, fd_ stays -1 and held() reports false.
FileLock::FileLock(const std::string &path) : path_(path)
{
    for (;;) {
        int fd = vkr::openFile(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600, nullptr);
        if (fd < 0) return;
        int rc;
        do {
            rc = ::flock(fd, LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            ::close(fd);
            return;
        }
        struct stat locked, named;
        if (::fstat(fd, &locked) == 0 && ::stat(path_.c_str(), &named) == 0 &&
            locked.st_dev == named.st_dev && locked.st_ino == named.st_ino) {
            fd_ = fd;
            return;
        }
        // Removed by the holder we waited for: lock the file now named so.
        ::close(fd);
    }
}

FileLock::~FileLock()
{
    if (fd_ >= 0) ::close(fd_);
}

// pread from offset 0 leaves the descriptor's offset alone; reading stops at end of file or at the
// first error, and the text read so far is returned.
std::string FileLock::read() const
{
    std::string text;
    if (fd_ < 0) return text;
    char buffer[256];
    off_t at = 0;
    for (;;) {
        ssize_t n = ::pread(fd_, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, size_t(n));
        at += n;
    }
    return text;
}

bool FileLock::write(const std::string &text) const
{
    // The file is emptied first, so a write that fails partway leaves only part of the new text.
    if (fd_ < 0 || ::ftruncate(fd_, 0) != 0) return false;
    const char *p = text.data();
    size_t left = text.size();
    off_t at = 0;
    while (left > 0) {
        ssize_t n = ::pwrite(fd_, p, left, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= size_t(n);
        at += n;
    }
    return true;
}

void FileLock::remove()
{
    // Unlinked only while held: a waiter that wakes then sees a different inode at the name and
    // opens the new file.
    if (fd_ >= 0) ::unlink(path_.c_str());
}

}  // namespace vkr
