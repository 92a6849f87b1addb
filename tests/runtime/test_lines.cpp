// Line and value reading: comment skipping, bounded numbers, line readers,
// counted value readers and file-name placeholders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "runtime/vkr_filenames.h"
#include "runtime/vkr_globalparams.h"
#include "runtime/vkr_lines.h"
#include "runtime/vkr_numtext.h"
#include "tests/runtime/file_bytes.h"
#include "tests/runtime/message_capture.h"
#include "tests/runtime/number_forms.h"
#include "tests/runtime/pipe_stream.h"
#include "tests/runtime/text_layouts.h"

using vkrtest::CurrentSystem;
using vkrtest::MessageCapture;
using vkrtest::stopStatus;

namespace {

// An in-memory stream over a text.
class Stream {
public:
    explicit Stream(const std::string &text) : text_(text) {
        file_ = text_.empty() ? fopen("/dev/null", "r") : fmemopen(text_.data(), text_.size(), "r");
    }
    ~Stream() {
        if (file_) fclose(file_);
    }
    operator FILE *() const { return file_; }

private:
    std::string text_;
    FILE *file_;
};

struct Growing {
    char *text = nullptr;
    int capacity = 0;
    ~Growing() { free(text); }
};

TEST(Lines, CommentsAndBoundedNumbers) {
    CurrentSystem s;
    MessageCapture messages;
    std::string longComment = "#" + std::string(5000, 'c') + "\n";
    {
        Stream in("# one\n#two\n" + longComment + "12 rest of line\n7\n");
        IgnoreComment(in);
        EXPECT_EQ(GetAsciiInteger(in, 0, 20, "f.txt"), 12);
        EXPECT_EQ(GetAsciiInteger(in, 0, 20, "f.txt"), 7);
    }
    {
        Stream in("#\n1.5e3\n");
        IgnoreComment(in);
        EXPECT_EQ(GetAsciiReal(in, 0, 2000, "f.txt"), 1500.0);
    }
    const std::string notInt = ", which is not an integer from -2147483648 to 2147483647.\n";
    struct Case {
        std::string text;
        bool real;
        std::string told;  // before "Invalid data in file f.txt.\n"
    } bad[] = {{"12\n", false, ""}, {"", false, ""}, {"3e3\n", true, ""},
               // Text or no number where a value must stand, quoted as written.
               {"x\n", false, "\nFile 'f.txt' holds 'x' at line 1" + notInt},
               {"\n-\n", true, "\nFile 'f.txt' holds '-' at line 2, which is not a number.\n"},
               {"nan\n", true, "\nFile 'f.txt' holds 'nan' at line 1, which is not a number.\n"},
               // Past the int range, not wrapped into the 3 and 1 that would fit.
               {"4294967299\n", false, "\nFile 'f.txt' holds '4294967299' at line 1" + notInt},
               {"-4294967295\n", false, "\nFile 'f.txt' holds '-4294967295' at line 1" + notInt},
               {"\n\n99999999999999999999 rest\n", false, "\nFile 'f.txt' holds '99999999999999999999' at line 3" + notInt},
               // A number that stops being one: not the 850, 5 or 1 it begins with.
               {"850OO\n", false, "\nFile 'f.txt' holds '850OO' at line 1" + notInt},
               {"5,00\n", false, "\nFile 'f.txt' holds '5,00' at line 1" + notInt},
               {"1.5\n", false, "\nFile 'f.txt' holds '1.5' at line 1" + notInt},
               {"\n850OO\n", true, "\nFile 'f.txt' holds '850OO' at line 2, which is not a number.\n"},
               {"1e-\n", true, "\nFile 'f.txt' holds '1e-' at line 1, which is not a number.\n"},
               {"1e- 4\n", true, "\nFile 'f.txt' holds '1e-' at line 1, which is not a number.\n"},
               {"1\x01" "5\n", true,
                "\nFile 'f.txt' holds '1\\x015' at line 1, which is not a number: it holds a control character (U+0001).\n"},
               // A NUL byte cutting the number: not 3 and 1.5.
               {std::string("3\0", 2) + "07\n", false, "\nFile 'f.txt' holds a NUL byte at line 1.\n"},
               {std::string("1.5\0e3\n", 7), true, "\nFile 'f.txt' holds a NUL byte at line 1.\n"},
               {std::string("\0", 1) + "3\n", false, "\nFile 'f.txt' holds a NUL byte at line 1.\n"}};
    for (const Case &c : bad) {
        messages.clear();
        Stream in(c.text);
        int status = stopStatus([&] {
            if (c.real) GetAsciiReal(in, 0, 2000, "f.txt");
            else GetAsciiInteger(in, 0, 10, "f.txt");
        });
        EXPECT_EQ(status, 1) << c.text;
        EXPECT_EQ(messages.err(), c.told + "Invalid data in file f.txt.\n") << c.text;
    }
    {
        // White space ends a number; what follows on its line is skipped.
        Stream in("3 OO\n1e-3\t# rest\n");
        EXPECT_EQ(GetAsciiInteger(in, 0, 10, "f.txt"), 3);
        EXPECT_EQ(GetAsciiReal(in, 0, 10, "f.txt"), 1e-3);
    }
}

TEST(Lines, GrowingReader) {
    std::string longLine(1300, 'a');
    Stream in(longLine + "\nshort\nlast");
    Growing b;
    ASSERT_NE(vkrfgets(in, &b.text, &b.capacity), nullptr);
    EXPECT_EQ(std::string(b.text), longLine + "\n");
    EXPECT_EQ(b.capacity, 1302);
    ASSERT_NE(vkrfgets(in, &b.text, &b.capacity), nullptr);
    EXPECT_STREQ(b.text, "short\n");
    EXPECT_EQ(b.capacity, 1302);  // never shrunk
    ASSERT_NE(vkrfgets(in, &b.text, &b.capacity), nullptr);
    EXPECT_STREQ(b.text, "last");
    EXPECT_EQ(vkrfgets(in, &b.text, &b.capacity), nullptr);

    Stream empty("");
    Growing e;
    EXPECT_EQ(vkrfgets(empty, &e.text, &e.capacity), nullptr);
}

// Every line reader, and every count of lines a message gives, ends a line
// at LF, CR LF or CR alone: a text in each layout reads as written with LF,
// from a file and through a pipe, which cannot go back to see where a run
// of CRs ends.
TEST(Lines, EveryLineEndOfEveryReader) {
    CurrentSystem s;
    MessageCapture messages;
    const std::string text = "# one\n#two\n12 rest\n#three\n7 x\n\n  second  \n\nlast\n\n\n\nend";
    using Lines = std::vector<std::string>;
    // Each reader's lines with their ends taken off, or its numbers.
    const std::function<Lines(FILE *)> readers[] = {
        [](FILE *in) {
            Growing b;
            Lines got;
            while (vkrfgets(in, &b.text, &b.capacity)) {
                std::string line = b.text;
                while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
                got.push_back(line);
            }
            return got;
        },
        [](FILE *in) {
            Growing b;
            Lines got;
            while (vkrfgetsclean(in, &b.text, &b.capacity, 0)) got.push_back(b.text);
            return got;
        },
        [](FILE *in) {
            char b[8];
            Lines got;
            int count = 0;
            while (MyFgets3(b, sizeof b, &count, in)) got.push_back(b + std::string(" after ") + std::to_string(count));
            return got;
        },
        [](FILE *in) {
            char b[64];
            Lines got;
            while (MyFgets4(b, sizeof b, in, 0)) got.push_back(b);
            return got;
        },
        [](FILE *in) {
            char b[64];
            Lines got;
            while (MyFgets2(b, sizeof b, in)) got.push_back(b);
            return got;
        },
        [](FILE *in) {
            Growing b;
            Lines got;
            while (VkrReadLine3_(in, &b.text, &b.capacity)) got.push_back(b.text);
            return got;
        },
        [](FILE *in) {
            IgnoreComment(in);
            Lines got = {std::to_string(GetAsciiInteger(in, 0, 20, "f.txt"))};
            IgnoreComment(in);
            got.push_back(std::to_string(GetAsciiInteger(in, 0, 20, "f.txt")));
            return got;
        },
        // The line a refusal names, counted from the stream's start: 5.
        [](FILE *in) {
            Growing b;
            for (int i = 0; i < 4; ++i) vkrfgets(in, &b.text, &b.capacity);
            double r[2];
            EXPECT_EQ(GetValues(in, r, 2, nullptr, 0, nullptr), 0);
            return Lines{std::to_string(vkr::lineOfOffset(in, ftell(in)))};
        },
    };
    // The last counts from an offset, which a pipe has none of.
    const size_t throughPipes = std::size(readers) - 1;
    for (size_t k = 0; k < std::size(readers); ++k) {
        const auto &read = readers[k];
        Stream lf(text);
        const Lines expected = read(lf);
        for (const vkrtest::TextLayout &l : vkrtest::textLayouts(text)) {
            // A byte-order mark is the opening's concern.
            if (l.name.find("mark") != std::string::npos) continue;
            Stream in(l.text);
            EXPECT_EQ(read(in), expected) << l.name << ", from " << expected.front();
            if (k >= throughPipes) continue;
            vkrtest::PipeStream piped(l.text);
            EXPECT_EQ(read(piped), expected) << l.name << " through a pipe, from " << expected.front();
        }
    }
    EXPECT_EQ(messages.err(), "");
}

TEST(Lines, CleanReaders) {
    const std::string text = "\n   \n  x  \r\n\r\ny\n";
    {
        Stream in(text);
        Growing b;
        std::vector<std::string> got;
        while (vkrfgetsclean(in, &b.text, &b.capacity, 0)) got.push_back(b.text);
        EXPECT_EQ(got, (std::vector<std::string>{"", "x  ", "", "y"}));
    }
    {
        Stream in(text);
        Growing b;
        std::vector<std::string> got;
        while (vkrfgetsclean(in, &b.text, &b.capacity, 1)) got.push_back(b.text);
        EXPECT_EQ(got, (std::vector<std::string>{"x  ", "y"}));
    }
    {
        Stream in("\n\nx\n");
        char buf[16];
        int count = -1;
        ASSERT_NE(MyFgets3(buf, sizeof buf, &count, in), nullptr);
        EXPECT_STREQ(buf, "x");
        EXPECT_EQ(count, 3);
    }
    {
        Stream in("abcdefgh\n");
        char buf[4];
        ASSERT_NE(MyFgets(buf, sizeof buf, in), nullptr);
        EXPECT_STREQ(buf, "abc");  // a longer line comes in pieces
        EXPECT_EQ(MyFgets4(buf, 0, in, 1), nullptr);
        EXPECT_EQ(MyFgets4(buf, 1, in, 1), nullptr);
    }
    {
        Stream in("\nz\r\n");
        char buf[16];
        ASSERT_NE(MyFgets2(buf, sizeof buf, in), nullptr);
        EXPECT_STREQ(buf, " ");
        ASSERT_NE(MyFgets2(buf, sizeof buf, in), nullptr);
        EXPECT_STREQ(buf, "z");
    }
    {
        Stream in("  \t 2*x \t\r\n");
        Growing b;
        EXPECT_EQ(VkrReadLine3_(in, &b.text, &b.capacity), 1);
        EXPECT_STREQ(b.text, "2*x");
        EXPECT_EQ(VkrReadLine3_(in, &b.text, &b.capacity), 0);
    }
    char small[4];
    EXPECT_EQ(VkrReadData3_("abcdef", small, sizeof small), 1);
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(VkrReadData3_("abc", nullptr, 4), 0);
    EXPECT_EQ(VkrReadData3_(nullptr, small, 4), 0);
}

TEST(Lines, CleanReaderToldOfNulBytes) {
    using namespace std::string_literals;
    // Lines read up to the one holding a NUL byte, even one that cleaning
    // would skip; the plain reader goes on with the text before the byte.
    // The count is of every line read, skipped ones and the last included.
    const struct Case {
        std::string text;
        int skipEmpty;
        std::vector<std::string> untilNul;  // lines read before the report
        bool nul;
        std::vector<std::string> plain;  // what vkrfgetsclean reads
        long lines;
    } cases[] = {
        {"a\n  b\n"s, 1, {"a", "b"}, false, {"a", "b"}, 2},
        {"a\nx\0y\nb\n"s, 1, {"a"}, true, {"a", "x", "b"}, 2},
        {"a\n \0 \nb\n"s, 1, {"a"}, true, {"a", "b"}, 2},
        {"\n\0\nb\n"s, 0, {""}, true, {"", "b"}, 2},
        {"\0"s, 1, {}, true, {}, 1},
        {"\n\n  \na\n\n\0"s, 1, {"a"}, true, {"a"}, 6},
    };
    for (const Case &c : cases) {
        Stream in(c.text);
        Growing b;
        std::vector<std::string> got;
        bool nul = !c.nul;
        long lines = 0;
        while (vkr::readCleanLine(in, &b.text, &b.capacity, c.skipEmpty, &nul, &lines)) got.push_back(b.text);
        EXPECT_EQ(got, c.untilNul) << c.text;
        EXPECT_EQ(nul, c.nul) << c.text;
        EXPECT_EQ(lines, c.lines) << c.text;
    }
    for (const Case &c : cases) {
        Stream in(c.text);
        Growing b;
        std::vector<std::string> got;
        while (vkrfgetsclean(in, &b.text, &b.capacity, c.skipEmpty)) got.push_back(b.text);
        EXPECT_EQ(got, c.plain) << c.text;
    }
}

// Numbers as GetValues reads them, up to a NUL byte where a token starts,
// in it or right after it: the token it cuts would stand for another.
TEST(Lines, ValuesToldOfNulBytes) {
    using namespace std::string_literals;
    const struct {
        std::string text;
        std::vector<double> read;
        bool nul;
    } cases[] = {
        {"1 2\n  3e1"s, {1, 2, 30}, false},
        {"1 2\0 3"s, {1}, true},
        {"1 \0 2"s, {1}, true},
        {"1 x 2"s, {1}, false},
        {"\0"s, {}, true},
        {""s, {}, false},
        {"1 -\0 2"s, {1}, true},
        {"1 +\0 2"s, {1}, true},
        {"1 .\0" "2"s, {1}, true},
        {"1 -.\0" "2"s, {1}, true},
        {"1 0x\0" "2"s, {1}, true},
        {"1 -0X\0" "2"s, {1}, true},
        {"1 i\0nf 2"s, {1}, true},
        {"1 in\0f 2"s, {1}, true},
        {"1 -infin\0ity 2"s, {1}, true},
        {"1 N\0" "AN 2"s, {1}, true},
        {"1 +na\0n 2"s, {1}, true},
        {"1 -x\0 2"s, {1}, true},
        // Text that is no number ends the numbers; inf is refused.
        {"1 inx 2"s, {1}, false},
        {"1 -inf 2"s, {1}, false},
    };
    for (const auto &c : cases) {
        Stream in(c.text);
        std::vector<double> got;
        double v = 0.0;
        vkr::Refusal why;
        while (vkr::readValue(in, &v, &why)) got.push_back(v);
        EXPECT_EQ(got, c.read) << c.text;
        EXPECT_EQ(why.kind == vkr::Refusal::nulByte, c.nul) << c.text;
    }
}

TEST(Lines, LongLineWriting) {
    MessageCapture messages;
    char line[64] = "";
    StrCatAndFlushIfNecessary(line, "12345", stdout, "  ", 8);
    EXPECT_EQ(messages.out(), "");
    StrCatAndFlushIfNecessary(line, "6789", stdout, "  ", 8);
    EXPECT_EQ(messages.out(), "123456789\n");
    EXPECT_STREQ(line, "  ");
}

TEST(Lines, CountedNumericReaders) {
    {
        Stream in("1.5 2.5\n 3 4 5");
        double r[2];
        int iv[3];
        EXPECT_EQ(GetValues(in, r, 2, iv, 3, nullptr), 1);
        EXPECT_EQ(r[1], 2.5);
        EXPECT_EQ(iv[2], 5);
    }
    {
        Stream in("1 2 x 4");
        int iv[4];
        EXPECT_EQ(GetIntValues(in, 4, iv), 2);
    }
    {
        CurrentSystem s;
        MessageCapture messages;
        Stream in("1.5\n");
        double r[2];
        EXPECT_EQ(stopStatus([&] { GetValues(in, r, 2, nullptr, 0, "Bad value list"); }), 1);
        EXPECT_EQ(messages.err(), "Bad value list\n");
    }
}

// What a counted reader did: its result, or the status of the stop that
// ended it, then what it told.
std::string outcome(const std::function<int()> &read, MessageCapture &messages) {
    messages.clear();
    int result = 0;
    const int status = stopStatus([&] { result = read(); });
    return (status >= 0 ? "stop " + std::to_string(status) : "result " + std::to_string(result)) + ": " +
           messages.err();
}

// Texts a reader hands out, freed also when a stop ends the reading.
struct Texts {
    char *v[2] = {nullptr, nullptr};
    ~Texts() {
        for (char *t : v) free(t);
    }
};

// A NUL byte would end the text of the value or line it stands in: the
// counted readers refuse it as a value or line they cannot read.
TEST(Lines, CountedReadersRefuseNulBytes) {
    using namespace std::string_literals;
    CurrentSystem s;
    MessageCapture messages;
    const auto values = [](int n, int m) {
        return [n, m](FILE *f) {
            double r[2];
            int iv[2];
            return GetValues(f, r, n, iv, m, "Bad values");
        };
    };
    const auto integers = [](FILE *f) {
        int iv[4];
        return GetIntValues(f, 4, iv);
    };
    const auto interpreted = [](FILE *f) {
        double r[1];
        int iv[1];
        return GetAndInterpretValues(f, r, 1, iv, 1, "Bad values");
    };
    const auto texts = [](FILE *f) {
        Texts t;
        GetTextValues(f, t.v, 2, "Texts missing");
        return 1;
    };
    const auto interpretedTexts = [](FILE *f) {
        Texts t;
        GetAndInterpretTextValues(f, t.v, 2, "Texts missing");
        return 1;
    };
    const struct {
        const char *reader;
        std::string text;
        std::function<int(FILE *)> read;
        std::string outcome;
    } cases[] = {
        {"GetValues", "1.5 2\0"s "5\n", values(2, 0), "stop 1: Bad values\n"},
        {"GetValues", "1.5 2.5 3\0"s "0\n", values(2, 1), "stop 1: Bad values\n"},
        {"GetIntValues", "1 2 3 4\0"s "0\n", integers, "result 3: "},
        {"GetIntValues", "1 2\0"s "0 4\n", integers, "result 1: "},
        {"GetAndInterpretValues", "2*3\0"s "+1\n7\n", interpreted, "stop 1: Bad values\n"},
        {"GetAndInterpretValues", "2\n7\0"s "5\n", interpreted, "stop 1: Bad values\n"},
        {"GetTextValues", "a\0"s "b\nc\n", texts, "stop 1: Texts missing\n"},
        {"GetTextValues", "a\n  \0"s "\nc\n", texts, "stop 1: Texts missing\n"},
        {"GetAndInterpretTextValues", "x\0"s "y\nz\n", interpretedTexts, "stop 1: Texts missing\n"},
        {"GetAndInterpretTextValues", "x\n\0"s "\nz\n", interpretedTexts, "stop 1: Texts missing\n"},
    };
    for (const auto &c : cases) {
        Stream in(c.text);
        EXPECT_EQ(outcome([&] { return c.read(in); }, messages), c.outcome) << c.reader << " over " << c.text;
    }
}

// A number that begins as one and stops being one (or an integer past the
// int range) would read as another number: the counted readers refuse it as
// a value they cannot read. The expression readers refuse it already.
TEST(Lines, CountedReadersRefuseNumbersThatAreNotWhole) {
    CurrentSystem s;
    MessageCapture messages;
    const auto values = [](int n, int m) {
        return [n, m](FILE *f) {
            double r[3];
            int iv[3];
            return GetValues(f, r, n, iv, m, "Bad values");
        };
    };
    const auto integers = [](FILE *f) {
        int iv[3];
        return GetIntValues(f, 3, iv);
    };
    const auto interpreted = [](FILE *f) {
        double r[1];
        return GetAndInterpretValues(f, r, 1, nullptr, 0, "Bad values");
    };
    const struct {
        const char *reader;
        std::string text;
        std::function<int(FILE *)> read;
        std::string outcome;
    } cases[] = {
        {"GetValues", "1.5 2.5\n", values(2, 0), "result 1: "},
        {"GetValues", "1.5 2.5e-\n", values(2, 0), "stop 1: Bad values\n"},
        {"GetValues", "1.5 5OO\n", values(2, 0), "stop 1: Bad values\n"},
        {"GetValues", "1.5 2\n7 4294967297\n", values(2, 2), "stop 1: Bad values\n"},
        {"GetValues", "1.5 2\n7 1.0\n", values(2, 2), "stop 1: Bad values\n"},
        {"GetIntValues", "4294967296 4294967297 99999999999999999999\n", integers, "result 0: "},
        {"GetIntValues", "1 4294967297 3\n", integers, "result 1: "},
        {"GetIntValues", "1 2 -2147483649\n", integers, "result 2: "},
        {"GetIntValues", "1 2 0O5\n", integers, "result 2: "},
        {"GetIntValues", "2147483647 -2147483648 +7\n", integers, "result 3: "},
        {"GetAndInterpretValues", "1.5OO\n", interpreted,
         "stop 1: \n\nCannot extract a valid token from the string\nOO\n^\n\n\n"
         "Unable to interpret the value for expression '1.5OO'.\nBad values\n"},
        {"GetAndInterpretValues", "2.5e-\n", interpreted,
         "stop 1: \n\nCannot extract a valid token from the string\n2.5e-\n^\n\n\n"
         "Unable to interpret the value for expression '2.5e-'.\nBad values\n"},
    };
    for (const auto &c : cases) {
        Stream in(c.text);
        EXPECT_EQ(outcome([&] { return c.read(in); }, messages), c.outcome) << c.reader << " over " << c.text;
    }
}

// Every form of the table through the value readers, in a stream and in a
// text, as the last token of its line, before a value and before a word on
// its line: its value, a refusal that quotes it, text, which ends the
// numbers, or a blank, which the readers skip.
TEST(Lines, EveryFormReadByTheOneRule) {
    enum After { nothing, value, word };
    for (const vkrtest::NumberForm &f : vkrtest::numberForms()) {
        for (After after : {nothing, value, word}) {
            for (bool integer : {false, true}) {
                const vkrtest::Reads alone = integer ? f.asInt : f.asReal;
                const vkrtest::Reads expected = after == value  ? f.beforeValues(alone)
                                                : after == word ? f.beforeWords(alone)
                                                                : alone;
                const std::string rest = after == value ? " 3" : after == word ? " Hinweis" : "";
                for (bool stream : {true, false}) {
                    SCOPED_TRACE(f.token + rest + (integer ? " as an integer" : " as a real") +
                                 (stream ? " in a stream" : " in a text"));
                    const std::string text = "1\t" + f.token + rest + "\r\n2";
                    Stream in(text);
                    const char *at = text.c_str();
                    std::vector<double> got;
                    vkr::Refusal why;
                    for (;;) {
                        double v = 0.0;
                        int i = 0;
                        bool read = integer ? (stream ? vkr::readIntValue(in, &i, &why) : vkr::textIntValue(&at, &i, &why))
                                            : (stream ? vkr::readValue(in, &v, &why) : vkr::textValue(&at, &v, &why));
                        if (!read) break;
                        got.push_back(integer ? i : v);
                    }
                    switch (expected) {
                    case vkrtest::Reads::blank: {
                        std::vector<double> want{1};
                        if (after == value) want.push_back(3);
                        if (after != word) want.push_back(2);
                        EXPECT_EQ(got, want);
                        EXPECT_FALSE(why);
                        EXPECT_EQ(why.token, after == word ? "Hinweis" : "");
                        break;
                    }
                    case vkrtest::Reads::value: {
                        std::vector<double> want{1, integer ? double(f.integer) : f.real};
                        if (after != word) want.push_back(after == value ? 3 : 2);
                        if (after == value) want.push_back(2);
                        EXPECT_EQ(got, want);
                        EXPECT_FALSE(why);
                        break;
                    }
                    case vkrtest::Reads::refused:
                        EXPECT_EQ(got, std::vector<double>{1});
                        EXPECT_EQ(vkr::refusalText("f", "value", 2, why),
                                  "\nFile 'f' holds '" + f.shown() + "' at value 2" + f.refusalEnd(integer));
                        break;
                    case vkrtest::Reads::text:
                        EXPECT_EQ(got, std::vector<double>{1});
                        EXPECT_FALSE(why);
                        EXPECT_EQ(why.token, f.token);
                        // Where a value must stand, text is refused like a number that is not one.
                        EXPECT_EQ(vkr::refusalText("f", "value", 2, vkr::required(why, integer)),
                                  "\nFile 'f' holds '" + f.shown() + "' at value 2" + f.refusalEnd(integer));
                        break;
                    }
                }
            }
        }
    }
}

// A word holding a character that could pass for part of a number or a
// blank is refused only where its line, from it on, read with each such
// character as what it passes for, would be numbers, or where it holds a
// sign, point or digit look-alike and the rest of its line would be
// numbers; anywhere else it is text, as any word is: a footnote marker, an
// emoji, a dash, a unit's exponent. A stream is left right after the token,
// or, when it cannot go back (a pipe), at the end of the token's line.
TEST(Lines, AWordIsRefusedOnlyWhereItsLineWouldBeNumbers) {
    const std::string sup = "a superscript or subscript digit (U+00B9)";
    const struct {
        std::string text;      // after "1 "
        std::string holds;     // named by the refusal; "" when the word is text
    } cases[] = {
        {"\xC2\xB9 Messwerte 2019", ""},
        {"(\xC2\xB9) Werte gerundet", ""},
        {"\xE2\x9C\x94\xEF\xB8\x8F gepr\xC3\xBC" "ft", ""},
        {"\xE2\x80\x93 Ende \xE2\x80\x93", ""},
        {"\xE2\x80\x94 Quelle: Pr\xC3\xBC" "fstand", ""},
        {"\xE2\x80\x93 5 \xE2\x80\x93", ""},
        {"\xE2\x9C\x94\xEF\xB8\x8F 2019", ""},  // the variation selector passes for no sign
        {"m\xC2\xB2 5", ""},
        {"x\xC2\xB9", ""},
        {"\xE2\x81\xBB\xC2\xB9 Hz", ""},
        {"\xC2\xA0x 5", ""},
        {"\xC2\xB2" "e\xCC\x81\xC2\xB3", ""},  // the accent sits on its e: a word
        {"\xB9 Messwerte", ""},
        {"\xC2\xB9", sup},
        {"\xC2\xB9 2", sup},
        {"\xC2\xB9 2 # Mittelwert", sup},
        {"\xC2\xB9 -inf", sup},
        {"\xC2\xB2\xCC\x81", "a superscript or subscript digit (U+00B2)"},
        {"\xC2\xB2" "e\xC2\xB3", "a superscript or subscript digit (U+00B2)"},
        {"\xE2\x88\x92 0.05 4000", "a minus sign (U+2212)"},
        {"\xE2\x88\x92\t2 # Mittelwert", "a minus sign (U+2212)"},
        {"\xEF\xBC\x8D 2", "a fullwidth hyphen-minus (U+FF0D)"},
        {"\xC2\xB9 2019", sup},
        {"\x96 2", "the byte 0x96 (an en dash in Windows-1252)"},
        {"\xEF\xBC\x8E\xEF\xBC\x95", "a fullwidth full stop (U+FF0E)"},
        {"\xD9\xA1\xD9\xAC\xD9\xA0\xD9\xA0\xD9\xA0", "an Arabic-Indic digit (U+0661)"},
        {"\xE2\x88\x92.5", "a minus sign (U+2212)"},
        {"\xB9", "the byte 0xB9 (a superscript or subscript digit in Windows-1252)"},
        {"\x96\xB9", "the byte 0x96 (an en dash in Windows-1252)"},
    };
    for (const auto &c : cases) {
        const std::string text = "1 " + c.text + "\r\n2";
        const std::string token = c.text.substr(0, c.text.find_first_of(" \t"));
        EXPECT_EQ(vkr::num::notANumber(token, c.text), c.holds.empty() ? vkr::num::Kind::text : vkr::num::Kind::refused)
            << c.text;
        for (int from : {0, 1, 2}) {  // a text, a stream, a pipe
            SCOPED_TRACE(c.text + (from == 0 ? " in a text" : from == 1 ? " in a stream" : " in a pipe"));
            int fd[2] = {-1, -1};
            FILE *pipe = nullptr;
            if (from == 2) {
                ASSERT_EQ(::pipe(fd), 0);
                ASSERT_EQ(write(fd[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
                close(fd[1]);
                pipe = fdopen(fd[0], "r");
                ASSERT_NE(pipe, nullptr);
            }
            Stream file(text);
            FILE *in = from == 2 ? pipe : file;
            const char *at = text.c_str();
            std::vector<double> got;
            vkr::Refusal why;
            double v = 0.0;
            while (from ? vkr::readValue(in, &v, &why) : vkr::textValue(&at, &v, &why)) got.push_back(v);
            EXPECT_EQ(got, std::vector<double>{1});
            EXPECT_EQ(why.token, token);
            std::string shown;
            for (unsigned char b : token) {
                char hex[8];
                snprintf(hex, sizeof hex, "\\x%02X", b);
                shown += b >= 0x20 && b < 0x7f ? std::string(1, static_cast<char>(b)) : std::string(hex);
            }
            EXPECT_EQ(why ? vkr::refusalText("f", "value", 2, why) : "",
                      c.holds.empty() ? ""
                                      : "\nFile 'f' holds '" + shown + "' at value 2, which is not a number: it holds " +
                                            c.holds + ".\n");
            // Only a token that needs its line to tell what it is reads it
            // from a pipe.
            const bool word = vkr::num::notANumber(token) == vkr::num::Kind::text;
            if (from == 1 || (from == 2 && word)) {
                EXPECT_EQ(getc(in), c.text.size() > token.size() ? c.text[token.size()] : '\r');
            }
            if (from == 2 && !word) {
                EXPECT_EQ(getc(in), '\r');
            }
            if (pipe) fclose(pipe);
        }
    }
    // A delimiter of the format separates the values of the line as white space does.
    EXPECT_EQ(vkr::num::notANumber("\xC2\xB9", "\xC2\xB9;2", ";"), vkr::num::Kind::refused);
    EXPECT_EQ(vkr::num::notANumber("\xC2\xB9", "\xC2\xB9;x", ";"), vkr::num::Kind::text);
    EXPECT_EQ(vkr::num::notANumber("\xC2\xB9", "\xC2\xB9#x", "#"), vkr::num::Kind::refused);
    EXPECT_EQ(vkr::num::notANumber("\xC2\xB9", "\xC2\xB9;2", nullptr), vkr::num::Kind::text);
}

// A token made only of characters a reader takes for a blank is a blank
// wherever it stands: at a row's start or end, between values, before a
// comment, as a line of its own; in UTF-8 and as the Windows-1252 byte. A
// token that holds a digit besides such characters stays refused.
TEST(Lines, ATokenOfBlanksIsABlank) {
    const std::string nbsp = "\xC2\xA0";
    const struct {
        std::string text;
        std::vector<double> read;
        std::string stop;     // the token the values stop at
        std::string refused;  // what the refusal names, when they stop at one
    } cases[] = {
        {nbsp + " 1 2", {1, 2}, "", ""},
        {"1 " + nbsp + " 2", {1, 2}, "", ""},
        {"1 2 " + nbsp + "\r\n3", {1, 2, 3}, "", ""},
        {"1\n" + nbsp + "\n2", {1, 2}, "", ""},
        {"1 \xE2\xA0\x80 2 \xE3\x80\x80 3 \xE2\x80\x8B 4 \xEF\xBB\xBF 5 \xC2\xAD 6", {1, 2, 3, 4, 5, 6}, "", ""},
        {"1 " + nbsp + nbsp + "\xE2\x80\x8B 2", {1, 2}, "", ""},
        {"1 \xA0 2", {1, 2}, "", ""},
        {"1 " + nbsp + " # 2", {1}, "#", ""},
        {"1 " + nbsp + "# 2", {1}, "#", ""},
        {"1 " + nbsp + " Hinweis 2", {1}, "Hinweis", ""},
        {"1 500" + nbsp + " 2", {1}, "500\xC2\xA0", "a no-break space (U+00A0)"},
        {"1 " + nbsp + "5 2", {1}, "\xC2\xA0" "5", "a no-break space (U+00A0)"},
    };
    for (const auto &c : cases) {
        for (bool stream : {true, false}) {
            SCOPED_TRACE(c.text + (stream ? " in a stream" : " in a text"));
            Stream in(c.text);
            const char *at = c.text.c_str();
            std::vector<double> got;
            vkr::Refusal why;
            double v = 0.0;
            while (stream ? vkr::readValue(in, &v, &why) : vkr::textValue(&at, &v, &why)) got.push_back(v);
            EXPECT_EQ(got, c.read);
            EXPECT_EQ(why.token, c.stop);
            EXPECT_EQ(bool(why), !c.refused.empty());
            if (why) {
                EXPECT_NE(vkr::refusalText("f", "value", 2, why).find("it holds " + c.refused + "."), std::string::npos);
            }
        }
    }
}

// The characters refused are those of the Unicode properties, named or
// not: one of each class and block the hand-written list lacked, while the
// letters and symbols of every script stay text. The table is drawn from
// Unicode 15.0 whatever the machine holds: a Kawi digit (U+11F50) is new
// there.
TEST(Lines, CharactersRefusedByTheirUnicodeProperties) {
    for (unsigned long code : {0x0085ul, 0x061Cul, 0x17B4ul, 0x180Ful, 0x2065ul, 0xFFF0ul, 0x1BCA0ul, 0x1D173ul,
                               0xE007Ful, 0xE01EFul, 0xE0FFFul, 0x110BDul, 0xF0000ul, 0x10FFFDul, 0x00B9ul, 0x2089ul,
                               0x0E50ul, 0x1E950ul, 0x1FBF9ul, 0x0300ul, 0x20DDul, 0x11F50ul})
        EXPECT_NE(vkr::num::misleadingKind(code), nullptr) << std::hex << code;
    for (unsigned long code : {0x00B0ul, 0x00B5ul, 0x00D6ul, 0x00DFul, 0x03B1ul, 0x0416ul, 0x05D0ul, 0x05BEul,
                               0x0627ul, 0x0E01ul, 0x4E2Dul, 0xAC00ul, 0x20ACul, 0x2122ul, 0x2019ul, 0x3192ul,
                               0x2460ul, 0x1F600ul, 0x0903ul})
        EXPECT_EQ(vkr::num::misleadingKind(code), nullptr) << std::hex << code;
}

// A combining mark is text where it sits on a letter or symbol, or on a
// mark that does; at the start of a token or after a digit, ASCII
// punctuation or a blank it stands alone and is refused.
TEST(Lines, ACombiningMarkIsRefusedStandingAlone) {
    const struct {
        const char *token;
        const char *holds;  // "" when the token is text
    } cases[] = {
        {"e\xCC\x81t\xC3\xA9", ""},
        {"a\xCC\x81\xCC\xA3", ""},                 // two marks on one letter
        {"\xCE\xB1\xCC\x81", ""},                  // on a Greek letter
        {"\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7", ""},  // a Devanagari virama between consonants
        {"\xC2\xB0\xCC\x81", ""},                  // on a symbol
        {"\xCC\x81x", "a combining mark standing alone (U+0301)"},
        {"-\xCC\x81", "a combining mark standing alone (U+0301)"},
        {"x_\xE2\x83\x9D", "a combining mark standing alone (U+20DD)"},
        // A mark that is also default-ignorable is refused wherever it stands.
        {"a\xCD\x8F", "an invisible character (U+034F)"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(vkr::num::foreignCharacter(c.token), c.holds) << c.token;
        EXPECT_EQ(vkr::num::notANumber(c.token), *c.holds ? vkr::num::Kind::refused : vkr::num::Kind::text) << c.token;
    }
}

// What the forms leave out: control bytes and long tokens as a message
// shows them, a delimiter of the format, white space of every kind.
TEST(Lines, TokensEndAtWhiteSpaceOrTheFormatsDelimiter) {
    const struct {
        std::string text;
        std::vector<double> read;
        std::string refused;  // the refusal told for file f, value N; empty: the end
    } cases[] = {
        {"1 \v2\f3\r4\n5", {1, 2, 3, 4, 5}, ""},
        {"1 end 2", {1}, ""},
        {"1 # 2", {1}, ""},
        {"1 #2nd 2", {1}, ""},
        {"1\x01" "5", {}, "\nFile 'f' holds '1\\x015' at value 1, which is not a number: it holds a control character (U+0001).\n"},
        {"-inf1", {}, "\nFile 'f' holds '-inf1' at value 1, which is not a number.\n"},
        {"1\xC2\xA0" "000", {}, "\nFile 'f' holds '1\\xC2\\xA0000' at value 1, which is not a number: it holds a no-break space (U+00A0).\n"},
        {std::string(60, '7') + "x", {},
         "\nFile 'f' holds '" + std::string(40, '7') + "...' at value 1, which is not a number.\n"},
    };
    for (const auto &c : cases) {
        for (bool stream : {true, false}) {
            std::vector<double> got;
            vkr::Refusal why;
            Stream in(c.text);
            const char *at = c.text.c_str();
            double v = 0.0;
            while (stream ? vkr::readValue(in, &v, &why) : vkr::textValue(&at, &v, &why)) got.push_back(v);
            EXPECT_EQ(got, c.read) << c.text;
            EXPECT_EQ(why ? vkr::refusalText("f", "value", static_cast<long>(got.size()) + 1, why) : "", c.refused)
                << c.text << (stream ? " in a stream" : " in a text");
        }
    }
    // A delimiter the format writes ends a number in a text.
    const char *list = "[1,-2, 3]";
    const char *at = list + 1;
    int e[3];
    vkr::Refusal why;
    for (int &x : e) {
        ASSERT_TRUE(vkr::textIntValue(&at, &x, &why, ",]")) << at;
        ++at;
    }
    EXPECT_EQ(e[0] + e[1] + e[2], 2);
}

TEST(Lines, InterpretedValues) {
    CurrentSystem s;
    MessageCapture messages;
    ASSERT_EQ(ChangeOrAddRealGlobalParamValue("k", 4.0, 1), 0);
    {
        Stream in("2*3\n7.9\r\n-k-0.5\n");
        double r[1];
        int iv[2];
        EXPECT_EQ(GetAndInterpretValues(in, r, 1, iv, 2, nullptr), 1);
        EXPECT_EQ(r[0], 6.0);
        EXPECT_EQ(iv[0], 7);
        EXPECT_EQ(iv[1], -4);
    }
    struct Case {
        const char *text;
    } failing[] = {{"2*\n"}, {"1\n"}};
    for (const Case &c : failing) {
        messages.clear();
        Stream in(c.text);
        double r[2];
        EXPECT_EQ(GetAndInterpretValues(in, r, 2, nullptr, 0, nullptr), 0) << c.text;
        EXPECT_EQ(stopStatus([&] {
                      Stream again(c.text);
                      GetAndInterpretValues(again, r, 2, nullptr, 0, "Values missing");
                  }),
                  1);
        EXPECT_NE(messages.err().find("Values missing\n"), std::string::npos);
    }

    char *texts[] = {const_cast<char *>("k/2"), const_cast<char *>("bad+"), const_cast<char *>("2.7")};
    double r[2] = {-1, -1};
    int iv[1] = {0};
    int position = 0;
    vkrGetAndInterpretValuesFromCharArray(texts, &position, r, 2, iv, 1, nullptr);
    EXPECT_EQ(position, 3);
    EXPECT_EQ(r[0], 2.0);
    EXPECT_EQ(r[1], -1.0);  // left unchanged
    EXPECT_EQ(iv[0], 2);
}

// The values of the parameter data and global-parameter files are
// expressions, with readings of their own: every form of the table is read
// as a number is, but +-5 and --5 are expressions (-5 and 5), blanks are
// removed (1 000 is 1000, 1.5 3 is 1.53) and a real given to an integer is
// truncated toward zero, a value outside the int range refused.
TEST(Lines, InterpretedValuesOfEveryForm) {
    CurrentSystem s;
    MessageCapture messages;
    for (const vkrtest::NumberForm &f : vkrtest::numberForms()) {
        SCOPED_TRACE(f.token);
        const bool expression = f.token == "+-5" || f.token == "--5";
        const bool number = f.asReal == vkrtest::Reads::value || expression;
        const double value = expression ? (f.token == "+-5" ? -5 : 5) : f.real;
        Stream in(f.token + "\r\n" + f.token + "\n");
        double r[1] = {-1};
        int iv[1] = {-1};
        messages.clear();
        EXPECT_EQ(GetAndInterpretValues(in, r, 1, iv, 0, nullptr), number ? 1 : 0);
        if (!number) {
            EXPECT_NE(messages.err().find("Unable to interpret the value for expression '" + f.token + "'"),
                      std::string::npos)
                << messages.err();
            continue;
        }
        EXPECT_EQ(r[0], value);
        // Truncated toward zero; 4294967297 and 1e299 are no int.
        const bool whole = value > -2147483649.0 && value < 2147483648.0;
        EXPECT_EQ(GetAndInterpretValues(in, r, 0, iv, 1, nullptr), whole ? 1 : 0) << messages.err();
        if (whole) {
            EXPECT_EQ(iv[0], static_cast<int>(value));
        }
    }
    Stream in("1 000\n1.5 3\n 2.9 \n");
    double r[2];
    int iv[1];
    EXPECT_EQ(GetAndInterpretValues(in, r, 2, iv, 1, nullptr), 1);
    EXPECT_EQ(r[0], 1000);
    EXPECT_EQ(r[1], 1.53);
    EXPECT_EQ(iv[0], 2);
    // An exponent has at most three digits there.
    Stream exponents("1e005\n1d-005\n1e0005\n");
    EXPECT_EQ(GetAndInterpretValues(exponents, r, 2, nullptr, 0, nullptr), 1);
    EXPECT_EQ(r[0], 1e5);
    EXPECT_EQ(r[1], 1e-5);
    EXPECT_EQ(GetAndInterpretValues(exponents, r, 1, nullptr, 0, nullptr), 0);
}

TEST(Lines, InterpretedTexts) {
    CurrentSystem s;
    MessageCapture messages;
    ASSERT_EQ(ChangeOrAddTextGlobalParamValue("dir", "/data", 1), 0);
    {
        Stream in("${DIR}/a.txt\n\n  b\n");
        char *values[3] = {strdup("old"), nullptr, nullptr};
        GetAndInterpretTextValues(in, values, 3, "missing");
        EXPECT_STREQ(values[0], "/data/a.txt");
        EXPECT_STREQ(values[1], "");
        EXPECT_STREQ(values[2], "b");
        for (char *v : values) free(v);
    }
    {
        Stream in("one\n");
        char *values[2] = {nullptr, nullptr};
        EXPECT_EQ(stopStatus([&] { GetAndInterpretTextValues(in, values, 2, "Texts missing"); }), 1);
        EXPECT_STREQ(values[0], "one");
        EXPECT_EQ(values[1], nullptr);
        EXPECT_EQ(messages.err(), "Texts missing\n");
        free(values[0]);
    }
    {
        Stream in("\n x\ny\n");
        char *values[2] = {nullptr, nullptr};
        GetTextValues(in, values, 2, "m");
        EXPECT_STREQ(values[0], "x");
        EXPECT_STREQ(values[1], "y");
        for (char *v : values) free(v);
    }
    char *texts[] = {const_cast<char *>("${dir}"), const_cast<char *>("plain")};
    char *values[2] = {nullptr, strdup("x")};
    int position = 0;
    vkrGetAndInterpretTextValuesFromCharArray(texts, &position, values, 2);
    EXPECT_EQ(position, 2);
    EXPECT_STREQ(values[0], "/data");
    EXPECT_STREQ(values[1], "plain");
    for (char *v : values) free(v);
}

TEST(Lines, EnvironmentVariableInPath) {
    MessageCapture messages;
    setenv("VKR_T_ROOT", "C:/work", 1);
    setenv("VKR_T_WIN", "D:\\w", 1);
    unsetenv("VKR_T_UNSET");
    std::string longValue(3000, 'v');
    setenv("VKR_T_LONG", longValue.c_str(), 1);
    struct Case {
        std::string path;
        const char *result;  // nullptr: none
        const char *message;
    } cases[] = {
        {"$VKR_T_ROOT/data/x.txt", "C:/work/data/x.txt", ""},
        {"%VKR_T_WIN%\\data", "D:\\w\\data", ""},
        {"%VKR_T_WIN%", "D:\\w", ""},
        {"$VKR_T_ROOT\\a/b", "C:/work\\a/b", ""},
        {"$VKR_T_LONG/f", nullptr, ""},
        {"data/x", nullptr, ""},
        {"$VKR_T_UNSET/x", nullptr,
         "Cannot interpret path of file $VKR_T_UNSET/x. VKR_T_UNSET is not a known environment variable.\n"},
        {"%VKR_T_WIN/x", nullptr, "Unable to interpret environment variable.\n"},
    };
    std::string longResult = longValue + "/f";
    cases[4].result = longResult.c_str();
    for (const Case &c : cases) {
        messages.clear();
        char *result = reinterpret_cast<char *>(1);
        CheckEnvVar(c.path.c_str(), &result);
        if (c.result) {
            EXPECT_STREQ(result, c.result) << c.path;
        } else {
            EXPECT_EQ(result, nullptr) << c.path;
        }
        EXPECT_EQ(messages.err(), c.message) << c.path;
        free(result);
    }
    std::string tooLong = "$VKR_T_ROOT/" + std::string(600, 'x');
    char *result = nullptr;
    messages.clear();
    CheckEnvVar(tooLong.c_str(), &result);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(messages.err(), "Filename '" + tooLong + "' too long (exceeds 512 characters).\n" +
                                  "Unable to interpret environment variable.\n");
}

TEST(Lines, CircuitNamePlaceholders) {
    CurrentSystem s;
    VkrSetInputDir(s.get(), "/models");
    VkrSetModelBaseName(s.get(), "model_", nullptr);
    VkrConstructFileName(s.get());
    struct Case {
        const char *path;
        const char *result;
    } cases[] = {
        {"tables/${circuit_name}.txt", "tables/model.txt"},
        {"${full_circuit_name}.tab", "/models/model.tab"},
        {"a/${full_circuit_name}", "a/${full_circuit_name}"},
        {"x.txt", nullptr},
    };
    for (const Case &c : cases) {
        char *result = nullptr;
        int found = CheckCircuitName(c.path, &result);
        if (c.result && strcmp(c.result, c.path) != 0) {
            EXPECT_EQ(found, 1) << c.path;
            EXPECT_STREQ(result, c.result);
        } else {
            EXPECT_EQ(found, 0) << c.path;
            EXPECT_EQ(result, nullptr);
        }
        free(result);
    }
    // Only a trailing '_' is dropped from the base name.
    VkrSetModelBaseName(s.get(), "plain", nullptr);
    char *result = nullptr;
    ASSERT_EQ(CheckCircuitName("${circuit_name}.x", &result), 1);
    EXPECT_STREQ(result, "plain.x");
    free(result);
}

}  // namespace
