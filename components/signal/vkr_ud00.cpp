// Staged signal source: up to eight ramps one after the other, once or
// cyclically, with the stage latched and its ends announced as hard time
// events.
#include <cstdio>

#include "components/common/vkr_compconv.h"
#include "components/signal/vkr_signal.h"
#include "runtime/vkr_messages.h"

using namespace vkrcomp;

namespace {

// Real parameters: the start time, then per stage its start value, end value
// and duration. RealStore: the stage boundaries b0 .. b8.
struct Stages {
    const double *real;
    const double *b;
    int n;

    double startValue(int s) const { return real[1 + 3 * (s - 1)]; }
    double endValue(int s) const { return real[2 + 3 * (s - 1)]; }
    double duration(int s) const { return real[3 + 3 * (s - 1)]; }

    // Stage 0 holds the first start value, stage n + 1 the last end value.
    double value(int s, double u) const
    {
        if (s <= 0) return startValue(1);
        if (s > n) return endValue(n);
        return startValue(s) + (endValue(s) - startValue(s)) * (u - b[s - 1]) / duration(s);
    }
    // The first stage k in 0..n whose end bk + offset lies after t.
    int find(double t, double offset) const
    {
        for (int k = 0; k <= n; k++)
            if (t < b[k] + offset) return k;
        return n + 1;
    }
};

}  // namespace

extern "C" {

void ud00in_(int *n, double *real, int *ints, double *rs, int *is)
{
    const int stages = ints[0];
    int level = kLevelOk;
    rs[0] = real[0];
    if (stages >= 1 && stages <= 8) {
        for (int k = 1; k <= stages; k++) {
            const double duration = real[3 + 3 * (k - 1)];
            rs[k] = rs[k - 1] + duration;
            if (!(rs[k] > rs[k - 1])) {
                vkrfprintf(stderr, "Stage %d has duration %g\n", k, duration);
                vkrfprintf(stderr, "This is not possible");
                raiseLevel(level, kLevelFatal);
                break;
            }
        }
    }
    checkOption(stages, 1, 8, "number of stages", level);
    checkOption(ints[1], 1, 2, "cyclic", level);
    initEpilogue(level, "UD00", *n);
    is[1] = 0;
    is[2] = 0;
}

void ud00_(int *n, double *output, double *real, int *ints, double *rs, int *is, int *flag,
           double *time)
{
    const Stages st{real, rs, ints[0]};
    const double t = *time;
    const bool freeEval = *flag == 0;
    int &stage = is[0];
    if (ints[1] != 2) {
        if (freeEval) {
            stage = st.find(t, 0.0);
            if (stage == st.n + 1 && st.n < 8 && !is[2]) {
                vkrfprintf(stderr, "\nEntering into stage %d which has not been defined (t=%gs).",
                           st.n + 1, t);
                vkrfprintf(stderr, "\nThe stages are set for time up to %gs.", rs[st.n]);
                vkrfprintf(stderr, "\nOutput value will remain constant to %g.", st.endValue(st.n));
                vkrfprintf(stderr, "\nWarning in %s instance %d\n", "UD00", *n);
                is[2] = 1;
            }
        }
        *output = st.value(stage, t);
        if (stage >= 0 && stage <= st.n && t >= rs[stage]) timeEvent(rs[stage]);
        return;
    }

    const double length = rs[st.n] - rs[0];
    if (t < rs[0]) {
        *output = st.startValue(1);
        timeEvent(rs[0]);
        return;
    }
    int &cycle = is[1];
    int c = cycle;
    double u = t - c * length;
    while (u < rs[0]) {
        u += length;
        c--;
    }
    while (u >= rs[st.n]) {
        u -= length;
        c++;
    }
    if (freeEval) cycle = c;
    const double offset = cycle * length;
    u = t - offset;
    const int j = st.find(t, offset);
    if (freeEval) stage = j;
    if ((stage != j || cycle != c) && stage >= 0 && stage <= st.n) timeEvent(rs[stage] + offset);
    *output = st.value(stage, u);
}

}  // extern "C"
