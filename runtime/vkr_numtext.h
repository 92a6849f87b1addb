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
// - text: a token of printable ASCII with no digit that does not spell a
//   non-finite number (inf, infinity, nan in any case), or a comment ('#'
//   and what follows): where a format documents it, such a token ends a
//   list of numbers;
// - a whole real: a real of whole value within the range of an int (3,
//   3.0, 3e0), for the counts and orders that a format writes as reals and
//   takes as integers;
// - refused: everything else, such as 0x10, 1e999, +-5, 2.5 for an integer
//   or a whole real, and a token holding a byte outside printable ASCII (a
//   no-break space, a fullwidth digit), which no format writes.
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

// The first character of t outside printable ASCII and the white space
// above, named for a message ("a no-break space (U+00A0)", "the character
// U+4E00"), or a byte that starts no UTF-8 character ("the byte 0xA0 (not
// UTF-8)"); empty when there is none.
inline std::string foreignCharacter(std::string_view t)
{
    size_t i = 0;
    while (i < t.size() && (isPrintableAscii(static_cast<unsigned char>(t[i])) || t[i] == ' ' ||
                            isSpace(static_cast<unsigned char>(t[i]))))
        ++i;
    if (i == t.size()) return "";
    const unsigned char lead = static_cast<unsigned char>(t[i]);
    // The length of the sequence a lead byte starts, and the smallest code
    // point it may carry (a longer form than needed is no UTF-8).
    const int length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                                                                       : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
    static const unsigned long kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    unsigned long code = length == 1 ? lead : length ? lead & (0x7Fu >> length) : 0;
    bool valid = length > 0 && i + size_t(length) <= t.size();
    for (int k = 1; valid && k < length; ++k) {
        const unsigned char c = static_cast<unsigned char>(t[i + size_t(k)]);
        valid = (c & 0xC0) == 0x80;
        code = (code << 6) | (c & 0x3F);
    }
    if (valid) valid = code >= kLeast[length] && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
    char text[64];
    if (!valid) {
        std::snprintf(text, sizeof text, "the byte 0x%02X (not UTF-8)", lead);
        return text;
    }
    static const struct {
        unsigned long first, last;
        const char *name;
    } kNamed[] = {
        {0x00A0, 0x00A0, "a no-break space"},
        {0x2007, 0x2007, "a figure space"},
        {0x2009, 0x2009, "a thin space"},
        {0x200A, 0x200A, "a hair space"},
        {0x2000, 0x2008, "a space"},
        {0x200B, 0x200B, "a zero-width space"},
        {0x202F, 0x202F, "a narrow no-break space"},
        {0x205F, 0x205F, "a space"},
        {0x3000, 0x3000, "an ideographic space"},
        {0xFEFF, 0xFEFF, "a byte-order mark"},
        {0x2212, 0x2212, "a minus sign"},
        {0x2010, 0x2015, "a dash"},
        {0x0660, 0x0669, "an Arabic-Indic digit"},
        {0x06F0, 0x06F9, "an Arabic-Indic digit"},
        {0x066B, 0x066B, "an Arabic decimal separator"},
        {0xFF10, 0xFF19, "a fullwidth digit"},
        {0xFF0C, 0xFF0C, "a fullwidth comma"},
        {0xFF0D, 0xFF0D, "a fullwidth hyphen-minus"},
        {0xFF0E, 0xFF0E, "a fullwidth full stop"},
        {0x0000, 0x001F, "a control character"},
        {0x007F, 0x009F, "a control character"},
    };
    for (const auto &n : kNamed) {
        if (code < n.first || code > n.last) continue;
        std::snprintf(text, sizeof text, "%s (U+%04lX)", n.name, code);
        return text;
    }
    std::snprintf(text, sizeof text, "the character U+%04lX", code);
    return text;
}

// What a token that is no number of its field is. One that begins with '#'
// starts a comment, which ends a body as text does, whatever it holds.
// Text is judged by its bytes: a word of printable ASCII; one that holds
// any other byte is no word a format writes, and is refused.
inline Kind notANumber(std::string_view t)
{
    if (!t.empty() && t[0] == '#') return Kind::text;
    for (char c : t)
        if (!isPrintableAscii(static_cast<unsigned char>(c))) return Kind::refused;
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
