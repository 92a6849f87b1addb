// Flow through n circular holes in a sleeve that a spool land uncovers: an
// orifice flow through the open segment, or, while covered, a laminar
// leakage through the clearance in series with the clearance orifice.
#include <cmath>

#include "components/hydraulic/vkr_hydraulic.h"
#include "hydraulics/vkr_flow.h"
#include "hydraulics/vkr_hydraulics.h"

extern "C" {

double *qhole2_(double *x, double *xlim, double *d, int *holes, double *c, double *r,
                double *cqmax, double *lcrit, double *p1, double *p2, double *q, double *area,
                double *lambda, double *cq, double *dh, double *velocity, int *side, int *latch1,
                int *latch2)
{
    double a1 = 0.0, dh1 = 0.0;
    qhole_geom_(x, xlim, d, c, r, &a1, &dh1, side, latch1, latch2);
    double flow;
    if (*side == 0) {
        flow = orif3f_(p1, p2, &a1, &dh1, cqmax, lcrit, cq, lambda, velocity);
    } else {
        const double eps = 1e-20;
        const double hc = *c * 0.5, dpr = *p2 - *p1;
        double pm = (*p1 + *p2) / 2;
        const double k = q0top_(&pm), mu = muatp_(&pm);
        const double q0 = orif3f_(p1, p2, &a1, &dh1, cqmax, lcrit, cq, lambda, velocity);
        const double g = ((((dpr * 2) * *d) * hc) * hc) * hc / (mu * 12);
        const double lor = g / (q0 * k + eps);
        const double a = std::fabs(*x);
        const double lx = -std::sqrt((*d + a) * a) / std::atan(std::sqrt((*d + a) / a));
        flow = g / ((lx + lor) + eps);
        flow = flow / k;
        *velocity = (flow * k) / a1;
    }
    // Without clearance a covered hole has no segment: nothing passes.
    if (!(a1 > 0)) {
        a1 = 0.0;
        dh1 = 0.0;
        flow = 0.0;
        *velocity = 0.0;
    }
    *dh = dh1;
    *area = a1 * *holes;
    *q = flow * *holes;
    return q;
}

double *qhole_(double *x, double *xlim, double *d, int *holes, double *c, double *r,
               double *cqmax, double *lcrit, double *p1, double *p2, double *q, double *area,
               double *lambda, double *cq, double *dh, double *velocity, int *side, int *latch1,
               int *latch2)
{
    int one = 1;
    return qhole2_(x, xlim, d, &one, c, r, cqmax, lcrit, p1, p2, q, area, lambda, cq, dh,
                   velocity, side, latch1, latch2);
}

}  // extern "C"
