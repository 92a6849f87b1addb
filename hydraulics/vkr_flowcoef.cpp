// Loss (zeta) and flow-coefficient (Cq) tables of the Reynolds number,
// re-expressed against the scaled pressure drop X = dp/(rho nu^2) so that a
// flow follows from a pressure drop without iteration.
#include "hydraulics/vkr_flowcoef.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

#include "runtime/vkr_messages.h"
#include "runtime/vkr_registry.h"
#include "runtime/vkr_system.h"
#include "tables/vkr_splines.h"

OrifStruct *OrifStructs = nullptr;
int NUMSTRUCTS = 0;
int NUMALLOC = 0;

namespace {

const OrifStruct kEmptyRecord = {0.0, 0.0, 0.0, -1, 0, -1, -1, 0};

void freeAtEnd(int, int) { FreeAllZeta(); }

// Work arrays of one set-up.
struct Work {
    std::unique_ptr<double[]> storage;
    double *x, *y;
    Work(int n, const char *who) : storage(new (std::nothrow) double[2 * size_t(n)])
    {
        if (!storage) MemoryError(who);
        x = storage.get();
        y = x + n;
    }
};

// A cubic spline with the given lower-end slope, 0 at the upper end and
// linear continuation, or a linear one that holds its end values.
int orifSpline(const double *x, const double *y, int type, int n, double lowSlope)
{
    if (type == 1) {
        int given = 2, linear = 1;
        double highSlope = 0.0;
        return splinit_(&n, x, y, &given, &lowSlope, &given, &highSlope, &linear, &linear);
    }
    int hold = 2;
    return lsplinit_(&n, x, y, &hold, &hold);
}

OrifStruct &next() { return OrifStructs[NUMSTRUCTS]; }

// Room for one more record, which starts empty: a set-up that failed
// before leaves nothing behind.
void makeRoom()
{
    instantiateOrifStructs();
    next() = kEmptyRecord;
}

int registerNext(double diameter, int type, int kind, int handle)
{
    OrifStruct &r = next();
    r.diameter = diameter;
    r.splineType = type;
    r.kind = kind;
    r.handle = handle;
    r.source = -1;
    r.discFlag = 0;
    return NUMSTRUCTS++;
}

const OrifStruct *record(int handle)
{
    return handle >= 0 && handle < NUMSTRUCTS ? &OrifStructs[handle] : nullptr;
}

[[noreturn]] void invalidIndex(const char *text)
{
    vkrfprintf(stderr, "%s", text);
    VkrExit(1);
}

// Points numbered from 1 in the messages; every one must be positive.
bool positivePoints(const char *utility, const double *cq, const double *Re, int n)
{
    for (int i = 0; i < n; ++i) {
        if (!(cq[i] > 0.0)) {
            vkrfprintf(stderr, "\nError detected in %s utility:", utility);
            vkrfprintf(stderr,
                       "\nThe input table contains a point with negative flow coefficient (%lf).",
                       cq[i]);
            vkrfprintf(stderr, "\nCheck point # %d", i + 1);
            return false;
        }
        if (!(Re[i] > 0.0)) {
            vkrfprintf(stderr, "\nError detected in %s utility:", utility);
            vkrfprintf(stderr,
                       "\nThe input table contains a point with a negative Reynolds (%lf). All "
                       "points must have Re>0.",
                       Re[i]);
            vkrfprintf(stderr, "\nCheck point # %d", i + 1);
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" {

void instantiateOrifStructs(void)
{
    if (NUMSTRUCTS < NUMALLOC) return;
    const bool first = OrifStructs == nullptr;
    void *grown = std::realloc(OrifStructs, sizeof(OrifStruct) * size_t(NUMALLOC + 10));
    if (!grown) MemoryError("instantiateOrifStructs");
    OrifStructs = static_cast<OrifStruct *>(grown);
    for (int i = NUMALLOC; i < NUMALLOC + 10; ++i) OrifStructs[i] = kEmptyRecord;
    NUMALLOC += 10;
    if (first) VkrInstallAtEnd(freeAtEnd, 0);
}

void FreeAllZeta(void)
{
    if (!OrifStructs) return;
    NUMSTRUCTS = 0;
    NUMALLOC = 0;
    std::free(OrifStructs);
    OrifStructs = nullptr;
}

int OrifSplineCreate_(const double *x, const double *y, const int *type, const int *n)
{
    return orifSpline(x, y, *type, *n, -1.0);
}

double OrifSplineEval_(const double *x, const int *handle)
{
    const OrifStruct &r = OrifStructs[*handle];
    if (r.splineType == 1) return getspl_(&r.handle, x);
    return getlspl_(&r.handle, x, &r.discFlag);
}

int checkZetaRe_(const double *Re, const double *zeta, const int *n)
{
    for (int i = 0; i < *n; ++i) {
        if (!(zeta[i] > 0.0)) {
            vkrfprintf(stderr,
                       "\nThe input table contains a point with negative pressure drop "
                       "coefficient (%lf).",
                       zeta[i]);
            vkrfprintf(stderr, "\nCheck point # %d", i + 1);
            return -1;
        }
        if (!(Re[i] > 0.0)) {
            vkrfprintf(stderr,
                       "\nThe input table contains a point with a negative Reynolds (%lf). All "
                       "Reynolds should be positive.",
                       Re[i]);
            vkrfprintf(stderr, "\nCheck point # %d", i + 1);
            return -1;
        }
    }
    for (int i = 0; i + 1 < *n; ++i) {
        double a = Re[i] * std::sqrt(zeta[i]), b = Re[i + 1] * std::sqrt(zeta[i + 1]);
        if (a < b) continue;
        vkrfprintf(stderr, "\nThe input table contains a point with invalid Reynolds / zeta evolution.");
        vkrfprintf(stderr,
                   "\nYou must ensure that (Re[i]*sqrt(zeta[i])) < ( Re[i+1]*sqrt(zeta[i+1])).");
        vkrfprintf(stderr, "\nPlease check points %d and %d:", i, i + 1);
        vkrfprintf(stderr, "\nwhere Re[%d]= %lf, zeta[%d]= %lf, Re[%d]/Cq[%d]= %lf", i, Re[i], i,
                   zeta[i], i, i, a);
        vkrfprintf(stderr, "\nand Re[%d]= %lf, zeta[%d]= %lf, Re[%d]/Cq[%d]= %lf", i + 1,
                   Re[i + 1], i + 1, zeta[i + 1], i + 1, i + 1, b);
        return -1;
    }
    return 0;
}

int SetUpZetaTable_(const double *D, const double *zeta, const double *Re, const int *type,
                    const int *n)
{
    makeRoom();
    if (*n < 1 || checkZetaRe_(Re, zeta, n) < 0) {
        vkrfprintf(stderr, "\nError detected in SetUpZetaTable utility.");
        return -1;
    }
    Work w(*n, "SetUpZetaTable");
    for (int i = 0; i < *n; ++i) {
        double X = Re[i] * (zeta[i] * Re[i]) / (*D * (*D * 2.0));
        w.x[i] = std::log(X);
        w.y[i] = std::log(zeta[i]);
        if (i == 0) {
            next().firstAbscissa = X;
            next().firstCoefficient = 1.0 / std::sqrt(zeta[0]);
        }
    }
    // Slope -1 continues the laminar law zeta X = constant.
    int h = orifSpline(w.x, w.y, *type, *n, -1.0);
    if (h < 0) {
        vkrfprintf(stderr, "\nError detected in SetUpZetaTable utility:");
        vkrfprintf(stderr, "\nUnable to set up spline for zeta(Re).");
        return -1;
    }
    return registerNext(*D, *type, 0, h);
}

int createSplineCqDpScaled_(const double *D, const double *Cq, const double *Re,
                            const int *type, const int *n)
{
    makeRoom();
    if (*n < 1) return -1;
    Work w(*n, "createSplineCqDpScaled");
    for (int i = 0; i < *n; ++i) {
        double X = Re[i] * Re[i] / (Cq[i] * Cq[i] * 2.0 * *D * *D);
        w.x[i] = std::log(X + 1.0);
        w.y[i] = Cq[i];
    }
    double X0 = Re[0] * Re[0] / (Cq[0] * Cq[0] * 2.0 * *D * *D);
    // The lower end continues the straight law Cq = Cq0 X/X0 with its slope,
    // which keeps the coefficient positive where a falling start would not.
    double lowSlope = Cq[0] * (X0 + 1.0) / X0;
    int h = orifSpline(w.x, w.y, *type, *n, lowSlope);
    if (h < 0) return -1;
    next().firstAbscissa = X0;
    next().firstCoefficient = Cq[0];
    return registerNext(*D, *type, 1, h);
}

int SetUpZetaTable2_(const double *D, const double *zeta, const double *Re, const int *type,
                     const int *n)
{
    makeRoom();
    if (*n < 1 || checkZetaRe_(Re, zeta, n) < 0) {
        vkrfprintf(stderr, "\nError detected in SetUpZetaTable2 utility.");
        return -1;
    }
    std::unique_ptr<double[]> cq(new (std::nothrow) double[size_t(*n)]);
    if (!cq) MemoryError("SetUpZetaTable2");
    for (int i = 0; i < *n; ++i) cq[i] = 1.0 / std::sqrt(zeta[i]);
    int h = createSplineCqDpScaled_(D, cq.get(), Re, type, n);
    if (h < 0) {
        vkrfprintf(stderr, "\nError detected in SetUpCqTable2 utility:");
        vkrfprintf(stderr, "\nUnable to set up spline for zeta(Re).");
    }
    return h;
}

int SetUpCqTable_(const double *D, const double *Cq, const double *Re, const int *type,
                  const int *n)
{
    makeRoom();
    if (*n < 1 || !positivePoints("SetUpCqTable", Cq, Re, *n)) return -1;
    for (int i = 0; i + 1 < *n; ++i) {
        double a = Re[i] / Cq[i], b = Re[i + 1] / Cq[i + 1];
        if (a < b) continue;
        vkrfprintf(stderr, "\nError detected in SetUpCqTable utility:");
        vkrfprintf(stderr, "\nThe input table contains a point with invalid Reynolds / Cq evolution.");
        vkrfprintf(stderr, "\nYou must ensure that (Re[i]/Cq[i]) < ( Re[i+1]/Cq[i+1]).");
        vkrfprintf(stderr, "\nPlease check points %d and %d:", i, i + 1);
        vkrfprintf(stderr, "\nwhere Re[%d]= %lf, cq[%d]= %lf, Re[%d]/Cq[%d]= %lf", i, Re[i], i,
                   Cq[i], i, i, a);
        vkrfprintf(stderr, "\nand Re[%d]= %lf, cq[%d]= %lf, Re[%d]/Cq[%d]= %lf", i + 1, Re[i + 1],
                   i + 1, Cq[i + 1], i + 1, i + 1, b);
        return -1;
    }
    int h = createSplineCqDpScaled_(D, Cq, Re, type, n);
    if (h < 0) {
        vkrfprintf(stderr, "\nError detected in SetUpCqTable utility:");
        vkrfprintf(stderr, "\nUnable to set up spline for Cq(Re).");
    }
    return h;
}

int SetUpCqReTable_(const double *Cq, const double *Re, const int *type, const int *n)
{
    makeRoom();
    if (*n < 1 || !positivePoints("SetUpCqReTable", Cq, Re, *n)) return -1;
    const int m = *n + 1;
    Work w(m, "SetUpCqReTable");
    w.x[0] = 0.0;
    w.y[0] = 0.0;
    for (int i = 0; i < *n; ++i) {
        w.x[i + 1] = Re[i];
        w.y[i + 1] = Cq[i];
    }
    // Leaving the origin along the chord to the first point keeps Cq >= 0
    // there, where a falling start would make it negative.
    int h = orifSpline(w.x, w.y, *type, m, Cq[0] / Re[0]);
    if (h < 0) {
        vkrfprintf(stderr, "\nError detected in SetUpCqReTable utility:");
        vkrfprintf(stderr, "\nUnable to set up spline for Cq(Re).");
        return -1;
    }
    next().firstAbscissa = 0.0;
    next().firstCoefficient = 0.0;
    return registerNext(0.0, *type, 2, h);
}

double getCqFromDpScaled_(const double *X, const int *handle)
{
    const OrifStruct &r = OrifStructs[*handle];
    if (*X <= r.firstAbscissa && *X >= 0.0) return r.firstCoefficient * *X / r.firstAbscissa;
    double u = std::log(*X + 1.0);
    return std::fmax(OrifSplineEval_(&u, handle), 0.0);
}

void get_zeta_from_table_(const double *X, double *zeta, const int *handle)
{
    const OrifStruct *r = record(*handle);
    if (!r) invalidIndex("\nCall to get_zeta_from_table_ with invalid index.\n");
    if (r->kind == 0) {
        // No finite loss at X = 0; 0 stands for it, as for a zero Cq below.
        if (*X == 0.0) {
            *zeta = 0.0;
        } else if (*X <= r->firstAbscissa && *X >= 0.0) {
            *zeta = (r->firstAbscissa / *X) * (1.0 / (r->firstCoefficient * r->firstCoefficient));
        } else {
            double u = std::log(*X);
            *zeta = std::exp(OrifSplineEval_(&u, handle));
        }
    } else if (r->kind == 1) {
        double cq = getCqFromDpScaled_(X, handle);
        *zeta = cq > 0.0 ? 1.0 / (cq * cq) : 0.0;
    } else {
        invalidIndex("\nCall to get_zeta_from_table_ with invalid spline type.\n");
    }
}

void get_cq_from_table_(const double *arg, double *Cq, const int *handle)
{
    const OrifStruct *r = record(*handle);
    if (!r) invalidIndex("\nCall to get_cq_from_table_ with invalid index\n");
    if (r->kind == 2)
        *Cq = std::fmax(OrifSplineEval_(arg, handle), 0.0);
    else
        *Cq = getCqFromDpScaled_(arg, handle);
}

void orif_zeta_(const double *dp, const double *D, const double *A, double *Re, double *v,
                double *Q, double *zeta, const double *rho, const double *nu, const int *handle)
{
    if (*dp == 0.0) {
        *zeta = *v = *Re = *Q = 0.0;
        return;
    }
    double X = std::fabs(*dp) / (*nu * *nu * *rho);
    if (!record(*handle)) invalidIndex("\nCall to orif_zeta_ with invalid index.\n");
    get_zeta_from_table_(&X, zeta, handle);
    // A zero loss stands for a zero flow coefficient: nothing passes.
    double vel = *zeta > 0.0 ? std::sqrt(2.0 * std::fabs(*dp) / *rho) / std::sqrt(*zeta) : 0.0;
    *Re = vel * *D / *nu;
    if (*dp < 0.0) vel = -vel;
    *v = vel;
    *Q = vel * *A;
}

}  // extern "C"
