// The stiff problems of the IVP test set as small models in the shape of
// generated code, and their runs through the step-wise driver, for the
// integrator benchmarks.
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "integrators/vkr_integrators.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_numeric.h"
#include "runtime/vkr_options.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_stats.h"
#include "runtime/vkr_stop.h"
#include "runtime/vkr_system.h"

namespace vkrbench {

// Right-hand side of one equation of a problem: y_i' from t and y.
using Equation = std::function<double(double, const double *)>;

// A stiff test problem: its end time, initial state, the reference solution at that end (used for
// mescd), one equation per state, and per equation the zero-based states it reads.
struct Problem {
    const char *name;
    double tEnd;
    std::vector<double> y0;
    std::vector<double> reference;
    std::vector<Equation> equations;
    std::vector<std::vector<int>> dependsOn;  // per equation the states it reads
};

// The model of the running problem, in the shape of generated code: each
// equation is a component; the column evaluation reruns only those that
// read the perturbed state.
struct Model {
    const Problem *problem = nullptr;
    // The inverse of dependsOn, rebuilt by integrate: state j lists every equation whose dependsOn
    // names j, so evaluateColumn reruns only those.
    std::vector<std::vector<int>> readers;  // per state the equations that read it
    // Evaluations entered with flag 2, counted apart so that integrate can report them separately
    // from the other evaluations.
    uint64_t locked = 0;
    double lastOutputTime = 0.0;
    std::vector<double> lastOutput;
};

// One shared model for the whole process: integrate points it at the problem it runs, and
// evaluate, evaluateColumn and recordOutput all read it, so only one run can be in progress at a
// time.
inline Model model;

// Works through the components in order, a "_Cosimulation" component and then one "ODE0" instance
// per equation. Before each one, the current working flag is written to both discontinuity flags;
// after it, resdis is called with that component's code and 1-based instance. Each call counts as
// one function evaluation.
inline void evaluate(VKRSystem *system, double t, double *y, double *ydot, int, int *flag)
{
    SetGlobalSystem(system);
    int entry = *flag;
    int working = *flag;
    // The flag addresses are fetched only on the system's first call; firstCall is cleared at the
    // end of the evaluation.
    if (system->firstCall) GetFlagAddresses(&system->oldDiscFlag, &system->newDiscFlag);
    int reduced = 0;
    getredstep();
    if (*flag == 2) ++model.locked;
    SetTimeAtThisStep(t);
    auto before = [&]() {
        *system->newDiscFlag = working;
        *system->oldDiscFlag = working;
    };
    auto after = [&](const char *code, int instance) {
        // Once working exceeds 2 it is left alone; otherwise it is replaced by getnfg_() before
        // resdis sees it.
        if (working <= 2) working = getnfg_();
        resdis(system, flag, &working, &entry, code, instance, &reduced);
    };
    before();
    // The first component hands the end of the current communication step, which integrate sets
    // before each step, to sdistim_.
    sdistim_(&system->stepEndTime);
    after("_Cosimulation", 1);
    const auto &eqs = model.problem->equations;
    for (size_t i = 0; i < eqs.size(); ++i) {
        before();
        ydot[i] = eqs[i](t, y);
        after("ODE0", int(i) + 1);
    }
    UpFECount(system);
    system->firstCall = 0;
}

// Recomputes ydot only for the equations that read state `column` and leaves every other entry in
// the buffer as it was. A column out of range computes nothing but still counts as one evaluation.
inline void evaluateColumn(VKRSystem *system, double t, double *y, double *ydot, int, int column)
{
    SetTimeAtThisStep(t);
    if (column >= 0 && size_t(column) < model.readers.size())
        for (int i : model.readers[size_t(column)]) ydot[i] = model.problem->equations[size_t(i)](t, y);
    UpFECount(system);
}

// Keeps the time of the latest output and a copy of the first n states, where n is the size of the
// problem's initial state; integrate checks them after the last step.
inline void recordOutput(VKRSystem *, double t, double *y, double *, int *)
{
    model.lastOutputTime = t;
    model.lastOutput.assign(y, y + model.problem->y0.size());
}

// evaluations excludes the locked ones; mescd is 0 when the run failed, and y is the last output
// state.
struct Run {
    uint64_t steps, evaluations, locked, jacobians, restarts;
    double mescd;
    std::vector<double> y;
    bool ok;
};

// One run from 0 to the problem's end in `intervals` communication steps of
// equal length, one output time per step. cold: every step starts the
// integrator again, as the host's step leaves the cold-start mark set;
// otherwise the mark is cleared after the first step and the integrator
// resumes across the steps.
inline Run integrate(const Problem &p, double rtol, double atol, int intervals = 1,
                     bool cold = true)
{
    const int n = int(p.y0.size());
    model.problem = &p;
    // Clears the readers left by any earlier problem before filling them in again from dependsOn.
    model.readers.assign(size_t(n), {});
    for (size_t i = 0; i < p.dependsOn.size(); ++i)
        for (int j : p.dependsOn[i]) model.readers[size_t(j)].push_back(int(i));
    model.locked = 0;
    model.lastOutput.clear();

    VKRSystem *s = InitGlobalSystem(n, n, n, 0);
    SetGlobalSystem(s);
    Run run{};
    try {
        ValidateRuntype(8);
        SimOptions *o = s->options;
        o->startTime = 0.0;
        o->finalTime = p.tEnd;
        // One print interval per communication step, so each step ends on an output time.
        o->printInterval = p.tEnd / intervals;
        o->monitor = 2;
        for (int i = 0; i < n; ++i) {
            s->y[i] = p.y0[size_t(i)];
            // Every state gets the same absolute and relative tolerance.
            s->atolOverride[i] = atol;
            s->rtolOverride[i] = rtol;
        }
        s->eval = evaluate;
        s->columnEval = evaluateColumn;
        s->resOutput = recordOutput;
        s->firstCall = 1;
        s->coldStart = 1;
        s->stepEndTime = 0.0;
        IntegrateInit(s, 0.0, 0.0);
        run.ok = true;
        double t = 0.0;
        for (int k = 1; k <= intervals && run.ok; ++k) {
            // The last step ends exactly at tEnd rather than at p.tEnd * k / intervals, whose
            // rounding could leave it just short.
            const double tEnd = k == intervals ? p.tEnd : p.tEnd * k / intervals;
            // With a resumed run the first step still starts cold; coldStart is cleared from k = 2
            // onwards and stays cleared.
            if (!cold && k > 1) s->coldStart = 0;
            s->stepEndTime = tEnd;
            // The loop stops at the first step that does not return 1.
            run.ok = IntegrateStep(s, t, tEnd) == 1;
            t = tEnd;
        }
        // The last print time may lie a round-off below the end.
        run.ok = run.ok && std::fabs(model.lastOutputTime - p.tEnd) <= 1e-12 * p.tEnd &&
                 !model.lastOutput.empty();
    } catch (const vkr::StopSignal &) {
        // A stop raised inside the library ends the run as failed, but the counters are still
        // collected below.
        run.ok = false;
    }
    run.locked = model.locked;
    run.evaluations = GetNumFE(s) - model.locked;
    run.jacobians = GetNumJacs(s);
    run.steps = GetNumSteps(s);
    run.restarts = GetNumDisc(s);
    run.y = model.lastOutput;
    double worst = 0.0;
    for (int i = 0; i < n && run.ok; ++i) {
        const double ref = p.reference[size_t(i)];
        // Each error is weighted by atol/rtol + |ref|. With rtol 1e-6 and atol 1e-10 the weight of
        // ref 0.5 is 0.5001, so an error of 5e-7 gives about 1e-6 and a mescd near 6.
        worst = std::max(worst, std::fabs(run.y[size_t(i)] - ref) / (atol / rtol + std::fabs(ref)));
    }
    run.mescd = run.ok ? -std::log10(worst) : 0.0;
    DeleteGlobalSystem(&s);
    // The global pointer is cleared so that it does not refer to the system just deleted.
    SetGlobalSystem(nullptr);
    return run;
}

inline Problem rober()
{
    Problem p{"ROBER", 1e11, {1.0, 0.0, 0.0},
              {0.2083340149701255e-07, 0.8333360770334713e-13, 0.9999999791665050e+00}, {}, {}};
    p.equations = {
        [](double, const double *y) { return -0.04 * y[0] + 1e4 * y[1] * y[2]; },
        [](double, const double *y) { return 0.04 * y[0] - 1e4 * y[1] * y[2] - 3e7 * y[1] * y[1]; },
        [](double, const double *y) { return 3e7 * y[1] * y[1]; },
    };
    // The third equation reads only y[1].
    p.dependsOn = {{0, 1, 2}, {0, 1, 2}, {1}};
    return p;
}

inline Problem hires()
{
    Problem p{"HIRES", 321.8122, {1, 0, 0, 0, 0, 0, 0, 0.0057},
              {0.7371312573325668e-3, 0.1442485726316185e-3, 0.5888729740967575e-4,
               0.1175651343283149e-2, 0.2386356198831331e-2, 0.6238968252742796e-2,
               0.2849998395185769e-2, 0.2850001604814231e-2},
              {}, {}};
    p.equations = {
        [](double, const double *y) { return -1.71 * y[0] + 0.43 * y[1] + 8.32 * y[2] + 0.0007; },
        [](double, const double *y) { return 1.71 * y[0] - 8.75 * y[1]; },
        [](double, const double *y) { return -10.03 * y[2] + 0.43 * y[3] + 0.035 * y[4]; },
        [](double, const double *y) { return 8.32 * y[1] + 1.71 * y[2] - 1.12 * y[3]; },
        [](double, const double *y) { return -1.745 * y[4] + 0.43 * y[5] + 0.43 * y[6]; },
        [](double, const double *y) {
            return -280.0 * y[5] * y[7] + 0.69 * y[3] + 1.71 * y[4] - 0.43 * y[5] + 0.69 * y[6];
        },
        [](double, const double *y) { return 280.0 * y[5] * y[7] - 1.81 * y[6]; },
        [](double, const double *y) { return -280.0 * y[5] * y[7] + 1.81 * y[6]; },
    };
    p.dependsOn = {{0, 1, 2}, {0, 1}, {2, 3, 4}, {1, 2, 3}, {4, 5, 6}, {3, 4, 5, 6, 7}, {5, 6, 7},
                   {5, 6, 7}};
    return p;
}

inline Problem vdpolm()
{
    Problem p{"VDPOLM", 2000.0, {2.0, 0.0}, {0.1706167732170469e+01, -0.8928097010248125e-03},
              {}, {}};
    p.equations = {
        [](double, const double *y) { return y[1]; },
        [](double, const double *y) { return 1000.0 * (1.0 - y[0] * y[0]) * y[1] - y[0]; },
    };
    p.dependsOn = {{1}, {0, 1}};
    return p;
}

// POLLU from its reaction table: species are 1-based there.
inline Problem pollu()
{
    // A mass-action reaction with 1-based species numbers. A species listed twice counts twice:
    // {7} -> {5, 5, 8} produces two units of species 5.
    struct Reaction {
        double k;
        std::vector<int> reactants, products;
    };
    static const std::vector<Reaction> reactions = {
        {0.35, {1}, {2, 3}},          {0.266e2, {2, 4}, {1}},      {0.123e5, {5, 2}, {1, 6}},
        {0.86e-3, {7}, {5, 5, 8}},    {0.82e-3, {7}, {8}},         {0.15e5, {7, 6}, {5, 8}},
        {0.13e-3, {9}, {5, 8, 10}},   {0.24e5, {9, 6}, {11}},      {0.165e5, {11, 2}, {1, 10, 12}},
        {0.9e4, {11, 1}, {13}},       {0.22e-1, {13}, {1, 11}},    {0.12e5, {10, 2}, {1, 14}},
        {0.188e1, {14}, {5, 7}},      {0.163e5, {1, 6}, {15}},     {0.48e7, {3}, {4}},
        {0.35e-3, {4}, {16}},         {0.175e-1, {4}, {3}},        {0.1e9, {16}, {6, 6}},
        {0.444e12, {16}, {3}},        {0.124e4, {17, 6}, {5, 18}}, {0.21e1, {19}, {2}},
        {0.578e1, {19}, {1, 3}},      {0.474e-1, {1, 4}, {19}},    {0.178e4, {19, 1}, {20}},
        {0.312e1, {20}, {1, 19}},
    };
    // Every species starts at zero except the six set below, given zero-based.
    Problem p{"POLLU", 60.0, std::vector<double>(20, 0.0),
              {0.5646255480022769e-01, 0.1342484130422339e+00, 0.4139734331099427e-08,
               0.5523140207484359e-02, 0.2018977262302196e-06, 0.1464541863493966e-06,
               0.7784249118997964e-01, 0.3245075353396018e+00, 0.7494013383880406e-02,
               0.1622293157301561e-07, 0.1135863833257075e-07, 0.2230505975721359e-02,
               0.2087162882798630e-03, 0.1396921016840158e-04, 0.8964884856898295e-02,
               0.4352846369330103e-17, 0.6899219696263405e-02, 0.1007803037365946e-03,
               0.1772146513969984e-05, 0.5682943292316392e-04},
              {}, {}};
    p.y0[1] = 0.2;
    p.y0[3] = 0.04;
    p.y0[6] = 0.1;
    p.y0[7] = 0.3;
    p.y0[8] = 0.01;
    p.y0[16] = 0.007;
    // For each species, sign is its net count over a reaction's products minus its reactants. For
    // example, reaction {16} -> {6, 6} gives species 6 a sign of +2, and reactions with a net
    // count of 0 are skipped.
    for (int i = 1; i <= 20; ++i) {
        // The terms of species i: +rate for each product occurrence, -rate
        // for each reactant occurrence.
        std::vector<std::pair<int, double>> terms;
        std::vector<int> reads;
        for (size_t j = 0; j < reactions.size(); ++j) {
            const Reaction &r = reactions[j];
            double sign = 0.0;
            for (int q : r.products) sign += q == i ? 1.0 : 0.0;
            for (int q : r.reactants) sign -= q == i ? 1.0 : 0.0;
            if (sign == 0.0) continue;
            terms.push_back({int(j), sign});
            // The reactants of every contributing reaction, turned zero-based and listed once
            // each, become the states this equation reads.
            for (int q : r.reactants)
                if (std::find(reads.begin(), reads.end(), q - 1) == reads.end()) reads.push_back(q - 1);
        }
        // terms is captured by value; reactions is static, so the reference inside the equation
        // stays valid after pollu returns.
        p.equations.push_back([terms](double, const double *y) {
            double sum = 0.0;
            for (const auto &[j, sign] : terms) {
                const Reaction &r = reactions[size_t(j)];
                double rate = r.k;
                // The rate is k times the product of the reactant concentrations, so a repeated
                // reactant enters squared.
                for (int q : r.reactants) rate *= y[q - 1];
                sum += sign * rate;
            }
            return sum;
        });
        p.dependsOn.push_back(reads);
    }
    return p;
}

// The library's progress lines would mix with the figures: keep only its
// warnings and errors.
inline int quietHook(FILE *stream, const char *format, va_list args)
{
    // Output to stdout is swallowed and reported as 0 characters; output to any other stream, such
    // as stderr, is written as usual.
    return stream == stdout ? 0 : std::vfprintf(stream, format, args);
}

}  // namespace vkrbench

