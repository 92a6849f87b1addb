// Flow-law evaluations per second (orifices, volumes, pipe friction, valve
// geometry, flow tables), and the number of heap calls made while
// evaluating, which must be 0. Prints name=value lines.
// Usage: vkr_flow_bench [evaluations per law]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "hydraulics/vkr_flow.h"
#include "hydraulics/vkr_hydraulics.h"
#include "runtime/vkr_registry.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_system.h"
#include "tests/heap_count.h"
#include "tools/vkr_cli.h"

namespace {

// Times a set of flow-law evaluations and counts the heap calls made while they run, using the
// gCounting switch and gHeapCalls counter from tests/heap_count.h. main sets up one fluid and
// creates the pipe, inertia, cell and Cq-table objects once, with sys->firstCall set. It then runs
// n evaluations per law, cycling over precomputed pressures and lifts. It prints a rate per law,
// the heap-call total and a checksum, and exits with 1 if any heap call was counted.
const int kPoints = 1024;
double gPressures[kPoints];
double gLifts[kPoints];
// Every result is added here and printed as the checksum, so the evaluations have an observable
// use.
double gSink = 0;

const double kPi = 3.141592653589793;

}  // namespace

const char kUsage[] =
    "Usage: vkr_flow_bench [EVALUATIONS]\n"
    "Flow-law evaluations per second, each law evaluated EVALUATIONS times\n"
    "(default 1000000), and the heap calls made while evaluating, which must be 0;\n"
    "prints name=value lines.\n";

int main(int argc, char **argv)
{
    const vkrcli::Program program{"vkr_flow_bench", kUsage};
    vkrcli::answerHelp(program, argc, argv);
    if (argc > 2) vkrcli::refuse(program, "too many arguments");
    // Without an argument, each law runs 1000000 times.
    const long n = argc > 1 ? vkrcli::count(program, argv[1], 1, "number of evaluations") : 1000000;
    VKRSystem *sys = InitGlobalSystem(1, 1, 1, 0);
    SetGlobalSystem(sys);
    ValidateRuntype(8);
    for (int i = 0; i < kPoints; ++i) {
        // u is the fractional part of i * 0.61803398875, in [0, 1) since i is never negative. For
        // i = 1, u is about 0.618, giving a pressure near 4.7e5 and a lift near 1.04e-3.
        double u = i * 0.61803398875 - int(i * 0.61803398875);
        gPressures[i] = -2e6 + 4e6 * u;
        gLifts[i] = -0.2e-3 + 2e-3 * u;
    }
    double rho = 850, b = 1.7e9, slope = 0, mu = 0.051, sat = -50000, air = 1, t = 40, poly = 1.4;
    double muAir = 2e-5, high = -90000, low = -95000, muVap = 1e-5, m = 200, airDen = 1.2;
    int fluid = 1;
    fpconbmu2_(&fluid, &rho, &b, &slope, &mu, &sat, &air, &t, &poly, &muAir, &high, &low, &muVap,
               &m, &airDen);
    // Fluid 1 is defined by fpconbmu2_ and selected here. The timed loop selects it again before
    // each evaluation.
    sethdind_(&fluid);

    // Objects made once, as component initialisations and first evaluations do.
    const double area = kPi / 4 * 1e-6, dh = 1e-3, cqmax = 0.7, lambdac = 1000, tube = 2e-3;
    const double D = 0.01, A = kPi / 4 * 1e-4, L = 1, smooth = 0, gh = 0, nu = 6e-5, k = 1e-10;
    const double V0 = 1e-4, dx = 0.1, half = 0.5, ds = 4e-3, db = 6e-3, dr = 1e-3;
    const double xmin = 0, xmax = 1, dhole = 2e-3, dcl = 1e-5, rcrad = 1e-4;
    double limits[3], endValue = 0, xs = 0;
    int pipeHandle = -1, inertiaHandle = -1, cellHandle = -1;
    // The handles start at -1 and the seat state at 0. These first calls run with firstCall set,
    // and it is cleared before anything is timed.
    sys->firstCall = 1;
    double Re, v, Q, f, cq, lambda, Fs, Ax, Dhx, dc, V, dVdx;
    int seat = 0;
    double p0 = 1e6, p1 = 0.9e6, q = 1e-4, x0 = 0;
    pipefr_(&p0, &D, &smooth, &L, &A, &gh, &Re, &v, &Q, &f, &rho, &nu, limits, &pipeHandle);
    pipifr_(&p0, &D, &smooth, &L, &A, &gh, &Re, &v, &q, &f, &rho, &nu, &endValue, &inertiaHandle);
    pipif2_(&p0, &p1, &D, &smooth, &dx, &A, &k, &gh, &Re, &v, &q, &q, &q, &Fs, &endValue, &half,
            &half, &cellHandle);
    asphsea_(&x0, &xmin, &xmax, &ds, &db, &dr, &Ax, &Dhx, &dc, &xs, &V, &dVdx, &seat);
    sys->firstCall = 0;
    const double cqs[] = {0.3, 0.6, 0.7}, res[] = {100, 1000, 10000};
    const int three = 3, cubic = 1;
    // get_cq_from_table_ reads from the table index returned here. The table gives three Cq values
    // against three abscissae, with cubic set to 1.
    int cqTable = SetUpCqTable_(&dh, cqs, res, &cubic, &three);

    struct Law {
        const char *name;
        // The lambdas capture the locals by reference, so every evaluation reuses the outputs and
        // handles created above.
        std::function<double(int)> eval;
    } laws[] = {
        {"orif3f", [&](int i) { return orif3f_(&gPressures[i], &p1, &area, &dh, &cqmax, &lambdac, &cq, &lambda, &v); }},
        {"orif3sht", [&](int i) { return orif3sht_(&gPressures[i], &p1, &area, &dh, &tube, &cq, &lambda, &v); }},
        {"pcdyn2", [&](int i) { return pcdyn2_(&gPressures[i], &k, &V0, &q); }},
        {"pipefr", [&](int i) {
             double dp = gPressures[i] - p1;
             pipefr_(&dp, &D, &smooth, &L, &A, &gh, &Re, &v, &Q, &f, &rho, &nu, limits, &pipeHandle);
             return Q;
         }},
        {"pipifr", [&](int i) {
             double flow = gPressures[i] * 1e-10;
             return pipifr_(&p0, &D, &smooth, &L, &A, &gh, &Re, &v, &flow, &f, &rho, &nu, &endValue, &inertiaHandle);
         }},
        {"pipif2", [&](int i) {
             return pipif2_(&gPressures[i], &p1, &D, &smooth, &dx, &A, &k, &gh, &Re, &v, &q, &q, &q, &Fs,
                            &endValue, &half, &half, &cellHandle);
         }},
        {"asphsea", [&](int i) {
             asphsea_(&gLifts[i], &xmin, &xmax, &ds, &db, &dr, &Ax, &Dhx, &dc, &xs, &V, &dVdx, &seat);
             return Ax;
         }},
        {"qhole_geom", [&](int i) {
             int cover = 0, lift = 0, ratio = 0;
             qhole_geom_(&gLifts[i], &xmax, &dhole, &dcl, &rcrad, &Ax, &Dhx, &cover, &lift, &ratio);
             return Ax;
         }},
        {"get_cq_from_table", [&](int i) {
             double X = std::abs(gPressures[i]) * 1e3, out;
             get_cq_from_table_(&X, &out, &cqTable);
             return out;
         }},
    };
    long heapCalls = 0;
    for (const Law &law : laws) {
        // One evaluation runs before counting and timing start, so work done on a law's first use
        // is not counted.
        gSink += law.eval(0);
        gHeapCalls = 0;
        gCounting = true;
        auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < n; ++i) {
            sethdind_(&fluid);  // as every hydraulic calculation does
            // i & (kPoints - 1) equals i % kPoints only because kPoints, 1024, is a power of two.
            gSink += law.eval(int(i & (kPoints - 1)));
        }
        auto stop = std::chrono::steady_clock::now();
        gCounting = false;
        // gHeapCalls is reset for each law, and its count is added here after that law's loop.
        heapCalls += gHeapCalls;
        double seconds = std::chrono::duration<double>(stop - start).count();
        // The rate is n over the elapsed seconds: 1000000 evaluations in 0.05 s print 20000000.
        std::printf("%s_per_s=%.0f\n", law.name, static_cast<double>(n) / seconds);
    }
    // Under the sanitizers the allocator entry points are not replaced, so heapCalls stays 0 and
    // the run exits with 0.
    if (kCounted)
        std::printf("heap_calls_while_evaluating=%ld\n", heapCalls);
    else
        std::printf("heap_calls_while_evaluating=not counted under the sanitizers\n");
    std::printf("checksum=%g\n", gSink);
    SetGlobalSystem(sys);
    VkrCallAtEnd(0);
    DeleteGlobalSystem(&sys);
    // A nonzero exit marks a heap call made inside a timed loop.
    return heapCalls == 0 ? 0 : 1;
}
