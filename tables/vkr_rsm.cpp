// Response surfaces by handle: quadratic forms over (1, x) and polynomials
// of higher total degree, with their first and second derivatives, for one
// response or all of them.
#include "tables/vkr_rsm.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "runtime/vkr_messages.h"
#include "runtime/vkr_registry.h"

namespace {

// Each handle is an index into this vector. A freed record stays in place with inUse false, and
// CreateRsmSpace hands it out again, so handles stay stable. Growing the vector moves the records,
// though, so pointers from GetResponseSurface become invalid.
std::vector<ResponseSurface> g_surfaces;
// Makes the at-end hook install only once. FreeAllRSM clears it so that the next creation installs
// the hook again.
bool g_registered = false;

// Has the callback shape that VkrInstallAtEnd takes; both arguments are ignored.
void freeAllAtEnd(int, int) { FreeAllRSM(); }

// Orders 0, 1 and 2 all share the (n + 1) x (n + 1) form over (1, x). Only order 3 and above use
// the monomial list and the powers table.
bool quadratic(const ResponseSurface &s) { return s.order <= 2; }

// Rows of one response: n + 1 for the quadratic forms, else the monomials
// of degree order at most; -1 when they do not fit an int.
int rowsOf(int order, int n)
{
    if (order <= 2)
        return n + 1;
    // Example: order 3 with n = 2 gives 9 here, so 10 rows: 1, x1, x2, x1^2, and so on up to x2^3.
    const int dim = rsmGetNewInputDim(n, order);
    return dim < 0 ? -1 : dim + 1;
}

// C(n + k, k) by the recurrence of the monomial count; 0 when it overflows.
long long initNewInputDimRecursive(int n, int k)
{
    // After step j the count is C(n + j, j); for n = 2, k = 3 it runs 1, 3, 6, 10. A real count is
    // at least 1, so 0 can only mean overflow.
    long long count = 1;
    for (int j = 1; j <= k; ++j) {
        // count * (n + j) / j is exact: count is C(n + j - 1, j - 1).
        if (count > LLONG_MAX / (n + j))
            return 0;
        count = count * (n + j) / j;
        if (count > INT_MAX)
            return 0;
    }
    return count;
}

// The monomials of degree k at most: non-decreasing index sequences over
// 0..n (0 the factor 1) in lexicographic order.
void CreateRsmNewInputVectorRecursive(const double *x, int n, int k, int from, double product,
                                      double *out, int &count)
{
    // A full sequence of k picks is one monomial. Its product is stored at position count, which
    // then moves on for the next monomial.
    if (k == 0) {
        out[count++] = product;
        return;
    }
    // Starting at from keeps the indices non-decreasing, so each multiset comes out once. Picking
    // 0 multiplies by 1 and so yields the lower degrees. For n = 2, k = 2 the order is 1, x1, x2,
    // x1^2, x1 x2, x2^2.
    for (int s = from; s <= n; ++s)
        CreateRsmNewInputVectorRecursive(x, n, k - 1, s, s >= 1 ? product * x[s - 1] : product,
                                         out, count);
}

// out needs room for C(n + k, k) values. The evaluators pass k = order - derivative, which is
// never above order, so the work vector sized rows is enough.
void CreateRsmNewInputVector(const double *x, int n, int k, double *out)
{
    int count = 0;
    CreateRsmNewInputVectorRecursive(x, n, k, 0, 1.0, out, count);
}

// Walks the same index sequences as CreateRsmNewInputVectorRecursive at full degree, so entry j of
// each powers row matches monomial j. held[f] counts how often index f was picked; held[0], the
// factor 1, is never stored.
void GetFactorPowerRecursive(ResponseSurface &s, int k, int from, std::vector<int> &held,
                             int &count)
{
    if (k == 0) {
        for (int i = 1; i <= s.n; ++i)
            s.powers[(i - 1) * s.rows + count] = held[i];
        ++count;
        return;
    }
    for (int f = from; f <= s.n; ++f) {
        // The increment is undone after the call so that sibling branches see only the shared
        // prefix.
        ++held[f];
        GetFactorPowerRecursive(s, k - 1, f, held, count);
        --held[f];
    }
}

// Needs n, order and rows set and powers sized n * rows. The walk yields exactly rows monomials,
// since rows is C(n + order, order).
void GetFactorPower(ResponseSurface &s)
{
    std::vector<int> held(s.n + 1, 0);
    int count = 0;
    GetFactorPowerRecursive(s, s.order, 0, held, count);
}

const double *coefficients(const ResponseSurface &s, int r)
{
    // Responses lie one after another, rows * columns values each. The size_t cast keeps the
    // offset out of int arithmetic.
    return s.coefs.data() + static_cast<size_t>(r) * s.rows * s.columns;
}

// For the forms the value is v' C v with v = (1, x). For n = 1 and C = [[a, b], [c, d]] that is a
// + (b + c) x + d x^2. For polynomials it is the dot product of the coefficients with the
// monomials.
double EvalOneRSM(const ResponseSurface &s, int r)
{
    const double *C = coefficients(s, r), *v = s.work.data();
    double sum = 0.0;
    if (quadratic(s)) {
        for (int i = 0; i < s.rows; ++i) {
            double row = 0.0;
            for (int j = 0; j < s.columns; ++j)
                row += C[i * s.columns + j] * v[j];
            sum += v[i] * row;
        }
    } else {
        for (int j = 0; j < s.rows; ++j)
            sum += C[j] * v[j];
    }
    return sum;
}

// The work vector holds (1, x) for the quadratic forms, the monomials of
// degree order - 1 otherwise. a counts the inputs from 1.
double EvalOneRSMDu(const ResponseSurface &s, int r, int a)
{
    const double *C = coefficients(s, r), *v = s.work.data();
    double sum = 0.0;
    // For the forms x_a sits at index a of (1, x), so the derivative of v' C v along it is the sum
    // of (C[a][i] + C[i][a]) v[i]. With the n = 1 example this gives b + c + 2 d x.
    if (quadratic(s)) {
        for (int i = 0; i < s.rows; ++i)
            sum += (C[a * s.columns + i] + C[i * s.columns + a]) * v[i];
        return sum;
    }
    // The monomials holding x_a, divided by it, are the lower-degree list
    // in the same order.
    const int *p = s.powers.data() + (a - 1) * s.rows;
    // next walks the monomials of degree order - 1, and each monomial holding x_a maps onto the
    // next of them. For n = 1, order 3 the result is C1 + 2 C2 x + 3 C3 x^2.
    int next = 0;
    for (int j = 0; j < s.rows; ++j)
        if (p[j] > 0)
            sum += p[j] * C[j] * v[next++];
    return sum;
}

// The work vector holds the monomials of degree order - 2 (polynomials).
double EvalOneRSMD2u(const ResponseSurface &s, int r, int a, int b)
{
    const double *C = coefficients(s, r), *v = s.work.data();
    // The second derivative of a form is constant, so the work vector is not read. This is why
    // rsmevald2_ and rsmevalalld2_ leave it unfilled for the forms.
    if (quadratic(s))
        return C[a * s.columns + b] + C[b * s.columns + a];
    const int *pa = s.powers.data() + (a - 1) * s.rows;
    const int *pb = s.powers.data() + (b - 1) * s.rows;
    double sum = 0.0;
    int next = 0;
    for (int j = 0; j < s.rows; ++j) {
        // When a == b, each monomial holding x_a at least twice maps to the next lower one with
        // factor p (p - 1). Otherwise each monomial holding both inputs maps with factor pa pb.
        // For n = 1, order 3 this gives 2 C2 + 6 C3 x.
        if (a == b) {
            if (pa[j] >= 2)
                sum += pa[j] * (pa[j] - 1) * C[j] * v[next++];
        } else if (pa[j] > 0 && pb[j] > 0) {
            sum += pa[j] * pb[j] * C[j] * v[next++];
        }
    }
    return sum;
}

// The record of a handle after the checks of an evaluator, or nullptr
// after the first failing one's line.
ResponseSurface *checked(const char *who, int handle, int response)
{
    // A freed record fails here as well, since its inUse is false.
    if (handle < 0 || handle >= static_cast<int>(g_surfaces.size()) || !g_surfaces[handle].inUse) {
        vkrfprintf(stderr, "\n\nCall to %s with invalid index %d\n", who, handle);
        return nullptr;
    }
    ResponseSurface &s = g_surfaces[handle];
    // Response 0 and values below -1 are refused. -1 selects all responses; 1 to responses selects
    // one.
    if (response == 0 || response < -1 || response > s.responses) {
        vkrfprintf(stderr, "\n\nCall to %s with invalid response index %d\n", who, response);
        return nullptr;
    }
    return &s;
}

// Work vector for derivatives of the given order (0 value, 1, 2).
void fillWork(ResponseSurface &s, const double *x, int derivative)
{
    // The forms use (1, x) whatever the derivative order.
    if (quadratic(s)) {
        s.work[0] = 1.0;
        for (int i = 0; i < s.n; ++i)
            s.work[i + 1] = x[i];
        return;
    }
    // Order is at least 3 here, so order - derivative stays at least 1.
    CreateRsmNewInputVector(x, s.n, s.order - derivative, s.work.data());
}

// Responses to evaluate: all of them for -1, else the one asked for.
int firstResponse(int response) { return response == -1 ? 0 : response - 1; }
// With firstResponse this gives the half-open range [first, last). -1 gives 0 to responses - 1;
// response 2 gives only index 1. Results are written one after another in that order.
int lastResponse(const ResponseSurface &s, int response)
{
    return response == -1 ? s.responses : response;
}

ResponseSurface &CreateRsmSpace()
{
    // The lowest slot not in use is reused; a new one is appended only when every slot is taken.
    int h = 0;
    const int count = static_cast<int>(g_surfaces.size());
    while (h < count && g_surfaces[h].inUse)
        ++h;
    if (h == count)
        g_surfaces.emplace_back();
    if (!g_registered) {
        g_registered = true;
        VkrInstallAtEnd(freeAllAtEnd, 0);
    }
    ResponseSurface &s = g_surfaces[h];
    // The slot is reset to a default record so that nothing of a former surface survives. inUse
    // stays false until rsminit_ has filled it.
    s = ResponseSurface();
    s.handle = h;
    return s;
}

}  // namespace

int rsmGetNewInputDim(int n, int m)
{
    if (n < 0 || m < 0)
        return -1;
    const long long count = initNewInputDimRecursive(n, m);
    // Example: n = 2, m = 2 gives C(4, 2) - 1 = 5. A 0 from the counter, meaning overflow, becomes
    // -1.
    return count > 0 ? static_cast<int>(count - 1) : -1;
}

const ResponseSurface *GetResponseSurface(int handle)
{
    // Freed records are returned too; the caller must look at inUse.
    if (handle < 0 || handle >= static_cast<int>(g_surfaces.size()))
        return nullptr;
    return &g_surfaces[handle];
}

int ResponseSurfaceCount() { return static_cast<int>(g_surfaces.size()); }

extern "C" {

int rsminit_(const int *order, const int *inputs, const int *responses, double ***coefficients,
             char **inputNames, char **responseNames)
{
    // coefficients[r][i][j] is read for every response, row and column, so the caller's arrays
    // must have the rows x columns shape computed here.
    const int m = *order, n = *inputs, R = *responses;
    const int rows = n < 0 ? -1 : rowsOf(m, n);
    // Polynomials keep one coefficient per monomial, hence one column.
    const int columns = m <= 2 ? n + 1 : 1;
    // The total size is computed in double so that an int product cannot wrap before the
    // comparison.
    if (m < 0 || rows < 0 || R < 0 ||
        static_cast<double>(R) * rows * columns * sizeof(double) > static_cast<double>(SIZE_MAX) / 2) {
        vkrfprintf(stderr,
                   "\n\nCall to rsminit with invalid sizes (order %d, %d inputs, %d responses).\n",
                   m, n, R);
        return -1;
    }
    ResponseSurface *s = nullptr;
    try {
        s = &CreateRsmSpace();
        s->order = m;
        s->n = n;
        s->responses = R;
        s->rows = rows;
        s->columns = columns;
        s->work.assign(rows, 0.0);
        s->coefs.resize(static_cast<size_t>(R) * rows * columns);
        if (m >= 3)
            s->powers.assign(static_cast<size_t>(n) * rows, 0);
        for (int i = 0; inputNames && i < n; ++i)
            s->inputNames.emplace_back(inputNames[i] ? inputNames[i] : "");
        for (int r = 0; responseNames && r < R; ++r)
            s->responseNames.emplace_back(responseNames[r] ? responseNames[r] : "");
    } catch (const std::bad_alloc &) {
        MemoryError("CreateRsmSpace");
    }
    // Copied response after response, row after row: the layout that coefficients() reads.
    double *c = s->coefs.data();
    for (int r = 0; r < R; ++r)
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < columns; ++j)
                *c++ = coefficients[r][i][j];
    // Only now does the handle pass checked(). The powers table is filled right after.
    s->inUse = true;
    if (m >= 3)
        GetFactorPower(*s);
    return s->handle;
}

int rsmeval_(const int *handle, const int *response, const double *inputs, double *results)
{
    ResponseSurface *s = checked("rsmeval", *handle, *response);
    if (!s)
        return 0;
    // results must hold one value per selected response.
    fillWork(*s, inputs, 0);
    for (int r = firstResponse(*response); r < lastResponse(*s, *response); ++r)
        *results++ = EvalOneRSM(*s, r);
    return 1;
}

int rsmevald_(const int *handle, const int *response, const int *direction, const double *inputs,
              double *results)
{
    ResponseSurface *s = checked("rsmevald", *handle, *response);
    if (!s)
        return 0;
    // Directions count from 1, like the input index a of EvalOneRSMDu.
    if (*direction < 1 || *direction > s->n) {
        vkrfprintf(stderr, "\n\nCall to rsmevald with invalid axis direction %d\n", *direction);
        return 0;
    }
    fillWork(*s, inputs, 1);
    for (int r = firstResponse(*response); r < lastResponse(*s, *response); ++r)
        *results++ = EvalOneRSMDu(*s, r, *direction);
    return 1;
}

int rsmevald2_(const int *handle, const int *response, const int *directions,
               const double *inputs, double *results)
{
    ResponseSurface *s = checked("rsmevald2", *handle, *response);
    if (!s)
        return 0;
    const char *which[] = {"first", "second"};
    for (int k = 0; k < 2; ++k)
        if (directions[k] < 1 || directions[k] > s->n) {
            vkrfprintf(stderr, "\n\nCall to rsmevald2 with invalid %s axis direction %d\n",
                       which[k], directions[k]);
            return 0;
        }
    if (!quadratic(*s))
        fillWork(*s, inputs, 2);
    for (int r = firstResponse(*response); r < lastResponse(*s, *response); ++r)
        *results++ = EvalOneRSMD2u(*s, r, directions[0], directions[1]);
    return 1;
}

int rsmevalalld_(const int *handle, const int *response, const double *inputs, double *results)
{
    ResponseSurface *s = checked("rsmevalalld", *handle, *response);
    if (!s)
        return 0;
    fillWork(*s, inputs, 1);
    // Results are response-major, with n partial derivatives for each response.
    for (int r = firstResponse(*response); r < lastResponse(*s, *response); ++r)
        for (int a = 1; a <= s->n; ++a)
            *results++ = EvalOneRSMDu(*s, r, a);
    return 1;
}

int rsmevalalld2_(const int *handle, const int *response, const double *inputs, double *results)
{
    ResponseSurface *s = checked("rsmevalalld2", *handle, *response);
    if (!s)
        return 0;
    if (!quadratic(*s))
        fillWork(*s, inputs, 2);
    // Only the upper triangle a <= b is written, n (n + 1) / 2 values per response. For n = 2 the
    // order is (1,1), (1,2), (2,2).
    for (int r = firstResponse(*response); r < lastResponse(*s, *response); ++r)
        for (int a = 1; a <= s->n; ++a)
            for (int b = a; b <= s->n; ++b)
                *results++ = EvalOneRSMD2u(*s, r, a, b);
    return 1;
}

void rsmfree_(const int *handle)
{
    if (*handle < 0 || *handle >= static_cast<int>(g_surfaces.size())) {
        vkrfprintf(stderr, "\n\nCall to rsmfree with invalid index %d\n", *handle);
        return;
    }
    ResponseSurface &s = g_surfaces[*handle];
    // Freeing an already free handle does nothing and prints nothing.
    if (!s.inUse)
        return;
    const int h = s.handle;
    // The reset releases the coefficients and names but keeps the handle, so the slot can be
    // reused.
    s = ResponseSurface();
    s.handle = h;
}

void rsmfreelist_(const int *order, const int *inputs, const int *responses,
                  double ***coefficients)
{
    // Frees arrays laid out as rsmread_ builds them: calloc for the lists, malloc per row. rows is
    // recomputed from order and inputs, so these must match the arrays passed.
    if (!coefficients)
        return;
    const int rows = rowsOf(*order, *inputs);
    for (int r = 0; r < *responses; ++r) {
        if (!coefficients[r])
            continue;
        for (int i = 0; i < rows; ++i)
            std::free(coefficients[r][i]);
        std::free(coefficients[r]);
    }
    std::free(coefficients);
}

void FreeAllRSM(void)
{
    // Swapping with an empty vector releases the capacity too. Every handle becomes invalid, and
    // clearing g_registered lets the next creation install the hook again.
    std::vector<ResponseSurface>().swap(g_surfaces);
    g_registered = false;
}

}  // extern "C"
