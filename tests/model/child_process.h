// Runs one case of a test in a child process with a time limit, so that a
// crash or a hang fails that case instead of the whole suite. The child's
// standard output and standard error are kept for the parent to read.
#pragma once

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

namespace vkrtest {

struct ChildOutcome {
    bool exited = false;    // ended by exit, with `status`
    int status = -1;        // the exit status, or the signal that ended the child
    bool timedOut = false;  // ended by its alarm
    std::string output;

    bool exitedWith(int code) const { return exited && status == code; }
    std::string describe() const
    {
        std::string d = timedOut ? "timed out" : exited ? "exit " + std::to_string(status)
                                                        : "signal " + std::to_string(status);
        return d + "; output (first 2000 characters):\n" + output.substr(0, 2000);
    }
};

// body() runs in the child and its result is the child's exit status.
template <typename Body>
ChildOutcome runInChild(unsigned seconds, Body &&body)
{
    char path[] = "/tmp/vkrchild_XXXXXX";
    int fd = mkstemp(path);
    ChildOutcome outcome;
    if (fd < 0) return outcome;
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
        signal(SIGALRM, SIG_DFL);
        alarm(seconds);
        int code = body();
        fflush(stdout);
        fflush(stderr);
        exit(code);  // exit, not _exit: the leak check of the sanitizers runs here
    }
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    close(fd);
    std::ifstream in(path, std::ios::binary);
    outcome.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    unlink(path);
    if (pid <= 0) return outcome;
    if (WIFEXITED(status)) {
        outcome.exited = true;
        outcome.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.status = WTERMSIG(status);
        outcome.timedOut = outcome.status == SIGALRM;
    }
    return outcome;
}

}  // namespace vkrtest
