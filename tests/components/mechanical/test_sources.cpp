// Sources, junctions, transducers and connection elements: their values
// come from the generated model, so their functions print nothing, stop
// nothing and leave every value as it was, on every pass.
#include "mech_support.h"

namespace {

using namespace comptest;
using namespace mechtest;

class Sources : public MechTest {};

TEST_F(Sources, InitialisationsTouchNothing)
{
    for (int pass = 0; pass < 2; pass++) {
        for (int instance : {1, 7}) {
            int n = instance;
            double fixed[3] = {1.5, -2.5, 3.5};
            double real[2] = {0.5, 0};  // a gain of 0 is admissible
            const int status = stopStatus([&] {
                v000in_(&n, &fixed[0]);
                v000_(&n);
                f000in_(&n, &fixed[1]);
                rcon00in_(&n);
                twsg02in_(&n);
                tt000in_(&n, real);
                wt010in_(&n, real);
                lcon13in_(&n);
                lcon03in_(&n);
                v001in_(&n, &fixed[0], &fixed[1], &fixed[2]);
                zfs_1dofin_(&n, &fixed[2]);
            });
            EXPECT_EQ(status, -1);
            EXPECT_EQ(n, instance);
            EXPECT_EQ(fixed[0], 1.5);
            EXPECT_EQ(fixed[1], -2.5);
            EXPECT_EQ(fixed[2], 3.5);
            EXPECT_EQ(real[0], 0.5);
            EXPECT_EQ(real[1], 0);
        }
    }
    EXPECT_EQ(Err(), "");
    EXPECT_EQ(Out(), "");
}

}  // namespace
