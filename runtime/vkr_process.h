// The operating-system side of child model executables: pipes that no other
// program inherits, starting a program with chosen descriptors only, waiting
// for it, ending it by its process id, whole transfers over a pipe that a
// dead peer cannot turn into a SIGPIPE death, and an advisory lock on a
// file for runs that share one directory.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace vkr {

// A pipe whose both ends are closed on exec; 0, or the errno.
int makePipe(int fds[2]);

// Closes the descriptor when it is open and marks it closed (-1).
void closeFd(int &fd);

struct SpawnRequest {
    const char *path = nullptr;       // program, or its name to search for
    char *const *argv = nullptr;      // NULL-terminated, argv[0] included
    bool searchPath = false;
    const int *keep = nullptr;        // descriptors the program inherits as they are
    int keepCount = 0;
    int stdoutFd = -1;                // when >= 0, the program's standard output
    int stderrFd = -1;                // when >= 0, the program's standard error
};

// Starts the program without waiting. It gets its standard streams and
// the kept descriptors, no other. 0 with *pid set, or the errno of the start (an exec
// failure included).
int spawnProgram(const SpawnRequest &request, pid_t *pid);

// Waits for the program and reaps it; false when it cannot be waited for.
bool waitProgram(pid_t pid, int *status);

// Ends a child that has not been reaped yet and reaps it. Nothing for a pid
// <= 0 or for a process that is not a live child of ours. 0 done or nothing
// to do, 1 the kill failed, 2 the reap failed.
int killAndReap(pid_t pid);

// Whole transfers, retried on EINTR; false on end of file or an error. A
// write to a pipe without reader fails with EPIPE instead of raising SIGPIPE.
bool readFully(int fd, void *data, size_t bytes);
bool writeFully(int fd, const void *data, size_t bytes);

// An exclusive advisory lock on a file, created when missing, held while
// the object lives. The lock is on the file the name refers to: a lock file
// removed by its holder makes the next taker open a new one.
class FileLock {
public:
    explicit FileLock(const std::string &path);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    bool held() const { return fd_ >= 0; }
    // The whole content of the lock file, and its replacement.
    std::string read() const;
    bool write(const std::string &text) const;
    // Removes the lock file; the lock is released when the object goes.
    void remove();

private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace vkr
