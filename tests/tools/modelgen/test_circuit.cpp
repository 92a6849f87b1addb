// The circuit format, the sort, the column rule and the generator program.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/model/child_process.h"
#include "tests/runtime/number_forms.h"
#include "tests/runtime/text_layouts.h"
#include "tests/runtime/temp_dir.h"
#include "tools/modelgen/audit.h"
#include "tools/modelgen/circuit.h"
#include "tools/modelgen/writer.h"

using namespace modelgen;
namespace fs = std::filesystem;

namespace {

std::string sourceDir()
{
    const char *root = std::getenv("VKR_SOURCE_DIR");
    return root ? root : MODELGEN_SOURCE_DIR;
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

Model build(const std::string &text) { return buildModel(builtinCatalogue(), text); }

const char kFluid[] =
    "instance FP01 1 rho=850 bulk=17000 visc=50 psat=-0.9 air=0.1 temp=40 poly=1.4 airvisc=0.02 fluid=0 label=oil\n";

// A chain of signal blocks: constant -> gain -> splitter -> sink, sink.
const char kSignals[] =
    "instance CONS00 1 value=2\n"
    "instance GA00 1 gain=3\n"
    "instance SPLT0 1\n"
    "instance SSINK 1\n"
    "instance SSINK 2\n"
    "connect CONS00.1:1 GA00.1:1\n"
    "connect GA00.1:2 SPLT0.1:1\n"
    "connect SPLT0.1:2 SSINK.1:1\n"
    "connect SPLT0.1:3 SSINK.2:1\n";

// A pulse source with its four discrete states, driven by a constant.
const char kPwm[] =
    "instance CONS00 1 value=0.5\n"
    "instance PWM1 1 frequency=10 minout=0 maxout=1 delay=0 ton=0 toff=0 tnext=0 copy=0\n"
    "instance SSINK 1\n"
    "connect CONS00.1:1 PWM1.1:2\n"
    "connect PWM1.1:1 SSINK.1:1\n";

// The initialiser of an int table in written model code.
std::vector<long> writtenInts(const std::string &code, const std::string &decl)
{
    std::vector<long> out;
    size_t at = code.find(decl + " = {");
    if (at == std::string::npos) return out;
    std::istringstream in(code.substr(at + decl.size() + 4, code.find("};", at) - at - decl.size() - 4));
    for (std::string x; std::getline(in, x, ',');)
        if (x.find_first_not_of(" \n") != std::string::npos) out.push_back(std::stol(x));
    return out;
}

struct Bad {
    std::string text;
    int line;
    const char *what;
};

}  // namespace

TEST(ModelgenCircuit, MalformedCircuitsNameTheLineAndTheFault)
{
    const std::string s = kSignals;  // lines 1 to 9
    const Bad cases[] = {
        {"frobnicate\n", 1, "unknown statement 'frobnicate'"},
        {"\n\ninstance NOPE 1\n", 3, "unknown type 'NOPE'"},
        {"instance CONS00 x value=1\n", 1, "bad instance number"},
        {"instance CONS00 1 value=1\ninstance CONS00 1 value=2\n", 2, "CONS00.1 declared twice (first on line 1)"},
        {"instance CONS00 2 value=1\n", 1, "must be numbered 1 to 1, not 2"},
        {"instance CONS00 1 valeu=1\n", 1, "type CONS00 has no parameter 'valeu'"},
        {"instance CONS00 1\n", 1, "CONS00.1 lacks parameter value"},
        {"instance CONS00 1\n  value=abc\n", 2, "takes a real number, not 'abc'"},
        {"instance CONS00 1 value=\"1\"\n", 1, "takes a real number"},
        {"instance CONS00 1 value=1e999\n", 1, "takes a real number"},
        {"instance CONS00 1 value=0x10\n", 1, "takes a real number"},
        {"instance CONS00 1 value=1 value=2\n", 1, "parameter value given twice"},
        {"instance SAT0 1 min=0 max=1 halfrange=0.1 dischandling=1.5 polynomial=1\n", 1, "takes an integer"},
        {"instance CONS00 1 value\n", 1, "expected NAME=VALUE"},
        {"instance FX00 1 outvalue=1 dischandling=1 expression=\" x\"\n", 1, "may not begin or end with blanks"},
        {"instance CONS00 1 value=1 # ok\ninstance GA00 1 gain=\"2\n", 2, "unterminated quoted text"},
        {"  instance CONS00 1 value=1\n", 1, "indented line continues no statement"},
        {"instance CD001 1 delay=1 spacing=0 tau=1 npairs=10 lagoption=1\n  lag=0\n", 2,
         "initial value lag does not apply with lagoption=1"},
        {"instance CD001 1 delay=1 spacing=0 tau=1 npairs=10 lagoption=2\n", 1, "CD001.1 lacks parameter lag"},
        {s + "connect GA00.1:9 SSINK.1:1\n", 10, "type GA00 has no port '9'"},
        {s + "connect GA00.7:1 SSINK.1:1\n", 10, "unknown instance GA00.7"},
        {s + "connect GA00.1 SSINK.1:1\n", 10, "expected a port as CODE.N:PORT"},
        {s + "connect CONS00.1:1 SSINK.2:1\n", 10, "port CONS00.1:1 connected twice (first on line 6)"},
        {s + "instance SSINK 3\n", 10, "port SSINK.3:1 is left open"},
        {s + "instance SSINK 3\nconnect SSINK.3:1 SSINK.3:1\n", 11, "port SSINK.3:1 connected to itself"},
        {"instance CONS00 1 value=1\ninstance TK000 1 press=1\nconnect CONS00.1:1 TK000.1:1\n", 3,
         "incompatible ports: CONS00.1:1 is sig, TK000.1:1 is hyd"},
        {"instance TK000 1 press=1\ninstance TK000 2 press=1\nconnect TK000.1:1 TK000.2:1\n", 3,
         "both TK000.1:1 and TK000.2:1 give p"},
        {"instance V000 1 vzero=0\ninstance SPR000A 1 coils=1 rate=1 preload=0 shearmod=1 springdiam=1 wirediam=1 "
         "mode=1\ninstance V000 2 vzero=0\nconnect V000.1:1 SPR000A.1:1\nconnect V000.2:1 SPR000A.1:2\n",
         4, "SPR000A.1:1 takes x, which V000.1:1 does not give"},
        {"instance GA00 1 gain=1\ninstance GA00 2 gain=1\nconnect GA00.1:2 GA00.2:1\nconnect GA00.2:2 GA00.1:1\n", 1,
         "no data-flow order exists: GA00.1 needs GA00.2:output, written by GA00.2 needs GA00.1:output"},
        {"instance CONS00 1 value=1\ninstance DEAD0 1 min=0 max=1\ninstance DEAD0 2 min=0 max=1\n"
         "instance SSINK 1\nconnect CONS00.1:1 DEAD0.1:2\nconnect DEAD0.1:1 DEAD0.2:2\n"
         "connect DEAD0.2:1 SSINK.1:1\norder CONS00.1 DEAD0.2 DEAD0.1 SSINK.1\n", 8,
         "order: DEAD0.2 comes too early: DEAD0.2 needs DEAD0.1:output"},
        {s + "order CONS00.1 GA00.1\norder CONS00.1\n", 11, "order lists CONS00.1 twice"},
        {s + "order CONS00.1 GA00.1 SPLT0.1\n", 10, "order leaves out SSINK.1"},
        {s + "order CONS00.1 GA00.1 SPLT0.1 SSINK.1 SSINK.2 NOPE.1\n", 10, "unknown instance NOPE.1"},
        {std::string(kFluid) + s + "order CONS00.1 FP01.1 GA00.1 SPLT0.1 SSINK.1 SSINK.2\n", 11,
         "FP01.1 must come before every other type"},
        {s + "pin GA00.1 nothing 0\n", 10, "type GA00 has no variable 'nothing'"},
        {s + "pin GA00.1 output 4\n", 10, "variable number 4 beyond the model's 4 variables"},
        {s + "pin GA00.1 output 1\npin CONS00.1 out 1\n", 11, "variable number 1 pinned twice"},
        {s + "pin GA00.1 output 1\npin GA00.1 output 2\n", 11, "pinned twice"},
        {s + "pin GA00.1 1.vol 0\n", 10, "port GA00.1:1 has no generated volume to pin"},
        {s + "pin GA00.1 output -1\n", 10, "bad variable number"},
        {s + "close SPLT0.1:2\n", 10, "port SPLT0.1:2 closed but connected (on line 8)"},
        {s + "instance SSINK 3\nclose SSINK.3:1\n", 11, "port SSINK.3:1 cannot be closed: it takes s"},
        {s + "close\n", 10, "close lists no port"},
        {s + "disctable\n", 10, "disctable takes one length"},
        {s + "disctable -1\n", 10, "disctable takes one length"},
        {s + "disctable 2\ndisctable 3\n", 11, "disctable given twice (first on line 10)"},
        {std::string(kPwm) + "disctable 3\n", 6, "disctable 3 is shorter than the 4 discrete states"},
        {"", 1, "the circuit has no instance"},
    };
    for (const auto &c : cases) {
        try {
            build(c.text);
            ADD_FAILURE() << "accepted:\n" << c.text;
        } catch (const CircuitError &e) {
            EXPECT_EQ(e.line, c.line) << c.text << "-> " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << c.text << "-> " << e.what();
        }
    }
}

// Every form of the table as a real parameter (a constant's value) and as
// an integer one (a saturation's discontinuity handling): read by the rule
// of every reader of numbers, or refused naming the parameter and the token.
TEST(ModelgenCircuit, ReadsEveryFormOfANumberByTheOneRule)
{
    for (const vkrtest::NumberForm &f : vkrtest::numberForms()) {
        for (bool integer : {false, true}) {
            SCOPED_TRACE(f.token + (integer ? " as an integer" : " as a real"));
            std::string text = kSignals;
            text.replace(text.find("value=2"), 7, "value=" + (integer ? "2" : f.token));
            text += "instance SAT0 1 min=0 max=1 halfrange=0.1 dischandling=" + (integer ? f.token : "1") +
                    " polynomial=1\n";
            std::string fault;
            try {
                Model m = build(text);
                if (!integer) {
                    EXPECT_EQ(m.instances[0].reals[0], f.real);
                }
            } catch (const CircuitError &e) {
                fault = e.what();
            }
            const vkrtest::Reads reads = integer ? f.asInt : f.asReal;
            const std::string refusal = integer ? "parameter dischandling of SAT0 takes an integer, not '" + f.token + "'"
                                                : "parameter value of CONS00 takes a real number, not '" + f.token + "'";
            if (reads == vkrtest::Reads::value)
                EXPECT_EQ(fault.find(refusal), std::string::npos) << fault;
            else
                EXPECT_NE(fault.find(refusal), std::string::npos) << fault;
        }
    }
}

TEST(ModelgenCircuit, PinsAndExplicitOrderAreHonoured)
{
    Model m = build(std::string(kSignals) + "pin SPLT0.1 out1 0\npin CONS00.1 out 3\n"
                                            "order CONS00.1 GA00.1 SPLT0.1\norder SSINK.2 SSINK.1\n");
    ASSERT_EQ(m.nVars, 4);
    EXPECT_EQ(m.varName(0), "SPLT0.1:out1");
    EXPECT_EQ(m.varName(3), "CONS00.1:out");
    EXPECT_EQ(m.varName(1), "GA00.1:output");  // the rest fill the gaps in instance order
    EXPECT_EQ(m.varName(2), "SPLT0.1:out2");
    std::vector<std::string> order;
    for (int i : m.order) order.push_back(m.instances[i].ref());
    EXPECT_EQ(order, (std::vector<std::string>{"CONS00.1", "GA00.1", "SPLT0.1", "SSINK.2", "SSINK.1"}));

    // Instances without a calculation may stand before what feeds them.
    Model early = build("instance CONS00 1 value=1\ninstance DEAD0 1 min=0 max=1\ninstance SSINK 1\n"
                        "connect CONS00.1:1 DEAD0.1:2\nconnect DEAD0.1:1 SSINK.1:1\n"
                        "order SSINK.1 DEAD0.1 CONS00.1\n");
    order.clear();
    for (int i : early.order) order.push_back(early.instances[i].ref());
    EXPECT_EQ(order, (std::vector<std::string>{"SSINK.1", "DEAD0.1", "CONS00.1"}));
    ASSERT_EQ(early.sequence.size(), 2u);
    EXPECT_EQ(early.sequence[0].kind, Block::Inline);
    EXPECT_EQ(early.sequence[1].kind, Block::Calc);
}

TEST(ModelgenCircuit, DiscreteStateTableTakesItsDeclaredLengthWithZerosAfterTheStates)
{
    const struct {
        const char *extra;
        size_t length;
    } cases[] = {{"", 4}, {"disctable 4\n", 4}, {"disctable 9\n", 9}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.extra);
        Model m = build(std::string(kPwm) + c.extra);
        ASSERT_EQ(m.discs.size(), 4u);
        std::vector<long> want(m.discs.begin(), m.discs.end());
        want.resize(c.length, 0);
        EXPECT_EQ(writtenInts(writeModelCode(m, {}), "const int GdiscStateVarNum[]"), want);
        std::map<std::string, std::string> f;
        for (const auto &[k, v] : auditModel(m)) f[k] = v;
        EXPECT_EQ(f["disc_state_table"], std::to_string(c.length));
        // The model record still counts the states alone.
        EXPECT_NE(writeModelCode(m, {}).find("const ModelDef GmodelDef = {1, 0, 0, 0, 4,"), std::string::npos);
    }
}

TEST(ModelgenCircuit, ClosedPortsReadAZeroFlowAndVolume)
{
    // A tank feeds a node whose far port is closed, and a splitter's second
    // output goes nowhere.
    Model m = build("instance TK000 1 press=2\ninstance HN221 1\ninstance CONS00 1 value=1\n"
                    "instance SPLT0 1\ninstance SSINK 1\n"
                    "connect TK000.1:1 HN221.1:1\nconnect CONS00.1:1 SPLT0.1:1\n"
                    "connect SPLT0.1:2 SSINK.1:1\nclose HN221.1:2 SPLT0.1:3\n");
    ASSERT_EQ(m.zeroVolumes, 1);
    int zero = -1;
    for (int v = 0; v < m.nVars; v++)
        if (m.vars[v].var < 0) zero = v;
    EXPECT_EQ(m.varName(zero), "HN221.1:2.vol");
    // The node's flow and volume both copy the one zero variable, which is
    // an initial value that nothing writes.
    int copies = 0;
    for (const Block &b : m.sequence) {
        for (int w : b.writes) EXPECT_NE(w, zero);
        if (b.kind == Block::Inline && m.instances[b.inst].ref() == "HN221.1" && b.reads == std::vector<int>{zero}) copies++;
    }
    EXPECT_EQ(copies, 2);
    // The closed output is still computed.
    const Instance &sp = m.instances[3];
    ASSERT_EQ(sp.ref(), "SPLT0.1");
    EXPECT_GE(sp.varNum[sp.type->varIndex("out2")], 0);
}

TEST(ModelgenCircuit, AuditCountsInstancesTypesPortsAndClosedPortsByDomain)
{
    // A node's far port and a splitter's second output closed; two
    // instances of two of the types.
    Model m = build("instance TK000 1 press=2\ninstance HN221 1\ninstance CONS00 1 value=1\n"
                    "instance CONS00 2 value=2\ninstance SPLT0 1\ninstance SSINK 1\ninstance SSINK 2\n"
                    "connect TK000.1:1 HN221.1:1\nconnect CONS00.1:1 SPLT0.1:1\n"
                    "connect SPLT0.1:2 SSINK.1:1\nconnect CONS00.2:1 SSINK.2:1\n"
                    "close HN221.1:2 SPLT0.1:3\n");
    std::map<std::string, std::string> f;
    for (const auto &[k, v] : auditModel(m)) f[k] = v;
    const std::pair<const char *, const char *> expected[] = {
        {"instances", "7"},        {"types", "5"},          {"ports", "10"},
        {"connections", "4"},      {"closed_ports", "2"},   {"closed_ports_hyd", "1"},
        {"closed_ports_mech", "0"}, {"closed_ports_rot", "0"}, {"closed_ports_sig", "1"},
    };
    for (const auto &[name, value] : expected) EXPECT_EQ(f[name], value) << name;
}

TEST(ModelgenCircuit, SortRunsInSweepsOverTheInstanceOrder)
{
    // Calculations listed against the flow need one sweep each; blocks
    // computed inline (the constant, the sink's input) place at once.
    Model m = build(
        "instance SSINK 1\ninstance DEAD0 3 min=0 max=1\ninstance DEAD0 2 min=0 max=1\n"
        "instance DEAD0 1 min=0 max=1\ninstance CONS00 1 value=2\n"
        "connect CONS00.1:1 DEAD0.1:2\nconnect DEAD0.1:1 DEAD0.2:2\nconnect DEAD0.2:1 DEAD0.3:2\n"
        "connect DEAD0.3:1 SSINK.1:1\n");
    std::vector<std::string> order;
    for (int i : m.order) order.push_back(m.instances[i].ref());
    EXPECT_EQ(order, (std::vector<std::string>{"DEAD0.1", "CONS00.1", "DEAD0.2", "DEAD0.3", "SSINK.1"}));
}

TEST(ModelgenCircuit, TestCircuitsSortIntoAValidSequence)
{
    for (const char *name : {"hydraulic", "rotary"}) {
        SCOPED_TRACE(name);
        Model m = build(readFile(sourceDir() + "/tests/tools/modelgen/circuits/" + name + ".cir"));
        // Types that must come first do, and every instance is placed once.
        std::vector<int> seen(m.instances.size(), 0);
        bool others = false;
        for (int i : m.order) {
            seen[i]++;
            if (m.instances[i].type->first) { EXPECT_FALSE(others); }
            else others = true;
        }
        for (int s : seen) { EXPECT_EQ(s, 1); }
        // Every block reads only what is written before it; calculations
        // follow the sorted order; value functions precede their calculation.
        std::vector<char> written(m.nVars, 0);
        for (int v : m.states) written[v] = 1;
        for (int v : m.discs) written[v] = 1;
        for (int v : m.fixed) written[v] = 1;
        for (const auto &inst : m.instances)
            for (int z : inst.zeroVol)
                if (z >= 0) written[z] = 1;
        std::vector<int> calcOrder, macrosDone(m.instances.size(), 0);
        for (const Block &b : m.sequence) {
            for (int v : b.reads) { EXPECT_TRUE(written[v]) << m.varName(v) << " read before written"; }
            for (int v : b.writes) {
                EXPECT_FALSE(written[v]) << m.varName(v) << " written twice";
                written[v] = 1;
            }
            if (b.kind == Block::Macro) {
                EXPECT_EQ(b.index, macrosDone[b.inst]++);
            }
            if (b.kind == Block::Calc) {
                calcOrder.push_back(b.inst);
                EXPECT_EQ(macrosDone[b.inst], (int)m.instances[b.inst].type->macros.size());
            }
        }
        for (int v = 0; v < m.nVars; v++) { EXPECT_TRUE(written[v]) << m.varName(v); }
        std::vector<int> sortedCalcs;
        for (int i : m.order)
            if (m.instances[i].type->calc.present) sortedCalcs.push_back(i);
        EXPECT_EQ(calcOrder, sortedCalcs);
        // A duplicate of a block's own output comes right after that block
        // (possibly after other such duplicates).
        for (size_t k = 0; k < m.sequence.size(); k++) {
            const Block &b = m.sequence[k];
            if (b.kind == Block::Inline) continue;
            size_t j = k + 1;
            while (j < m.sequence.size() && m.sequence[j].kind == Block::Inline && m.sequence[j].inst == b.inst) j++;
            for (size_t d = 0; d < m.sequence.size(); d++) {
                const Block &x = m.sequence[d];
                if (x.kind != Block::Inline || x.inst != b.inst) continue;
                bool reads = false, others = false;
                for (int v : x.reads) {
                    if (std::find(b.writes.begin(), b.writes.end(), v) != b.writes.end()) reads = true;
                    else if (m.vars[v].inst != b.inst) others = true;
                }
                if (reads && !others) { EXPECT_TRUE(d > k && d < j) << m.varName(x.writes[0]) << " not right after its block"; }
            }
        }
    }
}

TEST(ModelgenCircuit, AnInstancesOwnDuplicateIsPlacedOnceWhenReachedThroughItsValueFunction)
{
    // The end stop, ordered before the cam, reads the cam's lift speed: a
    // copy of the cam's rotary speed times the ratio of its value function.
    // Placing the function places the copy right after it; the copy must
    // not come a second time for the end stop.
    std::string text = readFile(sourceDir() + "/tests/tools/modelgen/circuits/rotary.cir");
    text += "order UD00.1 SPLT0.1 PID001.1 CD001.1 CD001.2 SSINK.1 PWM1.1 TWSG02.1 TT000.1 LSTP0.1 RL01.1\n"
            "order CAM00.1 V000.1 INT0.1 STOP0.1 CONS0.1 PID001.2 SSINK.2 SSINK.3\n";
    Model m = build(text);
    std::map<int, int> writers;
    for (const Block &b : m.sequence)
        for (int v : b.writes) writers[v]++;
    for (const auto &[v, n] : writers) { EXPECT_EQ(n, 1) << m.varName(v); }
    // The cam's functions precede the end stop, its calculation follows it.
    auto at = [&](const std::string &ref, Block::Kind kind) {
        for (size_t k = 0; k < m.sequence.size(); k++)
            if (m.sequence[k].kind == kind && m.instances[m.sequence[k].inst].ref() == ref) return (int)k;
        return -1;
    };
    EXPECT_LT(at("CAM00.1", Block::Macro), at("LSTP0.1", Block::Calc));
    EXPECT_LT(at("LSTP0.1", Block::Calc), at("CAM00.1", Block::Calc));
}

TEST(ModelgenCircuit, ColumnRuleSkipsPrintingOnlyBlocksAndKeepsTheOrder)
{
    Model m = build(readFile(sourceDir() + "/tests/tools/modelgen/circuits/hydraulic.cir"));
    bool skipped = false;
    for (size_t k = 0; k < m.columns.size(); k++) {
        std::vector<char> changed(m.nVars, 0);
        changed[m.states[k]] = 1;
        int last = -1;
        for (int b : m.columns[k].blocks) {
            EXPECT_GT(b, last);
            last = b;
        }
        for (size_t b = 0; b < m.sequence.size(); b++) {
            const Block &bl = m.sequence[b];
            bool handed = false;
            for (int v : bl.handed) handed |= changed[v] != 0;
            bool in = std::find(m.columns[k].blocks.begin(), m.columns[k].blocks.end(), (int)b) != m.columns[k].blocks.end();
            bool printOnly = bl.kind == Block::Calc && m.instances[bl.inst].type->printOnly;
            if (printOnly && handed) skipped = true;
            EXPECT_EQ(in, handed && !printOnly) << "column " << k << " block " << b;
            if (in)
                for (int v : bl.computes) changed[v] = 1;
        }
    }
    EXPECT_TRUE(skipped) << "the circuit should hand the printing-only block a changed variable";
}

TEST(ModelgenCircuit, RealsAreWrittenToReadBackExactly)
{
    for (double x : {0.1, -1.013, 1e-05, 1.66666666666667e-05, 100000.0, 0.0, -0.0, 6e9, 1.0 / 3.0}) {
        std::string s = formatReal(x);
        EXPECT_EQ(std::stod(s), x) << s;
        EXPECT_EQ(s.find_first_not_of("0123456789+-.e"), std::string::npos) << s;
    }
    EXPECT_EQ(formatReal(0.1), "0.1");
    EXPECT_EQ(formatReal(1e-05), "1e-05");
}

TEST(ModelgenCircuit, AuditOfACircuitCountsItsModel)
{
    Model m = build(readFile(sourceDir() + "/tests/tools/modelgen/circuits/hydraulic.cir"));
    std::map<std::string, std::string> f;
    for (const auto &[k, v] : auditModel(m)) f[k] = v;
    EXPECT_EQ(f["variables"], std::to_string(m.nVars));
    EXPECT_EQ(std::count(f["missing_varinfo"].begin(), f["missing_varinfo"].end(), ',') + 1, 5);
    EXPECT_EQ(std::stoi(f["varinfo_rows"]) + 5, m.nVars);
    EXPECT_EQ(std::count(f["state_vars"].begin(), f["state_vars"].end(), ',') + 1, (long)m.states.size());
    EXPECT_EQ(f["inline_statements"], std::to_string(std::count_if(m.sequence.begin(), m.sequence.end(),
                                                                    [](const Block &b) { return b.kind == Block::Inline; })));
    long calls = 0;
    for (const auto &c : m.columns)
        for (int b : c.blocks) calls += m.sequence[b].kind != Block::Inline;
    EXPECT_EQ(std::stol(f["column_calculation_calls"]) + std::stol(f["column_value_calls"]), calls);
    // Per column in state order, and the first column block by block.
    long sum = 0;
    std::istringstream per(f["column_calls"]);
    for (std::string x; std::getline(per, x, ',');) sum += std::stol(x);
    EXPECT_EQ(sum, calls);
    std::string col0;
    for (int b : m.columns[0].blocks) {
        const Block &bl = m.sequence[b];
        const Instance &i = m.instances[bl.inst];
        if (!col0.empty()) col0 += ",";
        col0 += bl.kind == Block::Inline ? "inline:" + std::to_string(bl.writes[0])
                                         : i.type->code + ":" + std::to_string(i.number);
        if (bl.kind == Block::Macro) col0 += ":macro" + std::to_string(i.type->macros[bl.index].macro);
    }
    EXPECT_EQ(f["column0"], col0);
}

// ---- the program ------------------------------------------------------------

namespace {

struct GenRun {
    int status;
    std::string err;
};

// Runs the generator in dir, so that relative paths are dir's.
GenRun runGenerator(const std::vector<std::string> &args, const fs::path &dir)
{
    const char *build = std::getenv("VKR_BUILD_DIR");
    std::string cmd = "cd '" + dir.string() + "' && " + std::string(build ? build : MODELGEN_BUILD_DIR) +
                      "/bin/vkrmodelgen";
    for (const auto &a : args) cmd += " '" + a + "'";
    fs::path err = dir / "stderr.txt";
    cmd += " 2>'" + err.string() + "'";
    int st = std::system(cmd.c_str());
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, readFile(err.string())};
}

// Every entry of a folder with what it holds, links as links.
std::map<std::string, std::string> snapshot(const fs::path &dir)
{
    std::map<std::string, std::string> out;
    for (const auto &e : fs::recursive_directory_iterator(dir)) {
        std::string name = e.path().lexically_relative(dir).string();
        if (name == "stderr.txt") continue;
        if (e.is_symlink()) out[name] = "link to " + fs::read_symlink(e.path()).string();
        else if (e.is_directory()) out[name] = "folder";
        else out[name] = readFile(e.path().string());
    }
    return out;
}

}  // namespace

TEST(ModelgenProgram, MalformedCircuitGivesItsLineAndLeavesEveryFileAsItWas)
{
    vkrtest::TempDir d;
    const fs::path dir = d.path();
    fs::path circuit = dir / "bad.cir", code = dir / "m.cpp", data = dir / "m.data";
    std::ofstream(circuit) << kSignals << "connect SPLT0.1:2 SSINK.2:1\n";
    GenRun r = runGenerator({circuit.string(), code.string(), data.string()}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, circuit.string() + ":10: port SPLT0.1:2 connected twice (first on line 8)\n");
    EXPECT_FALSE(fs::exists(code));
    EXPECT_FALSE(fs::exists(data));
    for (const auto &e : fs::directory_iterator(dir))
        EXPECT_TRUE(e.path() == circuit || e.path().filename() == "stderr.txt") << e.path();

    // A failed run removes nothing it did not write: an earlier run's outputs
    // stay, and so does a circuit given as an output.
    std::ofstream(code) << "old";
    std::ofstream(data) << "old";
    auto before = snapshot(dir);
    EXPECT_EQ(runGenerator({circuit.string(), code.string(), data.string()}, dir).status, 1);
    EXPECT_EQ(runGenerator({"bad.cir", "bad.cir", "m.data"}, dir).status, 2);
    EXPECT_EQ(snapshot(dir), before);
}

// Each output is written to a temporary file of the generator's process
// beside it, made afresh: one of that name already there belongs to
// someone else and is neither written nor removed.
TEST(ModelgenProgram, ATemporaryFileOfItsNameAlreadyThereIsLeftAlone)
{
    const char *build = std::getenv("VKR_BUILD_DIR");
    const std::string program = std::string(build ? build : MODELGEN_BUILD_DIR) + "/bin/vkrmodelgen";
    for (const char *taken : {"m.cpp", "m.data"}) {
        vkrtest::TempDir d;
        const fs::path dir = d.path();
        std::ofstream(dir / "good.cir") << kSignals;
        const vkrtest::ChildOutcome out = vkrtest::runInChild(vkrtest::ChildLimit::cpu(10), [&] {
            // The program keeps this process's number.
            std::ofstream(dir / (std::string(taken) + ".tmp" + std::to_string(::getpid()))) << "not the generator's";
            if (::chdir(dir.c_str()) != 0) return 97;
            ::execl(program.c_str(), program.c_str(), "good.cir", "m.cpp", "m.data", nullptr);
            return 98;
        });
        EXPECT_TRUE(out.exitedWith(1)) << taken << ": " << out.describe();
        EXPECT_EQ(out.output, "vkrmodelgen: cannot write " + std::string(taken) + "\n") << taken;
        // Only the circuit and the other file stay, as they were.
        const auto left = snapshot(dir);
        ASSERT_EQ(left.size(), 2u) << taken;
        const auto other = std::prev(left.end());
        EXPECT_EQ(other->first.rfind(std::string(taken) + ".tmp", 0), 0u) << taken;
        EXPECT_EQ(other->second, "not the generator's") << taken;
    }
}

// The code is put in place first; data that cannot follow it takes the
// code away again, since code without its data would pass for a whole model.
TEST(ModelgenProgram, DataThatCannotBePutInPlaceTakesTheCodeWithIt)
{
    vkrtest::TempDir d;
    const fs::path dir = d.path();
    std::ofstream(dir / "good.cir") << kSignals;
    // No file can take the place of a folder.
    fs::create_directory(dir / "m.data");
    std::ofstream(dir / "m.data" / "inside") << "kept";
    const auto before = snapshot(dir);
    GenRun r = runGenerator({"good.cir", "m.cpp", "m.data"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("vkrmodelgen: filesystem error: cannot rename: Is a directory", 0), 0u) << r.err;
    EXPECT_EQ(snapshot(dir), before);
}

TEST(ModelgenProgram, AnOutputThatIsTheCircuitOrTheOtherOutputIsRefusedBeforeAnythingIsWritten)
{
    struct Case {
        std::string code, data, what;
    };
    // Every way of naming one file twice: the name again, another spelling,
    // a symbolic and a hard link; for outputs that exist and that do not.
    const std::vector<Case> cases = {
        {"out.cpp", "c.cir", "output c.cir is the circuit c.cir"},
        {"c.cir", "out.data", "output c.cir is the circuit c.cir"},
        {"out.cpp", "./c.cir", "output ./c.cir is the circuit c.cir"},
        {"sub/../c.cir", "out.data", "output sub/../c.cir is the circuit c.cir"},
        {"soft.cir", "out.data", "output soft.cir is the circuit c.cir"},
        {"out.cpp", "hard.cir", "output hard.cir is the circuit c.cir"},
        {"new.cpp", "new.cpp", "outputs new.cpp and new.cpp are one file"},
        {"new.cpp", "./sub/../new.cpp", "outputs new.cpp and ./sub/../new.cpp are one file"},
        {"old.cpp", "old.cpp", "outputs old.cpp and old.cpp are one file"},
        {"old.cpp", "oldlink.cpp", "outputs old.cpp and oldlink.cpp are one file"},
    };
    for (bool good : {true, false}) {
        vkrtest::TempDir d;
        const fs::path dir = d.path();
        std::ofstream(dir / "c.cir") << kSignals << (good ? "" : "connect SPLT0.1:2 SSINK.2:1\n");
        fs::create_directory(dir / "sub");
        fs::create_symlink("c.cir", dir / "soft.cir");
        fs::create_hard_link(dir / "c.cir", dir / "hard.cir");
        std::ofstream(dir / "old.cpp") << "old";
        fs::create_symlink("old.cpp", dir / "oldlink.cpp");
        auto before = snapshot(dir);
        for (const Case &c : cases) {
            GenRun r = runGenerator({"c.cir", c.code, c.data}, dir);
            EXPECT_EQ(r.status, 2) << c.code << " " << c.data;
            EXPECT_EQ(r.err, "vkrmodelgen: " + c.what + "\n");
            EXPECT_EQ(snapshot(dir), before) << c.code << " " << c.data;
        }
        // Distinct outputs are still written, through a link too.
        GenRun r = runGenerator({"soft.cir", "out.cpp", "sub/../out.data"}, dir);
        EXPECT_EQ(r.status, good ? 0 : 1) << r.err;
        EXPECT_EQ(fs::exists(dir / "out.data"), good);
        EXPECT_EQ(readFile((dir / "c.cir").string()), before["c.cir"]);
    }
}

TEST(ModelgenProgram, NoFileNameCanEndTheCommentThatHoldsIt)
{
    vkrtest::TempDir d;
    const fs::path dir = d.path();
    std::ofstream(dir / "plain.cir") << kSignals;
    ASSERT_EQ(runGenerator({"plain.cir", "plain.cpp", "m.data"}, dir).status, 0);
    std::string plain = readFile((dir / "plain.cpp").string());
    const std::string body = plain.substr(plain.find('\n'));

    // Line ends, a line splice, quotes and bytes outside printable ASCII.
    const std::string all = "x\n#error injected\\\n\r\"*?\x01\x7f\xff.cir";
    for (std::string name : {std::string("x\n#error injected\n.cir"), std::string("x\r#error injected.cir"),
                             std::string("x\\\n#error injected.cir"), std::string("x\\"),
                             std::string("x\"*.cir"), std::string("x\x01\x7f\xff"), all}) {
        std::ofstream(dir / name) << kSignals;
        GenRun r = runGenerator({name, "m.cpp", "m.data"}, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string code = readFile((dir / "m.cpp").string());
        // The name changes the first line alone, which stays one comment
        // of printable characters.
        size_t eol = code.find('\n');
        std::string head = code.substr(0, eol);
        EXPECT_EQ(code.substr(eol), body) << head;
        EXPECT_EQ(head.rfind("// Generated by vkrmodelgen from \"", 0), 0u) << head;
        EXPECT_TRUE(head.ends_with("\". Do not edit.")) << head;
        for (unsigned char c : head) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << head;
        fs::remove(dir / name);
    }
    // And the code compiles.
    std::string cmd = std::string(MODELGEN_CXX) + " -std=c++20 -fsyntax-only -I'" + sourceDir() + "' '" +
                      (dir / "m.cpp").string() + "' 2>'" + (dir / "cc.txt").string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << readFile((dir / "cc.txt").string());

    // The data file's name, less .data, names the model's files: it is
    // written into the code as one string.
    ASSERT_EQ(runGenerator({"plain.cir", "n.cpp", all + ".data"}, dir).status, 0);
    std::string named = readFile((dir / "n.cpp").string());
    const std::string line = "const char GmodelBaseName[] = ";
    const size_t at = named.find(line);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(named.substr(0, at) + line + "\"m\";" + named.substr(named.find('\n', at)), plain)
        << "the name changes that line alone";
    cmd = std::string(MODELGEN_CXX) + " -std=c++20 -fsyntax-only -I'" + sourceDir() + "' '" +
          (dir / "n.cpp").string() + "' 2>'" + (dir / "cc.txt").string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << readFile((dir / "cc.txt").string());

    // The function prefix is written into the code as well: it must be a name.
    for (std::string prefix : {"x\n#error injected\n", "a();", "1a"}) {
        GenRun r = runGenerator({"--function-prefix", prefix, "plain.cir", "p.cpp", "p.data"}, dir);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "vkrmodelgen: function prefix '" + prefix + "' is not a C identifier\n");
        EXPECT_FALSE(fs::exists(dir / "p.cpp"));
    }
    EXPECT_EQ(runGenerator({"--function-prefix", "stub_", "plain.cir", "p.cpp", "p.data"}, dir).status, 0);
}

// The circuit and the counts of an audit in every layout of their bytes
// (line ends, a byte-order mark): the same code, data and figures as from
// the files written with LF, and a fault named on the same line.
TEST(ModelgenProgram, EveryLayoutOfItsFilesReadAsWrittenWithLf)
{
    vkrtest::TempDir d;
    const fs::path dir = d.path();
    const std::string counts = readFile(sourceDir() + "/tools/modelgen/harvoldt.counts");
    std::ofstream(dir / "x.cir") << kSignals;
    ASSERT_EQ(runGenerator({"x.cir", "x.cpp", "x.data"}, dir).status, 0);
    const std::string code = readFile((dir / "x.cpp").string()), data = readFile((dir / "x.data").string());
    const std::vector<vkrtest::TextLayout> circuits = vkrtest::textLayouts(kSignals),
                                           countLayouts = vkrtest::textLayouts(counts),
                                           faults = vkrtest::textLayouts(std::string(kSignals) +
                                                                         "connect SPLT0.1:2 SSINK.2:1\n");
    for (size_t k = 0; k < circuits.size(); ++k) {
        SCOPED_TRACE(circuits[k].name);
        std::ofstream(dir / "x.cir", std::ios::binary) << circuits[k].text;
        const GenRun r = runGenerator({"x.cir", "x.cpp", "x.data"}, dir);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readFile((dir / "x.data").string()), data);
        EXPECT_TRUE(readFile((dir / "x.cpp").string()) == code);
        std::ofstream(dir / "x.counts", std::ios::binary) << countLayouts[k].text;
        const GenRun a = runGenerator({"--audit", "x.counts"}, dir);
        EXPECT_EQ(a.status, 0) << a.err;
        std::ofstream(dir / "bad.cir", std::ios::binary) << faults[k].text;
        EXPECT_EQ(runGenerator({"bad.cir", "b.cpp", "b.data"}, dir).err,
                  "bad.cir:10: port SPLT0.1:2 connected twice (first on line 8)\n");
    }
}

TEST(ModelgenProgram, GoodCircuitWritesCodeAndData)
{
    vkrtest::TempDir d;
    const fs::path dir = d.path();
    fs::path circuit = dir / "good.cir", code = dir / "m.cpp", data = dir / "m.data";
    std::ofstream(circuit) << kSignals;
    GenRun r = runGenerator({circuit.string(), code.string(), data.string()}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(data.string()), "2\n3\n");
    std::string text = readFile(code.string());
    EXPECT_NE(text.find("void localFuncEval("), std::string::npos);
    EXPECT_NE(text.find("void localJFuncEval("), std::string::npos);

    GenRun a = runGenerator({"--audit", (sourceDir() + "/tools/modelgen/harvoldt.counts")}, dir);
    EXPECT_EQ(a.status, 0) << a.err;
    GenRun u = runGenerator({"only-one-argument"}, dir);
    EXPECT_EQ(u.status, 2);
    EXPECT_NE(u.err.find("usage:"), std::string::npos);
}
