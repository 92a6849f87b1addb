// Evaluations per second of stored expressions and their derivatives, and
// the number of heap calls made while evaluating them, which must be 0.
// Usage: vkr_expr_bench [evaluations per expression]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "expressions/vkr_expr.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_system.h"
#include "tests/heap_count.h"
#include "tools/vkr_cli.h"

namespace {

// One timed expression and which of its results is computed.
struct Case {
    const char *text;
    int partial;  // 0 the value, i the first partial by token i, 12 the mixed second
};

// Token names in order; partial indices count from 1 over them, so 1 is x and 2 is y.
const char *const kNames[] = {"x", "y", "a", "b"};

const Case kCases[] = {
    {"a*x^2+b*x+y", 0},
    {"sin(x)*exp(-y/10)+sqrt(abs(x*y))", 0},
    {"max(x,y)-min(x,0)+(x>y)*2+floor(x*3)", 0},
    {"lsqrta(x-y,0.01)*0.6*sqrt(2/850)", 0},
    {"mod(x*57.3,360)+atan2(y,x)", 0},
    {"a*x^2+b*x+y", 1},
    {"sin(x)*exp(-y/10)+sqrt(abs(x*y))", 1},
    {"lsqrta(x-y,0.01)*0.6*sqrt(2/850)", 2},
    {"x^2*y^3+sin(x*y)", 12},
};

// Picks the entry point by partial: 12 gives the mixed second partial over tokens 1 and 2, above 0
// the first partial, and 0 the value. The status is dropped.
double Evaluate(int h, int partial, const double *v)
{
    double r = 0;
    if (partial == 12) {
        const int ij[2] = {1, 2};
        expevald2_(&h, ij, v, &r);
    } else if (partial > 0) {
        expevald_(&h, &partial, v, &r);
    } else {
        expeval_(&h, v, &r);
    }
    return r;
}

}  // namespace

const char kUsage[] =
    "Usage: vkr_expr_bench [EVALUATIONS]\n"
    "Evaluations per second of stored expressions and their derivatives, each\n"
    "evaluated EVALUATIONS times (default 2000000), and the heap calls made while\n"
    "evaluating them, which must be 0 (exit status 1 otherwise).\n";

int main(int argc, char **argv)
{
    const vkrcli::Program program{"vkr_expr_bench", kUsage};
    vkrcli::answerHelp(program, argc, argv);
    if (argc > 2) vkrcli::refuse(program, "too many arguments");
    // Defaults to 2,000,000 evaluations; count refuses values below 1.
    const long n = argc > 1 ? vkrcli::count(program, argv[1], 1, "number of evaluations") : 2000000;
    VKRSystem *sys = InitGlobalSystem(1, 1, 1, 0);
    SetGlobalSystem(sys);
    // Marks the run as past its first evaluation, as the expression tests do.
    sys->firstCall = 0;

    std::printf("%-42s %8s %16s\n", "expression", "partial", "evaluations/s");
    long heapCalls = 0;
    // Summed results, printed at the end so that every evaluation is used.
    double sink = 0;
    for (const Case &c : kCases) {
        int h = CheckExpression(c.text, 4, kNames);
        if (h < 0) return 1;
        double v[4] = {1.3, 0.7, 2.0, -0.5};
        int freeMode = 0, locked = 2;
        // Mode 0 is free evaluation. The warm-up under it lets any partial tree be built before
        // counting starts, so that building is not counted as heap calls.
        disini_(&freeMode);
        sink += Evaluate(h, c.partial, v);  // builds a partial on first request
        disini_(&locked);                   // as inside the integrator's steps
        // The counter is zeroed and switched on around the timed loop only.
        gHeapCalls = 0;
        gCounting = true;
        auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < n; ++i) {
            // Cycles x through 1024 values 1e-9 apart, so each evaluation sees a changed input.
            v[0] = 1.3 + 1e-9 * static_cast<double>(i & 1023);
            sink += Evaluate(h, c.partial, v);
        }
        auto stop = std::chrono::steady_clock::now();
        gCounting = false;
        heapCalls += gHeapCalls;
        double seconds = std::chrono::duration<double>(stop - start).count();
        char partial[8] = "value";
        // "d12" plus its terminator fits in the 8 bytes.
        if (c.partial) std::snprintf(partial, sizeof partial, "d%d", c.partial);
        std::printf("%-42s %8s %16.0f\n", c.text, partial, static_cast<double>(n) / seconds);
        expfree_(&h);
    }
    // kCounted is false under the sanitizers, where heap calls are not counted.
    if (kCounted)
        std::printf("heap calls while evaluating: %ld\n", heapCalls);
    else
        std::printf("heap calls while evaluating: not counted under the sanitizers\n");
    std::printf("(checksum %g)\n", sink);
    DeleteGlobalSystem(&sys);
    // Exit status 1 if any case made a heap call while timed.
    return heapCalls == 0 ? 0 : 1;
}
