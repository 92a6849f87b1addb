// QT001: in-line flow-rate transducer; a signal from the volumetric or the
// mass flow, and the mass flow itself in printing evaluations.
#include <cstdio>

#include "components/common/vkr_compconv.h"
#include "components/hydraulic/vkr_hydraulic.h"
#include "hydraulics/vkr_hydraulics.h"
#include "runtime/vkr_messages.h"

using namespace vkrcomp;

extern "C" {

void qt001in_(int *n, double *real, int *integer, double *rs, double *vol)
{
    *vol = 0.0;
    int level = kLevelOk;
    // Only a mass-flow signal needs the fluid.
    if (integer[0] == 2) hyd_valid_liquid_(&integer[1], &level);
    checkOption(integer[0], 1, 2, "flow rate type", level);
    checkOption(integer[1], 0, 100, "index of hydraulic fluid", level);
    initEpilogue(level, "QT001", *n);
    if (integer[0] == 2) {
        sethdind_(&integer[1]);
        const double zero = 0.0;
        rs[0] = rhoatp_(&zero);
    } else {
        rs[0] = 0.0;
    }
}

double qt001_macro0_(int *n, double *p, double *q, double *real, int *integer, double *rs)
{
    if (integer[0] == 1) return (*q - real[0]) * real[2];
    return ((*q * rs[0]) / 60000.0 - real[1]) * real[3];
}

void qt001_(int *n, double *p, double *qsig, double *q, double *vol, double *dm, double *real,
            int *integer, double *rs)
{
    *dm = (*q * rs[0]) / 60000.0;
}

}  // extern "C"
