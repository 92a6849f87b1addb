// The bytes of a text file as editors and spreadsheets write them, for
// every reader of text: a UTF-8 byte-order mark at the very start of a file
// (the UTF-8 of Windows editors) is no part of its text, and a line ends at
// LF, CR LF or CR alone (a spreadsheet's "Macintosh" text), CRs in a row
// closed by an LF being one line end. Header only, so that the programs
// share it without linking the library.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace vkr::text {

inline constexpr unsigned char kByteOrderMark[3] = {0xEF, 0xBB, 0xBF};

// Moves a stream that stands at the start of its file past a byte-order
// mark; any other start is left to be read.
inline void skipByteOrderMark(std::FILE *f)
{
    size_t n = 0;
    int c = EOF;
    while (n < 3 && (c = std::getc(f)) == kByteOrderMark[n]) ++n;
    if (n == 3) return;
    // Back to the start: by seeking, or, where the stream cannot seek (a
    // pipe), by handing the bytes back.
    if (n > 0 && std::fseek(f, 0, SEEK_SET) == 0) return;
    if (c != EOF) std::ungetc(c, f);
    while (n > 0) std::ungetc(kByteOrderMark[--n], f);
}

// After a CR read from f: the CRs that follow it, taken from f, and the
// byte after them, also taken (EOF at the end).
struct CrRun {
    long more = 0;
    int next = EOF;
};
inline CrRun crRun(std::FILE *f)
{
    CrRun r;
    while ((r.next = std::getc(f)) == '\r') ++r.more;
    return r;
}

// What c, just read from f, makes of a line's end: 0 none, else the bytes
// of one line end, taken from f: 1 an LF or a CR alone, 2 a CR LF, more for
// a run of CRs closed by an LF (a CR LF file converted once more by a
// transfer tool), which is one line end too.
inline long lineEnd(int c, std::FILE *f)
{
    if (c == '\n') return 1;
    if (c != '\r') return 0;
    const CrRun r = crRun(f);
    if (r.next == '\n') return r.more + 2;
    // CRs alone, a line end each: the later ones go back as LFs, one byte
    // each as well, so that no run is read twice.
    if (r.next != EOF) std::ungetc(r.next, f);
    for (long i = 0; i < r.more; ++i) std::ungetc('\n', f);
    return 1;
}

// Whether c, just read from f, ends a line: LF, or CR, its line end taken
// whole.
inline bool endsLine(int c, std::FILE *f) { return lineEnd(c, f) != 0; }

// What the lines of a file say of its layout, from where a reader starts.
struct Layout {
    // The lines up to the last that holds more than blanks: empty lines
    // among them count, as each is a record where a line is one.
    long lines = 0;
    long values = 0;  // words between blanks and line ends
    // The first line ended by a CR alone where the lines before it end
    // with LF (CR LF among them), or the reverse; 0 when none is.
    long mixedAt = 0;
    bool crAloneBefore = false;  // how the lines before mixedAt end
};

// The layout of the rest of f; f is left where it stood. False when f
// cannot go back there (a pipe).
inline bool layoutOf(std::FILE *f, Layout *layout)
{
    *layout = Layout{};
    const long start = std::ftell(f);
    if (start < 0) return false;
    long line = 1;
    bool filled = false, ended = false, inValue = false;
    auto end = [&](bool crAlone) {
        if (!ended) layout->crAloneBefore = crAlone;
        else if (crAlone != layout->crAloneBefore && !layout->mixedAt) layout->mixedAt = line;
        ended = true;
        if (filled) layout->lines = line;
        filled = inValue = false;
        ++line;
    };
    int c = std::getc(f);
    while (c != EOF) {
        if (c == '\n') {
            end(false);
        } else if (c == '\r') {
            const CrRun r = crRun(f);
            if (r.next == '\n') {
                end(false);
            } else {
                for (long i = 0; i <= r.more; ++i) end(true);
                c = r.next;
                continue;
            }
        } else if (c == ' ' || c == '\t' || c == '\v' || c == '\f') {
            inValue = false;
        } else {
            filled = true;
            if (!inValue) ++layout->values;
            inValue = true;
        }
        c = std::getc(f);
    }
    if (filled) layout->lines = line;
    return std::fseek(f, start, SEEK_SET) == 0;
}

// A whole file's text without its byte-order mark, every line ended by LF.
inline std::string withLfLines(std::string_view text)
{
    if (text.substr(0, 3) == std::string_view(reinterpret_cast<const char *>(kByteOrderMark), 3))
        text.remove_prefix(3);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
            continue;
        }
        // A run of CRs closed by an LF is one line end, as lineEnd reads it.
        size_t stop = text.find_first_not_of('\r', i);
        if (stop == std::string_view::npos) stop = text.size();
        if (stop < text.size() && text[stop] == '\n') {
            out += '\n';
            i = stop;
        } else {
            out.append(stop - i, '\n');
            i = stop - 1;
        }
    }
    return out;
}

}  // namespace vkr::text
