// Holders shared by the table readers: an open file, a header and arrays
// that grow while a body is read, each released on every way out of a read,
// a stop included; and what the readers of table and text files tell alike.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "runtime/vkr_lines.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_numtext.h"
#include "tables/vkr_tableheader.h"

namespace vkrtables {

// A NUL byte ends the text of what it stands in while the file goes on:
// the file is refused, naming the item numbered before + 1 that holds it.
void nulByte(const char *name, const char *item, size_t before);

// The same for a value reader's refusal (a NUL byte or a number that is not
// whole) at the item numbered before + 1.
void refused(const char *name, const char *item, size_t before, const vkr::Refusal &why);

// Where the text token that a value reader stopped at, at `at`, ends on
// its line.
inline const char *afterText(const char *at) {
    const char *t = vkr::num::skipBlanks(at);
    return t + vkr::num::tokenAt(t).size();
}

// Whether the rest of a line after its text, which ends a body or a row, is
// numbers only, which are not read; what follows a comment is the
// comment's.
inline bool numbersAfterText(const std::string &text, const char *rest) {
    return !text.empty() && text[0] != '#' && vkr::num::passesForNumbers(rest);
}

// A body ends at its first text (the token text): numbers after it are not
// read. When the rest of the text's line is numbers only (unless the text
// starts a comment), or else a later line holds numbers again (its first
// word reads as a number or is refused as one; a '#' line is a comment), a
// warning names the file, the line of that text and the later line. The
// stream stands right after the text, within its line (inLine), or at the
// start of the next, the rest of the text's line given as after; it is
// read on to the end.
void tellNumbersAfterBody(FILE *stream, const char *name, const std::string &text, bool inLine,
                          const char *after = nullptr);

// A line of a table or text file as ReadTableLine reads it: the line end
// and leading blanks removed, a tab or a token of blank characters being a
// blank as a space is (an editor may indent a '#' line with any), and empty
// lines skipped.
inline char *tableLine(FILE *stream, char **buffer, int *capacity, bool *nul, long *lines = nullptr) {
    return vkr::readCleanLine(stream, buffer, capacity, 1, nul, lines, true);
}

// CommonFopen; given once, it opens no file that reads once (a FIFO or a
// device) and sets *once for it instead. `what` names the run's file it
// reads, as for vkr::openStream.
FILE *openTable(const char *name, const char *mode, bool *once, const char *what);

// ReadTableHeader, refusing a '#' line that holds a NUL byte; the file is
// named when name is given (else the caller tells the refusal). Such a
// byte in the first body line is left to the body's reader.
int readTableHeader(FILE *stream, TableHeader *header, const char *name);

// The numbers of a free-format body as ReadTableValues reads them, counted
// from the first so that a NUL byte or a number that is not whole among them
// can be told by the number it stands at.
class BodyValues {
public:
    explicit BodyValues(FILE *stream) : stream_(stream) {}
    bool next(double *v) {
        if (!vkr::readValue(stream_, v, &why_)) return false;
        ++read_;
        return true;
    }
    // A count written in the body: a real of whole value.
    bool nextInt(int *v) {
        if (!vkr::readWholeValue(stream_, v, &why_)) return false;
        ++read_;
        return true;
    }
    bool pair(double p[2]) { return next(&p[0]) && next(&p[1]); }
    // A value and the count that follows it.
    bool valueAndCount(double *v, int *count) {
        if (!next(v)) return false;
        if (nextInt(count)) return true;
        dangling_ = !why_ && why_.token.empty();
        return false;
    }
    // Whether the body ended after a value that no count followed, which
    // is not read: told then.
    bool toldDangling(const char *name) const {
        if (dangling_)
            vkrfprintf(stderr, "\nWarning: file '%s' ends with value %zu, which no count follows: it is not read.\n",
                       name, read_);
        return dangling_;
    }
    // Whether the read stopped at a value refused rather than at the end.
    bool refused() const { return bool(why_); }
    // Whether it stopped at text, which ends a free-format body.
    bool atText() const { return !why_ && !why_.token.empty(); }
    const vkr::Refusal &why() const { return why_; }
    size_t read() const { return read_; }
    // Whether the read stopped at a value refused, told then.
    bool toldRefusal(const char *name) const {
        if (why_) vkrtables::refused(name, "value", read_, why_);
        return bool(why_);
    }

private:
    FILE *stream_;
    size_t read_ = 0;
    vkr::Refusal why_;
    bool dangling_ = false;
};

// The non-empty lines of a file as MyFgets reads them (a line of a tab
// holds a value that is missing, and is no empty line), into a buffer of
// their own; a line holding a NUL byte ends them and is told by its number
// in the file.
class Lines {
public:
    explicit Lines(FILE *stream) : stream_(stream) {}
    ~Lines() { free(buffer_); }
    Lines(const Lines &) = delete;
    Lines &operator=(const Lines &) = delete;
    // The next line, leading blanks and line end removed; NULL at the end.
    const char *next() { return vkr::readCleanLine(stream_, &buffer_, &capacity_, 1, &nul_, &lines_); }
    // The line next() gave last.
    const char *last() const { return buffer_; }
    bool nul() const { return nul_; }
    bool toldNul(const char *name) const {
        if (nul_) nulByte(name, "line", static_cast<size_t>(lines_ - 1));
        return nul_;
    }
    // The number in the file of the line next() gave last.
    long number() const { return lines_; }

private:
    FILE *stream_;
    char *buffer_ = nullptr;
    int capacity_ = 0;
    long lines_ = 0;
    bool nul_ = false;
};

class OpenFile {
public:
    explicit OpenFile(FILE *stream = nullptr) : stream_(stream) {}
    ~OpenFile() { close(); }
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;
    FILE *get() const { return stream_; }
    explicit operator bool() const { return stream_ != nullptr; }
    void close() {
        if (stream_) fclose(stream_);
        stream_ = nullptr;
    }

private:
    FILE *stream_;
};

class HeaderHolder {
public:
    HeaderHolder() : header_(NewTableHeader()) {}
    ~HeaderHolder() { FreeTableHeader(header_); }
    HeaderHolder(const HeaderHolder &) = delete;
    HeaderHolder &operator=(const HeaderHolder &) = delete;
    TableHeader *operator->() const { return header_; }
    TableHeader *get() const { return header_; }

private:
    TableHeader *header_;
};

// A heap array the caller will own; it doubles when full. Growth failures
// are reported by the result, never by a stop, so the reader can say which
// file it was reading.
template <class T>
class Growing {
public:
    Growing() = default;
    ~Growing() { free(data_); }
    Growing(const Growing &) = delete;
    Growing &operator=(const Growing &) = delete;

    bool push(T value) {
        if (size_ == capacity_ && !reserve(capacity_ ? 2 * capacity_ : 4)) return false;
        data_[size_++] = value;
        return true;
    }
    bool reserve(size_t capacity) {
        if (capacity <= capacity_) return true;
        if (capacity > static_cast<size_t>(-1) / sizeof(T)) return false;
        T *grown = static_cast<T *>(realloc(data_, capacity * sizeof(T)));
        if (!grown) return false;
        data_ = grown;
        capacity_ = capacity;
        return true;
    }
    // Hands the array over, trimmed to its size; NULL when empty.
    T *release() {
        if (size_ == 0) {
            free(data_);
            data_ = nullptr;
            capacity_ = 0;
            return nullptr;
        }
        if (size_ < capacity_) {
            T *trimmed = static_cast<T *>(realloc(data_, size_ * sizeof(T)));
            if (trimmed) data_ = trimmed;
        }
        T *r = data_;
        data_ = nullptr;
        size_ = capacity_ = 0;
        return r;
    }
    T *data() const { return data_; }
    size_t size() const { return size_; }
    T &operator[](size_t i) const { return data_[i]; }

private:
    T *data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// An array handed out by malloc, freed unless released.
template <class T>
class HeapArray {
public:
    HeapArray() = default;
    explicit HeapArray(T *p) : p_(p) {}
    ~HeapArray() { free(p_); }
    HeapArray(const HeapArray &) = delete;
    HeapArray &operator=(const HeapArray &) = delete;
    T **out() {
        free(p_);
        p_ = nullptr;
        return &p_;
    }
    T *get() const { return p_; }
    T &operator[](size_t i) const { return p_[i]; }
    T *release() {
        T *r = p_;
        p_ = nullptr;
        return r;
    }
    void reset(T *p = nullptr) {
        free(p_);
        p_ = p;
    }

private:
    T *p_ = nullptr;
};

}  // namespace vkrtables
