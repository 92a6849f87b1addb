// vkr_bench_circuit: what the shipped circuit costs. Times of one whole
// evaluation, of the 140 Jacobian columns (also in whole-evaluation
// equivalents) and of one Jacobian by whole evaluations, at a state of the
// default run; then the default run itself with its steps, evaluations and
// Jacobians; where SUNDIALS is at hand, the same run by CVODE's BDF with its
// dense difference-quotient Jacobian on the same evaluation. name=value
// lines; the data set is read from the build's lib folder (or the folder
// given as the first argument).
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/vkr_lifecycle.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_stats.h"
#include "runtime/vkr_system.h"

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

// A system set up from the data set, initialised for a variable-step run.
VKRSystem *start(const std::string &dir, const std::string &out, double interval, double tolerance)
{
    VKRSystem *s = nullptr;
    if (TelvixInstantiate(&s) != 0 || TelvixSetInputDir(s, dir.c_str()) != 0 ||
        TelvixSetOutputDir(s, out.c_str()) != 0 || TelvixSetBaseFilesName(s, "Harvoldt_", nullptr) != 0 ||
        TelvixSetUp(s, 0) != 0 || TelvixEnableResult(s, 0) != 0 ||
        TelvixSetParamAsInitModel(s, 0.0, interval, interval, tolerance, 0, 2, 0, 0, 8u, 0) != 0 ||
        TelvixInitialize(s) != 0 || TelvixComputeAtTstart(s, nullptr, nullptr) != 0) {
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

#ifdef VKR_HAVE_CVODE
// The circuit's right-hand side for CVODE: free evaluations, as a solver
// without the runtime's discontinuity handling sees the model.
int rhs(sunrealtype t, N_Vector y, N_Vector ydot, void *data)
{
    auto *s = static_cast<VKRSystem *>(data);
    int flag = 0;
    s->eval(s, t, N_VGetArrayPointer(y), N_VGetArrayPointer(ydot), 0, &flag);
    return 0;
}

struct CvodeRun {
    bool ok = false;
    int status = 0;
    double seconds = 0, reached = 0;
    long steps = 0, evaluations = 0, jacobians = 0;
    std::vector<double> y;
};

CvodeRun cvodeRun(VKRSystem *s, double finalTime, double interval, double tolerance)
{
    CvodeRun r;
    const int n = s->nExplicit;
    SUNContext ctx = nullptr;
    if (SUNContext_Create(nullptr, &ctx) != 0) return r;
    N_Vector y = N_VNew_Serial(n, ctx);
    std::copy(s->y, s->y + n, N_VGetArrayPointer(y));
    void *mem = CVodeCreate(CV_BDF, ctx);
    SUNMatrix A = SUNDenseMatrix(n, n, ctx);
    SUNLinearSolver LS = SUNLinSol_Dense(y, A, ctx);
    bool ok = mem && CVodeInit(mem, rhs, 0.0, y) == CV_SUCCESS &&
              CVodeSStolerances(mem, tolerance, tolerance) == CV_SUCCESS &&
              CVodeSetUserData(mem, s) == CV_SUCCESS && CVodeSetLinearSolver(mem, LS, A) == CV_SUCCESS &&
              CVodeSetMaxNumSteps(mem, 10000000) == CV_SUCCESS && CVodeSetMaxStep(mem, interval) == CV_SUCCESS;
    const double t0 = now();
    double t = 0;
    const int steps = (int)std::lround(finalTime / interval);
    for (int k = 1; k <= steps && ok; k++) {
        r.status = CVode(mem, k * interval, y, &t, CV_NORMAL);
        ok = r.status >= 0;
    }
    r.seconds = now() - t0;
    r.reached = t;
    r.ok = ok;
    CVodeGetNumSteps(mem, &r.steps);
    long lin = 0;
    CVodeGetNumRhsEvals(mem, &r.evaluations);
    CVodeGetNumLinRhsEvals(mem, &lin);
    r.evaluations += lin;
    CVodeGetNumJacEvals(mem, &r.jacobians);
    r.y.assign(N_VGetArrayPointer(y), N_VGetArrayPointer(y) + n);
    CVodeFree(&mem);
    SUNLinSolFree(LS);
    SUNMatDestroy(A);
    N_VDestroy(y);
    SUNContext_Free(&ctx);
    return r;
}
#endif

}  // namespace

int main(int argc, char **argv)
{
    vkrInstallFprintf(quiet);
    const std::string dir = argc > 1 ? argv[1] : std::string(VKR_BENCH_LIB_DIR);
    const std::string out = "/tmp";
    const double finalTime = 1.0, interval = 0.01, tolerance = 1e-5;

    // Evaluations at a state of the run, the drive under way.
    VKRSystem *s = start(dir, out, interval, tolerance);
    if (!s) return 1;
    const double t = 0.1;
    for (int k = 1; k <= 10; k++)
        if (TelvixStep(s, 1, k * interval, nullptr, nullptr) != 0) {
            std::fprintf(stderr, "vkr_bench_circuit: the run failed before %g s\n", t);
            return 1;
        }
    const int n = s->nExplicit;
    std::vector<double> y(s->y, s->y + n), f0(n), f(n);
    int flag = 1;
    s->eval(s, t, y.data(), f0.data(), 0, &flag);

    const int reps = 200;
    double t0 = now();
    for (int r = 0; r < reps; r++) {
        flag = 1;
        s->eval(s, t, y.data(), f.data(), 0, &flag);
    }
    const double whole = (now() - t0) / reps;

    const int colReps = 20;
    t0 = now();
    for (int r = 0; r < colReps; r++)
        for (int k = 0; k < n; k++) {
            std::vector<double> &col = f;
            std::copy(f0.begin(), f0.end(), col.begin());
            const double yk = y[k];
            y[k] = yk + 1e-6 * std::max(1.0, std::fabs(yk));
            s->columnEval(s, t, y.data(), col.data(), 0, k);
            y[k] = yk;
        }
    const double columns = (now() - t0) / colReps;

    t0 = now();
    for (int r = 0; r < colReps; r++)
        for (int k = 0; k < n; k++) {
            const double yk = y[k];
            y[k] = yk + 1e-6 * std::max(1.0, std::fabs(yk));
            flag = 1;
            s->eval(s, t, y.data(), f.data(), 0, &flag);
            y[k] = yk;
        }
    const double jacobian = (now() - t0) / colReps;
    finish(s);

    std::printf("states=%d\n", n);
    std::printf("whole_evaluation_us=%.2f\n", whole * 1e6);
    std::printf("all_columns_us=%.2f\n", columns * 1e6);
    std::printf("all_columns_whole_equivalents=%.2f\n", columns / whole);
    std::printf("jacobian_by_whole_evaluations_us=%.2f\n", jacobian * 1e6);

    // The default run: LSODA from the start to the final time.
    s = start(dir, out, interval, tolerance);
    if (!s) return 1;
    t0 = now();
    bool ok = true;
    const int steps = (int)std::lround(finalTime / interval);
    for (int k = 1; k <= steps && ok; k++) ok = TelvixStep(s, 1, k * interval, nullptr, nullptr) == 0;
    const double run = now() - t0;
    std::printf("run_final_time_s=%g\n", finalTime);
    std::printf("run_s=%.3f\n", run);
    std::printf("run_steps=%llu\n", (unsigned long long)GetNumSteps(s));
    std::printf("run_evaluations=%llu\n", (unsigned long long)GetNumFE(s));
    std::printf("run_jacobians=%llu\n", (unsigned long long)GetNumJacs(s));
    std::printf("run_discontinuities=%llu\n", (unsigned long long)GetNumDisc(s));
    std::printf("run_ok=%d\n", ok ? 1 : 0);
#ifdef VKR_HAVE_CVODE
    const std::vector<double> lsodaEnd(s->y, s->y + s->nExplicit);
    finish(s);
    s = start(dir, out, interval, tolerance);
    if (!s) return 1;
    const CvodeRun c = cvodeRun(s, finalTime, interval, tolerance);
    double diff = 0;
    for (size_t i = 0; i < c.y.size(); i++) {
        diff = std::max(diff, std::fabs(c.y[i] - lsodaEnd[i]) / (tolerance + tolerance * std::fabs(lsodaEnd[i])));
    }
    std::printf("cvode_s=%.3f\n", c.seconds);
    std::printf("cvode_steps=%ld\n", c.steps);
    std::printf("cvode_evaluations=%ld\n", c.evaluations);
    std::printf("cvode_jacobians=%ld\n", c.jacobians);
    std::printf("cvode_ok=%d\n", c.ok ? 1 : 0);
    std::printf("cvode_reached_s=%g\n", c.reached);
    std::printf("cvode_status=%d\n", c.status);
    // Both runs must have reached the final time for these to mean anything.
    if (c.ok && ok) {
        std::printf("final_state_difference_in_tolerances=%.3g\n", diff);
        std::printf("time_ratio_cvode_to_lsoda=%.3f\n", c.seconds / run);
    }
#endif
    finish(s);
    return ok ? 0 : 1;
}
