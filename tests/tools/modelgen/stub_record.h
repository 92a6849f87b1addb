// The call log of the stub component library that test models link in
// place of the real components. Each stub records its call, then writes
// every output it owns as a fixed mix of the inputs it reads.
#pragma once

#include <vector>

struct StubCall {
    const char *function;   // e.g. "or0000_", "bap12_macro0_", "hn221in_"
    int instance;
    int flag;               // *flag for functions that take it, else -1
    double time;            // *time for functions that take it, else 0
    bool hasTime;
    bool nanInput;          // some input it read was NaN
    const double *real;     // slices as handed over (null when not taken)
    const int *integer;
    char **text;
    const double *realStore;
    const int *intStore;
    std::vector<const double *> initValues;  // initialisations: the addresses handed over
};

// Called after every stub has recorded its call; tests use it to make a
// component report a discontinuity, stop the run or check something.
using StubHook = void (*)(const StubCall &call);

std::vector<StubCall> &stubLog();
void stubSetHook(StubHook hook);

// Used by the generated stubs.
namespace stubimpl {
StubCall &begin(const char *function, int instance);
void end(const StubCall &call);
// The value every output of a call is derived from.
double mix(int instance, const double *in, int count);
}  // namespace stubimpl
