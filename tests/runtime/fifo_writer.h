// A FIFO and a thread writing it, for a test whose reading is to get the
// writer's text: made at the path given, it sends the text to the first
// reader that opens it, once. Meant for a child of runInChild, whose time
// limit ends a reading that waits for a second writer.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <utility>

namespace vkrtest {

class FifoWriter {
public:
    FifoWriter(std::string path, std::string text) : path_(std::move(path)), text_(std::move(text))
    {
        made_ = ::mkfifo(path_.c_str(), 0600) == 0;
        // A reader that leaves before the end of the text ends the write, not the test.
        ::signal(SIGPIPE, SIG_IGN);
        if (made_) writer_ = std::thread([this] {
                const int fd = ::open(path_.c_str(), O_WRONLY);
                if (fd < 0) return;
                const bool whole = ::write(fd, text_.data(), text_.size()) == ssize_t(text_.size());
                (void)whole;
                ::close(fd);
            });
    }
    // A writer that no reading met is let go; the FIFO goes.
    ~FifoWriter()
    {
        if (!made_) return;
        const int release = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        writer_.join();
        if (release >= 0) ::close(release);
        ::unlink(path_.c_str());
    }
    FifoWriter(const FifoWriter &) = delete;
    FifoWriter &operator=(const FifoWriter &) = delete;

    bool made() const { return made_; }

private:
    std::string path_, text_;
    bool made_ = false;
    std::thread writer_;
};

}  // namespace vkrtest
