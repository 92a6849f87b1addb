// What the circuit benchmark compares: the rails, the pump chambers and the
// drive, found in the shipped circuit and in the same circuit renumbered.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "model/bench/watched.h"
#include "tools/modelgen/circuit.h"

using namespace vkrbench;

namespace {

std::string source(const std::string &rel)
{
    const char *root = std::getenv("VKR_SOURCE_DIR");
    std::ifstream in(std::string(root ? root : HARVOLDT_SOURCE_DIR) + "/" + rel);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

modelgen::Model build(const std::string &text) { return modelgen::buildModel(modelgen::builtinCatalogue(), text); }

// The circuit with instances a and b of a type trading numbers, in their
// declarations and wherever they are named.
std::string swapNumbers(const std::string &text, const std::string &type, int a, int b)
{
    auto renumber = [&](const std::string &t, int from, int to) {
        const std::string f = std::to_string(from), n = std::to_string(to);
        const std::regex decl("^(instance " + type + " )" + f + "(?=[ \\t\\n])", std::regex::multiline);
        const std::regex ref("(^|[^A-Za-z0-9_])(" + type + "\\.)" + f + "(?=[:\\s])", std::regex::multiline);
        // Two-digit group references: the number written after them is a literal.
        return std::regex_replace(std::regex_replace(t, decl, "$01" + n), ref, "$01$02" + n);
    };
    constexpr int kAside = 999999;
    return renumber(renumber(renumber(text, a, kAside), b, a), kAside, b);
}

// Each watched variable as "group TYPE line NAME": the component by the line
// that declares it, which renumbering does not move.
std::vector<std::string> byLine(const modelgen::Model &m, const std::vector<WatchedVar> &w)
{
    std::vector<std::string> out;
    for (const WatchedVar &v : w)
        for (const modelgen::Instance &i : m.instances)
            if (i.type->code == v.type && i.number == v.instance)
                out.push_back(std::to_string(v.group) + " " + v.type + " line " + std::to_string(i.line) + " " + v.name);
    return out;
}

std::vector<std::string> refs(const std::vector<WatchedVar> &w)
{
    std::vector<std::string> out;
    for (const WatchedVar &v : w) out.push_back(v.type + "." + std::to_string(v.instance) + "." + v.name);
    return out;
}

}  // namespace

// Units renumbered: the rails take the numbers of two units' delivery lines
// and each pump chamber that of its delivery chamber. The benchmark watches
// the same components under their new numbers.
TEST(BenchWatched, RenumberedUnitsAreWatchedUnderTheirNewNumbers)
{
    const std::string shipped = source("model/harvoldt.cir");
    std::string renumbered = swapNumbers(swapNumbers(shipped, "HL03", 1, 7), "HL03", 4, 8);
    for (int unit = 0; unit < 6; unit++) renumbered = swapNumbers(renumbered, "BHC11", 2 * unit + 1, 2 * unit + 2);
    ASSERT_NE(renumbered, shipped);

    std::string why;
    const modelgen::Model a = build(shipped), b = build(renumbered);
    const std::vector<WatchedVar> wa = findWatched(a, why), wb = findWatched(b, why);
    EXPECT_EQ(why, "");
    EXPECT_EQ(refs(wa), (std::vector<std::string>{"HL03.7.p1", "HL03.8.p1", "BHC11.1.p1", "BHC11.3.p1", "BHC11.5.p1",
                                                  "BHC11.7.p1", "BHC11.9.p1", "BHC11.11.p1", "RL01.1.w"}));
    EXPECT_EQ(refs(wb), (std::vector<std::string>{"HL03.1.p1", "HL03.4.p1", "BHC11.2.p1", "BHC11.4.p1", "BHC11.6.p1",
                                                  "BHC11.8.p1", "BHC11.10.p1", "BHC11.12.p1", "RL01.1.w"}));
    EXPECT_EQ(byLine(a, wa), byLine(b, wb));
    for (const WatchedVar &v : wb) EXPECT_EQ(b.varName(v.varNum), v.type + "." + std::to_string(v.instance) + ":" + v.name);
}

// A circuit without one of the groups is refused with what is missing.
TEST(BenchWatched, AMissingGroupIsNamed)
{
    std::string why;
    EXPECT_TRUE(findWatched(build(source("tests/tools/modelgen/circuits/rotary.cir")), why).empty());
    EXPECT_EQ(why, "the circuit has no rail (an HL03 line on an H4NODE2 node)");

    // The shipped circuit with its suction poppets, then its drive, of
    // another type.
    for (const char *code : {"BRP22", "RL01"}) {
        modelgen::Model m = build(source("model/harvoldt.cir"));
        std::vector<modelgen::TypeDef> others;
        others.reserve(m.instances.size());
        for (auto &i : m.instances)
            if (i.type->code == code) {
                others.push_back(*i.type);
                others.back().code += "X";
                i.type = &others.back();
            }
        why.clear();
        EXPECT_TRUE(findWatched(m, why).empty()) << code;
        EXPECT_EQ(why, std::string(code) == "RL01" ? "the circuit has no drive (an RL01 rotary load)"
                                                   : "the circuit has no pump chamber (a BHC11 chamber on a BRP22 "
                                                     "suction poppet)");
    }
}
