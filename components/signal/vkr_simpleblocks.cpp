// Constant, clock, splitter, junction, gain, product and sink blocks: their
// outputs are computed inline by the generated evaluation, except the clock.
#include "components/common/vkr_compconv.h"
#include "components/signal/vkr_signal.h"

namespace {

// Nothing is checked, so the closing sequence never warns or stops.
void noChecks(const char *code, const int *n)
{
    vkrcomp::initEpilogue(vkrcomp::kLevelOk, code, *n);
}

}  // namespace

extern "C" {

void cons0in_(int *n, double *) { noChecks("CONS0", n); }
void cons00in_(int *n, double *) { noChecks("CONS00", n); }
void clocin_(int *n) { noChecks("CLOC", n); }
void cloc_(int *, double *tout, double *time) { *tout = *time; }
void splt0in_(int *n) { noChecks("SPLT0", n); }
void mul00in_(int *n) { noChecks("MUL00", n); }
void jun3pin_(int *n) { noChecks("JUN3P", n); }
void jun3min_(int *n) { noChecks("JUN3M", n); }
void ga00in_(int *n, double *) { noChecks("GA00", n); }
void ssinkin_(int *n) { noChecks("SSINK", n); }

}  // extern "C"
