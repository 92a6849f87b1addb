// The bytes of a text file as editors and spreadsheets write them, for
// every reader of text: a UTF-8 byte-order mark at the very start of a file
// (the UTF-8 of Windows editors) is no part of its text, and a line ends at
// LF, CR LF or CR alone (a spreadsheet's "Macintosh" text), CRs in a row
// closed by an LF being one line end. Header only, so that the programs
// share it without linking the library.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/vkr_numtext.h"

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

// A run of CRs and the byte after it, by the one rule of every reader of
// lines: CRs in a row closed by an LF (a CR LF file converted once more by a
// transfer tool) are one line end, and each CR of a run that no LF closes
// ends a line alone.
struct CrRun {
    long crs = 1;    // the CRs, the first included
    int next = EOF;  // the byte after them (EOF at the end)
    bool closed() const { return next == '\n'; }
    long lineEnds() const { return closed() ? 1 : crs; }
};

// The run that a CR just taken from a source starts; next() takes the
// source's next byte (EOF at its end), the one after the run included.
template <typename Next>
inline CrRun crRunOf(Next next)
{
    CrRun r;
    while ((r.next = next()) == '\r') ++r.crs;
    return r;
}

inline CrRun crRunOf(std::FILE *f)
{
    return crRunOf([f] { return std::getc(f); });
}

// A run that no LF closes, read from a stream that cannot go back (a pipe):
// C takes back one byte only, so its later line ends are handed back one at
// a time, as LFs, each when the one before it is read, then the byte after
// the run. The stream is known by its file as well, as a closed stream's
// address may come again.
struct HeldRun {
    std::FILE *f = nullptr;
    bool known = false;  // whether its file could be told
    dev_t device = 0;
    ino_t inode = 0;
    long lineEnds = 0;  // LFs to hand back after the one f holds
    int next = EOF;
};
inline std::vector<HeldRun> heldRuns;

inline bool fileOf(std::FILE *f, dev_t *device, ino_t *inode)
{
    struct stat s;
    if (fstat(fileno(f), &s) != 0) return false;
    *device = s.st_dev;
    *inode = s.st_ino;
    return true;
}

inline void holdRun(std::FILE *f, const CrRun &r)
{
    std::ungetc('\n', f);
    HeldRun held{f, false, 0, 0, r.crs - 2, r.next};
    held.known = fileOf(f, &held.device, &held.inode);
    for (HeldRun &h : heldRuns)
        if (h.f == f) {
            h = held;
            return;
        }
    heldRuns.push_back(held);
}

// After an LF read from f: the next byte of a run held for f handed back.
inline void handOnRun(std::FILE *f)
{
    if (heldRuns.empty()) return;
    for (size_t i = 0; i < heldRuns.size(); ++i) {
        HeldRun &h = heldRuns[i];
        if (h.f != f) continue;
        dev_t device = 0;
        ino_t inode = 0;
        const bool same = std::ftell(f) < 0 &&
                          (!h.known || (fileOf(f, &device, &inode) && device == h.device && inode == h.inode));
        if (same && h.lineEnds > 0) {
            --h.lineEnds;
            std::ungetc('\n', f);
            return;
        }
        if (same && h.next != EOF) std::ungetc(h.next, f);
        heldRuns.erase(heldRuns.begin() + long(i));
        return;
    }
}

// What c, just read from f, makes of a line's end: 0 none, else the bytes
// of one line end, taken from f: 1 an LF or a CR alone, 2 a CR LF, more for
// a run of CRs closed by an LF. No more than one byte is ever handed back
// to f, as C takes back no more.
inline long lineEnd(int c, std::FILE *f)
{
    if (c == '\n') {
        handOnRun(f);
        return 1;
    }
    if (c != '\r') return 0;
    const int next = std::getc(f);
    if (next == '\n') return 2;
    if (next != '\r') {
        if (next != EOF) std::ungetc(next, f);
        return 1;
    }
    // CRs in a row: whether an LF closes them is known at their end.
    const long first = std::ftell(f) - 2;  // where c stands
    if (first >= 0 && std::fseek(f, first > 0 ? first - 1 : 0, SEEK_SET) == 0) {
        // A CR after a CR is alone when that one ended a line alone: its
        // run was read to the end then, and no LF closed it.
        const bool afterCr = first > 0 && std::getc(f) == '\r';
        std::getc(f);  // c again
        if (afterCr) return 1;
        const CrRun r = crRunOf(f);
        if (r.closed()) return r.crs + 1;
        // The later CRs are read again, each ending a line of its own.
        std::fseek(f, first + 1, SEEK_SET);
        return 1;
    }
    CrRun r = crRunOf(f);
    ++r.crs;  // c
    if (r.closed()) return r.crs + 1;
    holdRun(f, r);
    return 1;
}

// Whether c, just read from f, ends a line: LF, or CR, its line end taken
// whole.
inline bool endsLine(int c, std::FILE *f) { return lineEnd(c, f) != 0; }

// The next token of f into *token, past white space and the tokens of
// blanks a number reader skips (num::blankLead); the character that ends it
// (EOF at the end, NUL) is left in f and returned. Line ends are taken as
// the line readers take them, so that a run of CRs they hold back from a
// pipe goes on where they left it; *lines, when given, grows by each.
inline int nextToken(std::FILE *f, std::string *token, long *lines = nullptr)
{
    int c;
    do {
        while ((c = std::getc(f)) != EOF && num::isSpace(c))
            if (endsLine(c, f) && lines) ++*lines;
        token->clear();
        for (; !num::endsToken(c); c = std::getc(f)) *token += static_cast<char>(c);
        if (c != EOF) std::ungetc(c, f);
        token->erase(0, num::blankLead(*token));
    } while (token->empty() && c != EOF && c != '\0');
    return c;
}

// What the lines of a file say of its layout, from where a reader starts.
struct Layout {
    // The lines up to the last that holds more than blanks: empty lines
    // among them count, as each is a record where a line is one.
    long lines = 0;
    long values = 0;     // words between blanks and line ends, on those lines
    long valueLine = 0;  // the line of the value asked for, 0 when none is
    // The first line ended by a CR alone where the lines before it end
    // with LF (CR LF among them), or the reverse; 0 when none is.
    long mixedAt = 0;
    bool crAloneBefore = false;  // how the lines before mixedAt end
};

inline bool isBlank(int c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// Whether a line holds no record: nothing but characters that show as
// none, by the number rule (a blank of any script, a no-break space among
// them, or an invisible character such as a byte-order mark), and the
// end-of-file byte 0x1A that DOS editors write after the last line. Each
// character is read as UTF-8 where it is one and a byte of none as
// Windows-1252, so that a line holding the no-break space in both forms is
// still none.
inline bool holdsNoRecord(std::string_view line)
{
    for (size_t i = 0; i < line.size();) {
        const num::Utf8Char utf8 = num::utf8At(line, i);
        const num::Utf8Char u = utf8.length > 0 ? utf8 : num::characterAt(line, i, false);
        if (u.code != 0x1A && !num::takenForBlank(u.code)) return false;
        i += u.length;
    }
    return true;
}

// The layout of the rest of f, with the line of value number `value` (from
// 1); f is left where it stood. False when f cannot go back there (a pipe).
inline bool layoutOf(std::FILE *f, Layout *layout, long value = 0)
{
    *layout = Layout{};
    const long start = std::ftell(f);
    if (start < 0) return false;
    long line = 1;
    bool ended = false;
    std::string text;
    // Lines that hold no record, with their words, counted only when a
    // line that holds one follows.
    std::vector<std::pair<long, long>> held;
    auto count = [&](long at, long words) {
        if (value > layout->values && value <= layout->values + words) layout->valueLine = at;
        layout->values += words;
    };
    auto close = [&] {
        // Words as a value reader takes them: a word of blank characters is
        // a blank.
        long words = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            if (isBlank(static_cast<unsigned char>(text[i])) || (i > 0 && !isBlank(static_cast<unsigned char>(text[i - 1]))))
                continue;
            size_t end = i;
            while (end < text.size() && !isBlank(static_cast<unsigned char>(text[end]))) ++end;
            const std::string_view word = std::string_view(text).substr(i, end - i);
            words += num::blankLead(word) < word.size();
        }
        if (holdsNoRecord(text)) {
            if (words) held.emplace_back(line, words);
        } else {
            for (const auto &h : held) count(h.first, h.second);
            held.clear();
            count(line, words);
            layout->lines = line;
        }
        text.clear();
    };
    auto end = [&](bool crAlone) {
        if (!ended) layout->crAloneBefore = crAlone;
        else if (crAlone != layout->crAloneBefore && !layout->mixedAt) layout->mixedAt = line;
        ended = true;
        close();
        ++line;
    };
    int c = std::getc(f);
    while (c != EOF) {
        if (c == '\n') {
            end(false);
        } else if (c == '\r') {
            const CrRun r = crRunOf(f);
            for (long i = 0; i < r.lineEnds(); ++i) end(!r.closed());
            if (!r.closed()) {
                c = r.next;
                continue;
            }
        } else {
            text += char(c);
        }
        c = std::getc(f);
    }
    close();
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
        size_t at = i + 1;
        const CrRun r = crRunOf([&] { return at < text.size() ? int(static_cast<unsigned char>(text[at++])) : EOF; });
        out.append(size_t(r.lineEnds()), '\n');
        // On past the run's LF, or to the byte after the run.
        i += size_t(r.crs) - (r.closed() ? 0 : 1);
    }
    return out;
}

}  // namespace vkr::text
