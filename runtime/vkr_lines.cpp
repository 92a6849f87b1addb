// Line and value reading.
#include "runtime/vkr_lines.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <charconv>
#include <string>
#include <type_traits>

#include "runtime/vkr_filenames.h"
#include "runtime/vkr_globalparams.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_numtext.h"
#include "runtime/vkr_strings.h"
#include "runtime/vkr_system.h"
#include "runtime/vkr_text.h"
#include "runtime/vkr_textbytes.h"

namespace {

constexpr size_t kMaxEnvPath = 512;

// The growing line buffer of each expression reader; lives for the process.
struct ModuleBuffer {
    char *text = nullptr;
    int capacity = 0;
    ModuleBuffer() = default;
    ModuleBuffer(const ModuleBuffer &) = delete;
    ModuleBuffer &operator=(const ModuleBuffer &) = delete;
    ~ModuleBuffer() { free(text); }
};
ModuleBuffer gValueLines;
ModuleBuffer gTextLines;

void skipRestOfLine(FILE *stream) {
    int c;
    while ((c = getc(stream)) != EOF && !vkr::text::endsLine(c, stream)) {
    }
}

// fgets, but a line ends at LF, CR LF or CR alone, kept as read; a line
// longer than size - 1 bytes comes in pieces.
char *fixedRead(char *buffer, int size, FILE *stream) {
    int n = 0;
    int c = EOF;
    while (n < size - 1 && (c = getc(stream)) != EOF) {
        buffer[n++] = static_cast<char>(c);
        // The LF of a CR LF (or of CRs closed by one) ends the same line,
        // room for it or not.
        const long end = vkr::text::lineEnd(c, stream);
        if (end >= 2 && n < size - 1) buffer[n++] = '\n';
        if (end) break;
    }
    buffer[n] = '\0';
    return n > 0 ? buffer : nullptr;
}

// The field of a count or order written as a real.
struct WholeReal {
    int value = 0;
};

// A token read as a number of its field; false, with what stands there in
// *why, when it is none, as the number rule tells it by its line, which
// line() gives from the token to the line's end, and ends delimits there.
template <typename T, typename Line>
bool tokenValue(std::string token, T *value, vkr::Refusal *why, Line line, const char *ends) {
    constexpr bool real = std::is_same_v<T, double>;
    vkr::num::Kind kind;
    if constexpr (real) kind = vkr::num::real(token, value);
    else if constexpr (std::is_same_v<T, WholeReal>) kind = vkr::num::wholeReal(token, &value->value);
    else kind = vkr::num::integer(token, value);
    if (kind == vkr::num::Kind::number) return true;
    kind = vkr::num::notANumber(token, line, ends);
    if (kind == vkr::num::Kind::refused) why->kind = real ? vkr::Refusal::notANumber : vkr::Refusal::notAnInt;
    why->token = std::move(token);
    return false;
}

// The rest of the line the stream stands in, up to its end or a NUL byte,
// and the stream set back where it stood; one that cannot go back (a pipe)
// is left at the line's end, as a reader stopping at a token there reads
// no more of its line.
std::string restOfLine(FILE *stream) {
    const long at = ftell(stream);
    std::string rest;
    int c;
    while ((c = getc(stream)) != EOF && c != '\n' && c != '\r' && c != '\0') rest += static_cast<char>(c);
    if (at >= 0 && fseek(stream, at, SEEK_SET) == 0) return rest;
    if (c != EOF) ungetc(c, stream);
    return rest;
}

// One number of a stream, whole (see vkr::Refusal); the character that
// ends it is left in the stream.
template <typename T>
bool readNumber(FILE *stream, T *value, vkr::Refusal *why) {
    *why = vkr::Refusal{};
    if (!stream) return false;
    std::string token;
    const int c = vkr::text::nextToken(stream, &token);
    // A NUL byte in or right after a token would cut a number written there.
    if (c == '\0') {
        why->kind = vkr::Refusal::nulByte;
        return false;
    }
    auto line = [&] { return token + restOfLine(stream); };
    return token.empty() ? false : tokenValue(token, value, why, line, nullptr);
}

// The same in a text in memory; *at moves past the number read.
template <typename T>
bool textNumber(const char **at, T *value, vkr::Refusal *why, const char *ends) {
    *why = vkr::Refusal{};
    const char *p = vkr::num::skipBlanks(*at, ends);
    const std::string_view token = vkr::num::tokenAt(p, ends);
    auto line = [p] { return std::string_view(p, strcspn(p, "\r\n")); };
    if (token.empty() || !tokenValue(std::string(token), value, why, line, ends)) return false;
    *at = p + token.size();
    return true;
}

// A token as a message shows it: control and other bytes as \xNN, and cut
// after 40 characters.
std::string shown(const std::string &token) {
    std::string s;
    for (unsigned char c : token) {
        if (s.size() >= 40) {
            s += "...";
            break;
        }
        if (c >= 0x20 && c < 0x7f) {
            s += static_cast<char>(c);
        } else {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            s += hex;
        }
    }
    return s;
}

bool isOnlyNewline(const char *line) {
    return strcmp(line, "\n") == 0 || strcmp(line, "\r\n") == 0 || strcmp(line, "\r") == 0;
}

// Trailing newlines and carriage returns, then leading blanks (spaces, or
// where blanks is set all a number reader skips: white space and tokens of
// blank characters); false when nothing is left.
bool cleanLine(char *line, bool blanks = false) {
    StripReturn(line);
    int lead = blanks ? static_cast<int>(vkr::num::skipBlanks(line) - line) : FindFirstNonBlank(line);
    if (!line[lead]) return false;
    ShiftString(line, lead);
    return true;
}

char *fixedLine(char *buffer, int size, FILE *stream, int skipEmpty, int *count) {
    if (count) *count = 0;
    // fgets with room for no character reads nothing and would never reach the end.
    if (!buffer || size < 2 || !stream) return nullptr;
    for (;;) {
        buffer[0] = '\0';
        if (!fixedRead(buffer, size, stream)) return nullptr;
        if (count) ++*count;
        if (!skipEmpty && isOnlyNewline(buffer)) {
            buffer[0] = '\0';
            return buffer;
        }
        if (cleanLine(buffer)) return buffer;
    }
}

// The next line into a growing buffer; its length with the newline, or -1
// at the end.
long growingLine(FILE *stream, char **buffer, int *capacity) {
    if (!stream || !buffer || !capacity) return -1;
    size_t room = *buffer && *capacity > 0 ? static_cast<size_t>(*capacity) : 0;
    long n = vkr::readWholeLine(stream, buffer, &room);
    // A buffer past the int range is reported smaller than it is, which
    // only makes the next read grow it again.
    *capacity = room > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(room);
    return n;
}

void show(const char *message) {
    if (message) DisplayMessage(message);
}

// The text without its last character when that is the '_' ending a
// generated base name.
std::string withoutTrailingUnderscore(const char *text) {
    std::string s = text ? text : "";
    if (!s.empty() && s.back() == '_') s.pop_back();
    return s;
}

// A bounded reader's bad value stops the run; a refused one is told first,
// by the line it stands on (the stream stands right after it).
[[noreturn]] void invalidData(FILE *stream, const vkr::Refusal &why, const char *file) {
    if (why && stream) {
        const long line = vkr::lineOfOffset(stream, ftell(stream));
        if (line > 0) vkrfprintf(stderr, "%s", vkr::refusalText(file, "line", line, why).c_str());
    }
    vkrfprintf(stderr, "Invalid data in file %s.\n", file ? file : "");
    VkrExit(1);
}

char *heapCopy(const std::string &s) { return vkr::heapCopyOrStop(s, "CheckCircuitName"); }

}  // namespace

namespace vkr {

char *readCleanLine(FILE *stream, char **buffer, int *capacity, int skipEmpty, bool *nul, long *lines, bool blanks) {
    if (nul) *nul = false;
    for (;;) {
        long n = growingLine(stream, buffer, capacity);
        if (n < 0) return nullptr;
        if (lines) ++*lines;
        char *line = *buffer;
        if (nul && memchr(line, '\0', static_cast<size_t>(n))) {
            *nul = true;
            return nullptr;
        }
        if (!skipEmpty && isOnlyNewline(line)) {
            line[0] = '\0';
            return line;
        }
        if (cleanLine(line, blanks)) return line;
    }
}

std::string nulByteText(const char *name, const char *item, long number) {
    return refusalText(name, std::string(item) + " " + std::to_string(number), Refusal{Refusal::nulByte, {}});
}

int readStrippedLine(FILE *stream, char **buffer, int *capacity, bool *nul) {
    if (nul) *nul = false;
    const long n = growingLine(stream, buffer, capacity);
    if (n < 0) return 0;
    if (nul && memchr(*buffer, '\0', static_cast<size_t>(n))) {
        *nul = true;
        return 0;
    }
    char *start = StripAllWhite(*buffer);
    memmove(*buffer, start, strlen(start) + 1);
    return 1;
}

std::string refusalText(const char *name, const char *item, long number, const Refusal &why) {
    if (why.kind == Refusal::nulByte) return nulByteText(name, item, number);
    return refusalText(name, std::string(item) + " " + std::to_string(number), why);
}

std::string refusalText(const char *name, const std::string &place, const Refusal &why) {
    const std::string file = "\nFile '" + std::string(name ? name : "") + "' holds ";
    if (why.kind == Refusal::nulByte) return file + "a NUL byte at " + place + ".\n";
    const std::string foreign = num::foreignCharacter(why.token);
    return file + "'" + shown(why.token) + "' at " + place +
           (why.kind == Refusal::notAnInt ? ", which is not an integer from -2147483648 to 2147483647"
                                          : ", which is not a number") +
           (foreign.empty() ? "" : ": it holds " + foreign) + ".\n";
}

std::string unevaluableText(const char *value, const std::string &what, const std::string &where) {
    const std::string foreign = num::foreignCharacter(value ? value : "");
    return "\nThe value '" + std::string(value ? value : "") + "' of " + what + ", " + where +
           ", cannot be evaluated" + (foreign.empty() ? "" : ": it holds " + foreign) + ".\n";
}

std::string outsideIntText(double v, const std::string &what) {
    // The shortest digits that read back as v, the same in every locale.
    char value[40];
    const std::to_chars_result r = std::to_chars(value, value + sizeof value, v);
    return "\nThe value " + std::string(value, r.ptr) + " of " + what +
           " lies outside the int range (-2147483648 to 2147483647).\n";
}

Refusal required(Refusal why, bool integer) {
    if (!why && !why.token.empty()) why.kind = integer ? Refusal::notAnInt : Refusal::notANumber;
    return why;
}

bool oneIntValue(const char **at, int *value, Refusal *why) {
    *why = Refusal{};
    const char *p = *at;
    while (num::isSpace(static_cast<unsigned char>(*p))) ++p;
    const std::string_view token = num::tokenAt(p);
    if (token.empty()) return false;
    const num::Kind kind = num::integer(token, value);
    if (kind == num::Kind::number) {
        *at = p + token.size();
        return true;
    }
    if (kind == num::Kind::refused) why->kind = Refusal::notAnInt;
    why->token = token;
    return false;
}

bool readValue(FILE *stream, double *value, Refusal *why) { return readNumber(stream, value, why); }

bool readIntValue(FILE *stream, int *value, Refusal *why) { return readNumber(stream, value, why); }

bool readWholeValue(FILE *stream, int *value, Refusal *why) {
    WholeReal w;
    if (!readNumber(stream, &w, why)) return false;
    *value = w.value;
    return true;
}

bool textValue(const char **at, double *value, Refusal *why, const char *ends) {
    return textNumber(at, value, why, ends);
}

bool textIntValue(const char **at, int *value, Refusal *why, const char *ends) {
    return textNumber(at, value, why, ends);
}

bool textWholeValue(const char **at, int *value, Refusal *why, const char *ends) {
    WholeReal w;
    if (!textNumber(at, &w, why, ends)) return false;
    *value = w.value;
    return true;
}

void tellLayout(FILE *stream, const char *path, long records, const char *recordsName, bool byValues) {
    text::Layout layout;
    if (!stream || !text::layoutOf(stream, &layout, records + 1)) return;
    const char *name = path ? path : "";
    const char *const ends[] = {"LF", "a CR alone"};
    const bool before = layout.crAloneBefore;
    if (layout.mixedAt > 0)
        vkrfprintf(stderr,
                   "\nWarning: line %ld of file '%s' ends with %s, the lines before it with %s: each ends a line.\n",
                   layout.mixedAt, name, ends[!before], ends[before]);
    const long held = byValues ? layout.values : layout.lines;
    if (records < 0 || held <= records) return;
    const std::string unit = byValues ? "value" : "line";
    const std::string kind = recordsName ? recordsName : "records";
    // One of them: "parameters" gives "parameter".
    const std::string one = !kind.empty() && kind.back() == 's' ? kind.substr(0, kind.size() - 1) : kind;
    const std::string first = std::to_string(records + 1);
    std::string unread = held == records + 1 ? unit + " " + first : unit + "s " + first + " to " + std::to_string(held);
    if (byValues) unread += (held == records + 1 ? ", on line " : ", from line ") + std::to_string(layout.valueLine);
    unread += held == records + 1 ? (byValues ? ", is" : " is") : (byValues ? " on, are" : " are");
    vkrfprintf(stderr,
               "\nWarning: file '%s' holds %ld %ss for %ld %s: %s not read, and a %s added among the others moves "
               "every later value to the next %s.\n",
               name, held, unit.c_str(), records, kind.c_str(), unread.c_str(), unit.c_str(), one.c_str());
}

long lineOfOffset(FILE *stream, long offset) {
    if (offset < 0 || fseek(stream, 0, SEEK_SET) != 0) return 0;
    long line = 1;
    for (long i = 0; i < offset; ++i) {
        const int c = getc(stream);
        if (c == EOF) break;
        // A CR LF, or CRs closed by an LF, counts once, its other bytes as more.
        if (const long end = vkr::text::lineEnd(c, stream)) {
            ++line;
            i += end - 1;
        }
    }
    return fseek(stream, offset, SEEK_SET) == 0 ? line : 0;
}

int getValues(FILE *stream, double r[], int n, int iv[], int m, const char *message, const char *file) {
    for (int k = 0; k < n + m; ++k) {
        double real = 0.0;
        int integer = 0;
        Refusal why;
        if (k < n ? readValue(stream, &real, &why) : readIntValue(stream, &integer, &why)) {
            if (k < n) r[k] = real;
            else iv[k - n] = integer;
            continue;
        }
        why = required(why, k >= n);
        if (why && file) vkrfprintf(stderr, "%s", refusalText(file, "value", k + 1, why).c_str());
        show(message);
        return 0;
    }
    return 1;
}

}  // namespace vkr

extern "C" {

void IgnoreComment(FILE *stream) {
    if (!stream) return;
    int c;
    // A comment line is skipped whole, however long it is.
    while ((c = getc(stream)) == '#') skipRestOfLine(stream);
    if (c != EOF) ungetc(c, stream);
}

int GetAsciiInteger(FILE *stream, int min, int max, const char *file) {
    int value = 0;
    vkr::Refusal why;
    if (!vkr::readIntValue(stream, &value, &why) || value < min || value > max)
        invalidData(stream, vkr::required(why, true), file);
    skipRestOfLine(stream);
    return value;
}

double GetAsciiReal(FILE *stream, double min, double max, const char *file) {
    double value = 0.0;
    vkr::Refusal why;
    if (!vkr::readValue(stream, &value, &why) || !(value >= min && value <= max))
        invalidData(stream, vkr::required(why, false), file);
    skipRestOfLine(stream);
    return value;
}

char *vkrfgets(FILE *stream, char **buffer, int *capacity) {
    return growingLine(stream, buffer, capacity) < 0 ? nullptr : *buffer;
}

char *vkrfgetsclean(FILE *stream, char **buffer, int *capacity, int skipEmpty) {
    return vkr::readCleanLine(stream, buffer, capacity, skipEmpty, nullptr);
}

char *MyFgets4(char *buffer, int size, FILE *stream, int skipEmpty) {
    return fixedLine(buffer, size, stream, skipEmpty, nullptr);
}

char *MyFgets(char *buffer, int size, FILE *stream) { return fixedLine(buffer, size, stream, 1, nullptr); }

char *MyFgets3(char *buffer, int size, int *count, FILE *stream) {
    int local = 0;
    return fixedLine(buffer, size, stream, 1, count ? count : &local);
}

char *MyFgets2(char *buffer, int size, FILE *stream) {
    if (!buffer || size < 2 || !stream) return nullptr;
    if (!fixedRead(buffer, size, stream)) return nullptr;
    StripReturn(buffer);
    if (!buffer[0]) strcpy(buffer, " ");
    return buffer;
}

int VkrReadLine3_(FILE *stream, char **buffer, int *capacity) {
    return vkr::readStrippedLine(stream, buffer, capacity, nullptr);
}

int VkrReadData3_(const char *text, char *buffer, int size) {
    if (!buffer || !text || size <= 0) return 0;
    size_t n = strlen(text);
    if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
    memcpy(buffer, text, n);
    buffer[n] = '\0';
    return 1;
}

void FlushLine(char *line, FILE *stream, const char *restart) {
    if (!line) return;
    vkrfprintf(stream, "%s\n", line);
    if (restart) strcpy(line, restart);
}

void StrCatAndFlushIfNecessary(char *line, const char *text, FILE *stream, const char *restart, int limit) {
    if (!line) return;
    if (text) strcat(line, text);
    if (strlen(line) > static_cast<size_t>(limit < 0 ? 0 : limit)) FlushLine(line, stream, restart);
}

int GetValues(FILE *stream, double r[], int n, int iv[], int m, const char *message) {
    return vkr::getValues(stream, r, n, iv, m, message, nullptr);
}

int GetIntValues(FILE *stream, int n, int iv[]) {
    int count = 0;
    int value = 0;
    vkr::Refusal why;
    while (count < n && vkr::readIntValue(stream, &value, &why)) iv[count++] = value;
    return count;
}

void GetTextValues(FILE *stream, char *values[], int n, const char *message) {
    for (int i = 0; i < n; ++i) {
        char *line = nullptr;
        int capacity = 0;
        bool nul = false;
        // A line holding a NUL byte would end its text there: as good as missing.
        if (!vkr::readCleanLine(stream, &line, &capacity, 1, &nul)) {
            free(line);
            DisplayMessage(message);
            return;
        }
        free(values[i]);
        values[i] = line;
    }
}

int GetAndInterpretValues(FILE *stream, double r[], int n, int iv[], int m, const char *message) {
    for (int i = 0; i < n + m; ++i) {
        double value = 0.0;
        const long length = growingLine(stream, &gValueLines.text, &gValueLines.capacity);
        char *line = length < 0 ? nullptr : gValueLines.text;
        // A NUL byte would end the expression's text there.
        if (line && memchr(line, '\0', static_cast<size_t>(length))) line = nullptr;
        if (line) StripReturn(line);
        if (!line || GetRealExpressionValue(line, &value) != 0) {
            show(message);
            return 0;
        }
        if (i < n) {
            r[i] = value;
        } else if (!vkr::intOfValue(value, &iv[i - n])) {
            vkrfprintf(stderr, "%s", vkr::outsideIntText(value, "expression '" + std::string(line) + "'").c_str());
            show(message);
            return 0;
        }
    }
    return 1;
}

void GetAndInterpretTextValues(FILE *stream, char *values[], int n, const char *message) {
    for (int i = 0; i < n; ++i) {
        bool nul = false;
        // A line holding a NUL byte would end its text there: as good as missing.
        char *line = vkr::readCleanLine(stream, &gTextLines.text, &gTextLines.capacity, 0, &nul);
        if (!line) {
            DisplayMessage(message);
            return;
        }
        char *text = GetTextGlobalParam(line);
        // A text the substitution refused (too long) fails like a missing line.
        if (!text) {
            DisplayMessage(message);
            return;
        }
        free(values[i]);
        values[i] = text;
    }
}

void vkrGetAndInterpretValuesFromCharArray(char *const texts[], int *position, double r[], int n, int iv[], int m,
                                           const char *message) {
    if (!texts || !position) return;
    for (int i = 0; i < n + m; ++i) {
        double value = 0.0;
        int whole = 0;
        if (GetRealExpressionValue(texts[*position], &value) != 0) {
            show(message);
        } else if (i < n) {
            r[i] = value;
        } else if (vkr::intOfValue(value, &whole)) {
            iv[i - n] = whole;
        } else {
            vkrfprintf(stderr, "%s",
                       vkr::outsideIntText(value, "expression '" + std::string(texts[*position]) + "'").c_str());
            show(message);
        }
        ++*position;
    }
}

void vkrGetAndInterpretTextValuesFromCharArray(char *const texts[], int *position, char *values[], int m) {
    if (!texts || !position) return;
    for (int i = 0; i < m; ++i) {
        char *text = GetTextGlobalParam(texts[*position]);
        free(values[i]);
        values[i] = text;
        ++*position;
    }
}

void CheckEnvVar(const char *path, char **result) {
    if (!result) return;
    *result = nullptr;
    if (!path || (path[0] != '$' && path[0] != '%')) return;
    if (strlen(path) > kMaxEnvPath) {
        vkrfprintf(stderr, "Filename '%s' too long (exceeds %d characters).\n", path, static_cast<int>(kMaxEnvPath));
        vkrfprintf(stderr, "Unable to interpret environment variable.\n");
        return;
    }
    std::string copy = path + 1;
    if (copy.find('\\') != std::string::npos && copy.find('/') != std::string::npos)
        for (char &c : copy)
            if (c == '\\') c = '/';
    size_t separator = copy.find('/');
    if (separator == std::string::npos) separator = copy.find('\\');
    std::string name = copy.substr(0, separator);
    if (path[0] == '%') {
        // "%NAME%" needs its closing '%'; without it no name can be told.
        if (name.empty() || name.back() != '%') {
            vkrfprintf(stderr, "Unable to interpret environment variable.\n");
            return;
        }
        name.pop_back();
    }
    const char *value = getenv(name.c_str());
    if (!value) {
        vkrfprintf(stderr, "Cannot interpret path of file %s. %s is not a known ", path, name.c_str());
        vkrfprintf(stderr, "environment variable.\n");
        return;
    }
    std::string expanded = value;
    if (separator != std::string::npos) expanded += path + 1 + separator;
    *result = vkr::heapCopyOrStop(expanded, "CheckEnvVar");
}

int CheckCircuitName(const char *path, char **result) {
    if (!result) return 0;
    *result = nullptr;
    if (!path) return 0;
    static const char full[] = "${full_circuit_name}";
    static const char part[] = "${circuit_name}";
    if (strncmp(path, full, sizeof full - 1) == 0) {
        const char *circuit = GetCircuitName();
        if (!circuit) return 0;
        *result = heapCopy(withoutTrailingUnderscore(circuit) + (path + sizeof full - 1));
        return 1;
    }
    const char *at = strstr(path, part);
    if (!at) return 0;
    const char *base = GetCircuitNameNoPath();
    if (!base) return 0;
    *result = heapCopy(std::string(path, static_cast<size_t>(at - path)) + withoutTrailingUnderscore(base) +
                       (at + sizeof part - 1));
    return 1;
}

}  // extern "C"
