// Global parameters: adding, evaluation in list order, host changes, text
// substitution with its recursion guard, and reading the model's files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "runtime/vkr_filenames.h"
#include "runtime/vkr_globalparams.h"
#include "runtime/vkr_gprecords.h"
#include "runtime/vkr_registry.h"
#include "tests/runtime/message_capture.h"
#include "tests/runtime/temp_dir.h"

using vkrtest::CurrentSystem;
using vkrtest::MessageCapture;

namespace {

using vkrtest::TempDir;

// A current system whose model files live in a temporary directory.
struct ModelFiles {
    // Declared before dir, so the current system is built before the temporary directory and,
    // since members are destroyed in reverse order, outlives it.
    CurrentSystem system;
    TempDir dir;
    // Points the current system at the temporary directory, then sets the base name and optional
    // batch extension and builds the file names from them. With base "M_" and extension "b7" the
    // reader finds "M_.vkrgp.b7", as ReadsTheXmlFile expects. A null extension leaves names such
    // as "M_.gp" without one.
    explicit ModelFiles(const char *base = "M_", const char *extension = nullptr) {
        VkrSetInputDir(system.get(), dir.path().c_str());
        VkrSetModelBaseName(system.get(), base, extension);
        VkrConstructFileName(system.get());
    }
    // Gives tests the current system's parameter lists, so they can check fields such as readFlag
    // and textCount after a read.
    GlobalParams *gps() const { return system->globalParams; }
};

// Starts from NaN, so a lookup that fails (a result other than 1) returns a value that no
// EXPECT_EQ against a number accepts. The first failure names the parameter.
double numeric(const char *name) {
    double v = NAN;
    EXPECT_EQ(getGlobalParamValueByName(name, &v), 1) << name;
    return v;
}

std::string text(const char *name) {
    char *v = nullptr;
    EXPECT_EQ(getTextGlobalParamValueByName(name, &v), 1) << name;
    return v ? v : "<none>";
}

// ASSERT_EQ in this void helper leaves only the helper, so a failed add is reported and the
// calling test goes on. Success means 0 and an empty message, which an ignored duplicate name also
// gives.
void add(const char *name, const char *expression, int type) {
    char message[VKR_GP_MESSAGE_SIZE];
    ASSERT_EQ(VkrAddGlobalParam(nullptr, name, expression, type, message), 0);
    EXPECT_STREQ(message, "");
}

std::string substituted(const char *in) {
    char *out = GetTextGlobalParam(in);
    std::string s = out ? out : "<none>";
    free(out);
    return s;
}

TEST(GlobalParams, NumericEvaluationFollowsListOrder) {
    CurrentSystem s;
    MessageCapture messages;
    char message[VKR_GP_MESSAGE_SIZE];
    // B, an integer, uses the real A listed before it: 2*3 gives 6, and both count as numeric
    // tokens.
    add("A", "2", VKR_GP_REAL);
    add("B", "A*3", VKR_GP_INT);
    EXPECT_EQ(VkrEvalGlobalParamList(nullptr, 1, message), 0);
    EXPECT_EQ(numeric("B"), 6.0);
    EXPECT_EQ(GetNumberOfIntAndRealTokensInGlobalParameters(), 2);

    // With the order reversed, B is evaluated while A has no value yet. Evaluating index 0 alone
    // with the last flag 1 fails and leaves B marked as still evaluating and not valid.
    ClearGPs();
    add("B", "A*3", VKR_GP_REAL);
    add("A", "2", VKR_GP_REAL);
    EXPECT_EQ(VkrEvalGlobalParam(nullptr, 0, VKR_GP_REAL, 1, message), 0);
    EXPECT_STREQ(message, "Unable to evaluate expression 'A*3'\n");
    EXPECT_EQ(IsGlobalParamValid(0), 0);
    EXPECT_EQ(s->globalParams->numStates[0], VKR_GP_EVALUATING);
    // The list evaluation reports the failure through its result, while the message holds only the
    // outcome of the last parameter.
    EXPECT_EQ(VkrEvalGlobalParamList(nullptr, 1, message), -200);
    EXPECT_STREQ(message, "");  // A came last
    EXPECT_EQ(numeric("A"), 2.0);
    // B is left without a value, so its lookup returns 0.
    double v = 0;
    EXPECT_EQ(getGlobalParamValueByName("B", &v), 0);

    ClearGPs();
    // A self reference fails like a forward one, because A has no value while its own expression
    // is read.
    add("A", "A+1", VKR_GP_REAL);
    EXPECT_EQ(VkrEvalGlobalParamList(nullptr, 1, message), -200);
    EXPECT_STREQ(message, "Unable to evaluate expression 'A+1'\n");
    EXPECT_NE(messages.err().find("A+1"), std::string::npos);  // the parser's caret message
}

TEST(GlobalParams, EvaluationRequestErrors) {
    CurrentSystem s;
    char message[VKR_GP_MESSAGE_SIZE];
    add("A", "1", VKR_GP_REAL);
    // Index, type, expected result and message of one request. An unknown type, 0 or 4, returns 1
    // with its message, and an index outside the list returns 0. Index 0 is out of range for the
    // text type because the only parameter is real, so each type counts indices in its own list.
    struct Case {
        int index, type, result;
        const char *message;
    } cases[] = {
        {0, 0, 1, "Undefined global parameter type.\n"},
        {0, 4, 1, "Undefined global parameter type.\n"},
        {1, VKR_GP_REAL, 0, "Global parameter index out of range.\n"},
        {-1, VKR_GP_INT, 0, "Global parameter index out of range.\n"},
        {0, VKR_GP_TEXT, 0, "Global parameter index out of range.\n"},
        {0, VKR_GP_REAL, 1, ""},
    };
    for (const Case &c : cases) {
        // The message is overwritten with an empty string on success, as the last case shows after
        // earlier cases left messages in it.
        EXPECT_EQ(VkrEvalGlobalParam(nullptr, c.index, c.type, 0, message), c.result) << c.index << " " << c.type;
        EXPECT_STREQ(message, c.message);
    }
    // Type 7 is accepted with result 0 yet adds nothing, so the numeric count stays at A's 1.
    EXPECT_EQ(VkrAddGlobalParam(nullptr, "X", "1", 7, message), 0);  // unknown type ignored
    EXPECT_EQ(GetNumberOfIntAndRealTokensInGlobalParameters(), 1);
}

TEST(GlobalParams, HostValuesAndNameRules) {
    CurrentSystem s;
    char message[VKR_GP_MESSAGE_SIZE];
    // A refers to B, which is added after it. B's value is later set by the host before
    // evaluation.
    add("A", "B+1", VKR_GP_REAL);
    add("B", "100", VKR_GP_REAL);
    add("T", "x", VKR_GP_TEXT);
    add("A", "5", VKR_GP_REAL);  // an existing name is ignored
    add("T", "5", VKR_GP_REAL);  // in the other list too
    // Only A and B count: T is text, and the two repeated names were dropped.
    EXPECT_EQ(GetNumberOfIntAndRealTokensInGlobalParameters(), 2);

    // The last argument allows adding. With 0, the existing B is changed but the unknown M is
    // refused; with 1, N is added. A name held by the other kind, T or A, is refused either way,
    // and so is a null name.
    EXPECT_EQ(ChangeOrAddRealGlobalParamValue("B", 7.0, 0), 0);
    EXPECT_EQ(ChangeOrAddIntGlobalParamValue("N", 3, 1), 0);
    EXPECT_EQ(ChangeOrAddRealGlobalParamValue("M", 1.0, 0), -200);
    EXPECT_EQ(ChangeOrAddRealGlobalParamValue("T", 1.0, 1), -200);
    EXPECT_EQ(ChangeOrAddTextGlobalParamValue("A", "z", 1), -200);
    EXPECT_EQ(ChangeOrAddTextGlobalParamValue("U", "u", 1), 0);
    EXPECT_EQ(ChangeOrAddRealGlobalParamValue(nullptr, 1.0, 1), -200);
    {
        // Empty or blank names print the message wrapped in blank lines to the runtime's error
        // output. VkrAddGlobalParam returns the bare message instead.
        MessageCapture messages;
        EXPECT_EQ(ChangeOrAddRealGlobalParamValue("", 1.0, 1), -200);
        EXPECT_EQ(ChangeOrAddTextGlobalParamValue(" ", "u", 1), -200);
        EXPECT_EQ(messages.err(), "\nGlobal parameter name is empty.\n\n\nGlobal parameter name is empty.\n\n");
        EXPECT_EQ(VkrAddGlobalParam(nullptr, "", "1", VKR_GP_REAL, message), -200);
        EXPECT_STREQ(message, "Global parameter name is empty.\n");
    }

    // B, set from outside, keeps its value and A before it can use it.
    EXPECT_EQ(VkrEvalGlobalParamList(nullptr, 1, message), 0);
    // A = 7 + 1 = 8, not 100 + 1, because list evaluation with flag 1 passes over the host-set B.
    EXPECT_EQ(numeric("A"), 8.0);
    EXPECT_EQ(numeric("B"), 7.0);
    EXPECT_EQ(numeric("N"), 3.0);
    EXPECT_EQ(text("T"), "x");
    EXPECT_EQ(text("U"), "u");
    double v;
    // Lookups by name need the exact spelling, although expressions match names in any case. A
    // numeric name is not found among the texts.
    EXPECT_EQ(getGlobalParamValueByName("b", &v), 0);  // exact names only
    char *t = nullptr;
    EXPECT_EQ(getTextGlobalParamValueByName("A", &t), 0);

    // Without skipping, the host value is evaluated again from its expression.
    EXPECT_EQ(VkrEvalGlobalParam(nullptr, 1, VKR_GP_REAL, 0, message), 1);
    // B's own expression "100" replaces the host value 7.
    EXPECT_EQ(numeric("B"), 100.0);
}

TEST(GlobalParams, ExpressionValue) {
    CurrentSystem s;
    MessageCapture messages;
    double v = 0;
    // pi is a constant of the expression parser, and the result is compared exactly with the
    // double nearest 2π.
    EXPECT_EQ(GetRealExpressionValue("2*pi", &v), 0);
    EXPECT_EQ(v, 6.283185307179586);
    // A syntax error returns -100 and prints the expression; a null expression also returns -100.
    EXPECT_EQ(GetRealExpressionValue("2*", &v), -100);
    EXPECT_NE(messages.err().find("\nUnable to interpret the value for expression '2*'.\n"), std::string::npos);
    EXPECT_EQ(GetRealExpressionValue(nullptr, &v), -100);
    // Expressions find parameters in any case: K reads k, so 0.5*4 = 2. The result of the add is
    // not checked here.
    ChangeOrAddRealGlobalParamValue("k", 0.5, 1);
    EXPECT_EQ(GetRealExpressionValue("K*4", &v), 0);
    EXPECT_EQ(v, 2.0);
}

TEST(GlobalParams, TextSubstitution) {
    CurrentSystem s;
    MessageCapture messages;
    char message[VKR_GP_MESSAGE_SIZE];
    // Text values name other texts as ${name} in any case, or consist of a bare name, as T3 does.
    add("T1", "abc", VKR_GP_TEXT);
    add("T2", "${t1}/x", VKR_GP_TEXT);
    add("T3", "T1", VKR_GP_TEXT);
    add("T4", "a${T4}", VKR_GP_TEXT);
    add("T5", "${T6}", VKR_GP_TEXT);  // a later parameter: not yet known
    add("T6", "six", VKR_GP_TEXT);
    // Evaluation follows list order. T2 gets T1's value, and T4 names itself and keeps its
    // placeholder. T5 is evaluated while T6 still has no value, so ${T6} stays.
    EXPECT_EQ(VkrEvalGlobalParamList(nullptr, 1, message), 0);
    EXPECT_EQ(text("T2"), "abc/x");
    EXPECT_EQ(text("T3"), "abc");
    EXPECT_EQ(text("T4"), "a${T4}");
    EXPECT_EQ(text("T5"), "${T6}");
    // Once the list is evaluated, substitution into a new string sees every value, T6 included. An
    // unknown name stays as written, and a bare name is replaced whole.
    EXPECT_EQ(substituted("${T2}-${t6}"), "abc/x-six");
    EXPECT_EQ(substituted("t3"), "abc");
    EXPECT_EQ(substituted("no placeholder"), "no placeholder");
    EXPECT_EQ(substituted("${unknown}"), "${unknown}");
    // None of these substitutions prints anything. The recursion warning for T4 comes only from
    // WarnTextRecursivity, which names the parameter and its value.
    EXPECT_EQ(messages.err(), "");
    WarnTextRecursivity();
    EXPECT_EQ(messages.err(), "Potential infinite recursion in global parameter 'T4' which value is 'a${T4}'\n");
}

TEST(GlobalParams, SelfAndCyclicReferencesEnd) {
    CurrentSystem s;
    MessageCapture messages;
    // Self reference written in another case.
    ASSERT_EQ(ChangeOrAddTextGlobalParamValue("Self", "x${self}", 1), 0);
    // The placeholder names Self in upper case, yet it is left as written and nothing is printed:
    // a self reference is passed over silently.
    EXPECT_EQ(substituted("${SELF}"), "${SELF}");
    EXPECT_EQ(messages.err(), "");

    // Host values that refer to each other.
    ASSERT_EQ(ChangeOrAddTextGlobalParamValue("P", "${q}", 1), 0);
    ASSERT_EQ(ChangeOrAddTextGlobalParamValue("Q", "${P}", 1), 0);
    ASSERT_EQ(ChangeOrAddTextGlobalParamValue("G", "a${h}", 1), 0);
    ASSERT_EQ(ChangeOrAddTextGlobalParamValue("H", "${G}b", 1), 0);
    // Each start must end with a placeholder still in the result, a result under 2000 characters
    // and a recursion warning. The capture is cleared first, so the warning checked is the one
    // from this start.
    for (const char *start : {"${p}", "${g}"}) {
        messages.clear();
        std::string out = substituted(start);
        EXPECT_NE(out.find("${"), std::string::npos) << start;
        EXPECT_LT(out.size(), 2000u) << start;
        EXPECT_NE(messages.err().find("Potential infinite recursion in global parameter '"), std::string::npos);
    }
}

// Names in expressions and placeholders match in any case, the first in
// list order winning, also for names that are no plain identifiers.
TEST(GlobalParams, NamesMatchInAnyCaseFirstInListOrder) {
    CurrentSystem s;
    MessageCapture messages;
    char message[VKR_GP_MESSAGE_SIZE];
    // Ab and ab differ exactly, so both are added. In an expression either spelling finds Ab,
    // which is listed first: AB*100 = 100 and ab+aB = 1 + 1 = 2.
    add("Ab", "1", VKR_GP_REAL);
    add("ab", "2", VKR_GP_REAL);
    // A dotted name is read whole: X.Y+1 = 11, x+x.y = 20 + 10 = 30, and x*2 = 40.
    add("x.y", "10", VKR_GP_REAL);
    add("X", "20", VKR_GP_REAL);
    // q has an empty expression, so the list evaluation fails. Its message is still empty because
    // b}c, the last parameter, evaluates.
    add("q", "", VKR_GP_REAL);
    add("Tx", "first", VKR_GP_TEXT);
    add("tX", "second", VKR_GP_TEXT);
    add("b}c", "brace", VKR_GP_TEXT);
    EXPECT_EQ(VkrEvalGlobalParamList(nullptr, 1, message), -200);
    EXPECT_STREQ(message, "");
    struct Case {
        const char *expression;
        double value;
    } cases[] = {{"AB*100", 100}, {"ab+aB", 2}, {"X.Y+1", 11}, {"x+x.y", 30}, {"x*2", 40}};
    for (const Case &c : cases) {
        double v = NAN;
        EXPECT_EQ(GetRealExpressionValue(c.expression, &v), 0) << c.expression;
        EXPECT_EQ(v, c.value) << c.expression;
    }
    // ${tx} and ${TX} both take Tx, listed before tX. "${B}C}" is replaced whole by the value of
    // b}c, the brace inside the name included.
    EXPECT_EQ(substituted("${TX}-${tx}"), "first-first");
    EXPECT_EQ(substituted("${B}C}"), "brace");
    EXPECT_EQ(substituted("tx"), "first");

    // A numeric parameter without a value is named.
    EXPECT_EQ(VkrEvalGlobalParam(nullptr, 4, VKR_GP_REAL, 1, message), 0);
    EXPECT_STREQ(message, "Global parameter 'q' has no value.\n");
    EXPECT_EQ(messages.err().find("There is no string."), std::string::npos);
}

// Placeholders that repeat each other grow a text geometrically: the text
// is refused once it passes a megabyte, naming the parameter, in time.
TEST(GlobalParams, SubstitutedTextsAreBounded) {
    CurrentSystem s;
    MessageCapture messages;
    char message[VKR_GP_MESSAGE_SIZE];
    // Each Tk is four copies of T(k-1), so its length is 10·4^k. T8 has 10·65536 = 655360
    // characters, under the limit of 1048576; T9 would have 2621440.
    add("T0", "0123456789", VKR_GP_TEXT);
    for (int k = 1; k <= 12; ++k) {
        std::string prev = "${T" + std::to_string(k - 1) + "}";
        add(("T" + std::to_string(k)).c_str(), (prev + prev + prev + prev).c_str(), VKR_GP_TEXT);
    }
    // T9 to T12 cannot be evaluated, so the list evaluation fails.
    EXPECT_EQ(VkrEvalGlobalParamList(nullptr, 1, message), -200);
    EXPECT_EQ(text("T8").size(), 10u << 16);  // 640 KB still fits
    char *t = nullptr;
    // T9 has no value. It is index 9 in the text list, and evaluating it alone fails with a
    // message naming it. The error output names T8, the parameter whose substitution went past the
    // limit.
    EXPECT_EQ(getTextGlobalParamValueByName("T9", &t), 0);
    EXPECT_EQ(VkrEvalGlobalParam(nullptr, 9, VKR_GP_TEXT, 1, message), 0);
    EXPECT_STREQ(message, "Unable to evaluate text global parameter 'T9'\n");
    EXPECT_NE(messages.err().find("Global parameter 'T8' makes a text longer than 1048576 characters"),
              std::string::npos);
    // Two copies of T8 make 1310720 characters, which is past the limit, so the substitution
    // yields null.
    char *out = GetTextGlobalParam("${T8}${T8}");
    EXPECT_EQ(out, nullptr);
    free(out);
}

TEST(GlobalParams, ReadsTheXmlFile) {
    // Extension b7 makes the reader look for M_.vkrgp.b7.
    ModelFiles m("M_", "b7");
    MessageCapture messages;
    // TYPE 2 and 1 are numeric and 3 is text. The text n repeats a numeric name and is dropped,
    // which leaves one text. CIRCUIT_SCOPE_ID does not stop L2 from being read.
    m.dir.write("M_.vkrgp.b7",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE GP>\n<GLOBAL_PARAMS_LIST>\n"
                "<PARAMETER EVAL_ORDER=\"1\"><TYPE>2</TYPE><VARNAME>n</VARNAME><VALUE>3</VALUE></PARAMETER>\n"
                "<PARAMETER EVAL_ORDER=\"2\"><TYPE>1</TYPE><VARNAME>L</VARNAME><VALUE>n*0.5</VALUE></PARAMETER>\n"
                "<PARAMETER><TYPE>3</TYPE><VARNAME>mat</VARNAME><VALUE>acier tremp\xC3\xA9</VALUE></PARAMETER>\n"
                "<PARAMETER><TYPE>3</TYPE><VARNAME>n</VARNAME><VALUE>dup</VALUE></PARAMETER>\n"
                "<PARAMETER><TYPE>1</TYPE><VARNAME>L2</VARNAME><VALUE>L*2</VALUE>"
                "<CIRCUIT_SCOPE_ID>4</CIRCUIT_SCOPE_ID></PARAMETER>\n"
                "</GLOBAL_PARAMS_LIST>\n");
    // n, set by the host before the read, keeps 10 over the file's 3: L = 10·0.5 = 5 and L2 = 5·2
    // = 10.
    ASSERT_EQ(ChangeOrAddRealGlobalParamValue("n", 10.0, 1), 0);  // before reading: wins
    ASSERT_EQ(VkrReadGPFile(nullptr), 0);
    // readFlag is 1 after a successful read.
    EXPECT_EQ(m.gps()->readFlag, 1);
    char message[VKR_GP_MESSAGE_SIZE];
    EXPECT_EQ(VkrEvalGlobalParamList(nullptr, 1, message), 0);
    EXPECT_EQ(numeric("n"), 10.0);
    EXPECT_EQ(numeric("L"), 5.0);
    EXPECT_EQ(numeric("L2"), 10.0);
    EXPECT_EQ(text("mat"), "acier tremp\xE9");  // Latin-1 in the runtime
    EXPECT_EQ(m.gps()->textCount, 1);

    // Read once per run; cleared, the files are read again.
    m.dir.write("M_.vkrgp.b7", "<GLOBAL_PARAMS_LIST/>");
    // The rewritten empty file is not read, since readFlag is set, so n, L and L2 remain. After
    // ClearGPs the empty list is read, and nothing remains.
    EXPECT_EQ(VkrReadGPFile(nullptr), 0);
    EXPECT_EQ(GetNumberOfIntAndRealTokensInGlobalParameters(), 3);
    ClearGPs();
    EXPECT_EQ(VkrReadGPFile(nullptr), 0);
    EXPECT_EQ(GetNumberOfIntAndRealTokensInGlobalParameters(), 0);
    EXPECT_EQ(messages.err(), "");
}

// A file as a pretty-printer or a hand edit leaves it: values on lines of
// their own, indented, after a tab, broken over lines. The XML white space
// around a type, name or value is no part of it, and inside a numeric value
// it is read as the blank is.
TEST(GlobalParams, XmlValuesOnIndentedLinesAreRead) {
    ModelFiles m;
    MessageCapture messages;
    // The tab before k and 3, the newlines around famp and 2.0, and the CR LF pairs inside n's
    // value are all read as blanks, so n = 2 * famp = 4.
    m.dir.write("M_.vkrgp",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GLOBAL_PARAMS_LIST>\n"
                "  <PARAMETER EVAL_ORDER=\"1\">\n"
                "    <TYPE>\n      1\n    </TYPE>\n"
                "    <VARNAME>\n      famp\n    </VARNAME>\n"
                "    <VALUE>\n      2.0\n    </VALUE>\n"
                "  </PARAMETER>\n"
                "  <PARAMETER><TYPE>1</TYPE><VARNAME>\tk</VARNAME><VALUE>\t3</VALUE></PARAMETER>\n"
                "  <PARAMETER><TYPE>2</TYPE><VARNAME>n</VARNAME><VALUE>\r\n  2 *\r\n\tfamp\r\n</VALUE></PARAMETER>\n"
                "  <PARAMETER><TYPE>3</TYPE><VARNAME>mat</VARNAME><VALUE>\n      steel\n    </VALUE></PARAMETER>\n"
                "</GLOBAL_PARAMS_LIST>\n");
    ASSERT_EQ(VkrReadGPFile(nullptr), 0);
    char message[VKR_GP_MESSAGE_SIZE];
    EXPECT_EQ(VkrEvalGlobalParamList(nullptr, 1, message), 0);
    EXPECT_EQ(numeric("famp"), 2.0);
    EXPECT_EQ(numeric("k"), 3.0);
    EXPECT_EQ(numeric("n"), 4.0);
    EXPECT_EQ(text("mat"), "steel");
    EXPECT_EQ(messages.err(), "");
}

TEST(GlobalParams, ReadsLegacyFilesAndMasterFirst) {
    ModelFiles m;
    TempDir master;
    // Text files list each parameter on one line under a section header: name, label, value, then
    // fields the run does not read. The second file adds a Data_Path field to its real lines.
    m.dir.write("M_.gp", "# integer parameters\nn Count 2 0 9 2\n# real parameters\nx X n*2 0 9 1 m\n");
    m.dir.write("M_.gp2", "# integer parameters\n# real parameters\ny Y x+1 0 9 1 m Data_Path=sc.y\n");
    master.write("Top_.gp", "# integer parameters\nn Count 5 0 9 2\n# text parameters\nt Tag top top\n");
    // The master base name is joined with a backslash here and with a slash in
    // MasterFileExtension, and both find the master's file. Its n = 5 replaces the model's 2, so x
    // = 5·2 = 10 and y = 10 + 1 = 11, and its text t is added.
    DeclareMasterGPsToBeRead((master.path() + "\\Top_").c_str(), nullptr);
    ASSERT_EQ(VkrReadGPFile(nullptr), 0);
    char message[VKR_GP_MESSAGE_SIZE];
    EXPECT_EQ(VkrEvalGlobalParamList(nullptr, 1, message), 0);
    EXPECT_EQ(numeric("n"), 5.0);  // the master's
    EXPECT_EQ(numeric("x"), 10.0);
    EXPECT_EQ(numeric("y"), 11.0);
    EXPECT_EQ(text("t"), "top");
}

// A value that cannot be evaluated is told at once with the parameter, the
// value as written and where it is written, in either kind of file, and a
// character that passes for a blank or part of a number; the others are
// evaluated all the same.
TEST(GlobalParams, ValuesThatCannotBeEvaluatedAreToldWithTheirPlace) {
    // Builds the message printed for one value: the value as written, the parameter, its line and
    // file, and an optional note about one character.
    auto told = [](const std::string &value, const std::string &name, int line, const std::string &file,
                   const std::string &character = "") {
        return "\nThe value '" + value + "' of global parameter '" + name + "', line " + std::to_string(line) +
               " of file '" + file + "', cannot be evaluated" + character + ".\n";
    };
    {
        ModelFiles m;
        MessageCapture messages;
        m.dir.write("M_.gp", "# integer parameters\nn Count 2 0 9 2\n# real parameters\nx X 0x10 0 9 1 m\n"
                             "y Y n*2 0 9 1 m\nw W 2\x7f" "0 0 9 1 m\n");
        m.dir.write("M_.gp2", "# integer parameters\n# real parameters\n\nz Z 1,5 0 9 1 m Data_Path=sc.z\n");
        ASSERT_EQ(VkrReadGPFile(nullptr), 0);
        char message[VKR_GP_MESSAGE_SIZE];
        EXPECT_EQ(VkrEvalGlobalParamList(nullptr, 1, message), -200);
        EXPECT_EQ(numeric("y"), 4.0);
        const std::string err = messages.err();
        EXPECT_NE(err.find(told("0x10", "x", 4, m.dir.file("M_.gp"))), std::string::npos) << err;
        EXPECT_NE(err.find(told("2\x7f" "0", "w", 6, m.dir.file("M_.gp"), ": it holds a control character (U+007F)")),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find(told("1,5", "z", 4, m.dir.file("M_.gp2"))), std::string::npos) << err;
        EXPECT_STREQ(message, "Unable to evaluate expression '1,5'\n");
    }
    {
        ModelFiles m;
        MessageCapture messages;
        m.dir.write("M_.vkrgp", "<GLOBAL_PARAMS_LIST>\n<PARAMETER><TYPE>1</TYPE>\n<VARNAME>x</VARNAME>\n"
                                "<VALUE>2 *</VALUE>\n</PARAMETER>\n</GLOBAL_PARAMS_LIST>\n");
        ASSERT_EQ(VkrReadGPFile(nullptr), 0);
        char message[VKR_GP_MESSAGE_SIZE];
        EXPECT_EQ(VkrEvalGlobalParamList(nullptr, 1, message), -200);
        EXPECT_NE(messages.err().find(told("2 *", "x", 4, m.dir.file("M_.vkrgp"))), std::string::npos)
            << messages.err();
    }
    // Quoted as the file holds it, not as the runtime's Latin-1 form, which
    // has no minus sign (U+2212). (A text file's bytes 0x80 to 0x9F, which
    // that form drops, refuse their line before it is evaluated.)
    const std::string minus = "\xE2\x88\x92" "2.0";
    // One file per case: its name, its content, the value as the message must quote it, its line,
    // and the note on a character, which is empty when there is none.
    struct Written {
        const char *file, *text, *quoted;
        int line;
        const char *held;
    } written[] = {
        {"M_.gp", "# integer parameters\n# real parameters\nx X 2\xE9 0 9 1 m\n", "2\xE9", 3, ""},
        {"M_.vkrgp", "<GLOBAL_PARAMS_LIST><PARAMETER><TYPE>1</TYPE><VARNAME>x</VARNAME>\n"
                     "<VALUE>\xE2\x88\x92" "2.0</VALUE></PARAMETER></GLOBAL_PARAMS_LIST>\n", minus.c_str(), 2,
         ": it holds a minus sign (U+2212)"},
        {"M_.vkrgp", "<GLOBAL_PARAMS_LIST><PARAMETER><TYPE>1</TYPE><VARNAME>x</VARNAME>\n"
                     "<VALUE>2\xC3\xA9</VALUE></PARAMETER></GLOBAL_PARAMS_LIST>\n", "2\xC3\xA9", 2, ""},
    };
    // Each case runs in a fresh current system and directory. The returned message also quotes the
    // value in the file's own bytes.
    for (const Written &w : written) {
        SCOPED_TRACE(w.text);
        ModelFiles m;
        MessageCapture messages;
        m.dir.write(w.file, w.text);
        ASSERT_EQ(VkrReadGPFile(nullptr), 0);
        char message[VKR_GP_MESSAGE_SIZE];
        EXPECT_EQ(VkrEvalGlobalParamList(nullptr, 1, message), -200);
        EXPECT_NE(messages.err().find(told(w.quoted, "x", w.line, m.dir.file(w.file), w.held)), std::string::npos)
            << messages.err();
        EXPECT_EQ(std::string(message), "Unable to evaluate expression '" + std::string(w.quoted) + "'\n");
    }
}

// A run reads a global parameter's name, type and value only: limits and a
// default that are no numbers, or that the value lies outside, say nothing.
TEST(GlobalParams, LimitsAndDefaultAreNotRead) {
    ModelFiles m;
    MessageCapture messages;
    // The fields after each value hold a word, nan, 1e999 and bounds that x's 3 lies outside.
    // Reading and evaluation still succeed without a message.
    m.dir.write("M_.gp", "# integer parameters\nn N 7 abc nan 1e999\n# real parameters\nx X 3 5 1 1e999 m\n");
    ASSERT_EQ(VkrReadGPFile(nullptr), 0);
    char message[VKR_GP_MESSAGE_SIZE];
    EXPECT_EQ(VkrEvalGlobalParamList(nullptr, 1, message), 0);
    EXPECT_EQ(numeric("n"), 7.0);
    EXPECT_EQ(numeric("x"), 3.0);
    EXPECT_EQ(messages.err(), "");
}

TEST(GlobalParams, MasterFileExtension) {
    // Each case gives the run's extension, the extension passed for the master, and the master
    // file that must be read.
    struct Case {
        const char *runExtension;
        const char *masterExtension;
        const char *masterFile;
    } cases[] = {
        {"b7", nullptr, "Top_.gp"},
        {"b7", "b2", "Top_.gp.b2"},
        {nullptr, "b2", "Top_.gp.b2"},
        {"b7", "b7", "Top_.gp.b7"},
    };
    // The master's file takes only the extension declared for it, not the run's. With b7 for the
    // run and none declared, Top_.gp is read.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.masterFile);
        ModelFiles m("M_", c.runExtension);
        TempDir master;
        m.dir.write(std::string("M_.gp") + (c.runExtension ? std::string(".") + c.runExtension : ""),
                    "# integer parameters\nn N 1 0 9 1\n");
        master.write(c.masterFile, "# integer parameters\nn N 5 0 9 1\n");
        DeclareMasterGPsToBeRead((master.path() + "/Top_").c_str(), c.masterExtension);
        ASSERT_EQ(VkrReadGPFile(nullptr), 0);
        char message[VKR_GP_MESSAGE_SIZE];
        EXPECT_EQ(VkrEvalGlobalParamList(nullptr, 1, message), 0);
        // In every case the master's n = 5 must win over the model's 1.
        EXPECT_EQ(numeric("n"), 5.0);
    }
}

TEST(GlobalParams, FileNameRules) {
    MessageCapture messages;
    {
        // A base name without the trailing '_' keeps its last character.
        ModelFiles m("Model");
        // The file looked for is Model_.gp, with the '_' added after the full base name.
        m.dir.write("Model_.gp", "# integer parameters\nn N 1 0 2 1\n");
        EXPECT_EQ(VkrReadGPFile(nullptr), 0);
        EXPECT_EQ(GetNumberOfIntAndRealTokensInGlobalParameters(), 1);
    }
    // A missing file is named as it was looked for, the batch extension
    // appended; a base name that leaves no name names none.
    struct Case {
        // The message names base M_ as M, without the '_'. It lists the XML file and then the two
        // text files, each with the batch extension.
        const char *base, *extension;
        const char *named;
        std::vector<std::string> lookedFor;
    } failing[] = {{"M_", nullptr, "M", {"M_.vkrgp", "M_.gp", "M_.gp2"}},
                   {"M_", "b2", "M", {"M_.vkrgp.b2", "M_.gp.b2", "M_.gp2.b2"}},
                   {"_", nullptr, "_", {}}};
    for (const Case &c : failing) {
        ModelFiles m(c.base, c.extension);
        // The file without the batch extension does not stand in for it.
        if (c.extension) m.dir.write("M_.gp", "# integer parameters\nn N 1 0 2 1\n");
        messages.clear();
        EXPECT_EQ(VkrReadGPFile(nullptr), -102) << c.base;
        std::string named;
        if (!c.lookedFor.empty())
            named = "No global-parameter file: neither '" + m.dir.file(c.lookedFor[0]) + "', '" +
                    m.dir.file(c.lookedFor[1]) + "' nor '" + m.dir.file(c.lookedFor[2]) + "' is there.\n";
        // The expected error joins the directory, the name, the dotted extension in brackets, the
        // list of files looked for and the name of the failing function.
        EXPECT_EQ(messages.err(), "####### ReadGlobalParamFile: Failed to read global parameters for '" + m.dir.path() +
                                      "' / '" + c.named + "' ('" + (c.extension ? "." + std::string(c.extension) : "") +
                                      "')\n" + named + "Error in function VkrReadGPFile\n\n");
        // readFlag is set even though the read failed.
        EXPECT_EQ(m.gps()->readFlag, 1);
    }
}

// A file that is there but cannot be read is named with the system's
// reason, not taken for one that is not there, whatever files beside it
// could be read in its place. A directory or a link that leads nowhere
// stands there even for root, whom permissions do not stop.
TEST(GlobalParams, AFileThatCannotBeReadIsNamedWithTheReason) {
    MessageCapture messages;
    // Expected warning for an XML file that cannot be read, with the system's text for the error
    // number.
    auto passedOver = [](const std::string &path, int reason) {
        return "\nWarning: the global-parameter file '" + path + "' cannot be read (" + std::strerror(reason) +
               "): it is passed over for the text files.\n";
    };
    struct Case {
        const char *what, *file;
        int reason;
        std::vector<const char *> others;
    };
    // Each case names the blocked file, the expected error number and the readable text files
    // written beside it.
    std::vector<Case> cases = {{"a directory as the XML file", "M_.vkrgp", EISDIR, {}},
                               {"a directory as the text file", "M_.gp", EISDIR, {}},
                               {"a link to itself as the XML file", "M_.vkrgp", ELOOP, {}},
                               {"a link to itself as the second text file", "M_.gp2", ELOOP, {}},
                               {"a directory as the text file beside the second", "M_.gp", EISDIR, {"M_.gp2"}},
                               {"a link to itself as the text file beside the second", "M_.gp", ELOOP, {"M_.gp2"}},
                               {"a directory as the second text file beside the first", "M_.gp2", EISDIR, {"M_.gp"}},
                               {"a link to itself as the second text file beside the first", "M_.gp2", ELOOP,
                                {"M_.gp"}}};
    // Permissions do not stop root, so the EACCES cases are added only for other users.
    if (::geteuid() != 0) {
        cases.push_back({"a file without read permission", "M_.gp", EACCES, {}});
        cases.push_back({"a file without read permission beside the second", "M_.gp", EACCES, {"M_.gp2"}});
    }
    for (const Case &c : cases) {
        ModelFiles m;
        for (const char *other : c.others) m.dir.write(other, "# integer parameters\nn N 1 0 2 1\n");
        const std::string path = m.dir.file(c.file);
        // A directory gives EISDIR, a link to its own path gives ELOOP, and a file with every
        // permission removed gives EACCES.
        if (c.reason == EISDIR) std::filesystem::create_directory(path);
        if (c.reason == ELOOP) std::filesystem::create_symlink(path, path);
        if (c.reason == EACCES) {
            m.dir.write(c.file, "# integer parameters\nn N 1 0 2 1\n");
            std::filesystem::permissions(path, std::filesystem::perms::none);
        }
        messages.clear();
        EXPECT_EQ(VkrReadGPFile(nullptr), -102) << c.what;
        // A blocked XML file is first passed over with a warning. With no text file beside it, the
        // read then fails and names the XML file with its reason.
        const std::string xmlPassedOver = std::string(c.file) == "M_.vkrgp" ? passedOver(path, c.reason) : "";
        EXPECT_EQ(messages.err(), xmlPassedOver + "####### ReadGlobalParamFile: Failed to read global parameters for '" +
                                      m.dir.path() + "' / 'M' ('')\nThe global-parameter file '" + path +
                                      "' could not be read: " + std::strerror(c.reason) +
                                      ".\nError in function VkrReadGPFile\n\n")
            << c.what;
        // Nothing is kept, even when a readable text file stands beside the blocked one.
        EXPECT_EQ(GetNumberOfIntAndRealTokensInGlobalParameters(), 0) << c.what;
    }
    // An XML file that cannot be read gives way to the text files beside it,
    // as one that is not there does, and is told.
    std::vector<Case> xmlCases = {{"a directory", "M_.vkrgp", EISDIR, {"M_.gp", "M_.gp2"}},
                                  {"a link to itself", "M_.vkrgp", ELOOP, {"M_.gp"}}};
    if (::geteuid() != 0) xmlCases.push_back({"a file without read permission", "M_.vkrgp", EACCES, {"M_.gp"}});
    for (const Case &c : xmlCases) {
        ModelFiles m;
        // M_.gp is written in every case here, and M_.gp2 too when two files are listed. The count
        // of numeric parameters read therefore equals the number of listed files: n, plus k with
        // the second.
        m.dir.write("M_.gp", "# integer parameters\nn N 1 0 2 1\n");
        if (c.others.size() > 1) m.dir.write("M_.gp2", "# integer parameters\nk K 2 0 2 1\n");
        const std::string path = m.dir.file(c.file);
        if (c.reason == EISDIR) std::filesystem::create_directory(path);
        if (c.reason == ELOOP) std::filesystem::create_symlink(path, path);
        if (c.reason == EACCES) {
            m.dir.write(c.file, "<GLOBAL_PARAMS_LIST/>\n");
            std::filesystem::permissions(path, std::filesystem::perms::none);
        }
        messages.clear();
        // The read succeeds, and the warning is the only message.
        EXPECT_EQ(VkrReadGPFile(nullptr), 0) << c.what;
        EXPECT_EQ(messages.err(), passedOver(path, c.reason)) << c.what;
        EXPECT_EQ(GetNumberOfIntAndRealTokensInGlobalParameters(), int(c.others.size())) << c.what;
    }
}

TEST(GlobalParams, MalformedXmlFailsTheReadWithItsLine) {
    ModelFiles m;
    MessageCapture messages;
    // The legacy file is not a fallback for a broken XML file.
    m.dir.write("M_.gp", "# integer parameters\nn N 1 0 2 1\n");
    m.dir.write("M_.vkrgp", "<GLOBAL_PARAMS_LIST>\n<PARAMETER><TYPE>1</TYPE><VARNAME>a</VARNAME></PARAMETER>\n"
                            "<PARAMETER>\n</GLOBAL_PARAMS_LIST>\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(VkrReadGPFile(nullptr), -102);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "mismatched tag at line 4\n");
    EXPECT_EQ(messages.err(), "####### ReadGlobalParamFile: Failed to read global parameters for '" +
                                  m.dir.path() + "' / 'M' ('')\nThe global-parameter file '" + m.dir.file("M_.vkrgp") +
                                  "' could not be read.\nError in function VkrReadGPFile\n\n");
    // Neither the XML parameter a nor the text file's n is kept.
    EXPECT_EQ(GetNumberOfIntAndRealTokensInGlobalParameters(), 0);
}

// A file whose numeric or text parameters refer to each other in a cycle,
// or that holds a parameter without a name, is refused whole with a message naming
// the file and the parameters; none of its parameters is kept.
TEST(GlobalParams, FilesWithCyclesOrNamelessParametersAreRefused) {
    // Every case starts with a numeric n = 2, so a refusal also drops parameters that are
    // themselves fine.
    const std::string gpHead = "# integer parameters\nn N 2 0 9 2\n# real parameters\n";
    const std::string xmlHead = "<GLOBAL_PARAMS_LIST>\n<PARAMETER><TYPE>2</TYPE><VARNAME>n</VARNAME>"
                                "<VALUE>2</VALUE></PARAMETER>\n";
    // Wraps the given name and value elements in a numeric XML parameter; xmlText builds a
    // complete text parameter.
    auto xmlParam = [](const std::string &inner) { return "<PARAMETER><TYPE>1</TYPE>" + inner + "</PARAMETER>\n"; };
    auto xmlText = [](const char *name, const char *value) {
        return std::string("<PARAMETER><TYPE>3</TYPE><VARNAME>") + name + "</VARNAME><VALUE>" + value +
               "</VALUE></PARAMETER>\n";
    };
    // A cycle is given from its first parameter in list order. A chain leading into a ring, as r0
    // leads into r1 -> r2 -> r3, is reported from the ring alone. A text naming only itself adds
    // no cycle line.
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, std::string>> files;  // name, content
        std::string message;  // "@gp", "@gp2", "@xml" stand for the files' paths
    } cases[] = {
        {"two refer to each other", {{"M_.gp", gpHead + "a A b 0 9 1 m\nb B 3*a 0 9 1 m\n"}},
         "Global parameter cycle in file '@gp': a -> b -> a\n"},
        {"one refers to itself", {{"M_.gp", gpHead + "x X n+x 0 9 1 m\n"}},
         "Global parameter cycle in file '@gp': x -> x\n"},
        {"names in another case, inside a function call",
         {{"M_.gp", gpHead + "p P max(Q,n) 0 9 1 m\nq Q 2*p 0 9 1 m\n"}},
         "Global parameter cycle in file '@gp': p -> q -> p\n"},
        {"three through both text files",
         {{"M_.gp", gpHead + "a A c+1 0 9 1 m\n"},
          {"M_.gp2", "# integer parameters\n# real parameters\nb B a 0 9 1 m Data_Path=s.b\n"
                     "c C b 0 9 1 m Data_Path=s.c\n"}},
         "Global parameter cycle in files '@gp' and '@gp2': a -> c -> b -> a\n"},
        {"in the XML file",
         {{"M_.vkrgp", xmlHead + xmlParam("<VARNAME>u</VARNAME><VALUE>v</VALUE>") +
                           xmlParam("<VARNAME>v</VARNAME><VALUE>u</VALUE>") + "</GLOBAL_PARAMS_LIST>\n"}},
         "Global parameter cycle in file '@xml': u -> v -> u\n"},
        {"two texts refer to each other",
         {{"M_.vkrgp", xmlHead + xmlText("t1", "${t2}") + xmlText("t2", "${t1}") + "</GLOBAL_PARAMS_LIST>\n"}},
         "Text global parameter cycle in file '@xml': t1 -> t2 -> t1\n"},
        {"a ring of three texts, after a chain into it",
         {{"M_.gp", gpHead + "# text parameters\nr0 R ${r1}! d\nr1 R x${R2} d\nr2 R ${r3}/y d\nr3 R ${r1} d\n"}},
         "Text global parameter cycle in file '@gp': r1 -> r2 -> r3 -> r1\n"},
        {"texts that name themselves inside a cycle of two",
         {{"M_.vkrgp", xmlHead + xmlText("s1", "${S1}${s2}") + xmlText("s2", "${s1}/${s2}") +
                           "</GLOBAL_PARAMS_LIST>\n"}},
         "Text global parameter cycle in file '@xml': s1 -> s2 -> s1\n"},
        {"a numeric and a text cycle",
         {{"M_.gp", gpHead + "a A b 0 9 1 m\nb B a 0 9 1 m\n# text parameters\nt T ${u} d\nu U ${t} d\n"}},
         "Global parameter cycle in file '@gp': a -> b -> a\n"
         "Text global parameter cycle in file '@gp': t -> u -> t\n"},
        {"a numeric cycle beside a text that names itself",
         {{"M_.gp", gpHead + "a A b 0 9 1 m\nb B a 0 9 1 m\n# text parameters\nt T ${t} d\n"}},
         "Global parameter cycle in file '@gp': a -> b -> a\n"},
        {"empty name", {{"M_.vkrgp", xmlHead + xmlParam("<VARNAME></VARNAME><VALUE>7</VALUE>") + "</GLOBAL_PARAMS_LIST>\n"}},
         "A global parameter in file '@xml' has an empty name (value '7').\n"},
        {"blank name and none; a parameter of no type is passed over",
         {{"M_.vkrgp", xmlHead + xmlParam("<VARNAME> </VARNAME><VALUE>8</VALUE>") + xmlParam("<VALUE>9</VALUE>") +
                           "<PARAMETER><TYPE>4</TYPE><VALUE>10</VALUE></PARAMETER>\n</GLOBAL_PARAMS_LIST>\n"}},
         "A global parameter in file '@xml' has an empty name (value '8').\n"
         "A global parameter in file '@xml' has an empty name (value '9').\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ModelFiles m;
        MessageCapture messages;
        for (const auto &[name, content] : c.files) m.dir.write(name, content);
        // A host value set before the read must survive the refusal.
        ASSERT_EQ(ChangeOrAddRealGlobalParamValue("host", 1.0, 1), 0);
        EXPECT_EQ(VkrReadGPFile(nullptr), -102);
        std::string expected = c.message;
        // gp2 is replaced before gp, since otherwise "@gp" would match the start of "@gp2" and
        // leave a stray 2 after the path.
        for (const char *suffix : {"gp2", "gp", "xml"}) {
            const std::string mark = std::string("@") + suffix;
            // The xml mark is replaced by the path of M_.vkrgp, and the other marks by the paths
            // of the text files.
            const std::string path = m.dir.file(std::string("M_.") + (suffix == std::string("xml") ? "vkrgp" : suffix));
            for (size_t at; (at = expected.find(mark)) != std::string::npos;) expected.replace(at, mark.size(), path);
        }
        EXPECT_EQ(messages.err(), expected + "Error in function VkrReadGPFile\n\n");
        EXPECT_EQ(GetNumberOfIntAndRealTokensInGlobalParameters(), 1);  // the host's alone
        double v = 0;
        EXPECT_EQ(getGlobalParamValueByName("host", &v), 1);
        // No text from the refused file is kept either.
        EXPECT_EQ(m.gps()->textCount, 0);
    }
}

// A NUL byte ends the text of a line while the file goes on: a word or a
// section header would be cut, and a parameter taken short or dropped. The
// file is refused with the line, and none of the parameters read is kept,
// whatever file comes after it.
TEST(GlobalParams, TextFilesHoldingANulByteAreRefused) {
    using namespace std::string_literals;
    // head holds one integer and one real parameter. good adds a text section and serves as a
    // valid file.
    const std::string head = "# integer parameters\nn N 2 0 9 2\n# real parameters\nr R 1 0 9 1 m\n";
    const std::string good = head + "# text parameters\ntag Source_label stop step\n";
    // Each case gives the text files' contents, which of them holds the NUL byte, and its line.
    struct Case {
        const char *what;
        std::string gp, gp2;  // gp2 "": none
        const char *holding;
        int line;
    } cases[] = {
        {"in a text parameter's value", head + "# text parameters\ntag Source_label st\0p step\n"s, "", "gp", 6},
        {"in a text parameter's default", head + "# text parameters\ntag Source_label stop st\0ep\n"s, "", "gp", 6},
        {"in the text section's header", head + "# text par\0ameters\ntag Source_label stop step\n"s, "", "gp", 5},
        {"in an integer parameter", "# integer parameters\nn N 2 0 9 2\0" "0\n"s, "", "gp", 2},
        {"in a real parameter's unit", "# integer parameters\n# real parameters\nr R 1 0 9 1 b\0ar\n"s, "", "gp", 3},
        {"in the first line", "# integer\0 parameters\nn N 2 0 9 2\n"s, "", "gp", 1},
        {"in a line that matches nothing", head + "too \0few words\n"s, "", "gp", 5},
        {"in the first file, the second good", head + "\0\n"s, good, "gp", 5},
        {"in the second file", good, "# integer parameters\nm M 1 0 9 1\n\0\n"s, "gp2", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ModelFiles m;
        MessageCapture messages;
        m.dir.write("M_.gp", c.gp);
        if (!c.gp2.empty()) m.dir.write("M_.gp2", c.gp2);
        ASSERT_EQ(ChangeOrAddRealGlobalParamValue("host", 1.0, 1), 0);
        EXPECT_EQ(VkrReadGPFile(nullptr), -102);
        const std::string holding = m.dir.file(std::string("M_.") + c.holding);
        // The NUL byte is reported with its file and line, then the read fails and names that
        // file.
        EXPECT_EQ(messages.err(), "\nFile '" + holding + "' holds a NUL byte at line " + std::to_string(c.line) +
                                      ".\n####### ReadGlobalParamFile: Failed to read global parameters for '" +
                                      m.dir.path() + "' / 'M' ('')\nThe global-parameter file '" + holding +
                                      "' could not be read.\nError in function VkrReadGPFile\n\n");
        EXPECT_EQ(GetNumberOfIntAndRealTokensInGlobalParameters(), 1);  // the host's alone
        EXPECT_EQ(m.gps()->textCount, 0);
    }
    // The XML parser refuses the byte itself, straight to standard error.
    ModelFiles m;
    MessageCapture messages;
    m.dir.write("M_.vkrgp", "<GLOBAL_PARAMS_LIST>\n<PARAMETER><TYPE>3</TYPE><VARNAME>tag</VARNAME>\n"
                            "<VALUE>st\0p</VALUE></PARAMETER>\n</GLOBAL_PARAMS_LIST>\n"s);
    testing::internal::CaptureStderr();
    EXPECT_EQ(VkrReadGPFile(nullptr), -102);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "not well-formed (invalid token) at line 3\n");
    EXPECT_EQ(messages.err(), "####### ReadGlobalParamFile: Failed to read global parameters for '" + m.dir.path() +
                                  "' / 'M' ('')\nThe global-parameter file '" + m.dir.file("M_.vkrgp") +
                                  "' could not be read.\nError in function VkrReadGPFile\n\n");
    EXPECT_EQ(m.gps()->textCount, 0);
}

// What looks like a name in an expression but is read as something else
// makes no cycle, and neither does a parameter named before it is defined.
TEST(GlobalParams, WordsThatAreNoReferencesMakeNoCycle) {
    ModelFiles m;
    MessageCapture messages;
    // sin(1) is a call and pi is the constant, so neither names the parameters sin and pi. In 1.e5
    // the e5 is an exponent, so none of these pairs forms a cycle.
    m.dir.write("M_.gp", "# integer parameters\n# real parameters\n"
                         "x X sin(1) 0 9 1 m\nsin S x 0 9 1 m\n"
                         "y Y pi*2 0 9 1 m\npi P y 0 9 1 m\n"
                         "z Z 1.e5+w 0 9 1 m\ne5 E z 0 9 1 m\nw W 1 0 9 1 m\n");
    ASSERT_EQ(VkrReadGPFile(nullptr), 0);
    char message[VKR_GP_MESSAGE_SIZE];
    EXPECT_EQ(VkrEvalGlobalParamList(nullptr, 1, message), -200);  // z comes before w
    // sin = x = sin(1) and pi = y = 2π. z refers to w, which is listed after it, so z has no
    // value.
    EXPECT_EQ(numeric("sin"), std::sin(1.0));
    EXPECT_EQ(numeric("pi"), 2 * M_PI);
    double v = 0;
    EXPECT_EQ(getGlobalParamValueByName("z", &v), 0);
    EXPECT_EQ(messages.err().find("cycle"), std::string::npos);
}

// The cycle check reads an expression as the parser does, blanks left out:
// a function name before a blank and its bracket, pi or an exponent written
// apart name no parameter, and a name written apart does.
TEST(GlobalParams, CycleCheckReadsNamesAsTheParserDoes) {
    struct Case {
        const char *what;
        // Numeric XML parameters, the cycle expected in the refusal (or "" when the file is read),
        // and the values to check after evaluation.
        std::vector<std::pair<const char *, const char *>> params;  // numeric: name, value
        std::string refusal;                                       // "": read and evaluated
        std::vector<std::pair<const char *, double>> values;
    } cases[] = {
        {"a function named before a blank", {{"max", "max (1, 2)"}}, "", {{"max", 2}}},
        {"a parameter named as the function it calls",
         {{"b", "4"}, {"a", "SQRT (b) + 1"}, {"sqrt", "a*3"}}, "", {{"a", 3}, {"sqrt", 9}}},
        {"an exponent written apart", {{"e3", "2 e3"}}, "", {{"e3", 2000}}},
        {"pi written apart", {{"i", "2 * p i"}}, "", {{"i", 2 * M_PI}}},
        {"a name written apart names itself", {{"ab", "a b + 1"}}, "ab -> ab", {}},
        {"names written apart name each other", {{"x1", "y 1 * 2"}, {"y1", "x 1"}}, "x1 -> y1 -> x1", {}},
    };
    // max (1, 2) = 2. SQRT (b) calls the function, so a = 2 + 1 = 3 and sqrt = 3·3 = 9, with no
    // cycle. 2 e3 = 2000 and p i is pi, but a b reads ab, which names itself, and y 1 and x 1 read
    // y1 and x1.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ModelFiles m;
        MessageCapture messages;
        std::string xml = "<GLOBAL_PARAMS_LIST>\n";
        for (const auto &[name, value] : c.params)
            xml += std::string("<PARAMETER><TYPE>1</TYPE><VARNAME>") + name + "</VARNAME><VALUE>" + value +
                   "</VALUE></PARAMETER>\n";
        m.dir.write("M_.vkrgp", xml + "</GLOBAL_PARAMS_LIST>\n");
        const int read = VkrReadGPFile(nullptr);
        // A refused file keeps no parameter, and the case stops there.
        if (!c.refusal.empty()) {
            EXPECT_EQ(read, -102);
            EXPECT_EQ(messages.err(), "Global parameter cycle in file '" + m.dir.file("M_.vkrgp") + "': " + c.refusal +
                                          "\nError in function VkrReadGPFile\n\n");
            EXPECT_EQ(GetNumberOfIntAndRealTokensInGlobalParameters(), 0);
            continue;
        }
        EXPECT_EQ(read, 0) << messages.err();
        // Without a successful read there is nothing to evaluate, so the case ends after the
        // failed expectation.
        if (read != 0) continue;
        char message[VKR_GP_MESSAGE_SIZE];
        EXPECT_EQ(VkrEvalGlobalParamList(nullptr, 1, message), 0) << messages.err();
        // Near equality is used, since values such as 2π come from the parser's arithmetic.
        for (const auto &[name, value] : c.values) EXPECT_DOUBLE_EQ(numeric(name), value) << name;
        EXPECT_EQ(messages.err(), "");
    }
}

// Text parameters that name each other without a cycle are read: a chain
// in any case, and a placeholder of a later parameter, which stays as it
// stands.
TEST(GlobalParams, TextsThatFormNoCycleAreRead) {
    ModelFiles m;
    MessageCapture messages;
    // t1 = a/b, and t2 = a/b + /c + a = a/b/ca. later is read before t3 has a value, so it keeps
    // ${t3}!; t3 then copies t2.
    m.dir.write("M_.gp", "# integer parameters\n# real parameters\n# text parameters\n"
                         "t0 T a d\nt1 T ${T0}/b d\nt2 T ${t1}/c${t0} d\nlater T ${t3}! d\nt3 T ${t2} d\n");
    ASSERT_EQ(VkrReadGPFile(nullptr), 0) << messages.err();
    char message[VKR_GP_MESSAGE_SIZE];
    EXPECT_EQ(VkrEvalGlobalParamList(nullptr, 1, message), 0);
    EXPECT_EQ(text("t2"), "a/b/ca");
    EXPECT_EQ(text("t3"), "a/b/ca");
    EXPECT_EQ(text("later"), "${t3}!");
    // No cycle is found, and nothing is printed.
    EXPECT_EQ(messages.err(), "");
}

// A text whose value holds its own placeholder is read and keeps the
// placeholder, the substitution passing it over; its recursion warning
// names it. Only texts that name each other refuse the file.
TEST(GlobalParams, TextsThatNameThemselvesAreRead) {
    struct Case {
        const char *what;
        const char *file, *content;
        // Each case gives a file, the values expected after evaluation, substitutions into new
        // strings, and the recursion warnings.
        std::vector<std::pair<const char *, const char *>> values;  // name, value
        std::vector<std::pair<const char *, const char *>> substitutions;
        std::string warnings;
    } cases[] = {
        {"twice, beside another text", "M_.gp",
         "# integer parameters\n# real parameters\n# text parameters\ntag L step step\n"
         "SELF t ${SELF}/x ${SELF}/x\n",
         {{"SELF", "${SELF}/x"}, {"tag", "step"}},
         {{"${self}-${TAG}", "${self}-step"}},
         "Potential infinite recursion in global parameter 'SELF' which value is '${SELF}/x'\n"},
        {"in another case", "M_.vkrgp",
         "<GLOBAL_PARAMS_LIST>\n<PARAMETER><TYPE>3</TYPE><VARNAME>tag</VARNAME><VALUE>a ${TAG} b</VALUE>"
         "</PARAMETER>\n</GLOBAL_PARAMS_LIST>\n",
         {{"tag", "a ${TAG} b"}},
         {{"${Tag}", "${Tag}"}},
         "Potential infinite recursion in global parameter 'tag' which value is 'a ${TAG} b'\n"},
        {"beside a chain of others, one of them naming it", "M_.gp",
         "# integer parameters\n# real parameters\n# text parameters\nt0 T a d\n"
         "t1 T ${t0}/${t1} d\nt2 T ${t1}+ d\n",
         {{"t1", "a/${t1}"}, {"t2", "${t1}+"}},
         {{"${t2}", "${t1}+"}},
         "Potential infinite recursion in global parameter 't1' which value is 'a/${t1}'\n"},
    };
    // A placeholder naming a text that names itself is left as written, so t2 keeps ${t1}+ rather
    // than taking a/${t1}. The warning names t1 alone.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ModelFiles m;
        MessageCapture messages;
        m.dir.write(c.file, c.content);
        ASSERT_EQ(VkrReadGPFile(nullptr), 0) << messages.err();
        char message[VKR_GP_MESSAGE_SIZE];
        EXPECT_EQ(VkrEvalGlobalParamList(nullptr, 1, message), 0);
        for (const auto &[name, value] : c.values) EXPECT_EQ(text(name), value) << name;
        for (const auto &[in, out] : c.substitutions) EXPECT_EQ(substituted(in), out) << in;
        // Reading and evaluating print nothing; the one warning per case comes from
        // WarnTextRecursivity.
        EXPECT_EQ(messages.err(), "");
        WarnTextRecursivity();
        EXPECT_EQ(messages.err(), c.warnings);
    }
}

TEST(GlobalParams, ClearedAtTheEndOfTheRun) {
    ModelFiles m;
    m.dir.write("M_.gp", "# integer parameters\nn N 1 0 2 1\n");
    ASSERT_EQ(VkrReadGPFile(nullptr), 0);
    EXPECT_EQ(GetNumberOfIntAndRealTokensInGlobalParameters(), 1);
    // VkrCallAtEnd clears the parameters and resets readFlag to 0, the flag that otherwise stops
    // the files being read again.
    VkrCallAtEnd(0);
    EXPECT_EQ(GetNumberOfIntAndRealTokensInGlobalParameters(), 0);
    EXPECT_EQ(m.gps()->readFlag, 0);
}

}  // namespace
