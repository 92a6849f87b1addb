// Flow through holes uncovered by a spool land: the open side's orifice
// flow, the covered side's leakage in series with the clearance orifice,
// the count of holes and a land without clearance.
#include <cmath>

#include "hydraulics/vkr_flow.h"
#include "hydcomp_support.h"

namespace {

using namespace comptest;
using namespace hydcomp;

struct Hole {
    double x = 0.001, xlim = 0.004, d = 0.003, c = 2e-5, r = 1e-4, cqmax = 0.7, lcrit = 1000;
    int holes = 4;
    double p1 = 50e5, p2 = 10e5;
};

struct Result {
    double q, area, lambda, cq, dh, v;
    int side, latch1, latch2;
};

Result run(const Hole &h, int side = 0, bool single = false)
{
    Hole in = h;
    Result o{-9, -9, -9, -9, -9, -9, side, 0, 0};
    double *ret = (single ? qhole_ : qhole2_)(&in.x, &in.xlim, &in.d, &in.holes, &in.c, &in.r, &in.cqmax,
                                              &in.lcrit, &in.p1, &in.p2, &o.q, &o.area, &o.lambda, &o.cq, &o.dh,
                                              &o.v, &o.side, &o.latch1, &o.latch2);
    EXPECT_EQ(ret, &o.q);
    return o;
}

class Qhole : public HydComp {};

TEST_F(Qhole, OpenSideIsTheOrificeFlowOfTheSegmentPerHole)
{
    Hole h;
    Result r = run(h);
    EXPECT_EQ(r.side, 0);
    double a = 0, dh = 0;
    int side = 0, l1 = 0, l2 = 0;
    qhole_geom_(&h.x, &h.xlim, &h.d, &h.c, &h.r, &a, &dh, &side, &l1, &l2);
    double cq, lambda, v;
    const double q = orif3f_(&h.p1, &h.p2, &a, &dh, &h.cqmax, &h.lcrit, &cq, &lambda, &v);
    EXPECT_TRUE(near(r.q, 4 * q));
    EXPECT_TRUE(near(r.area, 4 * a));
    EXPECT_EQ(r.dh, dh);
    EXPECT_EQ(r.cq, cq);
    EXPECT_EQ(r.v, v);
    EXPECT_GT(r.q, 0);
}

TEST_F(Qhole, CoveredSideLeaksThroughTheClearance)
{
    Hole h;
    h.x = -0.0005;
    Result r = run(h);
    EXPECT_EQ(r.side, -1);
    // By hand: laminar coefficient of the clearance, the overlap length
    // whose leakage equals the clearance orifice flow, the hole's length.
    double a = 0, dh = 0;
    int side = -1, l1 = 0, l2 = 0;
    qhole_geom_(&h.x, &h.xlim, &h.d, &h.c, &h.r, &a, &dh, &side, &l1, &l2);
    double cq, lambda, v;
    const double q0 = orif3f_(&h.p1, &h.p2, &a, &dh, &h.cqmax, &h.lcrit, &cq, &lambda, &v);
    double pm = 30e5;
    const double k = q0top_(&pm), mu = muatp_(&pm), hc = h.c / 2;
    const double g = 2 * (h.p2 - h.p1) * h.d * hc * hc * hc / (mu * 12);
    const double lor = g / (q0 * k + 1e-20);
    const double lx = -std::sqrt((h.d + 0.0005) * 0.0005) / std::atan(std::sqrt((h.d + 0.0005) / 0.0005));
    const double flow = g / (lx + lor + 1e-20) / k;
    EXPECT_TRUE(near(r.q, 4 * flow, 1e-9));
    EXPECT_TRUE(near(r.v, flow * k / a, 1e-9));
    EXPECT_GT(r.q, 0);
    EXPECT_LT(r.q, 4 * q0);  // the overlap adds resistance
    EXPECT_TRUE(near(r.area, 4 * a));
}

TEST_F(Qhole, BothSidesAgreeAtTheEdge)
{
    Hole h;
    h.x = 0;
    Result open = run(h);
    Mode(2);  // locked on the covered side at x = 0
    Result covered = run(h, -1);
    EXPECT_EQ(covered.side, -1);
    EXPECT_TRUE(near(covered.q, open.q, 1e-9));
}

TEST_F(Qhole, NoPressureDifferenceHolesOrClearanceMeanNoFlow)
{
    for (double x : {0.001, -0.001}) {
        Hole h;
        h.x = x;
        h.p2 = h.p1;
        EXPECT_EQ(run(h).q, 0.0) << x;

        Hole none;
        none.x = x;
        none.holes = 0;
        Result r0 = run(none);
        none.holes = 1;
        Result r1 = run(none);
        EXPECT_EQ(r0.q, 0.0);
        EXPECT_EQ(r0.area, 0.0);
        EXPECT_EQ(r0.dh, r1.dh);
        EXPECT_EQ(r0.cq, r1.cq);

        // The single-hole form ignores its count.
        Hole seven;
        seven.x = x;
        seven.holes = 7;
        Result single = run(seven, 0, true);
        EXPECT_EQ(single.q, r1.q);
        EXPECT_EQ(single.area, r1.area);
    }
    Hole tight;
    tight.x = -0.001;
    tight.c = 0;
    Result r = run(tight);
    EXPECT_EQ(r.side, -1);
    for (double value : {r.q, r.area, r.dh, r.v}) EXPECT_EQ(value, 0.0);
}

}  // namespace
