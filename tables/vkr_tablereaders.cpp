// Table readers for the 0D, 1D, N-D, curve-family, T3D and XY layouts.
#include "tables/vkr_tablereaders.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "runtime/vkr_lines.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_numeric.h"
#include "tables/vkr_tableheader.h"
#include "tables/vkr_tableio.h"
#include "tables/vkr_tablestore.h"

namespace {

using vkrtables::BodyValues;
using vkrtables::Growing;
using vkrtables::HeaderHolder;
using vkrtables::HeapArray;
using vkrtables::nulByte;
using vkrtables::OpenFile;

// Each reporter writes one message to stderr and returns nothing; the caller picks the result that
// signals failure.
void cannotOpen(const char *name) { vkrfprintf(stderr, "\nImpossible to open file '%s'.\n", name); }
void badHeader(const char *name) { vkrfprintf(stderr, "\nCheck header of file '%s'.\n", name); }
void noMemory(const char *name) {
    vkrfprintf(stderr, "Memory allocation failed when reading '%s'.\n", name);
}
// The limit printed is INT_MAX because every count handed back to callers is an int.
void tooMany(const char *name) {
    vkrfprintf(stderr, "The total number of points (more than %d) in '%s' will reach machine limits.\n",
               INT_MAX, name);
}

// Reads one character. EOF means the file holds no bytes, and that is reported. Otherwise ungetc
// puts the character back, so the header reader still starts at the file's first byte.
bool isEmpty(FILE *stream, const char *name) {
    int c = getc(stream);
    if (c == EOF) {
        vkrfprintf(stderr, "\nFile '%s' is empty?\n", name);
        return true;
    }
    ungetc(c, stream);
    return false;
}

// Any header failure, including a '#' line refused for a NUL byte, ends with the same request to
// check the header. True means the header was read.
bool readHeader(FILE *stream, TableHeader *h, const char *name) {
    if (vkrtables::readTableHeader(stream, h, name)) return true;
    badHeader(name);
    return false;
}

// Breakpoints must be numbers: NaN or infinity would pass any order test.
bool finite(const char *name, const char *label, const double *v, long long n) {
    // ContainsBadNum gives the item number of the first bad value, or 0. A count of zero or less
    // checks nothing, so an empty array passes. n is narrowed to int for the call.
    int bad = n > 0 ? ContainsBadNum(static_cast<int>(n), v) : 0;
    if (!bad) return true;
    vkrfprintf(stderr, "\nThe %s values of file '%s' must be finite numbers (see item %d).\n", label,
               name, bad);
    return false;
}

// The header's units for a table of n unit entries, or none.
char **unitsFor(TableHeader *h, int n) {
    // A header that declared no units gives NULL, so the store gets none. Otherwise the list is
    // resized to n entries, one per axis plus one for the values.
    if (h->nunits == 0) return nullptr;
    ResizeTableHeaderUnits(h, n);
    return h->units;
}

// An entry past the declared units gives NULL. For example, a header naming one unit gives NULL
// when asked for entry 2.
const char *unitAt(const TableHeader *h, int k) { return k < h->nunits ? h->units[k] : nullptr; }

// An array that must hold finite numbers, before and after its conversion
// from the header's unit k to the wanted one: 1e306 km are no length in
// metres. Values converted without a label are the table's.
bool convertFinite(const TableHeader *h, const char *const *wanted, int k, double *values, long long n,
                   const char *label, const char *name) {
    // Unlabelled values (the 0D list) are reported as the table's.
    const char *what = label ? label : "table";
    if (!finite(name, what, values, n)) return false;
    // With no wanted units, or a file that declared none, the values stay as read and only the
    // first check applies.
    if (!wanted || h->nunits == 0) return true;
    // A negative result fails the read, and zero skips the second check. A positive result checks
    // again, because a scale factor can carry a large finite value past the double range, as 1e306
    // km in metres would.
    int converted = ConvertTableColumn(unitAt(h, k), wanted[k], values, static_cast<int>(n), label);
    if (converted < 0) return false;
    return converted == 0 || finite(name, what, values, n);
}

enum class Line { text, end, nul };

// The next body line as ReadTableLine reads it; a NUL byte in it is
// reported, as its text would end there while the file goes on.
Line bodyLine(FILE *stream, TableHeader *h, long *lines = nullptr) {
    // tableLine gives NULL both at the file's end and for a line cut by a NUL byte. The nul flag
    // tells the two apart, so the caller can refuse the file instead of ending quietly. lines,
    // when given, is passed to the line reader for the caller's own line count.
    bool nul = false;
    if (vkrtables::tableLine(stream, &h->line, &h->lineCapacity, &nul, lines)) return Line::text;
    return nul ? Line::nul : Line::end;
}

// check(k, "column k+1", column) over the columns of a table stored column
// after column, up to the first it refuses.
template <typename Check>
bool eachColumn(double *values, int nrows, int ncols, Check check) {
    // Column k starts k * nrows values into the array. With 3 rows, the second column (k = 1)
    // starts at index 3.
    for (int k = 0; k < ncols; ++k) {
        std::string label = "column " + std::to_string(k + 1);
        if (!check(k, label.c_str(), values + static_cast<size_t>(k) * nrows)) return false;
    }
    return true;
}

enum class Read { ok, short_, refused, memory };

enum class Pairs { ok, halfPair, refused, tooMany, memory };

// x y pairs in free format, across line ends, up to the first text that is
// no number; a value left over then has lost its partner.
Pairs readPairs(BodyValues &body, Growing<double> &gx, Growing<double> &gy) {
    // have counts the values of the pair being filled, 0 or 1 between reads. When next fails, a
    // refusal comes first. Otherwise the body ended, at its end or at text, and a value still held
    // means an odd count. The values 1 2 3 give the pair (1, 2) and then halfPair for 3.
    double pair[2];
    int have = 0;
    for (;;) {
        if (!body.next(&pair[have])) {
            if (body.refused()) return Pairs::refused;
            return have ? Pairs::halfPair : Pairs::ok;
        }
        if (++have < 2) continue;
        have = 0;
        // The size is checked before the push, so at most INT_MAX pairs are kept and the caller's
        // int count holds them.
        if (gx.size() >= INT_MAX) return Pairs::tooMany;
        if (!gx.push(pair[0]) || !gy.push(pair[1])) return Pairs::memory;
    }
}

// n numbers in free format, the array growing as they arrive, so a count
// that the data do not back allocates nothing.
Read readNumbers(BodyValues &body, long long n, Growing<double> &into) {
    // A body that ends, or turns to text, before n values gives short_. A refused value gives
    // refused, and the caller then tells its item number from the same BodyValues.
    for (long long i = 0; i < n; ++i) {
        double v = 0.0;
        if (!body.next(&v)) return body.refused() ? Read::refused : Read::short_;
        if (!into.push(v)) return Read::memory;
    }
    return Read::ok;
}

long long sumOf(const int *counts, int n) {
    // Summed in long long, so many counts, each up to INT_MAX, cannot overflow the sum.
    long long s = 0;
    for (int i = 0; i < n; ++i) s += counts[i];
    return s;
}

}  // namespace

extern "C" {

// Reads a 0D table, a list of values: from the store first, then from the file, then from a
// supplied table when the file cannot be opened. The result is 0 on every path. Success shows as
// *count >= 0, with *values NULL for an empty list; the outputs are set to failure first, so each
// early return leaves them so.
int rtable0du_(const char *name, int *count, double **values, const char *const *units) {
    *count = -1;
    *values = nullptr;
    HeaderHolder h;
    HeapArray<double> v;
    int n = 0;
    if (rtable0d_from_memory(name, &n, v.out(), h.get(), TABLE_CACHED) < 0) {
        OpenFile file(CommonFopen(name, "r"));
        if (!file) {
            // A supplied table is looked for only when the file cannot be opened. A file that
            // opens but fails to read does not fall back to it.
            if (rtable0d_from_memory(name, &n, v.out(), h.get(), TABLE_SUPPLIED) < 0) {
                cannotOpen(name);
                return 0;
            }
        } else {
            if (!readHeader(file.get(), h.get(), name)) return 0;
            Growing<double> read;
            Line line;
            bool atText = false;
            std::string text, after;  // the text that ends the body, and the rest of its line
            // Only the first number of each body line is taken; what follows it on the same line
            // is not examined in this loop.
            while ((line = bodyLine(file.get(), h.get())) == Line::text) {
                double x = 0.0;
                const char *p = h->line;
                vkr::Refusal why;
                // A failure with a refusal that tests false means text. The body ends there,
                // keeping the token and the rest of its line for the warning about later numbers.
                // A true refusal (a NUL byte or a bad number) names value read.size() + 1.
                if (!vkr::textValue(&p, &x, &why)) {
                    if ((atText = !why)) {
                        text = why.token;
                        after = vkrtables::afterText(p);
                        break;
                    }
                    vkrtables::refused(name, "value", read.size(), why);
                    return 0;
                }
                // Checked before the push, so at most INT_MAX values are kept and the int n below
                // holds them.
                if (read.size() >= INT_MAX) {
                    tooMany(name);
                    return 0;
                }
                if (!read.push(x)) {
                    noMemory(name);
                    return 0;
                }
            }
            // A NUL byte cut the line after read.size() values, so the file is refused, naming the
            // next value.
            if (line == Line::nul) {
                nulByte(name, "value", read.size());
                return 0;
            }
            // inLine is false because the line reader has already taken the text's whole line. The
            // rest of that line is passed as after instead.
            if (atText) vkrtables::tellNumbersAfterBody(file.get(), name, text, false, after.c_str());
            n = static_cast<int>(read.size());
            v.reset(read.release());
            // The finiteness check comes before the store call, so a NaN or infinite value never
            // reaches the store.
            if (!finite(name, "table", v.get(), n)) return 0;
            // The store gets the values as read, before the unit conversion below, with one unit
            // entry describing them.
            if (TableCacheIsOn()) rtable0d_add2(name, n, v.get(), unitsFor(h.get(), 1), TABLE_CACHED);
        }
    }
    // Every source, whether store, supplied table or file, passes through here, so the wanted unit
    // (entry 0) applies whichever source gave the values.
    if (!convertFinite(h.get(), units, 0, v.get(), n, nullptr, name)) return 0;
    *count = n;
    *values = v.release();
    return 0;
}

int rtable0d_(const char *name, int *count, double **values) {
    return rtable0du_(name, count, values, nullptr);
}

// Reads a 1D table of x-y pairs in free format; a pair may span a line end. The source order and
// the result follow rtable0du_: *count -1 and NULL arrays mean failure.
int rtable1du_(const char *name, int *count, double **x, double **y, const char *const *units) {
    *count = -1;
    *x = *y = nullptr;
    HeaderHolder h;
    HeapArray<double> xs, ys;
    int n = 0;
    if (rtable1d_from_memory(name, &n, xs.out(), ys.out(), h.get(), TABLE_CACHED) < 0) {
        OpenFile file(CommonFopen(name, "r"));
        if (!file) {
            if (rtable1d_from_memory(name, &n, xs.out(), ys.out(), h.get(), TABLE_SUPPLIED) < 0) {
                cannotOpen(name);
                return 0;
            }
        } else {
            // Each of these three checks reports its own failure before the read returns.
            if (isEmpty(file.get(), name) || !readHeader(file.get(), h.get(), name) ||
                !CheckTableFormat(name, TABLE_1D, h->format))
                return 0;
            // A declared column count is checked only when it is positive. Without one (-1), the
            // body alone decides.
            if (h->columns >= 1 && h->columns != 2) {
                vkrfprintf(stderr, "\nFile '%s' contains more than 2 columns.\n", name);
                return 0;
            }
            Growing<double> gx, gy;
            BodyValues body(file.get());
            switch (readPairs(body, gx, gy)) {
            case Pairs::ok: break;
            // The pair numbered gx.size() + 1 is the one whose x was read. For example, 5 values
            // give 2 full pairs and the x of pair 3.
            case Pairs::halfPair:
                vkrfprintf(stderr,
                           "\nFile '%s' holds an odd number of values: the x value of pair %d has no y value.\n",
                           name, static_cast<int>(gx.size()) + 1);
                return 0;
            case Pairs::refused:
                // Names pair gx.size() + 1, the pair the refused value belongs to.
                vkrtables::refused(name, "pair", gx.size(), body.why());
                return 0;
            case Pairs::tooMany: tooMany(name); return 0;
            case Pairs::memory: noMemory(name); return 0;
            }
            // A 1D table with no pairs fails, whereas a 0D read accepts an empty list.
            if (gx.size() == 0) {
                vkrfprintf(stderr, "\nFile '%s' has no data.\n", name);
                return 0;
            }
            // inLine is true: the stream stands right after the text token, within its line.
            if (body.atText()) vkrtables::tellNumbersAfterBody(file.get(), name, body.why().token, true);
            n = static_cast<int>(gx.size());
            vkrfprintf(stdout, "\nNumber of x-y pairs read from file %s : %d\n\n", name, n);
            xs.reset(gx.release());
            ys.reset(gy.release());
            if (!finite(name, "axis", xs.get(), n) || !finite(name, "table", ys.get(), n)) return 0;
            if (TableCacheIsOn()) {
                // Two unit entries: entry 0 for the y values and entry 1 for the x axis, matching
                // the indexes converted below.
                rtable1d_add2(name, n, xs.get(), ys.get(), unitsFor(h.get(), 2), TABLE_CACHED);
                rtable_add_tokens2(name, TABLE_1D, h->tokens, h->ntokens, TABLE_CACHED);
            }
        }
    }
    if (!convertFinite(h.get(), units, 1, xs.get(), n, "axis", name) ||
        !convertFinite(h.get(), units, 0, ys.get(), n, "table", name))
        return 0;
    *count = n;
    *x = xs.release();
    *y = ys.release();
    return 0;
}

int rtable1d_(const char *name, int *count, double **x, double **y) {
    return rtable1du_(name, count, x, y, nullptr);
}

// Reads an N-D table, whose body holds d point counts, then every axis one after another, then as
// many values as the counts' product. On entry *d is the wanted dimension, or 0 or less to take it
// from the header; on success it is the dimension read. The result is 1 on success, and 0 with
// NULL arrays on failure.
int rtablend_(const char *name, int *d, int **counts, double **axes, double **values,
              const char *const *units) {
    *counts = nullptr;
    *axes = *values = nullptr;
    const int wanted = *d;
    HeaderHolder h;
    HeapArray<int> c;
    HeapArray<double> a, v;
    int dims = wanted;
    if (rtablend_from_memory(name, &dims, c.out(), a.out(), v.out(), h.get(), TABLE_CACHED) < 0) {
        OpenFile file(CommonFopen(name, "r"));
        if (!file) {
            // The lookup in the store may have changed dims, so it is reset to the caller's
            // request before the lookup for a supplied table.
            dims = wanted;
            if (rtablend_from_memory(name, &dims, c.out(), a.out(), v.out(), h.get(), TABLE_SUPPLIED) < 0) {
                cannotOpen(name);
                return 0;
            }
        } else {
            if (!readHeader(file.get(), h.get(), name)) return 0;
            int format = h->format;
            // Only an N-D keyword (or none) declares this layout.
            if (format != TABLE_UNKNOWN && !(format >= TABLE_1D && format <= TABLE_8D)) {
                if (wanted > 0) {
                    CheckTableFormat(name, DimToTableFormat_(&wanted), format);
                } else {
                    char word[16];
                    TableFormatKeyword(word, format);
                    vkrfprintf(stderr,
                               "\nThe file '%s' seems to be a '%s' table whereas an N-D table is expected.\n",
                               name, word);
                }
                return 0;
            }
            // declared is -1 without a format line; a "3D" line gives 3.
            int declared = format == TABLE_UNKNOWN ? -1 : TableFormatToDim_(&format);
            if (wanted > 0 && declared > 0 && wanted != declared) {
                vkrfprintf(stderr, "\nTable dimension does not correspond to input value (%d and %d).\n",
                           declared, wanted);
                return 0;
            }
            if (wanted <= 0 && declared < 0) {
                vkrfprintf(stderr, "\nUnable to detect the dimension of the table in file '%s'.\n", name);
                return 0;
            }
            // For example, wanted 0 with a "2D" line gives 2, and wanted 3 with no format line
            // gives 3.
            dims = wanted > 0 ? wanted : declared;
            // A one-axis table uses the 1D layout of pairs. So the file is closed and read again
            // by rtable1du_, which applies the units itself, and its count is wrapped in a
            // one-element counts array. rtable1du_ leaves x NULL on failure, hence the test.
            if (dims == 1) {
                file.close();
                int n = 0;
                HeapArray<double> x, y;
                rtable1du_(name, &n, x.out(), y.out(), units);
                if (!x.get()) return 0;
                int *one = static_cast<int *>(malloc(sizeof(int)));
                if (!one) MemoryError("rtablend");
                *one = n;
                *counts = one;
                *axes = x.release();
                *values = y.release();
                *d = 1;
                return 1;
            }
            BodyValues body(file.get());
            // The dims point counts open the body, each a real of whole value. A refusal is told
            // with its item number; a body that ends first gets the general message.
            std::vector<int> written(static_cast<size_t>(dims));
            for (int &w : written) {
                if (body.nextInt(&w)) continue;
                if (!body.toldRefusal(name)) vkrfprintf(stderr, "\nCannot read file '%s'.\n", name);
                return 0;
            }
            Growing<int> points;
            long long product = 1;
            for (int i = 0; i < dims; ++i) {
                int p = written[i];
                // Counts below 1 are refused, zero included.
                if (p < 1) {
                    vkrfprintf(stderr, "\nThe number of points for axis %d is negative.\n", i + 1);
                    return 0;
                }
                // Overflow is tested before multiplying. With counts 50000 and 50000, product is
                // 50000 after axis 1, and INT_MAX / 50000 = 42949 is less than 50000, so the file
                // is refused instead of wrapping.
                if (product > INT_MAX / p) {
                    tooMany(name);
                    return 0;
                }
                product *= p;
                if (!points.push(p)) {
                    noMemory(name);
                    return 0;
                }
            }
            Growing<double> ga, gv;
            // First come sumOf(counts) axis values (3 + 4 = 7 for a 3 x 4 table), then product
            // table values (12 here). The arrays grow only as values arrive, so a large count with
            // few values fails as short without allocating ahead.
            Read r = readNumbers(body, sumOf(points.data(), dims), ga);
            if (r == Read::short_) vkrfprintf(stderr, "\nCannot read x values from file '%s'.\n", name);
            if (r == Read::ok) {
                r = readNumbers(body, product, gv);
                if (r == Read::short_) vkrfprintf(stderr, "\nCannot read u values from file '%s'.\n", name);
            }
            if (r == Read::memory) noMemory(name);
            if (r == Read::refused) body.toldRefusal(name);
            if (r != Read::ok) return 0;
            // Prints the counts joined by " x ", for example "3 x 4".
            vkrfprintf(stdout, "\nNumber of points read from file %s : ", name);
            for (int i = 0; i + 1 < dims; ++i) vkrfprintf(stdout, "%d x ", points[i]);
            vkrfprintf(stdout, "%d\n", points[dims - 1]);
            c.reset(points.release());
            a.reset(ga.release());
            v.reset(gv.release());
            // Axis k lies at offset start, the sum of the earlier axes' counts. With counts 3 and
            // 4, axis 2 starts at index 3.
            long long start = 0;
            for (int k = 1; k <= dims; ++k) {
                std::string label = "axis " + std::to_string(k);
                if (!finite(name, label.c_str(), a.get() + start, c[k - 1])) return 0;
                start += c[k - 1];
            }
            if (!finite(name, "table", v.get(), product)) return 0;
            if (TableCacheIsOn()) {
                // dims + 1 unit entries: entry 0 for the values and entry k for axis k.
                rtablend_add2(name, dims, c.get(), a.get(), v.get(), unitsFor(h.get(), dims + 1),
                              TABLE_CACHED);
                rtable_add_tokens2(name, DimToTableFormat_(&dims), h->tokens, h->ntokens, TABLE_CACHED);
            }
        }
    }
    // Runs for every source; the same offsets place each axis under its own unit entry k.
    long long start = 0;
    for (int k = 1; k <= dims; ++k) {
        std::string label = "axis " + std::to_string(k);
        if (!convertFinite(h.get(), units, k, a.get() + start, c[k - 1], label.c_str(), name)) return 0;
        start += c[k - 1];
    }
    // product is computed again from the counts, because the store and supplied paths never set
    // the file path's product.
    long long product = 1;
    for (int k = 0; k < dims; ++k) product *= c[k];
    if (!convertFinite(h.get(), units, 0, v.get(), product, "table", name)) return 0;
    *d = dims;
    *counts = c.release();
    *axes = a.release();
    *values = v.release();
    return 1;
}

// A 2D read through rtablend_ with d fixed at 2. x keeps the whole axes array, whose first nx
// entries are the x axis; y gets its own copy of the ny values after them. The result is 1 or 0,
// as from rtablend_.
int rtable2du_(const char *name, int *nx, int *ny, double **x, double **y, double **values,
               const char *const *units) {
    *nx = *ny = -1;
    *x = *y = *values = nullptr;
    int d = 2;
    HeapArray<int> c;
    HeapArray<double> a, v;
    if (!rtablend_(name, &d, c.out(), a.out(), v.out(), units)) return 0;
    // Copying the second axis gives y an allocation the caller can free on its own, apart from x.
    double *second = static_cast<double *>(malloc(sizeof(double) * c[1]));
    if (!second) MemoryError("rtable2du");
    memcpy(second, a.get() + c[0], sizeof(double) * c[1]);
    *nx = c[0];
    *ny = c[1];
    *x = a.release();
    *y = second;
    *values = v.release();
    return 1;
}

int rtable2d_(const char *name, int *nx, int *ny, double **x, double **y, double **values) {
    return rtable2du_(name, nx, ny, x, y, values, nullptr);
}

// The 3D counterpart: y and z are copies taken at offsets nx and nx + ny of the axes array, and x
// keeps the whole array.
int rtable3du_(const char *name, int *nx, int *ny, int *nz, double **x, double **y, double **z,
               double **values, const char *const *units) {
    *nx = *ny = *nz = -1;
    *x = *y = *z = *values = nullptr;
    int d = 3;
    HeapArray<int> c;
    HeapArray<double> a, v;
    if (!rtablend_(name, &d, c.out(), a.out(), v.out(), units)) return 0;
    // second is held so that it is freed unless it is handed over below.
    HeapArray<double> second(static_cast<double *>(malloc(sizeof(double) * c[1])));
    if (!second.get()) MemoryError("rtable3du");
    double *third = static_cast<double *>(malloc(sizeof(double) * c[2]));
    if (!third) MemoryError("rtable3du");
    memcpy(second.get(), a.get() + c[0], sizeof(double) * c[1]);
    memcpy(third, a.get() + c[0] + c[1], sizeof(double) * c[2]);
    *nx = c[0];
    *ny = c[1];
    *nz = c[2];
    *x = a.release();
    *y = second.release();
    *z = third;
    *values = v.release();
    return 1;
}

int rtable3d_(const char *name, int *nx, int *ny, int *nz, double **x, double **y, double **z,
              double **values) {
    return rtable3du_(name, nx, ny, nz, x, y, z, values, nullptr);
}

// Reads a T1D family of curves. Each curve is a y value and a point count m, then m x-z pairs; for
// example, "10 2 0 1 1 2 20 1 0 5" gives counts {2, 1}, y {10, 20}, x {0, 1, 0} and z {1, 2, 5}.
// The result is the number of curves, or -1 on failure.
int rtablemd_(const char *name, int **points, double **x, double **y, double **z,
              const char *const *units) {
    *points = nullptr;
    *x = *y = *z = nullptr;
    HeaderHolder h;
    HeapArray<int> p;
    HeapArray<double> xs, ys, zs;
    int curves = rtablemd_from_memory(name, p.out(), xs.out(), ys.out(), zs.out(), h.get(), TABLE_CACHED);
    if (curves < 0) {
        OpenFile file(CommonFopen(name, "r"));
        if (!file) {
            curves = rtablemd_from_memory(name, p.out(), xs.out(), ys.out(), zs.out(), h.get(),
                                          TABLE_SUPPLIED);
            if (curves < 0) {
                cannotOpen(name);
                return -1;
            }
        } else {
            if (isEmpty(file.get(), name) || !readHeader(file.get(), h.get(), name) ||
                !CheckTableFormat(name, TABLE_T1D, h->format))
                return -1;
            Growing<int> gp;
            Growing<double> gx, gy, gz;
            long long total = 0;
            BodyValues body(file.get());
            double pair[2];
            double y = 0.0;
            int m = 0;
            // The loop ends when valueAndCount fails: at the end, at text, after a lone y with no
            // count, or at a refusal. Only the refusal fails the read, below.
            while (body.valueAndCount(&y, &m)) {
                int curve = static_cast<int>(gp.size()) + 1;
                if (m < 1) {
                    vkrfprintf(stderr, "\nThe number of points for slice %d is negative.\n", curve);
                    return -1;
                }
                // total + m is summed in long long, and curve == INT_MAX stops before the curve
                // count can pass the int range.
                if (total + m > INT_MAX || curve == INT_MAX) {
                    tooMany(name);
                    return -1;
                }
                if (!gp.push(m) || !gy.push(y)) {
                    noMemory(name);
                    return -1;
                }
                for (int j = 0; j < m; ++j) {
                    // A point that is missing or refused inside a curve fails the read, unlike an
                    // end between curves.
                    if (!body.pair(pair)) {
                        if (!body.toldRefusal(name))
                            vkrfprintf(stderr, "\nCannot read the %d points of slice %d from file '%s'.\n", m,
                                       curve, name);
                        return -1;
                    }
                    if (!gx.push(pair[0]) || !gz.push(pair[1])) {
                        noMemory(name);
                        return -1;
                    }
                }
                total += m;
            }
            if (body.toldRefusal(name)) return -1;
            // A trailing y with no count is warned about but does not fail the read.
            body.toldDangling(name);
            if (body.atText()) vkrtables::tellNumbersAfterBody(file.get(), name, body.why().token, true);
            curves = static_cast<int>(gp.size());
            p.reset(gp.release());
            xs.reset(gx.release());
            ys.reset(gy.release());
            zs.reset(gz.release());
            // X and the table hold total entries; Y holds one per curve.
            if (!finite(name, "X axis", xs.get(), total) || !finite(name, "Y axis", ys.get(), curves) ||
                !finite(name, "table", zs.get(), total))
                return -1;
            if (TableCacheIsOn()) {
                // Three unit entries: entry 0 for the z values, 1 for the X axis and 2 for the Y
                // axis.
                rtablemd_add2(name, curves, p.get(), xs.get(), ys.get(), zs.get(), unitsFor(h.get(), 3),
                              TABLE_CACHED);
                rtable_add_tokens2(name, TABLE_T1D, h->tokens, h->ntokens, TABLE_CACHED);
            }
        }
    }
    // total is summed again from the counts, so it holds for every source.
    long long total = sumOf(p.get(), curves);
    // With no curves nothing is converted, and zero curves returns 0 with NULL arrays.
    if (curves > 0 && (!convertFinite(h.get(), units, 1, xs.get(), total, "X axis", name) ||
                       !convertFinite(h.get(), units, 2, ys.get(), curves, "Y axis", name) ||
                       !convertFinite(h.get(), units, 0, zs.get(), total, "table", name)))
        return -1;
    *points = p.release();
    *x = xs.release();
    *y = ys.release();
    *z = zs.release();
    return curves;
}

// Reads a T3D table of parts. Each part is a w value and a slice count, then that many T1D slices;
// for example, "100 2 10 1 0 5 20 2 0 6 1 7" gives one part (w 100, 2 slices) with y {10, 20},
// counts {1, 2}, x {0, 0, 1} and values {5, 6, 7}. *parts gets the part count, and the result is
// the total slice count, or -1.
int rtablem3d_(const char *name, int *parts, int **points, int **curvesPerPart, double **x,
               double **y, double **w, double **values, const char *const *units) {
    *points = *curvesPerPart = nullptr;
    *x = *y = *w = *values = nullptr;
    HeaderHolder h;
    HeapArray<int> p, k;
    HeapArray<double> xs, ys, ws, vs;
    int nparts = 0;
    int curves = rtablem3d_from_memory(name, &nparts, p.out(), k.out(), xs.out(), ys.out(), ws.out(),
                                       vs.out(), h.get(), TABLE_CACHED);
    if (curves < 0) {
        OpenFile file(CommonFopen(name, "r"));
        if (!file) {
            curves = rtablem3d_from_memory(name, &nparts, p.out(), k.out(), xs.out(), ys.out(), ws.out(),
                                           vs.out(), h.get(), TABLE_SUPPLIED);
            if (curves < 0) {
                cannotOpen(name);
                return -1;
            }
        } else {
            if (isEmpty(file.get(), name) || !readHeader(file.get(), h.get(), name) ||
                !CheckTableFormat(name, TABLE_T3D, h->format))
                return -1;
            Growing<int> gp, gk;
            Growing<double> gx, gy, gw, gv;
            long long total = 0, totalCurves = 0;
            BodyValues body(file.get());
            double pair[2];
            double w = 0.0, y = 0.0;
            int inPart = 0, m = 0;
            while (body.valueAndCount(&w, &inPart)) {
                int part = static_cast<int>(gk.size()) + 1;
                if (inPart < 1) {
                    vkrfprintf(stderr, "\nThe number of slices for T1D part %d is negative.\n", part);
                    return -1;
                }
                // Totals are summed in long long, and part == INT_MAX stops before the part count
                // can pass the int range.
                if (totalCurves + inPart > INT_MAX || part == INT_MAX) {
                    tooMany(name);
                    return -1;
                }
                if (!gk.push(inPart) || !gw.push(w)) {
                    noMemory(name);
                    return -1;
                }
                for (int j = 1; j <= inPart; ++j) {
                    int curve = static_cast<int>(gp.size()) + 1;
                    // Every slice a part declares must be present: here the end of the file, text
                    // or a refusal all fail the read, unlike the end between parts.
                    if (!body.valueAndCount(&y, &m)) {
                        if (!body.toldRefusal(name))
                            vkrfprintf(stderr, "\nCannot read slice %d of T1D part %d from file '%s'.\n", j,
                                       part, name);
                        return -1;
                    }
                    if (m < 1) {
                        vkrfprintf(stderr,
                                   "\nThe number of points for slice %d (slice %d in T1D part %d) is negative.\n",
                                   curve, j, part);
                        return -1;
                    }
                    if (total + m > INT_MAX) {
                        tooMany(name);
                        return -1;
                    }
                    if (!gp.push(m) || !gy.push(y)) {
                        noMemory(name);
                        return -1;
                    }
                    for (int i = 0; i < m; ++i) {
                        if (!body.pair(pair)) {
                            if (!body.toldRefusal(name))
                                vkrfprintf(stderr, "\nCannot read the %d points of slice %d from file '%s'.\n",
                                           m, curve, name);
                            return -1;
                        }
                        if (!gx.push(pair[0]) || !gv.push(pair[1])) {
                            noMemory(name);
                            return -1;
                        }
                    }
                    total += m;
                }
                totalCurves += inPart;
            }
            if (body.toldRefusal(name)) return -1;
            body.toldDangling(name);
            if (body.atText()) vkrtables::tellNumbersAfterBody(file.get(), name, body.why().token, true);
            curves = static_cast<int>(gp.size());
            nparts = static_cast<int>(gk.size());
            // Prints the total point count, then the slice count as y points and the part count as
            // z points.
            vkrfprintf(stdout, "\nNumber of points read from file %s :\n", name);
            vkrfprintf(stdout, "%5d x points\n%5d y points\n%5d z points\n\n", static_cast<int>(total),
                       curves, nparts);
            p.reset(gp.release());
            k.reset(gk.release());
            xs.reset(gx.release());
            ys.reset(gy.release());
            ws.reset(gw.release());
            vs.reset(gv.release());
            if (!finite(name, "X axis", xs.get(), total) || !finite(name, "Y axis", ys.get(), curves) ||
                !finite(name, "Z axis", ws.get(), nparts) || !finite(name, "table", vs.get(), total))
                return -1;
            if (TableCacheIsOn()) {
                // Four unit entries: entry 0 for the values, 1 for X, 2 for Y and 3 for the Z axis
                // (w).
                rtablem3d_add2(name, nparts, curves, p.get(), k.get(), xs.get(), ys.get(), ws.get(),
                               vs.get(), unitsFor(h.get(), 4), TABLE_CACHED);
                rtable_add_tokens2(name, TABLE_T3D, h->tokens, h->ntokens, TABLE_CACHED);
            }
        }
    }
    long long total = sumOf(p.get(), curves);
    if (curves > 0 && (!convertFinite(h.get(), units, 1, xs.get(), total, "X axis", name) ||
                       !convertFinite(h.get(), units, 2, ys.get(), curves, "Y axis", name) ||
                       !convertFinite(h.get(), units, 3, ws.get(), nparts, "Z axis", name) ||
                       !convertFinite(h.get(), units, 0, vs.get(), total, "table", name)))
        return -1;
    *parts = nparts;
    *points = p.release();
    *curvesPerPart = k.release();
    *x = xs.release();
    *y = ys.release();
    *w = ws.release();
    *values = vs.release();
    return curves;
}

// Reads an XY table, rows of numbers with the same count on each. Tabs and any character in
// separators count as blanks. The values are returned column after column; the result is 1, or 0
// on failure.
int rtablexy_(const char *name, int *rows, int *columns, double **values,
              const char *separators, const char *const *units) {
    *rows = *columns = -1;
    *values = nullptr;
    HeaderHolder h;
    HeapArray<double> v;
    int nrows = 0, ncols = 0;
    if (rtablexy_from_memory(name, &nrows, &ncols, v.out(), h.get(), TABLE_CACHED) < 0) {
        OpenFile file(CommonFopen(name, "r"));
        if (!file) {
            if (rtablexy_from_memory(name, &nrows, &ncols, v.out(), h.get(), TABLE_SUPPLIED) < 0) {
                cannotOpen(name);
                return 0;
            }
        } else {
            if (!readHeader(file.get(), h.get(), name) || !CheckTableFormat(name, TABLE_XY, h->format))
                return 0;
            Growing<double> byRow;
            std::string line;
            Line read;
            // The lines from the body's first, for the one told below.
            const long first = vkr::lineOfOffset(file.get(), ftell(file.get()));
            long lines = 0;
            bool told = false;
            while ((read = bodyLine(file.get(), h.get(), &lines)) == Line::text) {
                line = h->line;
                // The line is copied into line before each tab and separator becomes a space. The
                // ch test matters, since strchr finds the terminating NUL when asked for '\0'.
                for (char &ch : line)
                    if (ch == '\t' || (separators && ch && strchr(separators, ch))) ch = ' ';
                const char *p = line.c_str();
                int count = 0;
                for (;;) {
                    while (*p == ' ') ++p;
                    double x = 0.0;
                    vkr::Refusal why;
                    // A row ends at its line's end or at text. When numbers follow that text on
                    // its line, a warning is given once per file, naming the line first + lines -
                    // 1, where the body's first line counts as 1 in lines.
                    if (!*p || !vkr::textValue(&p, &x, &why)) {
                        // Text ends the row: numbers after it on its line are not read.
                        if (*p && !why && !told && first > 0) {
                            told = vkrtables::numbersAfterText(why.token, vkrtables::afterText(p));
                            if (told)
                                vkrfprintf(stderr,
                                           "\nWarning: file '%s' holds text at line %ld, which ends its row, and "
                                           "numbers after it on that line: they are not read.\n",
                                           name, first + lines - 1);
                        }
                        // Text ends the row quietly. A refusal names row nrows + 1, the row being
                        // read.
                        if (!why) break;
                        vkrtables::refused(name, "row", static_cast<size_t>(nrows), why);
                        return 0;
                    }
                    if (!byRow.push(x)) {
                        noMemory(name);
                        return 0;
                    }
                    ++count;
                }
                // A line with no numbers, for example one starting with text, is not a row.
                if (count == 0) continue;
                // The first row fixes ncols, and every later row must match it.
                if (nrows == 0) {
                    ncols = count;
                } else if (count != ncols) {
                    vkrfprintf(stderr, "\nRow %d of file '%s' has %d values whereas the rows before it have %d.\n",
                               nrows + 1, name, count, ncols);
                    return 0;
                }
                // This test comes after the pushes, so byRow may pass INT_MAX by one row before
                // the file is refused.
                if (byRow.size() > INT_MAX) {
                    tooMany(name);
                    return 0;
                }
                ++nrows;
            }
            if (read == Line::nul) {
                nulByte(name, "row", static_cast<size_t>(nrows));
                return 0;
            }
            if (nrows > 0) {
                double *byColumn = static_cast<double *>(malloc(sizeof(double) * byRow.size()));
                if (!byColumn) {
                    noMemory(name);
                    return 0;
                }
                // Turns rows into columns: with 2 rows and 3 columns, [a b c] and [d e f] become a
                // d b e c f, since entry (i, j) moves to j * nrows + i.
                for (int i = 0; i < nrows; ++i)
                    for (int j = 0; j < ncols; ++j)
                        byColumn[static_cast<size_t>(j) * nrows + i] = byRow[static_cast<size_t>(i) * ncols + j];
                v.reset(byColumn);
                // Each column is checked on its own, so a message names the column holding the bad
                // value.
                auto isFinite = [&](int, const char *label, double *column) {
                    return finite(name, label, column, nrows);
                };
                if (!eachColumn(v.get(), nrows, ncols, isFinite)) return 0;
            }
            vkrfprintf(stdout, "Read %d rows and %d columns from file %s.\n", nrows, ncols, name);
            if (TableCacheIsOn()) {
                // ncols unit entries, entry k for column k + 1, as used by the conversion below.
                rtablexy_add2(name, nrows, ncols, v.get(), unitsFor(h.get(), ncols), TABLE_CACHED);
                rtable_add_tokens2(name, TABLE_XY, h->tokens, h->ntokens, TABLE_CACHED);
            }
        }
    }
    // Converts each column with unit entry k whichever source gave the table. With no rows, no
    // column is visited, and the result is 1 with zero rows and columns.
    auto converted = [&](int k, const char *label, double *column) {
        return convertFinite(h.get(), units, k, column, nrows, label, name);
    };
    if (!eachColumn(v.get(), nrows, ncols, converted)) return 0;
    *rows = nrows;
    *columns = ncols;
    *values = v.release();
    return 1;
}

}  // extern "C"
