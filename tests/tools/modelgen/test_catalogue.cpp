// The type catalogue and the counts audit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "tools/modelgen/audit.h"
#include "tools/modelgen/catalogue.h"
#include "tools/modelgen/model.h"
#include "tools/modelgen/writer.h"

using namespace modelgen;

namespace {

// Reads a file by its path below the source root, taking VKR_SOURCE_DIR over the built-in
// MODELGEN_SOURCE_DIR when it is set; a file that cannot be opened streams nothing and comes back
// as an empty string.
std::string sourceFile(const std::string &rel)
{
    const char *root = std::getenv("VKR_SOURCE_DIR");
    std::ifstream in(std::string(root ? root : MODELGEN_SOURCE_DIR) + "/" + rel);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(ModelgenAudit, ShippedCountsGiveTheModelFigures)
{
    std::string counts = sourceFile("tools/modelgen/harvoldt.counts");
    // A missing or unreadable counts file reads as empty, so this stops the test with one clear
    // failure instead of a run of mismatched figures.
    ASSERT_FALSE(counts.empty());
    Figures f = auditCounts(builtinCatalogue(), counts);
    // The leading figures in the exact order auditCounts gives them, 26 pairs; names and values
    // are both compared as text.
    const std::pair<const char *, const char *> want[] = {
        {"varinfo_rows", "1859"},        {"varinfo_flag0", "311"},      {"distinct_texts", "210"},
        {"real_params", "1168"},         {"int_params", "321"},         {"text_params", "28"},
        {"fixed_values", "90"},          {"state_values", "140"},       {"discrete_values", "5"},
        {"parameters", "1752"},          {"blocks", "318"},             {"value_function_calls", "80"},
        {"inline_statements", "622"},    {"inline_copy", "404"},        {"inline_negated_copy", "91"},
        {"inline_sum2", "67"},           {"inline_real_param", "18"},   {"inline_product", "12"},
        {"inline_difference", "7"},      {"inline_gain_offset", "6"},   {"inline_store_spring", "6"},
        {"inline_store_product", "6"},   {"inline_sum3", "4"},          {"inline_gain", "1"},
        {"realstore_doubles", "1188"},   {"intstore_ints", "758"},
    };
    // Figures may hold more entries than these, such as the flag0_ ones; only the first
    // std::size(want) are compared by position, and the rest are picked out by name below.
    ASSERT_GE(f.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); i++) {
        EXPECT_EQ(f[i].first, want[i].first);
        EXPECT_EQ(f[i].second, want[i].second) << want[i].first;
    }
    // The flag-0 names with their counts, and no name with both flags.
    const std::map<std::string, std::string> hidden = {
        {"actRfrict", "48"},    {"actCpipe", "38"},     {"powerRorif", "34"}, {"powerSpatm", "34"},
        {"powerCchamber", "16"}, {"actCspring", "12"},  {"qnom", "12"},       {"da", "12"},
        {"dv", "12"},           {"dvdx", "12"},         {"powerSfjet", "12"}, {"powerCspring", "10"},
        {"powerRfrict", "7"},   {"powerCpipe", "7"},    {"actImass1", "6"},   {"actImass2", "6"},
        {"actCendstop", "6"},   {"powerImass", "6"},    {"powerSgrav", "6"},  {"actImass", "4"},
        {"powerRdamp", "4"},    {"powerRvalve", "2"},   {"powerIrmass", "1"}, {"ton", "1"},
        {"toff", "1"},          {"tnext", "1"},         {"copy", "1"},
    };
    std::map<std::string, std::string> got;
    for (const auto &[name, value] : f)
        if (name.rfind("flag0_", 0) == 0) got[name.substr(6)] = value;
    EXPECT_EQ(got, hidden);
    // Gathers, for each variable name, the hidden settings it has across all catalogue types; a
    // set of size 1 means that no name is hidden in one type and shown in another.
    std::map<std::string, std::set<bool>> flags;
    for (const auto &t : builtinCatalogue().types)
        for (const auto &v : t.vars) flags[v.name].insert(v.hidden);
    for (const auto &[name, both] : flags) { EXPECT_EQ(both.size(), 1u) << name; }
}

TEST(ModelgenAudit, CountsFileFaultsNameTheirLine)
{
    using namespace std::string_literals;
    // The texts are std::string so that the ""s literals below keep their embedded NUL bytes,
    // which a const char * would cut short.
    struct Case {
        std::string text;
        int line;
        const char *what;
    } cases[] = {
        {"OR0000 2\nNOPE 1\n", 2, "unknown type 'NOPE'"},
        {"# c\nOR0000 2\nOR0000 1\n", 3, "listed twice"},
        {"OR0000 two\n", 1, "bad count"},
        {"OR0000 -1\n", 1, "bad count"},
        {"OR0000\n", 1, "without a count"},
        {"OR0000 1 2\n", 1, "unexpected"},
        // As in a circuit: a NUL byte would end the count's or the code's text.
        {"OR0000 2\nCLOC 1\0"s "0\n", 2, "control character in the text"},
        {"OR00\0"s "00 2\n", 1, "control character in the text"},
    };
    for (const auto &c : cases) {
        try {
            auditCounts(builtinCatalogue(), c.text);
            // Reached only when auditCounts accepts the text; an exception other than CircuitError
            // is not caught here and fails the test on its own.
            ADD_FAILURE() << c.text;
        } catch (const CircuitError &e) {
            EXPECT_EQ(e.line, c.line) << c.text;
            EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
        }
    }
}

// The initialisation argument pattern of every type, as the model's
// initialisation passes them: R I T RS IS arrays, S a continuous state,
// D a discrete state, V a variable (fixed or port volume, or scratch), 0.
TEST(ModelgenCatalogue, InitialisationPatternsOfAllTypes)
{
    // One initialisation pattern per catalogue type, 72 in all, with an empty pattern for a type
    // whose initialisation takes no argument.
    const std::map<std::string, std::string> want = {
        {"CLOC", ""}, {"JUN3M", ""}, {"JUN3P", ""}, {"LCON03", ""}, {"LCON13", ""}, {"MUL00", ""},
        {"RCON00", ""}, {"SPLT0", ""}, {"SSINK", ""}, {"TWSG02", ""},
        {"CONS0", "V"}, {"F000", "V"}, {"Q000", "V"}, {"TK000", "V"}, {"V000", "V"}, {"ZFS_1DOF", "V"},
        {"HN222", "V"}, {"HN221", "V"}, {"HN222A", "V"},
        {"BZQV0", "V V"}, {"H3NODE1", "V V"}, {"H3NODE2", "V V"}, {"H4NODE2", "V V V"}, {"V001", "V V V"},
        {"PT003", "R V"},
        {"CONS00", "R"}, {"GA00", "R"}, {"TT000", "R"}, {"WT010", "R"},
        {"DIV00", "IS"}, {"GT00", "IS"}, {"LT00", "IS"}, {"SIGVSAT0", "IS"},
        {"DEAD0", "R IS"}, {"SWITCH01", "R IS"},
        {"SAT0", "R I IS"},
        {"FX00", "I T IS"}, {"FXY0", "I T IS"},
        {"FP01", "R I T"},
        {"FXA001", "R I T IS"},
        {"BAP16", "R I RS IS"}, {"BRP16", "R I RS IS"}, {"UD00", "R I RS IS"},
        {"BAP12", "R I RS IS 0 0"}, {"OR0000", "R I RS IS 0 0"}, {"SPR000A", "R I RS IS 0 0"},
        {"VOR000", "R I RS IS 0 0"},
        {"BAP24", "R I RS IS 0 0 0 0 0 0"}, {"BRP22", "R I RS IS 0 0 0 0 0 0"},
        {"DAM0000", "R I T IS 0 0"},
        {"VOR006", "R I T RS IS 0 0"},
        {"CD001", "R I IS S"},
        {"CV000", "R I IS 0 0"},
        {"QT001", "R I RS V"},
        {"HVS11", "R I RS IS V S"},
        {"HL01", "R I RS IS S"}, {"HL02", "R I RS IS S"},
        {"HL000", "R I RS IS S 0 0"},
        {"BAI21", "R I RS IS S S"}, {"HL03", "R I RS IS S S"},
        {"BRI023", "R I RS IS S S S S"},
        {"BHC11", "R I RS IS S V V V V 0 0"},
        {"INT0", "R I IS S"},
        {"PID001", "R I IS S S"},
        {"LAG1", "R I S"},
        {"LSTP0", "R IS S"},
        {"RL01", "R IS S 0 0 0 0"},
        {"MAS005", "R RS IS S S 0 0 0 0 0 0"},
        {"SPR03", "I T IS S 0 0"},
        {"CAM00", "I T RS IS S"},
        {"STOP0", "I T RS IS D"},
        {"PWM1", "R IS D D D D"},
    };
    const Catalogue &cat = builtinCatalogue();
    // Pinning both sizes at 72 means that a type added to the catalogue, or a row added here,
    // without the other fails at once.
    ASSERT_EQ(cat.types.size(), 72u);
    EXPECT_EQ(want.size(), 72u);
    for (const auto &t : cat.types) {
        std::string got;
        for (const Arg &a : t.init.args) {
            // Any argument kind outside this alphabet, such as Flag or Time, shows as "?", which
            // no wanted pattern contains, so it fails the comparison.
            const char *w = "?";
            switch (a.kind) {
            case ArgKind::Real: w = "R"; break;
            case ArgKind::Int: w = "I"; break;
            case ArgKind::Text: w = "T"; break;
            case ArgKind::RealStore: w = "RS"; break;
            case ArgKind::IntStore: w = "IS"; break;
            case ArgKind::Zero: w = "0"; break;
            case ArgKind::Scratch:
            // Scratch and port arguments are both written as V, the same letter as a variable that
            // is neither a state nor a discrete state.
            case ArgKind::Port: w = "V"; break;
            case ArgKind::Var: {
                // a.ref.var indexes the type's own vars, so a Var argument is classed by the kind
                // of the variable it names.
                VarKind k = t.vars[a.ref.var].kind;
                w = k == VarKind::State ? "S" : k == VarKind::Disc ? "D" : "V";
                break;
            }
            default: break;
            }
            // Joins with single spaces and no leading blank; a type with no arguments keeps "", as
            // CLOC does.
            got += (got.empty() ? "" : " ") + std::string(w);
        }
        auto it = want.find(t.code);
        ASSERT_NE(it, want.end()) << t.code;
        EXPECT_EQ(got, it->second) << t.code;
    }
}

TEST(ModelgenCatalogue, FlagAndTimeArgumentsWhereDeclared)
{
    const std::set<std::string> flag = {"CV000", "GT00", "HL000", "HL01", "HL02", "HL03", "HVS11", "INT0", "LSTP0",
                                        "LT00", "PID001", "PWM1", "SAT0", "SIGVSAT0", "STOP0", "SWITCH01", "UD00"};
    const std::set<std::string> time = {"BHC11", "BRI023", "CD001", "CLOC", "PWM1", "STOP0", "UD00"};
    // True when any argument of the function has kind k.
    auto has = [](const FuncDef &f, ArgKind k) {
        for (const Arg &a : f.args)
            if (a.kind == k) return true;
        return false;
    };
    int calcs = 0, macroTypes = 0;
    for (const auto &t : builtinCatalogue().types) {
        // The sets must match in both directions; a type without a calculation counts as taking
        // neither, so listing one here would fail.
        EXPECT_EQ(t.calc.present && has(t.calc, ArgKind::Flag), flag.count(t.code) == 1) << t.code;
        EXPECT_EQ(t.calc.present && has(t.calc, ArgKind::Time), time.count(t.code) == 1) << t.code;
        // Every value function of HVS11 must take a flag, and no value function of any other type
        // may take one.
        for (const auto &m : t.macros) EXPECT_EQ(has(m, ArgKind::Flag), t.code == "HVS11") << t.code;
        // The bools add as 0 or 1, counting the types that have a calculation and the types that
        // have at least one value function.
        calcs += t.calc.present;
        macroTypes += !t.macros.empty();
    }
    EXPECT_EQ(calcs, 47);
    EXPECT_EQ(macroTypes, 6);
    const TypeDef *cam = builtinCatalogue().find("CAM00");
    ASSERT_EQ(cam->macros.size(), 3u);
    // The list order of the value functions is not their numbering: position 0 is value function
    // 1, which is why position 0 of CAM00 is declared as cam00_macro1_ below.
    EXPECT_EQ(cam->macros[0].macro, 1);
    EXPECT_EQ(cam->macros[1].macro, 2);
    EXPECT_EQ(cam->macros[2].macro, 0);
    EXPECT_TRUE(builtinCatalogue().find("QT001")->printOnly);
    EXPECT_TRUE(builtinCatalogue().find("FP01")->first);
}

TEST(ModelgenCatalogue, MalformedCatalogueTextIsRefused)
{
    struct Case {
        const char *text;
        const char *what;
    } cases[] = {
        {"type A\nfoo\n", "line 2: unknown statement 'foo'"},
        {"type A\nport 1 sig give s=nope\ninit\n", "line 2: unknown variable in 's=nope'"},
        {"type A\nport 1 sig give p=o\nvar o fixed\ninit o\n", "line 2: quantity p is not of domain sig"},
        {"type A\nreal r\nstores 0 1\ninit IS REAL\n", "line 4: init: arrays out of order"},
        {"type A\nreal r\ninit\n", "REAL must appear exactly when"},
        {"type A\nport 1 sig give s=o\nvar o\ninit\n", "variable o is written by no function"},
        {"type A\nport 1 hyd give p=o take q vol\nvar o fixed\ninit o\ncalc 1.vol\n",
         "port 1 reads a volume without an initialisation slot"},
        {"type A\nport 1 sig give s=o\nvar o copy o\ninit\n", "computed from itself"},
        {"type A\nport 1 sig take s\nvar o copy 1.p\ninit\n", "port 1 does not take p"},
        {"type A\ninit\ntype A\ninit\n", "line 3: type A declared twice"},
        {"type A\nreal x\nport 1 sig give s=x\nvar x fixed\ninit REAL x\n", "name 'x' declared twice"},
        {"type A\nstores 0 1\nport 1 sig give s=o\nvar o macro 0\ninit IS\ncalc o IS\n",
         "not handed to value function 0"},
    };
    for (const auto &c : cases) {
        try {
            parseCatalogue(c.text);
            ADD_FAILURE() << c.text;
        } catch (const std::runtime_error &e) {
            // Each text must be refused with a message that contains the fragment; the line prefix
            // is part of the fragment only where the case checks it.
            EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << c.text << " -> " << e.what();
        }
    }
}

// The declarations the generated code makes of a sample of component
// functions: a state brings its derivative slot into a calculation only,
// pairs are a flag by value and a destination, zeros close initialisations.
TEST(ModelgenCatalogue, DeclarationsFollowTheCallingConvention)
{
    struct Case {
        const char *type;
        // The same encoding picks the init, calculation or value-function definition in the
        // dispatch below.
        int function;  // -2 init, -1 calculation, else position in the value-function order
        const char *want;
    } cases[] = {
        {"HVS11", 0, "double hvs11_macro0_(int *, double *, double *, int *, double *, int *, int *)"},
        {"CAM00", 0, "double cam00_macro1_(int *, double *, int *, char **, double *, int *)"},
        {"CAM00", -1,
         "void cam00_(int *, double *, double *, double *, double *, double *, double *, double *, int *, char **, "
         "double *, int *)"},
        {"BAP12", 0, "double bap12_macro0_(int *, double *, double *, double *, int *, double *, int *)"},
        {"OR0000", -1,
         "void or0000_(int *, double *, double *, double *, double *, double *, double *, double *, int, double *, "
         "double *, int, double *, double *, int *, double *, int *)"},
        {"BHC11", -2,
         "void bhc11in_(int *, double *, int *, double *, int *, double *, double *, double *, double *, double *, int, "
         "int)"},
        {"PWM1", -1,
         "void pwm1_(int *, double *, double *, double *, double *, double *, double *, double *, int *, int *, "
         "double *)"},
        {"CD001", -1, "void cd001_(int *, double *, double *, double *, double *, double *, int *, int *, double *)"},
        {"V000", -1, "void v000_(int *)"},
    };
    for (const auto &c : cases) {
        const TypeDef *t = builtinCatalogue().find(c.type);
        ASSERT_NE(t, nullptr) << c.type;
        std::string got;
        // With an empty last argument the names come out bare, as in or0000_ and bhc11in_; a value
        // function is named by its own macro number, not by its position in the list.
        if (c.function == -2) got = prototype(*t, t->init, initName(*t, ""));
        else if (c.function == -1) got = prototype(*t, t->calc, calcName(*t, ""));
        else got = prototype(*t, t->macros[c.function], macroName(*t, t->macros[c.function].macro, ""));
        EXPECT_EQ(got, c.want);
    }
}
