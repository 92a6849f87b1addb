/*
 * Implements the text helpers declared in vkr_strings.h over plain zero-terminated byte strings.
 * In-place edits work inside the caller's buffer, and InsertString and ExpandEnvVar need spare
 * room in it. Functions that return new text build it in a std::string or by realloc and hand back
 * a heap copy through heapCopy or CopyString, which the caller frees with free(). Search helpers
 * return 0-based offsets, with -1 for no match. Path helpers treat '/' as the separator; only
 * vkrConvertIntoAbsoluteFilepath turns it into '\\', and only on Windows.
 * vkrConvertIntoAbsoluteFilepath also reads the working directory of the current system.
 */
#include "runtime/vkr_strings.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "runtime/vkr_filenames.h"
#include "runtime/vkr_lines.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_numtext.h"
#include "runtime/vkr_text.h"

namespace {

using vkr::heapCopy;
using vkr::lowered;

// Removes n characters at position i of s (in place).
void eraseAt(char *s, size_t i, size_t n) {
    // An offset at or past the end does nothing, and n is clipped to the characters that are left;
    // the memmove also carries the terminating zero.
    size_t len = strlen(s);
    if (i >= len) return;
    if (i + n > len) n = len - i;
    memmove(s + i, s + i + n, len - i - n + 1);
}

// Returns the start of the last match of t in s, or null. The search restarts one character after
// each hit, so overlapping matches count: in "a///" the last "//" starts at offset 2.
const char *lastOccurrence(const char *s, const char *t) {
    const char *last = nullptr;
    for (const char *p = strstr(s, t); p; p = strstr(p + 1, t)) last = p;
    return last;
}

// Longest field ExtractMultipleTokens keeps; longer fields are cut to this many characters.
const size_t kTokenMax = 511;
// Longest result ExpandEnvVar writes back, which leaves room for the terminating zero in a
// 512-byte buffer.
const size_t kEnvBufferMax = 511;
// cleanSimulinkPath keeps newlines past this many as raw characters.
const int kSimulinkMaxLineFeeds = 50;

}  // namespace

extern "C" {

// A null src counts as success and sets *dst to null. The old *dst is overwritten, not freed, so
// callers that replace a string use ResetNewString. Returns 1 on success, or 0 with a message when
// dst is null or the copy cannot be made.
int CopyString(char **dst, const char *src) {
    if (!dst) {
        vkrfprintf(stderr, "CopyString error : destination string is NULL.\n");
        return 0;
    }
    if (!src) {
        *dst = nullptr;
        return 1;
    }
    char *d = heapCopy(src);
    if (!d) {
        vkrfprintf(stderr, "CopyString error : unable to allocate memory.\n");
        return 0;
    }
    *dst = d;
    return 1;
}

// Frees the current string first, so *s ends up null when t is null; a failed copy goes to
// MemoryError.
void ResetNewString(char **s, const char *t) {
    if (!s) return;
    free(*s);
    *s = nullptr;
    if (t && !CopyString(s, t)) MemoryError("ResetNewString");
}

// A null *s becomes a fresh copy of t. Otherwise the buffer is grown to both lengths plus the
// zero, and t is copied in with its terminator. A null t leaves *s as it is.
char *DynamicStrCat(char **s, const char *t) {
    if (!*s) {
        ResetNewString(s, t);
        return *s;
    }
    if (t) {
        size_t a = strlen(*s), b = strlen(t);
        char *grown = static_cast<char *>(realloc(*s, a + b + 1));
        if (!grown) MemoryError("DynamicStrCat");
        memcpy(grown + a, t, b + 1);
        *s = grown;
    }
    return *s;
}

// Two nulls are equal and a null never equals text, but the 1 returned for one null says nothing
// of order, unlike the sign from strcmp.
int DynamicStrCmp(const char *a, const char *b) {
    if (!a && !b) return 0;
    if (!a || !b) return 1;
    return strcmp(a, b);
}

// A negative n means list ends at its first null entry. The copy then gets one extra zeroed slot
// so that it ends the same way: {"a","b",NULL} with n=-1 gives a 3-slot copy. Null entries inside
// a counted list stay null. If a copy fails, the entries copied so far are freed and both *dst and
// the result are null.
char **CopyCharArray(char ***dst, char *const *list, int n) {
    if (!dst || !list) return nullptr;
    if (n == 0) {
        *dst = nullptr;
        return nullptr;
    }
    bool terminated = n < 0;
    if (terminated) {
        n = 0;
        while (list[n]) ++n;
    }
    char **copy = static_cast<char **>(calloc(static_cast<size_t>(n) + (terminated ? 1 : 0),
                                              sizeof(char *)));
    if (!copy) {
        *dst = nullptr;
        return nullptr;
    }
    for (int i = 0; i < n; ++i) {
        if (list[i] && !CopyString(&copy[i], list[i])) {
            FreeStringList(copy, i);
            *dst = nullptr;
            return nullptr;
        }
    }
    *dst = copy;
    return copy;
}

// n is the number of entries to free; the terminating slot of a null-ended copy needs no free.
void FreeStringList(char **list, int n) {
    if (!list) return;
    for (int i = 0; i < n; ++i) free(list[i]);
    free(list);
}

// Exact, case-sensitive search; null entries are skipped and the first match wins.
int GetStringIndexInCharArray(const char *s, char *const *list, int n) {
    if (!s || !list) return -1;
    for (int i = 0; i < n; ++i)
        if (list[i] && strcmp(list[i], s) == 0) return i;
    return -1;
}

// Returns true when every non-null entry reads as a number through vkr::num::onlyNumber and equals
// the first. A null first entry leaves the reference at 0.0. Empty or null lists give 0.
int ValuesAreTheSame(char *const *list, int n) {
    if (!list || n == 0) return 0;
    double first = 0.0;
    if (list[0] && !vkr::num::onlyNumber(list[0], &first)) return 0;
    for (int i = 1; i < n; ++i) {
        if (!list[i]) continue;
        double v = 0.0;
        if (!vkr::num::onlyNumber(list[i], &v) || v != first) return 0;
    }
    return 1;
}

// Drops the first n characters in place; an n at or beyond the length empties the string.
void ShiftString(char *s, int n) {
    if (!s || !*s || n <= 0) return;
    size_t len = strlen(s);
    if (static_cast<size_t>(n) >= len) {
        s[0] = '\0';
        return;
    }
    memmove(s, s + n, len - n + 1);
}

// Counts leading spaces only, not tabs, so for an all-blank string it returns the length.
int FindFirstNonBlank(const char *s) {
    if (!s) return -1;
    int i = 0;
    while (s[i] == ' ') ++i;
    return i;
}

void RemoveLeadingBlanks(char *s) {
    if (!s) return;
    ShiftString(s, FindFirstNonBlank(s));
}

void RemoveTrailingBlanks(char *s) {
    if (!s) return;
    size_t len = strlen(s);
    while (len > 0 && s[len - 1] == ' ') --len;
    s[len] = '\0';
}

// Keeps every character except spaces, in order, writing behind the read pointer.
void RemoveBlanks(char *s) {
    if (!s) return;
    char *w = s;
    for (const char *r = s; *r; ++r)
        if (*r != ' ') *w++ = *r;
    *w = '\0';
}

// Removes the first blank-separated word and the blanks after it: "  ab  cd ef" becomes "cd ef".
// With only one word, the string becomes empty.
void RemoveFirstField(char *s) {
    if (!s || !*s) return;
    RemoveLeadingBlanks(s);
    char *blank = strchr(s, ' ');
    if (!blank) {
        s[0] = '\0';
        return;
    }
    ShiftString(s, static_cast<int>(blank - s) + 1);
    RemoveLeadingBlanks(s);
}

// Collapses every run of spaces to a single space, a leading run included; the result is always 0.
int MergeSpaces(char *s) {
    if (!s) return 0;
    char *w = s;
    for (const char *r = s; *r; ++r) {
        if (*r == ' ' && w > s && w[-1] == ' ') continue;
        *w++ = *r;
    }
    *w = '\0';
    return 0;
}

void StripReturn(char *s) {
    if (!s) return;
    size_t len = strlen(s);
    while (len > 0 && (s[len - 1] == '\n' || s[len - 1] == '\r')) --len;
    s[len] = '\0';
}

// Skips leading white space by moving the returned pointer, not the text, and cuts trailing white
// space in place. A heap string must still be freed through the original pointer.
char *StripAllWhite(char *s) {
    if (!s) return s;
    while (*s && isspace(static_cast<unsigned char>(*s))) ++s;
    size_t len = strlen(s);
    while (len > 0 && isspace(static_cast<unsigned char>(s[len - 1]))) --len;
    s[len] = '\0';
    return s;
}

void LowerString(char *s) {
    if (!s) return;
    for (; *s; ++s) *s = vkr::lowerChar(*s);
}

// Returns how many characters were replaced.
int SubstituteChars(char *s, char a, char b) {
    if (!s) return 0;
    int count = 0;
    for (; *s; ++s) {
        if (*s == a) {
            *s = b;
            ++count;
        }
    }
    return count;
}

// Cuts the text at the last '.' of the final path component and returns how many characters
// followed it: "dir/file.txt" becomes "dir/file" and gives 3. A '/' met first, or a dot only at
// offset 0, gives -1 and leaves the path unchanged.
int RemoveExtension(char *path) {
    if (!path) return -1;
    int len = static_cast<int>(strlen(path));
    for (int i = len - 1; i >= 1; --i) {
        if (path[i] == '/') return -1;
        if (path[i] == '.') {
            path[i] = '\0';
            return len - i - 1;
        }
    }
    return -1;
}

// Normalizes a '/' path in place in this order: doubled slashes, then "/./", then "/.."
// components, then a trailing "/.", then a trailing slash.
void CorrectDirectory(char *path) {
    if (!path) return;
    const char *p;
    while ((p = lastOccurrence(path, "//"))) eraseAt(path, p - path, 1);
    while ((p = lastOccurrence(path, "/./"))) eraseAt(path, p - path, 2);
    // A "/.." collapses the component before it. Only a whole ".."
    // component counts, and a ".." component before it is kept, so that
    // "../../x" and "a/..b" stay what they are.
    size_t from = 0;
    // Trace for "a/b/c/../d/": the hit is at q=5 with '/' after it, start walks back to 4, and
    // 5+3-4+1=5 characters "c/../" are erased, giving "a/b/d/". The search restarts at 0, and
    // removing the trailing slash at the end leaves "a/b/d".
    for (;;) {
        const char *hit = strstr(path + from, "/..");
        if (!hit) break;
        size_t q = hit - path;
        char after = path[q + 3];
        if (after != '/' && after != '\0') {
            from = q + 1;
            continue;
        }
        // A "/.." at the very start has no component before it; the function returns at once and
        // skips the trailing "/." and slash steps.
        if (q == 0) return;
        size_t start = q;
        while (start > 0 && path[start - 1] != '/') --start;
        if (q - start == 2 && path[start] == '.' && path[start + 1] == '.') {
            from = q + 1;
            continue;
        }
        size_t n = q + 3 - start + (after == '/' ? 1 : 0);
        eraseAt(path, start, n);
        // Restarts from the beginning, since an erase can bring a new "/.." within reach.
        from = 0;
    }
    // A trailing "/." names the directory itself.
    size_t len = strlen(path);
    if (len >= 2 && path[len - 2] == '/' && path[len - 1] == '.') {
        path[len - 2] = '\0';
        len -= 2;
    }
    // The len > 1 test keeps a lone "/" as the root.
    if (len > 1 && path[len - 1] == '/') path[len - 1] = '\0';
}

// dst must be large enough to hold src.
void InitializeLine(char *dst, const char *src) { strcpy(dst, src); }

// Replaces dst[i..j] inclusive with t, or inserts t before dst[i] when j < i; dst needs room for
// the longer result. Example: "abcdef" with i=1, j=2 and t="XYZ" gives "aXYZdef".
void InsertString(char *dst, int i, int j, const char *t) {
    if (!t || !dst) return;
    size_t len = strlen(dst);
    if (i < 0 || static_cast<size_t>(i) > len) return;
    size_t removeEnd = j < i ? static_cast<size_t>(i) : static_cast<size_t>(j) + 1;
    if (removeEnd > len) removeEnd = len;
    size_t tl = strlen(t);
    memmove(dst + i + tl, dst + removeEnd, len - removeEnd + 1);
    memcpy(dst + i, t, tl);
}

// Copies src[i..j] inclusive and returns a pointer to the new terminator, so calls can be chained;
// j < i writes an empty string.
char *SetString(char *dst, const char *src, int i, int j) {
    int n = j >= i ? j - i + 1 : 0;
    memcpy(dst, src + i, static_cast<size_t>(n));
    dst[n] = '\0';
    return dst + n;
}

// Writes s in lower case and returns the position of the terminator, for chaining.
char *InsertSubmodelNameInLower(char *buf, const char *s) {
    while (*s) *buf++ = vkr::lowerChar(*s++);
    *buf = '\0';
    return buf;
}

// An empty t matches at the end of s and returns its length, not 0.
int Match(const char *s, const char *t) {
    if (!s || !t) return -1;
    size_t ls = strlen(s), lt = strlen(t);
    if (lt > ls) return -1;
    if (lt == 0) return static_cast<int>(ls);
    const char *p = strstr(s, t);
    return p ? static_cast<int>(p - s) : -1;
}

// Returns the offset of the last match, with the same empty-pattern rule as Match.
int RevMatch(const char *s, const char *t) {
    if (!s || !t) return -1;
    size_t ls = strlen(s), lt = strlen(t);
    if (lt > ls) return -1;
    if (lt == 0) return static_cast<int>(ls);
    const char *p = lastOccurrence(s, t);
    return p ? static_cast<int>(p - s) : -1;
}

// Runs Match on lowered copies, so the offset refers to the original s.
int MatchCase(const char *s, const char *t) {
    if (!s || !t) return -1;
    return Match(lowered(s).c_str(), lowered(t).c_str());
}

// The offset of the first match goes to *pos. With no match, *pos is set to the length of s and
// the result is 0. Null inputs return 0 without touching *pos.
int IsTextContain(const char *s, const char *t, int *pos) {
    if (!s || !t) return 0;
    const char *p = strstr(s, t);
    if (!p) {
        *pos = static_cast<int>(strlen(s));
        return 0;
    }
    *pos = static_cast<int>(p - s);
    return 1;
}

// An i past the end appends c.
char *InsertChar(const char *s, char c, int i) {
    if (!s || i < 0) return nullptr;
    std::string r(s);
    if (static_cast<size_t>(i) > r.size()) i = static_cast<int>(r.size());
    r.insert(r.begin() + i, c);
    return heapCopy(r);
}

// Inserts ')' before s[j] first so that i still points at the same character, then '(' before
// s[i]: "a+b*c" with 0 and 3 gives "(a+b)*c". j may equal the length, which closes the bracket at
// the end.
char *InsertBrackets(const char *s, int i, int j) {
    if (!s || j < i || i < 0) return nullptr;
    std::string r(s);
    if (static_cast<size_t>(j) > r.size()) return nullptr;
    r.insert(r.begin() + j, ')');
    r.insert(r.begin() + i, '(');
    return heapCopy(r);
}

// Splits s at every character found in separators and keeps empty fields: "a,,b" with "," gives
// the 3 fields "a", "" and "b". The separator count plus one sizes the array exactly. If a copy
// fails, *n is the number of fields made.
char **ExtractMultipleTokens(const char *s, const char *separators, int *n) {
    *n = 1;
    for (const char *p = s; *p; ++p)
        if (strchr(separators, *p)) ++*n;
    char **fields = static_cast<char **>(calloc(*n, sizeof(char *)));
    if (!fields) {
        *n = 0;
        return nullptr;
    }
    int count = 0;
    const char *start = s;
    for (;;) {
        size_t len = strcspn(start, separators);
        std::string field(start, len < kTokenMax ? len : kTokenMax);
        if (!CopyString(&fields[count], field.c_str())) break;
        ++count;
        if (start[len] == '\0') break;
        start += len + 1;
    }
    *n = count;
    return fields;
}

// Builds a bracketed, quoted text in which each of the first 50 newlines is spliced out as "'
// char(10) '": "x", newline, "y" becomes "['x' char(10) 'y']".
char *cleanSimulinkPath(const char *s) {
    std::string r = "['";
    int converted = 0;
    for (const char *p = s; *p; ++p) {
        if (*p == '\n' && converted < kSimulinkMaxLineFeeds) {
            r += "' char(10) '";
            ++converted;
        } else {
            r += *p;
        }
    }
    r += "']";
    return heapCopy(r);
}

// Replaces strlen(oldText) characters at pos with newText without checking that they equal
// oldText; a null newText just deletes them. The old *s is freed and replaced. Returns 0 when the
// span runs past the end.
int LocalReplaceWordInString(char **s, const char *oldText, const char *newText, int pos) {
    if (pos < 0 || !s || !*s || !oldText) return 0;
    size_t len = strlen(*s);
    size_t lo = strlen(oldText);
    if (static_cast<size_t>(pos) + lo > len) return 0;
    std::string r(*s, pos);
    r += newText ? newText : "";
    r += *s + pos + lo;
    char *d = heapCopy(r);
    if (!d) MemoryError("ReplaceWordInString");
    free(*s);
    *s = d;
    return 1;
}

// Replaces only the first exact match.
int ReplaceWordInString(char **s, const char *oldText, const char *newText) {
    if (!s || !*s) return 0;
    int pos;
    if (!IsTextContain(*s, oldText, &pos)) return 0;
    return LocalReplaceWordInString(s, oldText, newText, pos);
}

// Finds the first match ignoring case and replaces that span. An empty oldText, which MatchCase
// reports at the end of the string, is refused.
int ReplaceCaseWordInString(char **s, const char *oldText, const char *newText) {
    if (!s || !*s || !oldText) return 0;
    int pos = MatchCase(*s, oldText);
    if (pos < 0 || *oldText == '\0') return 0;
    return LocalReplaceWordInString(s, oldText, newText, pos);
}

// Copies the part after the last '/', or the whole path when there is none; dst must be large
// enough to hold it.
char *StripPathName(const char *path, char *dst) {
    const char *slash = strrchr(path, '/');
    strcpy(dst, slash ? slash + 1 : path);
    return dst;
}

// Copies everything before the last '/'. A path with no '/' gives ".", and "/x" gives an empty
// string. memmove lets dst be path itself.
char *GetDirPath(const char *path, char *dst) {
    const char *slash = strrchr(path, '/');
    if (!slash) {
        strcpy(dst, ".");
        return dst;
    }
    memmove(dst, path, slash - path);
    dst[slash - path] = '\0';
    return dst;
}

// Takes the text from the second character up to the first '/' or '\\' as a variable name and
// replaces the first character and the name with the variable's value: with HOME set to /h,
// "$HOME/x" becomes "/h/x". Returns 0 and leaves path alone when there is no '$' or '%', when the
// variable is unset, or when the result is longer than 511 characters.
int ExpandEnvVar(char *path) {
    if (!path || (!strchr(path, '$') && !strchr(path, '%')) || !path[0]) return 0;
    const char *nameStart = path + 1;
    size_t len = strcspn(nameStart, "/\\");
    std::string name(nameStart, len);
    const char *value = getenv(name.c_str());
    if (!value) return 0;
    std::string result = std::string(value) + (nameStart + len);
    // The caller's buffer holds the work buffer's 511 characters.
    if (result.size() > kEnvBufferMax) return 0;
    memcpy(path, result.c_str(), result.size() + 1);
    return 1;
}

// Runs CheckCircuitName, then CheckEnvVar on its output or on path. It returns the expanded text
// if there is one, else the CheckCircuitName result, else a plain copy of path; the caller frees
// the result.
char *vkrReplaceEnvVariablesInFilepath(const char *path) {
    if (!path) return nullptr;
    char *placed = nullptr;
    const char *text = CheckCircuitName(path, &placed) ? placed : path;
    char *expanded = nullptr;
    CheckEnvVar(text, &expanded);
    if (expanded) {
        free(placed);
        return expanded;
    }
    if (placed) return placed;
    char *copy = nullptr;
    CopyString(&copy, path);
    return copy;
}

// A path counts as absolute when it starts with "\\", has a drive form such as "C:", or starts
// with '/'.
int vkrIsAbsolutePath(const char *path) {
    if (!path || !path[0]) return 0;
    if (path[0] == '\\' && path[1] == '\\') return 1;
    if (path[1] == ':') return 1;
    return path[0] == '/' ? 1 : 0;
}

// Prefixes the current system's working directory to a relative path, unless there is no system or
// the directory is "."; on Windows every '/' then becomes '\'.
char *vkrConvertIntoAbsoluteFilepath(const char *path) {
    if (!path) return nullptr;
    const char *dir = GetGlobalSystem() ? GetWorkingDirectory() : nullptr;
    std::string r;
    if (dir && strcmp(dir, ".") != 0 && !vkrIsAbsolutePath(path))
        r = std::string(dir) + "/" + path;
    else
        r = path;
#ifdef _WIN32
    for (char &c : r)
        if (c == '/') c = '\\';
#endif
    return heapCopy(r);
}

}  // extern "C"
