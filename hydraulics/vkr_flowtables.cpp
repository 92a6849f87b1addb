// Flow against pressure drop (and an opening), given as an expression or a
// table file: set up once with the repairs that give no flow at no
// pressure drop, evaluated by handle.
#include <cmath>
#include <cstdlib>

#include "expressions/vkr_expr.h"
#include "hydraulics/vkr_flow.h"
#include "hydraulics/vkr_tablerepairs.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_registry.h"
#include "runtime/vkr_system.h"
#include "tables/vkr_splines.h"
#include "tables/vkr_tablefiles.h"

namespace {

// One registry entry per set-up; the entry's index is the handle that get_flow_from_table_ takes.
struct FlowTableDetail {
    int handle;    // expression or interpolation object
    int source;    // 0 expression, 1 table file
    int format;    // table format code, -1 for an expression
    int discFlag;
};

// Grown ten entries at a time by makeRoom and emptied by DetailsFree. numsplines counts registered
// entries and numalloc allocated ones.
FlowTableDetail *details = nullptr;
int numsplines = 0;
int numalloc = 0;

void freeAtEnd(int, int) { DetailsFree(); }

void makeRoom(const char *who)
{
    // Returns at once while a free entry remains. New entries are not cleared, since registerNext
    // writes every field. The cleanup is registered again after DetailsFree has nulled the array.
    if (numsplines < numalloc) return;
    const bool first = details == nullptr;
    void *grown = std::realloc(details, sizeof(FlowTableDetail) * size_t(numalloc + 10));
    if (!grown) MemoryError(who);
    details = static_cast<FlowTableDetail *>(grown);
    numalloc += 10;
    if (first) VkrInstallAtEnd(freeAtEnd, 0);
}

int registerNext(int handle, int source, int format, int discFlag)
{
    // Commits the entry at numsplines; every set-up runs makeRoom before this.
    details[numsplines] = {handle, source, format, discFlag};
    return numsplines++;
}

// Arrays a reader or a repair handed out, freed when the set-up returns.
struct Owned {
    // std::free runs when the owner goes out of scope, and reset frees the old pointer before
    // taking the new one, so a replaced array is freed once. Copying is disabled, so no pointer
    // has two owners.
    void *p = nullptr;
    Owned() = default;
    explicit Owned(void *q) : p(q) {}
    ~Owned() { std::free(p); }
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
    void reset(void *q)
    {
        std::free(p);
        p = q;
    }
};

void scale(double *values, size_t n, int unitMode, double factor)
{
    // Only unitMode 1 scales: each value becomes value * factor / 60000, so 120 with factor 1
    // gives 0.002. Expression results get the same scaling in get_flow_from_table_.
    if (unitMode != 1) return;
    for (size_t i = 0; i < n; ++i) values[i] = values[i] * factor / 60000.0;
}

bool allAtLeastZero(const double *x, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (x[i] < 0.0) return false;
    return true;
}

// The expression, or the format of the table file; -1 after a message.
struct Source {
    // expression >= 0 means the text was an expression; format is then not read.
    int expression = -1;
    int format = TABLE_UNKNOWN;
};

bool classify(const char *who, const char *text, int orificeMode, const char *const *tokens,
              int ntokens, int discFlag, Source *s)
{
    // Only orificeMode 2 accepts an expression; any other mode frees it and fails. With discFlag
    // 0, exphandledisc_ is called with 0 before the expression is kept.
    int h = CheckExpressionQuietly(GetGlobalSystem(), text, ntokens, tokens, 1);
    if (h >= 0) {
        if (orificeMode != 2) {
            vkrfprintf(stderr, "\nError in %s: expression'%s' is not valid in this case.\n", who, text);
            expfree_(&h);
            return false;
        }
        if (discFlag == 0) {
            const int off = 0;
            exphandledisc_(&h, &off);
        }
        s->expression = h;
        return true;
    }
    // Otherwise the text is a table file whose format must be known and whose file must open.
    s->format = GetTableFormat(text);
    if (s->format == TABLE_UNKNOWN) {
        vkrfprintf(stderr, "\nError in SetUpFlowdPTable: unable to determine table format.\n");
        return false;
    }
    if (s->format == TABLE_ABSENT) {
        vkrfprintf(stderr, "\nError in SetUpFlowdPTable: unable to open the file %s", text);
        return false;
    }
    return true;
}

// Interpolation options of the caller, by axis pairs; a third axis takes
// the defaults of the plain set-up.
struct Options {
    int bc[6] = {1, 1, 1, 1, 1, 1};
    int ext[6] = {1, 1, 1, 1, 1, 1};
    double end[6] = {0, 0, 0, 0, 0, 0};
    Options(const int *b, const int *e, const double *v)
    {
        // Only the first four entries come from the caller, two per axis for two axes; entries 4
        // and 5 keep codes 1 and end value 0.
        for (int i = 0; i < 4; ++i) {
            bc[i] = b[i];
            ext[i] = e[i];
            end[i] = v[i];
        }
    }
};

int ndSpline(int type, int dim, const int *counts, const double *axes, const double *values,
             const Options &o, int discFlag)
{
    const double *axis[3];
    // Axes are packed end to end, so axis d starts after the points of the axes before it: counts
    // {5, 3} put axis 1 at offset 5. At most three axes fit.
    for (int d = 0, at = 0; d < dim; at += counts[d], ++d) axis[d] = axes + at;
    if (type == 1) return splinitnd_(&dim, counts, axis, values, o.bc, o.end, o.ext, &discFlag);
    return lsplinitnd_(&dim, counts, axis, values, o.bc, &discFlag);
}

// A curve family with the caller's options: curve parameters by the second
// axis pair, curves by the first.
int multiSpline(int type, int n, const int *points, const double *x, const double *y,
                const double *v, const Options &o)
{
    // bc[2] and bc[3] go first, then bc[0] with end[0] and bc[1] with end[1]. The last two modes
    // come from ext for cubic curves and from bc for linear ones.
    const int cubic = type == 1;
    const int *modes = cubic ? o.ext : o.bc;
    const int curveType = cubic ? 1 : 0;
    return msplinit_(&n, points, x, y, v, &o.bc[2], &o.bc[3], &o.bc[0], &o.end[0], &o.bc[1],
                     &o.end[1], &modes[0], &modes[1], &curveType);
}

int pressureDropTable(const char *text, int format, int unitMode, int orificeMode, int sign,
                      double factor, int ntokens, int splineType, const Options &o, int discFlag,
                      const char *const *units, int *status)
{
    const char *positiveOnly =
        orificeMode == 1
            ? "\n When using a symmetric orifice, only                         positive values are "
              "expected for pressure drop.                         \n Please, rearrange table in %s."
            : "\n When using two tables, only                         positive values are expected "
              "for pressure drops.                         \n Please, rearrange table in %s.";
    // These formats are read with dimension 1 or 2: n points on the first axis, and one slice for
    // each point of a second axis when there is one.
    if (format == TABLE_1D || format == TABLE_1D + 1) {
        int dim = 0, *countsRaw = nullptr;
        double *axesRaw = nullptr, *valuesRaw = nullptr;
        int read = rtablend_(text, &dim, &countsRaw, &axesRaw, &valuesRaw, units);
        Owned c(countsRaw), a(axesRaw), v(valuesRaw);
        if (!read || !axesRaw || dim < 1 || dim > 2) return -1;
        int counts[2] = {countsRaw[0], dim == 2 ? countsRaw[1] : 1};
        const int n = counts[0], slices = dim == 2 ? counts[1] : 1;
        const int nvalues = n * slices;
        // Values are scaled before the zero-point check, so that check sees scaled values.
        scale(valuesRaw, nvalues, unitMode, factor);
        int insert, zero;
        if (check_point_in_zero_1D_2D(text, counts, slices, axesRaw, valuesRaw, &insert, &zero,
                                      status) == -1)
            return -1;
        // Modes 1 and 3 need a first axis with no negative entry. This is checked after the
        // zero-point check and before the repair.
        if ((orificeMode == 1 || orificeMode == 3) && !allAtLeastZero(axesRaw, n)) {
            vkrfprintf(stderr, positiveOnly, text);
            return -1;
        }
        double *axes, *values;
        // The repaired copies replace the arrays as read for the rest of the set-up. Mode 1 then
        // swaps in mirrored copies, and mode 3 with sign -1 flips signs in place.
        add_point_in_zero_1D_2D(dim, counts, nvalues, slices, insert, axesRaw, valuesRaw, &axes,
                                &values);
        Owned ax(axes), vx(values);
        if (orificeMode == 1) {
            double *ma, *mv;
            symmetry_1D_2D_table(dim, counts, axes, values, &ma, &mv);
            ax.reset(ma);
            vx.reset(mv);
            axes = ma;
            values = mv;
        } else if (orificeMode == 3 && sign == -1) {
            change_sign_1D_2D(dim, counts, axes, values);
        }
        int h = ndSpline(splineType, dim, counts, axes, values, o, discFlag);
        if (h < 0) {
            vkrfprintf(stderr, "\nError in SetUpFlowdPTable: unable to create spline.\n");
            vkrfprintf(stderr, "\nPlease check data from file '%s'\n", text);
            return -1;
        }
        return h;
    }
    if (format == TABLE_T1D) {
        int *pointsRaw = nullptr;
        double *x = nullptr, *y = nullptr, *z = nullptr;
        // rtablemd_ returns the number of curves; pointsRaw holds each curve's point count, and
        // their sum is the length of x and z.
        int n = rtablemd_(text, &pointsRaw, &x, &y, &z, units);
        Owned p(pointsRaw), ox(x), oy(y), oz(z);
        if (n < 1) return -1;
        size_t total = 0;
        for (int j = 0; j < n; ++j) total += pointsRaw[j];
        scale(z, total, unitMode, factor);
        Owned codesOwned(std::malloc(sizeof(int) * size_t(n)));
        int *codes = static_cast<int *>(codesOwned.p);
        if (!codes) MemoryError("SetUpFlowdPTable2");
        if (check_point_in_zero_M1D_table(text, n, pointsRaw, x, z, codes, status) == -1) return -1;
        int *points;
        double *cx, *cz;
        add_point_in_zero_M1D_table(&n, pointsRaw, codes, x, z, &points, &cx, &cz);
        Owned op(points), ocx(cx), ocz(cz);
        // For modes 1 and 3 the no-negative check runs over the x values as read, after the repair
        // has been built.
        if (orificeMode == 1 || orificeMode == 3) {
            for (size_t i = 0; i < total; ++i) {
                if (x[i] >= 0.0) continue;
                if (orificeMode == 3) vkrfprintf(stderr, "\nx[%d] = %f", int(i), x[i]);
                vkrfprintf(stderr,
                           orificeMode == 1
                               ? positiveOnly
                               : "\n When using 2 tables, only                         positive "
                                 "values are expected for pressure drop.                         "
                                 "\n Please, rearrange table in %s.",
                           text);
                return -1;
            }
        }
        if (orificeMode == 1) {
            // Mirroring starts again from the arrays as read and the codes, and its output
            // replaces the repaired arrays, which the owners free.
            symmetry_M1D_table(&n, pointsRaw, codes, x, z, &points, &cx, &cz);
            op.reset(points);
            ocx.reset(cx);
            ocz.reset(cz);
        } else if (orificeMode == 3 && sign == -1) {
            change_sign_M1D_table(&n, points, cx, cz);
        }
        // y, the curve parameters, is passed as read.
        int h = multiSpline(splineType, n, points, cx, y, cz, o);
        if (h < 0) {
            vkrfprintf(stderr, "\nError in strinit: unable to create multi 1D spline.\n");
            return -1;
        }
        return h;
    }
    (void)ntokens;
    return -1;
}

int openingTable(const char *text, int format, int unitMode, int orificeMode, double factor,
                 int splineType, const Options &o, int discFlag, const char *const *units,
                 int *status)
{
    // Modes 1 and 3 take only non-negative pressure drops. This is checked on the second axis of a
    // grid and on the curve parameters y of curve tables.
    const bool oneSided = orificeMode == 1 || orificeMode == 3;
    if (format == TABLE_1D + 1 || format == TABLE_1D + 2) {
        int dim = 0, *countsRaw = nullptr;
        double *axesRaw = nullptr, *valuesRaw = nullptr;
        int read = rtablend_(text, &dim, &countsRaw, &axesRaw, &valuesRaw, units);
        Owned c(countsRaw), a(axesRaw), v(valuesRaw);
        if (!read || !axesRaw || dim < 2 || dim > 3) return -1;
        int counts[3] = {countsRaw[0], countsRaw[1], dim == 3 ? countsRaw[2] : 1};
        int slices = counts[2];
        const int nvalues = counts[0] * counts[1] * slices;
        scale(valuesRaw, nvalues, unitMode, factor);
        // axesRaw + counts[0] is the start of the second axis.
        if (oneSided && !allAtLeastZero(axesRaw + counts[0], counts[1])) {
            vkrfprintf(stderr,
                       "\n When using a symmetric orifice or two tables, only                      "
                       "positive values are expected for pressure drops.                      \n "
                       "Please, rearrange table in %s.",
                       text);
            return -1;
        }
        int insert, zero;
        if (check_point_in_zero_2D_3D_table_x(text, counts, &slices, axesRaw, valuesRaw, &insert,
                                              &zero, status) == -1)
            return -1;
        double *axes = axesRaw, *values = valuesRaw;
        Owned ax, vx;
        // Without an inserted point, the arrays as read are splined directly and no copies are
        // owned.
        if (insert >= 0) {
            add_point_in_zero_2D_3D_table_x(&dim, counts, &nvalues, &slices, &insert, axesRaw,
                                            valuesRaw, &axes, &values);
            ax.reset(axes);
            vx.reset(values);
        }
        int h = ndSpline(splineType, dim, counts, axes, values, o, discFlag);
        if (h < 0) {
            vkrfprintf(stderr, "\nError in SetUpFlowXdPTable: unable to create spline.\n");
            vkrfprintf(stderr, "\nPlease check data from file '%s'\n", text);
            return -1;
        }
        return h;
    }
    const char *negativeParameter =
        "\n When using a symmetric orifice or two tables,                         only positive "
        "values are expected for pressure drop.                         \n Please, rearrange "
        "table in %s.";
    if (format == TABLE_T3D) {
        int sets = 0, *pointsRaw = nullptr, *perSetRaw = nullptr;
        double *x = nullptr, *y = nullptr, *w = nullptr, *z = nullptr;
        // rtablem3d_ returns the curve count and the number of sets; sets sizes the code array,
        // and ncurves the list of points per curve.
        int ncurves = rtablem3d_(text, &sets, &pointsRaw, &perSetRaw, &x, &y, &w, &z, units);
        Owned p(pointsRaw), ps(perSetRaw), ox(x), oy(y), ow(w), oz(z);
        if (ncurves < 1 || sets < 1) return -1;
        size_t total = 0;
        for (int j = 0; j < ncurves; ++j) total += pointsRaw[j];
        scale(z, total, unitMode, factor);
        if (oneSided && !allAtLeastZero(y, ncurves)) {
            vkrfprintf(stderr, negativeParameter, text);
            return -1;
        }
        Owned codesOwned(std::malloc(sizeof(int) * size_t(sets)));
        int *codes = static_cast<int *>(codesOwned.p);
        if (!codes) MemoryError("SetUpFlowXdPTable");
        int summary;
        if (check_point_in_zero_T3D_table_x(text, &sets, perSetRaw, pointsRaw, y, z, codes,
                                            &summary, status) == -1)
            return -1;
        int *points, *perSet;
        double *cx, *cy, *cz;
        add_point_in_zero_T3D_table_x(&sets, perSetRaw, pointsRaw, codes, x, y, w, z, &points,
                                      &perSet, &cx, &cy, &cz);
        Owned op(points), ops(perSet), ocx(cx), ocy(cy), ocz(cz);
        const int cubic = splineType == 1, curveType = cubic ? 1 : 0, unused = 0;
        const int *modes = cubic ? o.ext : o.bc;
        // Options go in the same order as in multiSpline; w is passed as read and unused as 0.
        int h = m3dsplinit_(&sets, &unused, points, perSet, cx, cy, w, cz, &o.bc[2], &o.bc[3],
                            &o.bc[0], &o.end[0], &o.bc[1], &o.end[1], &modes[0], &modes[1],
                            &curveType);
        if (h < 0) {
            vkrfprintf(stderr, "\nError in SetUpFlowXdPTable: unable to create MM1D spline.\n");
            return -1;
        }
        return h;
    }
    if (format == TABLE_T1D) {
        int *pointsRaw = nullptr;
        double *x = nullptr, *y = nullptr, *z = nullptr;
        int n = rtablemd_(text, &pointsRaw, &x, &y, &z, units);
        Owned p(pointsRaw), ox(x), oy(y), oz(z);
        if (n < 1) return -1;
        size_t total = 0;
        for (int j = 0; j < n; ++j) total += pointsRaw[j];
        scale(z, total, unitMode, factor);
        if (oneSided && !allAtLeastZero(y, n)) {
            vkrfprintf(stderr, negativeParameter, text);
            return -1;
        }
        // One code decides the repair for T1D curves. Only code 1 builds new arrays, and their
        // curve count replaces n.
        int code;
        if (check_point_in_zero_T1D_table_x(text, &n, pointsRaw, x, y, z, &code, status) == -1)
            return -1;
        int curves = n, *points = pointsRaw;
        double *cx = x, *cy = y, *cz = z;
        Owned op, ocx, ocy, ocz;
        if (code == 1) {
            add_point_in_zero_T1D_table_x(&n, pointsRaw, code, x, y, z, &curves, &points, &cx, &cy,
                                          &cz);
            op.reset(points);
            ocx.reset(cx);
            ocy.reset(cy);
            ocz.reset(cz);
        }
        int h = multiSpline(splineType, curves, points, cx, cy, cz, o);
        if (h < 0) {
            vkrfprintf(stderr, "\nError in SetUpFlowXdPTable: unable to create multi 1D spline.\n");
            return -1;
        }
        return h;
    }
    return -1;
}

bool discFlagValid(const char *who, int flag)
{
    if (flag == 0 || flag == 1) return true;
    vkrfprintf(stderr, "\nError in %s utility: discontinuity flag must be in range [0,1].\n", who);
    return false;
}

int dimensionOf(int format) { return TableFormatToDim_(&format); }

}  // namespace

extern "C" {

void DetailsFree(void)
{
    // All handles become invalid; the next set-up reallocates and registers the cleanup again.
    std::free(details);
    details = nullptr;
    numsplines = 0;
    numalloc = 0;
}

int SetUpFlowdPTable2(const char *text, const int *unitMode, const int *orificeMode,
                      const int *sign, const double *factor, const char *const *tokens,
                      const int *ntokens, const int *splineType, const int *bc, const int *ext,
                      const double *endValues, const int *discFlag, const char *const *units,
                      int *status)
{
    *status = 0;
    // status is cleared first, so it reports only this set-up; a bad flag fails before any entry
    // is made.
    if (!discFlagValid("SetUpFlowdPTable", *discFlag)) return -1;
    // makeRoom runs before classify, so an expression can be registered at once.
    makeRoom("SetUpFlowdPTable2");
    Source s;
    if (!classify("SetUpFlowdPTable", text, *orificeMode, tokens, *ntokens, *discFlag, &s))
        return -1;
    if (s.expression >= 0) return registerNext(s.expression, 0, -1, *discFlag);

    // A wrong format only writes a message here; pressureDropTable then returns -1 for any format
    // it does not read.
    if (s.format != TABLE_1D && s.format != TABLE_1D + 1 && s.format != TABLE_T1D)
        vkrfprintf(stderr, "\nError in SetUpFlowdPTable: the table is not of the correct dimension for %s.\n", text);
    // With one token, a format of dimension above 1 is refused.
    if (dimensionOf(s.format) > 1 && *ntokens == 1) {
        vkrfprintf(stderr, "\nTable format is expected to be 1D.\n");
        return -1;
    }
    Options o(bc, ext, endValues);
    int h = pressureDropTable(text, s.format, *unitMode, *orificeMode, *sign, *factor, *ntokens,
                              *splineType, o, *discFlag, units, status);
    if (h < 0) return -1;
    return registerNext(h, 1, s.format, *discFlag);
}

int SetUpFlowdPTable(const char *text, const int *unitMode, const int *orificeMode,
                     const int *sign, const double *factor, const char *const *tokens,
                     const int *ntokens, const char *const *units, const int *splineType,
                     const int *discFlag, int *status)
{
    // These are the same values Options keeps for a third axis: codes 1 and end values 0.
    const int bc[4] = {1, 1, 1, 1}, ext[4] = {1, 1, 1, 1};
    const double endValues[4] = {0, 0, 0, 0};
    return SetUpFlowdPTable2(text, unitMode, orificeMode, sign, factor, tokens, ntokens,
                             splineType, bc, ext, endValues, discFlag, units, status);
}

int SetUpFlowXdPTable(const char *text, const int *unitMode, const int *orificeMode,
                      const double *factor, const char *const *tokens, const int *ntokens,
                      const int *splineType, const int *bc, const int *ext,
                      const double *endValues, const int *discFlag, const char *const *units,
                      int *status)
{
    *status = 0;
    if (!discFlagValid("SetUpFlowXdPTable", *discFlag)) return -1;
    makeRoom("SetUpFlowXdPTable");
    Source s;
    if (!classify("SetUpFlowXdPTable", text, *orificeMode, tokens, *ntokens, *discFlag, &s))
        return -1;
    if (s.expression >= 0) return registerNext(s.expression, 0, -1, *discFlag);

    // As in SetUpFlowdPTable2, a wrong format only writes a message, and openingTable returns -1
    // for it.
    if (s.format != TABLE_1D + 1 && s.format != TABLE_1D + 2 && s.format != TABLE_T3D &&
        s.format != TABLE_T1D)
        vkrfprintf(stderr, "\nError in SetUpFlowXdPTable: the table is not of the correct dimension for %s.\n", text);
    // With two tokens, a format of dimension above 2 is refused.
    if (*ntokens == 2 && dimensionOf(s.format) > 2) {
        vkrfprintf(stderr, "\nTable format is expected to be 2D.\n");
        return -1;
    }
    Options o(bc, ext, endValues);
    int h = openingTable(text, s.format, *unitMode, *orificeMode, *factor, *splineType, o,
                         *discFlag, units, status);
    if (h < 0) return -1;
    return registerNext(h, 1, s.format, *discFlag);
}

int get_flow_from_table_(const int *handle, const int *unitMode, const double *factor,
                         const double *inputs, double *flow)
{
    // An unknown handle yields flow 0 and a return of 0.
    if (*handle < 0 || *handle >= numsplines) {
        vkrfprintf(stderr, "Call to get_flow_from_table_ with an invalid index %d\n", *handle);
        vkrfprintf(stderr, "No expression structure or spline has been created with this index\n");
        *flow = 0.0;
        return 0;
    }
    const FlowTableDetail &d = details[*handle];
    if (d.source == 0) {
        // Expressions are evaluated at inputs and scaled here. Table values were scaled once at
        // set-up, so unitMode and factor are not used for tables.
        int ok = expeval_(&d.handle, inputs, flow);
        if (*unitMode == 1) *flow = *flow * *factor / 60000.0;
        return ok;
    }
    // Curve tables take inputs[0] and inputs[1] and T3D tables three inputs, and both report 1.
    // Grids are evaluated at inputs through spleval_, whose result is returned.
    if (d.format == TABLE_T1D) {
        *flow = getmspl_(&d.handle, &inputs[0], &inputs[1], &d.discFlag);
        return 1;
    }
    if (d.format == TABLE_T3D) {
        *flow = getm3dspl_(&d.handle, &inputs[0], &inputs[1], &inputs[2], &d.discFlag);
        return 1;
    }
    return spleval_(&d.handle, inputs, flow);
}

}  // extern "C"
