// Text-or-table functions: expressions, N-D tables with their axis tokens
// matched by name (and the caller's units reordered), curve families,
// response surfaces, every refusal with its message, tables given as FIFOs,
// the address-list forms, and the older pair for one or two inputs.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tables/vkr_tablereaders.h"
#include "tables/vkr_textfiles.h"
#include "tables/vkr_textortable.h"
#include "tests/model/child_process.h"
#include "tests/runtime/fifo_writer.h"
#include "tests/runtime/file_bytes.h"
#include "tests/tables/tables_support.h"

namespace {

using tabletest::TablesTest;
using TextOrTable = TablesTest;

// Options handed to strinitu_ by address: the interpolation type (2 by default, 3 cubic, 4 refused
// below), three arrays of sixteen entries passed as they stand, and a discontinuity flag that must
// be 0 or 1.
struct Settings {
    int type = 2;
    std::vector<int> bc = std::vector<int>(16, 1);
    std::vector<int> ext = std::vector<int>(16, 2);
    std::vector<double> ends = std::vector<double>(16, 0.0);
    int disc = 0;
};

// Wraps strinitu_, whose arguments are all pointers, so the token count is copied into a local
// first. It returns a handle of 0 or more, or -1 on refusal. dim is read and may be written: an
// expression leaves it as it was, and a table given -1 gets its own dimension written back.
int Make(const std::string &text, int *dim, const std::vector<const char *> &tokens,
         const Settings &s = Settings(), const std::vector<const char *> &units = {})
{
    const int n = static_cast<int>(tokens.size());
    // An empty units list is passed as null, so no conversion of the table's units is asked for.
    return strinitu_(text.c_str(), dim, tokens.data(), &n, &s.type, s.bc.data(), s.ext.data(),
                     s.ends.data(), &s.disc, units.empty() ? nullptr : units.data());
}

// Same call with dim -1, so a table with a format line decides its own dimension; the dimension
// written back is dropped and no units are passed.
int Make(const std::string &text, const std::vector<const char *> &tokens,
         const Settings &s = Settings())
{
    int dim = -1;
    return Make(text, &dim, tokens, s);
}

// r starts at -999 so a result that was never written shows up; the call must also return status
// 1.
double Eval(int h, std::vector<double> x)
{
    double r = -999;
    EXPECT_EQ(streval_(&h, x.data(), &r), 1);
    return r;
}

// direction is the 1-based position of the input in the caller's token list, as the tests below
// use it.
double Deriv(int h, int direction, std::vector<double> x)
{
    double r = -999;
    EXPECT_EQ(strevald_(&h, &direction, x.data(), &r), 1);
    return r;
}

// Packs the two 1-based directions into the array strevald2_ expects; (1, 2) is the mixed
// derivative.
double Deriv2(int h, int a, int b, std::vector<double> x)
{
    const int d[2] = {a, b};
    double r = -999;
    EXPECT_EQ(strevald2_(&h, d, x.data(), &r), 1);
    return r;
}

// v(b, a) = 1 + b + 10 a + b a on b = {0, 1, 2}, a = {0, 1}, axis b first.
std::string TableBA(const std::string &units = "")
{
    // Values are listed one row per a, with b varying along the row: the a = 0 row is 1 + b = 1 2
    // 3 and the a = 1 row is 12 + 2b = 11 13 15. The optional units header lines go just before
    // the sizes line.
    return "# Table format: 2D\n# axis1_token = b\n# axis2_token = a\n# axis3_token = v\n" + units +
           "3 2\n0 1 2\n0 1\n1 2 3\n11 13 15\n";
}

TEST_F(TextOrTable, ExpressionsOverTheCallersTokens)
{
    // 7 is deliberately not a valid dimension: an expression ignores dim and leaves it unchanged.
    int dim = 7;
    const int h = Make("2*x+1", &dim, {"x"});
    ASSERT_GE(h, 0);
    EXPECT_EQ(dim, 7);
    // vkrstrtype_ gives 0 for an expression, 1 for a table (and curve family), 2 for a response
    // surface, and -2 for an invalid handle.
    EXPECT_EQ(vkrstrtype_(&h), 0);
    EXPECT_EQ(Eval(h, {3}), 7);
    EXPECT_EQ(Deriv(h, 1, {3}), 2);
    EXPECT_EQ(Deriv2(h, 1, 1, {3}), 0);

    // At (x, y) = (2, 5): x*y-y = 10 - 5 = 5, d/dy = x - 1 = 1, and the mixed derivative is 1.
    const int p = Make("x*y-y", {"x", "y"});
    double x = 2, y = 5, r = 0, d = 0;
    const int dir = 2;
    EXPECT_EQ(strevalv_(&p, &x, &y, &r), 1);
    EXPECT_EQ(r, 5);
    EXPECT_EQ(strevalvd_(&p, &dir, &x, &y, &d), 1);
    EXPECT_EQ(d, 1);
    EXPECT_EQ(Deriv2(p, 1, 2, {x, y}), 1);
    EXPECT_EQ(Err(), "");

    // More tokens than an expression may have: refused after parsing.
    std::vector<std::string> names;
    // The pointers are taken only after all names exist, because pushing more strings would
    // reallocate the vector and leave earlier c_str() pointers dangling.
    std::vector<const char *> many;
    for (int k = 0; k < 513; ++k) names.push_back("t" + std::to_string(k));
    for (const auto &s : names) many.push_back(s.c_str());
    // 513 tokens are one over the limit of 512, so the expression parses but is refused.
    EXPECT_EQ(Make("t0+t512", many), -1);
    EXPECT_EQ(Err(), "\nError in strinit(u): the number of variables in the expression is limited "
                     "to 512.\n");
}

TEST_F(TextOrTable, TableAxesFollowTheirTokens)
{
    Write("ba.txt", TableBA());
    int dim = -1;
    // The caller's order {a, b} is the reverse of the file's b-then-a axes; the handle maps each
    // input to its axis by name.
    const int h = Make("ba.txt", &dim, {"a", "b"});
    ASSERT_GE(h, 0);
    EXPECT_EQ(dim, 2);
    EXPECT_EQ(vkrstrtype_(&h), 1);
    // v is bilinear, so linear interpolation reproduces it exactly; at (a, b) = (0.5, 1.5) it is 1
    // + 1.5 + 5 + 0.75 = 8.25.
    auto v = [](double b, double a) { return 1 + b + 10 * a + b * a; };
    for (const auto &[a, b] : {std::pair{0.5, 1.5}, std::pair{0.0, 0.0}, std::pair{0.25, 2.0}}) {
        EXPECT_NEAR(Eval(h, {a, b}), v(b, a), 1e-12);
        EXPECT_NEAR(Deriv(h, 1, {a, b}), 10 + b, 1e-12);  // along a: the table's second axis
        // Along b, the caller's second token: dv/db = 1 + a.
        EXPECT_NEAR(Deriv(h, 2, {a, b}), 1 + a, 1e-12);
        // The mixed derivative d2v/(da db) is the constant coefficient of b·a, namely 1.
        EXPECT_NEAR(Deriv2(h, 1, 2, {a, b}), 1, 1e-12);
    }
    // The caller may have more tokens than the table has axes; an input the
    // table does not take has no slope.
    const int wide = Make("ba.txt", {"c", "b", "a"});
    // Token c matches no axis, so its input 99 is ignored.
    ASSERT_GE(wide, 0);
    EXPECT_NEAR(Eval(wide, {99, 1.5, 0.5}), v(1.5, 0.5), 1e-12);
    EXPECT_EQ(Deriv(wide, 1, {99, 1.5, 0.5}), 0.0);
    EXPECT_EQ(Deriv2(wide, 1, 3, {99, 1.5, 0.5}), 0.0);

    // Cubic tables by the same pairs, in the table's axis order.
    Settings cubic;
    cubic.type = 3;
    // Type 3 is cubic; with bilinear data the cubic fit still returns 8.25 at (0.5, 1.5).
    const int c = Make("ba.txt", {"a", "b"}, cubic);
    ASSERT_GE(c, 0);
    EXPECT_NEAR(Eval(c, {0.5, 1.5}), v(1.5, 0.5), 1e-12);  // bilinear data: reproduced

    // Without tokens the inputs are taken as they come; a file without a
    // format line is read with the dimension asked for.
    Write("plain.txt", "2 2\n0 1\n0 1\n0 1 2 3\n");
    int two = 2;
    // plain.txt has corner values 0 1 in the first row and 2 3 in the second. The tokens p and q
    // match no header, so the inputs are taken in order.
    const int plain = Make("plain.txt", &two, {"p", "q"});
    ASSERT_GE(plain, 0);
    // The centre is the mean of the four corners: (0 + 1 + 2 + 3) / 4 = 1.5; the value changes by
    // 2 between rows, hence the slope 2 along q.
    EXPECT_NEAR(Eval(plain, {0.5, 0.5}), 1.5, 1e-12);
    EXPECT_NEAR(Deriv(plain, 2, {0.5, 0.5}), 2, 1e-12);
}

TEST_F(TextOrTable, TheCallersUnitsAreReorderedForTheTable)
{
    // Conversions between the table's units and the caller's need the units file in the test's
    // directory.
    Write("VKR.units", tabletest::fixtureText("VKR.units"));
    Write("ba.txt", TableBA("# table_unit = N\n# axis1_unit = mm\n# axis2_unit = bar\n"));
    int dim = -1;
    // Units given for (values, a, b): a in Pa, b in m.
    const int h = Make("ba.txt", &dim, {"a", "b"}, Settings(), {"kN", "Pa", "m"});
    ASSERT_GE(h, 0);
    // b = 1 mm = 1e-3 m, a = 1 bar = 1e5 Pa; values in kN.
    EXPECT_NEAR(Eval(h, {0.5e5, 1.5e-3}), (1 + 1.5 + 5 + 0.75) / 1000, 1e-12);
    // The table's slope along a is 10 + b = 11.5 N per bar; dividing by 1000 gives kN and dividing
    // by 1e5 gives per Pa.
    EXPECT_NEAR(Deriv(h, 1, {0.5e5, 1.5e-3}), (10 + 1.5) / 1000 / 1e5, 1e-15);
}

TEST_F(TextOrTable, CurveFamiliesInTwoAndThreeInputs)
{
    Write("t1d.txt", tabletest::fixtureText("tablet1d.txt"));
    // T3D layout: a value of w and its number of curves, then for each curve a value of y and its
    // point count, followed by (x, value) pairs. The w = 200, y = 10 curve has three points.
    Write("t3d.txt", "# Table format: T3D\n100 2\n10 2\n0 1\n1 2\n20 2\n0 3\n1 4\n"
                     "200 2\n10 3\n0 5\n1 6\n2 7\n20 2\n0 7\n1 8\n");
    const int h = Make("t1d.txt", {"x", "y"});
    ASSERT_GE(h, 0);
    EXPECT_EQ(vkrstrtype_(&h), 1);
    // Curves y = 10: (0, 1), (1, 2); y = 20: (0, 2), (1, 4), (2, 6).
    EXPECT_DOUBLE_EQ(Eval(h, {0.5, 15}), (1.5 + 3) / 2);
    EXPECT_DOUBLE_EQ(Deriv(h, 1, {0.5, 15}), (1 + 2) / 2.0);
    // Across curves the value rises from 1.5 to 3 over 10 units of y.
    EXPECT_DOUBLE_EQ(Deriv(h, 2, {0.5, 15}), (3 - 1.5) / 10);
    double r = 42;
    const int three = 3, d11[2] = {1, 1};
    const double x[2] = {0.5, 15};
    // Direction 3 is past the two inputs: the call fails and writes 0, and, judging by Err below,
    // adds no message.
    EXPECT_EQ(strevald_(&h, &three, x, &r), 0);
    EXPECT_EQ(r, 0);
    r = 42;
    // Second derivatives are refused for this kind of table; r is set to 0 as well.
    EXPECT_EQ(strevald2_(&h, d11, x, &r), 0);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(Err(), "Second derivative not implemented for T1D table.\n");
    Clear();

    const int t = Make("t3d.txt", {"x", "y", "w"});
    ASSERT_GE(t, 0);
    // w = 100: y = 10 (0, 1) (1, 2), y = 20 (0, 3) (1, 4); w = 200: y = 10 (0, 5) (1, 6)
    // (2, 7), y = 20 (0, 7) (1, 8).
    EXPECT_DOUBLE_EQ(Eval(t, {0.5, 15, 100}), (1.5 + 3.5) / 2);
    // At y = 10 the w = 100 and w = 200 curves give 1.5 and 5.5; w = 150 is halfway, so the result
    // is 3.5.
    EXPECT_DOUBLE_EQ(Eval(t, {0.5, 10, 150}), (1.5 + 5.5) / 2);
    EXPECT_DOUBLE_EQ(Deriv(t, 3, {0.5, 10, 150}), (5.5 - 1.5) / 100);
    EXPECT_EQ(strevald2_(&t, d11, x, &r), 0);
    EXPECT_EQ(Err(), "Second derivative not implemented for T3D table.\n");
}

// Builds a first-order response-surface file with one factor x and the given number of responses,
// y0, y1 and so on. Response r holds r + x + r·x², as the test below states, so at x = 2 it is 2 +
// 5r and at x = 1 it is 2r + 1.
std::string Surface(int responses)
{
    std::string s = "Type of RSM: First Order Response Surface\n1 factor(s):\nx\n" +
                    std::to_string(responses) + " response variable(s):\n";
    for (int r = 0; r < responses; ++r) s += "y" + std::to_string(r) + "\n";
    for (int r = 0; r < responses; ++r)
        s += "START\n" + std::to_string(r) + " ; 1 ;\n0 ; " + std::to_string(r) + " ;\n";
    return s;
}

TEST_F(TextOrTable, ResponseSurfacesGiveEveryResponse)
{
    Write("surface.rsm", tabletest::fixtureText("surface.rsm"));
    const int h = Make("surface.rsm", {"x1", "x2"});
    ASSERT_GE(h, 0);
    EXPECT_EQ(vkrstrtype_(&h), 2);
    auto v = [](double a, double b) { return 1 + 0.5 * a + 0.25 * b + 2 * a * a + 3 * b * b; };
    // At (0.5, -1): 1 + 0.25 - 0.25 + 0.5 + 3 = 4.5.
    EXPECT_DOUBLE_EQ(Eval(h, {0.5, -1}), v(0.5, -1));
    // d/dx1 = 0.5 + 4·x1 = 2.5.
    EXPECT_DOUBLE_EQ(Deriv(h, 1, {0.5, -1}), 0.5 + 4 * 0.5);
    // d2/dx2² = 2·3 = 6, the same at any point.
    EXPECT_DOUBLE_EQ(Deriv2(h, 2, 2, {0.5, -1}), 6);

    // r + x + r x^2 for responses r = 0, 1, 2: all of them, in order.
    Write("three.rsm", Surface(3));
    const int s = Make("three.rsm", {"x"});
    ASSERT_GE(s, 0);
    double in = 2, out[3] = {0, 0, 0};
    // With one handle for several responses, streval_ writes them in order into consecutive
    // doubles from out.
    EXPECT_EQ(streval_(&s, &in, out), 1);
    EXPECT_EQ(std::vector<double>(out, out + 3), (std::vector<double>{2, 7, 12}));
    double a = 0, b = 0, c = 0;
    // strevalv_ takes the input's address and then one output address per response.
    EXPECT_EQ(strevalv_(&s, &in, &a, &b, &c), 1);
    EXPECT_EQ(std::vector<double>({a, b, c}), (std::vector<double>{2, 7, 12}));
    const int one = 1;
    // The slopes 1 + 2·r·x at x = 2 are 1, 5 and 9.
    EXPECT_EQ(strevalvd_(&s, &one, &in, &a, &b, &c), 1);
    EXPECT_EQ(std::vector<double>({a, b, c}), (std::vector<double>{1, 5, 9}));

    // The file is found the way its format was: through a variable here.
    setenv("VKR_TOT_DIR", dir.path().c_str(), 1);
    const int e = Make("$VKR_TOT_DIR/three.rsm", {"x"});
    EXPECT_GE(e, 0);
    EXPECT_EQ(Err(), "");
    unsetenv("VKR_TOT_DIR");
}

// Expands the index pack into &out[0], &out[1] and so on, one separate variadic argument per
// response, to check that strevalv_ reads as many addresses as the handle has responses.
template <size_t... I>
int ManyOutputs(int h, double *in, double *out, std::index_sequence<I...>)
{
    return strevalv_(&h, in, &out[I]...);
}

TEST_F(TextOrTable, AddressListsAreAsLongAsTheEntryNeeds)
{
    constexpr size_t kResponses = 600;
    Write("wide.rsm", Surface(kResponses));
    const int h = Make("wide.rsm", {"x"});
    ASSERT_GE(h, 0);
    double in = 1;
    std::vector<double> out(kResponses, -1);
    EXPECT_EQ(ManyOutputs(h, &in, out.data(), std::make_index_sequence<kResponses>()), 1);
    // At x = 1, response r is 2r + 1. ASSERT stops at the first mismatch instead of reporting up
    // to 600 failures.
    for (size_t r = 0; r < kResponses; ++r) ASSERT_EQ(out[r], 2.0 * r + 1) << r;
}

TEST_F(TextOrTable, RefusalsWithTheirMessages)
{
    Write("ba.txt", TableBA());
    // Each file is made to trip one check: 3d.txt has three axes for two tokens, and dup.txt names
    // a on both axes.
    Write("3d.txt", "# Table format: 3D\n2 2 2\n0 1\n0 1\n0 1\n0 1 2 3 4 5 6 7\n");
    Write("dup.txt", "# Table format: 2D\n# axis1_token = a\n# axis2_token = a\n2 2\n0 1\n0 1\n0 0 0 0\n");
    // gap.txt names only axis 2, so axis 1 has no token.
    Write("gap.txt", "# Table format: 2D\n# axis2_token = a\n2 2\n0 1\n0 1\n0 0 0 0\n");
    Write("xy.txt", "# Table format: XY\n1 2\n3 4\n");
    // The 0D and MULTILINES files are refused with no message, so their expected text is empty.
    Write("zero.txt", "# Table format: 0D\n1\n2\n");
    Write("lines.txt", "# Table format: MULTILINES\nsome text\n");
    Write("none.txt", "1 2\n3 4\n");
    // flat.txt's first axis is 0 0, which is not strictly increasing; t1d.txt holds a single
    // curve.
    Write("flat.txt", "# Table format: 2D\n2 2\n0 0\n0 1\n0 0 0 0\n");
    Write("t1d.txt", "# Table format: T1D\n10 2\n0 1\n0 2\n");
    Settings lockBad, typeBad;
    lockBad.disc = 2;
    typeBad.type = 4;
    // Not const, because Make takes dim as int*.
    int three = 3, minus = -1, two = 2;
    const struct {
        int h;
        std::string message;
    } cases[] = {
        {Make("ba.txt", &three, {"a", "b"}),
         "\nError in strinit(u): table dimension (2) does not correspond to input value "
         "(dim=3).\n"},
        {Make("3d.txt", &minus, {"a", "b"}),
         "\nError in strinit(u): table dimension (3) does not correspond to number of tokens "
         "(2).\n"},
        {Make("ba.txt", {"a", "c"}),
         "\nError in strinit(u): The token 'b' belongs to one list only.\n"},
        {Make("ba.txt", &two, {"a"}), "\nError in strinit(u): the second list is too small.\n"},
        {Make("ba.txt", {"a", "b", "a"}),
         "\nError in strinit(u): The token 'a' appears twice in the list.\n"},
        {Make("dup.txt", {"a", "b"}),
         "\nError in strinit(u): The token 'a' appears twice in the list.\n"},
        {Make("gap.txt", {"a", "b"}), "\nError in strinit(u): token 1 is missing from table.\n"},
        {Make("xy.txt", {"a", "b"}), "\nError in strinit(u): XY table format not handled yet.\n"},
        {Make("zero.txt", {"a"}), ""},
        {Make("lines.txt", {"a"}), ""},
        {Make("none.txt", {"a"}), "\nError in strinit(u): unable to determine table format.\n"},
        {Make("ba.txt", {"a", "b"}, lockBad),
         "\nError in strinit(u): discontinuity flag must be in range [0,1].\n"},
        {Make("ba.txt", {"a", "b"}, typeBad),
         "\nAllowed values for interpolation type are 1,2 or 3.\n\nError in strinit(u): unable to "
         "create spline.\n\nPlease check data from file 'ba.txt'\n"},
        {Make("flat.txt", {"a", "b"}),
         "\n\nSpline interpolation requires strictly monotonic x values.\nPlease check items 1 and "
         "2 (resp. 0 and 0) of axis 1.\n\n\nError in strinit(u): unable to create spline.\n"
         "\nPlease check data from file 'flat.txt'\n"},
        {Make("t1d.txt", {"x", "y"}),
         "\n\nFor multiple splines there must be at least 2 splines!\n\n"
         "\nError in strinit(u): unable to create multi 1D spline.\n"},
    };
    std::string expected;
    for (const auto &c : cases) {
        EXPECT_EQ(c.h, -1) << c.message;
        expected += c.message;
    }
    EXPECT_EQ(Err(), expected);
    Clear();

    // Neither an expression nor a file: the open error, the caret under the
    // failing position, and the verdict.
    EXPECT_EQ(Make("2*x+", {"x"}), -1);
    const std::string err = Err();
    EXPECT_EQ(err.rfind("\nImpossible to open file '2*x+'.\n"
                        "\nError in strinit(u): unable to open file '2*x+'.\n", 0), 0u) << err;
    EXPECT_NE(err.find("^"), std::string::npos) << err;
    EXPECT_NE(err.find("\nError in strinit(u): unable to interpret the string '2*x+' as an "
                       "expression or a filename.\n"),
              std::string::npos) << err;
    Clear();

    // Handle 3 was never created here: each entry point refuses it, names itself in its message,
    // and leaves r at 42.
    const int bad = 3, dir = 1, dirs[2] = {1, 1};
    double x[2] = {0, 0}, r = 42;
    const std::string tail = "No expression structure or spline has been created with this index\n";
    EXPECT_EQ(streval_(&bad, x, &r), 0);
    EXPECT_EQ(strevald_(&bad, &dir, x, &r), 0);
    EXPECT_EQ(strevald2_(&bad, dirs, x, &r), 0);
    EXPECT_EQ(strevalv_(&bad), 0);
    EXPECT_EQ(strevalvd_(&bad, &dir), 0);
    // A type query on a bad handle returns -2 rather than 0, since 0 already means an expression.
    EXPECT_EQ(vkrstrtype_(&bad), -2);
    EXPECT_EQ(r, 42);
    EXPECT_EQ(Err(), "Call to streval with an invalid index 3\n" + tail +
                         "Call to strevald with an invalid index 3\n" + tail +
                         "Call to strevald2 with an invalid index 3\n" + tail +
                         "Call to strevalv with an invalid index 3\n" + tail +
                         "Call to strevalvd with an invalid index 3\n" + tail +
                         "Call to vkrstrtype with an invalid index 3\n" + tail);
}

// A table is read through its header, whose reading goes back to the first
// line of values: a FIFO or a device, which cannot go back, is refused by
// name rather than read without that line. Its format or tokens are not
// read ahead either, which would take the writer's text and leave the next
// opening waiting for a writer that has gone. A reader of lines, which
// reads its file once, reads a FIFO.
TEST_F(TextOrTable, TablesFromAFifo)
{
    // The FIFO messages are assembled from these pieces in the order each reader emits them.
    const std::string noRegularFile = "\nFile 't.fifo' is no regular file (a FIFO or a device): ";
    const std::string notAhead = noRegularFile + "its format is not read ahead of its values.\n";
    const std::string notAgain = noRegularFile +
                                 "its first line of values, read with its header, cannot be read again.\n"
                                 "\nCheck header of file 't.fifo'.\n";
    // Which reader opens the FIFO: rtable1d_ alone, GetTableFormat then rtable1d_, strinitu_ with
    // dim 1, strinitu_ with dim -1, or the line reader rtableml_.
    enum class Read { pairs, formatThenPairs, oneAxis, unknownAxes, lines };
    const struct {
        Read read;
        std::string got, err;
    } cases[] = {
        {Read::pairs, "-1 pairs", notAgain},
        {Read::formatThenPairs, "format -1, -1 pairs", notAhead + notAgain},
        {Read::oneAxis, "-1",
         notAhead + "\nImpossible to open file 't.fifo'.\nIt is no regular file (a FIFO or a device): its tokens are "
                    "read before its values, which would open it again.\n"},
        {Read::unknownAxes, "-1", notAhead + "\nError in strinit(u): unable to determine table format.\n"},
        {Read::lines, "5 lines, the last 3 9", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.read));
        // One a child stopped at its limit left behind.
        std::remove("t.fifo");
        // Each case runs in a child with a limit of 10, so a reader blocked on the FIFO cannot
        // hang the test. The parent checks only the exit status and the child's printed output.
        const auto outcome = vkrtest::runInChild(10, [&] {
            std::string got;
            {
                // The writer makes the FIFO and feeds it a 1D table of four pairs plus a header,
                // five lines in all. The inner block ends its life before the result is printed.
                vkrtest::FifoWriter writer("t.fifo", "# Table format: 1D\n0 0\n1 1\n2 4\n3 9\n");
                // Exit status 100 marks a FIFO that could not be made, and fails the exitedWith(0)
                // check.
                if (!writer.made()) return 100;
                // Cleared inside the child so that Err holds only this case's messages.
                Clear();
                int n = -1;
                double *x = nullptr, *y = nullptr;
                // With dim 1 a table is read without needing a format line; the other cases let
                // the format decide, which needs reading ahead.
                int dim = c.read == Read::oneAxis ? 1 : -1;
                switch (c.read) {
                case Read::formatThenPairs:
                    got = "format " + std::to_string(GetTableFormat("t.fifo")) + ", ";
                    // formatThenPairs records the format query's result and then goes on to read
                    // pairs like the pairs case.
                    [[fallthrough]];
                case Read::pairs:
                    rtable1d_("t.fifo", &n, &x, &y);
                    got += std::to_string(n) + " pairs";
                    // x is read only when all five pairs came back, since on failure it stays
                    // null.
                    if (n == 5) got += ", the first " + std::to_string(int(x[0]));
                    break;
                case Read::oneAxis:
                case Read::unknownAxes: got = std::to_string(Make("t.fifo", &dim, {"x"})); break;
                case Read::lines: {
                    const int keep = 0;
                    // On success lines holds n strings, the last being "3 9", and is freed with
                    // FreeStringList using the same count.
                    char **lines = rtableml_("t.fifo", &n, &keep);
                    got = std::to_string(n) + " lines";
                    if (n == 5) got += ", the last " + std::string(lines[4]);
                    FreeStringList(lines, n);
                    break;
                }
                }
                // x and y stay null unless rtable1d_ filled them, and freeing null does nothing.
                std::free(x);
                std::free(y);
            }
            // Printed as "result|messages" on the child's output, which the parent compares with
            // c.got + "|" + c.err.
            std::printf("%s|%s", got.c_str(), Err().c_str());
            return 0;
        });
        EXPECT_TRUE(outcome.exitedWith(0)) << outcome.describe();
        EXPECT_EQ(outcome.output, c.got + "|" + c.err);
    }
}

TEST_F(TextOrTable, TheOlderPairForOneOrTwoInputs)
{
    Write("one.txt", "# Table format: 1D\n0 0\n1 10\n2 30\n");
    Write("two.txt", tabletest::fixtureText("table2d.txt"));
    Write("t1d.txt", tabletest::fixtureText("tablet1d.txt"));
    const char *xy[] = {"x", "y"};
    // The two-input form only accepts dimension 1 or 2, as the refusal below shows.
    const int e = InterpretExpression("x*x+y", 2, xy, 1, 1, 1, 1);
    const int l = InterpretExpression("one.txt", 1, xy, 1, 2);
    const int s = InterpretExpression("two.txt", 2, xy, 1, 1, 1, 1);
    const int m = InterpretExpression("t1d.txt", 2, xy, 1, 1, 1, 1);
    ASSERT_GE(std::min({e, l, s, m}), 0);
    // 3·3 + 1 = 10.
    EXPECT_EQ(ComputeExpression(e, 3, 1), 10);
    // 1.5 lies halfway between x = 1 (10) and x = 2 (30): 20.
    EXPECT_EQ(ComputeExpression(l, 1.5, 0), 20);
    EXPECT_EQ(ComputeExpression(l, 5, 0), 30);  // held on the right
    // The 2D fixture gives the same point as the w = 100 slice above: (1.5 + 3.5) / 2 = 2.5.
    EXPECT_DOUBLE_EQ(ComputeExpression(s, 0.5, 15), (1.5 + 3.5) / 2);
    EXPECT_DOUBLE_EQ(ComputeExpression(m, 0.5, 15), (1.5 + 3) / 2);
    // The older form reports its progress on the normal output, which Out collects.
    const std::string out = Out();
    EXPECT_NE(out.find("\nInterpretExpression> Try to read the file one.txt\n"), std::string::npos);
    EXPECT_NE(out.find("InterpretExpression> read 3 value-pairs from 1D file one.txt\n"),
              std::string::npos);
    EXPECT_NE(out.find("InterpretExpression> read 2 x 3 values from 2D file two.txt\n"),
              std::string::npos);
    EXPECT_NE(out.find("InterpretExpression> read 2 tables from multi 1D file t1d.txt\n"),
              std::string::npos);
    Clear();

    EXPECT_EQ(InterpretExpression("x", 3, xy, 1, 1), -1);
    EXPECT_EQ(Err(), "\nCall to InterpretExpression with invalid dimension 3"
                     "\nThe dimension is limited to 1 or 2.\n");
    Clear();
    // "x+" fails as an expression and as a 1D file, and both messages are expected.
    EXPECT_EQ(InterpretExpression("x+", 1, xy, 1, 1), -1);
    std::string err = Err();
    EXPECT_NE(err.find("\nError in InterpretExpression: unable to read 'x+' as 1D data file.\n"),
              std::string::npos) << err;
    EXPECT_NE(err.find("\nError in InterpretExpression: unable to interpret the string x+ as an "
                       "expression and it does not exist or has no read permission as a file.\n"),
              std::string::npos) << err;
    Clear();
    Write("xy.txt", "# Table format: XY\n1 2\n");
    EXPECT_EQ(InterpretExpression("xy.txt", 2, xy, 1, 1, 1, 1), -1);
    err = Err();
    EXPECT_NE(err.find("\nError in InterpretExpression: unable to read 'xy.txt' as 2D data file.\n"),
              std::string::npos) << err;
    EXPECT_NE(err.find("\nError in InterpretExpression: unable to interpret the string xy.txt as "
                       "an expression or a filename.\n"),
              std::string::npos) << err;

    Clear();
    // An invalid index does not return an error: the program is stopped with status 1, which
    // stopStatus catches, after the two index lines and a termination notice.
    EXPECT_EQ(vkrtest::stopStatus([] { ComputeExpression(99, 0, 0); }), 1);
    EXPECT_EQ(Err(), "Call to ComputeExpression with an invalid index 99\n"
                     "No expression structure or spline has been created with this index\n"
                     "Terminating program\n");
}

}  // namespace
