// Test helper: a small explicit model in the shape of generated code (a
// right-hand side component plus optional event components, each followed
// by the discontinuity merge), on a system of its own, run through the
// step-wise driver. It records every evaluation and every output record.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "integrators/vkr_explicit.h"
#include "integrators/vkr_integrators.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_options.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_states.h"
#include "runtime/vkr_stats.h"
#include "runtime/vkr_stop.h"
#include "runtime/vkr_system.h"

namespace vkrtest {

using Rhs = std::function<void(double t, const double *y, double *f)>;
// A component with a switching condition: gets the evaluation flag (its
// working copy) and may report through the runtime's report calls.
using Component = std::function<void(VKRSystem *system, double t, const double *y, int *working)>;

struct Evaluation {
    double t;
    int flag;  // on entry
};

struct Record {
    double t;
    std::vector<double> y;
};

class OdeRun {
public:
    // A system of n states; the run type is a dynamic one.
    OdeRun(int n, Rhs rhs) : n_(n), rhs_(std::move(rhs))
    {
        system_ = InitGlobalSystem(n, n, n, 0);
        SetGlobalSystem(system_);
        ValidateRuntype(8);
        system_->eval = evaluate;
        system_->columnEval = evaluateColumn;
        system_->resOutput = record;
        system_->firstCall = 1;
        system_->coldStart = 1;
        SimOptions *o = system_->options;
        o->monitor = 2;
        current() = this;
        dependsOn_.assign(size_t(n), {});
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) dependsOn_[size_t(j)].push_back(i);
        columnCalls.assign(size_t(n), 0);
    }
    ~OdeRun()
    {
        SetGlobalSystem(system_);
        DeleteGlobalSystem(&system_);
        SetGlobalSystem(nullptr);
        current() = nullptr;
    }
    OdeRun(const OdeRun &) = delete;
    OdeRun &operator=(const OdeRun &) = delete;

    VKRSystem *system() const { return system_; }
    VKRSystem *operator->() const { return system_; }
    ExplicitSolverMember *workspace() const
    {
        return static_cast<ExplicitSolverMember *>(system_->solver);
    }
    LsodaState *state() const { return workspace()->state; }

    void addComponent(Component c) { components_.push_back(std::move(c)); }
    // The derivatives that the column evaluation of state j recomputes.
    void setReaders(int j, std::vector<int> rows) { dependsOn_[size_t(j)] = std::move(rows); }

    // Start values, tolerances (per state), print interval and final time.
    void start(std::vector<double> y0, double t0, double tinc, double tFinal, double rtol = 1e-6,
               double atol = 1e-10)
    {
        SimOptions *o = system_->options;
        o->startTime = t0;
        o->finalTime = tFinal;
        o->printInterval = tinc;
        for (int i = 0; i < n_; ++i) {
            system_->y[i] = y0[size_t(i)];
            system_->atolOverride[i] = atol;
            system_->rtolOverride[i] = rtol;
        }
        system_->time = t0;
        system_->stepEndTime = t0;
        IntegrateInit(system_, t0, t0);
    }

    // One communication step as the model driver makes it: 1 success.
    int step(double tEnd)
    {
        system_->stepEndTime = tEnd;
        int ok = IntegrateStep(system_, system_->time, tEnd);
        if (ok) system_->time = tEnd;
        return ok;
    }

    // Steps to tEnd in intervals of h; false at the first failure.
    bool stepTo(double tEnd, double h)
    {
        double t = system_->time;
        for (int k = 1; t < tEnd; ++k) {
            t = std::min(system_->options->startTime + k * h, tEnd);
            if (!step(t)) return false;
        }
        return true;
    }

    // The times of the free evaluations after the start: the restarts.
    std::vector<double> restartTimes() const
    {
        std::vector<double> times;
        for (size_t i = 1; i < evaluations.size(); ++i)
            if (evaluations[i].flag == 0) times.push_back(evaluations[i].t);
        return times;
    }

    std::vector<Evaluation> evaluations;
    std::vector<Record> records;
    std::vector<int> columnCalls;

private:
    static OdeRun *&current()
    {
        static OdeRun *run = nullptr;
        return run;
    }

    static void evaluate(VKRSystem *system, double t, double *y, double *ydot, int, int *flag)
    {
        OdeRun &r = *current();
        SetGlobalSystem(system);
        r.evaluations.push_back({t, *flag});
        int entry = *flag;
        int working = *flag;
        if (system->firstCall) GetFlagAddresses(&system->oldDiscFlag, &system->newDiscFlag);
        int reduced = 0;
        getredstep();
        SetTimeAtThisStep(t);
        auto before = [&]() {
            *system->newDiscFlag = working;
            *system->oldDiscFlag = working;
        };
        auto after = [&](const char *code, int instance) {
            if (working <= 2) working = getnfg_();
            resdis(system, flag, &working, &entry, code, instance, &reduced);
        };
        before();
        sdistim_(&system->stepEndTime);
        after("_Cosimulation", 1);
        before();
        r.rhs_(t, y, ydot);
        after("ODE0", 1);
        for (size_t k = 0; k < r.components_.size(); ++k) {
            before();
            r.components_[k](system, t, y, &working);
            after("EVT0", int(k) + 1);
        }
        applyStateStatus(ydot, r.n_);
        UpFECount(system);
        system->firstCall = 0;
    }

    static void evaluateColumn(VKRSystem *system, double t, double *y, double *ydot, int,
                               int column)
    {
        OdeRun &r = *current();
        SetTimeAtThisStep(t);
        if (column >= 0 && column < r.n_) {
            r.columnCalls[size_t(column)]++;
            std::vector<double> f(size_t(r.n_));
            r.rhs_(t, y, f.data());
            for (int i : r.dependsOn_[size_t(column)]) ydot[i] = f[size_t(i)];
        }
        UpFECount(system);
    }

    static void record(VKRSystem *, double t, double *y, double *, int *)
    {
        OdeRun &r = *current();
        r.records.push_back({t, std::vector<double>(y, y + r.n_)});
    }

    int n_;
    Rhs rhs_;
    std::vector<Component> components_;
    std::vector<std::vector<int>> dependsOn_;
    VKRSystem *system_ = nullptr;
};

}  // namespace vkrtest
