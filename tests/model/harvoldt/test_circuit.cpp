// The shipped circuit as the generator elaborates it: its composition, the
// figures its types fix, its state and fixed-variable tables, the order and
// the column rule's blocks that never re-run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "components/mechanical/vkr_mechanical.h"
#include "tools/modelgen/audit.h"
#include "tools/modelgen/circuit.h"
#include "tools/modelgen/writer.h"

using namespace modelgen;

namespace {

std::string source(const std::string &rel)
{
    const char *root = std::getenv("VKR_SOURCE_DIR");
    std::ifstream in(std::string(root ? root : HARVOLDT_SOURCE_DIR) + "/" + rel);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

const Model &circuit()
{
    static const Model m = buildModel(builtinCatalogue(), source("model/harvoldt.cir"));
    return m;
}

std::map<std::string, std::string> figures()
{
    std::map<std::string, std::string> f;
    for (const auto &[k, v] : auditModel(circuit())) f[k] = v;
    return f;
}

// A parameter of an instance by name.
double real(const Instance &i, const char *name)
{
    for (size_t k = 0; k < i.type->reals.size(); k++)
        if (i.type->reals[k] == name) return i.reals[k];
    ADD_FAILURE() << i.ref() << " has no " << name;
    return NAN;
}

// "CODE name" of each variable in a list.
std::map<std::string, int> owners(const Model &m, const std::vector<int> &vars)
{
    std::map<std::string, int> n;
    for (int v : vars) {
        const Instance &i = m.instances[m.vars[v].inst];
        n[i.type->code + " " + i.type->vars[m.vars[v].var].name]++;
    }
    return n;
}

}  // namespace

TEST(HarvoldtCircuit, InstancesOfEachTypeAsTheCompositionSays)
{
    std::map<std::string, int> want, have;
    std::istringstream counts(source("tools/modelgen/harvoldt.counts"));
    for (std::string line; std::getline(counts, line);) {
        std::istringstream ls(line);
        std::string code;
        int n;
        if (line.empty() || line[0] == '#' || !(ls >> code >> n)) continue;
        want[code] = n;
    }
    for (const Instance &i : circuit().instances) have[i.type->code]++;
    EXPECT_EQ(have, want);
    EXPECT_EQ(circuit().instances.size(), 405u);
    EXPECT_EQ(have.size(), 72u);
}

TEST(HarvoldtCircuit, AuditGivesTheCompositionAndThePortsClosedInTheCircuit)
{
    // Every port is connected or closed: four line ends and four signal
    // outputs are closed.
    auto f = figures();
    const std::pair<const char *, const char *> expected[] = {
        {"instances", "405"},      {"types", "72"},           {"ports", "950"},
        {"connections", "471"},    {"closed_ports", "8"},     {"closed_ports_hyd", "4"},
        {"closed_ports_mech", "0"}, {"closed_ports_rot", "0"}, {"closed_ports_sig", "4"},
    };
    for (const auto &[name, value] : expected) EXPECT_EQ(f[name], value) << name;
}

TEST(HarvoldtCircuit, FiguresFixedByTheTypesHold)
{
    auto f = figures();
    const std::pair<const char *, const char *> expected[] = {
        {"varinfo_rows", "1859"}, {"varinfo_flag0", "311"},   {"distinct_texts", "210"},
        {"real_params", "1168"},  {"int_params", "321"},      {"text_params", "28"},
        {"fixed_values", "90"},   {"state_values", "140"},    {"discrete_values", "5"},
        {"parameters", "1752"},   {"blocks", "318"},          {"value_function_calls", "80"},
        {"inline_statements", "622"}, {"inline_copy", "404"}, {"inline_negated_copy", "91"},
        {"inline_sum2", "67"},    {"inline_real_param", "18"}, {"inline_product", "12"},
        {"inline_difference", "7"}, {"inline_gain_offset", "6"}, {"inline_store_spring", "6"},
        {"inline_store_product", "6"}, {"inline_sum3", "4"},  {"inline_gain", "1"},
        {"realstore_doubles", "1188"}, {"intstore_ints", "758"},
    };
    for (const auto &[name, value] : expected) EXPECT_EQ(f[name], value) << name;
}

TEST(HarvoldtCircuit, StatesDiscreteStatesAndFixedVariablesBelongWhereTheyShould)
{
    const Model &m = circuit();
    const std::map<std::string, int> states = {
        {"HL01 p1", 22},   {"BHC11 p1", 16},  {"HL03 p1", 11},   {"HL03 p2", 11},  {"HL000 p", 7},
        {"BRI023 v3", 6},  {"BRI023 v4", 6},  {"BRI023 x3", 6},  {"BRI023 x4", 6}, {"CAM00 aca", 6},
        {"LSTP0 gap", 6},  {"MAS005 v1", 6},  {"MAS005 x1", 6},  {"HL02 pmid", 5}, {"BAI21 v2", 4},
        {"BAI21 x2", 4},   {"SPR03 f1", 4},   {"HVS11 volume", 2}, {"INT0 output", 2}, {"LAG1 output", 1},
        {"PID001 w", 1},   {"PID001 ipart", 1}, {"RL01 w", 1},
    };
    EXPECT_EQ(owners(m, m.states), states);
    EXPECT_TRUE(std::is_sorted(m.states.begin(), m.states.end()));
    const std::map<std::string, int> fixed = {
        {"F000 fzero", 22}, {"CONS0 same", 10}, {"BZQV0 q1", 8}, {"BZQV0 vol1", 8}, {"TK000 press", 8},
        {"Q000 qzero", 6},  {"V001 vzero", 6},  {"V001 x", 6},   {"V001 azero", 6}, {"ZFS_1DOF F", 6},
        {"V000 vzero", 4},
    };
    EXPECT_EQ(owners(m, m.fixed), fixed);
    // The stop block's reference first, then the four times of the PWM source.
    std::vector<std::string> discs;
    for (int v : m.discs) discs.push_back(m.varName(v));
    EXPECT_EQ(discs, (std::vector<std::string>{"STOP0.1:xref", "PWM1.1:ton", "PWM1.1:toff", "PWM1.1:tnext",
                                               "PWM1.1:copy"}));
    // The written table holds twelve entries: those five, then zeros.
    const std::string code = writeModelCode(m, {});
    const std::string decl = "const int GdiscStateVarNum[] = {";
    const size_t at = code.find(decl);
    ASSERT_NE(at, std::string::npos);
    std::istringstream table(code.substr(at + decl.size(), code.find("};", at) - at - decl.size()));
    std::vector<int> entries;
    for (std::string x; std::getline(table, x, ',');)
        if (x.find_first_not_of(" \n") != std::string::npos) entries.push_back(std::stoi(x));
    std::vector<int> want(m.discs);
    want.resize(12, 0);
    EXPECT_EQ(entries, want);
    EXPECT_EQ(figures()["disc_state_table"], "12");
}

TEST(HarvoldtCircuit, PinnedNumbersPlaceTheStatesAndHeadTheTables)
{
    const Model &m = circuit();
    ASSERT_EQ(m.states.size(), 140u);
    // Position in the state vector, owner and variable number.
    const struct {
        int index;
        const char *name;
        int number;
    } states[] = {
        {0, "HL03.1:p2", 2},        {1, nullptr, 11},        {2, nullptr, 14},          {3, nullptr, 25},
        {10, "BHC11.1:p1", 81},     {28, "BHC11.3:p1", -1},  {32, "HVS11.1:volume", -1}, {49, "INT0.2:output", -1},
        {79, "HL03.11:p1", 957},    {113, "HL03.11:p2", 1477}, {131, "RL01.1:w", -1},  {133, "PID001.1:w", -1},
        {138, nullptr, 1861},       {139, nullptr, 1870},
    };
    for (const auto &s : states) {
        if (s.name) {
            EXPECT_EQ(m.varName(m.states[s.index]), s.name) << "state " << s.index;
        }
        if (s.number >= 0) {
            EXPECT_EQ(m.states[s.index], s.number) << "state " << s.index;
        }
    }
    EXPECT_EQ(m.discs, (std::vector<int>{551, 1721, 1722, 1723, 1724}));
    EXPECT_EQ(std::vector<int>(m.fixed.begin(), m.fixed.begin() + 9),
              (std::vector<int>{1, 80, 99, 100, 96, 97, 84, 142, 144}));
    EXPECT_EQ(m.varName(1), "TK000.1:press");
    // The pinned port volumes are undescribed variables.
    for (int v : {6, 9, 18, 38, 42, 51, 65, 71, 77, 136, 140, 149, 152, 161, 181, 185, 194, 208, 214, 220, 273, 326,
                  582, 585, 588, 591, 594, 597, 600, 609, 621, 624, 627, 630, 633, 642, 645, 654, 660, 691, 820, 851,
                  980, 1011, 1140, 1171, 1300, 1331, 1502, 1533})
        EXPECT_LT(m.vars[v].var, 0) << v;
}

TEST(HarvoldtCircuit, ParameterRowsOpenAndCloseWithTheirInstances)
{
    const Model &m = circuit();
    ASSERT_EQ(m.params.size(), 1752u);
    // The first tank's fixed pressure, then the first orifice's seven reals
    // and three integers.
    EXPECT_EQ(m.params[0].kind, kParamFixed);
    EXPECT_EQ(m.params[0].index, 0);
    EXPECT_EQ(m.instances[m.params[0].inst].ref(), "TK000.1");
    for (int r = 1; r <= 10; r++) {
        EXPECT_EQ(m.instances[m.params[r].inst].ref(), "OR0000.1");
        EXPECT_EQ(m.params[r].kind, r <= 7 ? kParamReal : kParamInt);
        EXPECT_EQ(m.params[r].index, r <= 7 ? r - 1 : r - 8);
    }
    // The last line closes the table: one real, two integers, two states.
    for (int r = 1747; r < 1752; r++) EXPECT_EQ(m.instances[m.params[r].inst].ref(), "HL03.11");
    EXPECT_EQ(m.params[1747].index, 1167);
    EXPECT_EQ(m.params[1749].index, 320);
    EXPECT_EQ(m.params[1750].kind, kParamState);
    EXPECT_EQ(m.params[1751].kind, kParamState);
    // Owners never decrease and number the 295 instances with parameters.
    int last = 0;
    for (const ParamRow &p : m.params) {
        EXPECT_GE(p.owner, last);
        last = p.owner;
    }
    EXPECT_EQ(last, 294);
}

TEST(HarvoldtCircuit, SortedOrderAndColumnsFollowTheDataFlow)
{
    const Model &m = circuit();
    ASSERT_EQ(m.order.size(), 405u);
    EXPECT_EQ(m.instances[m.order[0]].ref(), "FP01.1");
    std::set<int> seen(m.order.begin(), m.order.end());
    EXPECT_EQ(seen.size(), 405u);
    // The sources and time blocks are in no column, nor the printing-only
    // transducer calculations; every value function is in at least one.
    auto f = figures();
    for (const char *b : {"FP01:1", "V000:1", "V000:2", "V000:3", "V000:4", "CLOC:1", "CLOC:2", "UD00:1", "UD00:2",
                          "QT001:1", "QT001:2"})
        EXPECT_NE(("," + f["never_rerun_calculation"] + ",").find(std::string(",") + b + ","), std::string::npos) << b;
    EXPECT_EQ(f["never_rerun_calculation"].find("macro"), std::string::npos);
    // Every column recomputes its own state's derivative.
    for (size_t k = 0; k < m.columns.size(); k++) {
        const auto &d = m.columns[k].derivatives;
        EXPECT_TRUE(std::find(d.begin(), d.end(), (int)k) != d.end()) << "column " << k;
    }
}

TEST(HarvoldtCircuit, TheReturnSpringsCoilsMakeTheRateTheyAreGiven)
{
    // The rate is given (mode 1), but the coil data must describe the same
    // spring, so that switching to the geometry keeps it.
    int springs = 0;
    for (const Instance &i : circuit().instances) {
        if (i.type->code != "SPR000A") continue;
        springs++;
        double G = real(i, "shearmod"), D = real(i, "springdiam") * 1e-3, d = real(i, "wirediam") * 1e-3,
               n = real(i, "coils");
        EXPECT_NEAR(helicspring2_(&G, &D, &d, &n), real(i, "rate"), 1e-6 * real(i, "rate")) << i.ref();
        EXPECT_EQ(i.ints[0], 1) << i.ref();
    }
    EXPECT_EQ(springs, 6);
}

TEST(HarvoldtCircuit, TheFluidsGradeIsThatOfItsViscosity)
{
    // An ISO viscosity grade is the kinematic viscosity at 40 degC in cSt,
    // within 10 %.
    for (const Instance &i : circuit().instances) {
        if (i.type->code != "FP01") continue;
        const std::string &label = i.texts.at(0);
        int grade = 0;
        ASSERT_EQ(std::sscanf(label.c_str(), "ISO VG %d", &grade), 1) << label;
        EXPECT_EQ(real(i, "temp"), 40.0);
        const double cSt = real(i, "visc") / real(i, "rho") * 1e3;  // cP over kg/m3
        EXPECT_NEAR(cSt, grade, 0.1 * grade) << label;
    }
}
