// Tank, plugs, hydraulic nodes and the pressure transducer: the generated
// model computes their variables inline; their initialisations floor the
// tank pressure and clear the volume inputs the model forwards or sums.
#include <cstdio>

#include "components/common/vkr_compconv.h"
#include "components/hydraulic/vkr_hydraulic.h"
#include "runtime/vkr_messages.h"

namespace {

void clear(double *volume)
{
    if (volume) *volume = 0.0;
}

}  // namespace

extern "C" {

void tk000in_(int *n, double *press)
{
    const double pmin = vkrcomp::pminBar();
    if (*press < pmin) {
        vkrfprintf(stderr, "\n\nTK000 instance %d pressure is too low\n", *n);
        vkrfprintf(stderr, "Reset to %g bar\n\n", pmin);
        *press = pmin;
    }
}

void hn221in_(int *n, double *vol) { clear(vol); }
void hn222in_(int *n, double *vol) { clear(vol); }
void hn222ain_(int *n, double *vol) { clear(vol); }

void h3node1in_(int *n, double *vol1, double *vol2)
{
    clear(vol1);
    clear(vol2);
}

void h3node2in_(int *n, double *vol1, double *vol2)
{
    clear(vol1);
    clear(vol2);
}

void h4node2in_(int *n, double *vol1, double *vol2, double *vol3)
{
    clear(vol1);
    clear(vol2);
    clear(vol3);
}

void pt003in_(int *n, double *real, double *vol) { clear(vol); }

void bzqv0in_(int *n, double *q1, double *vol1) {}
void q000in_(int *n, double *qzero) {}

void hn221_(int *n, double *p, double *q, double *vol) {}
void hn222_(int *n, double *q, double *vol, double *p) {}

}  // extern "C"
