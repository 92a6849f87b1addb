/*
 * Checks the runtime's C string helpers against expected results: in-place edits, searches, heap
 * copies and string lists, tokenizing, word replacement, path helpers and environment expansion.
 * In-place edits run through a wrapper that works on a private copy. Table-driven tests print the
 * failing input. The path and placeholder tests need a current system from CurrentSystem, with its
 * input directory set before the conversions run. The environment tests set their own variables
 * and unset them afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/vkr_filenames.h"
#include "runtime/vkr_strings.h"
#include "tests/runtime/message_capture.h"
#include "tests/runtime/number_forms.h"

using vkrtest::CurrentSystem;
using vkrtest::MessageCapture;

namespace {

// Runs an in-place edit on a copy of text and returns the result.
std::string edited(void (*edit)(char *), const std::string &text) {
    std::string buf = text;
    // The copy gets an explicit terminator so the edit receives a writable, terminated C string;
    // data() on a non-const std::string is writable.
    buf.push_back('\0');
    edit(buf.data());
    // Rebuilding through c_str() stops at the first terminator the edit wrote, so a shortened
    // string comes back without the bytes left behind it.
    return std::string(buf.c_str());
}

// For CorrectDirectory, "." and empty components are dropped and ".." cancels the named component
// before it. A leading "..", or one right after the root, is kept, and names that only begin with
// dots stay as written.
TEST(Strings, InPlaceEdits) {
    struct {
        void (*edit)(char *);
        const char *in, *out;
    } cases[] = {
        {RemoveFirstField, "  ab  cd ", "cd "},
        {RemoveFirstField, "ab", ""},
        {RemoveFirstField, "", ""},
        {RemoveLeadingBlanks, "   a b ", "a b "},
        {RemoveTrailingBlanks, " a b   ", " a b"},
        {RemoveTrailingBlanks, "    ", ""},
        {RemoveBlanks, " a b\tc ", "ab\tc"},
        {[](char *s) { MergeSpaces(s); }, "a   b  c ", "a b c "},
        {StripReturn, "line\r\n\n", "line"},
        {LowerString, "MiXeD 1", "mixed 1"},
        {CorrectDirectory, "a//b/./c/../d/", "a/b/d"},
        {CorrectDirectory, "a/b/../c", "a/c"},
        {CorrectDirectory, "a/..", ""},
        {CorrectDirectory, "/../x", "/../x"},
        {CorrectDirectory, "dir/.", "dir"},
        {CorrectDirectory, "/", "/"},
        {CorrectDirectory, "dir/.hidden", "dir/.hidden"},
        {CorrectDirectory, "../../x", "../../x"},
        {CorrectDirectory, "a/..b/c", "a/..b/c"},
        {CorrectDirectory, "a/b/../../c", "c"},
    };
    // Several cases share one function, so the quoted input identifies which case failed.
    for (auto c : cases) EXPECT_EQ(edited(c.edit, c.in), c.out) << '"' << c.in << '"';
}

// Every third step adds two blanks and each other step adds one x, so RemoveBlanks must leave only
// the x characters and MergeSpaces must leave no double blank.
TEST(Strings, BlankRemovalOnLongInput) {
    std::string in, expected;
    // For i = 0 to 2 the input is "  xx" and the expected text "xx". Over 20000 steps that gives
    // 6667 blank pairs and 13333 x characters.
    for (int i = 0; i < 20000; ++i) {
        in += (i % 3 == 0) ? "  " : "x";
        if (i % 3 != 0) expected += 'x';
    }
    EXPECT_EQ(edited(RemoveBlanks, in), expected);
    std::string merged = edited([](char *s) { MergeSpaces(s); }, in);
    EXPECT_EQ(merged.find("  "), std::string::npos);
    // RemoveFirstField skips the leading blanks, the first field and the blanks after it, even
    // when each run is 5000 characters, leaving only "b".
    EXPECT_EQ(edited(RemoveFirstField, std::string(5000, ' ') + "a " + std::string(5000, ' ') + "b"), "b");
}

TEST(Strings, SmallEditsAndCounts) {
    char s[] = "a\\b\\c";
    // SubstituteChars returns how many characters it replaced, here the two backslashes, and 0 for
    // a null string.
    EXPECT_EQ(SubstituteChars(s, '\\', '/'), 2);
    EXPECT_STREQ(s, "a/b/c");
    EXPECT_EQ(SubstituteChars(nullptr, 'a', 'b'), 0);

    char sh[] = "abcdef";
    // ShiftString drops the first n characters. A shift of 0 changes nothing, and a shift of 10 on
    // the four-character "cdef" leaves an empty string.
    ShiftString(sh, 2);
    EXPECT_STREQ(sh, "cdef");
    ShiftString(sh, 0);
    EXPECT_STREQ(sh, "cdef");
    ShiftString(sh, 10);
    EXPECT_STREQ(sh, "");

    // FindFirstNonBlank returns the offset of the first non-blank, the length when every character
    // is blank, and -1 for null.
    EXPECT_EQ(FindFirstNonBlank("   x"), 3);
    EXPECT_EQ(FindFirstNonBlank("   "), 3);
    EXPECT_EQ(FindFirstNonBlank(nullptr), -1);

    char w[] = " \t text \r\n";
    EXPECT_STREQ(StripAllWhite(w), "text");

    char file[] = "file.sim", dirfile[] = "dir.x/file", hidden[] = ".rc";
    // RemoveExtension returns the position of the dot it cut at. It returns -1 and leaves the text
    // unchanged when the last dot lies in a directory name or begins the name.
    EXPECT_EQ(RemoveExtension(file), 3);
    EXPECT_STREQ(file, "file");
    EXPECT_EQ(RemoveExtension(dirfile), -1);
    EXPECT_STREQ(dirfile, "dir.x/file");
    EXPECT_EQ(RemoveExtension(hidden), -1);

    char ins[32] = "abcdef";
    // InsertString replaces characters 1 through 3 ("bcd") with "XY", so "abcdef" becomes "aXYef".
    InsertString(ins, 1, 3, "XY");
    EXPECT_STREQ(ins, "aXYef");
    char set[8];
    // SetString copies characters 1 through 3 of the source and returns a pointer to the
    // terminator it wrote, three bytes in.
    char *end = SetString(set, "abcdef", 1, 3);
    EXPECT_STREQ(set, "bcd");
    EXPECT_EQ(end, set + 3);
    char lower[8];
    // InsertSubmodelNameInLower writes the lowered name and returns its end, so the difference is
    // the length 4.
    EXPECT_EQ(InsertSubmodelNameInLower(lower, "OR00") - lower, 4);
    EXPECT_STREQ(lower, "or00");
}

TEST(Strings, Search) {
    // Match and RevMatch return the first and last start offsets. An empty pattern matches at the
    // end of the text (3 for "abc"), and a longer pattern, a null text or no match gives -1.
    EXPECT_EQ(Match("abcabc", "bc"), 1);
    EXPECT_EQ(RevMatch("abcabc", "bc"), 4);
    EXPECT_EQ(Match("abc", ""), 3);
    EXPECT_EQ(Match("ab", "abc"), -1);
    EXPECT_EQ(Match(nullptr, "a"), -1);
    EXPECT_EQ(Match("abc", "x"), -1);
    // MatchCase ignores case, finding "WORLD" at offset 6.
    EXPECT_EQ(MatchCase("Hello World", "WORLD"), 6);
    int pos = -5;
    // IsTextContain returns 1 and stores the match offset. With no match it stores the text
    // length, 3 here, and with a null text it leaves the output at -5.
    EXPECT_EQ(IsTextContain("abc", "c", &pos), 1);
    EXPECT_EQ(pos, 2);
    EXPECT_EQ(IsTextContain("abc", "x", &pos), 0);
    EXPECT_EQ(pos, 3);
    pos = -5;
    EXPECT_EQ(IsTextContain(nullptr, "x", &pos), 0);
    EXPECT_EQ(pos, -5);
}

TEST(Strings, HeapCopiesAndLists) {
    MessageCapture capture;
    // Starting from a non-null dummy pointer shows that copying a null source sets the destination
    // to null and returns 1.
    char *s = reinterpret_cast<char *>(1);
    EXPECT_EQ(CopyString(&s, nullptr), 1);
    EXPECT_EQ(s, nullptr);
    // A null destination returns 0 and reports the error on the error stream, which the capture
    // holds.
    EXPECT_EQ(CopyString(nullptr, "x"), 0);
    EXPECT_EQ(capture.err(), "CopyString error : destination string is NULL.\n");

    // DynamicStrCat grows the heap string from null and treats a null suffix as nothing to append.
    DynamicStrCat(&s, "ab");
    DynamicStrCat(&s, nullptr);
    DynamicStrCat(&s, "cd");
    EXPECT_STREQ(s, "abcd");
    ResetNewString(&s, "new");
    EXPECT_STREQ(s, "new");
    ResetNewString(&s, nullptr);
    EXPECT_EQ(s, nullptr);

    // DynamicStrCmp treats two nulls as equal and a single null as different, returning 1 either
    // way round.
    EXPECT_EQ(DynamicStrCmp(nullptr, nullptr), 0);
    EXPECT_EQ(DynamicStrCmp("a", nullptr), 1);
    EXPECT_EQ(DynamicStrCmp(nullptr, "a"), 1);
    EXPECT_EQ(DynamicStrCmp("a", "a"), 0);

    char a[] = "a", b[] = "b";
    // A null entry inside the first three slots is copied as null by CopyCharArray.
    char *list[] = {a, nullptr, b, nullptr};
    char **copy = nullptr;
    ASSERT_NE(CopyCharArray(&copy, list, 3), nullptr);
    EXPECT_STREQ(copy[0], "a");
    EXPECT_EQ(copy[1], nullptr);
    EXPECT_STREQ(copy[2], "b");
    FreeStringList(copy, 3);
    char *terminated[] = {a, b, nullptr};
    // A count of -1 copies up to the null terminator, here two strings followed by a null slot.
    ASSERT_NE(CopyCharArray(&copy, terminated, -1), nullptr);
    EXPECT_STREQ(copy[1], "b");
    EXPECT_EQ(copy[2], nullptr);
    FreeStringList(copy, 2);
    // Setting copy to a non-null value first shows that a count of 0 returns null and also resets
    // the destination.
    copy = list;
    EXPECT_EQ(CopyCharArray(&copy, list, 0), nullptr);
    EXPECT_EQ(copy, nullptr);

    // GetStringIndexInCharArray passes over the null slot at 1 and finds "b" at 2. A missing or
    // null name gives -1.
    EXPECT_EQ(GetStringIndexInCharArray("b", list, 3), 2);
    EXPECT_EQ(GetStringIndexInCharArray("c", list, 3), -1);
    EXPECT_EQ(GetStringIndexInCharArray(nullptr, list, 3), -1);

    char one[] = "1.0", one2[] = "1", two[] = "2", word[] = "x";
    char *same[] = {one, nullptr, one2};
    char *differ[] = {one, two};
    char *unread[] = {one, word};
    char *nullFirst[] = {nullptr, two};
    // ValuesAreTheSame compares the entries as numbers: "1.0" and "1" agree, and a null after the
    // first entry is skipped. A non-numeric word, a null first entry or a count of 0 each give 0.
    EXPECT_EQ(ValuesAreTheSame(same, 3), 1);
    EXPECT_EQ(ValuesAreTheSame(differ, 2), 0);
    EXPECT_EQ(ValuesAreTheSame(unread, 2), 0);
    EXPECT_EQ(ValuesAreTheSame(nullFirst, 2), 0);
    EXPECT_EQ(ValuesAreTheSame(same, 0), 0);
}

// Every form of the table twice, and after the 5 it may begin with: the
// same value only when it is one (5OO is no 5).
TEST(Strings, ValuesAreTheSameOnlyWhenEachIsANumber) {
    for (const vkrtest::NumberForm &f : vkrtest::numberForms()) {
        // Padding b with a leading blank and a trailing tab checks that surrounding white space
        // does not change the reading.
        std::string a = f.token, b = " " + f.token + "\t", five = "5";
        char *twice[] = {a.data(), b.data()};
        char *afterFive[] = {five.data(), a.data()};
        EXPECT_EQ(ValuesAreTheSame(twice, 2), f.asReal == vkrtest::Reads::value ? 1 : 0) << f.token;
        EXPECT_EQ(ValuesAreTheSame(afterFive, 2), f.asReal == vkrtest::Reads::value && f.real == 5 ? 1 : 0) << f.token;
    }
    // Text after the number, as in "5 6", keeps the entry from reading as 5, so the list does not
    // agree.
    char five[] = "5", nearly[] = "5 6";
    char *list[] = {five, nearly};
    EXPECT_EQ(ValuesAreTheSame(list, 2), 0);
}

TEST(Strings, TokensAndNewStrings) {
    struct {
        const char *text;
        std::vector<std::string> fields;
    } cases[] = {
        {"a,,b", {"a", "", "b"}},
        {"a,b,", {"a", "b", ""}},
        {"", {""}},
        {"a;b,c", {"a", "b", "c"}},
    };
    for (auto &c : cases) {
        int n = -1;
        // ExtractMultipleTokens splits on any of the listed delimiters and keeps empty fields.
        // That includes one after a trailing delimiter, and a single empty field for empty text.
        char **f = ExtractMultipleTokens(c.text, ",;", &n);
        ASSERT_EQ(n, static_cast<int>(c.fields.size())) << c.text;
        for (int i = 0; i < n; ++i) EXPECT_EQ(f[i], c.fields[i]) << c.text;
        FreeStringList(f, n);
    }
    std::string longField(2000, 'z');
    int n = 0;
    // A 2000-character field comes back cut to 511 characters, and the field after it is still
    // read.
    char **f = ExtractMultipleTokens((longField + ",q").c_str(), ",", &n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(strlen(f[0]), 511u);
    EXPECT_STREQ(f[1], "q");
    FreeStringList(f, n);

    // InsertBrackets returns a new heap string with brackets around the part from offset 2 to 3,
    // and null when the start exceeds the end.
    char *r = InsertBrackets("x-y", 2, 3);
    EXPECT_STREQ(r, "x-(y)");
    free(r);
    EXPECT_EQ(InsertBrackets("x-y", 3, 2), nullptr);
    // InsertChar returns a new heap string with the character placed at the offset, and null for a
    // negative offset.
    r = InsertChar("ac", 'b', 1);
    EXPECT_STREQ(r, "abc");
    free(r);
    EXPECT_EQ(InsertChar("ac", 'b', -1), nullptr);

    // cleanSimulinkPath turns a newline into a char(10) term inside a bracketed list of quoted
    // parts.
    r = cleanSimulinkPath("a\nb");
    EXPECT_STREQ(r, "['a' char(10) 'b']");
    free(r);
    std::string many(60, '\n');
    r = cleanSimulinkPath(many.c_str());
    // Sixty newlines in a row must give 614 characters, the length the expression spells out.
    EXPECT_EQ(strlen(r), 60 + 11 * 50 + 4u);
    free(r);
}

TEST(Strings, Replacement) {
    char *s = nullptr;
    CopyString(&s, "the cat and the cat");
    // ReplaceWordInString replaces only the first occurrence and returns 1, or returns 0 when the
    // word is absent.
    EXPECT_EQ(ReplaceWordInString(&s, "cat", "tiger"), 1);
    EXPECT_STREQ(s, "the tiger and the cat");
    EXPECT_EQ(ReplaceWordInString(&s, "dog", "x"), 0);
    // The case-insensitive variant matches "THE TIGER" against "the tiger" and replaces the whole
    // phrase.
    EXPECT_EQ(ReplaceCaseWordInString(&s, "THE TIGER", "a"), 1);
    EXPECT_STREQ(s, "a and the cat");
    // With -1 nothing is replaced and 0 is returned; with 0 the leading "a" is removed, leaving
    // the rest of the text.
    EXPECT_EQ(LocalReplaceWordInString(&s, "a", "b", -1), 0);
    EXPECT_EQ(LocalReplaceWordInString(&s, "a", "", 0), 1);
    EXPECT_STREQ(s, " and the cat");
    free(s);

    // Texts longer than 2047 characters are searched whole.
    std::string longText = std::string(3000, 'a') + "${Name}";
    s = nullptr;
    CopyString(&s, longText.c_str());
    EXPECT_EQ(ReplaceCaseWordInString(&s, "${NAME}", "v"), 1);
    EXPECT_EQ(std::string(s), std::string(3000, 'a') + "v");
    free(s);
}

TEST(Strings, Paths) {
    char buf[64];
    // StripPathName writes the last component into buf and returns it. GetDirPath writes
    // everything before the last slash, or "." when there is no slash.
    EXPECT_STREQ(StripPathName("a/b/c", buf), "c");
    EXPECT_STREQ(StripPathName("c", buf), "c");
    EXPECT_STREQ(GetDirPath("a/b/c", buf), "a/b");
    EXPECT_STREQ(GetDirPath("file", buf), ".");

    // vkrIsAbsolutePath accepts a double-backslash prefix, a drive letter or a leading slash, and
    // rejects a relative path.
    EXPECT_EQ(vkrIsAbsolutePath("\\\\server\\x"), 1);
    EXPECT_EQ(vkrIsAbsolutePath("C:/x"), 1);
    EXPECT_EQ(vkrIsAbsolutePath("/x"), 1);
    EXPECT_EQ(vkrIsAbsolutePath("x/y"), 0);

    CurrentSystem system(1, 1, 1, 0);
    // Before an input directory is set the name comes back unchanged. After it is set, relative
    // names are joined to it and absolute names are kept.
    char *abs = vkrConvertIntoAbsoluteFilepath("t.txt");
    EXPECT_STREQ(abs, "t.txt");  // working directory not set
    free(abs);
    VkrSetInputDir(system.get(), "/work/in");
    abs = vkrConvertIntoAbsoluteFilepath("t.txt");
    EXPECT_STREQ(abs, "/work/in/t.txt");
    free(abs);
    abs = vkrConvertIntoAbsoluteFilepath("/x/t.txt");
    EXPECT_STREQ(abs, "/x/t.txt");
    free(abs);
}

TEST(Strings, PlaceholdersAndVariablesInAFilePath) {
    CurrentSystem system(1, 1, 1, 0);
    VkrSetInputDir(system.get(), "/in");
    VkrSetModelBaseName(system.get(), "model_", nullptr);
    // VkrConstructFileName runs after the input directory and base name are set. ${circuit_name}
    // then becomes "model", the base name "model_" without its trailing underscore, and
    // ${full_circuit_name} the same name under "/in".
    VkrConstructFileName(system.get());
    setenv("VKRTEST_TABLES", "/t", 1);
    // Capturing starts after setup, so the final check sees only what the conversions print and
    // requires that they print nothing.
    MessageCapture capture;
    struct {
        const char *in, *out;
    } cases[] = {
        {"tables/${circuit_name}.txt", "tables/model.txt"},
        {"${full_circuit_name}.txt", "/in/model.txt"},
        {"$VKRTEST_TABLES/${circuit_name}.txt", "/t/model.txt"},
        {"$VKRTEST_TABLES/x.txt", "/t/x.txt"},
        {"plain/x.txt", "plain/x.txt"},
    };
    for (auto c : cases) {
        char *r = vkrReplaceEnvVariablesInFilepath(c.in);
        EXPECT_STREQ(r, c.out) << c.in;
        free(r);
    }
    EXPECT_EQ(capture.err(), "");
    unsetenv("VKRTEST_TABLES");
}

TEST(Strings, EnvironmentPrefix) {
    setenv("VKRTEST_ROOT", "/data/root", 1);
    struct {
        const char *in, *out;
        int result;
    } cases[] = {
        {"$VKRTEST_ROOT/tables/t.txt", "/data/root/tables/t.txt", 1},
        {"$VKRTEST_ROOT\\t.txt", "/data/root\\t.txt", 1},
        {"$VKRTEST_ROOT", "/data/root", 1},
        {"$VKRTEST_UNSET/x", "$VKRTEST_UNSET/x", 0},
        {"%VKRTEST_ROOT%/x", "%VKRTEST_ROOT%/x", 0},
        {"plain/x", "plain/x", 0},
    };
    for (auto c : cases) {
        char buf[512];
        // Each case is copied into a fresh writable 512-byte buffer because ExpandEnvVar rewrites
        // the text in place.
        snprintf(buf, sizeof buf, "%s", c.in);
        // Only a leading $NAME is expanded, whether a slash, a backslash or nothing follows it. An
        // unset variable or the %NAME% form leaves the text as it was and returns 0.
        EXPECT_EQ(ExpandEnvVar(buf), c.result) << c.in;
        EXPECT_STREQ(buf, c.out) << c.in;
    }
    // A value that would not fit the 511-character work buffer is not expanded.
    setenv("VKRTEST_ROOT", std::string(600, 'r').c_str(), 1);
    char buf[512] = "$VKRTEST_ROOT/x";
    EXPECT_EQ(ExpandEnvVar(buf), 0);
    EXPECT_STREQ(buf, "$VKRTEST_ROOT/x");
    // Unsetting keeps the variable out of later tests.
    unsetenv("VKRTEST_ROOT");
}

}  // namespace
