// vkr_bench_ivp: LSODA through the step-wise driver on stiff problems of the
// IVP test set, one communication interval from start to end without a
// maximum step, with the Jacobian by whole evaluations and, from 4 states,
// by the model's column evaluation. One line per run:
//   NAME rtol=R atol=A jac=whole|columns nst=N nfe=N nfe_locked=N nje=N mescd=X
// nfe counts every evaluation but the locked ones that end the steps
// (nfe_locked); mescd is the accuracy against the reference solution.
// --values appends y=... with the final state.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "integrators/bench/ivp_problems.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_numeric.h"
#include "tools/vkr_cli.h"

using namespace vkrbench;

const char kUsage[] =
    "Usage: vkr_bench_ivp [--values]\n"
    "LSODA through the step-wise driver on stiff problems of the IVP test set, one\n"
    "line per run; --values appends the final state.\n";

int main(int argc, char **argv)
{
    const vkrcli::Program program{"vkr_bench_ivp", kUsage};
    vkrcli::answerHelp(program, argc, argv);
    bool values = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--values") == 0)
            values = true;
        else
            vkrcli::refuse(program, std::string("unexpected argument '") + argv[i] + "'");
    }
    vkrInstallFprintf(quietHook);
    const std::vector<Problem> problems = {rober(), hires(), vdpolm(), pollu()};
    const double tolerances[][2] = {{1e-6, 1e-10}, {1e-9, 1e-13}};
    struct Line {
        const Problem *p;
        int tol;
        bool columns;
        Run run;
    };
    std::vector<Line> lines;
    // Columns first: whole evaluations are chosen by disabling the
    // optimised solver, a switch of the process.
    for (bool columns : {true, false}) {
        if (!columns) disableintopt_();
        for (const Problem &p : problems) {
            if (columns && p.y0.size() < 4) continue;
            for (int k = 0; k < 2; ++k)
                lines.push_back({&p, k, columns, integrate(p, tolerances[k][0], tolerances[k][1])});
        }
    }
    int status = 0;
    for (const Problem &p : problems)
        for (int k = 0; k < 2; ++k)
            for (bool columns : {false, true})
                for (const Line &l : lines) {
                    if (l.p != &p || l.tol != k || l.columns != columns) continue;
                    const Run &r = l.run;
                    std::printf("%s rtol=%g atol=%g jac=%s nst=%llu nfe=%llu nfe_locked=%llu "
                                "nje=%llu mescd=%.2f",
                                p.name, tolerances[k][0], tolerances[k][1],
                                columns ? "columns" : "whole", (unsigned long long)r.steps,
                                (unsigned long long)r.evaluations, (unsigned long long)r.locked,
                                (unsigned long long)r.jacobians, r.mescd);
                    if (values && r.ok) {
                        std::printf(" y=");
                        for (size_t i = 0; i < r.y.size(); ++i)
                            std::printf("%s%.17g", i ? "," : "", r.y[i]);
                    }
                    if (!r.ok) {
                        std::printf(" failed");
                        status = 1;
                    }
                    std::printf("\n");
                }
    return status;
}
