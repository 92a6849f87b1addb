// Connection elements of one-degree-of-freedom body chains: sums, copies
// and fixed values that the generated model writes itself.
#include "components/mechanical/vkr_mechanical.h"

extern "C" {

void lcon13in_(int *) {}

void lcon03in_(int *) {}

void v001in_(int *, double *, double *, double *) {}

void zfs_1dofin_(int *, double *) {}

}  // extern "C"
