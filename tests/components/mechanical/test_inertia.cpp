// A rigid body with dry, viscous and windage friction: sliding, sticking and
// breaking loose in free, locked and output evaluations; the reduced entry
// points and the variable-mass form.
#include "mech_support.h"

namespace {

using namespace comptest;
using namespace mechtest;

class Inertia : public MechTest {};

struct Body {
    double m, F, cv, Fc, Fs, cw, v;
    int state;
};

struct Outcome {
    double v, a, Ffric, Fs;
    int state, reported;
};

TEST_F(Inertia, SlidesSticksAndBreaksLooseByItsLatchedState)
{
    struct Case {
        const char *what;
        int mode;
        bool first;
        Body in;
        Outcome out;
    } cases[] = {
        // No dry friction: the state is neither read nor changed.
        {"free forward", 2, false, {2, 10, 1, 0, 0, 0.5, 2, 1}, {2, 3, 0, 0, 1, 0}},
        {"free backward", 0, false, {2, 10, 1, 0, 0, 0.5, -2, 0}, {-2, 7, 0, 0, 0, 0}},
        {"free massless", 0, false, {0, 10, 1, 0, 0, 0.5, 2, -1}, {2, 6, 0, 0, -1, 0}},
        // Sliding: R = F -+ Fc - cv v -+ cw v^2.
        {"forward", 0, false, {2, 10, 1, 2, 3, 0.5, 1, 1}, {1, 3.25, 2, 3, 1, 0}},
        {"backward", 0, false, {2, -10, 1, 2, 3, 0.5, -1, -1}, {-1, -3.25, -2, 3, -1, 0}},
        {"forward, crossed", 0, false, {2, -10, 1, 2, 3, 0.5, -1, 1}, {0, -4, -2, 3, -1, 0}},
        {"massless forward", 0, false, {0, 10, 1, 2, 3, 0.5, 1, 1}, {1, 6.5, 2, 3, 1, 0}},
        // Velocity crossed 0 while latched forward: reported when locked, at
        // rest in the next free evaluation.
        {"crossed, locked", 2, false, {2, 1, 0, 2, 3, 0, -1e-9, 1}, {-1e-9, -0.5, 2, 3, 1, 1}},
        {"crossed, free", 0, false, {2, 1, 0, 2, 3, 0, -1e-9, 1}, {0, 0, 1, 3, 0, 0}},
        {"crossed back, free", 0, false, {2, -1, 0, 2, 3, 0, 1e-9, -1}, {0, 0, -1, 3, 0, 0}},
        // Stuck: the force must exceed the stiction level strictly.
        {"stuck at Fs", 0, false, {2, 3, 1, 2, 3, 0, 0, 0}, {0, 0, 3, 3, 0, 0}},
        {"stuck at -Fs", 2, false, {2, -3, 1, 2, 3, 0, 0, 0}, {0, 0, -3, 3, 0, 0}},
        {"stuck above Fs, locked", 2, false, {2, 3.0000001, 1, 2, 3, 0, 0, 0},
         {0, 0, 3.0000001, 3, 0, 1}},
        {"stuck above Fs, free", 0, false, {2, 4, 1, 2, 3, 0, 0, 0}, {0, 1, 2, 3, 1, 0}},
        // A stuck body ignores a velocity; at the first evaluation the
        // velocity decides.
        {"stuck moving", 0, false, {2, 1, 0, 2, 3, 0, 0.5, 0}, {0.5, 0, 1, 3, 0, 0}},
        {"first moving", 0, true, {2, 1, 0, 2, 3, 0, 0.5, 0}, {0.5, -0.5, 2, 3, 1, 0}},
        {"first at rest", 0, true, {2, 1, 0, 2, 3, 0, 0, 1}, {0, 0, 1, 3, 0, 0}},
        {"first crossed, no reset", 0, true, {2, 1, 0, 2, 3, 0, -1, 1}, {-1, 1.5, -2, 3, -1, 0}},
        // A massless body that stops raises its stiction copy to |F|.
        {"massless stops", 0, false, {0, 5, 0, 2, 3, 0, -0.1, 1}, {0, 0, 5, 5, 0, 0}},
        {"massless stops back", 0, false, {0, -5, 0, 2, 3, 0, 0.1, -1}, {0, 0, -5, 5, 0, 0}},
        // Output evaluations keep the state and report nothing.
        {"output", 1, false, {2, 10, 0, 2, 3, 0, 0, 0}, {0, 0, 10, 3, 0, 0}},
    };
    for (const Case &c : cases) {
        Mode(c.mode);
        FirstEvaluation(c.first);
        Body b = c.in;
        double xdot = -99, a = -99, Ffric = -99;
        linertff_(&b.m, &b.F, &b.cv, &b.Fc, &b.Fs, &b.cw, &xdot, &b.v, &a, &Ffric, &b.state);
        EXPECT_EQ(b.v, c.out.v) << c.what;
        EXPECT_EQ(xdot, c.out.v) << c.what;
        EXPECT_TRUE(near(a, c.out.a)) << c.what;
        EXPECT_EQ(Ffric, c.out.Ffric) << c.what;
        EXPECT_EQ(b.Fs, c.out.Fs) << c.what;
        EXPECT_EQ(b.state, c.out.state) << c.what;
        EXPECT_EQ(Reported(), c.out.reported) << c.what;
    }
}

TEST_F(Inertia, ReducedEntryPointsAgreeWithTheFullRoutine)
{
    const Body bodies[] = {
        {2, 10, 1, 2, 3, 0.5, 1, 1}, {2, 1, 0, 2, 3, 0, -1e-9, 1}, {0, 5, 0, 2, 3, 0, -0.1, 1},
        {3, -7, 0.2, 1, 1, 0.1, 0, 0}, {2, 10, 1, 0, 0, 0.5, -2, 0},
    };
    for (int mode : {0, 2}) {
        for (const Body &in : bodies) {
            Body full = in, lin = in, rot = in;
            double xf = 0, af = 0, ff = 0, xl = 0, al = 0, ar = 0;
            Mode(mode);
            linertff_(&full.m, &full.F, &full.cv, &full.Fc, &full.Fs, &full.cw, &xf, &full.v, &af,
                      &ff, &full.state);
            Mode(mode);
            linert_(&lin.m, &lin.F, &lin.cv, &lin.Fc, &lin.Fs, &lin.cw, &xl, &lin.v, &al,
                    &lin.state);
            Mode(mode);
            rinert_(&rot.m, &rot.F, &rot.cv, &rot.Fc, &rot.Fs, &rot.cw, &rot.v, &ar, &rot.state);
            for (const Body *b : {&lin, &rot}) {
                EXPECT_EQ(b->v, full.v);
                EXPECT_EQ(b->state, full.state);
                EXPECT_EQ(b->Fs, full.Fs);
            }
            EXPECT_EQ(xl, xf);
            EXPECT_EQ(al, af);
            EXPECT_EQ(ar, af);
        }
    }
}

TEST_F(Inertia, VariableMassSubtractsMomentumFlowAndAlwaysTestsTheVelocity)
{
    struct Case {
        const char *what;
        int mode;
        Body in;
        double mdot;
        Outcome out;  // Ffric unused
    } cases[] = {
        {"free", 0, {2, 10, 1, 0, 0, 0.5, 2, 1}, 0.5, {2, 2.5, 0, 0, 1, 0}},
        {"free backward", 0, {2, 10, 1, 0, 0, 0.5, -2, 1}, 0.5, {-2, 7.5, 0, 0, 1, 0}},
        // Latched stuck but moving: the velocity test makes it slide.
        {"stuck moving", 0, {2, 1, 0, 2, 3, 0, 0.5, 0}, 1, {0.5, -0.75, 0, 3, 1, 0}},
        {"backward", 0, {2, -10, 1, 2, 3, 0.5, -1, -1}, 1, {-1, -2.75, 0, 3, -1, 0}},
        {"crossed, locked", 2, {2, 1, 0, 2, 3, 0, -1e-9, 1}, 0, {-1e-9, -0.5, 0, 3, 1, 1}},
        {"massless stops", 0, {0, 5, 0, 2, 3, 0, -0.1, 1}, 2, {0, 0, 0, 5, 0, 0}},
        {"stuck above Fs, locked", 2, {2, 4, 0, 2, 3, 0, 0, 0}, 1, {0, 0, 0, 3, 0, 1}},
    };
    for (const Case &c : cases) {
        Mode(c.mode);
        Body b = c.in;
        double mdot = c.mdot, a = -99;
        linert_varmass_(&b.m, &mdot, &b.F, &b.cv, &b.Fc, &b.Fs, &b.cw, &b.v, &a, &b.state);
        EXPECT_EQ(b.v, c.out.v) << c.what;
        EXPECT_TRUE(near(a, c.out.a)) << c.what;
        EXPECT_EQ(b.Fs, c.out.Fs) << c.what;
        EXPECT_EQ(b.state, c.out.state) << c.what;
        EXPECT_EQ(Reported(), c.out.reported) << c.what;
    }
}

}  // namespace
