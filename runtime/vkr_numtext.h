// What a number written in text is, for every reader of numbers: the text
// files of the library, the model generator's files and the programs'
// command lines. A reader cuts the token (it ends at white space, the end of
// the line or text, or a delimiter its own format writes after a number)
// and asks here what it is:
// - a real: decimal, that is an optional sign, digits with at most one
//   point, and an optional exponent marker e or E with an optional sign and
//   its digits; finite (a value past the double range is none, one below
//   its smallest is read as the subnormal or zero it rounds to);
// - an integer: an optional sign and digits, within the range of its type;
// - text: a token with no digit that does not spell a non-finite number
//   (inf, infinity, nan in any case), its letters of any script, or a
//   comment ('#' and what follows): where a format documents it, such a
//   token ends a list of numbers; a token that is not UTF-8 is read as
//   Windows-1252, as stored files written by Windows editors are;
// - a whole real: a real of whole value within the range of an int (3,
//   3.0, 3e0), for the counts and orders that a format writes as reals and
//   takes as integers;
// - refused: everything else, such as 0x10, 1e999, +-5, 2.5 for an integer
//   or a whole real, and a token holding a character that could pass for
//   part of a number or for a blank (a no-break space, a fullwidth digit,
//   a superscript digit, an invisible character) or a byte that stands for
//   no character.
// In a table or text file, where numbers stand in a list, three rules say
// what a token that is no number is: a token of blanks is a blank
// (blankLead); a token that passes for a number written wrong is refused by
// name; any other token is text, which ends a body where a format has one
// (notANumber with a line).
// The reading is the same whatever the process's locale. Header only, so
// that the programs share it without linking the library.
#pragma once

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "runtime/vkr_unicode_classes.h"

namespace vkr::num {

enum class Kind { number, text, refused };

// The white space that ends a number, the same in every locale.
constexpr bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
constexpr bool isDigit(int c) { return c >= '0' && c <= '9'; }

// Whether c ends a token: white space, a NUL byte, the end of a stream
// (negative) or one of the format's own delimiters.
inline bool endsToken(int c, const char *ends = nullptr)
{
    return c < 0 || c == '\0' || isSpace(c) || (ends && std::strchr(ends, c));
}

// The token at p (no blank skipped): up to the first character that ends it.
inline std::string_view tokenAt(const char *p, const char *ends = nullptr)
{
    const char *q = p;
    while (!endsToken(static_cast<unsigned char>(*q), ends)) ++q;
    return {p, static_cast<size_t>(q - p)};
}

// The bytes the formats write their words and numbers in.
constexpr bool isPrintableAscii(int c) { return c > ' ' && c < 0x7f; }

inline bool hasDigit(std::string_view t)
{
    for (char c : t)
        if (isDigit(static_cast<unsigned char>(c))) return true;
    return false;
}

// inf, infinity, nan or nan(chars), any case, with an optional sign.
inline bool spellsNonFinite(std::string_view t)
{
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
    if (t.size() > 4 && t.back() == ')') t = t.substr(0, 4);
    auto is = [&t](std::string_view word) {
        if (t.size() != word.size()) return false;
        for (size_t i = 0; i < t.size(); ++i) {
            const char c = t[i] >= 'A' && t[i] <= 'Z' ? char(t[i] - 'A' + 'a') : t[i];
            if (c != word[i]) return false;
        }
        return true;
    };
    return is("inf") || is("infinity") || is("nan") || is("nan(");
}

// The character at t[i]: its code point and its length in bytes; length 0
// for a byte that starts no UTF-8 character (a longer form than needed, a
// surrogate or a sequence cut short included).
struct Utf8Char {
    unsigned long code;
    size_t length;
};

inline Utf8Char utf8At(std::string_view t, size_t i)
{
    const unsigned char lead = static_cast<unsigned char>(t[i]);
    const size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                                                                          : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
    if (length == 0 || i + length > t.size()) return {lead, 0};
    static const unsigned long kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    unsigned long code = length == 1 ? lead : lead & (0x7Fu >> length);
    for (size_t k = 1; k < length; ++k) {
        const unsigned char c = static_cast<unsigned char>(t[i + k]);
        if ((c & 0xC0) != 0x80) return {lead, 0};
        code = (code << 6) | (c & 0x3F);
    }
    if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {lead, 0};
    return {code, length};
}

// Whether every byte of t belongs to a UTF-8 character.
inline bool isUtf8(std::string_view t)
{
    for (size_t i = 0; i < t.size();) {
        const Utf8Char u = utf8At(t, i);
        if (u.length == 0) return false;
        i += u.length;
    }
    return true;
}

// The character a byte stands for in Windows-1252, which stored files
// written by Windows editors use (bytes 0xA0 to 0xFF as in Latin-1); 0 for
// the five bytes that stand for none.
inline unsigned long windows1252(unsigned char byte)
{
    static const unsigned short k80[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
    };
    return byte >= 0x80 && byte < 0xA0 ? k80[byte - 0x80] : byte;
}

// Whether code lies in one of the sorted ranges.
template <size_t N>
bool inRanges(const ucd::Range (&ranges)[N], unsigned long code)
{
    size_t lo = 0, hi = N;
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (ranges[mid].last < code) lo = mid + 1;
        else hi = mid;
    }
    return lo < N && ranges[lo].first <= code;
}

// What a character is when a reader could take it for part of a number or
// for a blank, though it is neither; null for the letters and symbols of
// other scripts, which are text as ASCII words are (`Öltemperatur`, `°C`).
// The classes are the Unicode properties (vkr_unicode_classes.h, drawn from
// the Unicode Character Database once and kept with the sources): every
// code point with White_Space or Default_Ignorable_Code_Point, every control
// (Cc), format (Cf) and private-use (Co) character, every decimal digit (Nd)
// and superscript or subscript digit (No), and every combining mark (Mn, Me),
// which misleadingAt refuses only standing alone. No property marks what
// passes for a sign or a point, nor the braille blank and the replacement
// character, which are drawn as a blank and as no character: these few are
// listed by hand.
inline const char *misleadingKind(unsigned long code)
{
    struct Named {
        unsigned long first, last;
        const char *name;
    };
    static const Named kListed[] = {
        {0x066B, 0x066C, "an Arabic decimal or thousands separator"},
        {0x2013, 0x2013, "an en dash"},
        {0x2014, 0x2014, "an em dash"},
        {0x2010, 0x2015, "a dash"},
        {0x2024, 0x2024, "a one-dot leader"},
        {0x2212, 0x2212, "a minus sign"},
        {0x2800, 0x2800, "a braille blank"},
        {0xFE50, 0xFE52, "a small comma or full stop"},
        {0xFE63, 0xFE63, "a small hyphen-minus"},
        {0xFF0B, 0xFF0B, "a fullwidth plus sign"},
        {0xFF0C, 0xFF0C, "a fullwidth comma"},
        {0xFF0D, 0xFF0D, "a fullwidth hyphen-minus"},
        {0xFF0E, 0xFF0E, "a fullwidth full stop"},
        {0xFFFD, 0xFFFD, "a replacement character"},
    };
    for (const Named &n : kListed)
        if (code >= n.first && code <= n.last) return n.name;
    // The common members of the classes by their own names.
    static const Named kCommon[] = {
        {0x00A0, 0x00A0, "a no-break space"},
        {0x00AD, 0x00AD, "a soft hyphen"},
        {0x0660, 0x0669, "an Arabic-Indic digit"},
        {0x06F0, 0x06F9, "an Arabic-Indic digit"},
        {0x115F, 0x1160, "a Hangul filler"},
        {0x180E, 0x180E, "an invisible separator"},
        {0x2007, 0x2007, "a figure space"},
        {0x2009, 0x2009, "a thin space"},
        {0x200A, 0x200A, "a hair space"},
        {0x200B, 0x200B, "a zero-width space"},
        {0x2028, 0x2029, "a line or paragraph separator"},
        {0x202F, 0x202F, "a narrow no-break space"},
        {0x3000, 0x3000, "an ideographic space"},
        {0x3164, 0x3164, "a Hangul filler"},
        {0xFE00, 0xFE0F, "a variation selector"},
        {0xFEFF, 0xFEFF, "a byte-order mark"},
        {0xFF10, 0xFF19, "a fullwidth digit"},
        {0xFFA0, 0xFFA0, "a Hangul filler"},
        {0x1D7CE, 0x1D7FF, "a mathematical digit"},
        {0xE0100, 0xE01EF, "a variation selector"},
    };
    const char *kind = inRanges(ucd::kControl, code)            ? "a control character"
                       : inRanges(ucd::kWhiteSpace, code)       ? "a space"
                       : inRanges(ucd::kDefaultIgnorable, code) ? "an invisible character"
                       : inRanges(ucd::kFormat, code)           ? "a format character"
                       : inRanges(ucd::kDecimalDigit, code)     ? "a digit of another script"
                       : inRanges(ucd::kScriptDigit, code)      ? "a superscript or subscript digit"
                       : inRanges(ucd::kPrivateUse, code)       ? "a private-use character"
                       : inRanges(ucd::kCombiningMark, code)    ? "a combining mark standing alone"
                                                                : nullptr;
    if (!kind) return nullptr;
    for (const Named &n : kCommon)
        if (code >= n.first && code <= n.last) return n.name;
    return kind;
}

// Whether a combining mark is refused only where it stands alone.
inline bool isCombiningMark(unsigned long code)
{
    return inRanges(ucd::kCombiningMark, code) && !inRanges(ucd::kDefaultIgnorable, code);
}

// Whether a superscript or subscript digit is refused only where no letter
// stands before it in its token.
inline bool isScriptDigit(unsigned long code) { return inRanges(ucd::kScriptDigit, code); }

// The character at t[i] and its length in bytes, t read as UTF-8 when it is
// UTF-8 and else byte by byte as Windows-1252 (code 0 for a byte that stands
// for none there).
inline Utf8Char characterAt(std::string_view t, size_t i, bool utf8)
{
    if (utf8) return utf8At(t, i);
    return {windows1252(static_cast<unsigned char>(t[i])), 1};
}

// The places in t of the characters a reader cannot take for text nor for
// part of a number: one misleadingKind names, or a byte that stands for no
// character; visit(i, code) is called for each in turn until it answers
// true, and that place is returned (npos when none does). A token that is
// not UTF-8 is read as Windows-1252, so that its letters and symbols are
// text as their UTF-8 forms are. A combining mark (an accent written after
// its letter, as some systems store `Ö`) is text where it sits on a letter
// or symbol: right after an ASCII letter, a character outside ASCII that is
// text, or another mark sitting so; at the start of t or after anything
// else (a digit, ASCII punctuation, a blank) it stands alone and is
// refused. A superscript or subscript digit after a letter of its token is
// a unit's exponent (`m²`, `s⁻¹`), text as the unit is; where no letter
// stands before it (`⁵⁰⁰`, `5²`) it is refused.
template <typename Visit>
size_t eachMisleading(std::string_view t, Visit visit)
{
    const bool utf8 = isUtf8(t);
    bool base = false;    // whether a combining mark here sits on something
    bool letter = false;  // whether a letter stands before here
    for (size_t i = 0; i < t.size();) {
        const unsigned char c = static_cast<unsigned char>(t[i]);
        if (isPrintableAscii(c) || isSpace(c)) {
            base = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
            letter = letter || base;
            ++i;
            continue;
        }
        const Utf8Char u = characterAt(t, i, utf8);
        if ((u.code == 0 || (misleadingKind(u.code) && !(base && isCombiningMark(u.code)) &&
                             !(letter && isScriptDigit(u.code)))) &&
            visit(i, u.code))
            return i;
        base = true;
        letter = letter || !isScriptDigit(u.code);
        i += u.length;
    }
    return std::string_view::npos;
}

// The place in t of the first such character; npos when there is none.
inline size_t misleadingAt(std::string_view t)
{
    return eachMisleading(t, [](size_t, unsigned long) { return true; });
}

// What a byte 0x80 to 0xFF of a text that is not UTF-8 stands for, for a
// message: "the byte 0x96 (an en dash in Windows-1252)".
inline std::string windows1252Byte(unsigned char byte)
{
    // The characters of 0x80 to 0x9F, which no Latin-1 text holds.
    static const char *const k80[32] = {
        "a euro sign", nullptr, "a low quotation mark", "an f with hook", "a low double quotation mark",
        "an ellipsis", "a dagger", "a double dagger", "a circumflex accent", "a per mille sign",
        "an S with caron", "an angle quotation mark", "an OE ligature", nullptr, "a Z with caron", nullptr,
        nullptr, "a left quotation mark", "a right quotation mark", "a left double quotation mark",
        "a right double quotation mark", "a bullet", nullptr, nullptr, "a small tilde", "a trade mark sign",
        "an s with caron", "an angle quotation mark", "an oe ligature", nullptr, "a z with caron",
        "a Y with diaeresis",
    };
    const unsigned long code = windows1252(byte);
    const char *kind = misleadingKind(code);
    if (!kind && byte >= 0x80 && byte < 0xA0) kind = k80[byte - 0x80];
    char text[96];
    if (code == 0)
        std::snprintf(text, sizeof text, "the byte 0x%02X (not UTF-8, and no character in Windows-1252)", byte);
    else if (kind)
        std::snprintf(text, sizeof text, "the byte 0x%02X (%s in Windows-1252)", byte, kind);
    else
        std::snprintf(text, sizeof text, "the byte 0x%02X (U+%04lX in Windows-1252)", byte, code);
    return text;
}

// What the byte t[i] (0x80 or above) stands for, for a message: part of a
// character when t is UTF-8 ("the byte 0x96 (part of U+00D6 in UTF-8)"),
// else a character of Windows-1252.
inline std::string byteNamed(std::string_view t, size_t i)
{
    if (!isUtf8(t)) return windows1252Byte(static_cast<unsigned char>(t[i]));
    size_t at = 0;
    Utf8Char u = utf8At(t, 0);
    while (at + u.length <= i) u = utf8At(t, at += u.length);
    char text[64];
    std::snprintf(text, sizeof text, "the byte 0x%02X (part of U+%04lX in UTF-8)", static_cast<unsigned char>(t[i]),
                  u.code);
    return text;
}

// That character named for a message ("a no-break space (U+00A0)"), or the
// byte of a token that is not UTF-8 by what it stands for in Windows-1252
// ("the byte 0xA0 (a no-break space in Windows-1252)"); empty when t holds
// none.
inline std::string foreignCharacter(std::string_view t)
{
    const size_t i = misleadingAt(t);
    if (i == std::string_view::npos) return "";
    const unsigned char c = static_cast<unsigned char>(t[i]);
    if (c >= 0x80 && !isUtf8(t)) return windows1252Byte(c);
    const unsigned long code = utf8At(t, i).code;
    char text[96];
    std::snprintf(text, sizeof text, "%s (U+%04lX)", misleadingKind(code), code);
    return text;
}

// What a token that is no number of its field is, where a field is one
// value (a parameter's, an option's). One that begins with '#' starts a
// comment, which ends a body as text does, whatever it holds. Other text
// is words: a token holding a character that could pass for part of a
// number or for a blank, or a byte that stands for no character, is none,
// and is refused.
inline Kind notANumber(std::string_view t)
{
    if (!t.empty() && t[0] == '#') return Kind::text;
    if (misleadingAt(t) != std::string_view::npos) return Kind::refused;
    return hasDigit(t) || spellsNonFinite(t) ? Kind::refused : Kind::text;
}

// Whether t is written as a decimal real; *exponent10 receives the power of
// ten of its first significant digit (saturated), which tells an overflow
// from an underflow.
inline bool decimalForm(std::string_view t, long *exponent10)
{
    size_t i = 0;
    const size_t n = t.size();
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    long lead = 0;         // power of ten of the first significant digit, before the exponent
    bool significant = false;
    size_t digits = 0, whole = 0;
    for (; i < n && isDigit(static_cast<unsigned char>(t[i])); ++i, ++digits) {
        if (t[i] != '0' && !significant) significant = true;
        if (significant) ++whole;
    }
    if (significant) lead = static_cast<long>(whole) - 1;
    if (i < n && t[i] == '.') {
        ++i;
        long zeros = 0;
        for (; i < n && isDigit(static_cast<unsigned char>(t[i])); ++i, ++digits) {
            if (significant) continue;
            if (t[i] == '0') {
                ++zeros;
            } else {
                significant = true;
                lead = -zeros - 1;
            }
        }
    }
    if (digits == 0) return false;
    long exponent = 0;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < n && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
        if (i == n) return false;
        for (; i < n && isDigit(static_cast<unsigned char>(t[i])); ++i)
            if (exponent < 1000000000L) exponent = exponent * 10 + (t[i] - '0');
        if (negative) exponent = -exponent;
    }
    if (i != n) return false;
    *exponent10 = lead + exponent;
    return true;
}

// What a character that could pass for part of a number or for a blank
// passes for: an ASCII sign, point or comma, a blank, a digit (any: only
// the form of a number counts where this is asked), or nothing (0: an
// invisible character, a control, a mark or a replacement character, which
// are drawn as no character of a number); -1 for any other character,
// which is itself.
inline int passesFor(unsigned long code)
{
    struct As {
        unsigned long first, last;
        char as;
    };
    static const As kSigns[] = {
        {0x066B, 0x066B, '.'}, {0x066C, 0x066C, 0},   {0x2010, 0x2015, '-'}, {0x2024, 0x2024, '.'},
        {0x2212, 0x2212, '-'}, {0x2800, 0x2800, ' '}, {0xFE50, 0xFE51, ','}, {0xFE52, 0xFE52, '.'},
        {0xFE63, 0xFE63, '-'}, {0xFF0B, 0xFF0B, '+'}, {0xFF0C, 0xFF0C, ','}, {0xFF0D, 0xFF0D, '-'},
        {0xFF0E, 0xFF0E, '.'},
    };
    for (const As &a : kSigns)
        if (code >= a.first && code <= a.last) return a.as;
    if (inRanges(ucd::kDecimalDigit, code) || inRanges(ucd::kScriptDigit, code)) return '0';
    if (inRanges(ucd::kWhiteSpace, code)) return ' ';
    return code == 0 || misleadingKind(code) ? 0 : -1;
}

// A token as a reader could take it: every character that could pass for
// part of a number or for a blank replaced by what it passes for, appended
// to *read; false when it holds none. A combining mark on a letter or
// symbol is part of its word, as misleadingAt has it; a superscript digit
// is a digit wherever it stands.
inline bool readAsItPassesFor(std::string_view t, std::string *read)
{
    const bool utf8 = isUtf8(t);
    bool found = false;
    bool base = false;  // whether a combining mark here sits on something
    for (size_t i = 0; i < t.size();) {
        const unsigned char c = static_cast<unsigned char>(t[i]);
        if (isPrintableAscii(c)) {
            base = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
            *read += t[i++];
            continue;
        }
        const Utf8Char u = characterAt(t, i, utf8);
        const int as = base && isCombiningMark(u.code) ? -1 : passesFor(u.code);
        if (as < 0) read->append(t.substr(i, u.length));
        else if (as > 0) *read += static_cast<char>(as);
        found = found || as >= 0;
        base = as < 0;
        i += u.length;
    }
    return found;
}

// Whether c separates the tokens of a line: white space or a character of
// ends.
inline bool separatesTokens(unsigned char c, const char *ends)
{
    return isSpace(c) || (ends && c && std::strchr(ends, c));
}

// Whether the text from a token to the end of its line, each token read as
// readAsItPassesFor reads it, would be numbers: one or more tokens, each
// written as a number (inf and nan included), up to a comment if any. A
// character of ends separates tokens as white space does.
inline bool passesForNumbers(std::string_view line, const char *ends = nullptr)
{
    auto separates = [ends](unsigned char c) { return separatesTokens(c, ends); };
    std::string read;
    for (size_t i = 0; i < line.size() && line[i] != '#';) {
        size_t end = i;
        while (end < line.size() && !separates(static_cast<unsigned char>(line[end]))) ++end;
        readAsItPassesFor(line.substr(i, end - i), &read);
        read += ' ';
        i = std::max(end, i + 1);
    }
    size_t numbers = 0;
    for (size_t i = 0; i < read.size();) {
        const size_t end = std::min(read.find(' ', i), read.size());
        const std::string_view t = std::string_view(read).substr(i, end - i);
        i = end + 1;
        if (t.empty()) continue;
        if (t[0] == '#') break;
        long exponent10 = 0;
        if (!decimalForm(t, &exponent10) && !spellsNonFinite(t)) return false;
        ++numbers;
    }
    return numbers > 0;
}

// Whether t holds a decimal digit of another script (a fullwidth or an
// Arabic-Indic digit): such digits write numbers, as ASCII digits do.
inline bool hasOtherDigit(std::string_view t)
{
    if (!isUtf8(t)) return false;
    for (size_t i = 0; i < t.size();) {
        const Utf8Char u = utf8At(t, i);
        if (u.code >= 0x80 && inRanges(ucd::kDecimalDigit, u.code)) return true;
        i += u.length;
    }
    return false;
}

// Whether the plain reading takes t for text: no decimal digit of any
// script, no spelling of inf or nan.
inline bool plainText(std::string_view t) { return !hasDigit(t) && !hasOtherDigit(t) && !spellsNonFinite(t); }

// Whether a reader takes a character for a blank: a blank of any script or
// an invisible character.
inline bool takenForBlank(unsigned long code)
{
    return code != 0 && (passesFor(code) == ' ' || inRanges(ucd::kDefaultIgnorable, code));
}

// Whether t is made only of characters a reader takes for a blank.
inline bool onlyBlanks(std::string_view t)
{
    const bool utf8 = isUtf8(t);
    for (size_t i = 0; i < t.size();) {
        const Utf8Char u = characterAt(t, i, utf8);
        if (!takenForBlank(u.code)) return false;
        i += u.length;
    }
    return !t.empty();
}

// How many bytes at the start of token t are a blank to a reader: all of
// t when it is made only of characters a reader takes for a blank (a
// no-break space, an ideographic space, a zero-width space, a byte-order
// mark, ...), or those before a '#' that starts a comment; 0 otherwise. A
// digit among them (`20<NBSP>000`, `500<NBSP>`) makes the token no blank.
inline size_t blankLead(std::string_view t)
{
    // Every such character lies outside ASCII, as no number does.
    if (t.empty() || static_cast<unsigned char>(t[0]) < 0x80) return 0;
    const size_t lead = std::min(t.find('#'), t.size());
    return lead > 0 && onlyBlanks(t.substr(0, lead)) ? lead : 0;
}

// p past white space and the blanks blankLead finds, token after token; a
// character of ends also ends a token.
inline const char *skipBlanks(const char *p, const char *ends = nullptr)
{
    for (;;) {
        while (isSpace(static_cast<unsigned char>(*p))) ++p;
        const size_t lead = blankLead(tokenAt(p, ends));
        if (lead == 0) return p;
        p += lead;
    }
}

// Whether t holds a character that passes for a sign, a point, a comma or
// a digit (a minus sign, a dash, a superscript digit), where it is refused.
inline bool passesForPartOfNumber(std::string_view t)
{
    return eachMisleading(t, [](size_t, unsigned long code) {
               const int as = passesFor(code);
               return as > 0 && as != ' ';
           }) != std::string_view::npos;
}

// What a token that is no number of its field is where it stands among the
// numbers of a table or text file, given its line from the token to the
// line's end (or a call that gives it, made only where it is needed); a
// character of ends separates tokens there. A blank
// token never gets here: blankLead tells it, and a reader skips it as white
// space. The token is what it is alone (notANumber(t)), but for a word
// without a digit that holds a character that could pass for part of a
// number or for a blank: that is a number written wrong, and refused, where
// its line, read with each such character as what it passes for, would be
// numbers, or where it holds a sign, point or digit look-alike and the rest
// of its line after it would be numbers (`− 0.05 4000`); anywhere else it is
// text, ending a body. So a footnote marker, an emoji, a dash or a unit's
// exponent before a word (`¹ Messwerte`, `✔️ geprüft`, `– Ende –`, `m²`) is
// text, while `⁵⁰⁰` is refused.
template <typename Line>
Kind notANumber(std::string_view t, const Line &line, const char *ends = nullptr)
{
    const Kind alone = notANumber(t);
    if (alone != Kind::refused || !plainText(t)) return alone;
    // Held here: a call may give its line as a string of its own.
    const auto text = [&] {
        if constexpr (std::is_invocable_v<const Line &>) return line();
        else return std::string_view(line);
    }();
    const std::string_view whole = text;
    if (passesForNumbers(whole, ends)) return Kind::refused;
    const std::string_view after = whole.substr(std::min(t.size(), whole.size()));
    return passesForPartOfNumber(t) && passesForNumbers(after, ends) ? Kind::refused : Kind::text;
}

// A real token: its value stored only when it is one.
inline Kind real(std::string_view t, double *value)
{
    long exponent10 = 0;
    if (!decimalForm(t, &exponent10)) return notANumber(t);
    const bool negative = t[0] == '-';
    if (t[0] == '+') t.remove_prefix(1);
    double v = 0.0;
    const std::from_chars_result r = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Below the smallest subnormal: zero. Past the largest double: none.
        if (exponent10 >= 0) return Kind::refused;
        v = negative ? -0.0 : 0.0;
    } else if (r.ec != std::errc() || r.ptr != t.data() + t.size()) {
        return Kind::refused;
    }
    *value = v;
    return Kind::number;
}

// An integer token of type Int: its value stored only when it is one.
template <typename Int>
Kind integer(std::string_view t, Int *value)
{
    static_assert(std::is_integral_v<Int>);
    size_t i = !t.empty() && (t[0] == '+' || t[0] == '-') ? 1 : 0;
    if (i == t.size()) return notANumber(t);
    for (size_t k = i; k < t.size(); ++k)
        if (!isDigit(static_cast<unsigned char>(t[k]))) return notANumber(t);
    if (t[0] == '+') t.remove_prefix(1);
    Int v = 0;
    const std::from_chars_result r = std::from_chars(t.data(), t.data() + t.size(), v, 10);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return Kind::refused;
    *value = v;
    return Kind::number;
}

// A count or order that its format writes as a real: any real of whole
// value in the int range; a fraction is refused rather than truncated away.
inline Kind wholeReal(std::string_view t, int *value)
{
    double v = 0.0;
    const Kind k = real(t, &v);
    if (k != Kind::number) return k;
    if (!(v >= INT_MIN && v <= INT_MAX) || v != static_cast<double>(static_cast<long long>(v))) return Kind::refused;
    *value = static_cast<int>(v);
    return Kind::number;
}

// A text that holds one number and nothing else but white space around it.
template <typename T>
bool onlyNumber(const char *text, T *value)
{
    if (!text) return false;
    while (isSpace(static_cast<unsigned char>(*text))) ++text;
    const std::string_view token = tokenAt(text);
    for (const char *p = text + token.size(); *p; ++p)
        if (!isSpace(static_cast<unsigned char>(*p))) return false;
    if constexpr (std::is_floating_point_v<T>) return real(token, value) == Kind::number;
    else return integer(token, value) == Kind::number;
}

}  // namespace vkr::num
