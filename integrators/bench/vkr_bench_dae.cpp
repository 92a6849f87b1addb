// The DAE integrators on stiff DAE test problems at two tolerances: DASSL
// through the step-wise driver of implicit models (one communication
// interval from the start to the end time), and DASKR called directly with
// its dense direct method and with its Krylov method preconditioned by the
// incomplete LU. One line per run with the method, the solver's counters,
// the wall-clock time and the accuracy mescd = -log10(max |y - ref| /
// (atol/rtol + |ref|)) over the compared unknowns; --values adds the first
// final unknowns. Problem names as arguments run only those problems.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "integrators/vkr_dae.h"
#include "integrators/sparsekit/vkr_sparsekit.h"
#include "integrators/vkr_daedriver.h"
#include "integrators/vkr_daskr.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_options.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_stats.h"
#include "runtime/vkr_system.h"
#include "tools/vkr_cli.h"

namespace {

using Residual = void (*)(double t, const double *y, const double *yp, double *delta);

struct Problem {
    const char *name;
    int n;
    int nexp;           // differential unknowns first
    double t0, tEnd;
    std::vector<double> y0, yp0;
    Residual residual;
    std::vector<double> ref;
    int compared;       // leading unknowns that take part in mescd
    std::vector<int> algebraic;
    // Output at the end of every decade instead of only at the end: the
    // smallest step of DASSL and DASKR is 4 uround max(|t|, |tout|), 8.9e-5
    // with tout = 1e11, too large for ROBER's early transient.
    bool decades = false;
    bool dassl = true;        // also run by DASSL
    bool daskrDirect = true;  // also run by DASKR with its dense direct method
    int bandwidth = 0;        // half-bandwidth of the preconditioner; 0: no Krylov run
};

Residual g_residual = nullptr;

int residualHook(VKRSystem *system, double t, double *y, double *yp, double *delta, int *)
{
    g_residual(t, y, yp, delta);
    UpFECount(system);
    return 0;
}

int residualColumnHook(VKRSystem *system, double t, double *y, double *yp, double *delta, int)
{
    g_residual(t, y, yp, delta);
    UpFECount(system);
    return 0;
}

void recordNothing(VKRSystem *, double, double *, double *, int *) {}

// ------------------------------------------------------------- problems

void chemakzo(double, const double *y, const double *yp, double *d)
{
    const double k1 = 18.7, k2 = 0.58, k3 = 0.09, k4 = 0.42, K = 34.4, klA = 3.3, Ks = 115.83,
                 p = 0.9, H = 737.0;
    const double sq = std::sqrt(std::fabs(y[1]));
    const double r1 = k1 * std::pow(y[0], 4) * sq;
    const double r2 = k2 * y[2] * y[3];
    const double r3 = k2 / K * y[0] * y[4];
    const double r4 = k3 * y[0] * y[3] * y[3];
    const double r5 = k4 * y[5] * y[5] * sq;
    const double fin = klA * (p / H - y[1]);
    d[0] = -2.0 * r1 + r2 - r3 - r4 - yp[0];
    d[1] = -0.5 * r1 - r4 - 0.5 * r5 + fin - yp[1];
    d[2] = r1 - r2 + r3 - yp[2];
    d[3] = -r2 + r3 - 2.0 * r4 - yp[3];
    d[4] = r2 - r3 + r5 - yp[4];
    d[5] = Ks * y[0] * y[3] - y[5];
}

void rober(double, const double *y, const double *yp, double *d)
{
    d[0] = -0.04 * y[0] + 1e4 * y[1] * y[2] - yp[0];
    d[1] = 0.04 * y[0] - 1e4 * y[1] * y[2] - 3e7 * y[1] * y[1] - yp[1];
    d[2] = y[0] + y[1] + y[2] - 1.0;
}

// Pendulum of length 1 in index-2 form: positions, velocities, and the
// multiplier held by the velocity constraint.
const double kG = 9.81;

void pendulum(double, const double *y, const double *yp, double *d)
{
    d[0] = y[2] - yp[0];
    d[1] = y[3] - yp[1];
    d[2] = -y[4] * y[0] - yp[2];
    d[3] = -y[4] * y[1] - kG - yp[3];
    d[4] = y[0] * y[2] + y[1] * y[3];
}

// theta'' = -g sin(theta) by classical Runge-Kutta with a small fixed step.
std::vector<double> pendulumReference(double theta0, double tEnd)
{
    const int steps = 200000;
    const double h = tEnd / steps;
    double th = theta0, om = 0.0;
    auto f = [](double a) { return -kG * std::sin(a); };
    for (int i = 0; i < steps; ++i) {
        const double k1t = om, k1o = f(th);
        const double k2t = om + 0.5 * h * k1o, k2o = f(th + 0.5 * h * k1t);
        const double k3t = om + 0.5 * h * k2o, k3o = f(th + 0.5 * h * k2t);
        const double k4t = om + h * k3o, k4o = f(th + h * k3t);
        th += h / 6.0 * (k1t + 2 * k2t + 2 * k3t + k4t);
        om += h / 6.0 * (k1o + 2 * k2o + 2 * k3o + k4o);
    }
    return {std::sin(th), -std::cos(th), std::cos(th) * om, std::sin(th) * om};
}

// u_t = u_xx + u_yy on the unit square on an M x M grid with the boundary
// values held at 0 by algebraic equations. Sine modes are eigenvectors of
// the discrete Laplacian, so the semi-discrete solution is known.
const int kHeatM = 50;

void heat(double, const double *u, const double *up, double *d)
{
    const int m = kHeatM;
    const double dx = 1.0 / (m - 1);
    const double c = 1.0 / (dx * dx);
    for (int j = 0; j < m; ++j) {
        for (int i = 0; i < m; ++i) {
            const int k = i + j * m;
            if (i == 0 || j == 0 || i == m - 1 || j == m - 1)
                d[k] = u[k];
            else
                d[k] = up[k] - c * (u[k - 1] + u[k + 1] + u[k - m] + u[k + m] - 4.0 * u[k]);
        }
    }
}

// Two modes (k, l, amplitude) at the start, each decaying at its discrete rate.
std::vector<double> heatSolution(double t)
{
    const int m = kHeatM;
    const double dx = 1.0 / (m - 1);
    const double pi = std::acos(-1.0);
    const double modes[2][3] = {{1, 1, 1.0}, {2, 3, 0.5}};
    std::vector<double> u(static_cast<size_t>(m) * m, 0.0);
    for (const auto &md : modes) {
        const double sk = std::sin(md[0] * pi * dx / 2.0), sl = std::sin(md[1] * pi * dx / 2.0);
        const double lambda = -4.0 / (dx * dx) * (sk * sk + sl * sl);
        const double a = md[2] * std::exp(lambda * t);
        for (int j = 1; j < m - 1; ++j)
            for (int i = 1; i < m - 1; ++i)
                u[i + j * m] += a * std::sin(md[0] * pi * i * dx) * std::sin(md[1] * pi * j * dx);
    }
    return u;
}

std::vector<Problem> problems()
{
    std::vector<Problem> list;
    const double ks = 115.83;
    list.push_back({"CHEMAKZO", 6, 5, 0.0, 180.0,
                    {0.444, 0.00123, 0.0, 0.007, 0.0, ks * 0.444 * 0.007},
                    {},
                    chemakzo,
                    {0.1150794920661702, 0.1203831471567715e-2, 0.1611562887407974,
                     0.3656156421249283e-3, 0.1708010885264404e-1, 0.4873531310307455e-2},
                    6,
                    {0, 0, 0, 0, 0, 1}});
    list.push_back({"ROBER", 3, 2, 0.0, 1e11,
                    {1.0, 0.0, 0.0},
                    {-0.04, 0.04, 0.0},
                    rober,
                    {0.2083340149701255e-07, 0.8333360770334713e-13, 0.9999999791665050e+00},
                    3,
                    {0, 0, 1},
                    true});
    const double theta0 = std::acos(-1.0) / 4.0;
    const double x0 = std::sin(theta0), y0 = -std::cos(theta0);
    const double lambda0 = -kG * y0;  // at rest: lambda = -g y / L^2
    list.push_back({"PENDULUM", 5, 4, 0.0, 3.0,
                    {x0, y0, 0.0, 0.0, lambda0},
                    {0.0, 0.0, -lambda0 * x0, -lambda0 * y0 - kG, 0.0},
                    pendulum,
                    pendulumReference(theta0, 3.0),
                    4,
                    {0, 0, 0, 0, 1}});
    list.back().daskrDirect = false;
    {
        const int m = kHeatM;
        const int n = m * m;
        Problem p{"HEAT2D", n, n, 0.0, 0.1, heatSolution(0.0), {}, heat, heatSolution(0.1), n,
                  std::vector<int>(n, 0)};
        for (int j = 0; j < m; ++j)
            for (int i = 0; i < m; ++i)
                if (i == 0 || j == 0 || i == m - 1 || j == m - 1) p.algebraic[i + j * m] = 1;
        std::vector<double> d(n), zero(n, 0.0);
        heat(0.0, p.y0.data(), zero.data(), d.data());
        p.yp0.assign(n, 0.0);
        for (int k = 0; k < n; ++k)
            if (!p.algebraic[k]) p.yp0[k] = -d[k];
        p.dassl = false;
        p.bandwidth = m;
        list.push_back(p);
    }
    list[0].bandwidth = 5;
    // CHEMAKZO's consistent derivatives at the start.
    std::vector<double> &yp = list[0].yp0;
    yp.assign(6, 0.0);
    std::vector<double> d(6);
    std::vector<double> zero(6, 0.0);
    chemakzo(0.0, list[0].y0.data(), zero.data(), d.data());
    for (int i = 0; i < 5; ++i) yp[i] = d[i];
    return list;
}

struct Run {
    int nst = 0, nre = 0, nje = 0, netf = 0, ncfn = 0;
    int nni = -1, nli = -1;  // not counted by DASSL
    double seconds = 0.0;
    double mescd = 0.0;
    std::vector<double> y;
};

double mescd(const Problem &p, const std::vector<double> &y, double rtol, double atol)
{
    double worst = 0.0;
    for (int i = 0; i < p.compared; ++i)
        worst = std::fmax(worst, std::fabs(y[i] - p.ref[i]) / (atol / rtol + std::fabs(p.ref[i])));
    return -std::log10(worst);
}

// The output times of a run: the end of every decade, or only the end.
std::vector<double> outputTimes(const Problem &p)
{
    std::vector<double> ends;
    if (p.decades)
        for (double e = 1e-5; e < p.tEnd * 1.01; e *= 10.0) ends.push_back(e);
    else
        ends.push_back(p.tEnd);
    return ends;
}

// The problem's system, current, with hooks that run its residual.
VKRSystem *makeSystem(const Problem &p)
{
    VKRSystem *system = InitGlobalSystem(p.nexp, 4, p.n, 0);
    SetGlobalSystem(system);
    InitDiscontinuityHandling(system);
    ValidateRuntype(VKR_RUN_DYNAMIC);
    system->residual = residualHook;
    system->residualColumn = residualColumnHook;
    system->resOutput = recordNothing;
    system->firstCall = 0;
    return system;
}

// DASKR called directly through the problem's output times: the runtime's
// arrays (dense direct method), or the Krylov method with the incomplete
// LU on a band of the problem's half-width, its arrays sized by dspsetup.
Run runDaskr(const Problem &p, double rtol, double atol, bool krylov)
{
    VKRSystem *system = makeSystem(p);
    g_residual = p.residual;

    int n = p.n;
    std::vector<int> ipar(30, 0);
    std::vector<double> rpar(4, 0.0);
    std::vector<int> info(20, 0);
    std::vector<int> iwork(n + 40, 0);
    std::vector<double> rwork(40, 0.0);
    int lrw = 0, liw = 0;
    FillWorkingArrays(ipar.data(), rpar.data(), info.data(), iwork.data(), rwork.data(), &lrw, &liw,
                      n);
    info[6] = 0;  // no largest step
    int lwp = 0, liwp = 0;
    if (krylov) {
        info[11] = 1;
        info[12] = 0;  // the method's own Krylov parameters
        ipar[0] = ipar[1] = p.bandwidth;
        ipar[2] = 5;   // nonzeros per row of the Jacobian
        ipar[3] = 10;  // fill per row of the factors
        ipar[4] = 2;   // ILUTP
        ipar[5] = 10;
        int big = 1 << 30, ierr = 0;
        dspsetup(&n, &big, &big, rpar.data(), ipar.data(), &ierr, &lwp, &liwp);
        if (ierr != 0) std::fprintf(stderr, "dspsetup: ierr=%d\n", ierr);
        const int maxl = std::min(5, n);
        lrw = 61 + 10 * n + (maxl + 3) * n + (maxl + 3) * maxl + lwp + n;
        liw = 40 + n + liwp;
    }
    rwork.assign(lrw, 0.0);
    iwork.assign(liw, 0);
    for (int i = 0; i < n; ++i) iwork[40 + i] = p.algebraic[i] ? -1 : 1;
    iwork[26] = lwp;
    iwork[27] = liwp;
    double rt = rtol, at = atol;
    double t = p.t0;
    std::vector<double> y = p.y0, yp = p.yp0, yleft(n), ypleft(n);
    int idid = 0, nrt = 0, jroot = 0;
    double minStep = 1e30, maxStep = -1e30, tleft = 0.0;
    uint64_t orders[5] = {0, 0, 0, 0, 0};
    const auto start = std::chrono::steady_clock::now();
    for (double tout : outputTimes(p)) {
        ddaskr_(system, &n, &t, y.data(), yp.data(), &tout, info.data(), &rt, &at, &idid,
                rwork.data(), &lrw, iwork.data(), &liw, rpar.data(), ipar.data(),
                reinterpret_cast<DaskrRoutine>(djacilu), reinterpret_cast<DaskrRoutine>(dpsolilu),
                nullptr, &nrt, &jroot, &minStep, &maxStep, orders, &tleft, yleft.data(),
                ypleft.data());
        if (idid != 3) break;
    }
    Run r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (idid != 3) std::fprintf(stderr, "%s: DASKR ended with idid=%d at t=%g\n", p.name, idid, t);
    r.nst = iwork[10];
    r.nre = iwork[11];
    r.nje = iwork[12];
    r.netf = iwork[13];
    r.ncfn = iwork[14];
    r.nni = iwork[18];
    r.nli = iwork[19];
    r.mescd = mescd(p, y, rtol, atol);
    r.y = y;
    DeleteGlobalSystem(&system);
    SetGlobalSystem(nullptr);
    return r;
}

Run run(const Problem &p, double rtol, double atol)
{
    const auto start = std::chrono::steady_clock::now();
    VKRSystem *system = makeSystem(p);
    for (int i = 0; i < p.n; ++i) {
        system->rtolOverride[i] = rtol;
        system->atolOverride[i] = atol;
    }
    double t0 = p.t0, tf = p.tEnd;
    setstarttime_(&t0);
    setfinaltime_(&tf);
    system->stepEndTime = tf;
    g_residual = p.residual;

    std::vector<double> y = p.y0, yp = p.yp0;
    std::vector<int> algebraic = p.algebraic;
    const std::vector<double> ends = outputTimes(p);
    double tinc = ends[0] - p.t0;
    DIntegrateInit(system, p.nexp, p.t0, p.tEnd, tinc, y.data(), yp.data(), 1e30, p.n, nullptr,
                   0.0, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, algebraic.data());
    double t = p.t0;
    for (double tEnd : ends) {
        tinc = tEnd - t;
        recordtinc_(&tinc);
        DSetTout(system, tEnd);
        int stop = 0;
        DIntegrateStep(system, p.nexp, t, tEnd, tinc, y.data(), yp.data(), 1e30, p.n, nullptr,
                       0.0, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 2, 0, 0, algebraic.data(), &stop);
        t = tEnd;
    }

    Run r;
    const int *iwork = vkr_dae::solverIwork(system);
    r.nst = iwork[10];
    r.nre = iwork[11];
    r.nje = iwork[12];
    r.netf = iwork[13];
    r.ncfn = iwork[14];
    r.mescd = mescd(p, y, rtol, atol);
    r.y = y;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    DeleteGlobalSystem(&system);
    SetGlobalSystem(nullptr);
    return r;
}

// The library's progress notes on standard output would break the lines.
int quietOutput(FILE *stream, const char *format, va_list args)
{
    return stream == stdout ? 0 : std::vfprintf(stream, format, args);
}

}  // namespace

int main(int argc, char **argv)
{
    const std::vector<Problem> all = problems();
    std::string usage =
        "Usage: vkr_bench_dae [--values] [PROBLEM...]\n"
        "DASSL and DASKR (dense and Krylov) on stiff DAE test problems at two\n"
        "tolerances, one line per run; --values adds the first final unknowns.\n"
        "PROBLEM runs only the problems named:";
    for (const Problem &p : all) usage += std::string(" ") + p.name;
    usage += "\n";
    const vkrcli::Program program{"vkr_bench_dae", usage.c_str()};
    vkrcli::answerHelp(program, argc, argv);
    vkrInstallFprintf(quietOutput);
    bool values = false;
    std::vector<std::string> chosen;
    for (int i = 1; i < argc; ++i) {
        const bool known = std::any_of(all.begin(), all.end(),
                                       [&](const Problem &p) { return std::strcmp(p.name, argv[i]) == 0; });
        if (std::strcmp(argv[i], "--values") == 0)
            values = true;
        else if (known)
            chosen.push_back(argv[i]);
        else
            vkrcli::refuse(program, std::string("no problem or option '") + argv[i] + "'");
    }
    const double tolerances[2][2] = {{1e-6, 1e-10}, {1e-9, 1e-13}};
    auto print = [values](const Problem &p, const char *method, const double *tol, const Run &r) {
        std::printf("%s method=%s rtol=%g atol=%g nst=%d nre=%d nje=%d netf=%d ncfn=%d", p.name,
                    method, tol[0], tol[1], r.nst, r.nre, r.nje, r.netf, r.ncfn);
        if (r.nni >= 0)
            std::printf(" nni=%d nli=%d", r.nni, r.nli);
        else
            std::printf(" nni=- nli=-");
        std::printf(" time=%.3g mescd=%.2f", r.seconds, r.mescd);
        if (values) {
            std::printf(" y=");
            for (int i = 0; i < std::min(p.n, 6); ++i) std::printf("%s%.17g", i ? "," : "", r.y[i]);
        }
        std::printf("\n");
        std::fflush(stdout);
    };
    for (const Problem &p : all) {
        if (!chosen.empty() && std::find(chosen.begin(), chosen.end(), p.name) == chosen.end()) continue;
        for (const auto &tol : tolerances) {
            if (p.dassl) print(p, "DASSL", tol, run(p, tol[0], tol[1]));
            if (p.daskrDirect) print(p, "DASKR-dense", tol, runDaskr(p, tol[0], tol[1], false));
            if (p.bandwidth > 0) print(p, "DASKR-krylov-ilu", tol, runDaskr(p, tol[0], tol[1], true));
        }
    }
    return 0;
}
