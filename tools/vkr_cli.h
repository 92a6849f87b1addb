// The command line every program of build/bin keeps: --help or -h prints
// the usage on standard output and ends with status 0; an argument the
// program does not take is refused before any work, with the usage on
// standard error and status 2. A number given as an argument is the whole
// argument, read by the rule of every reader of numbers
// (runtime/vkr_numtext.h), or refused: "12x", "1e-" or "0x10" never stands
// for another number.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/vkr_numtext.h"

namespace vkrcli {

struct Program {
    const char *name;
    const char *usage;  // starts "Usage: NAME ..."
};

// Any argument asking for help ends the program with its usage.
inline void answerHelp(const Program &p, int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(p.usage, stdout);
            std::exit(0);
        }
}

[[noreturn]] inline void refuse(const Program &p, const std::string &message)
{
    std::fprintf(stderr, "%s: %s\n", p.name, message.c_str());
    std::fputs(p.usage, stderr);
    std::exit(2);
}

// The usage and the refusal of anything else, for a program that takes no
// argument.
inline void takesNoArgument(const Program &p, int argc, char **argv)
{
    answerHelp(p, argc, argv);
    if (argc > 1) refuse(p, std::string("unexpected argument '") + argv[1] + "'");
}

// An option-like argument (a '-' and more) where the program expects a
// file, a name or a number it reads itself.
inline bool looksLikeOption(const char *text) { return text[0] == '-' && text[1] != '\0'; }

// The whole text as an integer of the int range, or nothing.
inline std::optional<int> wholeInt(const char *text)
{
    int v = 0;
    if (vkr::num::integer(std::string_view(text), &v) != vkr::num::Kind::number) return std::nullopt;
    return v;
}

// The whole text as a finite real, or nothing.
inline std::optional<double> wholeReal(const char *text)
{
    double v = 0.0;
    if (vkr::num::real(std::string_view(text), &v) != vkr::num::Kind::number) return std::nullopt;
    return v;
}

// A count argument, whole and at least `least`.
inline int count(const Program &p, const char *text, int least, const char *what)
{
    const std::optional<int> v = wholeInt(text);
    if (!v || *v < least)
        refuse(p, std::string("the ") + what + " must be a whole number of at least " + std::to_string(least) +
                      ", not '" + text + "'");
    return *v;
}

}  // namespace vkrcli
