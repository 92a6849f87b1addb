// Runs one case of a test in a child process with a time limit, so that a
// crash or a hang fails that case instead of the whole suite. The child's
// standard output and standard error are kept for the parent to read.
#pragma once

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>

namespace vkrtest {

// What ends a child that runs too long. A limit on CPU time bounds work
// (a reader that should be linear) whatever the load of the machine; a
// wall-clock limit ends a child that waits for what never comes. 0: none.
struct ChildLimit {
    unsigned cpuSeconds = 0;
    unsigned wallSeconds = 0;

    static ChildLimit wall(unsigned seconds) { return {0, seconds}; }
    // With a wall-clock guard far beyond it, for a child that blocks.
    static ChildLimit cpu(unsigned seconds) { return {seconds, 5 * seconds + 60}; }
};

struct ChildOutcome {
    bool exited = false;    // ended by exit, with `status`
    int status = -1;        // the exit status, or the signal that ended the child
    bool timedOut = false;  // ended by one of its limits
    bool overCpu = false;   // that limit was the CPU time
    std::string output;

    bool exitedWith(int code) const { return exited && status == code; }
    std::string describe() const
    {
        std::string d = overCpu    ? "over its CPU-time limit"
                        : timedOut ? "timed out"
                        : exited   ? "exit " + std::to_string(status)
                                   : "signal " + std::to_string(status);
        return d + "; output (first 2000 characters):\n" + output.substr(0, 2000);
    }
};

// body() runs in the child and its result is the child's exit status.
template <typename Body>
ChildOutcome runInChild(ChildLimit limit, Body &&body)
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
        alarm(limit.wallSeconds);
        if (limit.cpuSeconds) {
            // SIGXCPU at the limit, SIGKILL a second later should it be
            // caught; no core file either way.
            signal(SIGXCPU, SIG_DFL);
            const rlimit cpu{limit.cpuSeconds, limit.cpuSeconds + 1};
            const rlimit core{0, 0};
            setrlimit(RLIMIT_CPU, &cpu);
            setrlimit(RLIMIT_CORE, &core);
        }
        int code = body();
        fflush(stdout);
        fflush(stderr);
        exit(code);  // exit, not _exit: the leak check of the sanitizers runs here
    }
    int status = 0;
    rusage usage{};
    if (pid > 0) wait4(pid, &status, 0, &usage);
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
        const double cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                                  1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
        outcome.overCpu = limit.cpuSeconds && (outcome.status == SIGXCPU ||
                                               (outcome.status == SIGKILL && cpuSeconds >= limit.cpuSeconds));
        outcome.timedOut = outcome.overCpu || outcome.status == SIGALRM;
    }
    return outcome;
}

// With a wall-clock limit alone.
template <typename Body>
ChildOutcome runInChild(unsigned wallSeconds, Body &&body)
{
    return runInChild(ChildLimit::wall(wallSeconds), std::forward<Body>(body));
}

}  // namespace vkrtest
