// BRP22 and BAP24 ball poppets: parameter checks, the lift, the seat
// geometry and orifice flow, the jet force and the force on the body, the
// port flows and volumes, and the powers, against the formulas worked by
// hand from the fluid's properties.
#include "hydcomp_support.h"

namespace {

using namespace comptest;
using namespace hydcomp;

const double kPi = 3.141592653589793;
// Cubic metres per second in one litre per minute; dividing an SI flow by it gives L/min.
const double kLpm = 1.66666666666667e-05;

// sethdind_ selects fluid index before the property is read at gauge pressure p in Pa.
double muAt(double p, int index = 0)
{
    sethdind_(&index);
    return muatp_(&p);
}

// The orifice law of a sharp opening, SI.
struct Orifice {
    // q is relative to the flow at 0 bar gauge in m3/s, cq is the flow coefficient, lambda the
    // flow number and v the jet velocity; q and v carry the flow direction.
    double q, cq, lambda, v;
};
// Properties are taken at the mean pressure pm, and u = sqrt(2|dp|/rho) is the ideal velocity.
// Then lambda = dh*u/nu and cq = cqmax*tanh(2*lambda/lcrit), so cq rises from 0 toward cqmax. The
// flow is divided by q0At(pm).
Orifice handOrifice(double p1, double p2, double area, double dh, double cqmax, double lcrit)
{
    // A shut opening returns all zeros.
    if (area == 0) return {0, 0, 0, 0};
    double pm = (p1 + p2) / 2, rho = rhoAt(pm), nu = muAt(pm) / rho;
    double u = std::sqrt(2 * std::fabs(p1 - p2) / rho);
    Orifice o;
    o.lambda = dh / nu * u;
    o.cq = cqmax * std::tanh(2 * o.lambda / lcrit);
    o.v = o.cq * u;
    o.q = o.v * area;
    // Flow from port 2 toward port 1 (p1 < p2) is negative.
    if (p1 < p2) o.q = -o.q, o.v = -o.v;
    o.q /= q0At(pm);
    return o;
}

// Root of an increasing f on [a, b] by halving.
template <class F>
double rootOf(F f, double a, double b)
{
    // 200 halvings shrink the bracket far below double resolution, so the loop ends on the root to
    // rounding; it needs f(a) < 0 <= f(b).
    for (int i = 0; i < 200; i++) {
        double m = (a + b) / 2;
        (f(m) < 0 ? a : b) = m;
    }
    return (a + b) / 2;
}

// Ball on a sharp seat edge, lengths in mm.
struct Sharp {
    // ds is the seat diameter, db the ball diameter and drs the seat-side rod diameter.
    double ds, db, drs;
    double area(double y) const
    {
        // k = (db/ds)^2 and g starts at sqrt(k - 1), so at y = 0 u equals k and the area is
        // exactly 0; the clamp at 0 covers negative lift. Worked: ds 6 and db 8 give k = 1.778 and
        // g(0) = 0.882.
        double k = db * db / (ds * ds), g = 2 * y / ds + std::sqrt(k - 1), u = g * g + 1;
        return std::max(0.0, kPi / 4 * ds * ds * (u - k) / std::sqrt(u));
    }
    double da(double y) const
    {
        double k = db * db / (ds * ds), g = 2 * y / ds + std::sqrt(k - 1);
        // At y = 0 this is db / sqrt(k) = ds, so the contact diameter starts at the seat edge and
        // shrinks as the ball lifts.
        return db / std::sqrt(g * g + 1);
    }
    // Hydraulic diameter: 4A divided by pi*(ds + da).
    double dh(double y) const { return 4 * area(y) / ((ds + da(y)) * kPi); }
    double full() const
    {
        // xfull is the lift at which the seat opening equals the annulus left around the seat-side
        // rod; the BRP22 rows place it between 1.5 and 1.85 mm.
        double target = kPi / 4 * (ds * ds - drs * drs);
        return rootOf([&](double y) { return area(y) - target; }, 0, ds);
    }
    // Swept volume (mm3) of the ball and the seat-side rod.
    double dv(double y) const
    {
        // With G = sqrt(db² - ds²), at y = 0 M equals G and L equals db, so M/L - G/db is 0 and
        // the swept volume starts at 0; the last term takes away the rod's share.
        double G = std::sqrt(db * db - ds * ds), M = G + 2 * y,
               L = std::sqrt(db * db + 4 * y * (y + G));
        return (y * ds * ds / 4 + db * db * db / 4 * (M / L - G / db)) * kPi / 3 -
               kPi / 4 * drs * drs * y;
    }
};

// Ball on a cone of semi-angle alpha (rad), lengths in mm.
struct Cone {
    // ds is the seat diameter, db the ball diameter and drs the seat-side rod diameter.
    double ds, alpha, db, drs;
    double c() const { return std::cos(alpha); }
    double s() const { return std::sin(alpha); }
    // pi*y*sin*cos*(db + y*sin): 0 at y = 0 and rising with lift.
    double area(double y) const { return y * kPi * (db + y * s()) * c() * s(); }
    // The contact diameter db*cos(alpha) does not change with lift.
    double da() const { return db * c(); }
    double dh(double y) const { return 2 * y * s(); }
    double full() const
    {
        double target = kPi / 4 * (ds * ds - drs * drs);
        return rootOf([&](double y) { return area(y) - target; }, 0, ds);
    }
    double dv(double y) const
    {
        // With h = y*cos*sin the volume is 0 at y = 0 and grows with the contact area less the
        // seat-side rod.
        double h = y * c() * s();
        return y * kPi * ((da() * da() - drs * drs) / 4 + (da() / 2 + h / 3) * h);
    }
};

// Slope of a swept volume by central differences, mm3/mm.
template <class G>
double slope(const G &g, double y)
{
    // A 1e-6 mm step; the slope is compared within a 1e-6 relative tolerance.
    const double h = 1e-6;
    return (g.dv(y + h) - g.dv(y - h)) / (2 * h);
}

// The two messages an initialisation writes when fluid index i has no definition.
std::string unset(int i)
{
    return "\nHydraulic fluid with index " + std::to_string(i) +
           " is not set.\nA Hydraulic fluid definition submodel with index " + std::to_string(i) +
           " should be available in your circuit.\n";
}

// The values a poppet's pieces hand each other, in user units.
struct Vars {
    // The calls convert these fields to SI and back, so afterwards they hold user units, except
    // where a test notes SI.
    double p1 = 0, p2 = 0, xlift = 0, area = 0, qnom = 0, cq = 0, lambda = 0, flv = 0, da = 0,
           dv = 0, dvdx = 0, fjet = 0;
    double q1 = 0, vol1 = 0, q2 = 0, vol2 = 0;
    // -9 marks a power variable that was not written.
    double powerRorif = -9, powerSpatm = -9, powerSfjet = -9;
};

// ---------------------------------------------------------------- BRP22

class Brp22 : public HydComp {
protected:
    // ds db dro drs cqmax lcrit x0 xmin xmax cj V10 V20
    const double user[12] = {6, 8, 2, 3, 0.7, 100, 0.1, 0, 2, 0.5, 1, 2};
    // Working copy of user, which initialisation converts to SI in place.
    double real[12];
    int integer[1] = {0};
    // Filled by initialisation: rs[0] is the rod area difference, rs[1] the full-opening lift in m
    // found in the first evaluation, and rs[2] and rs[3] the seat area less each rod.
    double rs[4] = {0, 0, 0, 0};
    // is[0] holds the lift limiter's latched side: -1 at the seat, 0 between the limits, 1 at the
    // upper limit.
    int is[4] = {0, 0, 0, 0};
    int n = 1;

    void SetUp() override
    {
        HydComp::SetUp();
        // Each test starts from the user values; cases that change a parameter copy them again
        // before editing.
        std::copy(user, user + 12, real);
    }
    // Returns -1 when the run goes on and 1 when the initialisation stops it.
    int Init() { return stopStatus([&] { brp22in_(&n, real, integer, rs, is, 0, 0, 0, 0, 0, 0); }); }
    void InitOk()
    {
        ASSERT_EQ(Init(), -1);
        ASSERT_EQ(Err(), "");
    }
    Sharp geometry() const { return {user[0], user[1], user[3]}; }

    double Macro1(Vars &w) { return w.area = brp22_macro1_(&n, &w.p1, &w.p2, &w.xlift, &w.qnom, &w.cq, &w.lambda, &w.flv, &w.da, &w.dv, &w.dvdx, real, integer, rs, is); }
    double Macro2(Vars &w, double f4, double &f6)
    {
        // f4 is the force applied on the poppet, and f6 receives the force on the port 6 body.
        return w.fjet = brp22_macro2_(&n, &w.p1, &w.p2, &f4, &f6, &w.xlift, &w.area, &w.cq, &w.da, real, integer, rs, is);
    }
    void Calc(Vars &w, double v6, double x6, double v5)
    {
        double f4 = 0, f3 = 0, f6 = 0, x5 = 0;
        // The power flags are 0 and the destinations null, so among the powers only those in w can
        // change.
        brp22_(&n, &w.q1, &w.vol1, &w.p1, &w.q2, &w.vol2, &w.p2, &f4, &f3, &v6, &x6, &f6, &v5,
               &x5, &w.xlift, &w.area, &w.qnom, &w.cq, &w.lambda, &w.flv, &w.da, &w.dv, &w.dvdx,
               &w.fjet, 0, nullptr, &w.powerRorif, 0, nullptr, &w.powerSpatm, 0, nullptr, 0,
               nullptr, &w.powerSfjet, 0, nullptr, 0, nullptr, real, integer, rs, is);
    }
};

TEST_F(Brp22, ParameterChecks)
{
    const std::string fatal = "\nFatal error in BRP22 instance 1.\nTerminating the program.\n";
    const std::string warning = "\nWarning in BRP22 instance 1.\n";
    struct Case {
        int param;
        double value;
        std::string err;
        bool stops;
        int param2 = -1;
        double value2 = 0;
    } cases[] = {
        {7, -0.1, "\nOpening for minimum area should be positive.\n", true},
        {8, -0.1,
         "\nOpening for maximum area should be positive.\n"
         "\nOpening for minimum area must be smaller than Opening for maximum area.\n", true},
        {7, 2.5, "\nOpening for minimum area must be smaller than Opening for maximum area.\n", true},
        {0, 0, "\nSeat diameter should be strictly positive.\n"
               "\nSeat diameter must be greater than rod diameter (seat side).\n", true},
        {1, 0, "\nBall diameter should be strictly positive.\n"
               "\nBall diameter must be greater than seat diameter\n"
               "\nBall diameter must be greater than rod diameter (opposite to seat)\n", true},
        {2, -1, "\nRod diameter (opposite to seat) should be positive.\n", true},
        {3, -1, "\nRod diameter (seat side) should be positive.\n", true},
        {1, 5.9, "\nBall diameter must be greater than seat diameter\n", true},
        {1, 6, "", false},  // equal diameters pass
        {3, 6.0001, "\nSeat diameter must be greater than rod diameter (seat side).\n", true},
        {3, 6, "", false},
        {2, 8.5, "\nBall diameter must be greater than rod diameter (opposite to seat)\n", true},
        {4, 0, "\nMaximum flow rate coefficient (cqmax) should be positive.\n", true},
        {4, 1.2, "\nUsually, maximum flow rate coefficient (cqmax) is lower than 1.0\n", false},
        {5, 0, "\nCritical flow number should be positive.\n", true},
        {9, 1.5, "\nUsually, jet force coefficient is in range [0; 1].\n", false},
        {9, -0.1, "\nUsually, jet force coefficient is in range [0; 1].\n", false},
        {10, -1, "\nVolume at port 1 corresponding to zero lift should be positive.\n", true},
        {11, -1, "\nVolume at port 2 corresponding to zero lift should be positive.\n", true},
        {6, -5, "", false},  // any offset
        // A warning after a fatal check leaves the run stopping.
        {4, 1.2,
         "\nUsually, maximum flow rate coefficient (cqmax) is lower than 1.0\n"
         "\nVolume at port 1 corresponding to zero lift should be positive.\n", true, 10, -1},
    };
    // Each case edits one or two parameters of a fresh copy. All checks run before the run stops,
    // so one bad value can print several messages: xmax -0.1 fails its own sign check and also
    // falls below xmin. A stopping case ends with the fatal text, a case with only warnings ends
    // with the warning text, and an accepted case writes nothing.
    for (const Case &c : cases) {
        capture.clear();
        std::copy(user, user + 12, real);
        real[c.param] = c.value;
        if (c.param2 >= 0) real[c.param2] = c.value2;
        EXPECT_EQ(Init(), c.stops ? 1 : -1) << c.param << " " << c.value;
        std::string tail = c.stops ? fatal : c.err.empty() ? "" : warning;
        EXPECT_EQ(Err(), c.err + tail) << c.param << " " << c.value;
    }
    // Fluid 5 is in range but not defined; 101 is also outside [0..100], and its range message
    // follows the undefined-fluid text.
    for (int fluid : {5, 101}) {
        capture.clear();
        std::copy(user, user + 12, real);
        integer[0] = fluid;
        EXPECT_EQ(Init(), 1);
        std::string range = fluid > 100 ? "\nindex of hydraulic fluid must be in range [0..100].\n" : "";
        EXPECT_EQ(Err(), unset(fluid) + range + fatal);
    }
}

TEST_F(Brp22, SiParametersAndAreas)
{
    InitOk();
    // Millimetres become metres (x0 0.1 mm gives 1e-4 m) and cm3 become m3; cqmax and lcrit keep
    // their values.
    const double si[12] = {0.006, 0.008, 0.002, 0.003, 0.7, 100, 0.0001, 0, 0.002, 0.5, 1e-6, 2e-6};
    for (int i = 0; i < 12; i++) EXPECT_TRUE(near(real[i], si[i])) << i;
    EXPECT_TRUE(near(rs[0], kPi / 4 * (4e-6 - 9e-6)));   // rods: dro < drs
    EXPECT_TRUE(near(rs[2], kPi / 4 * (36e-6 - 4e-6)));
    EXPECT_TRUE(near(rs[3], kPi / 4 * (36e-6 - 9e-6)));
    EXPECT_EQ(rs[1], 0.0);  // left for the first evaluation
}

TEST_F(Brp22, LiftIsTheRelativeDisplacementPlusTheOffset)
{
    InitOk();
    // Lift in mm = (first - second) in m times 1000 plus x0: 0.002 - 0.0005 gives 1.5 + 0.1 = 1.6.
    double cases[][3] = {{0, 0, 0.1}, {0.002, 0.0005, 1.6}, {-0.001, 0, -0.9}};
    for (auto &c : cases)
        EXPECT_TRUE(near(brp22_macro0_(&n, &c[0], &c[1], real, integer, rs, is), c[2])) << c[0];
}

// The opening follows the lift limited to [xmin, min(xmax, xfull)], the
// swept volume the lift clamped to [0, xfull]; the limiter's side is decided
// in free evaluations only.
TEST_F(Brp22, OpeningFlowAndSweptVolume)
{
    struct Case {
        double xmax, xlift;
        int mode, stateBefore;
        double used;  // the lift that the opening sees, mm; NaN: xfull
        double swept; // the lift that the swept volume sees, mm; NaN: xfull
        int stateAfter, newFlag;
    } cases[] = {
        {2, 0.5, 0, 0, 0.5, 0.5, 0, 0},
        {2, -0.2, 0, 0, 0, 0, -1, 0},   // shut: no area, no flow
        {2, 0, 0, 0, 0, 0, -1, 0},
        {2, 1.85, 0, 0, NAN, NAN, 1, 0},  // between xfull and xmax: held at xfull
        {2, 3, 0, 0, NAN, NAN, 1, 0},
        {1, 1.5, 0, 0, 1, 1.5, 1, 0},   // held at xmax; the volume still moves
        {2, 0.5, 2, -1, 0, 0.5, -1, 3},  // locked at the seat: a change is reported
        {2, 0.5, 1, -1, 0, 0.5, -1, 1},  // output: kept, no report
    };
    const Sharp g = geometry();
    const double xfull = g.full();
    for (const Case &c : cases) {
        std::copy(user, user + 12, real);
        real[8] = c.xmax;
        InitOk();
        // The full-opening lift is found in the first evaluation and kept.
        Mode(0);
        FirstEvaluation(true);
        Vars first;
        first.xlift = 0.5;
        Macro1(first);
        FirstEvaluation(false);
        EXPECT_TRUE(near(rs[1], xfull * 1e-3, 1e-9));

        // The seeded state decides the held side in modes 1 and 2, while mode 0 decides afresh
        // from xlift.
        Mode(c.mode);
        is[0] = c.stateBefore;
        Vars w;
        w.p1 = 60, w.p2 = 10, w.xlift = c.xlift;
        double area = Macro1(w);
        double used = std::isnan(c.used) ? xfull : c.used;
        double swept = std::isnan(c.swept) ? xfull : c.swept;
        // Hand geometry goes from mm² and mm to SI; 60 and 10 bar become 60e5 and 10e5 Pa.
        double aSi = g.area(used) * 1e-6, dhSi = g.dh(used) * 1e-3;
        Orifice o = handOrifice(60e5, 10e5, aSi, dhSi, 0.7, 100);
        std::string at = std::to_string(c.xmax) + " " + std::to_string(c.xlift) + " " + std::to_string(c.mode);
        EXPECT_TRUE(near(area, g.area(used), 1e-7)) << at;
        EXPECT_TRUE(near(w.qnom, o.q / kLpm, 1e-7)) << at;
        EXPECT_TRUE(near(w.cq, o.cq, 1e-7)) << at;
        EXPECT_TRUE(near(w.lambda, o.lambda, 1e-7)) << at;
        EXPECT_TRUE(near(w.flv, o.v, 1e-7)) << at;
        EXPECT_TRUE(near(w.da, g.da(used), 1e-7)) << at;
        EXPECT_TRUE(near(w.dv, g.dv(swept) * 1e-9, 1e-7)) << at;  // kept in m3
        // The swept volume's lift is clamped to [0, xfull], so its slope is 0 at and beyond those
        // ends; mm³/mm is mm², 1e-6 m².
        double expectSlope = (swept <= 0 || swept >= xfull) ? 0 : slope(g, swept) * 1e-6;
        EXPECT_TRUE(near(w.dvdx, expectSlope, 1e-6)) << at;        // kept in m2
        EXPECT_EQ(is[0], c.stateAfter) << at;
        EXPECT_EQ(NewFlag(), c.newFlag) << at;
        EXPECT_EQ(w.p1, 60.0);
        // Inputs come back in user units, and the same multiply-and-divide on the expected side
        // allows the round trip's last-bit difference.
        EXPECT_EQ(w.xlift, c.xlift * 1e-3 / 1e-3);
        // A shut opening gives exactly zero flow.
        if (used == 0) {
            EXPECT_EQ(w.qnom, 0.0) << at;
        }
    }
}

TEST_F(Brp22, JetForceAndForceOnThePort6Body)
{
    struct Case {
        double cj, xmin, xlift, p1, p2;
        double blend;  // share of the unblended jet force
    } cases[] = {
        {0.5, 0, 0.5, 60, 10, 1},
        {0.5, 0, 0.5, 10, 60, 1},       // |dp|: the same push
        {0.5, 0.2, 0.2, 60, 10, 0.5},   // half at the minimum-area opening
        {0.5, 0.2, 0.1, 60, 10, (std::tanh(2 * (0.1 - 0.2) / (0.2 + 1e-6)) + 1) * 0.5},
        {0, 0, 0.5, 60, 10, 0},         // no jet force at all
        {0.5, 0, -1e-6, 60, 10, (std::tanh(2 * -1e-9 / 1e-9) + 1) * 0.5},
    };
    const double f4 = 25, db = user[1], dro = user[2], drs = user[3];
    for (const Case &c : cases) {
        std::copy(user, user + 12, real);
        real[9] = c.cj, real[7] = c.xmin;
        InitOk();
        Vars w;
        w.p1 = c.p1, w.p2 = c.p2, w.xlift = c.xlift, w.area = 12, w.cq = 0.6, w.da = 7;
        double f6 = 0;
        double fjet = Macro2(w, f4, f6);
        // With da 7 mm on the 8 mm ball, the jet's axial share cos(theta) is 0.875.
        double theta = std::acos(7 / db);
        // The unblended force is 2*cq*A*|dp|*cos*cj, with A = 12 mm² = 12e-6 m² and dp in Pa. The
        // blend is (tanh(2(xlift - xmin)/(xmin + 1e-9 m)) + 1)/2: 1/2 at xlift = xmin and near 1
        // well above it.
        double unblended = 2 * 0.6 * 12e-6 * std::fabs(c.p2 - c.p1) * 1e5 * std::cos(theta) * c.cj;
        EXPECT_TRUE(near(fjet, unblended * c.blend, 1e-9)) << c.xmin << " " << c.xlift;
        if (c.cj == 0) {
            EXPECT_EQ(fjet, 0.0);
        }
        double ada = kPi / 4 * 49e-6;
        // The port 6 body takes the applied force less the jet force, plus port 2 pressure on the
        // contact area less the seat-side rod, minus port 1 pressure on the contact area less the
        // other rod.
        double expect = f4 - fjet + c.p2 * 1e5 * (ada - kPi / 4 * drs * drs * 1e-6) -
                        c.p1 * 1e5 * (ada - kPi / 4 * dro * dro * 1e-6);
        EXPECT_TRUE(near(f6, expect, 1e-9)) << c.xmin << " " << c.xlift;
        EXPECT_EQ(w.area, 12 * 1e-6 / 1e-6);
        EXPECT_EQ(w.da, 7 * 1e-3 / 1e-3);
    }
}

// q = +-qnom - (rate of change of the port volume) / q0top(p): the lift
// grows at v6 - v5, each body moves its own chamber wall.
TEST_F(Brp22, PortFlowsAndVolumes)
{
    struct Case {
        double dro, drs;
        int state;
        double xlift, v5, v6;
        bool rodTerm;
    } cases[] = {
        {4, 3, 0, 0.5, 0.1, 0.3, true},
        {4, 3, 0, 0.5, 0.3, 0.1, true},     // closing
        {4, 3, 1, 0.5, 0.1, 0.3, true},     // held open: no swept-volume flow
        {4, 3, 0, 0, 0.1, 0.3, true},       // on the seat, lifting
        {4, 3, 0, 0, 0.3, 0.1, false},      // on the seat, pressed on
        {4, 3, -1, -0.2, 0.1, 0.3, false},
        {3, 3, 0, 0.5, 0.1, 0.3, false},    // no rod area difference
        {2, 3, 0, 0.5, 0.1, 0.3, false},
    };
    // rodTerm marks the rows in which the rod area difference adds to port 1: a positive
    // difference with the ball lifted or lifting off the seat. Zero lift while closing, negative
    // lift, or dro <= drs leave it out.
    for (const Case &c : cases) {
        std::copy(user, user + 12, real);
        real[2] = c.dro, real[3] = c.drs;
        InitOk();
        is[0] = c.state;
        Vars w;
        w.p1 = 60, w.p2 = 10, w.xlift = c.xlift, w.qnom = 12, w.da = 7, w.area = 3;
        w.dv = 4e-9, w.dvdx = 2e-5;  // SI
        // The port 6 body's displacement in m; it moves both chamber walls.
        const double x6 = 0.004;
        Calc(w, c.v6, x6, c.v5);
        double q01 = q0At(60e5), q02 = q0At(10e5);
        // a1 and a2 are the seat area less each rod in m², and as is the difference of the rod
        // areas.
        double a1 = kPi / 4 * (36 - c.dro * c.dro) * 1e-6, a2 = kPi / 4 * (36 - c.drs * c.drs) * 1e-6;
        double as = kPi / 4 * (c.dro * c.dro - c.drs * c.drs) * 1e-6;
        double rate1 = a1 * c.v6, rate2 = -a2 * c.v6;
        // Only between the limits (state 0) does the swept volume's slope move fluid, at the lift
        // rate v6 - v5.
        if (c.state == 0) rate1 -= 2e-5 * (c.v6 - c.v5), rate2 += 2e-5 * (c.v6 - c.v5);
        // V10 = 1e-6 and V20 = 2e-6 m³; the swept volume dv leaves port 1 and joins port 2.
        double vol1 = a1 * x6 + 1e-6 - 4e-9, vol2 = 2e-6 - a2 * x6 + 4e-9;
        if (c.rodTerm) rate1 += as * (c.v6 - c.v5), vol1 += c.xlift * 1e-3 * as;
        std::string at = std::to_string(c.dro) + " " + std::to_string(c.state) + " " + std::to_string(c.xlift) + " " + std::to_string(c.v5);
        // Port 1 loses qnom through the opening and port 2 gains it; each volume rate is divided
        // by that port's q0, and the results are converted back to L/min.
        EXPECT_TRUE(near(w.q1, (-12 * kLpm - rate1 / q01) / kLpm, 1e-9)) << at;
        EXPECT_TRUE(near(w.q2, (12 * kLpm - rate2 / q02) / kLpm, 1e-9)) << at;
        EXPECT_TRUE(near(w.vol1, vol1 * 1e6, 1e-9)) << at;
        EXPECT_TRUE(near(w.vol2, vol2 * 1e6, 1e-9)) << at;
        EXPECT_EQ(w.powerRorif, -9.0);  // power output off
        EXPECT_EQ(w.p1, 60e5 / 1e5);
        EXPECT_EQ(w.qnom, 12 * kLpm / kLpm);
    }
}

TEST_F(Brp22, PowersAndTheirPairs)
{
    std::copy(user, user + 12, real);
    real[2] = 4;
    InitOk();
    // dro 4 and drs 3 give as = pi/4*(16 - 9) mm².
    const double as = kPi / 4 * (16 - 9) * 1e-6, patm = 1.013e5;
    double v5 = 0.1, v6 = 0.3;
    // qnom times the change in absolute pressure times q0 from port 1 to port 2; positive for flow
    // from 60 to 10 bar.
    const double orif = -12 * kLpm * ((10e5 + patm) * q0At(10e5) - (60e5 + patm) * q0At(60e5));
    // Worked: jet = 8*(0.1 - 0.3) = -1.6 W, the jet force times v5 - v6.
    const double atm = as * patm * v5, jet = 8 * (v5 - v6);
    EXPECT_GT(orif, 0);

    // A printing evaluation with the power bit writes the three power variables.
    Output(2);
    Vars w;
    w.p1 = 60, w.p2 = 10, w.xlift = 0.5, w.qnom = 12, w.fjet = 8;
    Calc(w, v6, 0, v5);
    EXPECT_TRUE(near(w.powerRorif, orif, 1e-9));
    EXPECT_TRUE(near(w.powerSpatm, atm));
    EXPECT_TRUE(near(w.powerSfjet, jet));

    // Pairs: the flag after the first power variable enables every signed
    // destination, the flag before it every absolute one.
    Output(0);
    double d[6] = {0, 0, 0, 0, 0, 0};
    double f4 = 0, f3 = 0, f6 = 0, x5 = 0, x6 = 0, pv[3] = {-9, -9, -9};
    // The destinations come out as |orif|, orif, atm, |atm|, jet, |jet|: the first power's
    // absolute destination comes before its signed one, and the other two powers give their signed
    // value first.
    brp22_(&n, &w.q1, &w.vol1, &w.p1, &w.q2, &w.vol2, &w.p2, &f4, &f3, &v6,
           &x6, &f6, &v5, &x5, &w.xlift, &w.area, &w.qnom, &w.cq, &w.lambda,
           &w.flv, &w.da, &w.dv, &w.dvdx, &w.fjet, 1, &d[0], &pv[0], 1, &d[1], &pv[1], 0, &d[2],
           0, &d[3], &pv[2], 0, &d[4], 0, &d[5], real, integer, rs, is);
    EXPECT_TRUE(near(d[0], std::fabs(orif), 1e-9));
    EXPECT_TRUE(near(d[1], orif, 1e-9));
    EXPECT_TRUE(near(d[2], atm));
    EXPECT_TRUE(near(d[3], std::fabs(atm)));
    EXPECT_TRUE(near(d[4], jet));
    EXPECT_TRUE(near(d[5], std::fabs(jet)));
    EXPECT_EQ(pv[0], -9.0);  // the variables only with power output
}

// ---------------------------------------------------------------- BAP24

class Bap24 : public HydComp {
protected:
    // ds alpha db dro drs cqmax lcrit x0 xmin xmax cj V10 V20
    const double user[13] = {6, 30, 10, 4, 2, 0.7, 100, 1, 0, 2, 0.5, 1, 2};
    // Working copy that initialisation converts to SI, with alpha in radians.
    double real[13];
    int integer[1] = {0};
    // rs[0] is the rod area difference, and rs[1] the full-opening lift in m from the first
    // evaluation.
    double rs[2] = {0, 0};
    // is[0] is the latched side of the lift, as in BRP22.
    int is[4] = {0, 0, 0, 0};
    int n = 1;

    void SetUp() override
    {
        HydComp::SetUp();
        std::copy(user, user + 13, real);
    }
    int Init() { return stopStatus([&] { bap24in_(&n, real, integer, rs, is, 0, 0, 0, 0, 0, 0); }); }
    void InitOk()
    {
        ASSERT_EQ(Init(), -1);
        ASSERT_EQ(Err(), "");
    }
    // Degrees become radians for the hand geometry.
    Cone geometry() const { return {user[0], user[1] * kPi / 180, user[2], user[4]}; }

    double Macro1(Vars &w) { return w.area = bap24_macro1_(&n, &w.p1, &w.p2, &w.xlift, &w.qnom, &w.cq, &w.lambda, &w.flv, &w.da, &w.dv, &w.dvdx, real, integer, rs, is); }
    // The flag before powerRorif selects absolute destinations and the flag after it signed ones;
    // without d, the destinations go to a local array.
    void Calc(Vars &w, double v4, int signedFlag = 0, int absFlag = 0, double *d = nullptr)
    {
        double f3 = 0, f4 = 0, x4 = 0;
        double none[6] = {};
        if (!d) d = none;
        bap24_(&n, &w.q1, &w.vol1, &w.p1, &w.q2, &w.vol2, &w.p2, &f3, &f4, &v4, &x4, &w.xlift,
               &w.area, &w.qnom, &w.cq, &w.lambda, &w.flv, &w.da, &w.dv, &w.dvdx, &w.fjet,
               absFlag, &d[0], &w.powerRorif, signedFlag, &d[1], &w.powerSpatm, 0, &d[2], 0, &d[3],
               &w.powerSfjet, 0, &d[4], 0, &d[5], real, integer, rs, is);
    }
};

TEST_F(Bap24, ParameterChecks)
{
    const std::string fatal = "\nFatal error in BAP24 instance 1.\nTerminating the program.\n";
    const std::string warning = "\nWarning in BAP24 instance 1.\n";
    const std::string hole =
        "The combination of ball diameter, seat diameter and conical seat semi-angle\n"
        "means the ball cannot rest on the conical seat.\n"
        "The situation must be treated as a circular hole.\n";
    struct Case {
        std::vector<std::pair<int, double>> set;
        std::string err;
        bool stops;
    } cases[] = {
        {{{8, -0.1}}, "\nOpening for minimum area should be positive.\n", true},
        {{{8, 3}}, "\nOpening for minimum area must be smaller than Opening for maximum area.\n", true},
        {{{0, 0}}, "\nSeat diameter should be strictly positive.\n"
                   "\nSeat diameter must be greater than rod diameter (seat side).\n", true},
        {{{1, 0}}, "\nSeat semi-angle should be in range ]0 ; 90] [degree].\n", true},
        {{{1, 90}}, hole, true},  // passes the range, never the cone
        {{{2, 0}}, "\nBall diameter should be strictly positive.\n"
                   "\nBall diameter must be greater than seat diameter.\n"
                   "\nBall diameter must be greater than rod diameter (opposite to seat).\n", true},
        {{{3, -1}}, "\nRod diameter (opposite to seat) should be positive.\n", true},
        {{{4, -1}}, "\nRod diameter (seat side) should be positive.\n", true},
        {{{0, 8}, {1, 40}}, hole, true},  // asin(0.8) = 53.13 degrees
        {{{0, 8}, {1, 30}}, "", false},
        {{{0, 11}}, "\nBall diameter must be greater than seat diameter.\n", true},
        {{{4, 6}}, "\nSeat diameter must be greater than rod diameter (seat side).\n", true},
        {{{3, 10.5}}, "\nBall diameter must be greater than rod diameter (opposite to seat).\n", true},
        {{{5, 0}}, "\nMaximum flow rate coefficient (cqmax) should be positive.\n", true},
        {{{5, 1.2}}, "\nUsually, maximum flow rate coefficient (cqmax) is lower than 1.\n", false},
        {{{6, -1}}, "\nCritical flow number should be positive.\n", true},
        {{{10, 2}}, "\nUsually, jet force coefficient is in range [0; 1].\n", false},
        {{{11, -1}, {12, -1}},
         "\nVolume at port 1 corresponding to zero lift should be positive.\n"
         "\nVolume at port 2 corresponding to zero lift should be positive.\n", true},
    };
    // With db 10 and ds 8, the contact diameter db*cos(alpha) is 8.66 mm at 30 degrees and 7.66 mm
    // at 40, and only the 30-degree row is accepted. At 90 degrees it is close to 0, so that row
    // passes the range check but fails the cone check.
    for (const Case &c : cases) {
        capture.clear();
        std::copy(user, user + 13, real);
        for (auto [i, v] : c.set) real[i] = v;
        EXPECT_EQ(Init(), c.stops ? 1 : -1) << c.set[0].first << " " << c.set[0].second;
        std::string tail = c.stops ? fatal : c.err.empty() ? "" : warning;
        EXPECT_EQ(Err(), c.err + tail) << c.set[0].first << " " << c.set[0].second;
    }
    capture.clear();
    std::copy(user, user + 13, real);
    integer[0] = 101;
    // Fluid 101 is both undefined and out of range; both messages come before the fatal text.
    EXPECT_EQ(Init(), 1);
    EXPECT_EQ(Err(), unset(101) + "\nindex of hydraulic fluid must be in range [0..100].\n" + fatal);
}

TEST_F(Bap24, SiParametersAndLift)
{
    InitOk();
    const double si[13] = {0.006, 30 * 0.0174532925199433, 0.01, 0.004, 0.002, 0.7, 100, 0.001, 0, 0.002, 0.5, 1e-6, 2e-6};
    for (int i = 0; i < 13; i++) EXPECT_TRUE(near(real[i], si[i])) << i;
    EXPECT_TRUE(near(rs[0], kPi / 4 * (16e-6 - 4e-6)));
    // Here the lift is x0 - x4 in mm: 0.0004 m gives 1 - 0.4 = 0.6, and 0.0015 m gives -0.5.
    double cases[][2] = {{0, 1}, {0.0004, 0.6}, {0.0015, -0.5}};
    for (auto &c : cases)
        EXPECT_TRUE(near(bap24_macro0_(&n, &c[0], real, integer, rs, is), c[1])) << c[0];
}

TEST_F(Bap24, OpeningFlowAndSweptVolume)
{
    struct Case {
        double xmax, xlift;
        int mode, stateBefore;
        double used, swept;  // mm; NaN: xfull
        int stateAfter, newFlag;
    } cases[] = {
        {2, 0.3, 0, 0, 0.3, 0.3, 0, 0},
        {2, -0.1, 0, 0, 0, 0, -1, 0},
        {2, 1.9, 0, 0, NAN, NAN, 1, 0},
        {0.5, 0.9, 0, 0, 0.5, 0.9, 1, 0},
        // Locked between the limits while the lift has gone below the
        // seat: the opening is shut, not negative, until the crossing is
        // found.
        {2, -0.01, 2, 0, 0, 0, 0, 3},
    };
    const Cone g = geometry();
    const double xfull = g.full();
    // The rows need xfull between 0.9 and 2 mm: a lift of 0.9 stays below it, and 1.9 is held at
    // it.
    ASSERT_LT(xfull, 2.0);
    ASSERT_GT(xfull, 0.9);
    for (const Case &c : cases) {
        std::copy(user, user + 13, real);
        real[9] = c.xmax;
        InitOk();
        Mode(0);
        FirstEvaluation(true);
        Vars first;
        Macro1(first);
        FirstEvaluation(false);
        EXPECT_TRUE(near(rs[1], xfull * 1e-3, 1e-9));

        Mode(c.mode);
        is[0] = c.stateBefore;
        Vars w;
        w.p1 = 60, w.p2 = 10, w.xlift = c.xlift;
        double area = Macro1(w);
        double used = std::isnan(c.used) ? xfull : c.used;
        double swept = std::isnan(c.swept) ? xfull : c.swept;
        Orifice o = handOrifice(60e5, 10e5, g.area(used) * 1e-6, g.dh(used) * 1e-3, 0.7, 100);
        std::string at = std::to_string(c.xmax) + " " + std::to_string(c.xlift) + " " + std::to_string(c.mode);
        EXPECT_TRUE(near(area, g.area(used), 1e-7)) << at;
        EXPECT_TRUE(near(w.qnom, o.q / kLpm, 1e-7)) << at;
        EXPECT_TRUE(near(w.cq, o.cq, 1e-7)) << at;
        EXPECT_TRUE(near(w.lambda, o.lambda, 1e-7)) << at;
        EXPECT_TRUE(near(w.flv, o.v, 1e-7)) << at;
        EXPECT_TRUE(near(w.da, g.da(), 1e-9)) << at;
        // BAP24 returns dv in cm³ (mm³ * 1e-3) and dvdx in (L/min)/(m/s), unlike BRP22's SI
        // values.
        EXPECT_TRUE(near(w.dv, g.dv(swept) * 1e-3, 1e-7)) << at;  // cm3
        double expectSlope = (swept <= 0 || swept >= xfull) ? 0 : slope(g, swept) * 1e-6 / kLpm;
        EXPECT_TRUE(near(w.dvdx, expectSlope, 1e-6)) << at;       // (L/min)/(m/s)
        EXPECT_EQ(is[0], c.stateAfter) << at;
        EXPECT_EQ(NewFlag(), c.newFlag) << at;
        EXPECT_GE(w.cq, 0.0) << at;
    }
}

TEST_F(Bap24, JetForceActsAtTheSeatAngle)
{
    struct Case {
        double cj, xlift, blend;
    } cases[] = {{0.5, 0.3, 1}, {0, 0.3, 0}, {1, 0, 0.5}};
    for (const Case &c : cases) {
        std::copy(user, user + 13, real);
        real[10] = c.cj;
        InitOk();
        Vars w;
        // da is the cone's contact diameter 10*cos(30 degrees), so the jet uses cos(pi/6) as its
        // angle factor.
        w.p1 = 60, w.p2 = 10, w.xlift = c.xlift, w.area = 5, w.cq = 0.6, w.da = 10 * std::cos(kPi / 6);
        double f3 = 40, f4 = 0;
        double fjet = bap24_macro2_(&n, &w.p1, &w.p2, &f3, &f4, &w.xlift, &w.area, &w.cq, &w.da, real, integer, rs, is);
        // Worked: 2*0.6*5e-6 m²*50e5 Pa*cos(30°) = 25.98 N before cj and the blend; xlift 0 equals
        // xmin 0, so the last row takes half.
        double expect = 2 * 0.6 * 5e-6 * 50e5 * std::cos(kPi / 6) * c.cj * c.blend;
        EXPECT_TRUE(near(fjet, expect, 1e-9)) << c.cj << " " << c.xlift;
        double ada = kPi / 4 * w.da * w.da * 1e-6;
        // The balance is the same as on the BRP22 port 6 body: port 2 pressure acts on the contact
        // area less the 2 mm rod, and port 1 pressure on it less the 4 mm rod.
        double force = f3 - fjet + 10e5 * (ada - kPi / 4 * 4e-6) - 60e5 * (ada - kPi / 4 * 16e-6);
        EXPECT_TRUE(near(f4, force, 1e-9)) << c.cj << " " << c.xlift;
    }
}

// The seat is fixed: the lift grows at -v4 and only the swept and rod terms
// move the port volumes.
TEST_F(Bap24, PortFlowsVolumesAndPowers)
{
    struct Case {
        double dro;
        int state;
        double xlift, v4;
        bool rodTerm;
    } cases[] = {
        {4, 0, 0.3, -0.2, true},
        {4, 0, 0.3, 0.2, true},
        {4, 1, 0.3, -0.2, true},
        {4, 0, 0, -0.2, true},   // on the seat, lifting
        {4, 0, 0, 0.2, false},
        {2, 0, 0.3, -0.2, false},
    };
    // The lift grows at -v4, so v4 = -0.2 is lifting; at zero lift only that direction keeps the
    // rod term, and dro 2 equals drs, leaving no rod area difference.
    for (const Case &c : cases) {
        std::copy(user, user + 13, real);
        real[3] = c.dro;
        InitOk();
        is[0] = c.state;
        Vars w;
        w.p1 = 60, w.p2 = 10, w.xlift = c.xlift, w.qnom = 12, w.dv = 0.004, w.dvdx = 1.5;
        Calc(w, c.v4);
        double q01 = q0At(60e5), q02 = q0At(10e5);
        // The test sets dv in cm³ and dvdx in (L/min)/(m/s); here both are taken to SI.
        double dv = 0.004e-6, dvdx = 1.5 * kLpm, as = kPi / 4 * (c.dro * c.dro - 4) * 1e-6;
        double q1 = -12 * kLpm, q2 = 12 * kLpm, vol1 = 1e-6 - dv, vol2 = dv + 2e-6;
        // Between the limits, the swept slope adds v4*dvdx/q0 to port 2's flow and takes it from
        // port 1's.
        if (c.state == 0) q1 -= c.v4 * dvdx / q01, q2 += c.v4 * dvdx / q02;
        if (c.rodTerm) q1 += c.v4 * as / q01, vol1 += c.xlift * 1e-3 * as;
        std::string at = std::to_string(c.dro) + " " + std::to_string(c.state) + " " + std::to_string(c.xlift) + " " + std::to_string(c.v4);
        EXPECT_TRUE(near(w.q1, q1 / kLpm, 1e-9)) << at;
        EXPECT_TRUE(near(w.q2, q2 / kLpm, 1e-9)) << at;
        EXPECT_TRUE(near(w.vol1, vol1 * 1e6, 1e-9)) << at;
        EXPECT_TRUE(near(w.vol2, vol2 * 1e6, 1e-9)) << at;
        EXPECT_EQ(w.dv, 0.004 * 1e-6 / 1e-6);
        EXPECT_EQ(w.dvdx, 1.5 * kLpm / kLpm);
    }

    std::copy(user, user + 13, real);
    InitOk();
    const double as = kPi / 4 * 12e-6, patm = 1.013e5, v4 = -0.2;
    Vars w;
    w.p1 = 60, w.p2 = 10, w.xlift = 0.3, w.qnom = 12, w.fjet = 5;
    double d[6] = {};
    // Not printing, with both flags set: every destination is filled while the power variables
    // stay at -9.
    Calc(w, v4, 1, 1, d);
    const double orif = -12 * kLpm * ((10e5 + patm) * q0At(10e5) - (60e5 + patm) * q0At(60e5));
    // Absolute before signed for the orifice, then signed before absolute for the atmospheric and
    // jet powers; jet = 5*(-0.2) = -1 W.
    const double powers[6] = {std::fabs(orif), orif, as * patm * v4, std::fabs(as * patm * v4),
                              5 * v4, std::fabs(5 * v4)};
    for (int i = 0; i < 6; i++) EXPECT_TRUE(near(d[i], powers[i], 1e-9)) << i;
    EXPECT_EQ(w.powerSpatm, -9.0);
    // Printing with the power bit now writes the power variables.
    Output(2);
    Calc(w, v4);
    EXPECT_TRUE(near(w.powerRorif, orif, 1e-9));
    EXPECT_TRUE(near(w.powerSpatm, as * patm * v4));
    EXPECT_TRUE(near(w.powerSfjet, 5 * v4));
}

}  // namespace
