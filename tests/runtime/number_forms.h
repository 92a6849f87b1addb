// The ways a number can be written in a text file, and what a reader makes
// of each in a real field, in an integer field and in a count or order that
// its format writes as a real: the value, a refusal
// that quotes the token as a message shows it (naming a character that
// could pass for part of a number or a blank), or text (no digit, no
// spelling of inf or nan, letters of any script), which ends a body where
// a format has one. Every
// reader of numbers is run over this one table.
#pragma once

#include <string>
#include <vector>

namespace vkrtest {

enum class Reads { value, refused, text };

struct NumberForm {
    std::string token;
    Reads asReal;
    double real;  // when read as a real
    Reads asInt;
    int integer;  // when read as an integer
    Reads asWhole;
    int whole;  // when read as a count or order that a format writes as a real
    std::string quoted;  // as a refusal quotes it, when not the token itself
    std::string holds;   // the character a refusal names: one that passes for part of a number or a blank

    const std::string &shown() const { return quoted.empty() ? token : quoted; }
    // How a refusal of the token ends, after its place.
    std::string refusalEnd(bool integer) const
    {
        return std::string(integer ? ", which is not an integer from -2147483648 to 2147483647"
                                   : ", which is not a number") +
               (holds.empty() ? "" : ": it holds " + holds) + ".\n";
    }
};

inline const std::vector<NumberForm> &numberForms()
{
    using R = Reads;
    static const std::vector<NumberForm> forms = {
        {"5", R::value, 5, R::value, 5, R::value, 5, "", ""},
        {"-7", R::value, -7, R::value, -7, R::value, -7, "", ""},
        {"+2147483647", R::value, 2147483647.0, R::value, 2147483647, R::value, 2147483647, "", ""},
        {"-2147483648", R::value, -2147483648.0, R::value, -2147483647 - 1, R::value, -2147483647 - 1, "", ""},
        {"007", R::value, 7, R::value, 7, R::value, 7, "", ""},
        {"-2.5e-3", R::value, -2.5e-3, R::refused, 0, R::refused, 0, "", ""},
        {"+.5", R::value, .5, R::refused, 0, R::refused, 0, "", ""},
        {"5.", R::value, 5, R::refused, 0, R::value, 5, "", ""},
        {"7E+2", R::value, 700, R::refused, 0, R::value, 700, "", ""},
        {"2.5", R::value, 2.5, R::refused, 0, R::refused, 0, "", ""},
        {"2.9", R::value, 2.9, R::refused, 0, R::refused, 0, "", ""},
        {"3e0", R::value, 3, R::refused, 0, R::value, 3, "", ""},
        // Below the smallest normal double: the subnormal, or zero.
        {"1e-310", R::value, 1e-310, R::refused, 0, R::refused, 0, "", ""},
        {"1e-400", R::value, 0, R::refused, 0, R::value, 0, "", ""},
        {"1" + std::string(299, '0'), R::value, 1e299, R::refused, 0, R::refused, 0, "1" + std::string(39, '0') + "...", ""},
        {"4294967297", R::value, 4294967297.0, R::refused, 0, R::refused, 0, "", ""},
        {"0x10", R::refused, 0, R::refused, 0, R::refused, 0, "", ""},
        {"0x1p3", R::refused, 0, R::refused, 0, R::refused, 0, "", ""},
        {"0x2", R::refused, 0, R::refused, 0, R::refused, 0, "", ""},
        {"inf", R::refused, 0, R::refused, 0, R::refused, 0, "", ""},
        {"-Infinity", R::refused, 0, R::refused, 0, R::refused, 0, "", ""},
        {"nan", R::refused, 0, R::refused, 0, R::refused, 0, "", ""},
        {"NaN", R::refused, 0, R::refused, 0, R::refused, 0, "", ""},
        {"1e999", R::refused, 0, R::refused, 0, R::refused, 0, "", ""},
        {std::string(400, '9'), R::refused, 0, R::refused, 0, R::refused, 0, std::string(40, '9') + "...", ""},
        {"+-5", R::refused, 0, R::refused, 0, R::refused, 0, "", ""},
        {"--5", R::refused, 0, R::refused, 0, R::refused, 0, "", ""},
        {".e5", R::refused, 0, R::refused, 0, R::refused, 0, "", ""},
        {"\xE2\x88\x92" "5", R::refused, 0, R::refused, 0, R::refused, 0, "\\xE2\\x88\\x925", "a minus sign (U+2212)"},
        {"5OO", R::refused, 0, R::refused, 0, R::refused, 0, "", ""},
        {"1e-", R::refused, 0, R::refused, 0, R::refused, 0, "", ""},
        {"5,0", R::refused, 0, R::refused, 0, R::refused, 0, "", ""},
        {"1.2.3", R::refused, 0, R::refused, 0, R::refused, 0, "", ""},
        // What editors and spreadsheets write that passes for part of a
        // number or a blank is no word that ends a body: digits of other
        // scripts, spaces that are no white space of the formats, a
        // byte-order mark within a file.
        {"\xEF\xBC\x91\xEF\xBC\x90", R::refused, 0, R::refused, 0, R::refused, 0,
         "\\xEF\\xBC\\x91\\xEF\\xBC\\x90", "a fullwidth digit (U+FF11)"},
        {"\xD9\xA1\xD9\xA0", R::refused, 0, R::refused, 0, R::refused, 0, "\\xD9\\xA1\\xD9\\xA0",
         "an Arabic-Indic digit (U+0661)"},
        {"\xC2\xA0", R::refused, 0, R::refused, 0, R::refused, 0, "\\xC2\\xA0", "a no-break space (U+00A0)"},
        {"\xE2\x80\xAF", R::refused, 0, R::refused, 0, R::refused, 0, "\\xE2\\x80\\xAF",
         "a narrow no-break space (U+202F)"},
        {"\xE2\x80\x89", R::refused, 0, R::refused, 0, R::refused, 0, "\\xE2\\x80\\x89", "a thin space (U+2009)"},
        {"\xEF\xBB\xBF", R::refused, 0, R::refused, 0, R::refused, 0, "\\xEF\\xBB\\xBF", "a byte-order mark (U+FEFF)"},
        {"end\xE2\x80\x8B", R::refused, 0, R::refused, 0, R::refused, 0, "end\\xE2\\x80\\x8B",
         "a zero-width space (U+200B)"},
        // The same by the Unicode properties, whether or not a name is
        // written for the character: another decimal digit, a superscript
        // one, invisible characters, blanks that are drawn but no space, a
        // combining mark with nothing to sit on.
        {"\xE0\xA5\xA7", R::refused, 0, R::refused, 0, R::refused, 0, "\\xE0\\xA5\\xA7",
         "a digit of another script (U+0967)"},
        {"\xE2\x81\xB5\xE2\x81\xB0\xE2\x81\xB0", R::refused, 0, R::refused, 0, R::refused, 0,
         "\\xE2\\x81\\xB5\\xE2\\x81\\xB0\\xE2\\x81\\xB0", "a superscript or subscript digit (U+2075)"},
        {"\xE2\xA0\x80", R::refused, 0, R::refused, 0, R::refused, 0, "\\xE2\\xA0\\x80", "a braille blank (U+2800)"},
        {"\xE3\x85\xA4", R::refused, 0, R::refused, 0, R::refused, 0, "\\xE3\\x85\\xA4", "a Hangul filler (U+3164)"},
        {"\xCD\x8F", R::refused, 0, R::refused, 0, R::refused, 0, "\\xCD\\x8F", "an invisible character (U+034F)"},
        {"\xEF\xB8\x8F", R::refused, 0, R::refused, 0, R::refused, 0, "\\xEF\\xB8\\x8F",
         "a variation selector (U+FE0F)"},
        {"\xF3\xA0\x80\x81", R::refused, 0, R::refused, 0, R::refused, 0, "\\xF3\\xA0\\x80\\x81",
         "an invisible character (U+E0001)"},
        {"\xD8\x80", R::refused, 0, R::refused, 0, R::refused, 0, "\\xD8\\x80", "a format character (U+0600)"},
        {"\xEE\x80\x80", R::refused, 0, R::refused, 0, R::refused, 0, "\\xEE\\x80\\x80",
         "a private-use character (U+E000)"},
        {"\xEF\xBF\xBD", R::refused, 0, R::refused, 0, R::refused, 0, "\\xEF\\xBF\\xBD",
         "a replacement character (U+FFFD)"},
        {"\xCC\x81", R::refused, 0, R::refused, 0, R::refused, 0, "\\xCC\\x81",
         "a combining mark standing alone (U+0301)"},
        {"5\xCC\x81", R::refused, 0, R::refused, 0, R::refused, 0, "5\\xCC\\x81",
         "a combining mark standing alone (U+0301)"},
        {"5\xC2\xB2", R::refused, 0, R::refused, 0, R::refused, 0, "5\\xC2\\xB2",
         "a superscript or subscript digit (U+00B2)"},
        // A token that is not UTF-8 is Windows-1252, as a Windows editor
        // stores it: what passes for part of a number or a blank there is
        // named by the byte and what it stands for; a byte that stands for
        // nothing is refused too.
        {"1\xA0" "000", R::refused, 0, R::refused, 0, R::refused, 0, "1\\xA0000",
         "the byte 0xA0 (a no-break space in Windows-1252)"},
        {"\x96" "2.0", R::refused, 0, R::refused, 0, R::refused, 0, "\\x962.0",
         "the byte 0x96 (an en dash in Windows-1252)"},
        {"\xB2", R::refused, 0, R::refused, 0, R::refused, 0, "\\xB2",
         "the byte 0xB2 (a superscript or subscript digit in Windows-1252)"},
        {"\x81", R::refused, 0, R::refused, 0, R::refused, 0, "\\x81",
         "the byte 0x81 (not UTF-8, and no character in Windows-1252)"},
        // A Windows-1252 micro sign is a letter: 5µ is no number, as in UTF-8.
        {"5\xB5", R::refused, 0, R::refused, 0, R::refused, 0, "5\\xB5", ""},
        // Letters and symbols of other scripts are text like ASCII words, in
        // UTF-8 (an accent composed or written after its letter) and in
        // Windows-1252.
        {"\xC3\x96ltemperatur", R::text, 0, R::text, 0, R::text, 0, "\\xC3\\x96ltemperatur", ""},
        {"O\xCC\x88ltemperatur", R::text, 0, R::text, 0, R::text, 0, "O\\xCC\\x88ltemperatur", ""},
        {"\xC2\xB0" "C", R::text, 0, R::text, 0, R::text, 0, "\\xC2\\xB0C", ""},
        {"\xD6ltemperatur", R::text, 0, R::text, 0, R::text, 0, "\\xD6ltemperatur", ""},
        {"\xB0" "C", R::text, 0, R::text, 0, R::text, 0, "\\xB0C", ""},
        // A superscript digit after a letter is a unit's exponent.
        {"m\xC2\xB2", R::text, 0, R::text, 0, R::text, 0, "m\\xC2\\xB2", ""},
        {"s\xE2\x81\xBB\xC2\xB9", R::text, 0, R::text, 0, R::text, 0, "s\\xE2\\x81\\xBB\\xC2\\xB9", ""},
        {"m\xB2", R::text, 0, R::text, 0, R::text, 0, "m\\xB2", ""},
        {"info", R::text, 0, R::text, 0, R::text, 0, "", ""},
        {"NaN_values", R::text, 0, R::text, 0, R::text, 0, "", ""},
        {"-", R::text, 0, R::text, 0, R::text, 0, "", ""},
        {".", R::text, 0, R::text, 0, R::text, 0, "", ""},
    };
    return forms;
}

}  // namespace vkrtest
