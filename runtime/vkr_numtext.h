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
//   (inf, infinity, nan in any case), or a comment ('#' and what follows):
//   where a format documents it, such a token ends a list of numbers;
// - a whole real: a real of whole value within the range of an int (3,
//   3.0, 3e0), for the counts and orders that a format writes as reals and
//   takes as integers;
// - refused: everything else, such as 0x10, 1e999, +-5, 2.5 for an integer
//   or a whole real.
// The reading is the same whatever the process's locale. Header only, so
// that the programs share it without linking the library.
#pragma once

#include <charconv>
#include <climits>
#include <cstring>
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

// What a token that is no number of its field is. One that begins with '#'
// starts a comment, which ends a body as text does, digits or not.
inline Kind notANumber(std::string_view t)
{
    if (!t.empty() && t[0] == '#') return Kind::text;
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
