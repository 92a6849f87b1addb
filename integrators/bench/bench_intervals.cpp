// vkr_bench_intervals: the cost of short communication steps. Each problem
// runs from its start to its end in many equal communication steps, once
// with the cold start that the host's step leaves set (every step starts
// the integrator again at order 1) and once with it cleared after the first
// step (the integrator resumes across the steps). One line per run:
//   NAME intervals=N variant=cold|resume nst=N nfe=N nfe_locked=N nje=N restarts=N mescd=X
#include <cstdio>

#include "integrators/bench/ivp_problems.h"
#include "runtime/vkr_messages.h"
#include "tools/vkr_cli.h"

using namespace vkrbench;

const char kUsage[] =
    "Usage: vkr_bench_intervals\n"
    "The cost of short communication steps: stiff test problems run in many equal\n"
    "steps, with the integrator started again at every step and resumed across\n"
    "them; one line per run.\n";

int main(int argc, char **argv)
{
    vkrcli::takesNoArgument({"vkr_bench_intervals", kUsage}, argc, argv);
    vkrInstallFprintf(quietHook);
    struct Case {
        Problem problem;
        int intervals;
    };
    const Case cases[] = {{hires(), 1000}, {vdpolm(), 2000}, {pollu(), 600}};
    int status = 0;
    for (const Case &c : cases)
        for (bool cold : {true, false}) {
            const Run r = integrate(c.problem, 1e-6, 1e-10, c.intervals, cold);
            std::printf("%s intervals=%d variant=%s nst=%llu nfe=%llu nfe_locked=%llu nje=%llu "
                        "restarts=%llu mescd=%.2f%s\n",
                        c.problem.name, c.intervals, cold ? "cold" : "resume",
                        (unsigned long long)r.steps, (unsigned long long)r.evaluations,
                        (unsigned long long)r.locked, (unsigned long long)r.jacobians,
                        (unsigned long long)r.restarts, r.mescd, r.ok ? "" : " failed");
            if (!r.ok) status = 1;
        }
    return status;
}
