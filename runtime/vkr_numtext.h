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
//   token ends a list of numbers;
// - a whole real: a real of whole value within the range of an int (3,
//   3.0, 3e0), for the counts and orders that a format writes as reals and
//   takes as integers;
// - refused: everything else, such as 0x10, 1e999, +-5, 2.5 for an integer
//   or a whole real, and a token holding a character that could pass for
//   part of a number or for a blank (a no-break space, a fullwidth digit)
//   or a byte that is not UTF-8.
// The reading is the same whatever the process's locale. Header only, so
// that the programs share it without linking the library.
#pragma once

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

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

// What a character outside printable ASCII is when a reader could take it
// for part of a number or for a blank, though it is neither: a digit of
// another script, a space other than the formats' own, an invisible
// character, a minus sign, a dash or a fullwidth sign or point. Null for
// the letters and symbols of other scripts, which are text as ASCII words
// are (`Öltemperatur`, `°C`).
inline const char *misleadingKind(unsigned long code)
{
    static const struct {
        unsigned long first, last;
        const char *name;
    } kNamed[] = {
        {0x0000, 0x001F, "a control character"},
        {0x007F, 0x009F, "a control character"},
        {0x00A0, 0x00A0, "a no-break space"},
        {0x00AD, 0x00AD, "a soft hyphen"},
        {0x1680, 0x1680, "a space"},
        {0x180E, 0x180E, "an invisible separator"},
        {0x2007, 0x2007, "a figure space"},
        {0x2009, 0x2009, "a thin space"},
        {0x200A, 0x200A, "a hair space"},
        {0x2000, 0x2008, "a space"},
        {0x200B, 0x200B, "a zero-width space"},
        {0x200C, 0x200F, "an invisible character"},
        {0x2010, 0x2015, "a dash"},
        {0x2024, 0x2024, "a one-dot leader"},
        {0x2028, 0x2029, "a line or paragraph separator"},
        {0x202A, 0x202E, "an invisible character"},
        {0x202F, 0x202F, "a narrow no-break space"},
        {0x205F, 0x205F, "a space"},
        {0x2060, 0x206F, "an invisible character"},
        {0x2212, 0x2212, "a minus sign"},
        {0x3000, 0x3000, "an ideographic space"},
        {0xFE50, 0xFE52, "a small comma or full stop"},
        {0xFE63, 0xFE63, "a small hyphen-minus"},
        {0xFEFF, 0xFEFF, "a byte-order mark"},
        {0xFF0B, 0xFF0B, "a fullwidth plus sign"},
        {0xFF0C, 0xFF0C, "a fullwidth comma"},
        {0xFF0D, 0xFF0D, "a fullwidth hyphen-minus"},
        {0xFF0E, 0xFF0E, "a fullwidth full stop"},
        {0xFF10, 0xFF19, "a fullwidth digit"},
        {0x0660, 0x0669, "an Arabic-Indic digit"},
        {0x066B, 0x066C, "an Arabic decimal or thousands separator"},
        {0x06F0, 0x06F9, "an Arabic-Indic digit"},
        {0x1D7CE, 0x1D7FF, "a mathematical digit"},
    };
    for (const auto &n : kNamed)
        if (code >= n.first && code <= n.last) return n.name;
    // The zeros of the decimal digits of other scripts, each followed by
    // its nine digits.
    static const unsigned long kZeros[] = {
        0x07C0,  0x0966,  0x09E6,  0x0A66,  0x0AE6,  0x0B66,  0x0BE6,  0x0C66,  0x0CE6,  0x0D66,  0x0DE6,
        0x0E50,  0x0ED0,  0x0F20,  0x1040,  0x1090,  0x17E0,  0x1810,  0x1946,  0x19D0,  0x1A80,  0x1A90,
        0x1B50,  0x1BB0,  0x1C40,  0x1C50,  0xA620,  0xA8D0,  0xA900,  0xA9D0,  0xA9F0,  0xAA50,  0xABF0,
        0x104A0, 0x10D30, 0x11066, 0x110F0, 0x11136, 0x111D0, 0x112F0, 0x11450, 0x114D0, 0x11650, 0x116C0,
        0x11730, 0x118E0, 0x11950, 0x11C50, 0x11D50, 0x11DA0, 0x11F50, 0x16A60, 0x16AC0, 0x16B50, 0x1E140,
        0x1E2F0, 0x1E4F0, 0x1E950, 0x1FBF0,
    };
    for (unsigned long zero : kZeros)
        if (code >= zero && code <= zero + 9) return "a digit of another script";
    return nullptr;
}

// The place in t of the first character a reader cannot take for text nor
// for part of a number: one misleadingKind names, or a byte that is not
// UTF-8, which tells nothing of what it stands for. npos when there is none.
inline size_t misleadingAt(std::string_view t)
{
    for (size_t i = 0; i < t.size();) {
        const unsigned char c = static_cast<unsigned char>(t[i]);
        if (isPrintableAscii(c) || c == ' ' || isSpace(c)) {
            ++i;
            continue;
        }
        const Utf8Char u = utf8At(t, i);
        if (u.length == 0 || misleadingKind(u.code)) return i;
        i += u.length;
    }
    return std::string_view::npos;
}

// That character named for a message ("a no-break space (U+00A0)"), or
// such a byte ("the byte 0xB5 (not UTF-8)"); empty when t holds none.
inline std::string foreignCharacter(std::string_view t)
{
    const size_t i = misleadingAt(t);
    if (i == std::string_view::npos) return "";
    const Utf8Char u = utf8At(t, i);
    char text[80];
    if (u.length == 0)
        std::snprintf(text, sizeof text, "the byte 0x%02lX (not UTF-8)", u.code);
    else
        std::snprintf(text, sizeof text, "%s (U+%04lX)", misleadingKind(u.code), u.code);
    return text;
}

// What a token that is no number of its field is. One that begins with '#'
// starts a comment, which ends a body as text does, whatever it holds.
// Other text is words: a token holding a character that could pass for
// part of a number or for a blank, or a byte that is not UTF-8, is none,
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
