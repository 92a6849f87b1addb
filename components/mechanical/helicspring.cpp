// Rate of a cylindrical helical compression spring from its coil geometry
// and the shear modulus of its wire.
#include "components/mechanical/vkr_mechanical.h"

extern "C" {

double helicspring2_(double *G, double *D, double *d, double *n)
{
    const double q = *d * *d;
    const double numerator = (q * q) * *G;
    const double denominator = (((*D * 8.0) * *D) * *D) * *n;
    return numerator / denominator;
}

double helicspring_(double *G, double *D, double *d, int *n)
{
    double coils = *n;
    return helicspring2_(G, D, d, &coils);
}

}  // extern "C"
