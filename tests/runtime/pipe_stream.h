// A text read through a pipe, as a FIFO or another program's output gives
// it: a stream that cannot seek. A thread of its own writes the text, so
// that one longer than the pipe holds goes through as well.
#pragma once

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <utility>

namespace vkrtest {

class PipeStream {
public:
    explicit PipeStream(std::string text) : text_(std::move(text))
    {
        int fds[2];
        if (::pipe(fds) != 0) return;
        file_ = ::fdopen(fds[0], "r");
        if (!file_) {
            ::close(fds[0]);
            ::close(fds[1]);
            return;
        }
        writer_ = std::thread([this, fd = fds[1]] {
            // A reader that stops early makes the write fail, not the program.
            sigset_t brokenPipe;
            sigemptyset(&brokenPipe);
            sigaddset(&brokenPipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
            for (size_t done = 0; done < text_.size();) {
                const ssize_t n = ::write(fd, text_.data() + done, text_.size() - done);
                if (n <= 0) break;
                done += size_t(n);
            }
            ::close(fd);
        });
    }
    ~PipeStream()
    {
        if (file_) std::fclose(file_);
        if (writer_.joinable()) writer_.join();
    }
    PipeStream(const PipeStream &) = delete;
    PipeStream &operator=(const PipeStream &) = delete;
    operator std::FILE *() const { return file_; }

private:
    std::string text_;
    std::FILE *file_ = nullptr;
    std::thread writer_;
};

}  // namespace vkrtest
