// Files and pipes the library opens while a host has closed its standard
// streams land above descriptor 2; a file opened for reading starts past a
// byte-order mark, and only past a whole one. Which paths are streams, and
// how a file to read is asked about.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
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
        const int raw = vkr::openFile(in.c_str(), O_RDONLY, 0, nullptr);
        FILE *read = vkr::openStream(in.c_str(), "r", nullptr);
        FILE *written = vkr::openStream(out.c_str(), "w", nullptr);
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
        FILE *file = vkr::openStream(dir.write("f.txt", c.bytes).c_str(), "r", nullptr);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(readAll(file), c.read) << "file";
        std::thread writer([&] {
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            if (fd < 0) return;
            if (::write(fd, c.bytes.data(), c.bytes.size()) != ssize_t(c.bytes.size())) ADD_FAILURE() << "write";
            ::close(fd);
        });
        FILE *piped = vkr::openStream(fifo.c_str(), "r", nullptr);
        const std::string read = piped ? readAll(piped) : "<not opened>";
        writer.join();
        EXPECT_EQ(read, c.read) << "pipe";
    }
}

// A path that names an open descriptor of the process is a stream whatever
// the descriptor is open on: a regular file behind it would otherwise be
// opened a second time, at offset 0, over what the process wrote there.
// Every spelling through /proc counts, links too; a path that only looks
// like one (a closed descriptor, a number /proc does not write) does not,
// nor another process's descriptor, which names the file open there.
TEST(FileOpen, PathsThatNameAnOpenDescriptorAreStreams)
{
    vkrtest::TempDir dir;
    const int fd = ::open(dir.file("out.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GT(fd, 2);
    const std::string n = std::to_string(fd);
    const std::string closed = std::to_string(fd + 100);
    std::filesystem::create_symlink("/dev/fd/" + n, dir.file("link"));
    std::filesystem::create_symlink("link", dir.file("link-to-link"));
    std::filesystem::create_symlink("/dev/fd/" + closed, dir.file("link-to-closed"));
    const struct {
        std::string path;
        int descriptor;
    } cases[] = {
        {"/dev/fd/" + n, fd},
        {"/proc/self/fd/" + n, fd},
        {"/proc/thread-self/fd/" + n, fd},
        {"/proc/" + std::to_string(::getpid()) + "/fd/" + n, fd},
        {"/dev/fd/../fd/" + n, fd},
        {dir.file("link"), fd},
        {dir.file("link-to-link"), fd},
        {"/dev/stdout", 1},
        {"/dev/stderr", 2},
        {"/dev/fd/" + closed, -1},
        {dir.file("link-to-closed"), -1},
        {"/dev/fd/0" + n, -1},
        {"/dev/fd/+" + n, -1},
        {"/dev/fd/", -1},
        {dir.file("out.txt"), -1},
        {dir.path(), -1},
        {"/proc/self/fdinfo/" + n, -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(vkr::namedDescriptor(c.path.c_str()), c.descriptor) << c.path;
        // The standard streams' are streams whatever the test runs on.
        if (c.descriptor > 2 || c.descriptor < 0) {
            EXPECT_EQ(vkr::namesStream(c.path.c_str()), c.descriptor >= 0) << c.path;
        }
    }
    const std::string parents = "/proc/" + std::to_string(::getpid()) + "/fd/" + n;
    const auto child = vkrtest::runInChild(10, [&] { return vkr::namedDescriptor(parents.c_str()) == -1 ? 0 : 1; });
    EXPECT_TRUE(child.exitedWith(0)) << child.describe();
    ::close(fd);
}

// Asking whether a file can be read opens no FIFO: that open would wait for
// a writer, or take what it sends from the read that follows. Its reason is
// told all the same.
TEST(FileOpen, AskingWhetherAFileCanBeReadOpensNoFifo)
{
    vkrtest::TempDir dir;
    const std::string fifo = dir.file("pipe"), writeOnly = dir.file("write-only");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo(writeOnly.c_str(), 0200), 0);
    dir.write("f.txt", "x");
    const struct {
        std::string path;
        int reason;
    } cases[] = {
        {fifo, 0},
        {writeOnly, EACCES},
        {dir.file("f.txt"), 0},
        {dir.path(), 0},
        {dir.file("none"), ENOENT},
        {dir.file("f.txt/x"), ENOTDIR},
    };
    const auto outcome = vkrtest::runInChild(10, [&] {
        // Root may read any file: the asking is another user's.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 100;
        int failures = 0;
        for (const auto &c : cases) {
            const int reason = vkr::unreadable(c.path.c_str());
            if (reason == c.reason) continue;
            std::printf("%s: %s\n", c.path.c_str(), reason ? std::strerror(reason) : "readable");
            ++failures;
        }
        return failures;
    });
    EXPECT_TRUE(outcome.exitedWith(0)) << outcome.describe();
}

}  // namespace
