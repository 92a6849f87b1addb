// The shipped circuit as a host runs it: build/lib/harvoldt.so loaded with
// dlopen, initialised from its data set and run over the times of its option
// file, twice in one process. Under the sanitizers the model runs several
// times slower, so there both runs stop after the start-up. A variant of the data set, written by the generator
// from an edited copy of the circuit, runs the drive away.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "interfaces/plxrunner/vkr_plxrunner.h"
#include "runtime/vkr_model.h"
#include "tests/runtime/temp_dir.h"
#include "tools/modelgen/circuit.h"
#include "tools/modelgen/writer.h"

namespace fs = std::filesystem;

namespace {

fs::path libDir()
{
    const char *build = std::getenv("VKR_BUILD_DIR");
    return build ? fs::path(build) / "lib" : fs::path("../lib");
}

void *library()
{
    static void *h = dlopen((libDir() / "harvoldt.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    return h;
}

template <typename F>
F fn(const char *name)
{
    void *p = dlsym(library(), name);
    EXPECT_NE(p, nullptr) << name;
    return reinterpret_cast<F>(p);
}
#define EXPORT(name) static const auto name = fn<decltype(&::name)>(#name)

// The records a run dispatched: whole, or from keepFrom on only the time and
// the columns named in kept.
std::vector<std::vector<double>> records;
double keepFrom = -HUGE_VAL;
std::vector<int> kept;
void recordValues(ResultsDispatcher *, double *values, int count)
{
    if (kept.empty()) {
        records.emplace_back(values, values + count);
    } else if (values[0] >= keepFrom) {
        records.push_back({values[0]});
        for (const int column : kept) records.back().push_back(values[column]);
    }
}
ResultsDispatcher dispatcher = {recordValues};
std::string errors, output;
void recordText(ChannelsRedirector *, int channel, const char *text)
{
    (channel == 2 ? errors : output) += text;
}
ChannelsRedirector redirector = {recordText, nullptr, nullptr};

// Variable numbers by "CODE instance name", from the library's own table.
std::map<std::string, int> variableNumbers()
{
    auto def = static_cast<const ModelDef *>(dlsym(library(), "GmodelDef"));
    auto info = static_cast<const VarInfo *>(dlsym(library(), "GVarInfo"));
    std::map<std::string, int> v;
    if (!def || !info) return v;
    for (int i = 0; i < def->nVarInfo; i++)
        v[std::string(info[i].code) + " " + std::to_string(info[i].instance) + " " + info[i].name] = info[i].varNum;
    return v;
}

#if defined(__SANITIZE_ADDRESS__)
const bool kShortRun = true;
#else
const bool kShortRun = false;
#endif

// The first line of the option file: start, final time, print interval,
// largest step, tolerance. A host steps one print interval at a time; a
// finer print interval (print) has the runtime record within those steps.
struct RunTimes {
    double start = 0, final = 0, interval = 0, maxStep = 0, tolerance = 0, print = 0;
};

RunTimes optionFileTimes()
{
    RunTimes r;
    std::ifstream in(libDir() / "Harvoldt_.sim");
    in >> r.start >> r.final >> r.interval >> r.maxStep >> r.tolerance;
    EXPECT_TRUE(in) << "Harvoldt_.sim";
    return r;
}

// One run over the given times from the data set at base (the shipped one by
// default): the records it dispatched, or none on failure. With until, the
// run ends after the step whose standard output holds that text.
std::vector<std::vector<double>> run(const fs::path &out, const RunTimes &times,
                                     const fs::path &base = libDir() / "Harvoldt_", const char *until = nullptr)
{
    EXPORT(_setProviderHookC);
    EXPORT(_setChannelsRedirector);
    EXPORT(_constructFileNames);
    EXPORT(_changeResultFileName);
    EXPORT(VKRSetFinalTime);
    EXPORT(PLXRUNInitModel);
    EXPORT(PLXRUNdoAStep2);
    EXPORT(PLXRUNTerminate);
    EXPORT(VKRSignalModelUnload);
    records.clear();
    output.clear();
    _setProviderHookC(&dispatcher);
    _setChannelsRedirector(&redirector);
    _constructFileNames(base.c_str(), nullptr);
    _changeResultFileName((out / "run.results").c_str());
    EXPECT_EQ(VKRSetFinalTime(times.final), 1);
    const double print = times.print > 0 ? times.print : times.interval;
    bool ok = PLXRUNInitModel(times.start, print, times.maxStep, times.tolerance, 0, 2, 0, 0, 8, 0, 0, nullptr,
                              nullptr) == 0;
    EXPECT_TRUE(ok) << errors;
    const long steps = std::lround((times.final - times.start) / times.interval);
    for (long k = 1; ok && k <= steps; k++) {
        const double t = k == steps ? times.final : times.start + double(k) * times.interval;
        ok = PLXRUNdoAStep2(t, 0, nullptr, nullptr) == 0;
        EXPECT_TRUE(ok) << "step to " << t << "\n" << errors;
        if (until && output.find(until) != std::string::npos) break;
    }
    EXPECT_EQ(PLXRUNTerminate(), 0);
    EXPECT_EQ(VKRSignalModelUnload(), 0);
    if (!ok) records.clear();
    return records;
}

// The text of a source file, from the tree the test was built from (or the
// one VKR_SOURCE_DIR names).
std::string sourceText(const std::string &rel)
{
    const char *root = std::getenv("VKR_SOURCE_DIR");
    std::ifstream in(fs::path(root ? root : HARVOLDT_SOURCE_DIR) / rel);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the one occurrence of from in text.
void edit(std::string &text, const std::string &from, const std::string &to)
{
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    ASSERT_EQ(text.find(from, at + 1), std::string::npos) << from;
    text.replace(at, from.size(), to);
}

}  // namespace

TEST(HarvoldtRun, RunsToTheFinalTimeWithPlausibleValuesAndRepeatsBitForBit)
{
    ASSERT_NE(library(), nullptr) << dlerror();
    const auto vars = variableNumbers();
    ASSERT_EQ(vars.size(), 1859u);
    RunTimes times = optionFileTimes();
    ASSERT_GT(times.final, times.start);
    if (kShortRun) times.final = std::min(times.final, times.start + 0.1);
    vkrtest::TempDir first, second;
    const auto a = run(first.path(), times);
    ASSERT_FALSE(a.empty());
    const std::vector<double> &end = a.back();
    EXPECT_NEAR(end[0], times.final, 1e-12);
    auto at = [&](const std::vector<double> &record, const char *name) {
        return record[vars.at(name) + 1];
    };

    // Every pressure state, at every print time, stays above the lowest
    // admissible pressure (-1.013 bar gauge) and below the relief setting of
    // 120 bar with the margin a pump chamber needs to open its delivery poppet.
    int pressures = 0;
    for (const auto &[name, v] : vars) {
        bool pressure = name.rfind("BHC11 ", 0) == 0 ? name.size() > 3 && name.substr(name.size() - 3) == " p1"
                        : name.rfind("HL", 0) == 0     ? (name.substr(name.size() - 3) == " p1" ||
                                                       name.substr(name.size() - 3) == " p2" ||
                                                       name.substr(name.size() - 2) == " p" ||
                                                       name.substr(name.size() - 5) == " pmid")
                                                    : false;
        if (!pressure) continue;
        pressures++;
        for (const auto &record : a) {
            EXPECT_GT(record[v + 1], -1.013) << name << " at t = " << record[0];
            EXPECT_LT(record[v + 1], 160.0) << name << " at t = " << record[0];
        }
    }
    EXPECT_EQ(pressures, 16 + 22 + 22 + 7 + 7 + 5);  // HL000 p2 copies its p
    // The six pumping units ride alike: each follower stays on its cam (its
    // displacement minus the cam's lift, within the contact's compliance) at
    // every print time, from the start on.
    for (int unit = 1; unit <= 6; unit++) {
        const std::string x1 = "MAS005 " + std::to_string(unit) + " x1";
        const std::string lift = "CAM00 " + std::to_string(unit) + " lca";
        double worst = 0, when = 0;
        for (const auto &record : a) {
            const double off = std::fabs(at(record, x1.c_str()) + at(record, lift.c_str()));
            if (off > worst) worst = off, when = record[0];
        }
        EXPECT_LT(worst, 1e-4) << "unit " << unit << " off its cam at t = " << when;
    }
    // Each plunger's return spring is the one model/README.md gives, 20 N/mm
    // with 100 N preload: its force swings by the rate times the follower's
    // travel, over a whole stroke of 8 mm by 160 N, from its preload at the
    // bottom of the stroke. A rate given in the wrong unit moves it by
    // a thousandth of that.
    const double kReturnSpringRate = 20e3;  // N/m
    for (int unit = 1; unit <= 6; unit++) {
        const std::string force = "SPR000A " + std::to_string(unit) + " force1";
        const std::string x1 = "MAS005 " + std::to_string(unit) + " x1";
        double fLo = HUGE_VAL, fHi = -HUGE_VAL, xLo = HUGE_VAL, xHi = -HUGE_VAL;
        for (const auto &record : a) {
            fLo = std::min(fLo, at(record, force.c_str())), fHi = std::max(fHi, at(record, force.c_str()));
            xLo = std::min(xLo, at(record, x1.c_str())), xHi = std::max(xHi, at(record, x1.c_str()));
        }
        EXPECT_NEAR(fHi - fLo, kReturnSpringRate * (xHi - xLo), 1e-3 * (fHi - fLo) + 1e-6) << "unit " << unit;
        if (!kShortRun) {
            EXPECT_NEAR(xHi - xLo, 0.008, 1e-4) << "unit " << unit;
            EXPECT_NEAR(fHi - fLo, 160.0, 3.0) << "unit " << unit;
            EXPECT_NEAR(fLo, 100.0, 1.0) << "unit " << unit;
        }
    }
    // Each actuator's damper, 500 N.s/m, holds the body against the housing:
    // its force is its rate times the body's speed at every print time, and
    // the bodies move, so it acts. A damper whose two ports sit on the same
    // body gives no force at all.
    const double kDamperRate = 500;  // N.s/m
    for (int group = 1; group <= 4; group++) {
        const std::string force = "DAM0000 " + std::to_string(group) + " force1";
        const std::string speed = "BAI21 " + std::to_string(group) + " v1";
        double largest = 0;
        for (const auto &record : a) {
            const double f = at(record, force.c_str());
            EXPECT_NEAR(f, kDamperRate * at(record, speed.c_str()), 1e-9 * std::fabs(f) + 1e-12)
                << "group " << group << " at t = " << record[0];
            largest = std::max(largest, std::fabs(f));
        }
        EXPECT_GT(largest, 0.5) << "group " << group;  // 1 mm/s
    }
    // The cams turn with the shaft; the controller output is a duty cycle.
    EXPECT_GT(at(end, "CAM00 1 aca"), 0.0);
    const double duty = at(end, "PID001 1 v");
    EXPECT_GT(duty, 0.0);
    EXPECT_LT(duty, 1.5);

    const double w = at(end, "RL01 1 w");
    if (kShortRun) {
        // The drive spins up under the controller's torque, forwards, well
        // below its set-point this early.
        EXPECT_GT(w, 1.0);
        EXPECT_LT(w, 300.0);
    } else {
        // Settled: the speed within 3 % of its set-point of 1000 rev/min, and
        // from 0.35 s on (the set-point reached at 0.3 s) within 2.5 % at
        // every print time: one small overshoot, then the swing of the PWM
        // and the strokes. The first rail held by its relief valve at 120
        // bar, the second loaded by its bypass orifice, both far above the 5
        // bar feed, so the units deliver; the chambers of groups 1 and 4 near
        // their set-points of 20 and 35 bar (proportional control leaves an
        // offset of 1 to 2 bar).
        EXPECT_NEAR(w, 1000.0, 30.0);
        for (const auto &record : a) {
            if (record[0] >= 0.35) {
                EXPECT_NEAR(at(record, "RL01 1 w"), 1000.0, 25.0) << "t = " << record[0];
            }
        }
        EXPECT_NEAR(at(end, "HL03 7 p1"), 120.0, 10.0);
        EXPECT_GT(at(end, "HL03 8 p1"), 40.0);
        EXPECT_LT(at(end, "HL03 8 p1"), 110.0);
        EXPECT_NEAR(at(end, "BHC11 13 p1"), 22.0, 3.0);
        EXPECT_NEAR(at(end, "BHC11 16 p1"), 36.0, 3.0);
        // Each pump chamber rose above its rail while delivering and fell
        // below the feed while refilling, at least once.
        for (const char *chamber : {"BHC11 1 p1", "BHC11 11 p1"}) {
            double lo = 1e30, hi = -1e30;
            for (const auto &record : a) {
                if (record[0] < 0.5 * times.final) continue;
                lo = std::min(lo, at(record, chamber));
                hi = std::max(hi, at(record, chamber));
            }
            EXPECT_LT(lo, 5.0) << chamber;
            EXPECT_GT(hi, 60.0) << chamber;
        }
        // In the second half both check valves (unit 6's and the relief
        // valve) open and close with the strokes and never pass reverse flow.
        for (const char *valve : {"CV000 1 qout", "CV000 2 qout"}) {
            int open = 0, closed = 0, reverse = 0;
            for (const auto &record : a) {
                if (record[0] < 0.5 * times.final) continue;
                const double q = at(record, valve);
                (q < -1e-3 ? reverse : q > 0 ? open : closed)++;
            }
            EXPECT_EQ(reverse, 0) << valve;
            EXPECT_GT(open, 0) << valve;
            EXPECT_GT(closed, 0) << valve;
        }
    }

    // A second system in the same process starts from the same state: the
    // component modules' lists, delay buffers and splines were reset.
    const auto b = run(second.path(), times);
    ASSERT_EQ(b.size(), a.size());
    for (size_t r = 0; r < a.size(); r++)
        EXPECT_EQ(std::memcmp(a[r].data(), b[r].data(), a[r].size() * sizeof(double)), 0) << "record " << r;
}

// The followers' acceleration, recorded every 10 us over a revolution and a
// little more at speed (a revolution takes 60 ms at 1000 rev/min), so each
// follower passes its bottom dead centre: at a kink in the cam profile, where
// the slope reverses, the stiff contact jolts the follower by thousands of
// m/s2 for some tens of microseconds. The cycloidal profile asks for 80 m/s2
// at this speed; the pressure force, as the delivery poppet opens and as a
// chamber leaves the vapour pressure, takes the followers to 100-150 m/s2. The
// host steps every 10 ms as in the default run; the runtime records within
// those steps.
TEST(HarvoldtRun, TheFollowersRideTheirCamsWithoutJolts)
{
    ASSERT_NE(library(), nullptr) << dlerror();
    const auto vars = variableNumbers();
    RunTimes times = optionFileTimes();
    // Under the sanitizers the window comes early, at a fraction of the speed.
    const double from = times.start + (kShortRun ? 0.04 : 0.35);
    times.final = from + 0.07;
    times.print = 1e-5;
    const double kAccelerationBound = 250;  // m/s2
    for (int unit = 1; unit <= 6; unit++) {
        kept.push_back(vars.at("MAS005 " + std::to_string(unit) + " a1") + 1);
        kept.push_back(vars.at("CAM00 " + std::to_string(unit) + " acam") + 1);
    }
    keepFrom = from - times.print / 2;
    vkrtest::TempDir out;
    const auto a = run(out.path(), times);
    kept.clear();
    ASSERT_EQ(a.size(), 7001u);
    for (int unit = 1; unit <= 6; unit++) {
        double worst = 0, when = 0, where = 0;
        for (const auto &record : a) {
            const double acceleration = record[2 * unit - 1], angle = record[2 * unit];
            if (std::fabs(acceleration) > worst) worst = std::fabs(acceleration), when = record[0], where = angle;
        }
        EXPECT_LT(worst, kAccelerationBound) << "unit " << unit << " at t = " << when << ", cam angle " << where;
    }
}

// A runaway drive: the speed set-point at 5000 rev/min within 50 ms and the
// drive's full torque raised from 30 to 1000 N.m. The stop ends the run with
// its message as the speed passes 3000 rev/min, long before the variant's
// final time.
TEST(HarvoldtRun, ADriveOverItsSpeedLimitEndsTheRunWithTheStopsMessage)
{
    ASSERT_NE(library(), nullptr) << dlerror();
    const auto vars = variableNumbers();
    std::string circuit = sourceText("model/harvoldt.cir");
    edit(circuit, "s1end=1000 s1dur=0.3 s2start=1000 s2end=1000", "s1end=5000 s1dur=0.05 s2start=5000 s2end=5000");
    edit(circuit, "instance GA00 1 gain=30\n", "instance GA00 1 gain=1000\n");
    ASSERT_FALSE(HasFatalFailure());
    vkrtest::TempDir data, out;
    data.copyFrom(libDir(), "Harvoldt_");
    {
        const modelgen::Model m = modelgen::buildModel(modelgen::builtinCatalogue(), circuit);
        std::ofstream(data.file("Harvoldt_.data"), std::ios::trunc) << modelgen::writeDataFile(m);
    }
    RunTimes times = optionFileTimes();
    times.final = times.start + 0.15;
    const auto a = run(out.path(), times, data.file("Harvoldt_"), "overspeed of the drive");
    ASSERT_FALSE(a.empty());
    EXPECT_NE(output.find("Simulation stopped by STOP0 instance 1\noverspeed of the drive \n"), std::string::npos)
        << output;
    // It stopped on the way up: at the last print time the watched speed was
    // forward and still below its limit.
    const std::vector<double> &last = a.back();
    EXPECT_LT(last[0], times.final - times.interval);
    EXPECT_GT(last[vars.at("LAG1 1 output") + 1], 500.0);
    EXPECT_LT(last[vars.at("LAG1 1 output") + 1], 3000.0);
    EXPECT_GT(last[vars.at("RL01 1 w") + 1], 500.0);
}
