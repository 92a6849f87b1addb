// Files and pipes the library opens while a host has closed its standard
// streams land above descriptor 2.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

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

}  // namespace
