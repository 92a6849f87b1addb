// Hostile input through the exports, one case per child process with a time
// limit: data lines of huge sums, deep brackets and long arguments lists,
// texts that grow by substitution, numbers a run cannot use, steps that
// cannot be counted, runs that cannot reach their final time or make no
// progress, broken side files. Each case ends with its result and message,
// in time and within a file size limit, without a crash or a sanitizer
// report.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "interfaces/plxrunner/vkr_plxrunner.h"
#include "tests/model/child_process.h"
#include "tests/model/test_model_library.h"
#include "tests/runtime/file_bytes.h"
#include "tests/runtime/temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned kCpuSeconds = 60;  // per case, sanitizers included; CPU time bounds the work
constexpr rlim_t kFileBytes = 64 << 20;  // per file written by a case
constexpr int kTstopLine = 14;     // STP0 tstop, the 15th parameter
constexpr int kLabelLine = 3;      // SRC0 label, a text
constexpr int kMassLine = 5;       // MSD0 mass
constexpr int kStiffnessLine = 6;  // MSD0 stiffness
constexpr int kDampingLine = 7;    // MSD0 damping

std::string repeat(const std::string &s, int n)
{
    std::string r;
    r.reserve(s.size() * size_t(n));
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

void setDataLine(const fs::path &dir, int index, const std::string &text)
{
    std::ifstream in(dir / "testmodel_.data");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    lines.at(size_t(index)) = text;
    std::ofstream out(dir / "testmodel_.data", std::ios::binary);
    for (const std::string &l : lines) out << l << '\n';
}

void write(const fs::path &file, const std::string &text) { std::ofstream(file, std::ios::binary) << text; }

// The global parameters of the test model as an XML file, with more after them.
std::string gpXml(const std::string &more)
{
    auto p = [](int type, const char *name, const char *value) {
        return std::string("<PARAMETER EVAL_ORDER=\"1\"><TYPE>") + std::to_string(type) + "</TYPE><VARNAME>" +
               name + "</VARNAME><VALUE>" + value + "</VALUE></PARAMETER>\n";
    };
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE GP>\n<GLOBAL_PARAMS_LIST>\n" +
           p(2, "nsense", "1") + p(1, "famp", "2.0") + p(1, "tdelay", "0.25") + p(1, "mass", "1.5") +
           p(3, "tag", "step") + more + "</GLOBAL_PARAMS_LIST>\n";
}

// The library, loaded in the child only: each case starts from a fresh one.
void *library()
{
    static void *lib = dlopen((vkrtest::testModelDir() / "testmodel.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    return lib;
}

template <typename F>
F fn(const char *name)
{
    return reinterpret_cast<F>(dlsym(library(), name));
}
#define CALL(name) fn<decltype(&::name)>(#name)

void names(const fs::path &dir)
{
    CALL(_constructFileNames)((dir / "testmodel_").c_str(), nullptr);
    CALL(_changeResultFileName)((dir / "run.results").c_str());
}

void release()
{
    CALL(PLXRUNTerminate)();
    CALL(VKRSignalModelUnload)();
}

// A fixed-step run to 0.05 in steps of 0.01: 0, or where it failed (10
// set-up, 11 initialisation, 12 a step).
int fixedRun(const fs::path &dir, double step = 0.001, double tinc = 0.01, unsigned runBits = 0)
{
    names(dir);
    if (CALL(VKRSetFinalTime)(0.05) != 1) return 10;
    if (CALL(VKRSetUpFixedStepSolver2)(0.0, 0.0, runBits, 1, 2, step, tinc) != 0) return 11;
    for (int k = 1; k <= 5; ++k)
        if (CALL(PLXRUNdoAStep2)(0.01 * k, 0.0, nullptr, nullptr) != 0) return 12;
    return 0;
}

// A variable-step run to 0.05 in communication steps of 0.01, which reads
// the linear-analysis request: 0, or where it failed (10 set-up, 11
// initialisation, 12 a step).
int variableRun(const fs::path &dir)
{
    names(dir);
    if (CALL(VKRSetFinalTime)(0.05) != 1) return 10;
    if (CALL(PLXRUNInitModel)(0.0, 0.01, 0.01, 1e-6, 0, 2, 0, 0, 8u, 0, 0.0, nullptr, nullptr) != 0) return 11;
    for (int k = 1; k <= 5; ++k)
        if (CALL(PLXRUNdoAStep2)(0.01 * k, 0.0, nullptr, nullptr) != 0) return 12;
    return 0;
}

// Initialisation of a variable-step run (0, or 1 when refused).
int initModel(double start, double maxStep = 0.01, unsigned runBits = 8u)
{
    return CALL(PLXRUNInitModel)(start, 0.01, maxStep, 1e-6, 0, 2, 0, 0, runBits, 0, 0.0, nullptr, nullptr);
}

int step(double t) { return CALL(PLXRUNdoAStep2)(t, 0.0, nullptr, nullptr); }

// The record count at the head of a results file.
int storedRecords(const fs::path &results) { return vkrtest::intAt(vkrtest::slurp(results), 0); }

void printParam(int index)
{
    double v = NAN;
    CALL(VKRGetParam_double)(index, &v);
    std::printf("\nvalue=%.17g\n", v);
}

// Steps to 2 and to 1e9 with the final time at 0.05; the records stored
// are printed.
int stepsPastTheFinalTime(const fs::path &dir, bool fixed)
{
    names(dir);
    CALL(VKRSetFinalTime)(0.05);
    int r = fixed ? CALL(VKRSetUpFixedStepSolver)(0.0, 0.0, 2, 4, 0.001, 0.01) : initModel(0.0);
    r = r * 100 + step(2.0) * 10 + step(1e9);
    release();
    std::printf("\nrecords=%d\n", storedRecords(dir / "run.results"));
    return r;
}

// A fixed-step run to 0.05, then a continuation (run bits 8 and over: a
// variable-step one) after a NaN was written into the last record at
// `column` (0 the time); whether the file stayed as it was is printed.
int continueDamaged(const fs::path &dir, int column, unsigned runBits)
{
    if (fixedRun(dir) != 0) return 99;
    release();
    const fs::path results = dir / "run.results";
    std::vector<char> bytes = vkrtest::slurp(results);
    const double nan = NAN;
    std::memcpy(bytes.data() + bytes.size() - size_t(10 - column) * 8, &nan, 8);
    std::ofstream(results, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    int r = 0;
    if (runBits & 8u) {
        names(dir);
        CALL(VKRSetFinalTime)(0.1);
        if (initModel(0.0, 0.01, runBits) != 0) r = 11;
    } else {
        r = fixedRun(dir, 0.001, 0.01, runBits);
    }
    std::printf("\nunchanged=%d\n", vkrtest::slurp(results) == bytes ? 1 : 0);
    return r;
}

struct Case {
    const char *name;
    std::function<void(const fs::path &)> prepare;  // in the parent, on a copy of the data set
    std::function<int(const fs::path &)> run;       // in the child; its result is printed
    int result;
    std::vector<std::string> messages;  // each must appear in the output
};

int plainRun(const fs::path &dir)
{
    int r = fixedRun(dir);
    printParam(kTstopLine);
    return r;
}

void none(const fs::path &) {}

std::vector<Case> cases()
{
    const std::string tooDeep =
        "Expression of parameter 15 of STP0 instance 1 nested more than 200 levels deep.";
    return {
        {"100,000 chained sums", [](const fs::path &d) { setDataLine(d, kTstopLine, repeat("1+", 99999) + "1.5"); },
         plainRun, 0, {"value=100000.5"}},
        {"max of 50,000 arguments",
         [](const fs::path &d) {
             std::string args;
             for (int i = 1; i <= 50000; ++i) args += (i > 1 ? "," : "") + std::to_string(i % 977);
             setDataLine(d, kTstopLine, "max(" + args + ")");
         },
         plainRun, 0, {"value=976"}},
        {"100,000 nested brackets",
         [](const fs::path &d) { setDataLine(d, kTstopLine, repeat("(", 100000) + "1" + repeat(")", 100000)); },
         plainRun, 11, {tooDeep, "Check parameters of STP0 instance 1."}},
        {"brackets nested to the limit",
         [](const fs::path &d) { setDataLine(d, kTstopLine, repeat("(", 200) + "7" + repeat(")", 200)); },
         plainRun, 0, {"value=7"}},
        {"function calls nested past the limit",
         [](const fs::path &d) { setDataLine(d, kTstopLine, repeat("abs(", 300) + "2" + repeat(")", 300)); },
         plainRun, 11, {tooDeep}},
        {"100,000 powers", [](const fs::path &d) { setDataLine(d, kTstopLine, repeat("1^", 100000) + "3"); },
         plainRun, 0, {"value=1"}},
        {"100,000 signed factors",
         [](const fs::path &d) { setDataLine(d, kTstopLine, "2" + repeat("*-1", 100000)); }, plainRun, 0,
         {"value=2"}},
        {"a number past the double range",
         [](const fs::path &d) { setDataLine(d, kStiffnessLine, "1e400"); }, plainRun, 11,
         {"Cannot extract a valid token from the string", "Check parameters of MSD0 instance 1."}},
        {"a text line of 20 MB", [](const fs::path &d) { setDataLine(d, kLabelLine, std::string(20000000, 'x')); },
         plainRun, 0, {}},
        {"texts repeating each other",
         [](const fs::path &d) {
             std::string more = "<PARAMETER><TYPE>3</TYPE><VARNAME>T0</VARNAME><VALUE>0123456789</VALUE></PARAMETER>\n";
             for (int k = 1; k <= 12; ++k) {
                 std::string prev = "${T" + std::to_string(k - 1) + "}";
                 more += "<PARAMETER><TYPE>3</TYPE><VARNAME>T" + std::to_string(k) + "</VARNAME><VALUE>" +
                         repeat(prev, 4) + "</VALUE></PARAMETER>\n";
             }
             write(d / "testmodel_.vkrgp", gpXml(more));
         },
         // As a recursion warning, the message does not stop the run.
         plainRun, 0, {"Global parameter 'T8' makes a text longer than 1048576 characters"}},
        {"40,000 numeric global parameters",
         [](const fs::path &d) {
             std::ostringstream more;
             more << "<PARAMETER><TYPE>1</TYPE><VARNAME>g0</VARNAME><VALUE>1</VALUE></PARAMETER>\n";
             for (int i = 1; i < 40000; ++i)
                 more << "<PARAMETER><TYPE>1</TYPE><VARNAME>g" << i << "</VARNAME><VALUE>G" << i - 1
                      << "+1</VALUE></PARAMETER>\n";
             write(d / "testmodel_.vkrgp", gpXml(more.str()));
             setDataLine(d, kTstopLine, "g39999");
         },
         plainRun, 0, {"value=40000"}},
        {"a numeric global parameter without a value",
         [](const fs::path &d) {
             write(d / "testmodel_.vkrgp",
                   gpXml("<PARAMETER><TYPE>1</TYPE><VARNAME>novalue</VARNAME></PARAMETER>\n"));
         },
         plainRun, 0, {"Global parameter 'novalue' has no value."}},
        {"an analysis request of 2^31-1 times",
         [](const fs::path &d) { write(d / "testmodel_.la", "2147483647\n0.02\n0 fixed states\n0\n1\n4\n"); },
         variableRun, 0, {"Can't read linear analysis file\n"}},
        {"an analysis request of 10^8 algebraic unknowns",
         [](const fs::path &d) { write(d / "testmodel_.la", "1\n0.02\n0 fixed states 100000000\n0\n1\n4\n"); },
         variableRun, 0, {"fixed states in linear analysis file\n"}},
        {"an analysis request with a time that is not a number",
         [](const fs::path &d) { write(d / "testmodel_.la", "3\n0.01\nnan\n0.03\n0 fixed states\n0\n1\n4\n"); },
         variableRun, 0, {"testmodel_.la' holds 'nan' at line 3, which is not a number.\n"}},
        {"a print interval of 1e-300", none, [](const fs::path &d) { return fixedRun(d, 0.001, 1e-300); }, 11,
         {"VKRSetUpFixedStepSolver: the print interval (1e-300) divides the run from 0 to 0.05 into more "
          "pieces than can be counted."}},
        {"a fixed step of 1e-300", none, [](const fs::path &d) { return fixedRun(d, 1e-300); }, 11,
         {"VKRSetUpFixedStepSolver: the step (1e-300) divides the run"}},
        {"a fixed step that is not a number", none, [](const fs::path &d) { return fixedRun(d, NAN); }, 11,
         {"VKRSetUpFixedStepSolver: the step (nan) is not a finite number."}},
        {"a parameter set to NaN", none,
         [](const fs::path &d) {
             names(d);
             CALL(VKRSetFinalTime)(0.05);
             int r = CALL(VKRSetParam_double)(5, NAN);
             printParam(5);
             return r;
         },
         0, {"VKRSetParam_double: the value (nan) is not a finite number.", "value=0\n"}},
        {"a final time that is not a number", none,
         [](const fs::path &d) {
             names(d);
             return CALL(VKRSetFinalTime)(NAN);
         },
         0, {"VKRSetFinalTime: the final time (nan) is not a finite number."}},
        {"steps to NaN and infinity", none,
         [](const fs::path &d) {
             if (int r = fixedRun(d)) return r;
             int nan = CALL(PLXRUNdoAStep2)(NAN, 0.0, nullptr, nullptr);
             int inf = CALL(PLXRUNdoAStep2)(HUGE_VAL, 0.0, nullptr, nullptr);
             int next = CALL(PLXRUNdoAStep2)(0.06, 0.0, nullptr, nullptr);
             return nan * 100 + inf * 10 + next;
         },
         110, {"PLXRUNdoAStep2: the end time (nan) is not a finite number.",
               "PLXRUNdoAStep2: the end time (inf) is not a finite number."}},
        {"a stored time that is not a number", none, [](const fs::path &d) { return continueDamaged(d, 0, 1u); },
         11, {"holds the time nan,\ncannot perform continuation run.", "unchanged=1"}},
        {"a stored value that is not a number", none, [](const fs::path &d) { return continueDamaged(d, 8, 9u); },
         11, {"holds the value nan for variable 7 (RLY0 instance 1 count) in its last record,\n"
              "cannot perform continuation run.",
              "unchanged=1"}},
        {"a mass of 1e-320", [](const fs::path &d) { setDataLine(d, kMassLine, "1e-320"); }, variableRun, 11,
         {"The run cannot start at time 0: the derivative of state 2 (MSD0 instance 1 v) is not a finite number "
          "(-inf)."}},
        {"old final values from a cut results file", none,
         [](const fs::path &d) {
             if (fixedRun(d) != 0) return 99;
             release();
             fs::resize_file(d / "run.results", fs::file_size(d / "run.results") - 20);
             return fixedRun(d, 0.001, 0.01, 2);
         },
         0, {"cannot use old final values: the run starts from the initial values and replaces the file."}},
        {"a save-flag file without a number", [](const fs::path &d) { write(d / "testmodel_.ssf", "yes\nno\n"); },
         plainRun, 0, {"no save flag can be read from"}},
        {"an option file with a word for a number",
         [](const fs::path &d) {
             write(d / "testmodel_.sim", "0.0 1.0 every 0.01 1e-6 0.001 2 0.1\n0 2 0 1 8 0 0 0 0 0\n");
         },
         plainRun, 10, {"holds 'every' at value 3 (print interval) on line 1, which is not a number."}},
        // Runs that could never reach their final time: refused, where they
        // once wrote records at the final time without end.
        {"a start after the final time", none,
         [](const fs::path &d) {
             names(d);
             CALL(VKRSetFinalTime)(1.0);
             return initModel(2.0) * 10 + step(2.01);
         },
         11, {"The start time (2) lies after the final time (1)."}},
        {"a fixed-step start after the final time", none,
         [](const fs::path &d) {
             names(d);
             CALL(VKRSetFinalTime)(1.0);
             return CALL(VKRSetUpFixedStepSolver)(2.0, 0.0, 1, 2, 0.001, 0.01) * 10 + step(2.01);
         },
         11, {"The start time (2) lies after the final time (1)."}},
        {"a continuation stored after the final time", none,
         [](const fs::path &d) {
             if (fixedRun(d) != 0) return 99;
             release();
             const std::vector<char> bytes = vkrtest::slurp(d / "run.results");
             names(d);
             CALL(VKRSetFinalTime)(0.03);
             int r = initModel(0.0, 0.01, 9u) * 10 + step(0.04);
             release();
             std::printf("\nunchanged=%d\n", vkrtest::slurp(d / "run.results") == bytes ? 1 : 0);
             return r;
         },
         11, {"The continuation run would start at 0.05, the last time in the results file, after the final time "
              "(0.03).",
              "unchanged=1"}},
        // Final time 0.05: nothing is integrated after it, by either solver.
        {"steps past the final time", none, [](const fs::path &d) { return stepsPastTheFinalTime(d, false); }, 0,
         {"records=6\n"}},
        {"fixed steps past the final time", none, [](const fs::path &d) { return stepsPastTheFinalTime(d, true); },
         0, {"records=6\n"}},
        {"a maximum step of 0", none,
         [](const fs::path &d) {
             names(d);
             CALL(VKRSetFinalTime)(1.0);
             return initModel(0.0, 0.0) * 10 + step(0.01);
         },
         11, {"The maximum step (0) of a variable-step run must be positive."}},
        // Steps of 1e-16 s and a restart every fifty: a million steps move
        // the time by 1e-10 s, and the interval is given up.
        {"a stiffness of 1e30", [](const fs::path &d) { setDataLine(d, kStiffnessLine, "1e30"); },
         [](const fs::path &d) {
             names(d);
             CALL(VKRSetFinalTime)(1.0);
             return initModel(0.0) * 10 + step(0.01);
         },
         1, {"1000000 steps taken before reaching tout",
             "The communication interval from 0 to 0.01 is given up at t=",
             ": the 1000000 steps since t=0 advanced the time by ",
             ", not more than a millionth of the run (1e-06); "}},
        // A spring of 1e10 N/m takes about 1.1 million steps and 30,000
        // restarts per second, and advances steadily: one interval of 1.2 s
        // is not given up.
        {"a stiffness of 1e10 in one long interval", [](const fs::path &d) { setDataLine(d, kStiffnessLine, "1e10"); },
         [](const fs::path &d) {
             names(d);
             CALL(VKRSetFinalTime)(1.2);
             return initModel(0.0) * 10 + step(1.2);
         },
         0, {}},
        // A negative damping by Runge-Kutta 4: the states grow until they
        // overflow near 0.54 s; the run stops at the first non-finite one.
        {"a damping of -2000 by a fixed step",
         [](const fs::path &d) { setDataLine(d, kDampingLine, "-2000"); },
         [](const fs::path &d) {
             names(d);
             CALL(VKRSetFinalTime)(1.0);
             if (CALL(VKRSetUpFixedStepSolver)(0.0, 0.0, 2, 4, 0.001, 0.01) != 0) return 11;
             int k = 1;
             while (k <= 100 && step(0.01 * k) == 0) ++k;
             release();
             std::printf("\nrecords=%d\n", storedRecords(d / "run.results"));
             return k <= 100 ? 12 : 0;
         },
         12, {") is not a finite number.\n   The model diverges, or the step size (0.001) is too large for it.",
              "records=54\n"}},
        {"the host stand-in with an interval of 1e-300", none,
         [](const fs::path &d) {
             std::string host = (vkrtest::testModelDir().parent_path() / "bin" / "vkrhost").string();
             std::string model = (d / "testmodel_").string();
             std::string lib = (vkrtest::testModelDir() / "testmodel.so").string();
             execl(host.c_str(), host.c_str(), "-m", model.c_str(), "-f", "-e", "0.05", "-i", "1e-300",
                   lib.c_str(), static_cast<char *>(nullptr));
             return 98;
         },
         -2, {"vkrhost: the run from 0 to 0.05 holds more than"}},
    };
}

TEST(HostileInput, EachCaseEndsInTimeWithItsResultAndMessage)
{
    for (const Case &c : cases()) {
        vkrtest::TempDir tmp;
        fs::path dir = tmp.path();
        tmp.copyFrom(vkrtest::testModelDir(), "testmodel_.");
        c.prepare(dir);
        vkrtest::ChildOutcome out = vkrtest::runInChild(vkrtest::ChildLimit::cpu(kCpuSeconds), [&] {
            // A run that writes without end is stopped by the size limit,
            // not by a full disk.
            const rlimit cap{kFileBytes, kFileBytes};
            setrlimit(RLIMIT_FSIZE, &cap);
            int r = c.run(dir);
            std::printf("\nresult=%d\n", r);
            release();
            return 0;
        });
        // A program run in place of the body ends with its own status.
        if (c.result == -2) {
            EXPECT_TRUE(out.exitedWith(2)) << c.name << ": " << out.describe();
        } else {
            EXPECT_TRUE(out.exitedWith(0)) << c.name << ": " << out.describe();
            EXPECT_NE(out.output.find("result=" + std::to_string(c.result) + "\n"), std::string::npos)
                << c.name << ": " << out.describe();
        }
        for (const std::string &m : c.messages)
            EXPECT_NE(out.output.find(m), std::string::npos) << c.name << ": no \"" << m << "\" in\n"
                                                             << out.describe();
    }
}

}  // namespace
