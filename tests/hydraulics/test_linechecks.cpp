// Advice on line submodels. The hand fluid at 0 Pa has a speed of sound of
// sqrt(1.5e9/850) m/s and nu = 5e-5 m2/s, so a line of 1 m and 10 mm has
// Dn = 0.00150555 and a wave time of 0.000752773 s.
#include <string>

#include "flow_support.h"

namespace {

using namespace flowtest;

// Fixture whose print interval of 1e-6 s is far below the reference line's wave time of
// 0.000752773 s, so every case counts wave effects as visible until it sets its own interval.
class LineChecks : public FlowTest {
protected:
    void SetUp() override
    {
        // The base setup runs first, so the interval set on the next line is the one each test
        // starts from.
        FlowTest::SetUp();
        PrintInterval(1e-6);  // waves visible unless a case says otherwise
    }
};

// Shared opening of the advice for the 1 m, 10 mm line; cases append their own suggestion line
// after it.
const std::string kTooSmallHL0040 =
    "\n\nDissipation number, Dn = 0.00150555, indicates that viscous effects "
    "are too small for this submodel.\n";

TEST_F(LineChecks, LumpedAndOneCellCodes)
{
    // Dmm is the bore in millimetres, tinc the print interval in seconds, and level the value
    // passed in, with levelAfter its expected result. The HL003 pair shows that advice raises a
    // level of 0 to 1 but leaves 2 at 2, with the same text. The expected Dn values scale as L/D²:
    // 1 m and 20 mm gives 0.00150555 / 4 = 0.000376386, and 2 m and 20 mm twice that. An unknown
    // code such as HLX gives no advice and leaves the level alone.
    struct Case {
        const char *code;
        double L, Dmm, tinc;
        int level, levelAfter;
        std::string err;
    } cases[] = {
        {"HL003", 0.5, 100, 1e-6, 0, 1,
         "\n\nAspect ratio length/diameter of pipe/hose\nis completely unsuitable for this "
         "submodel.\nConsider using HL0000 or HLIR.\n"},
        {"HL003", 0.5, 100, 1e-6, 2, 2,
         "\n\nAspect ratio length/diameter of pipe/hose\nis completely unsuitable for this "
         "submodel.\nConsider using HL0000 or HLIR.\n"},
        {"HL0000", 0.5, 100, 1e-6, 0, 0, ""},
        {"HLIR", 0.5, 100, 1e-6, 0, 0, ""},
        {"HL001", 1, 10, 1e-6, 0, 1,
         kTooSmallHL0040 + "Consider using a HL0040 (with nodes = 0 and nfdf > 0) submodel.\n"},
        {"HL0002", 1, 20, 1e-6, 0, 1,
         "\n\nDissipation number, Dn = 0.000376386, indicates that viscous effects are too small "
         "for this submodel.\nConsider using a HL0041 (with nodes = 0 and nfdf = 0) submodel.\n"},
        {"HL001", 1, 10, 1.0, 0, 0, ""},  // waves hidden: nothing to say
        {"HL030", 0.05, 2, 1e-6, 0, 1,
         "\n\nAspect ratio length/diameter, 5, is too small for 1-dimensional assumption.\n"
         "Consider using a HL0040 (with nodes = 0 and nfdf > 0) submodel.\n"},
        {"HL022", 0.12, 2, 1e-6, 0, 1,
         "\n Dissipation number, Dn = 0.00451664, indicates that viscous effects are too high for "
         "this submodel.\nConsider using a HL0042 (with nodes <= 9 and nfdf > 0) submodel.\n"},
        {"HL05", 10, 1, 1e-6, 0, 1,
         "\n Dissipation number, Dn = 1.50555, indicates that viscous effects are too high for "
         "this submodel.\nConsider using a HL0002 submodel.\n"},
        {"HL010R", 2, 20, 1e-6, 0, 1,
         "\n\nDissipation number, Dn = 0.000752773, indicates that viscous effects are too small "
         "for this submodel.\nConsider using a HL0040 (with nodes <= 15 and nfdf = 0) submodel.\n"},
        {"HL010", 1, 20, 1e-6, 0, 1,
         "\n\nDissipation number, Dn = 0.000376386, indicates that viscous effects are too small "
         "for this submodel.\nAspect ratio length/diameter, 5, is too small for 1-dimensional "
         "assumption.\nConsider using a HL0040 (with nodes = 0 and nfdf = 0) submodel.\n"},
        {"HL012", 1, 10, 1e-6, 0, 1,
         "\n\nDissipation number, Dn = 0.00150555, indicates that viscous effects are too small "
         "for this submodel.\nConsider using a HL0042 (with nodes <= 15 and nfdf > 0) submodel.\n"},
        {"HLX", 1, 10, 1e-6, 0, 0, ""},
    };
    // TakeErr is called first to drop leftover text, so each comparison sees only this case's
    // advice. The interval is set per case: with tinc = 1.0 s the 0.000752773 s wave time is
    // hidden, and HL001 then has nothing to say.
    for (const Case &c : cases) {
        TakeErr();
        PrintInterval(c.tinc);
        int level = c.level;
        CheckHydLineSubmodel(c.code, c.L, c.Dmm, &level);
        // The code and length are streamed so that a failure names its case, since codes repeat.
        EXPECT_EQ(level, c.levelAfter) << c.code << " " << c.L;
        EXPECT_EQ(TakeErr(), c.err) << c.code << " " << c.L;
    }
}

TEST_F(LineChecks, SegmentedCodesUseTheAspectRatioOfOneSegment)
{
    // The aspect-ratio test uses one segment. For 0.12 m, 2 mm and 5 segments, L/D = 60 per line
    // but 12 per segment, which draws advice. For 1 m, 20 mm and 5 segments, 50 / 5 = 10 draws
    // none. Dn still uses the whole length, giving 0.00451664 for the 0.12 m line. HL001 ignores
    // the segment count and stays silent.
    struct Case {
        const char *code;
        double L, Dmm;
        int segments, levelAfter;
        std::string err;
    } cases[] = {
        {"HLG20", 0.12, 2, 5, 1,
         "\n Dissipation number, Dn = 0.00451664, indicates that viscous effects are too high for "
         "this submodel.\nConsider using a HL0040 (with nodes <= 1 and nfdf > 0) submodel.\n"},
        {"HLG21", 0.119, 2, 5, 1,
         "\n Dissipation number, Dn = 0.004479, indicates that viscous effects are too high for "
         "this submodel.\nConsider using a HL0041 (with nodes = 0 and nfdf > 0) submodel.\n"},
        {"HLG22", 10, 1, 10, 1,
         "\n Dissipation number, Dn = 1.50555, indicates that viscous effects are too high for "
         "this submodel.\nConsider using a HL012 submodel.\n"},
        {"HLG20", 1, 20, 5, 0, ""},
        {"HL001", 0.12, 2, 5, 0, ""},
    };
    for (const Case &c : cases) {
        TakeErr();
        // Each case starts from level 0, so levelAfter of 1 means advice raised it.
        int level = 0;
        // The second form takes the segment count as an extra argument, ahead of the level.
        CheckHydLineSubmodel2(c.code, c.L, c.Dmm, c.segments, &level);
        EXPECT_EQ(level, c.levelAfter) << c.code << " " << c.L;
        EXPECT_EQ(TakeErr(), c.err) << c.code << " " << c.L;
    }
}

TEST_F(LineChecks, DistributedCodes)
{
    // nodes is passed as a double, fdf says whether f.d.f states are used, and what labels the
    // case in failure output. Cell aspect ratios follow L / (nodes + 1) / D. For example, 1 m, 10
    // mm and 20 nodes give 100 / 21 = 4.7619, 10 m, 1 mm and 5000 nodes give 10000 / 5001 =
    // 1.9996, and 0.06 m with no nodes gives 6. The last of these prints a message yet keeps level
    // 0. With no family to suggest, HLX stops after the aspect-ratio sentence, without a trailing
    // newline.
    struct Case {
        const char *what, *code;
        double L, Dmm, nodes;
        int fdf;
        double tinc;
        int levelAfter;
        std::string err;
    } cases[] = {
        {"too short", "HL042", 0.04, 10, 0, 0, 1e-6, 1,
         "\n\n Aspect ratio of the line, L/D = 4, is too small!Consider using a simple HL0000 line.\n"},
        {"too short, no family", "HLX", 0.04, 10, 0, 0, 1e-6, 1,
         "\n\n Aspect ratio of the line, L/D = 4, is too small!"},
        {"viscous, few nodes", "HL040", 10, 1, 3, 1, 1e-6, 1,
         "\n Dissipation number is high, Dn = 1.50555, indicating that viscous effects are "
         "significant.\n\n Probably f.d.f is not necessary since the dominant effect is steady "
         "state friction.\n\n Consider using a HL001 submodel.\n"},
        {"viscous, many nodes", "HL08", 10, 1, 20, 0, 1e-6, 1,
         "\n Dissipation number is high, Dn = 1.50555, indicating that viscous effects are "
         "significant.\n\n Aspect ratio of the cell, Lcell/D = 476.19, is high.\n"
         "\n Consider using a HL011 submodel (10 nodes).\n"},
        {"viscous, short cells", "HL0042", 10, 1, 5000, 0, 1e-6, 1,
         "\n Dissipation number is high, Dn = 1.50555, indicating that viscous effects are "
         "significant.\n\n Aspect ratio of the cell, Lcell/D = 1.9996, is low.\n"
         "\n Consider using a HL0003 submodel.\n"},
        {"waves hidden", "HL0041", 1, 10, 0, 0, 1.0, 1,
         "\n Sound propagation time, Twave = 0.000752773, is less than print interval in "
         "HL0041.\n\n Unless you modify the print interval, wave effects will not be visible in "
         "the saved results.\n\n Thus the suggested substitute submodel below is friction "
         "dominated.\n\n Consider using a HL0002 submodel.\n"},
        {"significant Dn", "HL040", 1, 10, 2, 0, 1e-6, 1,
         "\n Dissipation number is significant, Dn = 0.00150555.\n\n Consider using f.d.f states "
         "for HL040 submodel.\n\n For faster computation, you may also try a HLG0020D submodel.\n"},
        {"needless f.d.f", "HL09", 1, 20, 2, 1, 1e-6, 1,
         "\n Dissipation number is low, Dn = 0.000376386.\n\n Probably you don't need states for "
         "f.d.f\n\n unless in presence of \"undamped\" pipe dynamics."},
        {"nothing to say", "HL040", 1, 10, 2, 1, 1e-6, 0, ""},
        {"too many nodes", "HL040", 1, 10, 20, 0, 1e-6, 1,
         "\n Aspect ratio of the cell, Lcell/D = 4.7619, is too small for 1D assumption.\n"
         "\n Reduce the number of nodes to no more than 15.\n"
         "\n Dissipation number is significant, Dn = 0.00150555.\n\n Consider using f.d.f states "
         "for HL040 submodel.\n"},
        {"cell of six, low Dn", "HL040", 0.06, 10, 0, 0, 1e-6, 0,
         "\n Aspect ratio of the cell, Lcell/D = 6, is too small for 1D assumption.\n"},
    };
    // As above, old advice is cleared and the print interval is set before each check. The 1.0 s
    // interval in "waves hidden" exceeds the wave time, so the suggestion turns friction
    // dominated.
    for (const Case &c : cases) {
        TakeErr();
        PrintInterval(c.tinc);
        int level = 0;
        CheckHydLineSubmodel_dyn2(c.code, c.L, c.Dmm, c.nodes, c.fdf, &level);
        EXPECT_EQ(level, c.levelAfter) << c.what;
        EXPECT_EQ(TakeErr(), c.err) << c.what;
    }
    // Without f.d.f states: the second form.
    int level = 0;
    // The form without an fdf argument is expected to give the same HLG0020D hint as the
    // "significant Dn" case with fdf = 0. Only that hint is checked, not the full text.
    CheckHydLineSubmodel_dyn("HL040", 1, 10, 2, &level);
    EXPECT_EQ(level, 1);
    EXPECT_NE(TakeErr().find("HLG0020D"), std::string::npos);
}

}  // namespace
