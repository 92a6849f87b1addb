/*
 * Keeps one process-wide call log and hook: begin appends a zeroed record (flag -1) for a stub to
 * fill, and end passes the filled record to any hook that is set.
 */
#include "stub_record.h"

#include <cmath>

namespace {
std::vector<StubCall> gLog;
StubHook gHook = nullptr;
}  // namespace

std::vector<StubCall> &stubLog() { return gLog; }
void stubSetHook(StubHook hook) { gHook = hook; }

namespace stubimpl {

StubCall &begin(const char *function, int instance)
{
    StubCall c{};
    c.function = function;
    c.instance = instance;
    c.flag = -1;
    gLog.push_back(c);
    return gLog.back();
}

void end(const StubCall &call)
{
    if (gHook) gHook(call);
}

// For instance 1 and inputs {2, 3}: 0.25 + 2/2 + 3/3 = 2.25.
double mix(int instance, const double *in, int count)
{
    double s = 0.25 * instance;
    for (int i = 0; i < count; i++) s += in[i] / (i + 2.0);
    return s;
}

}  // namespace stubimpl
