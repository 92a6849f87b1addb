// Response surfaces: quadratic forms and polynomials against direct
// evaluation with their derivatives, result layouts for all responses,
// refusals with their lines, freeing and handle reuse.
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tables/vkr_rsm.h"
#include "tests/tables/spline_fixture.h"

namespace {

using splinetest::SplineTest;
using ResponseSurfaces = SplineTest;

// Coefficient lists as the file reader hands them out: malloc'd rows.
struct Lists {
    // order is the polynomial degree, n the number of inputs and R the number of responses; each
    // response gets a block of rows × columns.
    int order, n, R, rows, columns;
    // list[r][i][j] is row i, column j of response r's coefficients.
    double ***list;

    Lists(int order_, int n_, int R_, int rows_, int columns_, const std::vector<double> &c)
        : order(order_), n(n_), R(R_), rows(rows_), columns(columns_)
    {
        // Fills the blocks from c in response, row, column order, so c must hold R·rows·columns
        // values.
        list = static_cast<double ***>(std::malloc(sizeof(double **) * R));
        size_t k = 0;
        for (int r = 0; r < R; ++r) {
            list[r] = static_cast<double **>(std::malloc(sizeof(double *) * rows));
            for (int i = 0; i < rows; ++i) {
                list[r][i] = static_cast<double *>(std::malloc(sizeof(double) * columns));
                for (int j = 0; j < columns; ++j) list[r][i][j] = c[k++];
            }
        }
    }
    // The rows go back through rsmfreelist_ with the same sizes they were built with.
    ~Lists() { rsmfreelist_(&order, &n, &R, list); }
    int create(char **inputs = nullptr, char **responses = nullptr) const
    {
        // The name arrays may be null; rsminit_ returns the handle, or -1 when it refuses.
        return rsminit_(&order, &n, &R, list, inputs, responses);
    }
};

std::vector<double> Random(size_t count, unsigned seed)
{
    // A fixed seed, so the same arguments always yield the same values in [-2, 2).
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-2, 2);
    std::vector<double> v(count);
    for (double &x : v) x = u(rng);
    return v;
}

// The exponents of the monomials of degree m at most, in the surfaces' order.
std::vector<std::vector<int>> Monomials(int n, int m)
{
    std::vector<std::vector<int>> out;
    // powers[0] counts picks of a slot standing for the constant. Picking it spends degree without
    // raising any input, and it is dropped when the exponent vector is emitted.
    std::vector<int> powers(n + 1, 0);
    std::function<void(int, int)> walk = [&](int left, int from) {
        if (left == 0) {
            out.emplace_back(powers.begin() + 1, powers.end());
            return;
        }
        // Picks never decrease (s starts at from), so each multiset appears once. For n = 2, m = 2
        // the order is 1, x1, x2, x1², x1x2, x2². For one input it is 1, x, x², ..., matching the
        // cubic test's coefficients.
        for (int s = from; s <= n; ++s) {
            ++powers[s];
            walk(left - 1, s);
            --powers[s];
        }
    };
    // Exactly m picks are made, giving C(n + m, m) monomials.
    walk(m, 0);
    return out;
}

// d/dx_a^da d/dx_b^db of the polynomial, a and b from 0 (-1: none).
double Polynomial(const std::vector<double> &c, const std::vector<std::vector<int>> &mono,
                  const std::vector<double> &x, int a = -1, int b = -1)
{
    double sum = 0;
    for (size_t j = 0; j < mono.size(); ++j) {
        // Works on a copy, since taking a derivative lowers the exponents.
        std::vector<int> p = mono[j];
        double factor = c[j];
        // Multiplies by the exponent, then lowers it. For a == b this gives p(p − 1), so x1²
        // differentiated twice in x1 gives 2.
        for (int d : {a, b})
            if (d >= 0) factor *= p[d]--;
        // A zero factor means the derivative removed the term; skipping it also keeps pow away
        // from a negative exponent.
        if (factor == 0) continue;
        for (size_t i = 0; i < x.size(); ++i) factor *= std::pow(x[i], p[i]);
        sum += factor;
    }
    return sum;
}

TEST_F(ResponseSurfaces, OneInputCubic)
{
    const std::vector<double> c = {1, -2, 0.5, 3};
    // Order 3, one input, one response: four rows of one column holding the coefficients of 1, x,
    // x² and x³.
    const Lists l(3, 1, 1, 4, 1, c);
    const int h = l.create();
    ASSERT_EQ(h, 0);
    // -1 selects all responses; responses and directions count from 1; each successful call
    // returns 1.
    const int all = -1, first = 1, dir = 1, dirs[2] = {1, 1};
    for (double x : {-1.5, 0.0, 0.3, 2.0}) {
        double v, d, dd;
        EXPECT_EQ(rsmeval_(&h, &all, &x, &v), 1);
        EXPECT_EQ(rsmevald_(&h, &first, &dir, &x, &d), 1);
        EXPECT_EQ(rsmevald2_(&h, &all, dirs, &x, &dd), 1);
        EXPECT_DOUBLE_EQ(v, c[0] + c[1] * x + c[2] * x * x + c[3] * x * x * x);
        EXPECT_DOUBLE_EQ(d, c[1] + 2 * c[2] * x + 3 * c[3] * x * x);
        EXPECT_DOUBLE_EQ(dd, 2 * c[2] + 6 * c[3] * x);
    }
}

TEST_F(ResponseSurfaces, QuadraticFormsAgreeWithTheirMatrices)
{
    // 2 x1 x2 from the two off-diagonal entries, whatever the inputs.
    const Lists cross(2, 2, 1, 3, 3, {0, 0, 0, 0, 0, 1, 0, 1, 0});
    const int h = cross.create();
    const int all = -1, one = 1, twelve[2] = {1, 2};
    const double x[2] = {1.5, -4};
    double v, d, dd;
    EXPECT_EQ(rsmeval_(&h, &all, x, &v), 1);
    EXPECT_EQ(rsmevald_(&h, &all, &one, x, &d), 1);
    EXPECT_EQ(rsmevald2_(&h, &all, twelve, x, &dd), 1);
    // Entries C(1,2) and C(2,1) are 1 over the vector (1, x1, x2), so v = 2·1.5·(−4) = −12, d/dx1
    // = 2·x2 = −8 and the mixed second derivative is 2.
    EXPECT_EQ(v, 2 * 1.5 * -4);
    EXPECT_EQ(d, 2 * -4);
    EXPECT_EQ(dd, 2);

    // Three inputs, two responses, full matrices: v'Cv, (C + C')v.
    const int n = 3, R = 2, m = n + 1;
    // m = n + 1 because the vector w puts 1 before the inputs.
    const std::vector<double> c = Random(R * m * m, 3);
    // Orders 0, 1 and 2 each receive the same full (n + 1) × (n + 1) matrices and must give the
    // same quadratic form.
    for (int order = 0; order <= 2; ++order) {
        const Lists l(order, n, R, m, m, c);
        const int s = l.create();
        const std::vector<double> in = {0.4, -1.2, 2.5}, w = {1, 0.4, -1.2, 2.5};
        // Output layouts: one value per response; n first derivatives per response; and per
        // response the n(n + 1)/2 = 6 pairs with a ≤ b, in the order (1,1), (1,2), (1,3), (2,2),
        // and so on.
        std::vector<double> val(R), d1(R * n), d2(R * 6);
        EXPECT_EQ(rsmeval_(&s, &all, in.data(), val.data()), 1);
        EXPECT_EQ(rsmevalalld_(&s, &all, in.data(), d1.data()), 1);
        EXPECT_EQ(rsmevalalld2_(&s, &all, in.data(), d2.data()), 1);
        for (int r = 0; r < R; ++r) {
            auto C = [&](int i, int j) { return c[r * m * m + i * m + j]; };
            double q = 0;
            for (int i = 0; i < m; ++i)
                for (int j = 0; j < m; ++j) q += w[i] * C(i, j) * w[j];
            EXPECT_NEAR(val[r], q, 1e-12);
            int k = 0;
            for (int a = 1; a <= n; ++a) {
                double g = 0;
                for (int i = 0; i < m; ++i) g += (C(a, i) + C(i, a)) * w[i];
                EXPECT_NEAR(d1[r * n + a - 1], g, 1e-12);
                for (int b = a; b <= n; ++b) EXPECT_EQ(d2[r * 6 + k++], C(a, b) + C(b, a));
            }
            const int response = r + 1;
            double single;
            // Asking for one response returns the same number as its slot in the all-responses
            // result.
            EXPECT_EQ(rsmeval_(&s, &response, in.data(), &single), 1);
            EXPECT_EQ(single, val[r]);
        }
        // Releases this order's handle before the next order is built.
        rsmfree_(&s);
    }
}

TEST_F(ResponseSurfaces, PolynomialsAgreeWithDirectEvaluation)
{
    const int all = -1;
    for (int n : {1, 2, 3}) {
        for (int order : {3, 4, 5}) {
            const std::vector<std::vector<int>> mono = Monomials(n, order);
            const int rows = static_cast<int>(mono.size());
            // rsmGetNewInputDim counts the monomials without the constant.
            EXPECT_EQ(rsmGetNewInputDim(n, order) + 1, rows);
            const int R = 2;
            const std::vector<double> c = Random(R * rows, 10 * n + order);
            const Lists l(order, n, R, rows, 1, c);
            const int h = l.create();
            ASSERT_GE(h, 0);
            const std::vector<double> x = Random(n, n + order + 100);
            std::vector<double> v(R), d1(R * n), d2(R * n * (n + 1) / 2);
            ASSERT_EQ(rsmeval_(&h, &all, x.data(), v.data()), 1);
            ASSERT_EQ(rsmevalalld_(&h, &all, x.data(), d1.data()), 1);
            ASSERT_EQ(rsmevalalld2_(&h, &all, x.data(), d2.data()), 1);
            for (int r = 0; r < R; ++r) {
                // Response r's coefficients are the r-th run of rows values in c.
                const std::vector<double> cr(c.begin() + r * rows, c.begin() + (r + 1) * rows);
                EXPECT_NEAR(v[r], Polynomial(cr, mono, x), 1e-10);
                int k = 0;
                for (int a = 0; a < n; ++a) {
                    EXPECT_NEAR(d1[r * n + a], Polynomial(cr, mono, x, a), 1e-10);
                    const int dir = a + 1, response = r + 1;
                    double single;
                    EXPECT_EQ(rsmevald_(&h, &response, &dir, x.data(), &single), 1);
                    EXPECT_EQ(single, d1[r * n + a]);
                    for (int b = a; b < n; ++b) {
                        const double expected = Polynomial(cr, mono, x, a, b);
                        EXPECT_NEAR(d2[r * n * (n + 1) / 2 + k++], expected, 1e-9)
                            << n << " " << order << " " << a << b;
                        // The directions are given in reverse order; the mixed derivative must not
                        // depend on it.
                        const int dirs[2] = {b + 1, a + 1};
                        EXPECT_EQ(rsmevald2_(&h, &response, dirs, x.data(), &single), 1);
                        EXPECT_NEAR(single, expected, 1e-9);
                    }
                }
            }
            // Releases all surfaces before the next size combination.
            FreeAllRSM();
        }
    }
}

TEST_F(ResponseSurfaces, RefusalsFreeingAndReuse)
{
    char a[] = "a", b[] = "b", y[] = "y";
    char *inputs[] = {a, b}, *outputs[] = {y};
    const Lists l(2, 2, 1, 3, 3, std::vector<double>(9, 1.0));
    const int h = l.create(inputs, outputs);
    // A second surface built from the same lists gets the next handle, 1.
    const int second = l.create();
    ASSERT_EQ(h, 0);
    ASSERT_EQ(second, 1);
    // The names are stored as strings; a surface built without names has none.
    EXPECT_EQ(GetResponseSurface(h)->inputNames, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(GetResponseSurface(h)->responseNames, (std::vector<std::string>{"y"}));
    EXPECT_TRUE(GetResponseSurface(second)->inputNames.empty());

    const int bad = 5, all = -1, zero = 0, minus2 = -2, two = 2, one = 1, three = 3;
    const int d03[2] = {0, 1}, d13[2] = {1, 3};
    const double x[2] = {1, 1};
    // The sentinel 42 shows that no refused call writes into the result.
    double r[6] = {42, 42, 42, 42, 42, 42};
    // The calls run as the array is built, in order, so their messages concatenate in that order.
    // The index is checked first, then the response, then the directions: response −2 is reported
    // before direction 3, and response 2 before direction 3.
    const struct {
        int status;
        const char *message;
    } cases[] = {
        {rsmeval_(&bad, &all, x, r), "\n\nCall to rsmeval with invalid index 5\n"},
        {rsmevald_(&bad, &all, &one, x, r), "\n\nCall to rsmevald with invalid index 5\n"},
        {rsmevald2_(&bad, &all, d13, x, r), "\n\nCall to rsmevald2 with invalid index 5\n"},
        {rsmevalalld_(&bad, &all, x, r), "\n\nCall to rsmevalalld with invalid index 5\n"},
        {rsmevalalld2_(&bad, &all, x, r), "\n\nCall to rsmevalalld2 with invalid index 5\n"},
        {rsmeval_(&h, &zero, x, r), "\n\nCall to rsmeval with invalid response index 0\n"},
        {rsmevald_(&h, &minus2, &three, x, r),
         "\n\nCall to rsmevald with invalid response index -2\n"},
        {rsmevald2_(&h, &two, d13, x, r), "\n\nCall to rsmevald2 with invalid response index 2\n"},
        {rsmevalalld_(&h, &two, x, r), "\n\nCall to rsmevalalld with invalid response index 2\n"},
        {rsmevalalld2_(&h, &zero, x, r),
         "\n\nCall to rsmevalalld2 with invalid response index 0\n"},
        {rsmevald_(&h, &all, &three, x, r), "\n\nCall to rsmevald with invalid axis direction 3\n"},
        {rsmevald2_(&h, &all, d03, x, r),
         "\n\nCall to rsmevald2 with invalid first axis direction 0\n"},
        {rsmevald2_(&h, &all, d13, x, r),
         "\n\nCall to rsmevald2 with invalid second axis direction 3\n"},
    };
    std::string expected;
    for (const auto &c : cases) {
        // Every refusal returns 0.
        EXPECT_EQ(c.status, 0) << c.message;
        expected += c.message;
    }
    EXPECT_EQ(TakeErr(), expected);
    for (double v : r) EXPECT_EQ(v, 42);

    rsmfree_(&h);
    rsmfree_(&h);  // already free: nothing
    // An unknown handle does produce a message, unlike freeing one that is already free.
    rsmfree_(&bad);
    // The freed handle no longer answers.
    EXPECT_EQ(rsmeval_(&h, &all, x, r), 0);
    EXPECT_EQ(TakeErr(), "\n\nCall to rsmfree with invalid index 5\n"
                         "\n\nCall to rsmeval with invalid index 0\n");
    EXPECT_EQ(l.create(), h);  // the freed slot again

    // Sizes beyond an int of monomials, or negative, are refused.
    const int big = 40, negative = -1;
    // The lists can be null here because these sizes are refused first.
    EXPECT_EQ(rsminit_(&big, &big, &one, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(rsminit_(&two, &negative, &one, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(TakeErr(),
              "\n\nCall to rsminit with invalid sizes (order 40, 40 inputs, 1 responses).\n"
              "\n\nCall to rsminit with invalid sizes (order 2, -1 inputs, 1 responses).\n");
}

}  // namespace
