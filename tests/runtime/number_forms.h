// The ways a number can be written in a text file, and what a reader makes
// of each in a real field, in an integer field and in a count or order that
// its format writes as a real: the value, a refusal
// that quotes the token as a message shows it (naming a character that
// could pass for part of a number or a blank), or text (no digit, no
// spelling of inf or nan, letters of any script, and a character that
// passes for part of a number or a blank where the token, alone on its
// line, then cannot pass for a number), which ends a body where a format
// has one. Every reader of numbers is run over this one table; a reader
// whose field is one value refuses a text form that holds such a character.
#pragma once

#include <string>
#include <vector>

namespace vkrtest {

// blank: a token made only of characters a reader takes for a blank, which
// a reader of a list of numbers skips as white space, and a field of one
// value refuses.
enum class Reads { value, refused, text, blank };

// What a token without a decimal digit of any script that holds a
// character passing for part of a number or a blank is, read with each such
// character as what it passes for: a number (`⁵⁰⁰`), nothing (a lone format
// character or replacement character), a sign (a dash, which before
// numbers is a sign written wrong) or, as every other form is taken here,
// itself.
enum class Passes { itself, number, nothing, sign };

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
    Passes passes = Passes::itself;

    const std::string &shown() const { return quoted.empty() ? token : quoted; }
    // What a reader of lines makes of it where more of its line follows:
    // values, and a form that passes for nothing or for a sign is refused,
    // its line being numbers; or words, and a form that passes for a number
    // is text, its line being none.
    Reads beforeValues(Reads r) const
    {
        return passes == Passes::nothing || passes == Passes::sign ? Reads::refused : r;
    }
    Reads beforeWords(Reads r) const { return passes == Passes::number ? Reads::text : r; }
    // What a reader whose field is one value makes of it: a text form that
    // holds such a character, or a blank, is refused there.
    Reads alone(Reads r) const
    {
        return r == Reads::blank || (r == Reads::text && !holds.empty()) ? Reads::refused : r;
    }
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
        // Decimal digits of other scripts write numbers as ASCII digits do:
        // a token holding one is refused wherever it stands, the digit named.
        {"\xEF\xBC\x91\xEF\xBC\x90", R::refused, 0, R::refused, 0, R::refused, 0,
         "\\xEF\\xBC\\x91\\xEF\\xBC\\x90", "a fullwidth digit (U+FF11)"},
        {"\xD9\xA1\xD9\xA0", R::refused, 0, R::refused, 0, R::refused, 0, "\\xD9\\xA1\\xD9\\xA0",
         "an Arabic-Indic digit (U+0661)"},
        {"\xE0\xA5\xA7", R::refused, 0, R::refused, 0, R::refused, 0, "\\xE0\\xA5\\xA7",
         "a digit of another script (U+0967)"},
        // What else editors and spreadsheets write that passes for part of a
        // number or a blank: a token holding it is refused, the character
        // named, where it could pass for a number, read as what it passes
        // for (a superscript digit as a digit, a minus sign or dash as -, a
        // blank as a blank, an invisible character as nothing), alone or
        // among ASCII digits.
        {"\xE2\x81\xB5\xE2\x81\xB0\xE2\x81\xB0", R::refused, 0, R::refused, 0, R::refused, 0,
         "\\xE2\\x81\\xB5\\xE2\\x81\\xB0\\xE2\\x81\\xB0", "a superscript or subscript digit (U+2075)", Passes::number},
        {"\xC2\xB9", R::refused, 0, R::refused, 0, R::refused, 0, "\\xC2\\xB9",
         "a superscript or subscript digit (U+00B9)", Passes::number},
        {"\xE2\x88\x92" "inf", R::refused, 0, R::refused, 0, R::refused, 0, "\\xE2\\x88\\x92inf",
         "a minus sign (U+2212)", Passes::number},
        {"5\xCC\x81", R::refused, 0, R::refused, 0, R::refused, 0, "5\\xCC\\x81",
         "a combining mark standing alone (U+0301)"},
        {"5\xC2\xB2", R::refused, 0, R::refused, 0, R::refused, 0, "5\\xC2\\xB2",
         "a superscript or subscript digit (U+00B2)"},
        // A token made only of blanks of other scripts and invisible
        // characters (the spaces that are no white space of the formats, a
        // byte-order mark within a file, a variation selector) is a blank:
        // a reader of a list skips it as white space. Where any other such
        // token cannot pass for a number (a format, control or private-use
        // character, the replacement character and a combining mark with
        // nothing to sit on are nothing, and nothing stands after it on its
        // line here; a dash alone is no number), it is text, as any word
        // is; where a value must stand, it is refused with the character
        // named.
        {"\xC2\xA0", R::blank, 0, R::blank, 0, R::blank, 0, "\\xC2\\xA0", "a no-break space (U+00A0)"},
        {"\xE2\x80\xAF", R::blank, 0, R::blank, 0, R::blank, 0, "\\xE2\\x80\\xAF",
         "a narrow no-break space (U+202F)"},
        {"\xE2\x80\x89", R::blank, 0, R::blank, 0, R::blank, 0, "\\xE2\\x80\\x89", "a thin space (U+2009)"},
        {"\xEF\xBB\xBF", R::blank, 0, R::blank, 0, R::blank, 0, "\\xEF\\xBB\\xBF", "a byte-order mark (U+FEFF)"},
        {"end\xE2\x80\x8B", R::text, 0, R::text, 0, R::text, 0, "end\\xE2\\x80\\x8B",
         "a zero-width space (U+200B)"},
        {"\xE2\x80\x93", R::text, 0, R::text, 0, R::text, 0, "\\xE2\\x80\\x93", "an en dash (U+2013)", Passes::sign},
        {"\xE2\xA0\x80", R::blank, 0, R::blank, 0, R::blank, 0, "\\xE2\\xA0\\x80", "a braille blank (U+2800)"},
        {"\xE3\x85\xA4", R::blank, 0, R::blank, 0, R::blank, 0, "\\xE3\\x85\\xA4", "a Hangul filler (U+3164)"},
        {"\xCD\x8F", R::blank, 0, R::blank, 0, R::blank, 0, "\\xCD\\x8F", "an invisible character (U+034F)"},
        {"\xEF\xB8\x8F", R::blank, 0, R::blank, 0, R::blank, 0, "\\xEF\\xB8\\x8F", "a variation selector (U+FE0F)"},
        {"\xE2\x9C\x94\xEF\xB8\x8F", R::text, 0, R::text, 0, R::text, 0, "\\xE2\\x9C\\x94\\xEF\\xB8\\x8F",
         "a variation selector (U+FE0F)"},
        {"\xF3\xA0\x80\x81", R::blank, 0, R::blank, 0, R::blank, 0, "\\xF3\\xA0\\x80\\x81",
         "an invisible character (U+E0001)"},
        {"\xD8\x80", R::text, 0, R::text, 0, R::text, 0, "\\xD8\\x80", "a format character (U+0600)", Passes::nothing},
        {"\xEE\x80\x80", R::text, 0, R::text, 0, R::text, 0, "\\xEE\\x80\\x80",
         "a private-use character (U+E000)", Passes::nothing},
        {"\xEF\xBF\xBD", R::text, 0, R::text, 0, R::text, 0, "\\xEF\\xBF\\xBD",
         "a replacement character (U+FFFD)", Passes::nothing},
        {"\xCC\x81", R::text, 0, R::text, 0, R::text, 0, "\\xCC\\x81",
         "a combining mark standing alone (U+0301)", Passes::nothing},
        // A token that is not UTF-8 is Windows-1252, as a Windows editor
        // stores it: what passes for part of a number or a blank there is
        // named by the byte and what it stands for, by the same rule; a byte
        // that stands for nothing is nothing of a number.
        {"1\xA0" "000", R::refused, 0, R::refused, 0, R::refused, 0, "1\\xA0000",
         "the byte 0xA0 (a no-break space in Windows-1252)"},
        {"\x96" "2.0", R::refused, 0, R::refused, 0, R::refused, 0, "\\x962.0",
         "the byte 0x96 (an en dash in Windows-1252)"},
        {"\xB2", R::refused, 0, R::refused, 0, R::refused, 0, "\\xB2",
         "the byte 0xB2 (a superscript or subscript digit in Windows-1252)", Passes::number},
        {"\xA0", R::blank, 0, R::blank, 0, R::blank, 0, "\\xA0", "the byte 0xA0 (a no-break space in Windows-1252)"},
        {"\x81", R::text, 0, R::text, 0, R::text, 0, "\\x81",
         "the byte 0x81 (not UTF-8, and no character in Windows-1252)", Passes::nothing},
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
