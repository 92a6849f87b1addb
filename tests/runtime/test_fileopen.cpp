// Files and pipes the library opens while a host has closed its standard
// streams land above descriptor 2; a file opened for reading starts past a
// byte-order mark, and only past a whole one.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "runtime/vkr_fileopen.h"
#include "runtime/vkr_process.h"
#include "tests/model/child_process.h"
#include "tests/runtime/temp_dir.h"

namespace {

TEST(FileOpen, NothingTakesAClosedStandardDescriptor)
{
    vkrtest::TempDir dir;
    dir.write("in.txt", "1\n");
    const std::string in = dir.file("in.txt"), out = dir.file("out.txt");
    auto outcome = vkrtest::runInChild(30, [&] {
        for (int fd = 0; fd <= 2; ++fd) ::close(fd);
        int failures = 0;
        const int raw = vkr::openFile(in.c_str(), O_RDONLY);
        FILE *read = vkr::openStream(in.c_str(), "r");
        FILE *written = vkr::openStream(out.c_str(), "w");
        int pipe[2] = {-1, -1};
        const int piped = vkr::makePipe(pipe);
        for (int fd : {raw, read ? ::fileno(read) : -1, written ? ::fileno(written) : -1, pipe[0], pipe[1]})
            if (fd <= 2) ++failures;
        // Each still the file it was opened as, close-on-exec kept on the pipe.
        char c = 0;
        if (!read || std::fread(&c, 1, 1, read) != 1 || c != '1') ++failures;
        if (!written || std::fputs("x", written) < 0 || std::fclose(written) != 0) ++failures;
        if (piped != 0 || !(::fcntl(pipe[1], F_GETFD) & FD_CLOEXEC) || ::write(pipe[1], "y", 1) != 1 ||
            ::read(pipe[0], &c, 1) != 1 || c != 'y')
            ++failures;
        return failures;
    });
    EXPECT_TRUE(outcome.exitedWith(0)) << outcome.describe();
    EXPECT_EQ(dir.read("out.txt"), "x");
}

// The stream's bytes to its end, then closed.
std::string readAll(FILE *f)
{
    std::string bytes;
    for (int c; (c = std::getc(f)) != EOF;) bytes += char(c);
    std::fclose(f);
    return bytes;
}

// A start that is part of a mark, or none, is read as written: from a file
// by going back to its start, from a pipe, which cannot go back, by handing
// the bytes back to the stream.
TEST(FileOpen, PartOfAByteOrderMarkIsKept)
{
    const struct {
        std::string bytes, read;
    } cases[] = {
        {"\xEF\xBB\xBF" "1\n", "1\n"},
        {"\xEF\xBB" "1\n", "\xEF\xBB" "1\n"},
        {"\xEF" "1\n", "\xEF" "1\n"},
        {"\xEF\xBB", "\xEF\xBB"},
        {"\xEF", "\xEF"},
        {"\xBB\xBF" "1", "\xBB\xBF" "1"},
        {"\xEF\xBB\xEF\xBB\xBF", "\xEF\xBB\xEF\xBB\xBF"},
        {"", ""},
    };
    vkrtest::TempDir dir;
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const auto &c : cases) {
        FILE *file = vkr::openStream(dir.write("f.txt", c.bytes).c_str(), "r");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(readAll(file), c.read) << "file";
        std::thread writer([&] {
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            if (fd < 0) return;
            if (::write(fd, c.bytes.data(), c.bytes.size()) != ssize_t(c.bytes.size())) ADD_FAILURE() << "write";
            ::close(fd);
        });
        FILE *piped = vkr::openStream(fifo.c_str(), "r");
        const std::string read = piped ? readAll(piped) : "<not opened>";
        writer.join();
        EXPECT_EQ(read, c.read) << "pipe";
    }
}

}  // namespace
