// The readers of lines hand back to a stream no more than the one byte C
// takes back, even where a run of CRs must be read to its end to know
// whether an LF closes it, from a file, through a pipe or from a stream with
// no file; and a long run costs them linear work. This program stands in for getc, ungetc and fseek
// to count what a stream holds handed back.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "runtime/vkr_lines.h"
#include "runtime/vkr_textbytes.h"
#include "tests/model/child_process.h"
#include "tests/runtime/message_capture.h"
#include "tests/runtime/pipe_stream.h"
#include "tests/runtime/temp_dir.h"

namespace {

std::FILE *gWatched = nullptr;
int gHeld = 0;  // bytes the watched stream holds handed back
int gMostHeld = 0;

template <typename F>
F real(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int getc(std::FILE *f)
{
    static const auto next = real<int (*)(std::FILE *)>("getc");
    const int c = next(f);
    if (f == gWatched && c != EOF && gHeld > 0) --gHeld;
    return c;
}

int ungetc(int c, std::FILE *f)
{
    static const auto next = real<int (*)(int, std::FILE *)>("ungetc");
    if (f == gWatched && c != EOF) gMostHeld = std::max(gMostHeld, ++gHeld);
    return next(c, f);
}

int fseek(std::FILE *f, long offset, int whence)
{
    static const auto next = real<int (*)(std::FILE *, long, int)>("fseek");
    if (f == gWatched) gHeld = 0;
    return next(f, offset, whence);
}

}  // extern "C"

namespace {

using Lines = std::vector<std::string>;

struct Growing {
    char *text = nullptr;
    int capacity = 0;
    ~Growing() { free(text); }
};

class MemoryStream {
public:
    explicit MemoryStream(const std::string &text) : text_(text)
    {
        file_ = text_.empty() ? std::fopen("/dev/null", "r") : fmemopen(text_.data(), text_.size(), "r");
    }
    ~MemoryStream()
    {
        if (file_) std::fclose(file_);
    }
    operator std::FILE *() const { return file_; }

private:
    std::string text_;
    std::FILE *file_;
};

// A stream that cannot seek and has no file behind it, as a caller's own
// stream over its memory may be.
class UnseekableStream {
public:
    explicit UnseekableStream(const std::string &text) : text_(text)
    {
        cookie_io_functions_t io{};
        io.read = [](void *cookie, char *buffer, size_t size) -> ssize_t {
            auto *self = static_cast<UnseekableStream *>(cookie);
            const size_t n = std::min(size, self->text_.size() - self->at_);
            self->text_.copy(buffer, n, self->at_);
            self->at_ += n;
            return ssize_t(n);
        };
        file_ = fopencookie(this, "r", io);
    }
    ~UnseekableStream()
    {
        if (file_) std::fclose(file_);
    }
    UnseekableStream(const UnseekableStream &) = delete;
    UnseekableStream &operator=(const UnseekableStream &) = delete;
    operator std::FILE *() const { return file_; }

private:
    std::string text_;
    size_t at_ = 0;
    std::FILE *file_;
};

std::string withoutEnd(std::string line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

// Readers of lines and of values, alone and taking turns on one stream,
// where a run left half read by one must go on for the next.
const std::function<Lines(std::FILE *)> kReaders[] = {
    [](std::FILE *in) {
        Growing b;
        Lines got;
        while (vkrfgets(in, &b.text, &b.capacity)) got.push_back(withoutEnd(b.text));
        return got;
    },
    [](std::FILE *in) {
        char b[4];
        Lines got;
        while (MyFgets4(b, sizeof b, in, 0)) got.push_back(b);
        return got;
    },
    [](std::FILE *in) {
        Lines got;
        double v = 0.0;
        while (GetValues(in, &v, 1, nullptr, 0, nullptr)) got.push_back(std::to_string(v));
        return got;
    },
    [](std::FILE *in) {
        Growing b;
        Lines got;
        // A line, then a value where one stands (else a line), and so on.
        for (bool value = false;; value = !value) {
            double v = 0.0;
            if (value && GetValues(in, &v, 1, nullptr, 0, nullptr)) got.push_back(std::to_string(v));
            else if (vkrfgets(in, &b.text, &b.capacity)) got.push_back("line " + withoutEnd(b.text));
            else break;
        }
        return got;
    },
    [](std::FILE *in) {
        Lines got;
        for (;;) {
            IgnoreComment(in);
            int c = std::getc(in);
            if (c == EOF) break;
            std::ungetc(c, in);
            char b[64];
            if (!MyFgets4(b, sizeof b, in, 0)) break;
            got.push_back(b);
        }
        return got;
    },
};

// Runs of CRs alone, closed by an LF, at the start and at the end, between
// numbers and comments.
const char *const kTexts[] = {
    "1\r\r\r2\r",
    "1\r\r\r\n2\r\n",
    "1\r\r2\r\r\r",
    "\r\r\r1\r\r\n\r\r2",
    "# a\r\r# b\r\r\r3\r\r\n4\r\r\r\r\r5 6\r7",
    "8\r\r\r\r\n\r\r\r\r9\n\r\n\r\r10",
};

// A text with its line ends written out, for a message.
std::string shown(const std::string &text)
{
    std::string s;
    for (char c : text) s += c == '\r' ? "<CR>" : c == '\n' ? "<LF>" : std::string(1, c);
    return s;
}

TEST(Pushback, ARunOfCrsIsReadHandingBackOneByteAtMost)
{
    vkrtest::MessageCapture messages;
    for (const char *text : kTexts) {
        SCOPED_TRACE(shown(text));
        MemoryStream lf(vkr::text::withLfLines(text));
        for (size_t k = 0; k < std::size(kReaders); ++k) {
            const Lines expected = kReaders[k](lf);
            std::rewind(lf);
            const auto readWatched = [&](std::FILE *in) {
                gWatched = in;
                gHeld = gMostHeld = 0;
                const Lines got = kReaders[k](in);
                gWatched = nullptr;
                return got;
            };
            {
                MemoryStream file(text);
                EXPECT_EQ(readWatched(file), expected) << "reader " << k;
                EXPECT_LE(gMostHeld, 1) << "reader " << k;
            }
            {
                vkrtest::PipeStream pipe(text);
                EXPECT_EQ(readWatched(pipe), expected) << "reader " << k << " through a pipe";
                EXPECT_LE(gMostHeld, 1) << "reader " << k << " through a pipe";
            }
            UnseekableStream unseekable(text);
            EXPECT_EQ(readWatched(unseekable), expected) << "reader " << k << ", no file";
            EXPECT_LE(gMostHeld, 1) << "reader " << k << ", no file";
        }
    }
}

// Each CR of a long run that no LF closes is a line of its own, read in
// time linear in the run, from a file and through a pipe.
TEST(Pushback, ALongRunOfCrsIsReadInLinearTime)
{
    constexpr long kRun = 400000;
    const std::string text = "1" + std::string(kRun, '\r') + "2\r" + std::string(kRun, '\r') + "\n3";
    for (const bool piped : {false, true}) {
        const auto outcome = vkrtest::runInChild(vkrtest::ChildLimit::cpu(20), [&] {
            Growing b;
            long lines = 0, empty = 0;
            const auto count = [&](std::FILE *in) {
                while (vkrfgets(in, &b.text, &b.capacity)) {
                    ++lines;
                    empty += withoutEnd(b.text).empty();
                }
            };
            if (piped) {
                vkrtest::PipeStream in(text);
                count(in);
            } else {
                const vkrtest::TempDir dir;
                std::FILE *in = std::fopen(dir.write("runs.txt", text).c_str(), "r");
                if (!in) return 2;
                count(in);
                std::fclose(in);
            }
            std::printf("%ld lines, %ld empty", lines, empty);
            return 0;
        });
        EXPECT_TRUE(outcome.exitedWith(0)) << (piped ? "pipe: " : "file: ") << outcome.describe();
        EXPECT_EQ(outcome.output, std::to_string(kRun + 2) + " lines, " + std::to_string(kRun - 1) + " empty")
            << (piped ? "pipe" : "file");
    }
}

}  // namespace
