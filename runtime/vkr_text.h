// Text helpers used inside the library: heap copies in its two manners of
// running out of memory, lower-case forms, identifier characters and the one
// reader of whole lines. C++ only; nothing outside the library sees these.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <string_view>

#include "runtime/vkr_fileopen.h"

namespace vkr {

// A malloc'd copy the caller frees with free(); nullptr when memory is
// short (and for a missing text).
char *heapCopy(std::string_view text);
char *heapCopy(const char *text);
// The same, but running out of memory stops the run through MemoryError.
char *heapCopyOrStop(std::string_view text, const char *where);
char *heapCopyOrStop(const char *text, const char *where);

std::string lowered(std::string_view text);
inline char lowerChar(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Letters, digits and '_' (C locale), the characters of names in expressions.
inline bool isIdentChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Reads one whole line of any length into a malloc'd buffer that grows
// geometrically; the line ends at LF, CR LF or CR alone, which is kept.
// Returns the line's length, or -1 at the end of the stream or when memory
// is short.
long readWholeLine(FILE *stream, char **buffer, size_t *capacity);

// A reader of whole lines owning its buffer.
class LineReader {
public:
    LineReader() = default;
    ~LineReader() { free(text_); }
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;
    // The next line with its newline; false at the end of the stream.
    bool next(FILE *stream, std::string_view &line);

private:
    char *text_ = nullptr;
    size_t capacity_ = 0;
};

// A stream closed when the holder goes, also when a stop unwinds past it.
class File {
public:
    // `what` names the run's file it is, as for openStream.
    File(const char *path, const char *mode, const char *what) : f_(path ? openStream(path, mode, what) : nullptr) {}
    ~File() { close(); }
    File(const File &) = delete;
    File &operator=(const File &) = delete;
    FILE *get() const { return f_; }
    explicit operator bool() const { return f_ != nullptr; }
    int close()
    {
        int rc = f_ ? fclose(f_) : 0;
        f_ = nullptr;
        return rc;
    }

private:
    FILE *f_;
};

// A malloc'd block freed when the holder goes.
template <typename T>
struct Malloced {
    T *p = nullptr;
    Malloced() = default;
    explicit Malloced(T *q) : p(q) {}
    ~Malloced() { free(p); }
    Malloced(const Malloced &) = delete;
    Malloced &operator=(const Malloced &) = delete;
    T *release()
    {
        T *q = p;
        p = nullptr;
        return q;
    }
};

}  // namespace vkr
