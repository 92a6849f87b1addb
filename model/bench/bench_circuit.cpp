// vkr_bench_circuit: what the shipped circuit costs. Times of one whole
// evaluation, of the 140 Jacobian columns (also in whole-evaluation
// equivalents) and of one Jacobian by whole evaluations, at a state of the
// default run; then the default run itself (the times and tolerance of the
// data set's option file) with its steps, evaluations and Jacobians, and how
// far its final state lies from that of the same run at a tight tolerance,
// and how far the rails, the pump chambers and the drive speed stray from
// that run at any of the print times (both runs record them there, as a
// host's dispatcher takes its records); where SUNDIALS is at hand, the same
// run by CVODE's BDF with its dense difference-quotient Jacobian on the same
// evaluation and the same discontinuity handling, with both runs' final-state
// difference and time ratio. name=value lines; the data set and the circuit
// are read from the build's lib folder (or the folder given as the first
// argument; a second argument replaces the tolerance of the default and the
// CVODE run). The
// files a run writes whatever its options (a start record, a performance
// log) go to a folder of its own, removed at the end.
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "model/bench/watched.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_lifecycle.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_model.h"
#include "runtime/vkr_options.h"
#include "runtime/vkr_paramload.h"
#include "runtime/vkr_numeric.h"
#include "runtime/vkr_stats.h"
#include "runtime/vkr_stop.h"
#include "runtime/vkr_system.h"
#include "runtime/vkr_textbytes.h"
#include "tools/modelgen/catalogue.h"
#include "tools/modelgen/circuit.h"
#include "tools/vkr_cli.h"

#ifdef VKR_HAVE_CVODE
#include <cvode/cvode.h>
#include <nvector/nvector_serial.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>
#endif

namespace {

int quiet(FILE *stream, const char *format, va_list args)
{
    return stream == stdout ? 0 : std::vfprintf(stream, format, args);
}

double now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A system set up from the data set, initialised for a variable-step run
// with the times and tolerance of its option file (or the tolerance given).
// With a writer, the runtime evaluates and hands it each record, as to a
// host's dispatcher.
VKRSystem *start(const std::string &dir, const std::string &out, double tolerance,
                 VkrResWriterHook writer = nullptr)
{
    VKRSystem *s = nullptr;
    bool ok = TelvixInstantiate(&s) == 0 && TelvixSetInputDir(s, dir.c_str()) == 0 &&
              TelvixSetOutputDir(s, out.c_str()) == 0 && TelvixSetBaseFilesName(s, "Harvoldt_", nullptr) == 0 &&
              TelvixSetUp(s, 0) == 0 && TelvixEnableResult(s, 0) == 0;
    if (ok && writer) s->resWriter = writer;
    if (ok) {
        const SimOptions o = *s->options;
        const double tol = tolerance > 0 ? tolerance : o.tolerance;
        ok = TelvixSetParamAsInitModel(s, o.startTime, o.printInterval, o.maxStep, tol, o.errorType, 2, 0, 0, 8u,
                                       o.maxStepLimited) == 0 &&
             TelvixInitialize(s) == 0 && TelvixComputeAtTstart(s, nullptr, nullptr) == 0;
    }
    if (!ok) {
        std::fprintf(stderr, "vkr_bench_circuit: cannot start the circuit from %s\n", dir.c_str());
        return nullptr;
    }
    return s;
}

void finish(VKRSystem *&s)
{
    if (TelvixControlRequest(s, VKR_OP_TERMINATE) == 0) TelvixTerminate(s);
    TelvixRelease(&s);
    SetGlobalSystem(nullptr);
}

// The variables watched at every print time (model/bench/watched.h), found
// in the circuit beside the data set (the build puts the one it built from
// there); false, with a message, when one is missing or that circuit does
// not match the model linked in.
using vkrbench::kPumpChambers;
using vkrbench::kRails;
using vkrbench::kSpeed;
using vkrbench::kWatchedGroups;
constexpr int kMaxWatched = 64;
using Watch = std::array<double, kMaxWatched>;
int g_watchedCount = 0;
int g_watchedNumbers[kMaxWatched];
vkrbench::WatchedGroup g_watchedGroups[kMaxWatched];
bool findWatched(VKRSystem *s, const std::string &dir)
{
    const std::string path = dir + "/harvoldt.cir";
    const char *circuit = path.c_str();
    std::string why;
    std::vector<vkrbench::WatchedVar> watched;
    std::ifstream in(circuit, std::ios::binary);
    if (!in) {
        why = "cannot read the circuit";
    } else {
        std::ostringstream text;
        text << in.rdbuf();
        try {
            const modelgen::Model m =
                modelgen::buildModel(modelgen::builtinCatalogue(), vkr::text::withLfLines(text.str()));
            watched = vkrbench::findWatched(m, why);
            if (m.nVars != s->model->def->nVars) why = "the circuit differs from the model built into the benchmark";
        } catch (const modelgen::CircuitError &e) {
            why = "line " + std::to_string(e.line) + ": " + e.what();
        } catch (const std::exception &e) {
            why = e.what();
        }
    }
    if (watched.size() > size_t(kMaxWatched)) why = "the circuit has more than 64 variables to watch";
    for (const auto &w : watched) {
        // The linked model's own name for the number: a circuit edited
        // since the benchmark was built shows here.
        if (GetVarNumFromFullName(s->model, w.type.c_str(), w.instance, w.name.c_str()) != w.varNum)
            why = "the circuit differs from the model built into the benchmark";
    }
    if (watched.empty() || !why.empty()) {
        std::fprintf(stderr, "vkr_bench_circuit: %s: %s\n", circuit, why.c_str());
        return false;
    }
    g_watchedCount = int(watched.size());
    for (int k = 0; k < g_watchedCount; k++) {
        g_watchedNumbers[k] = watched[k].varNum;
        g_watchedGroups[k] = watched[k].group;
    }
    return true;
}

// The records of the run under way: the watched values at each print time.
std::vector<Watch> *g_records = nullptr;

void recordWatched(VKRSystem *s, double)
{
    Watch values{};
    for (int k = 0; k < g_watchedCount; k++) values[k] = s->vars[g_watchedNumbers[k]];
    g_records->push_back(values);
}

struct LsodaRun {
    bool ok = false;
    double seconds = 0;
    unsigned long long steps = 0, evaluations = 0, jacobians = 0, discontinuities = 0;
    std::vector<double> y, atol, rtol;
    std::vector<Watch> records;  // the watched values at each print time
};

// The data set's run by LSODA from the start to the final time, one
// communication interval per step as a host takes it, recording the watched
// values at the print times.
LsodaRun lsodaRun(const std::string &dir, const std::string &out, double tolerance)
{
    LsodaRun r;
    g_records = &r.records;
    VKRSystem *s = start(dir, out, tolerance, recordWatched);
    if (!s) {
        g_records = nullptr;
        return r;
    }
    const SimOptions o = *s->options;
    const int intervals = (int)std::lround((o.finalTime - o.startTime) / o.printInterval);
    r.records.reserve(size_t(intervals) + 1);  // no allocation while timed
    const double t0 = now();
    r.ok = true;
    for (int k = 1; k <= intervals && r.ok; k++) {
        const double tEnd = k == intervals ? o.finalTime : o.startTime + k * o.printInterval;
        r.ok = TelvixStep(s, 1, tEnd, nullptr, nullptr) == 0;
    }
    r.seconds = now() - t0;
    r.steps = GetNumSteps(s);
    r.evaluations = GetNumFE(s);
    r.jacobians = GetNumJacs(s);
    r.discontinuities = GetNumDisc(s);
    const int n = s->nExplicit;
    r.y.assign(s->y, s->y + n);
    r.atol.resize(n);
    r.rtol.resize(n);
    AssignTolerances(s, r.atol.data(), r.rtol.data(), n);
    finish(s);
    g_records = nullptr;
    return r;
}

// The largest difference of each group of watched values between two runs
// over their common print times.
std::vector<double> largestDifferences(const LsodaRun &a, const LsodaRun &b)
{
    std::vector<double> largest(kWatchedGroups, 0.0);
    const size_t records = std::min(a.records.size(), b.records.size());
    for (size_t r = 0; r < records; r++)
        for (int k = 0; k < g_watchedCount; k++) {
            double &d = largest[g_watchedGroups[k]];
            d = std::max(d, std::fabs(a.records[r][k] - b.records[r][k]));
        }
    return largest;
}

// How far each state of y lies from the reference, in units of the run's
// tolerances at the reference value; sorted, so the last is the largest.
std::vector<double> distances(const std::vector<double> &y, const std::vector<double> &reference,
                              const LsodaRun &run)
{
    std::vector<double> d(y.size());
    for (size_t i = 0; i < y.size(); i++)
        d[i] = std::fabs(y[i] - reference[i]) / (run.atol[i] + run.rtol[i] * std::fabs(reference[i]));
    std::sort(d.begin(), d.end());
    return d;
}

#ifdef VKR_HAVE_CVODE
// The circuit's right-hand side for CVODE: output-mode evaluations, so the
// discrete states stay latched within a step as for any of our integrators.
int rhs(sunrealtype t, N_Vector y, N_Vector ydot, void *data)
{
    auto *s = static_cast<VKRSystem *>(data);
    int flag = 1;
    // A fatal stop must not unwind through CVODE's C frames: it ends the run
    // as an unrecoverable right-hand-side failure.
    try {
        s->eval(s, t, N_VGetArrayPointer(y), N_VGetArrayPointer(ydot), 0, &flag);
    } catch (const vkr::StopSignal &) {
        return -1;
    }
    return 0;
}

struct CvodeRun {
    bool ok = false, stalled = false, stopped = false;
    int status = 0;
    double seconds = 0, reached = 0;
    long steps = 0, evaluations = 0, jacobians = 0, restarts = 0;
    std::vector<double> y;
};

// CVODE under the discontinuity protocol the host gives LSODA: after each
// step a locked evaluation checks for a reported discontinuity; a time event
// is taken at its time, a state event is bisected on CVODE's interpolant of
// the step; the run restarts just after it with a free evaluation (latches
// and states follow) and CVodeReInit. Each communication interval ends at
// a stop time, where the runtime reports the end of the interval as it does
// to LSODA. Twenty state events in a row, each on the first step after the
// restart at the last, stop the run as they stop LSODA's.
CvodeRun cvodeRun(VKRSystem *s)
{
    CvodeRun r;
    const SimOptions o = *s->options;
    const int n = s->nExplicit;
    SUNContext ctx = nullptr;
    if (SUNContext_Create(nullptr, &ctx) != 0) return r;
    N_Vector y = N_VNew_Serial(n, ctx);
    N_Vector yi = N_VNew_Serial(n, ctx);
    std::vector<double> f(n);
    std::copy(s->y, s->y + n, N_VGetArrayPointer(y));
    double t = o.startTime;
    void *mem = CVodeCreate(CV_BDF, ctx);
    SUNMatrix A = SUNDenseMatrix(n, n, ctx);
    SUNLinearSolver LS = SUNLinSol_Dense(y, A, ctx);
    // The states' tolerances as LSODA takes them (one relative tolerance for
    // all in this data set).
    std::vector<double> rtol(n);
    N_Vector atol = N_VNew_Serial(n, ctx);
    AssignTolerances(s, N_VGetArrayPointer(atol), rtol.data(), n);
    bool ok = mem && CVodeInit(mem, rhs, t, y) == CV_SUCCESS &&
              CVodeSVtolerances(mem, rtol[0], atol) == CV_SUCCESS && CVodeSetUserData(mem, s) == CV_SUCCESS &&
              CVodeSetLinearSolver(mem, LS, A) == CV_SUCCESS && CVodeSetMaxNumSteps(mem, 10000000) == CV_SUCCESS &&
              CVodeSetMaxStep(mem, o.maxStep) == CV_SUCCESS;
    // A locked evaluation on the step's interpolant: the flag it reports.
    auto locked = [&](double at) {
        CVodeGetDky(mem, at, 0, yi);
        int flag = 2;
        s->eval(s, at, N_VGetArrayPointer(yi), f.data(), 0, &flag);
        return flag;
    };
    // CVodeReInit clears CVODE's counters: they are summed over the restarts.
    auto tally = [&]() {
        long steps = 0, jacobians = 0;
        CVodeGetNumSteps(mem, &steps);
        CVodeGetNumJacEvals(mem, &jacobians);
        r.steps += steps;
        r.jacobians += jacobians;
    };
    const uint64_t evaluations = GetNumFE(s);
    const double t0 = now();
    const int intervals = (int)std::lround((o.finalTime - t) / o.printInterval);
    bool firstStep = false;
    int inARow = 0;
    try {
        for (int k = 1; k <= intervals && ok; k++) {
            const double tEnd = k == intervals ? o.finalTime : o.startTime + k * o.printInterval;
            s->stepEndTime = tEnd;
            ok = CVodeSetStopTime(mem, tEnd) == CV_SUCCESS;
            while (ok && t < tEnd) {
                const double told = t;
                SetTimeAtLastStep(told);
                r.status = CVode(mem, tEnd, y, &t, CV_ONE_STEP);
                ok = r.status >= 0;
                if (!ok) break;
                int flag = 2;
                s->eval(s, t, N_VGetArrayPointer(y), f.data(), 0, &flag);
                if (!firstStep) inARow = 0;
                if ((flag == 3 || flag == 4) && firstStep && ++inARow == 20) {
                    r.stalled = true;
                    ok = false;
                    break;
                }
                firstStep = false;
                if (flag <= 2) continue;
                double lo = told, hi = t;
                if (flag == 6 || flag == 8) {
                    const double te = flag == 6 ? GetTimeDiscon() : GetTimeSmoothDiscon();
                    if (locked(nextnum(te, -HUGE_VAL)) <= 2) {
                        hi = nextnum(te, HUGE_VAL);
                        flag = 4;
                    } else {
                        hi = te;
                    }
                }
                // A report of 4 is taken where it was seen.
                while (flag != 4) {
                    const double mid = lo + (hi - lo) / 2;
                    if (mid == lo || mid == hi) break;
                    flag = locked(mid);
                    if (flag <= 2) lo = mid;
                    else hi = mid;
                }
                CVodeGetDky(mem, hi, 0, y);
                flag = 0;
                s->eval(s, hi, N_VGetArrayPointer(y), f.data(), 0, &flag);
                t = hi;
                r.restarts++;
                firstStep = true;
                tally();
                ok = CVodeReInit(mem, t, y) == CV_SUCCESS && (t >= tEnd || CVodeSetStopTime(mem, tEnd) == CV_SUCCESS);
            }
        }
    } catch (const vkr::StopSignal &) {
        ok = false;
        r.stopped = true;
    }
    if (r.status == CV_RHSFUNC_FAIL) r.stopped = true;
    r.seconds = now() - t0;
    r.reached = t;
    r.ok = ok;
    tally();
    // Every evaluation, those of the protocol too, as the runtime counts them for LSODA.
    r.evaluations = long(GetNumFE(s) - evaluations);
    r.y.assign(N_VGetArrayPointer(y), N_VGetArrayPointer(y) + n);
    CVodeFree(&mem);
    SUNLinSolFree(LS);
    SUNMatDestroy(A);
    N_VDestroy(atol);
    N_VDestroy(yi);
    N_VDestroy(y);
    SUNContext_Free(&ctx);
    return r;
}
#endif

const char kUsage[] =
    "Usage: vkr_bench_circuit [DATA_DIR [TOLERANCE]]\n"
    "Times the shipped circuit's evaluation and Jacobian columns, then runs its\n"
    "default run (and one at a thousandth of its tolerance) and prints name=value\n"
    "figures. DATA_DIR holds the data set and the circuit harvoldt.cir (default:\n"
    "the build's lib folder); TOLERANCE replaces the option file's tolerance.\n";

// A folder of the benchmark's own in the temporary folder, removed with
// what the runs left there; two benchmarks at once do not share files.
struct OutputDir {
    std::string path;
    OutputDir()
    {
        const char *tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/vkr_bench_circuit.XXXXXX";
        if (mkdtemp(templ.data())) path = templ;
    }
    ~OutputDir()
    {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    OutputDir(const OutputDir &) = delete;
    OutputDir &operator=(const OutputDir &) = delete;
};

}  // namespace

int main(int argc, char **argv)
{
    const vkrcli::Program program{"vkr_bench_circuit", kUsage};
    vkrcli::answerHelp(program, argc, argv);
    if (argc > 3) vkrcli::refuse(program, "too many arguments");
    if (argc > 1 && vkrcli::looksLikeOption(argv[1]))
        vkrcli::refuse(program, std::string("unknown option '") + argv[1] + "'");
    // 0 keeps the option file's tolerance.
    double tolerance = 0.0;
    if (argc > 2) {
        const std::optional<double> given = vkrcli::wholeReal(argv[2]);
        if (!given || *given <= 0)
            vkrcli::refuse(program, std::string("the tolerance must be a positive number, not '") + argv[2] + "'");
        tolerance = *given;
    }
    vkrInstallFprintf(quiet);
    const std::string dir = argc > 1 ? argv[1] : std::string(VKR_BENCH_LIB_DIR);
    const OutputDir outDir;
    if (outDir.path.empty()) {
        std::fprintf(stderr, "vkr_bench_circuit: cannot make a folder for the runs' files: %s\n",
                     std::strerror(errno));
        return 1;
    }
    const std::string &out = outDir.path;

    // Evaluations at a state of the run, the drive under way.
    VKRSystem *s = start(dir, out, tolerance);
    if (!s) return 1;
    if (!findWatched(s, dir)) {
        finish(s);
        return 1;
    }
    const SimOptions o = *s->options;
    const double interval = o.printInterval;
    const double t = o.startTime + 10 * interval;
    for (int k = 1; k <= 10; k++)
        if (TelvixStep(s, 1, o.startTime + k * interval, nullptr, nullptr) != 0) {
            std::fprintf(stderr, "vkr_bench_circuit: the run failed before %g s\n", t);
            return 1;
        }
    const int n = s->nExplicit;
    std::vector<double> y(s->y, s->y + n), f0(n), f(n);
    int flag = 1;
    s->eval(s, t, y.data(), f0.data(), 0, &flag);

    // Each figure is the fastest of several batches: the machine is shared,
    // and the fastest batch is the one least disturbed.
    auto fastest = [](int batches, int reps, auto &&work) {
        double best = HUGE_VAL;
        for (int b = 0; b < batches; b++) {
            const double t0 = now();
            for (int r = 0; r < reps; r++) work();
            best = std::min(best, (now() - t0) / reps);
        }
        return best;
    };
    const double whole = fastest(20, 50, [&] {
        flag = 1;
        s->eval(s, t, y.data(), f.data(), 0, &flag);
    });
    const double columns = fastest(20, 5, [&] {
        for (int k = 0; k < n; k++) {
            std::copy(f0.begin(), f0.end(), f.begin());
            const double yk = y[k];
            y[k] = yk + 1e-6 * std::max(1.0, std::fabs(yk));
            s->columnEval(s, t, y.data(), f.data(), 0, k);
            y[k] = yk;
        }
    });
    const double jacobian = fastest(10, 2, [&] {
        for (int k = 0; k < n; k++) {
            const double yk = y[k];
            y[k] = yk + 1e-6 * std::max(1.0, std::fabs(yk));
            flag = 1;
            s->eval(s, t, y.data(), f.data(), 0, &flag);
            y[k] = yk;
        }
    });
    finish(s);

    std::printf("states=%d\n", n);
    std::printf("evaluation_time_s=%g\n", t);
    std::printf("whole_evaluation_us=%.2f\n", whole * 1e6);
    std::printf("all_columns_us=%.2f\n", columns * 1e6);
    std::printf("all_columns_whole_equivalents=%.2f\n", columns / whole);
    std::printf("jacobian_by_whole_evaluations_us=%.2f\n", jacobian * 1e6);

    // The default run: LSODA from the start to the final time.
    const double runTolerance = tolerance > 0 ? tolerance : o.tolerance;
    const LsodaRun run = lsodaRun(dir, out, tolerance);
    const bool ok = run.ok;
    std::printf("run_final_time_s=%g\n", o.finalTime);
    std::printf("run_tolerance=%g\n", runTolerance);
    std::printf("run_s=%.3f\n", run.seconds);
    std::printf("run_steps=%llu\n", run.steps);
    std::printf("run_evaluations=%llu\n", run.evaluations);
    std::printf("run_jacobians=%llu\n", run.jacobians);
    std::printf("run_discontinuities=%llu\n", run.discontinuities);
    std::printf("run_ok=%d\n", ok ? 1 : 0);

    // The same run at a tolerance a thousand times tighter (1e-8 at most)
    // stands for the exact solution: the default run's final state is that
    // many of its own tolerances away from it. The largest distance, and
    // the median as the typical one.
    const double tightTolerance = std::min(1e-8, runTolerance * 1e-3);
    const LsodaRun tight = lsodaRun(dir, out, tightTolerance);
    std::printf("tight_run_tolerance=%g\n", tightTolerance);
    std::printf("tight_run_s=%.3f\n", tight.seconds);
    std::printf("tight_run_steps=%llu\n", tight.steps);
    std::printf("tight_run_ok=%d\n", tight.ok ? 1 : 0);
    if (ok && tight.ok) {
        const std::vector<double> d = distances(run.y, tight.y, run);
        std::printf("final_state_distance_to_tight_run_in_tolerances=%.3g\n", d[n - 1]);
        std::printf("final_state_median_distance_to_tight_run_in_tolerances=%.3g\n", d[n / 2]);
        // Over the whole run, at the print times: pressures in bar, the
        // speed in rev/min.
        const std::vector<double> largest = largestDifferences(run, tight);
        std::printf("print_times_compared=%zu\n", std::min(run.records.size(), tight.records.size()));
        std::printf("max_rail_diff_bar=%.3g\n", largest[kRails]);
        std::printf("max_pump_chamber_diff_bar=%.3g\n", largest[kPumpChambers]);
        std::printf("max_speed_diff_rpm=%.3g\n", largest[kSpeed]);
    }
#ifdef VKR_HAVE_CVODE
    s = start(dir, out, tolerance);
    if (!s) return 1;
    const CvodeRun c = cvodeRun(s);
    std::printf("cvode_s=%.3f\n", c.seconds);
    std::printf("cvode_steps=%ld\n", c.steps);
    std::printf("cvode_evaluations=%ld\n", c.evaluations);
    std::printf("cvode_jacobians=%ld\n", c.jacobians);
    std::printf("cvode_restarts=%ld\n", c.restarts);
    std::printf("cvode_ok=%d\n", c.ok ? 1 : 0);
    std::printf("cvode_reached_s=%g\n", c.reached);
    std::printf("cvode_status=%d\n", c.status);
    std::printf("cvode_stalled_on_restarts=%d\n", c.stalled ? 1 : 0);
    std::printf("cvode_stopped_by_model=%d\n", c.stopped ? 1 : 0);
    // Both runs must have reached the final time for these to mean anything.
    if (c.ok && ok) {
        // The differences of the states in units of their tolerances.
        const std::vector<double> diff = distances(c.y, run.y, run);
        std::printf("final_state_difference_in_tolerances=%.3g\n", diff[n - 1]);
        std::printf("final_state_median_difference_in_tolerances=%.3g\n", diff[n / 2]);
        std::printf("time_ratio_cvode_to_lsoda=%.3f\n", c.seconds / run.seconds);
    }
    finish(s);
#endif
    return ok ? 0 : 1;
}
