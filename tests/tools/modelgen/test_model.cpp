// A model generated from a test circuit (CIRCUIT_FILE), linked with the
// recording stub components and the real runtime: its tables, its
// initialisation, its evaluation with the discontinuity bookkeeping, and
// its Jacobian columns. The expectations come from the circuit itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "lperturb_standin.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_discmsg.h"
#include "runtime/vkr_globalparams.h"
#include "runtime/vkr_model.h"
#include "runtime/vkr_options.h"
#include "runtime/vkr_paramload.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_states.h"
#include "runtime/vkr_stats.h"
#include "runtime/vkr_stop.h"
#include "runtime/vkr_system.h"
#include "stub_record.h"
#include "tools/modelgen/circuit.h"
#include "tools/modelgen/writer.h"

using namespace modelgen;

namespace {

const Model &circuit()
{
    // The lambda runs on the first call only, so CIRCUIT_FILE is read and built into a model once
    // and every test shares that one object. If the file cannot be opened, the stream inserts
    // nothing and buildModel receives empty text rather than an error.
    static const Model m = [] {
        std::ifstream in(CIRCUIT_FILE);
        std::ostringstream s;
        s << in.rdbuf();
        return buildModel(builtinCatalogue(), s.str());
    }();
    return m;
}

std::string functionOf(const Block &b)
{
    // Each block names the instance it belongs to, and that instance's type supplies the function
    // name. Calc blocks map to the type's calc function. Any other block maps to the macro at
    // b.index in the type's macro list. The same "" argument is passed as in initName below, so
    // names built here match those in the stub log.
    const TypeDef &t = *circuit().instances[b.inst].type;
    if (b.kind == Block::Calc) return calcName(t, "");
    return macroName(t, t.macros[b.index].macro, "");
}

// The component calls a list of blocks makes, as (function, instance).
std::vector<std::pair<std::string, int>> callsOf(const std::vector<int> &blocks, bool printing)
{
    std::vector<std::pair<std::string, int>> out;
    for (int b : blocks) {
        const Block &bl = circuit().sequence[b];
        // Inline blocks are emitted into the model itself and call no component, so they never
        // appear in the stub log.
        if (bl.kind == Block::Inline) continue;
        // Print-only calc blocks are dropped unless printing, which is what the non-printing
        // evaluation is expected to skip.
        if (bl.kind == Block::Calc && !printing && circuit().instances[bl.inst].type->printOnly) continue;
        // The instance's number, not its index in the instances list, is recorded because that is
        // what the stub log holds.
        out.push_back({functionOf(bl), circuit().instances[bl.inst].number});
    }
    return out;
}

std::vector<int> allBlocks()
{
    // The result is the identity list 0..n-1 over the evaluation sequence. For a sequence of 3
    // blocks it is {0, 1, 2}, which stands for a whole evaluation.
    std::vector<int> b(circuit().sequence.size());
    for (size_t i = 0; i < b.size(); i++) b[i] = (int)i;
    return b;
}

std::vector<std::pair<std::string, int>> logged(bool initOnly = false)
{
    std::vector<std::pair<std::string, int>> out;
    for (const auto &c : stubLog()) {
        std::string f = c.function;
        // Initialisation functions are told apart by the "in_" suffix. The size > 3 test keeps
        // compare inside the string and leaves out a name that is exactly "in_". For example,
        // "abcin_" counts as initialisation and "abc" does not.
        bool init = f.size() > 3 && f.compare(f.size() - 3, 3, "in_") == 0;
        if (init == initOnly) out.push_back({f, c.instance});
    }
    return out;
}

// Bit patterns are compared rather than values. Unlike ==, this makes equal NaNs match and tells
// -0.0 from 0.0, so the check proves exact reproduction.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The name and instance of the newest merged report.
std::pair<std::string, int> newestMerge()
{
    const DiscontinuityHandling &d = *GetGlobalSystem()->discHandling;
    // With nothing merged yet, an empty name with instance 0 is returned.
    if (d.msgCount == 0) return {"", 0};
    // msgOrder lists slots in merge order, so its last filled entry is the slot of the newest
    // report. The name and instance are read from that slot.
    int slot = d.msgOrder[d.msgCount - 1];
    return {d.msgName[slot], d.msgInstance[slot]};
}

// One suite name per circuit, so that the test names stay distinct.
class MODEL_SUITE : public ::testing::Test {
protected:
    // The steps run in order, and each uses what the one before built. First the model is built
    // from the generated tables, then a system over it, and that system is made global because
    // runtime calls and stub hooks reach it through GetGlobalSystem. Parameters from DATA_FILE are
    // loaded before the initial values are copied into y and discStates. The log and hook are
    // cleared, and Initialize runs last, so each test starts initialised with only initialisation
    // calls logged.
    void SetUp() override
    {
        ASSERT_EQ(createModel(&model_, &GmodelDef, GParamInfo, GVarInfo, GsubmodelNameArray, GcontStateVarNum,
                              GdiscStateVarNum),
                  0);
        ASSERT_EQ(createVKRSystem(&sys_, model_, GmodelDef.nStates), 0);
        SetGlobalSystem(sys_);
        ValidateRuntype(8);
        char message[VKR_GP_MESSAGE_SIZE] = "";
        // A load failure is reported with the loader's message text.
        ASSERT_EQ(loadParameterFromFile(model_, DATA_FILE, message), 0) << message;
        modelSetInitValues(model_, sys_->y, sys_->discStates);
        stubLog().clear();
        stubSetHook(nullptr);
        lperturbApplyAt(0);
        Initialize(sys_, sys_->y);
    }

    void TearDown() override
    {
        // The hook is removed first, so a hook left by a failed assertion cannot fire while the
        // system is deleted.
        stubSetHook(nullptr);
        // sys_ stays null if SetUp failed before creating it, hence the guard.
        if (sys_) deleteVKRSystem(&sys_);
        SetGlobalSystem(nullptr);
    }

    int eval(int flag, double t = 1.0, double *y = nullptr, double *ydot = nullptr)
    {
        // The flag goes in through a pointer and may be rewritten by the evaluation. The returned
        // value is the flag after the evaluation, not the mode passed in.
        int f = flag;
        // Null y or ydot falls back to the system's own arrays.
        localFuncEval(sys_, t, y ? y : sys_->y, ydot ? ydot : sys_->ydot, 0, &f);
        return f;
    }

    int nVars() const { return GmodelDef.nVars; }
    // A copy is returned, so later evaluations do not change a snapshot taken here.
    std::vector<double> vars() const { return std::vector<double>(sys_->vars, sys_->vars + nVars()); }

    // Variables that hold values before any block runs.
    std::vector<char> initial() const
    {
        // The result marks states, discrete states, fixed variables and zero volumes. A negative
        // zeroVol entry is a port without a zero volume and is skipped.
        std::vector<char> init(nVars(), 0);
        for (int v : circuit().states) init[v] = 1;
        for (int v : circuit().discs) init[v] = 1;
        for (int v : circuit().fixed) init[v] = 1;
        for (const auto &inst : circuit().instances)
            for (int z : inst.zeroVol)
                if (z >= 0) init[z] = 1;
        return init;
    }

    // Both pointers are created in SetUp and owned by the fixture; the system is deleted in
    // TearDown.
    ModelInstance *model_ = nullptr;
    VKRSystem *sys_ = nullptr;
};

// ---- tables ---------------------------------------------------------------

TEST_F(MODEL_SUITE, TablesAreConsistent)
{
    const Model &m = circuit();
    const ModelDef &d = GmodelDef;
    EXPECT_EQ(d.isExplicit, 1);
    EXPECT_EQ(d.nStates, (int)m.states.size());
    EXPECT_EQ(d.nVars, m.nVars);
    EXPECT_EQ(d.nDisc, (int)m.discs.size());
    EXPECT_EQ(d.nInputs + d.nOutputs + d.nImplicit + d.intArraySize + d.ptrStoreSize, 0);

    // Rows are counted per parameter kind 0..5 while walking the table.
    int perKind[6] = {};
    int lastOwner = 0;
    for (int i = 0; i < d.nParams; i++) {
        const ParamInfo &p = GParamInfo[i];
        ASSERT_TRUE(p.kind >= 0 && p.kind <= 5) << i;
        EXPECT_EQ(p.reserved, 0);
        EXPECT_EQ(p.flags, 0);
        // Except for kind 4, each row's index is the running count of its kind. For kinds 1, 0, 1
        // in table order, the indices are 0, 0, 1.
        if (p.kind != 4) { EXPECT_EQ(p.index, perKind[p.kind]) << "row " << i; }
        perKind[p.kind]++;
        // Owners never go back and rise by at most one per row. So one instance's rows are
        // contiguous and owners are numbered without gaps.
        EXPECT_TRUE(p.owner == lastOwner || p.owner == lastOwner + 1) << "row " << i;
        lastOwner = p.owner;
        // Kinds 0 to 2 are plain values with no variable. Kinds 3, 4 and 5 point through their
        // index into the fixed, continuous-state and discrete-state tables, which must name the
        // same variable.
        if (p.kind <= 2) { EXPECT_EQ(p.varNum, -1); }
        if (p.kind == 3) { EXPECT_EQ(GFixedVarNum[p.index], p.varNum); }
        if (p.kind == 4) { EXPECT_EQ(GcontStateVarNum[p.index], p.varNum); }
        if (p.kind == 5) { EXPECT_EQ(GdiscStateVarNum[p.index], p.varNum); }
    }
    EXPECT_EQ(GParamInfo[0].owner, 0);
    EXPECT_EQ(perKind[0], d.nInt);
    EXPECT_EQ(perKind[1], d.nReal);
    EXPECT_EQ(perKind[2], d.nText);
    EXPECT_EQ(perKind[3], d.nFixedInit);
    EXPECT_EQ(perKind[4], d.nStateInit);
    EXPECT_EQ(perKind[5], d.nDiscInit);
    EXPECT_EQ(d.nStateInit, d.nStates);
    EXPECT_EQ(d.nDiscInit, d.nDisc);
    EXPECT_EQ(d.nParams, perKind[0] + perKind[1] + perKind[2] + perKind[3] + perKind[4] + perKind[5]);
    EXPECT_EQ(num_fixed, d.nFixedInit);
    // FIXED and num_fixed must mirror GFixedVarNum exactly.
    for (int i = 0; i < num_fixed; i++) { EXPECT_EQ(FIXED[i], GFixedVarNum[i]); }
    // State variable numbers must rise strictly.
    for (int i = 1; i < d.nStates; i++) { EXPECT_LT(GcontStateVarNum[i - 1], GcontStateVarNum[i]); }

    // Instance labels: one per owner, in order.
    int owners = d.nParams ? GParamInfo[d.nParams - 1].owner + 1 : 0;
    int k = 0;
    for (const auto &inst : m.instances)
        if (inst.owner >= 0) {
            ASSERT_LT(k, owners);
            EXPECT_STREQ(GsubmodelNameArray[k], inst.label().c_str());
            k++;
        }
    EXPECT_EQ(k, owners);

    // Variable table: ascending, matching the circuit, findable by name.
    std::set<int> described;
    for (int i = 0; i < d.nVarInfo; i++) {
        const VarInfo &v = GVarInfo[i];
        // Strictly ascending variable numbers also make every described variable distinct.
        if (i > 0) { EXPECT_LT(GVarInfo[i - 1].varNum, v.varNum); }
        described.insert(v.varNum);
        const VarSlot &s = m.vars[v.varNum];
        // A negative slot var would mean the variable belongs to no type variable, so it could not
        // be described.
        ASSERT_GE(s.var, 0) << v.varNum;
        const Instance &inst = m.instances[s.inst];
        EXPECT_STREQ(v.code, inst.type->code.c_str());
        EXPECT_STREQ(v.name, inst.type->vars[s.var].name.c_str());
        EXPECT_EQ(v.instance, inst.number);
        EXPECT_EQ(v.one, 1);
        // Hidden variables carry flag 0 and all others 1.
        EXPECT_EQ(v.flag, inst.type->vars[s.var].hidden ? 0 : 1);
        // A lookup by code, instance number and name must return the same variable number.
        EXPECT_EQ(GetVarNumFromFullName(model_, v.code, v.instance, v.name), v.varNum);
    }
    // Together with the check below that no zero volume is described, this makes the described
    // variables and the zero volumes split the variables between them.
    EXPECT_EQ(d.nVarInfo + m.zeroVolumes, d.nVars);
    for (const auto &inst : m.instances)
        for (int z : inst.zeroVol)
            if (z >= 0) { EXPECT_EQ(described.count(z), 0u) << "zero volume " << z; }
}

TEST_F(MODEL_SUITE, DataFileGivesTheCircuitValues)
{
    const Model &m = circuit();
    for (int i = 0; i < GmodelDef.nParams; i++) {
        // The circuit's parameter rows run parallel to the generated table, so row i of each
        // describes the same parameter.
        const ParamRow &p = m.params[i];
        const Instance &inst = m.instances[p.inst];
        if (p.kind == kParamInt) {
            int x = 0;
            ASSERT_EQ(getIntParameter(model_, i, &x), 0);
            EXPECT_EQ(x, inst.ints[p.item]) << i;
        } else if (p.kind == kParamText) {
            char *s = nullptr;
            ASSERT_EQ(getStringParameter(model_, i, &s), 0);
            EXPECT_STREQ(s, inst.texts[p.item].c_str()) << i;
        } else {
            double x = 0;
            ASSERT_EQ(getDoubleParameter(model_, i, &x), 0);
            // Real parameters come from the instance's reals. Every other double kind, the fixed,
            // state and discrete initial values, comes from its initial values.
            double want = p.kind == kParamReal ? inst.reals[p.item] : inst.initValues[p.item];
            // Bitwise equality shows that the data file's text reproduces each value exactly.
            EXPECT_TRUE(sameBits(x, want)) << "parameter " << i << ": " << x << " != " << want;
        }
    }
}

// ---- initialisation -------------------------------------------------------

TEST_F(MODEL_SUITE, InitialisationCallsEveryInstanceInSortedOrderWithItsSlices)
{
    // Setting zero volumes to 7 makes the clearing visible; any nonzero value would do.
    const Model &m = circuit();
    // Zero volumes are cleared by their instance's initialisation.
    for (const auto &inst : m.instances)
        for (int z : inst.zeroVol)
            if (z >= 0) sys_->vars[z] = 7;
    // SetUp already ran Initialize once, so the log is cleared and Initialize runs again to record
    // a single pass.
    stubLog().clear();
    Initialize(sys_, sys_->y);
    for (const auto &inst : m.instances)
        for (int z : inst.zeroVol)
            if (z >= 0) { EXPECT_EQ(sys_->vars[z], 0.0) << m.varName(z); }

    const auto &log = stubLog();
    // There is exactly one initialisation call per instance, in the circuit's sorted order.
    ASSERT_EQ(log.size(), m.order.size());
    for (size_t c = 0; c < log.size(); c++) {
        const Instance &inst = m.instances[m.order[c]];
        const TypeDef &t = *inst.type;
        EXPECT_EQ(log[c].function, initName(t, "")) << c;
        EXPECT_EQ(log[c].instance, inst.number);
        // Each slice points into the model's arrays at the instance's offset, or is null when the
        // type has no items or no store of that kind.
        EXPECT_EQ(log[c].real, t.reals.empty() ? nullptr : model_->realParams + inst.realOff) << inst.ref();
        EXPECT_EQ(log[c].integer, t.ints.empty() ? nullptr : model_->intParams + inst.intOff) << inst.ref();
        EXPECT_EQ(log[c].text, t.texts.empty() ? nullptr : model_->textParams + inst.textOff) << inst.ref();
        EXPECT_EQ(log[c].realStore, t.realStore ? model_->realStore + inst.rsOff : nullptr) << inst.ref();
        EXPECT_EQ(log[c].intStore, t.intStore ? model_->intStore + inst.isOff : nullptr) << inst.ref();
        // Initial values: states into the handed array, discrete states,
        // fixed variables and zero volumes into the system, the rest scratch.
        size_t a = 0;
        // Only variable, port and scratch arguments take an initial-value pointer. a counts them
        // so they can be matched with the recorded pointers in order.
        for (const Arg &arg : t.init.args) {
            if (arg.kind != ArgKind::Var && arg.kind != ArgKind::Port && arg.kind != ArgKind::Scratch) continue;
            ASSERT_LT(a, log[c].initValues.size());
            const double *got = log[c].initValues[a++];
            const double *want = nullptr;
            bool scratch = arg.kind == ArgKind::Scratch;
            if (arg.kind == ArgKind::Var) {
                int x = inst.varNum[arg.ref.var];
                VarKind k = t.vars[arg.ref.var].kind;
                // A variable without a number leaves want null, so a null pointer is then
                // expected.
                if (x >= 0)
                    want = k == VarKind::State ? &sys_->y[m.stateIndex[x]]
                           : k == VarKind::Disc ? &sys_->discStates[m.discIndex[x]]
                                                : &sys_->vars[x];
            } else if (arg.kind == ArgKind::Port) {
                // A port with a zero volume initialises that variable. A port without one gets
                // scratch space.
                int z = inst.zeroVol[arg.ref.port];
                if (z >= 0) want = &sys_->vars[z];
                else scratch = true;
            }
            if (scratch) {
                ASSERT_NE(got, nullptr);
                // Scratch must lie outside the variables, so an initial value written there cannot
                // overwrite a model variable.
                EXPECT_FALSE(got >= sys_->vars && got < sys_->vars + nVars()) << inst.ref();
            } else {
                EXPECT_EQ(got, want) << inst.ref() << " initial value " << a;
            }
        }
        // Every recorded pointer must have been matched by an argument.
        EXPECT_EQ(a, log[c].initValues.size());
    }
}

// ---- whole evaluation -----------------------------------------------------

TEST_F(MODEL_SUITE, EveryBlockReadsOnlyValuesAlreadyWritten)
{
    std::vector<char> init = initial();
    // Every variable that holds no value before the blocks run is set to NaN. A block that reads
    // before the value is written then receives NaN, which the stub records as nanInput.
    for (int v = 0; v < nVars(); v++)
        if (!init[v]) sys_->vars[v] = std::nan("");
    // Printing is switched on so the print-only blocks are checked too.
    SetIsPrinting(sys_);
    stubLog().clear();
    eval(1);
    ClearIsPrinting(sys_);
    for (const auto &c : stubLog()) { EXPECT_FALSE(c.nanInput) << c.function << " " << c.instance; }
    // After one evaluation no variable may still be NaN, so every variable gets written.
    for (int v = 0; v < nVars(); v++) { EXPECT_FALSE(std::isnan(sys_->vars[v])) << circuit().varName(v); }
    EXPECT_EQ(logged(), callsOf(allBlocks(), true));
}

TEST_F(MODEL_SUITE, NonPrintingEvaluationSkipsPrintingOnlyBlocks)
{
    const Model &m = circuit();
    // A first evaluation gives every variable a value before the print-only outputs are marked.
    eval(1);
    std::vector<int> printOutputs;
    for (const Block &b : m.sequence)
        if (b.kind == Block::Calc && m.instances[b.inst].type->printOnly)
            printOutputs.insert(printOutputs.end(), b.writes.begin(), b.writes.end());
    // 123.5 marks the print-only outputs so that any write to them is visible. This assumes no
    // block writes exactly that value.
    for (int v : printOutputs) sys_->vars[v] = 123.5;
    stubLog().clear();
    eval(1);
    EXPECT_EQ(logged(), callsOf(allBlocks(), false));
    for (int v : printOutputs) { EXPECT_EQ(sys_->vars[v], 123.5) << m.varName(v); }
    SetIsPrinting(sys_);
    eval(1);
    ClearIsPrinting(sys_);
    // Only a printing evaluation overwrites them.
    for (int v : printOutputs) { EXPECT_NE(sys_->vars[v], 123.5) << m.varName(v); }
}

// Before every component the old and new flags hold the working flag, and
// each component sees the mode the evaluation was entered with.
void checkFlagsBeforeCall(const StubCall &c)
{
    // The hook runs before each component call. A negative recorded flag means the call takes no
    // flag, and it is not compared.
    EXPECT_EQ(getofg_(), getnfg_()) << c.function;
    if (c.flag >= 0) { EXPECT_EQ(c.flag, getofg_()) << c.function; }
}

TEST_F(MODEL_SUITE, ComponentsSeeTheEntryModeAndFlagsAreSetBeforeEachCall)
{
    stubSetHook(checkFlagsBeforeCall);
    for (int mode : {0, 1, 2}) {
        stubLog().clear();
        EXPECT_EQ(eval(mode), mode);
        for (const auto &c : stubLog())
            if (c.flag >= 0) { EXPECT_EQ(c.flag, mode) << c.function; }
        // After a plain evaluation the old flag still holds the mode it was entered with.
        EXPECT_EQ(getofg_(), mode);
    }
}

// Calls are counted from 1, so a target of 0 never matches and disables that request.
int gReportAt = 0;     // component call (counted from 1) that reports a change
int gReduceAt = 0;     // component call that requests a step reduction
int gCallNo = 0;

void reportingHook(const StubCall &)
{
    ++gCallNo;
    int one = 1;
    // The reduction is checked before the report, so when both hit the same call the reduction
    // comes first.
    if (gCallNo == gReduceAt) stepdn_();
    if (gCallNo == gReportAt) disloc_(&one);
}

// Runs one evaluation in which the component calls counted from 1 at
// reduceAt and reportAt request a step reduction and report a change.
int evalWithReports(int mode, int reduceAt, int reportAt)
{
    // All counters are reset before the run. The hook and targets are cleared afterwards, so later
    // evaluations in the same test run without reports.
    gCallNo = 0;
    gReduceAt = reduceAt;
    gReportAt = reportAt;
    stubSetHook(reportingHook);
    stubLog().clear();
    int f = mode;
    VKRSystem *sys = GetGlobalSystem();
    localFuncEval(sys, 1.0, sys->y, sys->ydot, 0, &f);
    stubSetHook(nullptr);
    gReduceAt = gReportAt = 0;
    return f;
}

TEST_F(MODEL_SUITE, AReportInALockedEvaluationIsMergedAndTheWorkingFlagReset)
{
    // At least three calling components are needed so that a report at call 2 has later components
    // to observe the reset.
    ASSERT_GE(callsOf(allBlocks(), false).size(), 3u);
    EXPECT_EQ(evalWithReports(2, 0, 2), 3);
    // Every component still sees mode 2, so the working flag went back after the merge.
    for (const auto &c : stubLog())
        if (c.flag >= 0) { EXPECT_EQ(c.flag, 2) << c.function; }
    const Block *reporter = nullptr;
    int n = 0;
    // The filter matches callsOf with printing off, so the second match is the component whose
    // call was counted 2. In the sequence Inline, A, B, that is B.
    for (const Block &b : circuit().sequence)
        if (b.kind != Block::Inline && !(b.kind == Block::Calc && circuit().instances[b.inst].type->printOnly))
            if (++n == 2) reporter = &b;
    ASSERT_NE(reporter, nullptr);
    auto [name, instance] = newestMerge();
    EXPECT_EQ(name, circuit().instances[reporter->inst].type->code);
    EXPECT_EQ(instance, circuit().instances[reporter->inst].number);

    // The same report in an output evaluation changes nothing.
    EXPECT_EQ(evalWithReports(1, 0, 2), 1);
}

TEST_F(MODEL_SUITE, AfterAStepReductionRequestNoLaterReportIsMerged)
{
    ASSERT_GE(callsOf(allBlocks(), false).size(), 3u);
    // Reduction at call 1 and report at call 2 are both requested.
    EXPECT_EQ(evalWithReports(2, 1, 2), 2);
    // The working flag is no longer reset: every later component sees what
    // the second one left.
    const auto &log = stubLog();
    for (size_t i = 2; i < log.size(); i++)
        if (log[i].flag >= 0) { EXPECT_EQ(log[i].flag, 3) << log[i].function; }
    EXPECT_EQ(getredstep(), 1);  // left for the integrator to read
}

// What the newest merged report names when each component is entered.
std::vector<std::pair<std::string, int>> gMerged;

void reportAlwaysHook(const StubCall &)
{
    // The newest merge is read before reporting, so entry i holds what call i-1's report was
    // merged as.
    gMerged.push_back(newestMerge());
    int one = 1;
    disloc_(&one);
}

TEST_F(MODEL_SUITE, EveryComponentReportIsMergedUnderItsCodeAndInstance)
{
    gMerged.clear();
    stubSetHook(reportAlwaysHook);
    stubLog().clear();
    EXPECT_EQ(eval(2), 3);
    stubSetHook(nullptr);
    for (const auto &c : stubLog())
        if (c.flag >= 0) { EXPECT_EQ(c.flag, 2) << c.function; }
    // The report of each component is merged before the next one runs.
    std::vector<std::pair<std::string, int>> merged(gMerged.begin() + (gMerged.empty() ? 0 : 1), gMerged.end());
    merged.push_back(newestMerge());
    std::vector<std::pair<std::string, int>> want;
    for (int b : allBlocks()) {
        const Block &bl = circuit().sequence[b];
        const Instance &inst = circuit().instances[bl.inst];
        // eval(2) does not print, so inline blocks and print-only calcs are left out.
        if (bl.kind == Block::Inline || (bl.kind == Block::Calc && inst.type->printOnly)) continue;
        want.push_back({inst.type->code, inst.number});
    }
    EXPECT_EQ(merged, want);
}

TEST_F(MODEL_SUITE, FrameSetsTimesAndFlagAddressesAndClearsTheFirstCall)
{
    // Setting firstCall and nulling the flag pointers makes the frame's own settings visible.
    sys_->firstCall = 1;
    sys_->oldDiscFlag = sys_->newDiscFlag = nullptr;
    eval(1, 2.5);
    EXPECT_EQ(sys_->oldDiscFlag, &sys_->discHandling->oldFlag);
    EXPECT_EQ(sys_->newDiscFlag, &sys_->discHandling->newFlag);
    EXPECT_EQ(sys_->firstCall, 0);
    EXPECT_EQ(vkrtim_(), 2.5);

    // A locked evaluation records the simulation time.
    eval(2, 3.0);
    EXPECT_EQ(GetSimTime(), 3.0);

    // Held inputs: components see the start time, the runtime the time asked.
    sys_->options->startTime = 0.25;
    SetHoldInputs();
    stubLog().clear();
    eval(1, 4.0);
    EXPECT_EQ(vkrtim_(), 4.0);
    for (const auto &c : stubLog())
        if (c.hasTime) { EXPECT_EQ(c.time, 0.25) << c.function; }
    ClearHoldInputs();

    // A stabilizing run evaluates at its own time.
    sys_->options->stabStartTime = 7.0;
    SetStabilizingRun();
    stubLog().clear();
    eval(2, 5.0);
    EXPECT_EQ(vkrtim_(), 7.0);
    // The simulation time stays at 3.0 from the earlier locked evaluation, so the stabilizing
    // evaluation does not record its time.
    EXPECT_EQ(GetSimTime(), 3.0);
    for (const auto &c : stubLog())
        if (c.hasTime) { EXPECT_EQ(c.time, 7.0) << c.function; }
    ClearStabilizingRun();

    // Each whole evaluation adds exactly one function evaluation to the count.
    uint64_t before = GetNumFE(sys_);
    eval(1);
    EXPECT_EQ(GetNumFE(sys_), before + 1);
}

TEST_F(MODEL_SUITE, EndOfTheCommunicationStepIsASmoothEvent)
{
    int warm = 0;
    SetDistimFlag(&warm);
    // With the last step at 0 and the step end at 0.5, the step end lies before the evaluation
    // time 1.0.
    SetTimeAtLastStep(0.0);
    sys_->stepEndTime = 0.5;
    EXPECT_EQ(eval(2, 1.0), 8);
    auto [name, instance] = newestMerge();
    EXPECT_EQ(name, "_Cosimulation");
    EXPECT_EQ(instance, 1);
    // The smooth discontinuity is placed at the step end, 0.5, not at the evaluation time.
    EXPECT_EQ(GetTimeSmoothDiscon(), 0.5);
}

int gStateVar = -1;
int gDiscVar = -1;
// During every component call, the hook writes 42 into the first state's variable and 43 into the
// first discrete state's variable, whichever is set.
void rewriteStateHook(const StubCall &)
{
    if (gStateVar >= 0) GetGlobalSystem()->vars[gStateVar] = 42.0;
    if (gDiscVar >= 0) GetGlobalSystem()->vars[gDiscVar] = 43.0;
}

TEST_F(MODEL_SUITE, FreeEvaluationHandsRewrittenStatesBack)
{
    ASSERT_FALSE(circuit().states.empty());
    const bool discs = !circuit().discs.empty();
    gStateVar = circuit().states[0];
    gDiscVar = discs ? circuit().discs[0] : -1;
    stubSetHook(rewriteStateHook);
    sys_->y[0] = 1.0;
    if (discs) sys_->discStates[0] = 2.0;
    eval(1);
    // In mode 1 neither state array is taken back from the variables.
    EXPECT_EQ(sys_->y[0], 1.0);
    if (discs) { EXPECT_EQ(sys_->discStates[0], 2.0); }
    // At a sample time the discrete states come back in any mode.
    set_is_sample_time();
    eval(2);
    clear_is_sample_time();
    EXPECT_EQ(sys_->y[0], 1.0);
    // At a sample time the discrete state is taken back, but the continuous state is not.
    if (discs) { EXPECT_EQ(sys_->discStates[0], 43.0); }
    if (discs) sys_->discStates[0] = 2.0;
    eval(0);
    // Mode 0 takes both arrays back.
    EXPECT_EQ(sys_->y[0], 42.0);
    if (discs) { EXPECT_EQ(sys_->discStates[0], 43.0); }
    // Both are reset so the hook does nothing in later tests.
    gStateVar = gDiscVar = -1;
}

TEST_F(MODEL_SUITE, PerturbationModeCallsTheHookAfterEveryItemUntilApplied)
{
    lperturbCalls() = 0;
    stubLog().clear();
    EXPECT_EQ(eval(5), 5);
    if (lperturbCalls() == 0) GTEST_SKIP() << "the linearisation's own hook is linked in";
    // Inline blocks count here too; only print-only calcs are excluded. A sequence of 4 blocks
    // with one print-only calc gives 1 + 3 = 4 checks.
    size_t items = 1;  // the frame's check
    for (const Block &b : circuit().sequence)
        if (!(b.kind == Block::Calc && circuit().instances[b.inst].type->printOnly)) items++;
    EXPECT_EQ((size_t)lperturbCalls(), items);
    for (const auto &c : stubLog())
        if (c.flag >= 0) { EXPECT_EQ(c.flag, 5) << c.function; }

    // Applied at the third check: the flag becomes 1 and the checks stop.
    lperturbCalls() = 0;
    lperturbApplyAt(3);
    stubLog().clear();
    // Components keep seeing mode 5, but the returned flag is 1 and exactly 3 checks ran.
    EXPECT_EQ(eval(5), 1);
    EXPECT_EQ(lperturbCalls(), 3);
    for (const auto &c : stubLog())
        if (c.flag >= 0) { EXPECT_EQ(c.flag, 5) << c.function; }
    lperturbApplyAt(0);
}

// ---- columns ---------------------------------------------------------------

TEST_F(MODEL_SUITE, EachColumnRecomputesExactlyItsRowsAndRestoresTheVariables)
{
    const Model &m = circuit();
    const int ns = GmodelDef.nStates;
    const double t = 1.5;
    for (int k = 0; k < ns; k++) {
        SCOPED_TRACE("column " + std::to_string(k));
        // y0 keeps the unperturbed state from which this column's perturbed state is built.
        std::vector<double> y0(sys_->y, sys_->y + ns);
        eval(1, t);
        const std::vector<double> base = vars();

        // Whole output evaluation at the perturbed state.
        std::vector<double> y1 = y0, whole(ns, 0.0);
        y1[k] += 0.125;
        eval(1, t, y1.data(), whole.data());
        // The variables go back to the base run so the column evaluation starts from the same
        // point as a real Jacobian step.
        std::memcpy(sys_->vars, base.data(), sizeof(double) * nVars());

        std::vector<double> col(ns);
        // Each row is prefilled with 1000 + i, so a row the column must not touch shows if it was
        // written.
        for (int i = 0; i < ns; i++) col[i] = 1000.0 + i;
        stubLog().clear();
        uint64_t fe = GetNumFE(sys_);
        localJFuncEval(sys_, t, y1.data(), col.data(), 0, k);
        EXPECT_EQ(GetNumFE(sys_), fe + 1);

        for (int v = 0; v < nVars(); v++)
            EXPECT_TRUE(sameBits(sys_->vars[v], base[v])) << m.varName(v);
        const auto &rows = m.columns[k].derivatives;
        // A column always recomputes its own state's row.
        EXPECT_TRUE(std::find(rows.begin(), rows.end(), k) != rows.end());
        for (int i = 0; i < ns; i++) {
            bool owned = std::find(rows.begin(), rows.end(), i) != rows.end();
            // Rows the column owns must equal the whole evaluation bitwise. All other rows keep
            // their prefill.
            if (owned) { EXPECT_TRUE(sameBits(col[i], whole[i])) << "row " << i << ": " << col[i] << " vs " << whole[i]; }
            else { EXPECT_EQ(col[i], 1000.0 + i) << "row " << i; }
        }
        // Only the column's blocks are called, without the print-only ones.
        EXPECT_EQ(logged(), callsOf(m.columns[k].blocks, false));
        for (const auto &c : stubLog()) {
            if (c.flag >= 0) { EXPECT_EQ(c.flag, 1) << c.function; }
            if (c.hasTime) { EXPECT_EQ(c.time, t) << c.function; }
        }
    }
}

TEST_F(MODEL_SUITE, DisabledStatesHaveAZeroDerivativeInWholeEvaluationsAndColumns)
{
    int off = 0;
    // The first state is switched off before the evaluations.
    ASSERT_EQ(enableState_(&sys_->y[0], &off), 1);
    // Prefilling with 9.0 shows that the zero is actually written.
    std::vector<double> ydot(GmodelDef.nStates, 9.0);
    eval(1, 1.0, sys_->y, ydot.data());
    EXPECT_EQ(ydot[0], 0.0);
    // The column's own row is recomputed and then frozen like the whole
    // evaluation's, so the difference quotient there is 0, not a spurious
    // entry; the enabled rows it recomputes keep their values.
    std::vector<double> col(GmodelDef.nStates, 9.0);
    localJFuncEval(sys_, 1.0, sys_->y, col.data(), 0, 0);
    EXPECT_EQ(col[0], 0.0);
    std::vector<double> whole(GmodelDef.nStates, 0.0);
    eval(1, 1.0, sys_->y, whole.data());
    for (int i : circuit().columns[0].derivatives)
        if (i != 0) { EXPECT_TRUE(sameBits(col[i], whole[i])) << "row " << i; }
}

// During a column every component sees output mode, also through the
// runtime, and the flags of the last whole evaluation come back afterwards.
TEST_F(MODEL_SUITE, ColumnsRunInOutputModeAndLeaveTheFlagsAsTheyWere)
{
    for (int mode : {0, 2}) {
        eval(mode, 1.0);
        // The flags left by this whole evaluation are what the column must restore.
        const int oldMode = getofg_(), newMode = getnfg_();
        for (int k = 0; k < GmodelDef.nStates; k++) {
            std::vector<double> col(GmodelDef.nStates, 0.0);
            stubLog().clear();
            // Inside the column, both flags must read output mode at every component call.
            stubSetHook([](const StubCall &c) {
                EXPECT_EQ(getofg_(), 1) << c.function;
                EXPECT_EQ(getnfg_(), 1) << c.function;
            });
            localJFuncEval(sys_, 1.0, sys_->y, col.data(), 0, k);
            stubSetHook(nullptr);
            EXPECT_EQ(getofg_(), oldMode);
            EXPECT_EQ(getnfg_(), newMode);
        }
    }
}

TEST_F(MODEL_SUITE, ColumnOutOfRangeRecomputesNothing)
{
    const int ns = GmodelDef.nStates;
    eval(1);
    const std::vector<double> base = vars();
    // Below zero, at ns and past it, each column still counts one evaluation, calls no component,
    // and changes neither the column nor the variables.
    for (int column : {-1, ns, ns + 7}) {
        std::vector<double> col(ns, 5.0);
        stubLog().clear();
        uint64_t fe = GetNumFE(sys_);
        localJFuncEval(sys_, 1.0, sys_->y, col.data(), 0, column);
        EXPECT_EQ(GetNumFE(sys_), fe + 1);
        EXPECT_TRUE(stubLog().empty());
        for (double c : col) { EXPECT_EQ(c, 5.0); }
        for (int v = 0; v < nVars(); v++) { EXPECT_TRUE(sameBits(sys_->vars[v], base[v])); }
    }
}

TEST_F(MODEL_SUITE, ColumnsHandHeldInputsTheStartTime)
{
    sys_->options->startTime = 0.75;
    SetHoldInputs();
    eval(1, 2.0);
    bool timed = false;
    for (int k = 0; k < GmodelDef.nStates; k++) {
        std::vector<double> col(GmodelDef.nStates);
        stubLog().clear();
        localJFuncEval(sys_, 2.0, sys_->y, col.data(), 0, k);
        EXPECT_EQ(vkrtim_(), 2.0);
        for (const auto &c : stubLog())
            if (c.hasTime) {
                EXPECT_EQ(c.time, 0.75) << c.function;
                timed = true;
            }
    }
    ClearHoldInputs();
    // timed keeps the test from passing when no column reaches a block that takes the time.
    EXPECT_TRUE(timed) << "no column reaches a block that takes the time";
}

}  // namespace
