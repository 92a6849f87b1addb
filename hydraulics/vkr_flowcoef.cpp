// Loss (zeta) and flow-coefficient (Cq) tables of the Reynolds number,
// re-expressed against the scaled pressure drop X = dp/(rho nu^2) so that a
// flow follows from a pressure drop without iteration.
#include "hydraulics/vkr_flowcoef.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

#include "expressions/vkr_expr.h"
#include "hydraulics/vkr_tablerepairs.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_registry.h"
#include "runtime/vkr_system.h"
#include "tables/vkr_splines.h"
#include "tables/vkr_tablefiles.h"
#include "tables/vkr_textortable.h"

// Registry of loss and flow-coefficient records. Every set-up below returns an index into this
// array as its handle. NUMSTRUCTS counts the registered records and NUMALLOC the allocated slots;
// the slot at NUMSTRUCTS is the one the set-up in progress writes into.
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
    // One allocation of 2n doubles: x is the first half and y the second, and both are released
    // with the Work object on every return path.
    Work(int n, const char *who) : storage(new (std::nothrow) double[2 * size_t(n)])
    {
        if (!storage) MemoryError(who);
        x = storage.get();
        y = x + n;
    }
};

// Reynolds numbers from 10 to 10^9.9, ten to a decade, and their losses.
struct FanningGrid {
    int n;
    std::unique_ptr<double[]> Re, zeta;
    // The count is (10 - 1) * 10 = 90 points. Re[i] = 10^(1 + 0.1 i), built by adding 0.1 to the
    // exponent at each step: Re[0] = 10, Re[10] about 100, Re[89] about 10^9.9.
    FanningGrid(const char *whoRe, const char *whoZeta)
        : n(static_cast<int>((std::log10(1e10) - std::log10(10.0)) * 10))
    {
        Re.reset(new (std::nothrow) double[size_t(n)]);
        if (!Re) MemoryError(whoRe);
        zeta.reset(new (std::nothrow) double[size_t(n)]);
        if (!zeta) MemoryError(whoZeta);
        double e = std::log10(10.0);
        for (int i = 0; i < n; ++i, e += 0.1) Re[i] = std::pow(10.0, e);
    }
};

// A cubic spline with the given lower-end slope, 0 at the upper end and
// linear continuation, or a linear one that holds its end values.
int orifSpline(const double *x, const double *y, int type, int n, double lowSlope)
{
    // Type 1 passes end-condition code 2 (given slope) at both ends and code 1 for both
    // extrapolations to splinit_. Any other type builds a linear spline through lsplinit_ with
    // code 2 at both ends. The set-ups below treat a negative handle as failure.
    if (type == 1) {
        int given = 2, linear = 1;
        double highSlope = 0.0;
        return splinit_(&n, x, y, &given, &lowSlope, &given, &highSlope, &linear, &linear);
    }
    int hold = 2;
    return lsplinit_(&n, x, y, &hold, &hold);
}

// Valid only after makeRoom, because instantiateOrifStructs keeps NUMSTRUCTS below NUMALLOC.
OrifStruct &next() { return OrifStructs[NUMSTRUCTS]; }

// Room for one more record, which starts empty: a set-up that failed
// before leaves nothing behind.
void makeRoom()
{
    // Each set-up calls this first, so the firstAbscissa and firstCoefficient it writes into
    // next() before registering land in an allocated, cleared slot.
    instantiateOrifStructs();
    next() = kEmptyRecord;
}

int registerNext(double diameter, int type, int kind, int handle)
{
    // Commits the slot. The fields the caller wrote before (firstAbscissa, firstCoefficient) are
    // kept, the others are set here, and the old NUMSTRUCTS becomes the returned handle.
    OrifStruct &r = next();
    r.diameter = diameter;
    r.splineType = type;
    r.kind = kind;
    r.handle = handle;
    r.source = -1;
    r.discFlag = 0;
    return NUMSTRUCTS++;
}

// A table of the Reynolds number or the scaled pressure drop; the records of
// flow-number functions belong to their own evaluator.
const OrifStruct *record(int handle)
{
    // Kind -1 marks records made by the flow-number set-ups further down, so the table evaluators
    // reject those handles as well as out-of-range ones.
    if (handle < 0 || handle >= NUMSTRUCTS || OrifStructs[handle].kind < 0) return nullptr;
    return &OrifStructs[handle];
}

[[noreturn]] void invalidIndex(const char *text)
{
    vkrfprintf(stderr, "%s", text);
    VkrExit(1);
}

// Points numbered from 1 in the messages; every one must be positive.
bool positivePoints(const char *utility, const double *cq, const double *Re, int n)
{
    // The test !(x > 0.0) fails zero and NaN as well as negative values. The check stops at the
    // first bad point, testing Cq before Re at each index, and reports that point numbered from 1.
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
    // Growth happens only when every slot is used, ten slots at a time, and the new slots start as
    // empty records.
    if (NUMSTRUCTS < NUMALLOC) return;
    const bool first = OrifStructs == nullptr;
    void *grown = std::realloc(OrifStructs, sizeof(OrifStruct) * size_t(NUMALLOC + 10));
    if (!grown) MemoryError("instantiateOrifStructs");
    OrifStructs = static_cast<OrifStruct *>(grown);
    for (int i = NUMALLOC; i < NUMALLOC + 10; ++i) OrifStructs[i] = kEmptyRecord;
    NUMALLOC += 10;
    // The cleanup is registered when the array goes from null to allocated, which happens again
    // after FreeAllZeta.
    if (first) VkrInstallAtEnd(freeAtEnd, 0);
}

void FreeAllZeta(void)
{
    if (!OrifStructs) return;
    // Resetting both counters puts every handle handed out before out of range for record() and
    // isDiscRecord().
    NUMSTRUCTS = 0;
    NUMALLOC = 0;
    std::free(OrifStructs);
    OrifStructs = nullptr;
}

int OrifSplineCreate_(const double *x, const double *y, const int *type, const int *n)
{
    // Builds a spline with lower-end slope -1 and returns the spline routine's own handle; no
    // registry record is made.
    return orifSpline(x, y, *type, *n, -1.0);
}

double OrifSplineEval_(const double *x, const int *handle)
{
    if (!record(*handle)) invalidIndex("\nCall to OrifSplineEval_ with invalid index\n");
    // The abscissa x is the one the spline was built on: ln X for kind 0, ln(X + 1) for kind 1, Re
    // for kind 2.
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
    // Re*sqrt(zeta) must rise strictly because X = Re^2 zeta/(2 D^2) = (Re*sqrt(zeta))^2/(2 D^2),
    // so the splines' ln X abscissa also rises strictly. Example: Re 100 with zeta 4 gives 200,
    // then Re 200 with zeta 0.81 gives 180, so the pair is rejected. These points are numbered
    // from 0, and the value printed as Re/Cq equals Re*sqrt(zeta) for Cq = 1/sqrt(zeta).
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
        // X is the scaled pressure drop. With dp = zeta rho v^2/2 and Re = v D/nu, dp/(rho nu^2) =
        // Re^2 zeta/(2 D^2). Example: Re 1000, zeta 2, D 10 give 2000000/200 = 10000. D must not
        // be zero.
        double X = Re[i] * (zeta[i] * Re[i]) / (*D * (*D * 2.0));
        w.x[i] = std::log(X);
        w.y[i] = std::log(zeta[i]);
        // The first point is kept for get_zeta_from_table_, which below X0 returns zeta0 X0/X
        // instead of reading the spline.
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
    // No checks on the points are made here; SetUpCqTable_ and SetUpZetaTable2_ validate them
    // before calling.
    if (*n < 1) return -1;
    Work w(*n, "createSplineCqDpScaled");
    for (int i = 0; i < *n; ++i) {
        // This is the zeta-table X with zeta = 1/Cq^2. The abscissa ln(X + 1) is 0 at X = 0 and
        // finite for every X >= 0, and the spline values are Cq itself, not a logarithm.
        double X = Re[i] * Re[i] / (Cq[i] * Cq[i] * 2.0 * *D * *D);
        w.x[i] = std::log(X + 1.0);
        w.y[i] = Cq[i];
    }
    // The derivative of Cq0 X/X0 with respect to u = ln(X + 1) is (Cq0/X0)(X + 1), taken here at
    // X0. Example: Cq0 0.5 and X0 1 give slope 1.
    double X0 = Re[0] * Re[0] / (Cq[0] * Cq[0] * 2.0 * *D * *D);
    // The lower end continues the straight law Cq = Cq0 X/X0 with its slope,
    // which keeps the coefficient positive where a falling start would not.
    double lowSlope = Cq[0] * (X0 + 1.0) / X0;
    int h = orifSpline(w.x, w.y, *type, *n, lowSlope);
    if (h < 0) return -1;
    // Written only once the spline exists. getCqFromDpScaled_ uses the straight segment for 0 <= X
    // <= X0 and the spline above it.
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
    // checkZetaRe_ above also covers what createSplineCqDpScaled_ needs, since Re*sqrt(zeta)
    // rising is the same as Re/Cq rising for Cq = 1/sqrt(zeta). The result is a kind 1 record,
    // read back as Cq.
    for (int i = 0; i < *n; ++i) cq[i] = 1.0 / std::sqrt(zeta[i]);
    // createSplineCqDpScaled_ calls makeRoom again, which only clears the same still-empty slot.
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
    // Re/Cq must rise strictly because X = (Re/Cq)^2/(2 D^2) must rise. Example: Re 100 with Cq
    // 0.5 gives 200, then Re 150 with Cq 0.8 gives 187.5, which fails.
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
    // Kind 2 keeps Re as the abscissa, with no diameter and no scaling. The spline gets n + 1
    // points with the origin first. positivePoints ensures Re[0] > 0, so the origin lies strictly
    // left of the first point and the chord slope is finite.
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

void get_zeta_finarray_(const double *a, const double *b, const int *handle, const double *Re,
                        double *zeta, double *f)
{
    double value = 0.0;
    streval_(handle, Re, &value);
    *f = value;
    *zeta = value * *b / *a;
}

int SetUpZetaFanningFactor_(const double *D, const double *a, const double *b,
                            const int *handle)
{
    // The function or table behind handle is sampled at the 90 Reynolds numbers of FanningGrid,
    // and the first failed evaluation ends the set-up with -1.
    FanningGrid g("SetUpZetaPipeFriction2_ for Re", "SetUpZetaFanningFactor_ for zeta");
    for (int i = 0; i < g.n; ++i) {
        double f;
        if (!streval_(handle, &g.Re[i], &f)) {
            vkrfprintf(stderr, "\nError detected in SetUpZetaFanningFactor_ utility:");
            vkrfprintf(stderr, "\nUnable to generate properly a spline from this Fanning friction "
                               "factor table or expression.");
            return -1;
        }
        g.zeta[i] = f * *b / *a;
    }
    // The sampled losses always get a cubic spline and go through SetUpZetaTable2_. They must
    // therefore pass checkZetaRe_ (Re*sqrt(zeta) rising over the grid), and the result is a kind 1
    // record.
    const int cubic = 1;
    return SetUpZetaTable2_(D, g.zeta.get(), g.Re.get(), &cubic, &g.n);
}

int SetUpZetaFromFanningFactor_(const double *D, const double *L, const int *type,
                                const int *handle, const double *k)
{
    FanningGrid g("SetUpZetaFromFanningFactor_ for Re", "SetUpZetaFromFanningFactor_ for zeta");
    for (int i = 0; i < g.n; ++i) {
        double f;
        if (!streval_(handle, &g.Re[i], &f)) {
            vkrfprintf(stderr, "\nError detected in SetUpZetaFromFanningFactor_ utility:");
            vkrfprintf(stderr, "\nUnable to generate properly a spline from this Fanning friction "
                               "factor table or expression.");
            return -1;
        }
        // Darcy form: the Darcy factor is four times the Fanning factor, so zeta = 4 f L/D, scaled
        // by k. Example: f 0.005, L 1, D 0.01, k 1 give zeta 2.
        g.zeta[i] = 4.0 * *k * f * *L / *D;
    }
    return SetUpZetaTable2_(D, g.zeta.get(), g.Re.get(), type, &g.n);
}

double getCqFromDpScaled_(const double *X, const int *handle)
{
    if (!record(*handle)) invalidIndex("\nCall to getCqFromDpScaled_ with invalid index\n");
    const OrifStruct &r = OrifStructs[*handle];
    // From 0 to X0 the coefficient follows the line through the origin and (X0, Cq0). Example: X0
    // 100, Cq0 0.6, X 25 give 0.15. A negative X skips this segment.
    if (*X <= r.firstAbscissa && *X >= 0.0) return r.firstCoefficient * *X / r.firstAbscissa;
    // Above X0 the spline is read at ln(X + 1), the abscissa createSplineCqDpScaled_ built it on.
    // Values below 0 are returned as 0.
    double u = std::log(*X + 1.0);
    return std::fmax(OrifSplineEval_(&u, handle), 0.0);
}

void get_zeta_from_table_(const double *X, double *zeta, const int *handle)
{
    const OrifStruct *r = record(*handle);
    if (!r) invalidIndex("\nCall to get_zeta_from_table_ with invalid index.\n");
    // For kind 0, below X0 the result is zeta0 X0/X, written with firstCoefficient =
    // 1/sqrt(zeta0). Example: X0 10000, zeta0 2, X 2500 give 8. Above X0 the result is exp of the
    // spline at ln X.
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
        // Kind 1 stores Cq, so zeta = 1/Cq^2: Cq 0.5 gives 4.
        double cq = getCqFromDpScaled_(X, handle);
        *zeta = cq > 0.0 ? 1.0 / (cq * cq) : 0.0;
    } else {
        // Kind 2 tables take Re, not X, so asking them for zeta ends the process.
        invalidIndex("\nCall to get_zeta_from_table_ with invalid spline type.\n");
    }
}

void get_cq_from_table_(const double *arg, double *Cq, const int *handle)
{
    const OrifStruct *r = record(*handle);
    if (!r) invalidIndex("\nCall to get_cq_from_table_ with invalid index\n");
    // For kind 2, arg is a Reynolds number; for the other kinds it is the scaled pressure drop X.
    if (r->kind == 2)
        *Cq = std::fmax(OrifSplineEval_(arg, handle), 0.0);
    else
        *Cq = getCqFromDpScaled_(arg, handle);
}

void orif_zeta_(const double *dp, const double *D, const double *A, double *Re, double *v,
                double *Q, double *zeta, const double *rho, const double *nu, const int *handle)
{
    // No pressure drop gives all-zero results and returns before the handle is checked.
    if (*dp == 0.0) {
        *zeta = *v = *Re = *Q = 0.0;
        return;
    }
    // The sign of dp is dropped for the lookup and put back on v and Q. Example: dp 2000, rho
    // 1000, nu 1e-6 give X = 2e12, which is Re^2 zeta/(2 D^2) for Re 10000, zeta 4, D 0.01.
    double X = std::fabs(*dp) / (*nu * *nu * *rho);
    if (!record(*handle)) invalidIndex("\nCall to orif_zeta_ with invalid index.\n");
    get_zeta_from_table_(&X, zeta, handle);
    // A zero loss stands for a zero flow coefficient: nothing passes.
    double vel = *zeta > 0.0 ? std::sqrt(2.0 * std::fabs(*dp) / *rho) / std::sqrt(*zeta) : 0.0;
    *Re = vel * *D / *nu;
    // Re comes from the unsigned velocity, so it stays >= 0 while v and Q take the sign of dp.
    // Example: dp 2000, rho 1000, zeta 4 give v = 2/2 = 1, and with D 0.01 and nu 1e-6, Re 10000.
    if (*dp < 0.0) vel = -vel;
    *v = vel;
    *Q = vel * *A;
}

}  // extern "C"

namespace {

const int kMaxTokens = 512;
// Inputs of a flow-coefficient expression: the flow number first, the
// other tokens 0.
double gExpressionInputs[kMaxTokens] = {0};

void raiseStatus(int *status, int to)
{
    // Status only rises. As used below, 1 is a warning and 2 an error, and a later warning leaves
    // an earlier 2 in place.
    if (*status < to) *status = to;
}

bool isDiscRecord(int handle)
{
    // The reverse of record(): only kind -1 records inside the registered count are flow-number
    // records.
    return handle >= 0 && handle < NUMSTRUCTS && OrifStructs[handle].kind == -1;
}

int registerDisc(int handle, int source, int discFlag)
{
    OrifStruct &r = next();
    r = kEmptyRecord;
    r.handle = handle;
    r.source = source;
    r.discFlag = discFlag;
    return NUMSTRUCTS++;
}

// Cq (or zeta) of the flow number from an expression.
int discExpression(int h, int coefKind, int abscKind, int ntokens,
                   int discFlag, int *status)
{
    if (ntokens > kMaxTokens) {
        vkrfprintf(stderr,
                   "\nError in SetUpCqTable_disc_: the number of variables in the expression is "
                   "limited to %d.\n",
                   kMaxTokens);
        return -1;
    }
    // For expressions only abscissa kind 1, the flow number, is accepted; any other kind frees the
    // expression and sets status to 2.
    if (abscKind != 1) {
        vkrfprintf(stderr, "\nError: expression other than zeta = f(lambda) or Cq = f(lambda) is not allowed.\n");
        raiseStatus(status, 2);
        expfree_(&h);
        return -1;
    }
    // coefKind 2 means the expression gives zeta, which is turned into 1/sqrt(zeta) when
    // evaluated. The warning raises status to 1, but the set-up goes on.
    if (coefKind == 2) {
        vkrfprintf(stderr, "\nWarning: you are using an expression zeta = f(lambda).                             You should check the value zeta(0) (should be infinite).\n");
        vkrfprintf(stderr, "\nOtherwise, it is strongly recommended to use an expression Cq = f(lambda) with Cq(0) = 0.");
        raiseStatus(status, 1);
    }
    if (discFlag == 0) {
        const int off = 0;
        exphandledisc_(&h, &off);
    }
    // A Cq expression is evaluated with every input 0 and must give 0. A non-zero result raises
    // status to 2, yet the record is still registered and its index returned, so callers must read
    // status as well as the index.
    if (coefKind != 2) {
        static const double zeros[kMaxTokens] = {0};
        double v = 0.0;
        expeval_(&h, zeros, &v);
        if (v != 0.0) {
            vkrfprintf(stderr, "\nCq(0) must be equal to 0.\n");
            raiseStatus(status, 2);
        }
    }
    return registerDisc(h, 0, discFlag);
}

// Cq of the flow number from a "1D" table, as an odd spline of ln X in Cq^(1/3).
int discTable(const char *text, int coefKind, int abscKind, int symMode, int sign,
              double diameter, int splineType, int discFlag, int *status)
{
    int format = GetTableFormat(text);
    if (format == TABLE_UNKNOWN) {
        vkrfprintf(stderr, "\nWarning: the format of the table is not explicitly mentioned in %s.", text);
        vkrfprintf(stderr, "\nThe input table is supposed to be 1D.\n");
        raiseStatus(status, 1);
        format = TABLE_1D;
    } else if (format == TABLE_ABSENT) {
        vkrfprintf(stderr, "\nError in SetUpCqTable_disc2_: unable to open file '%s'.\n", text);
        // An absent file is an error even when the text parses as an expression without tokens;
        // any handle that CheckExpression makes is freed first.
        int h = CheckExpression(text, 0, nullptr);
        if (h >= 0) expfree_(&h);
        vkrfprintf(stderr,
                   "\nError in SetUpCqTable_disc2_: unable to interpret the string '%s' as an "
                   "expression or a filename.\n",
                   text);
        return -1;
    }
    if (format != TABLE_1D) {
        vkrfprintf(stderr, "\nError in SetUpCqTable_disc2_: table format not managed for filename '%s'.\n", text);
        return -1;
    }
    const char *units[] = {"null", "null"};
    int dim = 1, *countsRaw = nullptr;
    double *x = nullptr, *y = nullptr;
    int read = rtablend_(text, &dim, &countsRaw, &x, &y, units);
    std::unique_ptr<int, decltype(&std::free)> counts(countsRaw, &std::free);
    std::unique_ptr<double, decltype(&std::free)> ox(x, &std::free), oy(y, &std::free);
    if (!read || !x || !countsRaw || dim != 1) return -1;
    int n = countsRaw[0];

    // Abscissas and values must all be >= 0, and the first failing point ends the set-up with -1.
    for (int i = 0; i < n; ++i) {
        if (x[i] >= 0.0) continue;
        vkrfprintf(stderr, "\nError in SetUpCqTable_disc2_ utility:");
        vkrfprintf(stderr, "\nThe input table contains a point with negative Re or lambda (%lf).                  This coefficient must be >= 0.", x[i]);
        return -1;
    }
    for (int i = 0; i < n; ++i) {
        if (y[i] >= 0.0) continue;
        vkrfprintf(stderr, "\nError in SetUpCqTable_disc2_ utility:");
        vkrfprintf(stderr, "\nThe input table contains a point with negative Cq or lambda (%lf).                  This coefficient must be >= 0.", y[i]);
        return -1;
    }
    // Zeta values become Cq = 1/sqrt(zeta), so zeta 4 gives 0.5. At abscissa 0 the value is forced
    // to Cq 0 with a warning; elsewhere a zero zeta is an error.
    if (coefKind == 2) {
        for (int i = 0; i < n; ++i) {
            if (x[i] != 0.0) {
                if (!(y[i] > 0.0)) {
                    vkrfprintf(stderr, "\nThe table %s shows a zero value for pressure drop                        coefficient (zeta).\n", text);
                    return -1;
                }
                y[i] = 1.0 / std::sqrt(y[i]);
            } else {
                y[i] = 0.0;
                vkrfprintf(stderr, "\nThe input table %s specified a value for zeta at zero lambda or Re.                     Data are processed so as to ensure zero flow rate at zero lambda.\n", text);
                raiseStatus(status, 1);
            }
        }
    }
    // When diameter > 0, abscissas become the scaled drop X. A flow number lambda gives X =
    // lambda^2/(2 D^2): lambda 0.02 and D 0.01 give X 2. A Reynolds number gives X = Re^2/(2 Cq^2
    // D^2), and X is 0 wherever Cq is 0.
    const double d2 = diameter * diameter;
    for (int i = 0; i < n; ++i) {
        if (abscKind == 1) {
            if (diameter > 0.0) x[i] = (x[i] * x[i] / 2.0) / d2;
        } else if (abscKind == 2) {
            if (y[i] > 0.0 && diameter > 0.0)
                x[i] = (x[i] * x[i] / 2.0) / (y[i] * y[i] * d2);
            else if (y[i] == 0.0)
                x[i] = 0.0;
        }
    }
    int insert, zero;
    // The repair routines decide whether a point at zero must be added. Insert values below -1 are
    // taken as -1 before the new arrays are built.
    check_point_in_zero_1D_2D(text, &n, 1, x, y, &insert, &zero, status);
    if (insert < -1) insert = -1;

    int counts1[1] = {n};
    double *ax = nullptr, *ay = nullptr;
    add_point_in_zero_1D_2D(1, counts1, n, 1, insert, x, y, &ax, &ay);
    std::unique_ptr<double, decltype(&std::free)> oax(ax, &std::free), oay(ay, &std::free);
    // Positive abscissas become ln X and their values the cube root, so Cq 0.125 becomes 0.5.
    // Entries whose abscissa is not positive are left as they are, so X = 0 stays at abscissa 0,
    // which is where get_cq_from_table_disc2 maps X = 0.
    for (int i = 0; i < counts1[0]; ++i) {
        if (!(ax[i] > 0.0)) continue;
        ax[i] = std::log(ax[i]);
        ay[i] = std::pow(ay[i], 0.3333333333333333);
    }
    // symMode 1 replaces the arrays with mirrored copies and the owners free the old ones;
    // otherwise sign -1 changes signs in place.
    if (symMode == 1) {
        double *mx, *my;
        symmetry_1D_2D_table(1, counts1, ax, ay, &mx, &my);
        oax.reset(mx);
        oay.reset(my);
        ax = mx;
        ay = my;
    } else if (sign == -1) {
        change_sign_1D_2D(1, counts1, ax, ay);
    }
    const int bc[2] = {2, 2}, ext[2] = {1, 1}, one = 1;
    const double ends[2] = {0.0, 0.0};
    const double *axes[1] = {ax};
    int h = splineType == 1 ? splinitnd_(&one, counts1, axes, ay, bc, ends, ext, &discFlag)
                            : lsplinitnd_(&one, counts1, axes, ay, bc, &discFlag);
    if (h < 0) {
        vkrfprintf(stderr, "\nError in SetUpCqTable_disc2_: unable to create spline.\n");
        vkrfprintf(stderr, "\nPlease check data from file '%s'.\n", text);
        return -1;
    }
    return registerDisc(h, 1, discFlag);
}

}  // namespace

extern "C" {

int SetUpCqTable_disc2_(const char *text, const int *coefKind, const int *abscKind,
                        const int *symMode, const int *sign, const double *diameter,
                        const char *const *tokens, const int *ntokens, const int *splineType,
                        const int *discFlag, int *status)
{
    *status = 0;
    // status was cleared just above, so it reports only this set-up. A flag outside 0 and 1 ends
    // the set-up before any slot is made.
    if (*discFlag != 0 && *discFlag != 1) {
        vkrfprintf(stderr, "\nError in SetUpCqTable_disc2_ utility: discontinuity flag must be in range [0,1].\n");
        return -1;
    }
    makeRoom();
    // The text is tried as an expression of the given tokens first and only then as a table file.
    // The expression path ignores symMode, sign, diameter and splineType.
    int h = CheckExpressionQuietly(GetGlobalSystem(), text, *ntokens, tokens, 1);
    if (h >= 0) return discExpression(h, *coefKind, *abscKind, *ntokens, *discFlag, status);
    return discTable(text, *coefKind, *abscKind, *symMode, *sign, *diameter, *splineType,
                     *discFlag, status);
}

int SetUpCqTable_disc_(const char *text, const int *coefKind, const int *abscKind,
                       const int *symMode, const int *sign, const double *diameter,
                       const int *splineType, const int *discFlag, int *status)
{
    const int none = 0;
    return SetUpCqTable_disc2_(text, coefKind, abscKind, symMode, sign, diameter, nullptr, &none,
                               splineType, discFlag, status);
}

void get_cq_from_table_disc2(const double *X, const double *diameter, const int *coefKind,
                             const int *handle, double *Cq)
{
    // An unknown handle gives Cq 0 with a message, and the process goes on.
    if (!isDiscRecord(*handle)) {
        vkrfprintf(stderr, "Call to get_cq_from_table_disc2 with an invalid index %d\n", *handle);
        vkrfprintf(stderr, "No expression structure or spline has been created with this index.\n");
        *Cq = 0.0;
        return;
    }
    const OrifStruct &r = OrifStructs[*handle];
    if (r.source == 0) {
        // The expression's first input is the flow number lambda = D sqrt(2|X|), the inverse of
        // discTable's X = lambda^2/(2 D^2): D 0.01 and X 2 give 0.02.
        gExpressionInputs[0] = *diameter * std::sqrt(2.0 * std::fabs(*X));
        double v = 0.0;
        expeval_(&r.handle, gExpressionInputs, &v);
        if (v < 0.0) vkrfprintf(stderr, "\nThe value of cq or zeta must be >= 0.\n");
        // For zeta the coefficient is 1/sqrt(zeta). A zeta that is not positive only writes a
        // message, and *Cq is not set in that case.
        if (*coefKind == 2) {
            if (v > 0.0)
                *Cq = 1.0 / std::sqrt(v);
            else
                vkrfprintf(stderr, "\nThe expression shows a zero value for pressure drop            coefficient (zeta).\n");
        } else {
            // A flow coefficient is never negative.
            *Cq = std::fmax(v, 0.0);
        }
        if (*X < 0.0) *Cq = -*Cq;
        return;
    }
    if (!(*diameter > 0.0)) {
        *Cq = 0.0;
        return;
    }
    // The abscissa map is odd: ln X for X > 0, -ln(-X) for X < 0 and 0 at X = 0, so X = -e^2 gives
    // u = -2. Cubing s undoes the cube root taken in discTable.
    double u = *X < 0.0 ? -std::log(-*X) : (*X > 0.0 ? std::log(*X) : 0.0);
    double s = 0.0;
    spleval_(&r.handle, &u, &s);
    *Cq = s * s * s;
}

void get_cq_from_table_disc(const double *a, const double *b, const double *c, const double *d,
                            const int *handle, double *Cq)
{
    // X = (b - a)/(c d^2), read with diameter 1 as a flow coefficient, so an expression sees
    // sqrt(2|X|). Example: a 0, b 8, c 1, d 2 give X 2 and input 2.
    const double X = (*b - *a) / (*c * *d * *d), one = 1.0;
    const int cq = 0;
    get_cq_from_table_disc2(&X, &one, &cq, handle, Cq);
}

}  // extern "C"
