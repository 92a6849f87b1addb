// Poppet seats, holes uncovered by a spool edge and jet forces. Values
// worked out by hand from the geometry.
#include <cmath>

#include "flow_support.h"
#include "hydraulics/vkr_seats.h"

namespace {

using namespace flowtest;
using hydtest::near;

const double kPi = 3.141592653589793;

class Seats : public FlowTest {};

// The five outputs every seat call writes, kept together so a case lists its expected values in
// one brace.
struct Seat {
    double A, Dh, dc, V, dVdx;
};

TEST_F(Seats, BallOnASharpEdgedSeat)
{
    const double ds = 4e-3, db = 6e-3, dr = 1e-3, xmin = 0, xmax = 1;
    double xs = -1;
    Seat s;
    int state = 0;
    const double zero = 0;
    // In the first evaluation the call at x 0 computes the lift limit xs that later calls take as
    // given.
    First(true);
    asphsea_(&zero, &xmin, &xmax, &ds, &db, &dr, &s.A, &s.Dh, &s.dc, &xs, &s.V, &s.dVdx, &state);
    EXPECT_TRUE(near(xs, 0.0013207668356197098, 1e-13));
    First(false);
    struct Case {
        double x;
        Seat expected;
    } cases[] = {
        {0, {0, 0, 0.004, 0, 0}},
        {0.5e-3, {4.6090049738256525e-06, 0.0007782204087798119, 0.0035407523734272287,
                  5.205203015583338e-09, 9.214049787623655e-06}},
        // At the lift limit the opening is the free annulus pi/4 (ds^2 - dr^2).
        {0.0013207668356197098, {1.1780972450961728e-05, 0.0021611454803400795,
                                 0.0029407636535600527, 1.1636894876896342e-08, 0}},
        {2e-3, {1.1780972450961728e-05, 0.0021611454803400795, 0.0029407636535600527,
                1.1636894876896342e-08, 0}},
        {-1e-3, {0, 0, 0.004, 0, 0}},
    };
    for (const Case &c : cases) {
        int st = 0;
        // After the first evaluation xs is read only, so the copy passed in must come back
        // unchanged.
        double keep = xs;
        asphsea_(&c.x, &xmin, &xmax, &ds, &db, &dr, &s.A, &s.Dh, &s.dc, &keep, &s.V, &s.dVdx, &st);
        EXPECT_EQ(keep, xs);
        EXPECT_NEAR(s.A, c.expected.A, 1e-12 * 1e-5) << c.x;
        EXPECT_NEAR(s.Dh, c.expected.Dh, 1e-15) << c.x;
        EXPECT_NEAR(s.dc, c.expected.dc, 1e-15) << c.x;
        EXPECT_NEAR(s.V, c.expected.V, 1e-20) << c.x;
        EXPECT_NEAR(s.dVdx, c.expected.dVdx, 1e-17) << c.x;
    }
    // The full annulus pi/4 × (16e-6 - 1e-6) = 1.1781e-5 is the area held at and beyond xs.
    EXPECT_TRUE(near(kPi / 4 * (ds * ds - dr * dr), 1.1780972450961728e-05, 1e-12));
    // The volume slope is that of the volume.
    const double h = 1e-9, x = 0.5e-3, xp = x + h, xm = x - h;
    Seat a, b;
    int st = 0;
    asphsea_(&xp, &xmin, &xmax, &ds, &db, &dr, &a.A, &a.Dh, &a.dc, &xs, &a.V, &a.dVdx, &st);
    asphsea_(&xm, &xmin, &xmax, &ds, &db, &dr, &b.A, &b.Dh, &b.dc, &xs, &b.V, &b.dVdx, &st);
    EXPECT_TRUE(near((a.V - b.V) / (2 * h), 9.214049787623655e-06, 1e-6));
}

TEST_F(Seats, BallOnAConicalSeat)
{
    // At alpha pi/4 the contact diameter is db cos(alpha) = 6e-3 × 0.7071 = 4.2426e-3, and the
    // contact area pi/4 × dc^2 = 1.41372e-5 is the same at every lift.
    const double ds = 4e-3, db = 6e-3, dr = 1e-3, xmin = -1, xmax = 1, alpha = kPi / 4;
    double xs = -1, piS2, contact;
    Seat s;
    int state = 0;
    const double zero = 0;
    First(true);
    asphsea1b_(&zero, &xmin, &xmax, &ds, &alpha, &db, &dr, &s.A, &s.Dh, &s.dc, &xs, &s.V,
               &s.dVdx, &piS2, &contact, &state);
    EXPECT_TRUE(near(xs, 0.001105873285733194, 1e-13));
    First(false);
    struct Case {
        double x;
        Seat expected;
        double piS2;
    } cases[] = {
        {0, {0, 0, 0.004242640687119286, 0, 0}, 1.2522777359473222e-05},
        {0.5e-3, {4.990069164019588e-06, 0.0007071067811865475, 0.004242640687119286,
                  7.5416498632579e-09, 1.688028052222476e-05},
         9.264379399204642e-06},
        {2e-3, {1.1780972450961723e-05, 0.00156394099894998, 0.004242640687119286,
                1.9194517659380698e-08, 0},
         5.616279043074568e-06},
    };
    for (const Case &c : cases) {
        int st = 0;
        asphsea1b_(&c.x, &xmin, &xmax, &ds, &alpha, &db, &dr, &s.A, &s.Dh, &s.dc, &xs, &s.V,
                   &s.dVdx, &piS2, &contact, &st);
        EXPECT_NEAR(s.A, c.expected.A, 1e-17) << c.x;
        EXPECT_NEAR(s.Dh, c.expected.Dh, 1e-15) << c.x;
        EXPECT_NEAR(s.dc, c.expected.dc, 1e-15) << c.x;
        EXPECT_NEAR(s.V, c.expected.V, 1e-20) << c.x;
        EXPECT_NEAR(s.dVdx, c.expected.dVdx, 1e-17) << c.x;
        EXPECT_NEAR(piS2, c.piS2, 1e-17) << c.x;
        EXPECT_NEAR(contact, 1.4137166941154074e-05, 1e-17) << c.x;
        Seat t;
        // asphsea1_ is the same conical seat without piS2 and contact, so A and V must match
        // exactly.
        asphsea1_(&c.x, &xmin, &xmax, &ds, &alpha, &db, &dr, &t.A, &t.Dh, &t.dc, &xs, &t.V,
                  &t.dVdx, &st);
        EXPECT_EQ(t.A, s.A);
        EXPECT_EQ(t.V, s.V);
    }
    // A cone steeper than the ball gives the sharp edge exactly.
    const double steep = kPi / 2 - std::asin(ds / db);
    for (double x : {0.0, 0.5e-3, 2e-3}) {
        Seat cone, edge;
        double xs1 = 0, xs2 = 0;
        int st1 = 0, st2 = 0;
        First(true);
        // Both outputs start at -7; a sum of -14 afterwards shows the steep cone wrote neither.
        piS2 = contact = -7;
        asphsea1b_(&x, &xmin, &xmax, &ds, &steep, &db, &dr, &cone.A, &cone.Dh, &cone.dc, &xs1,
                   &cone.V, &cone.dVdx, &piS2, &contact, &st1);
        asphsea_(&x, &xmin, &xmax, &ds, &db, &dr, &edge.A, &edge.Dh, &edge.dc, &xs2, &edge.V,
                 &edge.dVdx, &st2);
        EXPECT_EQ(xs1, xs2);
        EXPECT_EQ(cone.A, edge.A);
        EXPECT_EQ(cone.dc, edge.dc);
        EXPECT_EQ(cone.V, edge.V);
        EXPECT_EQ(piS2 + contact, -14);
    }
}

TEST_F(Seats, LiftLimitsLatchInFreeEvaluationsOnly)
{
    const double ds = 4e-3, db = 6e-3, dr = 0, xmin = 0, xmax = 1e-3;
    double xs = 0;
    Seat s;
    int state = 0;
    const double x = 2e-3;
    First(true);
    asphsea_(&x, &xmin, &xmax, &ds, &db, &dr, &s.A, &s.Dh, &s.dc, &xs, &s.V, &s.dVdx, &state);
    First(false);
    // The second, free evaluation at x 2e-3 latches the lift at xmax 1e-3.
    asphsea_(&x, &xmin, &xmax, &ds, &db, &dr, &s.A, &s.Dh, &s.dc, &xs, &s.V, &s.dVdx, &state);
    EXPECT_EQ(state, 1);  // held at xmax, below the geometric limit
    const double held = s.A;
    Mode(2);
    const double back = 0.5e-3;
    // In mode 2 the latch holds although x is back inside the range: state and area stay, and
    // NewFlag reports 3.
    asphsea_(&back, &xmin, &xmax, &ds, &db, &dr, &s.A, &s.Dh, &s.dc, &xs, &s.V, &s.dVdx, &state);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(s.A, held);
    EXPECT_EQ(NewFlag(), 3);
}

TEST_F(Seats, HoleUncoveredByASpoolEdge)
{
    struct Case {
        const char *what;
        double x, dcl, rcrad;
        double A, Dh;
    } cases[] = {
        {"half open", 1e-3, 0, 0, 1.5707963267948967e-06, 0.0012220309407033145},
        {"corner radius and clearance", 0.5e-3, 0.1e-3, 0.2e-3, 3.8302829157476565e-07,
         0.0004663759406275122},
        {"at the edge", 0, 0, 0, 1.885619007398372e-21, 1.3333339317164756e-13},
        {"beyond the hole", 3e-3, 0, 0, 3.1415926535897916e-06, 0.001999999999999999},
        {"at the edge with clearance", 0, 0.1e-3, 0, 2.0923024367597465e-08, 6.644230301460532e-05},
        {"covered, clearance", -1e-3, 0.1e-3, 0, 2.0923024367597465e-08, 6.644230301460532e-05},
        {"covered, no clearance", -1e-3, 0, 0, 0, 0},
        {"covered, clearance as wide as the hole", -1e-3, 4e-3, 0, kPi * 1e-6, 2e-3},
    };
    const double xmax = 5e-3, dhole = 2e-3;
    for (const Case &c : cases) {
        int cover = 0, lift = 0, ratio = 0;
        double A = -1, Dh = -1;
        qhole_geom_(&c.x, &xmax, &dhole, &c.dcl, &c.rcrad, &A, &Dh, &cover, &lift, &ratio);
        EXPECT_NEAR(A, c.A, 1e-18) << c.what;
        EXPECT_NEAR(Dh, c.Dh, 1e-15) << c.what;
        // Any negative x reports cover -1 and any other x cover 0, whatever the clearance.
        EXPECT_EQ(cover, c.x < 0 ? -1 : 0) << c.what;
    }
    // Locked: the cover state is kept and its change reported.
    Mode(2);
    int cover = -1, lift = 0, ratio = 0;
    const double x = 1e-3, dcl = 0, rcrad = 0;
    double A, Dh;
    // In mode 2 the cover state -1 passed in is kept although x 1e-3 is open, so A stays 0 and the
    // change is flagged.
    qhole_geom_(&x, &xmax, &dhole, &dcl, &rcrad, &A, &Dh, &cover, &lift, &ratio);
    EXPECT_EQ(cover, -1);
    EXPECT_EQ(A, 0);
    EXPECT_EQ(NewFlag(), 3);
}

TEST_F(Seats, PositionOfAGivenHoleArea)
{
    const double xmax = 5e-3, dhole = 2e-3;
    struct Case {
        double target, dcl, rcrad;
    } cases[] = {
        {1.5707963267948967e-06, 0, 0},
        {1e-7, 0, 0},
        {3e-6, 0.05e-3, 0.2e-3},
    };
    for (const Case &c : cases) {
        double x = -1;
        // qhole_geom_x_ inverts qhole_geom_: the position it returns must reproduce the target
        // area within 1e-9.
        qhole_geom_x_(&c.target, &xmax, &dhole, &c.dcl, &c.rcrad, &x);
        int cover = 0, lift = 0, ratio = 0;
        double A, Dh;
        qhole_geom_(&x, &xmax, &dhole, &c.dcl, &c.rcrad, &A, &Dh, &cover, &lift, &ratio);
        EXPECT_TRUE(near(A, c.target, 1e-9)) << c.target;
    }
    double x = -1;
    const double half = 1.5707963267948967e-06, none = 0;
    qhole_geom_x_(&half, &xmax, &dhole, &none, &none, &x);
    EXPECT_NEAR(x, 1e-3, 1e-12);
}

TEST_F(Seats, JetForceIsEvenInThePressureDifference)
{
    const double cq = 0.7, A = 1e-5, theta = kPi / 3;
    for (double dp : {1e5, -1e5, 0.0}) {
        // The expected value is 2 cq A |dp| cos(theta) with cos(pi/3) = 0.5, e.g. 2 × 0.7 × 1e-5 ×
        // 1e5 × 0.5 = 0.7 for either sign of dp and 0 at dp 0.
        EXPECT_DOUBLE_EQ(jetforc_(&cq, &A, &dp, &theta), 2 * 0.7 * 1e-5 * std::fabs(dp) * 0.5) << dp;
    }
}

}  // namespace
