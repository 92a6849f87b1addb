// OR0000: parameter checks, the two sizings of the orifice, the flow law in
// both directions with its outputs in user units, and the power term.
#include "orifice_reference.h"

namespace {

using namespace comptest;
using namespace hydcomp;

const double kPi = 3.141592653589793;

class Or0000 : public HydComp {
protected:
    // qchar, dpchar, diam, cqmax, lcrit, rhochar, nuchar; fluid, method, props.
    double real[7] = {10, 5, 1.2, 0.7, 1000, 850, 32};
    int integer[3] = {0, 2, 1};
    // -1 shows any store that Init leaves unwritten.
    double rs[3] = {-1, -1, -1};
    int is[8] = {};
    int n = 1;

    int Init() { return stopStatus([&] { or0000in_(&n, real, integer, rs, is, 0, 0); }); }

    struct Out {
        double qb, cq, lambda, flv, area;
    };
    // Port pressures in bar.
    Out Flow(double pb, double pa, double *power = nullptr, int absFlag = 0, double *absDest = nullptr,
             int signedFlag = 0, double *signedDest = nullptr)
    {
        // The -9 values reveal outputs that or0000_ does not write.
        Out o{-9, -9, -9, -9, -9};
        // pb and pa are scaled to Pa during the call and restored.
        double b = pb, a = pa, p = -9;
        or0000_(&n, &o.qb, &b, &a, &o.cq, &o.lambda, &o.flv, &o.area, absFlag, absDest, power ? power : &p,
                signedFlag, signedDest, real, integer, rs, is);
        EXPECT_EQ(b, (pb * 1e5) / 1e5);
        EXPECT_EQ(a, (pa * 1e5) / 1e5);
        return o;
    }
};

const char kFatal[] = "\nFatal error in OR0000 instance 1.\nTerminating the program.\n";

std::string submodel(const char *message, const char *value)
{
    // Text of a "Submodel" message. It stops the run only when the caller adds "Terminating
    // program".
    return std::string("\nSubmodel OR0000 instance 1\n") + message + "\nValue is " + value + "\n\n";
}

TEST_F(Or0000, ParameterChecks)
{
    struct Case {
        // A critical flow number of 40 only prints and does not stop. A coefficient of 2.0 warns.
        // Method 1 stops at once on a bad flow or pressure drop, but collects the working-property
        // and option messages before the fatal trailer.
        const char *what;
        std::function<void(double *, int *)> change;
        std::string err;
        int status;
    } cases[] = {
        {"diameter sizing", [](double *, int *) {}, "", -1},
        {"critical flow number 40 only prints", [](double *r, int *) { r[4] = 40; },
         submodel("Critical flow number value unsuitable", "40"), -1},
        {"coefficient 2.0 warns", [](double *r, int *) { r[3] = 2.0; },
         "\nMaximum flow coefficient value is usually < 1.8\n.Value is 2.000000e+00\n"
         "\nWarning in OR0000 instance 1.\n", -1},
        {"coefficient 0.05", [](double *r, int *) { r[3] = 0.05; },
         std::string("\nMaximum flow coefficient value unsuitable\n.Value is 5.000000e-02\n") + kFatal, 1},
        {"diameter 0", [](double *r, int *) { r[2] = 0; },
         std::string("\nEquivalent orifice diameter value unsuitable.\nValue is 0 mm.\n") + kFatal, 1},
        {"negative flow stops at once", [](double *r, int *i) { i[1] = 1; r[0] = -1; },
         submodel("Characteristic flow rate at maximum opening value unsuitable", "-1") + "Terminating program\n\n", 1},
        {"pressure drop 0 stops at once", [](double *r, int *i) { i[1] = 1; r[1] = 0; },
         submodel("Corresponding pressure drop value unsuitable", "0") + "Terminating program\n\n", 1},
        {"working properties", [](double *r, int *i) { i[1] = 1; i[2] = 2; r[5] = 0; r[6] = -3; },
         std::string("The working density for pressure drop measurement should be positive (rhochar = 0 [kg/m**3]).\n"
                     "The working viscosity for pressure drop measurement should be positive (nuchar = -3 [cSt]).\n") +
             kFatal, 1},
        {"options", [](double *, int *i) { i[1] = 3; i[2] = 0; },
         std::string("\npressure drop definition method must be in range [1..2].\n"
                     "\nfluid properties for pressure drop measurement must be in range [1..2].\n") + kFatal, 1},
        {"no fluid", [](double *, int *i) { i[0] = 4; },
         std::string("\nHydraulic fluid with index 4 is not set.\nA Hydraulic fluid definition submodel with "
                     "index 4 should be available in your circuit.\n") + kFatal, 1},
    };
    for (const Case &c : cases) {
        capture.clear();
        // Fresh user units for each case, since Init converts real in place.
        double r[7] = {10, 5, 1.2, 0.7, 1000, 850, 32};
        int i[3] = {0, 2, 1};
        c.change(r, i);
        std::copy(r, r + 7, real);
        std::copy(i, i + 3, integer);
        EXPECT_EQ(Init(), c.status) << c.what;
        EXPECT_EQ(Err(), c.err) << c.what;
    }
}

TEST_F(Or0000, SizingByDiameterOrByCharacteristicFlow)
{
    ASSERT_EQ(Init(), -1);
    EXPECT_EQ(real[0], 10 * 1.66666666666667e-05);
    EXPECT_EQ(real[1], 5e5);
    EXPECT_EQ(real[2], 0.0012);
    EXPECT_EQ(real[6], 32e-6);
    EXPECT_EQ(rs[0], 0.7);
    // Method 2: area π·d²/4 of the given 1.2 mm diameter.
    EXPECT_EQ(rs[1], (0.0012 * kPi) * 0.0012 * 0.25);
    EXPECT_EQ(rs[2], 0.0012);

    // The equivalent area passes the characteristic flow at the pressure
    // drop with a maximum coefficient of 1, for either measurement fluid.
    for (int props : {1, 2}) {
        // Reset to user units, which the last Init converted to SI.
        double r[7] = {10, 5, 1.2, 0.7, 1000, 870, 40};
        std::copy(r, r + 7, real);
        integer[1] = 1, integer[2] = props;
        ASSERT_EQ(Init(), -1) << Err();
        // Method 1 sets the maximum coefficient to 1 instead of taking real[3].
        EXPECT_EQ(rs[0], 1.0);
        double rho = 870, nu = 40e-6;
        if (props == 1) {
            double zero = 0;
            // Props 1 uses the fluid's own density and viscosity at 0 bar instead of 870 and 40.
            rho = rhoAt(0);
            nu = muatp_(&zero) / rho;
        }
        const double u = std::sqrt(2 * 5e5 / rho), area = rs[1];
        EXPECT_TRUE(near(rs[2], 2 * std::sqrt(area / kPi), 1e-12));
        // u = √(2·5e5/ρ). Flow = u·A·tanh(2·Re/1000), where Re uses the equivalent diameter.
        const double passed = u * area * std::tanh(2 * (u * rs[2] / nu) / 1000);
        EXPECT_TRUE(near(passed, 10 * 1.66666666666667e-05, 1e-8)) << props;
        EXPECT_EQ(real[5], 870);  // the working values stay parameters
    }
    // A characteristic flow of 0: no area, whatever the store held before.
    real[0] = 0, real[1] = 5, real[6] = 32, integer[2] = 1, rs[1] = 123;
    ASSERT_EQ(Init(), -1);
    EXPECT_EQ(rs[1], 0.0);
    EXPECT_EQ(rs[2], 0.0);
    EXPECT_EQ(Flow(50, 0).qb, 0.0);
}

TEST_F(Or0000, FlowLawBothWaysAndOutputsInUserUnits)
{
    ASSERT_EQ(Init(), -1);
    struct Case {
        double pb, pa;
    } cases[] = {{0, 50}, {50, 0}, {10, 10}, {100, 99.9}, {-0.5, 250}};
    for (const Case &c : cases) {
        Out o = Flow(c.pb, c.pa);
        // The reference takes the upstream pressure, the area, the diameter, a coefficient of 0.7
        // and a critical number of 1000.
        OrificeFlow e = tanhLaw(c.pa * 1e5, c.pb * 1e5, rs[1], rs[2], 0.7, 1000);
        EXPECT_TRUE(near(o.qb, e.q / 1.66666666666667e-05)) << c.pb << " " << c.pa;
        EXPECT_TRUE(near(o.cq, e.cq)) << c.pb << " " << c.pa;
        EXPECT_TRUE(near(o.lambda, e.lambda)) << c.pb << " " << c.pa;
        EXPECT_TRUE(near(o.flv, e.v)) << c.pb << " " << c.pa;
        // The area is reported in mm², the stored m² divided by 1e-6.
        EXPECT_TRUE(near(o.area, rs[1] / 1e-6));
        if (c.pb == c.pa) {
            EXPECT_EQ(o.qb, 0.0);
        }
    }
    Out forward = Flow(0, 50), back = Flow(50, 0);
    EXPECT_GT(forward.qb, 0);
    EXPECT_LT(back.flv, 0);
    // Reversing the ports flips the signs of the flow and velocity but leaves the coefficient the
    // same.
    EXPECT_TRUE(near(back.cq, forward.cq, 1e-9));
}

TEST_F(Or0000, PowerLostInTheOrifice)
{
    ASSERT_EQ(Init(), -1);
    double power = 7, absDest = 7, signedDest = 7;
    // Before Output() nothing is written, even when the power pointer is given.
    Flow(0, 50, &power, 0, &absDest, 0, &signedDest);
    EXPECT_EQ(power, 7);
    EXPECT_EQ(absDest, 7);
    EXPECT_EQ(signedDest, 7);
    Output(2);
    Out o = Flow(0, 50, &power, 1, &absDest, 1, &signedDest);
    const double q = o.qb * 1.66666666666667e-05, patm = 101300;
    // Power = q × the difference of absolute pressure × q0At between port a at 50 bar and port b
    // at 0 bar.
    const double expected = q * ((50e5 + patm) * q0At(50e5) - (0 + patm) * q0At(0));
    EXPECT_TRUE(near(power, expected, 1e-9));
    EXPECT_TRUE(near(signedDest, expected, 1e-9));
    EXPECT_TRUE(near(absDest, expected, 1e-9));
    Flow(50, 0, &power, 1, &absDest, 1, &signedDest);
    // With the ports reversed, the flow and the pressure difference both change sign, so the power
    // stays positive.
    EXPECT_GT(power, 0);  // lost either way
}

}  // namespace
