// DASSL through the step-wise driver of implicit models on stiff DAE test
// problems: one communication interval from the start to the end time, at
// two tolerances. One line per run with DASSL's counters and the accuracy
// mescd = -log10(max |y - ref| / (atol/rtol + |ref|)) over the compared
// unknowns; --values adds the final unknowns.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "integrators/vkr_dae.h"
#include "integrators/vkr_daedriver.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_options.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_stats.h"
#include "runtime/vkr_system.h"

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
    // Output at the end of every decade instead of only at the end: DASSL's
    // smallest step is 4 uround max(|t|, |tout|), 8.9e-5 with tout = 1e11.
    bool decades = false;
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
    double mescd = 0.0;
    std::vector<double> y;
};

Run run(const Problem &p, double rtol, double atol)
{
    VKRSystem *system = InitGlobalSystem(p.nexp, 4, p.n, 0);
    SetGlobalSystem(system);
    InitDiscontinuityHandling(system);
    ValidateRuntype(VKR_RUN_DYNAMIC);
    system->residual = residualHook;
    system->residualColumn = residualColumnHook;
    system->resOutput = recordNothing;
    system->firstCall = 0;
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
    std::vector<double> ends;
    if (p.decades)
        for (double e = 1e-5; e < p.tEnd * 1.01; e *= 10.0) ends.push_back(e);
    else
        ends.push_back(p.tEnd);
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
    double worst = 0.0;
    for (int i = 0; i < p.compared; ++i)
        worst = std::fmax(worst, std::fabs(y[i] - p.ref[i]) / (atol / rtol + std::fabs(p.ref[i])));
    r.mescd = -std::log10(worst);
    r.y = y;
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
    vkrInstallFprintf(quietOutput);
    bool values = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--values") == 0) {
            values = true;
        } else {
            std::fprintf(stderr, "usage: %s [--values]\n", argv[0]);
            return 2;
        }
    }
    const double tolerances[2][2] = {{1e-6, 1e-10}, {1e-9, 1e-13}};
    for (const Problem &p : problems()) {
        for (const auto &tol : tolerances) {
            const Run r = run(p, tol[0], tol[1]);
            std::printf("%s rtol=%g atol=%g nst=%d nre=%d nje=%d netf=%d ncfn=%d mescd=%.2f", p.name,
                        tol[0], tol[1], r.nst, r.nre, r.nje, r.netf, r.ncfn, r.mescd);
            if (values) {
                std::printf(" y=");
                for (int i = 0; i < p.n; ++i) std::printf("%s%.17g", i ? "," : "", r.y[i]);
            }
            std::printf("\n");
        }
    }
    return 0;
}
