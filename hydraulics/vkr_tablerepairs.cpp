// Repairs of flow tables before they become interpolation objects: the
// zero point (zero row, zero-flow curve) that gives no flow at no pressure
// drop, the mirroring of one-sided tables and the reversal of a table for
// the opposite flow direction.
#include "hydraulics/vkr_tablerepairs.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "runtime/vkr_messages.h"

namespace {

// Takes the table name as its only argument; used by the 1D/2D and 2D/3D checks when a zero-drop
// point carries flow.
const char *const kNonZeroPoint = "\nThe input table %s contains a point which leads to a non-zero                                     flow rate at zero pressure drop.\n";
// kAdded follows a row insertion; kAddedSlice follows a per-curve or per-set addition.
const char *const kAdded = "\nIt is added so that the flow rate is zero for a zero pressure drop.\n";
const char *const kAddedSlice = "\nIt is added so as to ensure zero flow rate at zero pressure drop.\n";

// status only rises, so a later warning never lowers it: 1 marks a repaired table and 2 a rejected
// one throughout this file.
void raise(int *status, int to)
{
    if (*status < to) *status = to;
}

template <class T>
T *allocate(long long n, const char *who)
{
    // At least one element is allocated, so n ≤ 0 still gives a block; it comes from malloc, so
    // whoever receives it must release it with free.
    T *p = static_cast<T *>(std::malloc(sizeof(T) * size_t(n > 0 ? n : 1)));
    if (!p) MemoryError(who);
    return p;
}

// Where 0 goes in an axis without it, keeping the axis ordered: after the
// leading negatives of a rising axis, after the leading positives of a
// falling one. A single point has no direction: 0 goes on the rising side.
int zeroPosition(const double *x, int n, int stride = 1)
{
    if (n < 1) return 0;
    if (n == 1) return x[0] < 0.0 ? 1 : 0;
    // For example {-2, -1, 3, 5} rises and gives 2, {5, 3, -1} falls and gives 2; equal first two
    // points match neither branch and give 0.
    int k = 0;
    if (x[stride] > x[0]) {
        while (k < n && x[k * stride] < 0.0) ++k;
    } else if (x[0] > x[stride]) {
        while (k < n && x[k * stride] > 0.0) ++k;
    }
    return k;
}

// The source of each point of a line mirrored about its zero: point j of
// the result is sign[j] times point index[j] of the line (-1: a zero
// value). The positive abscissae are taken in rising order.
struct Mirror {
    // Example: x = {-1, 0, 2, 1} gives index {2, 3, 1, 3, 2} and sign {-1, -1, 1, 1, 1}, the line
    // -2, -1, 0, 1, 2; negative points are dropped.
    std::vector<int> index;
    std::vector<double> sign;
};

Mirror mirrorOf(const double *x, int n)
{
    std::vector<int> positive;
    // Stays -1 without a zero point; with several zeros the last one is used.
    int zero = -1;
    for (int i = 0; i < n; ++i) {
        if (x[i] > 0.0) positive.push_back(i);
        else if (x[i] == 0.0) zero = i;
    }
    std::sort(positive.begin(), positive.end(), [x](int a, int b) { return x[a] < x[b]; });
    Mirror m;
    for (auto it = positive.rbegin(); it != positive.rend(); ++it) {
        m.index.push_back(*it);
        m.sign.push_back(-1.0);
    }
    // The result always has 2p + 1 points for p positive abscissae.
    m.index.push_back(zero);
    m.sign.push_back(1.0);
    for (int i : positive) {
        m.index.push_back(i);
        m.sign.push_back(1.0);
    }
    return m;
}

double mirrored(const Mirror &m, int j, const double *values)
{
    // A missing zero point becomes a 0 value.
    return m.index[j] < 0 ? 0.0 : m.sign[j] * values[m.index[j]];
}

void reverseNegate(double *a, int n)
{
    // Reversing keeps a negated rising axis rising: {-1, 0, 2} becomes {-2, 0, 1}; the values get
    // the same treatment so each stays with its point.
    std::reverse(a, a + n);
    for (int i = 0; i < n; ++i) a[i] = -a[i];
}

// The abscissae of a curve added at zero pressure drop: both ends and the
// middle of the range of the curves beside it.
void spanOf(const double *x, int n, double *lo, double *hi)
{
    *lo = *hi = 0.0;
    if (n < 1) return;
    *lo = *std::min_element(x, x + n);
    *hi = *std::max_element(x, x + n);
    // Equal abscissae, e.g. all 5, give lo 5 and hi 6, so the three added points 5, 5.5 and 6 stay
    // distinct.
    if (!(*hi > *lo)) *hi = *lo + 1.0;
}

}  // namespace

extern "C" {

// Scans the first axis; values hold one row of counts[0] per slice. Returns -1 and raises status
// to 2 when a zero-drop point carries flow. Otherwise insert is -1 when a flow-free zero point
// exists, or the position where add_point_in_zero_1D_2D should put one, with status raised to 1.
int check_point_in_zero_1D_2D(const char *text, const int *counts, int slices, const double *axes,
                              const double *values, int *insert, int *zeroIndex, int *status)
{
    const int n = counts[0];
    *insert = 0;
    *zeroIndex = 0;
    // With several zero points, zeroIndex ends on the last one.
    for (int i = 0; i < n; ++i) {
        if (axes[i] != 0.0) continue;
        *zeroIndex = i;
        *insert = -1;
        for (int s = 0; s < slices; ++s) {
            double v = values[size_t(s) * n + i];
            if (v == 0.0) continue;
            vkrfprintf(stderr, kNonZeroPoint, text);
            vkrfprintf(stderr, "\nPlease check the point (%lf, %lf).\n", axes[i], v);
            raise(status, 2);
            return -1;
        }
    }
    if (*insert == -1) return 0;
    *insert = zeroPosition(axes, n);
    vkrfprintf(stderr, "\nThe input table %s does not contain a point at zero pressure drop.\n", text);
    vkrfprintf(stderr, "%s", kAdded);
    raise(status, 1);
    return 0;
}

// insert -1 copies the table unchanged; any other negative value leaves outAxes and outValues
// unwritten. Otherwise a 0 axis point and a 0 value in every slice row go at insert, capped at
// counts[0].
void add_point_in_zero_1D_2D(int dim, int *counts, int nvalues, int slices, int insert,
                             const double *axes, const double *values, double **outAxes,
                             double **outValues)
{
    const int n = counts[0];
    const int naxes = n + (dim == 2 ? counts[1] : 0);
    if (insert == -1) {
        *outAxes = allocate<double>(naxes, "add_point_in_zero_1D_2D");
        *outValues = allocate<double>(nvalues, "add_point_in_zero_1D_2D");
        std::copy(axes, axes + naxes, *outAxes);
        std::copy(values, values + nvalues, *outValues);
        return;
    }
    if (insert < 0) return;
    const int k = std::min(insert, n);
    double *a = allocate<double>(naxes + 1, "add_point_in_zero_1D_2D");
    // Each slice row grows from n to n + 1 values.
    double *v = allocate<double>(size_t(slices) * (n + 1), "add_point_in_zero_1D_2D");
    std::copy(axes, axes + k, a);
    a[k] = 0.0;
    // For dim 2 the second axis follows the first and moves up by one place.
    std::copy(axes + k, axes + naxes, a + k + 1);
    for (int s = 0; s < slices; ++s) {
        const double *from = values + size_t(s) * n;
        double *to = v + size_t(s) * (n + 1);
        std::copy(from, from + k, to);
        to[k] = 0.0;
        std::copy(from + k, from + n, to + k + 1);
    }
    // counts now describe the new arrays, not the input ones.
    counts[0] = n + 1;
    *outAxes = a;
    *outValues = v;
}

// Mirrors the first axis about 0 and each slice row with it, keeping the second axis as it is;
// negative points are dropped, and counts[0] becomes 2p + 1 for p positive points.
void symmetry_1D_2D_table(int dim, int *counts, const double *axes, const double *values,
                          double **outAxes, double **outValues)
{
    const int n = counts[0];
    const int second = dim == 2 ? counts[1] : 0;
    const int slices = dim == 2 ? counts[1] : 1;
    Mirror m = mirrorOf(axes, n);
    const int out = static_cast<int>(m.index.size());
    double *a = allocate<double>(out + second, "symmetry_1D_2D_table");
    double *v = allocate<double>(size_t(slices) * out, "symmetry_1D_2D_table");
    for (int j = 0; j < out; ++j) a[j] = mirrored(m, j, axes);
    std::copy(axes + n, axes + n + second, a + out);
    for (int s = 0; s < slices; ++s)
        for (int j = 0; j < out; ++j)
            v[size_t(s) * out + j] = mirrored(m, j, values + size_t(s) * n);
    counts[0] = out;
    *outAxes = a;
    *outValues = v;
}

// Works in place for the opposite flow direction; only the first axis and each slice row change,
// and the second axis of a 2D table is untouched.
void change_sign_1D_2D(int dim, const int *counts, double *axes, double *values)
{
    const int n = counts[0];
    const int slices = dim == 2 ? counts[1] : 1;
    reverseNegate(axes, n);
    for (int s = 0; s < slices; ++s) reverseNegate(values + size_t(s) * n, n);
}

// Curves lie back to back in x and values, points[j] each. codes[j] is -1 for a zero point with
// zero flow, -2 for one with flow, or otherwise the insertion position; with several zero points
// the last decides. Stops at the first -2, leaving later codes unwritten.
int check_point_in_zero_M1D_table(const char *text, int ncurves, const int *points,
                                  const double *x, const double *values, int *codes, int *status)
{
    size_t at = 0;
    for (int j = 0; j < ncurves; at += points[j], ++j) {
        const int n = points[j];
        int code = 0;
        bool zero = false;
        for (int i = 0; i < n; ++i) {
            if (x[at + i] != 0.0) continue;
            zero = true;
            code = values[at + i] == 0.0 ? -1 : -2;
        }
        if (!zero) {
            code = zeroPosition(x + at, n);
            vkrfprintf(stderr,
                       "\nThe input table %s \n             does not contain a point at zero "
                       "abscissa for slice %d.\n",
                       text, j + 1);
            vkrfprintf(stderr, "%s", kAddedSlice);
            raise(status, 1);
        }
        codes[j] = code;
        if (code == -2) {
            vkrfprintf(stderr, "\nThe input table %s \n             contains a point at zero abscissa which leads to a non-zero             flow rate at zero pressure drop (see slice %d).\n", text, j + 1);
            raise(status, 2);
            return -1;
        }
    }
    return 0;
}

// Adds a zero point with zero value at codes[j] in each curve with a non-negative code and copies
// the others; e.g. {-2, -1, 3} with code 2 becomes {-2, -1, 0, 3}.
void add_point_in_zero_M1D_table(const int *ncurves, const int *points, const int *codes,
                                 const double *x, const double *values, int **outPoints,
                                 double **outX, double **outValues)
{
    size_t total = 0;
    for (int j = 0; j < *ncurves; ++j) total += points[j] + (codes[j] >= 0 ? 1 : 0);
    int *p = allocate<int>(*ncurves, "add_point_in_zero_M1D_table");
    double *ox = allocate<double>(total, "add_point_in_zero_M1D_table");
    double *ov = allocate<double>(total, "add_point_in_zero_M1D_table");
    size_t at = 0, to = 0;
    for (int j = 0; j < *ncurves; at += points[j], ++j) {
        const int n = points[j];
        // A code past the end is capped to n, which appends the point.
        const int k = codes[j] >= 0 ? std::min(codes[j], n) : -1;
        for (int i = 0; i < n; ++i) {
            if (i == k) {
                ox[to] = 0.0;
                ov[to++] = 0.0;
            }
            ox[to] = x[at + i];
            ov[to++] = values[at + i];
        }
        // Position n has no i left to trigger the insert, so it happens after the loop.
        if (k == n) {
            ox[to] = 0.0;
            ov[to++] = 0.0;
        }
        p[j] = n + (k >= 0 ? 1 : 0);
    }
    *outPoints = p;
    *outX = ox;
    *outValues = ov;
}

// Mirrors each curve as symmetry_1D_2D_table does; a first pass builds every Mirror so the output
// size is known before allocating, and the second fills the arrays.
void symmetry_M1D_table(const int *ncurves, const int *points, const int *codes,
                        const double *x, const double *values, int **outPoints, double **outX,
                        double **outValues)
{
    std::vector<Mirror> mirrors;
    size_t total = 0, at = 0;
    for (int j = 0; j < *ncurves; at += points[j], ++j) {
        mirrors.push_back(mirrorOf(x + at, points[j]));
        total += mirrors.back().index.size();
    }
    int *p = allocate<int>(*ncurves, "symmetry_M1D_table");
    double *ox = allocate<double>(total, "symmetry_M1D_table");
    double *ov = allocate<double>(total, "symmetry_M1D_table");
    size_t to = 0;
    at = 0;
    for (int j = 0; j < *ncurves; at += points[j], ++j) {
        const Mirror &m = mirrors[j];
        const int out = static_cast<int>(m.index.size());
        for (int i = 0; i < out; ++i, ++to) {
            ox[to] = mirrored(m, i, x + at);
            ov[to] = mirrored(m, i, values + at);
        }
        p[j] = out;
    }
    *outPoints = p;
    *outX = ox;
    *outValues = ov;
}

// In place and curve by curve, so each curve stays within its own span.
void change_sign_M1D_table(const int *ncurves, const int *points, double *x, double *values)
{
    size_t at = 0;
    for (int j = 0; j < *ncurves; at += points[j], ++j) {
        reverseNegate(x + at, points[j]);
        reverseNegate(values + at, points[j]);
    }
}

// axes holds n first-axis values, m pressure drops and, for 3D, one value per further slice at n +
// m + s; values hold one block of m rows of n per slice. insert is -1 when a flow-free zero-drop
// row exists, -2 when one carries flow (returns -1), otherwise n plus the row position, an offset
// into axes.
int check_point_in_zero_2D_3D_table_x(const char *text, const int *counts, const int *slices,
                                      const double *axes, const double *values, int *insert,
                                      int *zeroIndex, int *status)
{
    const int n = counts[0], m = counts[1];
    const double *dp = axes + n;
    *insert = 0;
    *zeroIndex = -1;
    // With several zero rows, the last one is checked.
    for (int p = 0; p < m; ++p) {
        if (dp[p] == 0.0) {
            *zeroIndex = p;
            *insert = -1;
        }
    }
    if (*zeroIndex >= 0) {
        for (int s = 0; s < *slices; ++s) {
            const double *row = values + size_t(s) * n * m + size_t(*zeroIndex) * n;
            for (int i = 0; i < n; ++i) {
                if (row[i] == 0.0) continue;
                vkrfprintf(stderr, kNonZeroPoint, text);
                // The first slice prints no third coordinate; later ones add their slice value T.
                if (s == 0)
                    vkrfprintf(stderr, "\nPlease check the point (x=%lf, dp=%lf).\n", axes[i],
                               dp[*zeroIndex]);
                else
                    vkrfprintf(stderr, "\nPlease check the point (x=%lf, dp=%lf, T=%lf).\n",
                               axes[i], dp[*zeroIndex], axes[n + m + s]);
                raise(status, 2);
                *insert = -2;
                return -1;
            }
        }
        return 0;
    }
    *insert = n + zeroPosition(dp, m);
    vkrfprintf(stderr, "\nThe input table %s does not contain points at zero pressure drop.\n", text);
    vkrfprintf(stderr, "%s", kAdded);
    raise(status, 1);
    return 0;
}

// insert -1 copies the table unchanged and any other negative value writes nothing; otherwise a
// zero pressure drop and a zero row in every slice go in, and counts[1] grows by one.
void add_point_in_zero_2D_3D_table_x(const int *dim, int *counts, const int *nvalues,
                                     const int *slices, const int *insert, const double *axes,
                                     const double *values, double **outAxes, double **outValues)
{
    const int n = counts[0], m = counts[1];
    const int naxes = n + m + (*dim == 3 ? counts[2] : 0);
    if (*insert == -1) {
        *outAxes = allocate<double>(naxes, "add_point_in_zero_2D_3D_table_x");
        *outValues = allocate<double>(*nvalues, "add_point_in_zero_2D_3D_table_x");
        std::copy(axes, axes + naxes, *outAxes);
        std::copy(values, values + *nvalues, *outValues);
        return;
    }
    if (*insert < 0) return;
    // insert is an offset into axes, so n is removed and the result clamped to [0, m].
    const int k = std::min(std::max(*insert - n, 0), m);
    double *a = allocate<double>(naxes + 1, "add_point_in_zero_2D_3D_table_x");
    double *v = allocate<double>(size_t(*slices) * n * (m + 1), "add_point_in_zero_2D_3D_table_x");
    std::copy(axes, axes + n + k, a);
    a[n + k] = 0.0;
    std::copy(axes + n + k, axes + naxes, a + n + k + 1);
    for (int s = 0; s < *slices; ++s) {
        const double *from = values + size_t(s) * n * m;
        double *to = v + size_t(s) * n * (m + 1);
        std::copy(from, from + size_t(k) * n, to);
        // The whole new row holds zero flow.
        std::fill(to + size_t(k) * n, to + size_t(k + 1) * n, 0.0);
        std::copy(from + size_t(k) * n, from + size_t(m) * n, to + size_t(k + 1) * n);
    }
    counts[1] = m + 1;
    *outAxes = a;
    *outValues = v;
}

// Each curve has one parameter, its pressure drop. code 1: no curve at zero drop (status 1); -1:
// the zero-drop curves are flow-free; -2: a zero-drop curve carries flow (status 2, returns -1). A
// later zero-drop curve resets the code to -1, so the last one decides.
int check_point_in_zero_T1D_table_x(const char *text, const int *ncurves, const int *points,
                                    const double *x, const double *params, const double *values,
                                    int *code, int *status)
{
    *code = 1;
    size_t at = 0;
    for (int j = 0; j < *ncurves; at += points[j], ++j) {
        if (params[j] != 0.0) continue;
        *code = -1;
        for (int i = 0; i < points[j]; ++i)
            if (values[at + i] != 0.0) *code = -2;
    }
    if (*code == 1) {
        vkrfprintf(stderr, "\nThe input table %s \n          does not contain a slice at zero pressure drop.\n",
                   text);
        vkrfprintf(stderr, "%s", kAddedSlice);
        raise(status, 1);
    } else if (*code == -2) {
        vkrfprintf(stderr, "\nThe input table %s \n          contains a slice at zero pressure drop which leads to a non-zero          flow rate.\n", text);
        raise(status, 2);
        return -1;
    }
    return 0;
}

// Copies the curves and, for code 1 only, appends a three-point curve at parameter 0 with zero
// values, spanning all curves' abscissae: x from -4 to 6 gives points -4, 1 and 6.
void add_point_in_zero_T1D_table_x(const int *ncurves, const int *points, int code,
                                   const double *x, const double *params, const double *values,
                                   int *outNcurves, int **outPoints, double **outX,
                                   double **outParams, double **outValues)
{
    const int nc = *ncurves;
    size_t total = 0;
    for (int j = 0; j < nc; ++j) total += points[j];
    const int added = code == 1 ? 1 : 0;
    const size_t out = total + 3 * added;
    int *p = allocate<int>(nc + added, "add_point_in_zero_T1D_table_x");
    double *ox = allocate<double>(out, "add_point_in_zero_T1D_table_x");
    double *op = allocate<double>(nc + added, "add_point_in_zero_T1D_table_x");
    double *ov = allocate<double>(out, "add_point_in_zero_T1D_table_x");
    std::copy(points, points + nc, p);
    std::copy(x, x + total, ox);
    std::copy(params, params + nc, op);
    std::copy(values, values + total, ov);
    if (added) {
        double lo, hi;
        spanOf(x, static_cast<int>(total), &lo, &hi);
        p[nc] = 3;
        op[nc] = 0.0;
        const double at[3] = {lo, (lo + hi) / 2.0, hi};
        for (int i = 0; i < 3; ++i) {
            ox[total + i] = at[i];
            ov[total + i] = 0.0;
        }
    }
    *outNcurves = nc + added;
    *outPoints = p;
    *outX = ox;
    *outParams = op;
    *outValues = ov;
}

// Checks each set of curves the way check_point_in_zero_T1D_table_x checks a whole table, writing
// codes[s]; summary holds the last code reached, with negatives as 0. Stops at the first set coded
// -2.
int check_point_in_zero_T3D_table_x(const char *text, const int *nsets, const int *curvesPerSet,
                                    const int *points, const double *params,
                                    const double *values, int *codes, int *summary, int *status)
{
    size_t curve = 0, at = 0;
    *summary = 0;
    for (int s = 0; s < *nsets; ++s) {
        int code = 1;
        for (int j = 0; j < curvesPerSet[s]; at += points[curve], ++j, ++curve) {
            if (params[curve] != 0.0) continue;
            code = -1;
            for (int i = 0; i < points[curve]; ++i)
                if (values[at + i] != 0.0) code = -2;
        }
        codes[s] = code;
        *summary = code < 0 ? 0 : code;
        if (code == 1) {
            vkrfprintf(stderr,
                       "\nThe input table %s \n             does not contain a slice at zero "
                       "pressure drop for set %d.\n",
                       text, s + 1);
            vkrfprintf(stderr, "%s", kAddedSlice);
            raise(status, 1);
        } else if (code == -2) {
            vkrfprintf(stderr, "\nThe input table %s \n             contains a slice at zero pressure drop which leads to a non-zero             flow rate (see set %d).\n", text, s + 1);
            raise(status, 2);
            return -1;
        }
    }
    return 0;
}

// After each set coded 1, appends a zero-flow three-point curve at parameter 0 that spans only
// that set's abscissae, and adds one to its curve count; other sets are copied as they are.
void add_point_in_zero_T3D_table_x(const int *nsets, const int *curvesPerSet, const int *points,
                                   const int *codes, const double *x, const double *params,
                                   const double *setValues, const double *values,
                                   int **outPoints, int **outCurvesPerSet, double **outX,
                                   double **outParams, double **outValues)
{
    int ncurves = 0;
    size_t total = 0;
    for (int s = 0; s < *nsets; ++s) ncurves += curvesPerSet[s];
    for (int c = 0; c < ncurves; ++c) total += points[c];
    int added = 0;
    for (int s = 0; s < *nsets; ++s) added += codes[s] == 1 ? 1 : 0;
    const char *who = "add_point_in_zero_T3D_table_x";
    int *p = allocate<int>(ncurves + added, who);
    int *cps = allocate<int>(*nsets, who);
    double *ox = allocate<double>(total + 3 * size_t(added), who);
    double *op = allocate<double>(ncurves + added, who);
    double *ov = allocate<double>(total + 3 * size_t(added), who);
    size_t curve = 0, at = 0, toCurve = 0, to = 0;
    for (int s = 0; s < *nsets; ++s) {
        // first marks where the set's abscissae begin, for spanOf.
        size_t first = at;
        for (int j = 0; j < curvesPerSet[s]; ++j, ++curve, ++toCurve) {
            p[toCurve] = points[curve];
            op[toCurve] = params[curve];
            std::copy(x + at, x + at + points[curve], ox + to);
            std::copy(values + at, values + at + points[curve], ov + to);
            at += points[curve];
            to += points[curve];
        }
        cps[s] = curvesPerSet[s];
        if (codes[s] != 1) continue;
        double lo, hi;
        spanOf(x + first, static_cast<int>(at - first), &lo, &hi);
        const double where[3] = {lo, (lo + hi) / 2.0, hi};
        for (int i = 0; i < 3; ++i, ++to) {
            ox[to] = where[i];
            ov[to] = 0.0;
        }
        // The added curve takes the slot right after the set's last curve.
        p[toCurve] = 3;
        op[toCurve++] = 0.0;
        ++cps[s];
    }
    *outPoints = p;
    *outCurvesPerSet = cps;
    *outX = ox;
    *outParams = op;
    *outValues = ov;
}

}  // extern "C"
