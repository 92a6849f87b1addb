// Zero-velocity and zero-force sources, the rotary junction and the torque
// and speed transducers: the generated model computes their variables, so
// their initialisations only close in the common way.
#include "components/common/vkr_compconv.h"
#include "components/mechanical/vkr_mechanical.h"

using namespace vkrcomp;

extern "C" {

void v000in_(int *, double *) {}

void v000_(int *) {}

void f000in_(int *n, double *)
{
    initEpilogue(kLevelOk, "F000", *n);
}

void rcon00in_(int *n)
{
    initEpilogue(kLevelOk, "RCON00", *n);
}

void twsg02in_(int *n)
{
    initEpilogue(kLevelOk, "TWSG02", *n);
}

// Offset and gain are read by the generated model; any value is admissible.
void tt000in_(int *n, double *)
{
    initEpilogue(kLevelOk, "TT000", *n);
}

void wt010in_(int *n, double *)
{
    initEpilogue(kLevelOk, "WT010", *n);
}

}  // extern "C"
