// Multi-line texts, linearisation and state-space files, table rewriting.
#include "tables/vkr_textfiles.h"

#include <ctype.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "expressions/vkr_expr.h"
#include "runtime/vkr_lines.h"
#include "runtime/vkr_numtext.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_strings.h"
#include "tables/vkr_tableheader.h"
#include "tables/vkr_tableio.h"
#include "tables/vkr_tablestore.h"

namespace {

using vkrtables::BodyValues;
using vkrtables::Growing;
using vkrtables::Lines;
using vkrtables::nulByte;
using vkrtables::OpenFile;

// The multi-line reader's line buffer; lives for the process.
struct LineBuffer {
    // The buffer tableLine reads each line into; tableLine is handed its address and capacity, so
    // it can enlarge it, and one buffer is reused by every call to rtableml_quiet.
    char *text = nullptr;
    int capacity = 0;
    LineBuffer() = default;
    LineBuffer(const LineBuffer &) = delete;
    LineBuffer &operator=(const LineBuffer &) = delete;
    ~LineBuffer() { free(text); }
};
// Shared by all multi-line reads; the destructor frees the text only when the process ends.
LineBuffer gLines;

// Lines read so far, freed unless handed over.
class LineList {
public:
    // The list owns its string copies until release() hands the array to the caller.
    ~LineList() {
        for (size_t i = 0; i < lines_.size(); ++i) free(lines_[i]);
    }
    // Stores a copy of the line; false when either the copy or the growth of the list cannot be
    // allocated, with no copy left behind.
    bool push(const char *line) {
        char *copy = strdup(line);
        if (copy && lines_.push(copy)) return true;
        free(copy);
        return false;
    }
    int size() const { return static_cast<int>(lines_.size()); }
    char **release() { return lines_.release(); }
    char *const *data() const { return lines_.data(); }

private:
    Growing<char *> lines_;
};

// The header line of a ".jac" file: three ints, then the time its writer
// puts after them, each whole, and nothing else. 1 read; 0 when it does not
// begin with three ints (text there: the read fails without a message);
// -1 refused, told.
int jacHeader(const char *line, int v[3], const char *name, long number) {
    // Each int is parsed in turn. A failure with an empty refusal means no number stood there,
    // which is reported by returning 0. Any other refusal is told against the zero-based line
    // index, which is number - 1.
    const char *p = line;
    vkr::Refusal why;
    for (int i = 0; i < 3; ++i) {
        if (vkr::textIntValue(&p, &v[i], &why)) continue;
        if (!why) return 0;
        vkrtables::refused(name, "line", static_cast<size_t>(number - 1), why);
        return -1;
    }
    double time = 0.0;
    // A missing time is accepted; only a time that was started but refused fails the header.
    if (!vkr::textValue(&p, &time, &why) && why) {
        vkrtables::refused(name, "line", static_cast<size_t>(number - 1), why);
        return -1;
    }
    p = vkr::num::skipBlanks(p);
    if (*p) {
        // Values written there would shift every matrix.
        vkrfprintf(stderr, "\nThe first line of file '%s' holds more than its three integers and the time: '%s'.\n",
                   name, line);
        return -1;
    }
    return 1;
}

// The number at the start of a line, whole; a refusal is told by the
// number of the line in the file. Where a number is required, a line that
// starts with none (text, or white space only) is refused too.
bool leadingNumber(const char *line, double *v, bool *refused, const Lines &lines, const char *name,
                   bool required) {
    // A null line is the end of the file: false, with no refusal flagged.
    if (!line) return false;
    vkr::Refusal why;
    if (vkr::textValue(&line, v, &why)) return true;
    // A required value that is absent becomes a notANumber refusal, quoting the rest of the line,
    // so the reason is told rather than lost.
    if (required && !why) {
        why.kind = vkr::Refusal::notANumber;
        if (why.token.empty()) why.token = line;
    }
    // *refused lets a caller tell a told failure from a plain shortage of lines.
    if (why) {
        vkrtables::refused(name, "line", static_cast<size_t>(lines.number() - 1), why);
        *refused = true;
    }
    return false;
}

// The int at the start of a line, 0 when there is none; false when it is
// not whole, told.
bool leadingInt(const char *line, int *v, const Lines &lines, const char *name) {
    vkr::Refusal why;
    *v = 0;
    // No number at all still counts as success.
    if (vkr::textIntValue(&line, v, &why) || !why) return true;
    vkrtables::refused(name, "line", static_cast<size_t>(lines.number() - 1), why);
    return false;
}

// rows x columns, or -1 beyond an int.
long long cells(int rows, int columns) {
    // Both operands fit in an int, so the long long product cannot overflow. For example, 50000 x
    // 50000 = 2.5e9 exceeds INT_MAX and yields -1.
    long long n = static_cast<long long>(rows) * columns;
    return n > INT_MAX ? -1 : n;
}

// The matrices a reader hands out, freed unless the read succeeds.
struct Matrices {
    // Each array is freed when the reader returns early; handOut passes all five on, including any
    // left empty.
    vkrtables::HeapArray<double> a, b, c, d, states;
    void handOut(double **pa, double **pb, double **pc, double **pd, double **ps) {
        *pa = a.release();
        *pb = b.release();
        *pc = c.release();
        *pd = d.release();
        *ps = states.release();
    }
};

bool readMatrix(BodyValues &body, long long n, vkrtables::HeapArray<double> &into, const char *message,
                const char *name) {
    // A zero-sized matrix (m or p of 0) leaves into empty.
    if (n == 0) return true;
    Growing<double> values;
    for (long long i = 0; i < n; ++i) {
        double v = 0.0;
        if (!body.next(&v)) {
            // A short file is the file's fault: say so and let the caller go on.
            if (!body.toldRefusal(name)) vkrfprintf(stderr, "%s\n", message);
            return false;
        }
        if (!values.push(v)) MemoryError("vkrreadjac");
    }
    // into is replaced only after all n values were read.
    into.reset(values.release());
    return true;
}

// n values, one per non-empty line; a value refused is told.
bool readLineValues(Lines &lines, long long n, vkrtables::HeapArray<double> &into, const char *what,
                    bool *refused, const char *name, bool required) {
    if (n == 0) return true;
    Growing<double> values;
    for (long long i = 0; i < n; ++i) {
        double v = 0.0;
        // Each value takes the leading number of the next line; anything after it on that line is
        // ignored.
        if (!leadingNumber(lines.next(), &v, refused, lines, name, required)) return false;
        if (!values.push(v)) MemoryError(what);
    }
    into.reset(values.release());
    return true;
}

// A matrix file open at its first line; first stays NULL, the reason told,
// when the file cannot be opened or holds no line.
struct MatrixFile {
    OpenFile file;
    Lines lines;
    const char *first = nullptr;
    // file is declared before lines, so it is constructed first and lines gets a valid handle.
    explicit MatrixFile(const char *name) : file(CommonFopen(name, "r")), lines(file.get()) {
        if (!file) {
            vkrfprintf(stderr, "\nUnable to open '%s'\n", name);
            return;
        }
        first = lines.next();
        // A NUL byte that stopped the read is told by toldNul; otherwise the generic message is
        // printed.
        if (!first && !lines.toldNul(name)) vkrfprintf(stderr, "\nUnable to read '%s'\n", name);
    }
};

}  // namespace

extern "C" {

// The lookup order is the cached copy (origin 2), then the file itself, and then a supplied table,
// which is used only when the file cannot be opened.
char **rtableml_quiet(const char *name, int *count, const int *skipComments, int report) {
    int skip = skipComments ? *skipComments : 0;
    int n = 0;
    char **cached = rtableml_from_memory(name, &n, &skip, TABLE_CACHED);
    // Only a non-empty cached copy is used; anything else returned is freed, with a negative count
    // treated as 0.
    if (cached && n > 0) {
        *count = n;
        return cached;
    }
    FreeStringList(cached, n > 0 ? n : 0);
    OpenFile file(CommonFopen(name, "r"));
    if (!file) {
        char **supplied = rtableml_from_memory(name, &n, &skip, TABLE_SUPPLIED);
        // A supplied table is returned even with 0 lines; a negative count means none was found.
        if (n >= 0) {
            *count = n;
            return supplied;
        }
        if (report) vkrfprintf(stderr, "\nImpossible to open file '%s'.\n", name);
        *count = -1;
        return nullptr;
    }
    LineList lines;
    bool nul = false;
    long read = 0;
    while (const char *line = vkrtables::tableLine(file.get(), &gLines.text, &gLines.capacity, &nul, &read)) {
        // With skipping on, lines whose first character is '#' are never stored or cached.
        if (skip && line[0] == '#') continue;
        if (!lines.push(line)) {
            *count = -1;
            MemoryError("rtableml");
        }
    }
    *count = 0;
    // On a NUL byte, or below on a file with no kept lines, *count stays 0, the result is null,
    // and the LineList frees what was read.
    if (nul) {
        nulByte(name, "line", static_cast<size_t>(read - 1));
        return nullptr;
    }
    if (lines.size() == 0) {
        vkrfprintf(stderr, "\nThe file '%s' is empty.\n", name);
        return nullptr;
    }
    file.close();
    // The cache stores its own copies, so the caller still receives these lines and owns them.
    if (TableCacheIsOn()) rtable_multi_line_add2(name, lines.data(), lines.size(), TABLE_CACHED);
    *count = lines.size();
    return lines.release();
}

char **rtableml_(const char *name, int *count, const int *skipComments) {
    return rtableml_quiet(name, count, skipComments, 1);
}

int vkrreadjac_(const char *name, int *n, int *m, int *p, double **a, double **b, double **c,
                double **d, double **states) {
    *n = *m = *p = 0;
    *a = *b = *c = *d = *states = nullptr;
    // All outputs are zeroed first, so every failure leaves 0 sizes and null arrays.
    MatrixFile in(name);
    if (!in.first) return 0;
    Lines &lines = in.lines;
    const char *first = in.first;
    int dims[3];
    // A header without ints and a refused header both fail the read.
    if (jacHeader(first, dims, name, lines.number()) <= 0) return 0;
    // A model without controls or observers has no B, C or D to write.
    if (dims[0] < 1 || dims[1] < 0 || dims[2] < 0) {
        vkrfprintf(stderr, "\nFile '%s' contains some negative or nul dimensions. This is not authorized.\n",
                   name);
        return 0;
    }
    // A is n x n, B is n x m, C is p x n and D is p x m. For example, n=2, m=1 and p=0 give 4, 2,
    // 0 and 0 values.
    long long na = cells(dims[0], dims[0]), nb = cells(dims[0], dims[1]), nc = cells(dims[2], dims[0]),
              nd = cells(dims[2], dims[1]);
    if (na < 0 || nb < 0 || nc < 0 || nd < 0) {
        vkrfprintf(stderr, "\nThe dimensions in file '%s' are too large.\n", name);
        return 0;
    }
    Matrices mx;
    // The body reader takes the values that follow the header from the same file; the lines reader
    // resumes after them.
    BodyValues body(in.file.get());
    if (!readMatrix(body, na, mx.a, "Unable to read A matrix.", name) ||
        !readMatrix(body, nb, mx.b, "Unable to read B matrix.", name) ||
        !readMatrix(body, nc, mx.c, "Unable to read C matrix.", name) ||
        !readMatrix(body, nd, mx.d, "Unable to read D matrix.", name))
        return 0;
    // The lines after the matrices count on as values: a NUL byte in the
    // one after the k first is at value read() + k + 1.
    int k = 0;
    const char *line = lines.next();
    if (line && strstr(line, "nilpotency")) {
        vkrfprintf(stderr, "\nFile '%s' seems to come from a DAE system. This is not authorized.\n", name);
        return 0;
    }
    // The state values start on the line already read; each further value takes the leading number
    // of its own line.
    if (line) {
        Growing<double> values;
        bool complete = true;
        for (; k < dims[0]; ++k) {
            double v = 0.0;
            if (k > 0) line = lines.next();
            vkr::Refusal why;
            if (!line || !vkr::textValue(&line, &v, &why)) {
                // A refused state value fails the whole read. A missing or non-numeric one only
                // leaves the states out.
                if (why) {
                    vkrtables::refused(name, "value", body.read() + static_cast<size_t>(k), why);
                    return 0;
                }
                complete = false;
                break;
            }
            if (!values.push(v)) MemoryError("vkrreadjac");
        }
        // The states are kept only when exactly n values are followed by the end of the file. For
        // example, with n=2, the lines "0.5" and "1.5" give [0.5, 1.5], while a third line drops
        // both.
        if (complete && !lines.next()) mx.states.reset(values.release());
    }
    if (lines.nul()) {
        nulByte(name, "value", body.read() + static_cast<size_t>(k));
        return 0;
    }
    *n = dims[0];
    *m = dims[1];
    *p = dims[2];
    mx.handOut(a, b, c, d, states);
    return 1;
}

int vkrreadssp_(const char *name, int *n, int *m, int *p, double **a, double **b, double **c,
                double **d, double **states) {
    *n = *m = *p = 0;
    *a = *b = *c = *d = *states = nullptr;
    MatrixFile in(name);
    if (!in.first) return 0;
    Lines &lines = in.lines;
    const char *first = in.first;
    if (strstr(first, "TRANSF")) {
        vkrfprintf(stderr, "\nFile '%s' contains a transfer function. State space model required.\n", name);
        return 0;
    }
    int dims[3] = {0, 0, 0};
    // A dimension line that lacks "number" fills its position. One with "number" is placed by the
    // word state, input or output, and one naming none of these is ignored.
    if (strstr(first, "STATSP")) {
        for (int i = 0; i < 3; ++i) {
            const char *line = lines.next();
            if (!line) {
                lines.toldNul(name);
                return 0;
            }
            int v = 0;
            if (!leadingInt(line, &v, lines, name)) return 0;
            if (!strstr(line, "number")) dims[i] = v;
            else if (strstr(line, "state")) dims[0] = v;
            else if (strstr(line, "input")) dims[1] = v;
            else if (strstr(line, "output")) dims[2] = v;
        }
    }
    // Without a STATSP header the dimensions stay 0, so such files are refused here. Unlike .jac
    // files, m and p must be at least 1.
    if (dims[0] < 1 || dims[1] < 1 || dims[2] < 1) {
        vkrfprintf(stderr, "\nFile '%s' contains some nul dimensions. This is not authorized.\n", name);
        return 0;
    }
    long long na = cells(dims[0], dims[0]), nb = cells(dims[0], dims[1]), nc = cells(dims[2], dims[0]),
              nd = cells(dims[2], dims[1]);
    if (na < 0 || nb < 0 || nc < 0 || nd < 0) {
        vkrfprintf(stderr, "\nThe dimensions in file '%s' are too large.\n", name);
        return 0;
    }
    Matrices mx;
    bool refused = false;
    // Every call shares the refused flag, so the states step below can see a refusal told earlier.
    auto values = [&](long long n, vkrtables::HeapArray<double> &into, bool required) {
        return readLineValues(lines, n, into, "vkrreadssp", &refused, name, required);
    };
    // The matrix values are required, so a blank or text line is refused and told rather than
    // silently ending the read.
    if (!values(na, mx.a, true) || !values(nb, mx.b, true) || !values(nc, mx.c, true) || !values(nd, mx.d, true)) {
        lines.toldNul(name);
        return 0;
    }
    // States are optional. A short list only drops them, but a refused value or a NUL byte fails
    // the read.
    if (!values(dims[0], mx.states, false)) {
        if (refused || lines.toldNul(name)) return 0;
        mx.states.reset();
    }
    *n = dims[0];
    *m = dims[1];
    *p = dims[2];
    mx.handOut(a, b, c, d, states);
    return 1;
}

int processdata_(const int *d, const int *points, double *axes, double *values,
                 char *const *preExpressions, const char *postExpression, char *const *names) {
    // The axes are stored one after another: axis k fills points[k-1] entries, starting at the sum
    // of the earlier counts.
    int dims = *d;
    long long start = 0;
    for (int k = 1; k <= dims; ++k) {
        const char *text = preExpressions ? preExpressions[k - 1] : nullptr;
        const char *name = names[k - 1];
        if (text) {
            // Each pre-expression has one variable, named after its axis, and is applied in place
            // to every point of that axis.
            int h = CheckExpression(text, 1, &name);
            // A bad pre-expression is reported, its axis is left as it was, and processing goes
            // on.
            if (h < 0) {
                vkrfprintf(stderr, "Please check the input data:\n");
                vkrfprintf(stderr, "The pre-expression is '%s' for axis %d.\n", text, k);
                vkrfprintf(stderr, "It is associated with variable name '%s'", name);
            } else {
                for (int i = 0; i < points[k - 1]; ++i) axes[start + i] = EvaluateExpression(h, &axes[start + i]);
                expfree_(&h);
            }
        }
        start += points[k - 1];
    }
    if (!postExpression) return 1;
    // names must hold dims + 1 entries: the axis names, then the name bound to the table value.
    std::vector<const char *> all(names, names + dims + 1);
    int h = CheckExpression(postExpression, dims + 1, all.data());
    if (h < 0) {
        vkrfprintf(stderr, "Please check the post-expression string.\n");
        return 0;
    }
    std::vector<long long> offsets(static_cast<size_t>(dims));
    long long total = 1, offset = 0;
    for (int k = 0; k < dims; ++k) {
        offsets[k] = offset;
        offset += points[k];
        total *= points[k];
    }
    std::vector<int> index(static_cast<size_t>(dims), 0);
    std::vector<double> args(static_cast<size_t>(dims) + 1);
    // values runs with the first axis varying fastest. For example, points {2,3} give flat indexes
    // 0..5 at (0,0), (1,0), (0,1), (1,1), (0,2) and (1,2). Each value is replaced by the
    // post-expression, evaluated on its axis coordinates and the old value.
    for (long long flat = 0; flat < total; ++flat) {
        for (int k = 0; k < dims; ++k) args[k] = axes[offsets[k] + index[k]];
        args[dims] = values[flat];
        values[flat] = EvaluateExpression(h, args.data());
        // The index advances like an odometer: axis 0 steps each time, and a wrap carries into the
        // next axis.
        for (int k = 0; k < dims && ++index[k] == points[k]; ++k) index[k] = 0;
    }
    expfree_(&h);
    return 1;
}

}  // extern "C"
