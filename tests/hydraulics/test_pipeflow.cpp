// Friction flow of lumped lines and the flow derivatives of lines with
// fluid inertia. Values worked out by hand at points where the friction
// factor is a table entry or follows the laminar law.
#include <cmath>

#include "flow_support.h"
#include "tables/vkr_splines.h"

namespace {

using namespace flowtest;
using hydtest::near;

const double kPi = 3.141592653589793;
// A is the bore area pi D^2/4 of the 10 mm pipe, about 7.854e-5 m^2; the cases turn speed into
// flow with it, e.g. v 20 gives Q = 20 A = 0.0015708.
const double D = 0.01, A = kPi / 4 * 1e-4, L = 1;

class PipeFlow : public FlowTest {
protected:
    void SetUp() override
    {
        FlowTest::SetUp();
        First(true);  // the splines are made in the first evaluation
    }
};

TEST_F(PipeFlow, SteadyFlowOfACircularPipeInEachRegime)
{
    // Laminar check of the first case: v = dp D^2/(32 nu rho L) = 1e5 × 1e-4 / 1.36 = 7.3529, Re =
    // v D/nu = 1470.59 and f = 64/Re = 0.04352.
    const double smooth = 0.0, rho = 850, nu = 5e-5;
    struct Case {
        const char *regime;
        double dp, gh, Re, v, Q, f;
    } cases[] = {
        {"laminar", 1e5, 0, 1470.5882352941176, 7.352941176470588, 0.0005774986495569473, 0.04352},
        {"laminar back", -1e5, 0, 1470.5882352941176, -7.352941176470588, -0.0005774986495569473, 0.04352},
        {"table point Re 4000", 680000, 0, 4000, 20, 0.0015707963267948964, 0.04},
        {"gravity against it", 680000 + 850 * 9.81, 9.81, 4000, 20, 0.0015707963267948964, 0.04},
        {"fully rough", 2e14, 0, 137198868.11400706, 685994.3405700353, 53.87786951847493, 0.01},
        {"no drop", 850 * 2.0, 2.0, 0, 0, 0, 6.4e7},
    };
    for (const Case &c : cases) {
        // Outputs start at -1 and the handle at -1 so that each assertion shows the call wrote
        // them.
        double limits[3] = {0, 0, 0}, Re = -1, v = -1, Q = -1, f = -1;
        int handle = -1;
        pipefr_(&c.dp, &D, &smooth, &L, &A, &c.gh, &Re, &v, &Q, &f, &rho, &nu, limits, &handle);
        // The first evaluation makes the friction table and hands back a non-negative handle.
        EXPECT_GE(handle, 0);
        EXPECT_TRUE(near(Re, c.Re, 1e-9)) << c.regime;
        EXPECT_TRUE(near(v, c.v, 1e-9)) << c.regime;
        EXPECT_TRUE(near(Q, c.Q, 1e-9)) << c.regime;
        EXPECT_TRUE(near(f, c.f, 1e-9)) << c.regime;
    }
    // The flow handed back is at the density of 0 Pa.
    handSlope = 1e-4;
    // With handSlope 1e-4 the density at 0 Pa is 850 while the local one is 860; v still equals
    // the 850 laminar value, and Re comes out 1470.59 × 850/860 = 1453.49.
    const double dp = 1e5, gh = 0, local = 860;
    double limits[3], Re, v, Q, f;
    int handle;
    pipefr_(&dp, &D, &smooth, &L, &A, &gh, &Re, &v, &Q, &f, &local, &nu, limits, &handle);
    EXPECT_TRUE(near(v, 7.352941176470588, 1e-12));
    EXPECT_TRUE(near(Re, 1453.4883720930234, 1e-12));
    // After the first evaluation the caller's handle and limits are used.
    First(false);
    // The second call goes through the handle and limits from the call above and must give a
    // bit-identical flow.
    double Q2;
    pipefr_(&dp, &D, &smooth, &L, &A, &gh, &Re, &v, &Q2, &f, &local, &nu, limits, &handle);
    EXPECT_EQ(Q2, Q);
}

TEST_F(PipeFlow, SteadyFlowOfOtherSectionsAndCompliantWalls)
{
    const double smooth = 0.0, rho = 850, nu = 5e-5, gh = 0, none = 0, zero = 0;
    struct Case {
        const char *what;
        int shape;
        double factor, k, p1, p2, Re, v, Q, f;
    } cases[] = {
        // Shape 4 at the point Re 4000 of its table, friction doubled.
        {"other section, factor 2", 4, 2, 0, 686800 + 1e5, 1e5, 2828.4271247461897,
         14.142135623730951, 0.0011107207345395916, 0.0808},
        {"other section, compliant", 4, 2, 1e-9, 686800 + 1e5, 1e5, 2828.4271247461897,
         14.142135623730951, 0.0011112132281132865, 0.0808},
        // A circular compliant pipe grows in diameter as well.
        {"circular, compliant", 1, 1, 1e-6, 1.5e5, 0.5e5, 1702.3897058823527, 8.106617647058822,
         0.0007003614872501877, 64 / 1702.3897058823527},
    };
    for (const Case &c : cases) {
        double limits[3], Re, v, Q, f;
        int handle = -1;
        pipefr1_(&c.p1, &c.p2, &c.shape, &D, &none, &zero, &c.factor, &smooth, &L, &A, &c.k, &gh,
                 &Re, &v, &Q, &f, &rho, &nu, limits, &handle);
        EXPECT_TRUE(near(Re, c.Re, 1e-9)) << c.what;
        EXPECT_TRUE(near(v, c.v, 1e-9)) << c.what;
        EXPECT_TRUE(near(Q, c.Q, 1e-9)) << c.what;
        EXPECT_TRUE(near(f, c.f, 1e-9)) << c.what;
        double Rer, vr, Qr, fr;
        // Swapping p1 and p2 must negate Q and v exactly and leave Re and f unchanged.
        pipefr1_(&c.p2, &c.p1, &c.shape, &D, &none, &zero, &c.factor, &smooth, &L, &A, &c.k, &gh,
                 &Rer, &vr, &Qr, &fr, &rho, &nu, limits, &handle);
        EXPECT_EQ(Qr, -Q) << c.what;
        EXPECT_EQ(vr, -v) << c.what;
        EXPECT_EQ(Rer, Re) << c.what;
        EXPECT_EQ(fr, f) << c.what;
    }
}

TEST_F(PipeFlow, InertiaOfASinglePipe)
{
    const double smooth = 0.0, rho = 850, nu = 5e-5, dp = 1e5;
    struct Case {
        // The result is dQ/dt = A/(rho L) (dp - friction drop - rho gh); at Q 1e-4 and gh 9.81
        // that is (1e5 - 17316 - 8338.5) × 9.24e-8 = 0.006870.
        double gh, Q, acc, Re, v, f;
    } cases[] = {
        {0, 0, 0.009239978392911158, 0, 0, 6.4e7},  // no flow: pressure alone
        {9.81, 1e-4, 0.00686950279461826, 254.64790894703248, 1.2732395447351625, 0.2513274122871835},
        {0, -1e-4, 0.010839978392911159, 254.64790894703248, 1.2732395447351625, 0.2513274122871835},
        {0, 20 * A, -0.05359187467888471, 4000, 20, 0.04},
        {0, -1.5e8 * nu / D * A, 22089323.354793217, 1.5e8, 750000, 0.01},  // beyond the table
    };
    for (const Case &c : cases) {
        double Re, v, f, end = -1;
        int handle = -1;
        double acc = pipifr_(&dp, &D, &smooth, &L, &A, &c.gh, &Re, &v, &c.Q, &f, &rho, &nu, &end, &handle);
        EXPECT_GE(handle, 0);
        // end comes back 0.01 in every case, the friction factor the last case takes beyond the
        // table.
        EXPECT_NEAR(end, 0.01, 1e-15);
        EXPECT_TRUE(near(acc, c.acc, 1e-9)) << c.Q;
        EXPECT_TRUE(near(Re, c.Re, 1e-12)) << c.Q;
        EXPECT_TRUE(near(v, c.v, 1e-12)) << c.Q;
        EXPECT_TRUE(near(f, c.f, 1e-9)) << c.Q;
    }
}

TEST_F(PipeFlow, MomentumCellsOfADiscretisedLine)
{
    // In the inner cell v = (q/A) × 850/869.5 = 5.093 × 0.9776 = 4.9787, the mean of the two node
    // densities in the ratio, and Re = 1018.59 from q/A alone.
    handSlope = 1e-4;  // rho 870 and 869 at the nodes, 850 at 0 Pa
    const double smooth = 0.0, dx = 0.1, p1 = 2e5, p2 = 1.9e5;
    struct Case {
        const char *what;
        double k, g, q1, q, q2, w1, w2;
        double acc, Re, v, F;
    } cases[] = {
        {"inner cell", 0, 0.0981, 5e-4, 4e-4, 3e-4, 0.5, 0.5, 0.013458393225287368,
         1018.5916357881299, 4.978741671759799, 0.06283185307179588},
        {"first half absent", 0, 0.0981, 5e-4, 4e-4, 3e-4, 0.0, 0.5, 0.016638575184619555,
         509.29581789406495, 4.9816046629454, 0.03141592653589794},
        {"second half absent, compliant, back flow", 1e-9, 0, -5e-4, -4e-4, -3e-4, 0.5, 0.0,
         0.02169186377384012, 509.1939790982454, -4.97393865573749, 0.031422209721205116},
    };
    for (const Case &c : cases) {
        double Re, v, F, end;
        int handle = -1;
        double acc = pipif2_(&p1, &p2, &D, &smooth, &dx, &A, &c.k, &c.g, &Re, &v, &c.q1, &c.q,
                             &c.q2, &F, &end, &c.w1, &c.w2, &handle);
        EXPECT_GE(handle, 0);
        EXPECT_TRUE(near(acc, c.acc, 1e-12)) << c.what;
        EXPECT_TRUE(near(Re, c.Re, 1e-12)) << c.what;
        EXPECT_TRUE(near(v, c.v, 1e-12)) << c.what;
        EXPECT_TRUE(near(F, c.F, 1e-12)) << c.what;
        // pipif3_ in any mode but 3 is the same cell.
        const int mode = 1, unused = 0, volume = -1, flag = 0;
        double Re3, v3, F3;
        // Compared with EXPECT_EQ, so the two entry points must agree bit for bit.
        EXPECT_EQ(pipif3_(&mode, &unused, &volume, &flag, &p1, &p2, &D, &smooth, &dx, &A, &c.k,
                          &c.g, &Re3, &v3, &c.q1, &c.q, &c.q2, &F3, &end, &c.w1, &c.w2, &handle),
                  acc);
    }
    // Mode 3 takes the areas from the cell volume at each pressure: a
    // volume of A dx at both is the rigid cell.
    const double ps[] = {0, 1e6}, vols[] = {A * dx, A * dx};
    const int two = 2, hold = 2;
    // A two-point linear spline of a constant volume A dx; the returned handle is what pipif3_
    // takes as its volume argument.
    int volume = lsplinit_(&two, ps, vols, &hold, &hold);
    ASSERT_GE(volume, 0);
    const int mode = 3, unused = 0, flag = 0;
    const double k = 0, g = 0.0981, q1 = 5e-4, q = 4e-4, q2 = 3e-4, w = 0.5;
    double Re, v, F, end, Re2, v2, F2;
    int handle = -1;
    EXPECT_TRUE(near(pipif3_(&mode, &unused, &volume, &flag, &p1, &p2, &D, &smooth, &dx, &A, &k,
                             &g, &Re, &v, &q1, &q, &q2, &F, &end, &w, &w, &handle),
                     pipif2_(&p1, &p2, &D, &smooth, &dx, &A, &k, &g, &Re2, &v2, &q1, &q, &q2, &F2,
                             &end, &w, &w, &handle),
                     1e-12));
}

TEST_F(PipeFlow, TwoHalfCellOfAnySection)
{
    handSlope = 1e-4;
    const double smooth = 0.0, dx = 0.1, p1 = 2e5, p2 = 1.9e5, g = 0.0981, Q = 4e-4;
    const double none = 0, k = 1e-9;
    const int circular = 1;
    const double one = 1;
    double Re, v, f, end;
    int handle = -1;
    double acc = pipif4_(&p1, &p2, &circular, &D, &none, &none, &one, &smooth, &dx, &A, &k, &g,
                         &Re, &v, &Q, &f, &end, &handle);
    EXPECT_TRUE(near(acc, 0.002909500005164397, 1e-12));
    EXPECT_TRUE(near(Re, 1018.4923424785635, 1e-12));
    EXPECT_TRUE(near(v, 4.97777102084732, 1e-12));
    EXPECT_TRUE(near(f, 0.06283797857984072, 1e-12));

    // Shape 4: the factor doubles the friction term.
    const int other = 4;
    const double two = 2, rigid = 0, q = 20 * A, level = 0;
    double friction[2];
    // With both ends at p1 and no level only the friction term drives the result, so doubling the
    // factor must double it.
    for (int i = 0; i < 2; ++i) {
        const double factor = i == 0 ? one : two;
        double base = pipif4_(&p1, &p1, &other, &D, &none, &none, &factor, &smooth, &dx, &A,
                              &rigid, &level, &Re, &v, &q, &f, &end, &handle);
        friction[i] = base;
    }
    EXPECT_TRUE(near(friction[1], 2 * friction[0], 1e-12));
}

TEST_F(PipeFlow, FailedFrictionTablesStopTheRun)
{
    const double smooth = 0.0, rho = 850, nu = 5e-5, dp = 1e5, gh = 0, noLength = 0;
    double limits[3], Re, v, Q, f;
    int handle;
    // A zero length makes the friction table fail, and the run stops with status 1 after the
    // message below.
    EXPECT_EQ(hydtest::stopStatus([&] {
                  pipefr_(&dp, &D, &smooth, &noLength, &A, &gh, &Re, &v, &Q, &f, &rho, &nu,
                          limits, &handle);
              }),
              1);
    EXPECT_EQ(TakeErr(),
              "\nError in SetUpPipeFrictionTable_ScalePress: the length (0) and the diameter "
              "(0.01) must be positive.\n"
              "\nUnable to initialize friction factor table in pipefr.\nTerminating program.\n\n");
    // Shape 7 is refused by both pipefr1_ and pipif4_, each stopping with its own name in the
    // message.
    const int bad = 7;
    const double none = 0, one = 1, p2 = 0, k = 0;
    EXPECT_EQ(hydtest::stopStatus([&] {
                  pipefr1_(&dp, &p2, &bad, &D, &none, &none, &one, &smooth, &L, &A, &k, &gh, &Re,
                           &v, &Q, &f, &rho, &nu, limits, &handle);
              }),
              1);
    EXPECT_NE(TakeErr().find("\nUnable to initialize friction factor table in pipefr1.\nTerminating program.\n\n"),
              std::string::npos);
    double end;
    EXPECT_EQ(hydtest::stopStatus([&] {
                  pipif4_(&dp, &p2, &bad, &D, &none, &none, &one, &smooth, &L, &A, &k, &gh, &Re,
                          &v, &Q, &f, &end, &handle);
              }),
              1);
    EXPECT_NE(TakeErr().find("\nUnable to initialize friction factor table in pipif4.\nTerminating program.\n\n"),
              std::string::npos);
}

}  // namespace
