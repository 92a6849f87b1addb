// Text-or-table functions by handle: a text parsed as an expression over the
// caller's tokens or read as a table file (N-D table, curve family in two
// or three inputs, response surface) with its axis tokens matched to the
// caller's; evaluation of values and first and second derivatives; and the
// older pair for one or two inputs.
#include "tables/vkr_textortable.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "expressions/vkr_expr.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_registry.h"
#include "runtime/vkr_strings.h"
#include "runtime/vkr_system.h"
#include "tables/vkr_splines.h"
#include "tables/vkr_tablefiles.h"

namespace {

// Kind codes stored in each entry: vkrstrtype_ returns them as they are, and streval_, strevald_
// and strevald2_ use them to pick the evaluator family before looking at the format.
enum ObjectKind { kExpression = 0, kTable = 1, kSurface = 2 };

// strinitu_ checks this limit only after the text has parsed as an expression, so a file name is
// never held to it.
const int kMaxExpressionTokens = 512;
// Bounds the stack arrays of table inputs in the evaluators and the axis pointer array in ndTable;
// PivotUserX never writes past it.
const int kMaxTableAxes = 8;
// Format codes of the older entry points' splines.
const int kLinear1D = 0, kLinear2D = 1;

// One entry per handle. The handle is the entry's index in g_entries.
struct XpressEntry {
    int object;              // expression, spline or surface handle
    int kind;
    int inputs;
    int outputs;
    int format;              // TableFormat code; -1 for an expression
    // Passed by address to the curve-family evaluators as their last argument; InterpretExpression
    // always stores 1.
    int disc;
    int ntokens;             // table axis tokens matched; 0 when the table names none
    std::vector<int> pivot;  // table axis j takes the caller's input pivot[j]
    // When set, ComputeExpression dispatches on format with the kLinear1D/kLinear2D codes and the
    // older evaluators instead of going through streval_.
    bool older = false;      // a spline of InterpretExpression, by its format code
};

// Entries are only appended, and ExpressFree drops them all at once, so a handle stays valid until
// then. A pointer from entry() can move at the next ExpressInit's push_back.
std::vector<XpressEntry> g_entries;
// Makes the end hook install once; ExpressFree clears it so the next ExpressInit installs the hook
// again.
bool g_registered = false;
// Inputs and outputs of the address-list forms; as long as the widest entry.
std::vector<double> g_scratch;

// Hook for VkrInstallAtEnd; both arguments are ignored.
void freeAllAtEnd(int, int) { ExpressFree(); }

void say(const char *text) { vkrfprintf(stderr, "%s", text); }

// Appends an entry and returns its index as the handle. It also grows the shared scratch so that
// strevalv_ and ComputeExpression can place inputs in its first half and outputs in its second.
int ExpressInit(int object, int kind, int inputs, int outputs, int format, int disc,
                std::vector<int> pivot, int ntokens)
{
    try {
        if (!g_registered) {
            g_registered = true;
            VkrInstallAtEnd(freeAllAtEnd, 0);
        }
        // Example: 3 inputs and 1 output give widest 3 and a scratch of at least 6, so strevalv_'s
        // outputs start at index 3 or later. Since the scratch never shrinks, half of it always
        // covers every entry.
        const size_t widest = static_cast<size_t>(inputs > outputs ? inputs : outputs);
        if (g_scratch.size() < 2 * widest)
            g_scratch.resize(2 * widest);
        g_entries.push_back(XpressEntry{object, kind, inputs, outputs, format, disc, ntokens,
                                        std::move(pivot), false});
    } catch (const std::bad_alloc &) {
        MemoryError("ExpressInit");
    }
    return static_cast<int>(g_entries.size()) - 1;
}

// Shared handle check of the evaluators: an out-of-range handle gives two messages and null, which
// the callers turn into status 0 (or -2 for vkrstrtype_).
XpressEntry *entry(const char *who, int handle)
{
    if (handle < 0 || handle >= static_cast<int>(g_entries.size())) {
        vkrfprintf(stderr, "Call to %s with an invalid index %d\n", who, handle);
        say("No expression structure or spline has been created with this index\n");
        return nullptr;
    }
    return &g_entries[handle];
}

// Index of the first absent or empty entry, or -1.
int vkr_empty_item_in_list(char *const *list, int n)
{
    for (int i = 0; i < n; ++i)
        if (!list[i] || !list[i][0])
            return i;
    return -1;
}

// Index of the first entry that occurs again later, or -1.
int vkr_list_items_are_unique(const char *const *list, int n)
{
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (std::string(list[i]) == list[j])
                return i;
    return -1;
}

// Table token j is the caller's token pivot[j]; false with the reason.
bool vkr_build_pivot(char *const *table, int t, const char *const *caller, int u,
                     std::vector<int> &pivot, std::string &reason)
{
    // Every table token must match a different caller token, since both lists are checked for
    // repeats below, so fewer caller tokens can never all match.
    if (u < t) {
        reason = "the second list is too small.\n";
        return false;
    }
    if (int i = vkr_list_items_are_unique(table, t); i >= 0) {
        reason = std::string("The token '") + table[i] + "' appears twice in the list.\n";
        return false;
    }
    if (int i = vkr_list_items_are_unique(caller, u); i >= 0) {
        reason = std::string("The token '") + caller[i] + "' appears twice in the list.\n";
        return false;
    }
    // -1 marks a table token not yet matched; the inner loop stops at the first match. Example:
    // table {"x","re"} with caller {"re","x"} gives pivot {1,0}.
    pivot.assign(t, -1);
    for (int j = 0; j < t; ++j) {
        for (int k = 0; k < u && pivot[j] < 0; ++k)
            if (std::string(table[j]) == caller[k])
                pivot[j] = k;
        if (pivot[j] < 0) {
            reason = std::string("The token '") + table[j] + "' belongs to one list only.\n";
            return false;
        }
    }
    return true;
}

// A dim of 0 or more must equal the table's axis count. A negative dim takes the count, which is
// written back, but only when the caller gave at least that many tokens. Example: dim -1, d 2, one
// token: rejected.
bool CheckNumInputs(int d, int *dim, int ntokens)
{
    if (*dim >= 0) {
        if (*dim != d) {
            vkrfprintf(stderr,
                       "\nError in strinit(u): table dimension (%d) does not correspond to input "
                       "value (dim=%d).\n",
                       d, *dim);
            return false;
        }
        return true;
    }
    if (ntokens < d) {
        vkrfprintf(stderr,
                   "\nError in strinit(u): table dimension (%d) does not correspond to number of "
                   "tokens (%d).\n",
                   d, ntokens);
        return false;
    }
    *dim = d;
    return true;
}

// The table's axis tokens matched with the caller's: an empty pivot when
// the table names none; false after a message.
bool matchTokens(const char *name, int d, const char *const *tokens, int ntokens,
                 std::vector<int> &pivot)
{
    char **list = nullptr;
    int count = 0;
    // A failed token read ends the setup with no message of its own here.
    if (!vkr_get_table_tokens(name, &list, &count))
        return false;
    // Frees the token list on every return below, the early ones included.
    struct Release {
        char **list;
        int count;
        ~Release() { FreeStringList(list, count); }
    } release{list, count};
    // A table naming no tokens leaves pivot empty; evaluation then takes the caller's inputs in
    // the order given.
    if (!list || count == 0)
        return true;
    // The token after the d axis tokens names the values.
    const int t = count > d ? d : count;
    // Only the first t tokens are checked; the value token after them is not matched against the
    // caller's.
    if (int k = vkr_empty_item_in_list(list, t); k >= 0) {
        vkrfprintf(stderr, "\nError in strinit(u): token %d is missing from table.\n", k + 1);
        return false;
    }
    std::string reason;
    if (!vkr_build_pivot(list, t, tokens, ntokens, pivot, reason)) {
        vkrfprintf(stderr, "\nError in strinit(u): %s", reason.c_str());
        return false;
    }
    return true;
}

// The caller's units in the table's axis order.
std::vector<const char *> tableUnits(const char *const *units, const std::vector<int> &pivot)
{
    // Entry 0 of units is for the values and the caller's token k sits at units[k+1]. Example:
    // pivot {1,0} gives {units[0], units[2], units[1]}, one per table axis in the table's order.
    std::vector<const char *> list;
    if (!units || pivot.empty())
        return list;
    list.push_back(units[0]);
    for (int k : pivot)
        list.push_back(units[k + 1]);
    return list;
}

// Reads a T1D or T3D curve family and builds its multi-spline; returns the spline handle, or -1
// when the read finds no curves or the build fails.
int curveFamily(const char *name, int format, int type, const int *bc, const int *ext,
                const double *ends, const char *const *units)
{
    int *points = nullptr, *perPart = nullptr, parts = 0;
    double *x = nullptr, *y = nullptr, *w = nullptr, *v = nullptr;
    const int curves = format == TABLE_T1D
                           ? rtablemd_(name, &points, &x, &y, &v, units)
                           : rtablem3d_(name, &parts, &points, &perPart, &x, &y, &w, &v, units);
    int h = -1;
    if (curves > 0) {
        // Only type 3 builds cubic curves; types 1 and 2 both give linear ones here. Cubic curves
        // take their two modes from ext, linear ones from bc[0..1].
        const int cubic = type == 3 ? 1 : 0;
        const int *modes = cubic ? ext : bc;
        if (format == TABLE_T1D) {
            h = msplinit_(&curves, points, x, y, v, &bc[3], &bc[2], &bc[0], &ends[0], &bc[1],
                          &ends[1], &modes[0], &modes[1], &cubic);
            if (h < 0)
                say("\nError in strinit(u): unable to create multi 1D spline.\n");
        } else {
            const int unused = 0;
            h = m3dsplinit_(&parts, &unused, points, perPart, x, y, w, v, &bc[3], &bc[2], &bc[0],
                            &ends[0], &bc[1], &ends[1], &modes[0], &modes[1], &cubic);
            if (h < 0)
                say("\nError in strinit(u): unable to create 3D multi 1D spline.\n");
        }
    }
    // The reader's arrays are released whether or not the build succeeded; the free calls also
    // cover the arrays the T1D reader never filled, which stay null.
    std::free(points);
    std::free(perPart);
    std::free(x);
    std::free(y);
    std::free(w);
    std::free(v);
    return h;
}

// Reads an N-D table, lays out one pointer per axis into the concatenated axis values, and builds
// the spline of the requested type.
int ndTable(const char *name, int d, int type, const int *bc, const int *ext,
            const double *ends, int disc, const char *const *units, int *inputs)
{
    int *counts = nullptr;
    double *axes = nullptr, *values = nullptr;
    if (!rtablend_(name, &d, &counts, &axes, &values, units))
        return -1;
    const double *pointers[kMaxTableAxes];
    size_t offset = 0;
    // Example: counts {3,4} give pointers[0] = axes and pointers[1] = axes + 3.
    for (int k = 0; k < d && k < kMaxTableAxes; ++k) {
        pointers[k] = axes + offset;
        offset += static_cast<size_t>(counts[k]);
    }
    int h = -1;
    // Type 1 constant, 2 linear, 3 cubic; only the cubic build receives the end values and
    // extrapolation modes.
    switch (type) {
    case 1: h = csplinitnd_(&d, counts, pointers, values, bc, &disc); break;
    case 2: h = lsplinitnd_(&d, counts, pointers, values, bc, &disc); break;
    case 3: h = splinitnd_(&d, counts, pointers, values, bc, ends, ext, &disc); break;
    default:
        vkrfprintf(stderr, "\nAllowed values for interpolation type are %d,%d or %d.\n", 1, 2, 3);
        break;
    }
    std::free(counts);
    std::free(axes);
    std::free(values);
    if (h < 0) {
        say("\nError in strinit(u): unable to create spline.\n");
        vkrfprintf(stderr, "\nPlease check data from file '%s'\n", name);
    }
    *inputs = d;
    return h;
}

// The surface's inputs, outputs and order come from the file. The read matrices are released right
// after rsminit_, whatever it returned.
int responseSurface(const char *name, int *inputs, int *outputs)
{
    int order = -1;
    double ***matrices = nullptr;
    if (!rsmread_(name, inputs, outputs, nullptr, nullptr, &matrices, nullptr, nullptr, &order))
        return -1;
    const int h = rsminit_(&order, inputs, outputs, matrices, nullptr, nullptr);
    rsmfreelist_(&order, inputs, outputs, matrices);
    return h;
}

// Table inputs from the caller's: input j of the table is the caller's
// pivot[j]; without tokens the first ones as they come.
void PivotUserX(const XpressEntry &e, const double *inputs, double *table)
{
    // Example: pivot {1,0} and caller inputs {re=5, x=2} give table inputs {2,5}. Axes beyond
    // ntokens take the caller's input of the same index.
    for (int j = 0; j < e.inputs && j < kMaxTableAxes; ++j)
        table[j] = j < e.ntokens ? inputs[e.pivot[j]] : inputs[j];
}

// The table axis (from 1) of a caller direction; 0 when the table has none.
int tableDirection(const XpressEntry &e, int direction)
{
    // Without tokens, caller and table directions coincide.
    if (e.ntokens == 0)
        return direction;
    // Example: pivot {1,0} and caller direction 1 (re) match pivot[1], so table axis 2.
    for (int j = 0; j < e.ntokens; ++j)
        if (e.pivot[j] == direction - 1)
            return j + 1;
    // A caller input that the table does not take; the derivative functions return 0 for it with
    // status 1.
    return 0;
}

}  // namespace

extern "C" {

int strinitu_(const char *text, int *dim, const char *const *tokens, const int *ntokens,
              const int *type, const int *bc, const int *ext, const double *ends, const int *disc,
              const char *const *units)
{
    const int nt = *ntokens;
    // The text is tried quietly as an expression first; only when that fails is it treated as a
    // file name.
    const int expression = CheckExpressionQuietly(GetGlobalSystem(), text, nt, tokens, 1);
    if (expression >= 0) {
        if (nt > kMaxExpressionTokens) {
            vkrfprintf(stderr,
                       "\nError in strinit(u): the number of variables in the expression is "
                       "limited to %d.\n",
                       kMaxExpressionTokens);
            return -1;
        }
        if (*disc == 0)
            exphandledisc_(&expression, disc);
        // Expression entry: one input per caller token, one output, format -1 and no pivot.
        return ExpressInit(expression, kExpression, nt, 1, -1, *disc, {}, 0);
    }

    // When the file's format cannot be determined, a positive dim chooses it instead.
    int format = GetTableFormat(text);
    if (format == TABLE_UNKNOWN && *dim > 0)
        format = DimToTableFormat_(dim);
    std::vector<int> pivot;
    std::vector<const char *> ordered;
    const char *const *readerUnits = units;
    // Only N-D tables and curve families have axis tokens to match and units to reorder; response
    // surfaces skip both, and rsmeval_ takes the caller's inputs as they come.
    const bool axes = (format >= TABLE_1D && format <= TABLE_8D) || format == TABLE_T1D ||
                      format == TABLE_T3D;
    int inputs = 0;
    if (axes) {
        inputs = TableFormatToDim_(&format);
        if (!CheckNumInputs(inputs, dim, nt) || !matchTokens(text, inputs, tokens, nt, pivot))
            return -1;
        // Without a pivot the caller's units go to the reader unchanged.
        if (units && !pivot.empty()) {
            ordered = tableUnits(units, pivot);
            readerUnits = ordered.data();
        }
    }

    // One output unless a response surface sets its own count from the file.
    int object = -1, outputs = 1, kind = kTable;
    switch (format) {
    case TABLE_T1D:
    case TABLE_T3D:
        object = curveFamily(text, format, *type, bc, ext, ends, readerUnits);
        break;
    case TABLE_RSM:
        kind = kSurface;
        object = responseSurface(text, &inputs, &outputs);
        break;
    case TABLE_XY:
        say("\nError in strinit(u): XY table format not handled yet.\n");
        return -1;
    case TABLE_UNKNOWN:
        say("\nError in strinit(u): unable to determine table format.\n");
        return -1;
    // The file could not be opened: the text is parsed again with messages so the user also sees
    // why it failed as an expression, and any handle that parse yields is freed.
    case TABLE_ABSENT: {
        vkrfprintf(stderr, "\nError in strinit(u): unable to open file '%s'.\n", text);
        // Parsed once more aloud, for the caret under the failing position.
        const int again = CheckExpression(text, nt, tokens);
        if (again >= 0)
            expfree_(&again);
        vkrfprintf(stderr,
                   "\nError in strinit(u): unable to interpret the string '%s' as an expression "
                   "or a filename.\n",
                   text);
        return -1;
    }
    default:
        if (format < TABLE_1D || format > TABLE_8D)
            return -1;  // 0D and multi-line tables make no function
        // The disc range is checked only for N-D tables.
        if (*disc < 0 || *disc > 1) {
            say("\nError in strinit(u): discontinuity flag must be in range [0,1].\n");
            return -1;
        }
        object = ndTable(text, inputs, *type, bc, ext, ends, *disc, readerUnits, &inputs);
        break;
    }
    if (object < 0)
        return -1;
    // pivot is empty when the table names no tokens, so ntokens 0 makes PivotUserX take the inputs
    // in order.
    const int ntable = static_cast<int>(pivot.size());
    return ExpressInit(object, kind, inputs, outputs, format, *disc, std::move(pivot), ntable);
}

int strinit_(const char *text, int *dim, const char *const *tokens, const int *ntokens,
             const int *type, const int *bc, const int *ext, const double *ends, const int *disc)
{
    return strinitu_(text, dim, tokens, ntokens, type, bc, ext, ends, disc, nullptr);
}

// Expressions and surfaces get the caller's inputs directly; tables go through PivotUserX first.
// Curve families report status 1 from their evaluators' value alone.
int streval_(const int *handle, const double *inputs, double *results)
{
    const XpressEntry *e = entry("streval", *handle);
    if (!e)
        return 0;
    if (e->kind == kExpression)
        return expeval_(&e->object, inputs, results);
    if (e->kind == kSurface) {
        // Passed as the response selector, so results take one value per response.
        const int all = -1;
        return rsmeval_(&e->object, &all, inputs, results);
    }
    double x[kMaxTableAxes];
    PivotUserX(*e, inputs, x);
    switch (e->format) {
    case TABLE_T1D: *results = getmspl_(&e->object, &x[0], &x[1], &e->disc); return 1;
    case TABLE_T3D: *results = getm3dspl_(&e->object, &x[0], &x[1], &x[2], &e->disc); return 1;
    default: return spleval_(&e->object, x, results);
    }
}

// Expressions and surfaces receive the caller's direction unchanged; tables map it to a table axis
// first.
int strevald_(const int *handle, const int *direction, const double *inputs, double *results)
{
    const XpressEntry *e = entry("strevald", *handle);
    if (!e)
        return 0;
    if (e->kind == kExpression)
        return expevald_(&e->object, direction, inputs, results);
    if (e->kind == kSurface) {
        const int all = -1;
        return rsmevald_(&e->object, &all, direction, inputs, results);
    }
    double x[kMaxTableAxes];
    PivotUserX(*e, inputs, x);
    const int d = tableDirection(*e, *direction);
    if (d == 0) {
        // An input the table does not take.
        *results = 0.0;
        return 1;
    }
    switch (e->format) {
    case TABLE_T1D:
        // A direction past the family's two inputs leaves the switch, giving 0 with status 0.
        if (d > 2)
            break;
        *results = (d == 1 ? getmspdx_ : getmspdy_)(&e->object, &x[0], &x[1], &e->disc);
        return 1;
    case TABLE_T3D:
        if (d > 3)
            break;
        *results = (d == 1 ? getm3dspdx_ : d == 2 ? getm3dspdy_ : getm3dspdz_)(
            &e->object, &x[0], &x[1], &x[2], &e->disc);
        return 1;
    default:
        return splevald_(&e->object, &d, x, results);
    }
    *results = 0.0;
    return 0;
}

// Same mapping as strevald_ for both directions. Curve families give status 0, and an input the
// table does not take gives 0 with status 1.
int strevald2_(const int *handle, const int *directions, const double *inputs, double *result)
{
    const XpressEntry *e = entry("strevald2", *handle);
    if (!e)
        return 0;
    if (e->kind == kExpression)
        return expevald2_(&e->object, directions, inputs, result);
    if (e->kind == kSurface) {
        const int all = -1;
        return rsmevald2_(&e->object, &all, directions, inputs, result);
    }
    if (e->format == TABLE_T1D || e->format == TABLE_T3D) {
        say(e->format == TABLE_T1D ? "Second derivative not implemented for T1D table.\n"
                                   : "Second derivative not implemented for T3D table.\n");
        *result = 0.0;
        return 0;
    }
    double x[kMaxTableAxes];
    PivotUserX(*e, inputs, x);
    const int d[2] = {tableDirection(*e, directions[0]), tableDirection(*e, directions[1])};
    if (d[0] == 0 || d[1] == 0) {
        *result = 0.0;
        return 1;
    }
    return splevald2_(&e->object, d, x, result);
}

// Reads e->inputs addresses of doubles, then e->outputs addresses, from the variable list; values
// pass through the shared scratch halves sized by ExpressInit.
int strevalv_(const int *handle, ...)
{
    const XpressEntry *e = entry("strevalv", *handle);
    if (!e)
        return 0;
    double *in = g_scratch.data(), *out = in + g_scratch.size() / 2;
    va_list ap;
    va_start(ap, handle);
    for (int k = 0; k < e->inputs; ++k)
        in[k] = *va_arg(ap, double *);
    const int status = streval_(handle, in, out);
    for (int k = 0; k < e->outputs; ++k)
        *va_arg(ap, double *) = out[k];
    va_end(ap);
    return status;
}

// As strevalv_, for the derivative in one caller direction.
int strevalvd_(const int *handle, const int *direction, ...)
{
    const XpressEntry *e = entry("strevalvd", *handle);
    if (!e)
        return 0;
    double *in = g_scratch.data(), *out = in + g_scratch.size() / 2;
    va_list ap;
    va_start(ap, direction);
    for (int k = 0; k < e->inputs; ++k)
        in[k] = *va_arg(ap, double *);
    const int status = strevald_(handle, direction, in, out);
    for (int k = 0; k < e->outputs; ++k)
        *va_arg(ap, double *) = out[k];
    va_end(ap);
    return status;
}

int vkrstrtype_(const int *handle)
{
    const XpressEntry *e = entry("vkrstrtype", *handle);
    return e ? e->kind : -2;
}

int InterpretExpression(const char *text, int dim, const char *const *tokens, ...)
{
    if (dim != 1 && dim != 2) {
        vkrfprintf(stderr, "\nCall to InterpretExpression with invalid dimension %d", dim);
        say("\nThe dimension is limited to 1 or 2.\n");
        return -1;
    }
    va_list ap;
    va_start(ap, tokens);
    // The modes arrive by value as ints: left and right always, bottom and top only for two
    // inputs.
    const int left = va_arg(ap, int), right = va_arg(ap, int);
    const int bottom = dim == 2 ? va_arg(ap, int) : 0, top = dim == 2 ? va_arg(ap, int) : 0;
    va_end(ap);
    const int expression = CheckExpressionQuietly(GetGlobalSystem(), text, dim, tokens, 1);
    if (expression >= 0)
        return ExpressInit(expression, kExpression, dim, 1, -1, 1, {}, 0);

    vkrfprintf(stdout, "\nInterpretExpression> Try to read the file %s\n", text);
    // Common failure path: a message, a loud reparse whose handle is freed, a second message, then
    // -1.
    auto unreadable = [&](const char *what, const char *tail) {
        vkrfprintf(stderr, "\nError in InterpretExpression: unable to read '%s' as %s data file.\n",
                   text, what);
        const int again = CheckExpression(text, dim, tokens);
        if (again >= 0)
            expfree_(&again);
        vkrfprintf(stderr, "\nError in InterpretExpression: unable to interpret the string %s %s\n",
                   text, tail);
        return -1;
    };
    // Format 0 (kLinear1D) stays for one-input tables.
    int object = -1, format = 0;
    if (dim == 1) {
        int n = 0;
        double *x = nullptr, *y = nullptr;
        rtable1d_(text, &n, &x, &y);
        if (n < 1) {
            std::free(x);
            std::free(y);
            return unreadable("1D", "as an expression and it does not exist or has no read "
                                    "permission as a file.");
        }
        vkrfprintf(stdout, "InterpretExpression> read %d value-pairs from 1D file %s\n", n, text);
        object = lsplinit_(&n, x, y, &left, &right);
        std::free(x);
        std::free(y);
        if (object < 0) {
            say("\nError in InterpretExpression: unable to create 1D spline.\n");
            return -1;
        }
    } else {
        format = GetTableFormat(text);
        // A format equal to kLinear2D, or one that cannot be determined, is read as a plain 2-D
        // grid.
        if (format == kLinear2D || format == TABLE_UNKNOWN) {
            int nx = 0, ny = 0;
            double *x = nullptr, *y = nullptr, *z = nullptr;
            rtable2d_(text, &nx, &ny, &x, &y, &z);
            if (nx > 0 && ny > 0) {
                vkrfprintf(stdout, "InterpretExpression> read %d x %d values from 2D file %s\n",
                           nx, ny, text);
                object = lsplini2_(&nx, &ny, x, x + nx, z, &left, &right, &bottom, &top);
                if (object < 0)
                    say("\nError in InterpretExpression: unable to create 2D spline.\n");
            }
            std::free(x);
            std::free(y);
            std::free(z);
            // Set even when the format was unknown, so ComputeExpression picks getlspl2_ for this
            // entry.
            format = kLinear2D;
        } else if (format == TABLE_T1D) {
            int *points = nullptr;
            double *x = nullptr, *y = nullptr, *z = nullptr;
            const int curves = rtablemd_(text, &points, &x, &y, &z, nullptr);
            if (curves > 0) {
                vkrfprintf(stdout, "InterpretExpression> read %d tables from multi 1D file %s\n",
                           curves, text);
                // Curve families here are always built linear, with zero end conditions and left
                // and right as the out-of-range modes.
                const int none = 0, linear = 0;
                const double zero = 0.0;
                object = msplinit_(&curves, points, x, y, z, &top, &bottom, &none, &zero, &none,
                                   &zero, &left, &right, &linear);
                if (object < 0)
                    say("\nError in InterpretExpression: unable to create multi 1D spline.\n");
            }
            std::free(points);
            std::free(x);
            std::free(y);
            std::free(z);
        } else {
            return unreadable("2D", "as an expression or a filename.");
        }
        // An empty 2-D grid reaches this point with no message of its own.
        if (object < 0)
            return -1;
    }
    // Disc 1 and the older flag make ComputeExpression use the older evaluators for this entry.
    const int h = ExpressInit(object, kTable, dim, 1, format, 1, {}, 0);
    g_entries[h].older = true;
    return h;
}

// A bad handle or a surface entry stops the run through VkrExit rather than returning.
double ComputeExpression(int handle, double x, double y)
{
    if (handle < 0 || handle >= static_cast<int>(g_entries.size())) {
        vkrfprintf(stderr, "Call to ComputeExpression with an invalid index %d\n", handle);
        say("No expression structure or spline has been created with this index\n");
        say("Terminating program\n");
        VkrExit(1);
    }
    const XpressEntry &e = g_entries[handle];
    if (e.kind != kExpression && e.kind != kTable) {
        vkrfprintf(stderr, "Call to ComputeExpression with unknown object type (%d).\n", e.kind);
        VkrExit(1);
    }
    // Expressions and strinit_ tables of any width: x and y fill the first two inputs and the rest
    // are 0. Example: 3 inputs give {x, y, 0}. A one-input entry uses x only.
    if (e.kind == kExpression || !e.older) {
        // Entries of any width: the inputs beyond the two given are 0.
        double *in = g_scratch.data();
        for (int k = 0; k < e.inputs; ++k)
            in[k] = k == 0 ? x : k == 1 ? y : 0.0;
        if (e.kind == kExpression)
            return EvaluateExpression(e.object, in);
        double r = 0.0;
        streval_(&handle, in, &r);
        return r;
    }
    const int lock = 1;
    switch (e.format) {
    case kLinear1D: return getlspl_(&e.object, &x, &lock);
    case kLinear2D: return getlspl2_(&e.object, &x, &y, &lock);
    // The remaining format here is the multi 1D family, with x and y as its two inputs.
    default: return getmspl_(&e.object, &x, &y, &lock);
    }
}

// Swapping with empty vectors releases their memory. Every handle is invalid afterwards, and the
// end hook calls this too.
void ExpressFree(void)
{
    std::vector<XpressEntry>().swap(g_entries);
    std::vector<double>().swap(g_scratch);
    g_registered = false;
}

}  // extern "C"
