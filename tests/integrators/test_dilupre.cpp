// The incomplete-LU preconditioner: its parameter and length checks, the
// grouped difference quotients of its Jacobian, and its solve, which with
// full fill and no dropping inverts the iteration matrix, pivoting or not.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "integrators/sparsekit/vkr_sparsekit.h"
#include "runtime/vkr_runflags.h"
#include "tests/integrators/dae_fixture.h"
#include "tests/runtime/message_capture.h"

namespace {

using daetest::DaeSystem;
using vkrtest::MessageCapture;

// The runtime's settings for n unknowns.
struct Params {
    // Built from FillWorkingArrays with the runtime defaults for n unknowns. The preconditioner's
    // real and integer work lengths are then read from iwork[26] and iwork[27], so the tests start
    // from exactly the sizes the runtime would set.
    std::vector<int> ipar = std::vector<int>(30, 0);
    std::vector<double> rpar = std::vector<double>(4, 0.0);
    int lwp = 0, liwp = 0;

    explicit Params(int n)
    {
        std::vector<int> info(20), iwork(n + 40);
        std::vector<double> rwork(40);
        int lrw = 0, liw = 0;
        FillWorkingArrays(ipar.data(), rpar.data(), info.data(), iwork.data(), rwork.data(), &lrw,
                          &liw, n);
        lwp = iwork[26];
        liwp = iwork[27];
    }
};

TEST(Dspsetup, ChecksEachParameterThenTheLengths)
{
    struct Case {
        const char *name;
        std::function<void(Params &)> spoil;
        int ierr;
    };
    const Case cases[] = {
        {"runtime defaults", [](Params &) {}, 0},
        {"lower bandwidth", [](Params &p) { p.ipar[0] = 0; }, 1},
        {"upper bandwidth", [](Params &p) { p.ipar[1] = 0; }, 2},
        {"Jacobian room", [](Params &p) { p.ipar[2] = 1; }, 3},
        {"factor room", [](Params &p) { p.ipar[3] = 1; }, 4},
        {"ILU0", [](Params &p) { p.ipar[4] = 3; }, 5},
        {"fill", [](Params &p) { p.ipar[5] = -1; }, 6},
        {"reordering", [](Params &p) { p.ipar[6] = 2; }, 7},
        {"row scaling", [](Params &p) { p.ipar[7] = 2; }, 8},
        {"norm", [](Params &p) { p.ipar[8] = 3; }, 9},
        {"output", [](Params &p) { p.ipar[9] = 2; }, 10},
        {"column scaling", [](Params &p) { p.ipar[10] = -1; }, 11},
        {"output unit", [](Params &p) { p.ipar[9] = 1; }, 12},
        {"drop tolerance", [](Params &p) { p.rpar[0] = -1.0; }, 21},
        {"pivot tolerance", [](Params &p) { p.rpar[1] = -1.0; }, 22},
        {"pivot tolerance unused by ILUT",
         [](Params &p) {
             // With ILUT selected in ipar[4], a negative pivot tolerance is not rejected.
             p.rpar[1] = -1.0;
             p.ipar[4] = 1;
         },
         0},
        {"real length", [](Params &p) { --p.lwp; }, 30},
        {"integer length", [](Params &p) { --p.liwp; }, 31},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int n = 10;
        Params p(n);
        c.spoil(p);
        // -99 and -1 are sentinels, so a value that was never written shows up.
        int ierr = -99, lwpMin = -1, liwpMin = -1;
        dspsetup(&n, &p.lwp, &p.liwp, p.rpar.data(), p.ipar.data(), &ierr, &lwpMin, &liwpMin);
        EXPECT_EQ(ierr, c.ierr);
        if (std::string(c.name) == "runtime defaults") {
            // The runtime sizes the arrays to the minimum.
            EXPECT_EQ(lwpMin, p.lwp);
            EXPECT_EQ(liwpMin, p.liwp);
        }
        // When the real length fails, the integer minimum is expected to stay unwritten.
        if (ierr == 30) {
            EXPECT_EQ(liwpMin, -1);
        }
    }
}

// G = M y + y' - b with a sparse unsymmetric M: the iteration matrix is
// M + cj I, here with small leading diagonal entries.
const double kM[6][6] = {{1e-3, 2, 0, 0, 1, 0}, {3, 1e-3, 0, 4, 0, 0}, {0, 1, 5, 0, 0, 2},
                         {0, 0, 1, 6, 0, 0},    {1, 0, 0, 2, 7, 1},    {0, 0, 3, 0, 1, 8}};
int g_evaluations = 0;

// Computes d = M·y + y' - 1, so ∂d/∂y = M and ∂d/∂y' = I; this gives the iteration matrix M +
// cj·I. Each call is counted.
void linearResidual(double, const double *y, const double *yp, double *d, int *)
{
    ++g_evaluations;
    for (int i = 0; i < 6; ++i) {
        d[i] = yp[i] - 1.0;
        for (int j = 0; j < 6; ++j) d[i] += kM[i][j] * y[j];
    }
}

TEST(Dpsolilu, WithFullFillThePreconditionerSolvesTheIterationMatrix)
{
    struct Case {
        const char *name;
        int ipremeth, ireorder, isrnorm, jscalcol;
    };
    const Case cases[] = {
        {"ILUT plain", 1, 0, 0, 0},
        {"ILUT scaled and reordered", 1, 1, 1, 1},
        {"ILUTP plain", 2, 0, 0, 0},
        {"ILUTP scaled and reordered", 2, 1, 1, 1},
    };
    const int n = 6;
    // A small cj leaves the leading diagonal near 1e-3 against off-diagonal entries of 2 and 3, so
    // the pivoting and plain variants are both tested hard.
    const double cj = 1e-4;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DaeSystem sys(n, n, linearResidual);
        Params p(n);
        p.ipar[4] = c.ipremeth;
        p.ipar[5] = n;  // full fill
        p.ipar[6] = c.ireorder;
        p.ipar[7] = c.isrnorm;
        p.ipar[10] = c.jscalcol;
        p.rpar[0] = 0.0;   // no dropping
        p.rpar[1] = 10.0;  // pivot whenever a larger entry is in the row
        std::vector<double> wp(p.lwp), wk(n), y(n, 0.5), yp(n, 0.0), savr(n), rewt(n);
        std::vector<int> iwp(p.liwp);
        // The weights vary from row to row, e.g. 10 for row 0 and 1/1.1 for row 1, so any scaling
        // of the quotients has an effect.
        for (int i = 0; i < n; ++i) rewt[i] = 1.0 / (0.1 + i);
        int flag = 1;
        // savr holds the residual at the base point, which the difference quotients subtract from.
        linearResidual(0.0, y.data(), yp.data(), savr.data(), &flag);
        // h is set to 1/cj.
        double t = 0.0, h = 1.0 / cj, cjv = cj;
        int ires = 0, ier = -1, neq = n;
        djacilu(sys.get(), &ires, &neq, &t, y.data(), yp.data(), rewt.data(), savr.data(), wk.data(),
                &h, &cjv, wp.data(), iwp.data(), &ier, p.rpar.data(), p.ipar.data());
        ASSERT_EQ(ier, 0);
        ASSERT_EQ(ires, 0);
        // The solve works with the weights DASKR hands it: scaled by 1/sqrt(n).
        std::vector<double> wght(n), b = {1, -2, 3, 0.5, -1, 2}, x = b;
        for (int i = 0; i < n; ++i) wght[i] = rewt[i] / std::sqrt(static_cast<double>(n));
        double eplin = 0.0;
        dpsolilu(&neq, &t, y.data(), yp.data(), savr.data(), wk.data(), &cjv, wght.data(),
                 wp.data(), iwp.data(), x.data(), &eplin, &ier, p.rpar.data(), p.ipar.data());
        ASSERT_EQ(ier, 0);
        for (int i = 0; i < n; ++i) {
            // Checks that (M + cj·I)·x reproduces b row by row.
            double ax = cj * x[i];
            for (int j = 0; j < n; ++j) ax += kM[i][j] * x[j];
            // Exact but for the difference quotients' own error.
            EXPECT_NEAR(ax, b[i], 1e-6) << "row " << i;
        }
    }
}

TEST(Djacilu, DifferenceQuotientsTakeOneEvaluationPerColumnGroup)
{
    struct Case {
        const char *name;
        int bandwidth;
        int evaluations;
        int entries;
    };
    // A dense residual: every equation depends on every unknown, so the
    // band decides which entries are kept.
    const int n = 10;
    // For the full band, every column is its own group: 10 evaluations and 100 entries. For the
    // tridiagonal band, columns three apart do not overlap, which makes 3 groups and 3·10 - 2 = 28
    // entries.
    const Case cases[] = {{"full band", n - 1, n, n * n}, {"tridiagonal", 1, 3, 3 * n - 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        DaeSystem sys(n, n, [&calls](double, const double *y, const double *yp, double *d, int *) {
            ++calls;
            double sum = 0.0;
            for (int j = 0; j < n; ++j) sum += y[j] * (j + 1);
            // Every d[i] depends on every y[j] through sum, so which entries are stored depends
            // only on the band.
            for (int i = 0; i < n; ++i) d[i] = yp[i] + 10.0 * y[i] + 0.01 * sum;
        });
        Params p(n);
        p.ipar[0] = p.ipar[1] = c.bandwidth;
        // ipar[29] starts at 7, so the test can see that the evaluations are added to it rather
        // than stored in it.
        p.ipar[29] = 7;
        std::vector<double> wp(p.lwp), wk(n), y(n, 1.0), yp(n, 0.0), savr(n), rewt(n, 1e3);
        std::vector<int> iwp(p.liwp);
        int flag = 1;
        // savr is evaluated before calls is reset, so only the evaluations made during the set-up
        // are counted.
        sys->residual(sys.get(), 0.0, y.data(), yp.data(), savr.data(), &flag);
        calls = 0;
        double t = 0.0, h = 0.01, cj = 100.0;
        int ires = 0, ier = -1, neq = n;
        djacilu(sys.get(), &ires, &neq, &t, y.data(), yp.data(), rewt.data(), savr.data(), wk.data(),
                &h, &cj, wp.data(), iwp.data(), &ier, p.rpar.data(), p.ipar.data());
        ASSERT_EQ(ier, 0);
        EXPECT_EQ(calls, c.evaluations);
        EXPECT_EQ(p.ipar[29], 7 + c.evaluations);
        // iwp[n] - 1 is read as the number of stored entries, taken from the 1-based row-pointer
        // end.
        EXPECT_EQ(iwp[n] - 1, c.entries);
        EXPECT_EQ(p.ipar[19], 1);
    }
}

TEST(Djacilu, SettingsTheSolveCannotUseFailTheSetUp)
{
    struct Case {
        const char *name;
        std::function<void(Params &)> spoil;
        int ier, ires;
        std::string message;
    };
    const int n = 3;
    const Case cases[] = {
        {"ILU0", [](Params &p) { p.ipar[4] = 3; }, 5, -2, ""},
        {"MILU0", [](Params &p) { p.ipar[4] = 4; }, 5, -2, ""},
        {"no method", [](Params &p) { p.ipar[4] = 9; }, 5, -2, ""},
        {"Jacobian room below two", [](Params &p) { p.ipar[2] = 1; }, 3, -2, ""},
        {"output only",
         [](Params &p) {
             p.ipar[9] = 1;
             p.ipar[28] = 6;
         },
         1, -2, ""},
        {"Jacobian room exceeded", [](Params &p) { p.ipar[2] = 2; }, 1, -2,
         "\nDJCAL -- More storage neeeded for Jacobian\n\nIncrease LENPFAC\n"
         "\nStorage exceeded at (i,j)=(1,3)\n\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DaeSystem sys(n, n, [](double, const double *y, const double *yp, double *d, int *) {
            for (int i = 0; i < 3; ++i) d[i] = yp[i] + y[0] + 2 * y[1] + 3 * y[2] + i * y[i];
        });
        Params p(n);
        c.spoil(p);
        // Fixed lengths of 200 are used in place of the runtime sizes, so the only limits are the
        // ones each case sets.
        std::vector<double> wp(200), wk(n), y(n, 1.0), yp(n, 0.0), savr(n, 0.0), rewt(n, 1.0);
        std::vector<int> iwp(200);
        double t = 0.0, h = 0.1, cj = 10.0;
        int ires = 0, ier = 0, neq = n;
        MessageCapture capture;
        djacilu(sys.get(), &ires, &neq, &t, y.data(), yp.data(), rewt.data(), savr.data(), wk.data(),
                &h, &cj, wp.data(), iwp.data(), &ier, p.rpar.data(), p.ipar.data());
        EXPECT_EQ(ier, c.ier);
        EXPECT_EQ(ires, c.ires);
        EXPECT_EQ(capture.err(), c.message);
        // Nor does the solve run on such settings.
        if (c.ier == 5 || c.ier == 3) {
            std::vector<double> b(n, 1.0), wght(n, 1.0);
            double eplin = 0.0;
            int psolIer = 0;
            dpsolilu(&neq, &t, y.data(), yp.data(), savr.data(), wk.data(), &cj, wght.data(),
                     wp.data(), iwp.data(), b.data(), &eplin, &psolIer, p.rpar.data(),
                     p.ipar.data());
            // A negative error code shows that the solve refuses to run on a set-up that failed.
            EXPECT_LT(psolIer, 0);
        }
    }
}

TEST(Djilu, ExplainsTheErrorsOfTheFactorisation)
{
    // A zero row and a negative fill, by name of the method.
    struct Case {
        const char *name;
        char method[9];
        int lfil;
        std::string message;
    };
    const Case cases[] = {
        {"ILUT fill", "ILUT    ", -1,
         "\n\nDJILU -- Error return from ILUT:ierr=-4\n\nierr=-4 --> Illegal value for LFILILUT.\n"},
        {"ILUTP zero row", "ILUTP   ", 2,
         "\n\nDJILU -- Error return from ILUTP:ierr=-5\n\nierr=-5 --> Zero row encountered.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int n = 2, np1 = 3, nnzmx = 4, lenplumx = 20, lfil = c.lfil, ier = 0;
        // Row 1 holds a single 1, and row 2 is empty (ia[1] = ia[2] = 2): ILUTP meets the zero
        // row, while ILUT rejects lfil = -1 first.
        double a[1] = {1.0};
        int ja[1] = {1}, ia[3] = {1, 2, 2}, ju[2], jlu[21], iwk1[4], iperm[4];
        double plu[21], rwk1[3], tol = 0.0, permtol = 0.1;
        char method[9];
        // The method names are padded with blanks to eight characters, and the trailing 8 in the
        // call passes that length along with the character argument.
        std::copy(c.method, c.method + 9, method);
        MessageCapture capture;
        djilu_(&n, &np1, &nnzmx, a, ja, ia, ju, plu, jlu, rwk1, iwk1, &lenplumx, &tol, &lfil,
               &permtol, method, iperm, &ier, 8);
        EXPECT_NE(ier, 0);
        EXPECT_EQ(capture.err(), c.message);
    }
}

}  // namespace
