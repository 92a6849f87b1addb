// The ways editors and spreadsheets lay out the bytes of a text file: lines
// ended by LF, CR LF, CR alone (a spreadsheet's "Macintosh" text) or CR CR
// LF (a CR LF file converted once more), with or without the UTF-8
// byte-order mark of Windows editors at the start. Every reader of text
// files reads a file in each layout as it reads it written with LF; the
// readers' tests run their files through this one table.
#pragma once

#include <string>
#include <vector>

namespace vkrtest {

struct TextLayout {
    std::string name;
    std::string text;
};

// The text (written with LF) in every layout, the LF one first.
inline std::vector<TextLayout> textLayouts(const std::string &lfText)
{
    auto ended = [&](const std::string &end) {
        std::string out;
        for (char c : lfText) {
            if (c == '\n') out += end;
            else out += c;
        }
        return out;
    };
    const std::string mark = "\xEF\xBB\xBF";
    std::vector<TextLayout> layouts;
    // CR CR LF: a CR LF file converted once more, as transfer tools do.
    for (const char *end : {"\n", "\r\n", "\r", "\r\r\n"}) {
        const std::string name = end[0] == '\n' ? "LF" : end[1] == '\r' ? "CR CR LF" : end[1] ? "CR LF" : "CR";
        layouts.push_back({name, ended(end)});
        layouts.push_back({"byte-order mark, " + name, mark + ended(end)});
    }
    return layouts;
}

// The text (written with LF; line `line` counted from 1, from 2 on, and
// the line after it, if any, not empty) with that line's end written
// otherwise than the others': a CR alone in an LF or a CR LF file, an LF in
// a CR file. Every line still ends where its
// writer ended it; the reader of `path` tells the line where the ends
// change, in `told`.
struct MixedLayout {
    std::string name;
    std::string text;
    std::string told;
};
inline std::vector<MixedLayout> mixedLayouts(const std::string &lfText, int line, const std::string &path)
{
    std::vector<MixedLayout> layouts;
    for (const char *end : {"\n", "\r\n", "\r"}) {
        const bool crFile = std::string(end) == "\r";
        std::string out;
        int at = 1;
        for (char c : lfText) {
            if (c != '\n') out += c;
            else out += at++ == line ? (crFile ? "\n" : "\r") : end;
        }
        const std::string name = end[0] == '\n' ? "LF" : crFile ? "CR" : "CR LF";
        const std::string alone = "a CR alone";
        layouts.push_back({name + " file with line " + std::to_string(line) + " ended otherwise", out,
                           "\nWarning: line " + std::to_string(line) + " of file '" + path + "' ends with " +
                               (crFile ? "LF" : alone) + ", the lines before it with " + (crFile ? alone : "LF") +
                               ": each ends a line.\n"});
    }
    return layouts;
}

}  // namespace vkrtest
