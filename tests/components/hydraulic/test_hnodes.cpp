// Tank, plugs, nodes and the pressure transducer: the tank's floor and the
// volume inputs the initialisations clear.
#include "hydcomp_support.h"

namespace {

using namespace comptest;

class Nodes : public CompTest {};

TEST_F(Nodes, TankFloorsItsPressureAtTheLowestGaugePressure)
{
    struct Case {
        double press, after;
        const char *err;
    } cases[] = {
        {-1.013, -1.013, ""},
        {-1.0130000000000001, -1.0130000000000001, ""},
        {0.0, 0.0, ""},
        {250.0, 250.0, ""},
        {-2.0, -1.0130000000000001, "\n\nTK000 instance 3 pressure is too low\nReset to -1.013 bar\n\n"},
    };
    for (const Case &c : cases) {
        capture.clear();
        // Instance 3, which is the number the reset message names.
        int n = 3;
        double press = c.press;
        tk000in_(&n, &press);
        EXPECT_EQ(press, c.after) << c.press;
        EXPECT_EQ(Err(), c.err) << c.press;
    }
}

TEST_F(Nodes, InitialisationsClearTheVolumeInputsAndNothingElse)
{
    int n = 1;
    double v[3] = {5, 6, 7};
    // Restore 5, 6, 7 before each call so every row starts from the same values.
    auto reset = [&] { v[0] = 5, v[1] = 6, v[2] = 7; };
    struct Case {
        const char *what;
        std::function<void()> call;
        // The expected values after the call. A 0 marks a volume input that the initialisation
        // cleared; 5, 6 and 7 mark inputs it left alone.
        double after[3];
    } cases[] = {
        {"hn221in_", [&] { hn221in_(&n, &v[0]); }, {0, 6, 7}},
        {"hn222in_", [&] { hn222in_(&n, &v[0]); }, {0, 6, 7}},
        {"hn222ain_", [&] { hn222ain_(&n, &v[0]); }, {0, 6, 7}},
        {"h3node1in_", [&] { h3node1in_(&n, &v[0], &v[1]); }, {0, 0, 7}},
        {"h3node2in_", [&] { h3node2in_(&n, &v[0], &v[1]); }, {0, 0, 7}},
        {"h4node2in_", [&] { h4node2in_(&n, &v[0], &v[1], &v[2]); }, {0, 0, 0}},
        {"pt003in_", [&] { double real[2] = {1, 0.5}; pt003in_(&n, real, &v[0]); }, {0, 6, 7}},
        {"bzqv0in_", [&] { bzqv0in_(&n, &v[0], &v[1]); }, {5, 6, 7}},
        {"q000in_", [&] { q000in_(&n, &v[0]); }, {5, 6, 7}},
        {"hn221_", [&] { hn221_(&n, &v[0], &v[1], &v[2]); }, {5, 6, 7}},
        {"hn222_", [&] { hn222_(&n, &v[0], &v[1], &v[2]); }, {5, 6, 7}},
    };
    for (const Case &c : cases) {
        reset();
        c.call();
        for (int i = 0; i < 3; i++) EXPECT_EQ(v[i], c.after[i]) << c.what << " " << i;
    }
    // No call in the table may print anything.
    EXPECT_EQ(Err(), "");
}

}  // namespace
