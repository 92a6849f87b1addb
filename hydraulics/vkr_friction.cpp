// Darcy friction factors of circular and non-circular pipes from built-in
// Moody-type tables: the row of a relative roughness as a cubic spline in
// log-log, cached per geometry, against the Reynolds number or against the
// scaled pressure drop X = f Re^2 L / (2 D^3) = |dp| / (rho nu^2).
#include <cmath>
#include <cstdlib>

#include "expressions/vkr_limiters.h"
#include "hydraulics/vkr_flow.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_registry.h"
#include "runtime/vkr_system.h"
#include "tables/vkr_splines.h"

namespace {

// 18 roughness rows, 19 Reynolds columns for shape 1, and 41 for the other shapes.
const int kRoughs = 18;
const int kColumns = 19;
const int kColumnsNc = 41;

// Ascending, and rowOf depends on that order; values at or below 0 use the first row and values
// above 0.05 use the last.
const double rel_rough[kRoughs] = {0,     5e-5,  1e-4,  2e-4, 4e-4, 6e-4, 8e-4, 0.001, 0.002,
                                   0.004, 0.006, 0.008, 0.01, 0.015, 0.02, 0.03, 0.04,  0.05};

// Ascending. The first column, 2000, is the bound below which getff_ and frictionterm use 64/Re
// instead of the spline.
const double table_re[kColumns] = {2000,   3000,   4000, 6000, 10000, 20000, 40000,
                                   60000,  100000, 2e5,  4e5,  6e5,   1e6,   2e6,
                                   4e6,    6e6,    1e7,  2e7,  1e8};

// Its first four columns (1400 to 1900) are overwritten with 64/Re by initializetable, so the
// non-circular spline starts on the laminar law.
const double table_re_nc[kColumnsNc] = {
    1400, 1600, 1800, 1900, 2000, 2100, 2400, 2600, 2700, 2800, 3000, 3200, 3400, 3600,
    3800, 4000, 4200, 4400, 4600, 4800, 5000, 5200, 5400, 5600, 5800, 6000, 10000, 20000,
    40000, 60000, 100000, 2e5, 4e5, 6e5, 1e6, 2e6, 4e6, 6e6, 1e7, 2e7, 1e8};

// Rows by relative roughness, columns by Reynolds number. The laminar
// cells (64/Re) are made exact before the first spline is built.
double ffact[kRoughs][kColumns] = {
    {0.032, 0.04, 0.04, 0.038, 0.033, 0.027, 0.023, 0.021, 0.018, 0.016, 0.014, 0.013, 0.012, 0.011, 0.01, 0.01, 0.01, 0.01, 0.01},
    {0.032, 0.04, 0.04, 0.038, 0.033, 0.027, 0.023, 0.021, 0.018, 0.016, 0.014, 0.013, 0.012, 0.011, 0.01, 0.01, 0.01, 0.01, 0.01},
    {0.032, 0.04, 0.04, 0.038, 0.033, 0.027, 0.023, 0.021, 0.018, 0.016, 0.014, 0.013, 0.012, 0.011, 0.011, 0.011, 0.012, 0.012, 0.012},
    {0.032, 0.04, 0.04, 0.038, 0.033, 0.027, 0.023, 0.021, 0.018, 0.016, 0.014, 0.013, 0.012, 0.012, 0.013, 0.014, 0.014, 0.014, 0.014},
    {0.032, 0.04, 0.04, 0.038, 0.033, 0.027, 0.023, 0.021, 0.018, 0.016, 0.014, 0.014, 0.014, 0.015, 0.016, 0.016, 0.016, 0.016, 0.016},
    {0.032, 0.04, 0.04, 0.038, 0.033, 0.027, 0.023, 0.021, 0.018, 0.016, 0.015, 0.016, 0.017, 0.017, 0.017, 0.017, 0.017, 0.017, 0.017},
    {0.032, 0.04, 0.04, 0.038, 0.033, 0.027, 0.023, 0.021, 0.018, 0.016, 0.016, 0.017, 0.018, 0.019, 0.019, 0.019, 0.019, 0.019, 0.019},
    {0.032, 0.04, 0.04, 0.038, 0.033, 0.027, 0.023, 0.021, 0.018, 0.017, 0.018, 0.018, 0.02, 0.02, 0.02, 0.02, 0.02, 0.02, 0.02},
    {0.032, 0.04, 0.04, 0.038, 0.033, 0.027, 0.023, 0.021, 0.021, 0.021, 0.022, 0.023, 0.023, 0.023, 0.023, 0.023, 0.023, 0.023, 0.023},
    {0.032, 0.04, 0.04, 0.038, 0.033, 0.027, 0.025, 0.025, 0.026, 0.028, 0.028, 0.028, 0.028, 0.028, 0.028, 0.028, 0.028, 0.028, 0.028},
    {0.032, 0.04, 0.04, 0.038, 0.033, 0.028, 0.028, 0.029, 0.03, 0.032, 0.032, 0.032, 0.032, 0.032, 0.032, 0.032, 0.032, 0.032, 0.032},
    {0.032, 0.04, 0.04, 0.038, 0.033, 0.03, 0.032, 0.033, 0.035, 0.035, 0.035, 0.035, 0.035, 0.035, 0.035, 0.035, 0.035, 0.035, 0.035},
    {0.032, 0.04, 0.04, 0.038, 0.033, 0.032, 0.035, 0.036, 0.038, 0.038, 0.038, 0.038, 0.038, 0.038, 0.038, 0.038, 0.038, 0.038, 0.038},
    {0.032, 0.04, 0.04, 0.038, 0.037, 0.039, 0.042, 0.044, 0.044, 0.044, 0.044, 0.044, 0.044, 0.044, 0.044, 0.044, 0.044, 0.044, 0.044},
    {0.032, 0.04, 0.04, 0.041, 0.042, 0.044, 0.048, 0.049, 0.049, 0.049, 0.049, 0.049, 0.049, 0.049, 0.049, 0.049, 0.049, 0.049, 0.049},
    {0.032, 0.04, 0.044, 0.046, 0.05, 0.056, 0.057, 0.057, 0.057, 0.057, 0.057, 0.057, 0.057, 0.057, 0.057, 0.057, 0.057, 0.057, 0.057},
    {0.032, 0.044, 0.052, 0.055, 0.06, 0.065, 0.065, 0.065, 0.065, 0.065, 0.065, 0.065, 0.065, 0.065, 0.065, 0.065, 0.065, 0.065, 0.065},
    {0.032, 0.052, 0.06, 0.063, 0.069, 0.072, 0.072, 0.072, 0.072, 0.072, 0.072, 0.072, 0.072, 0.072, 0.072, 0.072, 0.072, 0.072, 0.072},
};
// Same layout as ffact, with 41 columns indexed by table_re_nc.
double ffact_nc[kRoughs][kColumnsNc] = {
    {0.0457, 0.04, 0.0356, 0.0337, 0.032, 0.031, 0.0332, 0.038, 0.0387, 0.0391, 0.0404, 0.0405, 0.0405, 0.0405, 0.0404, 0.0404, 0.0402, 0.0398, 0.0394, 0.039, 0.0385, 0.0382, 0.0378, 0.0376, 0.0372, 0.0369, 0.033, 0.027, 0.023, 0.021, 0.019, 0.016, 0.014, 0.013, 0.012, 0.011, 0.01, 0.01, 0.01, 0.01, 0.01},
    {0.0457, 0.04, 0.0356, 0.0337, 0.032, 0.031, 0.0332, 0.038, 0.0387, 0.0391, 0.0404, 0.0405, 0.0405, 0.0405, 0.0404, 0.0404, 0.0402, 0.0398, 0.0394, 0.039, 0.0385, 0.0382, 0.0378, 0.0376, 0.0372, 0.0369, 0.033, 0.027, 0.023, 0.021, 0.019, 0.016, 0.014, 0.013, 0.012, 0.011, 0.01, 0.01, 0.01, 0.01, 0.01},
    {0.0457, 0.04, 0.0356, 0.0337, 0.032, 0.031, 0.0332, 0.038, 0.0387, 0.0391, 0.0404, 0.0405, 0.0405, 0.0405, 0.0404, 0.0404, 0.0402, 0.0398, 0.0394, 0.039, 0.0385, 0.0382, 0.0378, 0.0376, 0.0372, 0.0369, 0.033, 0.027, 0.023, 0.021, 0.019, 0.016, 0.014, 0.013, 0.012, 0.011, 0.011, 0.011, 0.012, 0.012, 0.012},
    {0.0457, 0.04, 0.0356, 0.0337, 0.032, 0.031, 0.0332, 0.038, 0.0387, 0.0391, 0.0404, 0.0405, 0.0405, 0.0405, 0.0404, 0.0404, 0.0402, 0.0398, 0.0394, 0.039, 0.0385, 0.0382, 0.0378, 0.0376, 0.0372, 0.0369, 0.033, 0.027, 0.023, 0.021, 0.019, 0.016, 0.014, 0.013, 0.012, 0.012, 0.013, 0.014, 0.014, 0.014, 0.014},
    {0.0457, 0.04, 0.0356, 0.0337, 0.032, 0.031, 0.0332, 0.038, 0.0387, 0.0391, 0.0404, 0.0405, 0.0405, 0.0405, 0.0404, 0.0404, 0.0402, 0.0398, 0.0394, 0.039, 0.0385, 0.0382, 0.0378, 0.0376, 0.0372, 0.0369, 0.033, 0.027, 0.023, 0.021, 0.019, 0.016, 0.014, 0.014, 0.014, 0.015, 0.016, 0.016, 0.016, 0.016, 0.016},
    {0.0457, 0.04, 0.0356, 0.0337, 0.032, 0.031, 0.0332, 0.038, 0.0387, 0.0391, 0.0404, 0.0405, 0.0405, 0.0405, 0.0404, 0.0404, 0.0402, 0.0398, 0.0394, 0.039, 0.0385, 0.0382, 0.0378, 0.0376, 0.0372, 0.0369, 0.033, 0.027, 0.023, 0.021, 0.019, 0.016, 0.015, 0.016, 0.017, 0.017, 0.017, 0.017, 0.017, 0.017, 0.017},
    {0.0457, 0.04, 0.0356, 0.0337, 0.032, 0.031, 0.0332, 0.038, 0.0387, 0.0391, 0.0404, 0.0405, 0.0405, 0.0405, 0.0404, 0.0404, 0.0402, 0.0398, 0.0394, 0.039, 0.0385, 0.0382, 0.0378, 0.0376, 0.0372, 0.0369, 0.033, 0.027, 0.023, 0.021, 0.019, 0.016, 0.016, 0.017, 0.018, 0.019, 0.019, 0.019, 0.019, 0.019, 0.019},
    {0.0457, 0.04, 0.0356, 0.0337, 0.032, 0.031, 0.0332, 0.038, 0.0387, 0.0391, 0.0404, 0.0405, 0.0405, 0.0405, 0.0404, 0.0404, 0.0402, 0.0398, 0.0394, 0.039, 0.0385, 0.0382, 0.0378, 0.0376, 0.0372, 0.0369, 0.033, 0.027, 0.023, 0.021, 0.019, 0.017, 0.018, 0.019, 0.02, 0.02, 0.02, 0.02, 0.02, 0.02, 0.02},
    {0.0457, 0.04, 0.0356, 0.0337, 0.032, 0.031, 0.0332, 0.038, 0.0387, 0.0391, 0.0404, 0.0405, 0.0405, 0.0405, 0.0404, 0.0404, 0.0402, 0.0398, 0.0394, 0.039, 0.0385, 0.0382, 0.0378, 0.0376, 0.0372, 0.0369, 0.033, 0.027, 0.023, 0.021, 0.021, 0.021, 0.022, 0.023, 0.023, 0.023, 0.023, 0.023, 0.023, 0.023, 0.023},
    {0.0457, 0.04, 0.0356, 0.0337, 0.032, 0.031, 0.0332, 0.038, 0.0387, 0.0391, 0.0404, 0.0405, 0.0405, 0.0405, 0.0404, 0.0404, 0.0402, 0.0398, 0.0394, 0.039, 0.0385, 0.0382, 0.0378, 0.0376, 0.0372, 0.0369, 0.033, 0.027, 0.025, 0.025, 0.026, 0.028, 0.028, 0.028, 0.028, 0.028, 0.028, 0.028, 0.028, 0.028, 0.028},
    {0.0457, 0.04, 0.0356, 0.0337, 0.032, 0.031, 0.0332, 0.038, 0.0387, 0.0391, 0.0404, 0.0405, 0.0405, 0.0405, 0.0404, 0.0404, 0.0402, 0.0398, 0.0394, 0.039, 0.0385, 0.0382, 0.0378, 0.0376, 0.0372, 0.0369, 0.033, 0.028, 0.028, 0.029, 0.03, 0.032, 0.032, 0.032, 0.032, 0.032, 0.032, 0.032, 0.032, 0.032, 0.032},
    {0.0457, 0.04, 0.0356, 0.0337, 0.032, 0.031, 0.0332, 0.038, 0.0387, 0.0391, 0.0404, 0.0405, 0.0405, 0.0405, 0.0404, 0.0404, 0.0402, 0.0398, 0.0394, 0.039, 0.0385, 0.0382, 0.0378, 0.0376, 0.0372, 0.0369, 0.033, 0.03, 0.032, 0.033, 0.035, 0.035, 0.035, 0.035, 0.035, 0.035, 0.035, 0.035, 0.035, 0.035, 0.035},
    {0.0457, 0.04, 0.0356, 0.0337, 0.032, 0.031, 0.0332, 0.038, 0.0387, 0.0391, 0.0404, 0.0405, 0.0405, 0.0405, 0.0404, 0.0404, 0.0402, 0.0398, 0.0394, 0.039, 0.0385, 0.0382, 0.0378, 0.0376, 0.0372, 0.0369, 0.033, 0.032, 0.035, 0.036, 0.038, 0.038, 0.038, 0.038, 0.038, 0.038, 0.038, 0.038, 0.038, 0.038, 0.038},
    {0.0457, 0.04, 0.0356, 0.0337, 0.032, 0.031, 0.0332, 0.038, 0.0387, 0.0391, 0.0404, 0.0405, 0.0405, 0.0405, 0.0404, 0.0404, 0.0402, 0.0398, 0.0394, 0.039, 0.0385, 0.0382, 0.0379, 0.0377, 0.0375, 0.0374, 0.037, 0.039, 0.042, 0.044, 0.044, 0.044, 0.044, 0.044, 0.044, 0.044, 0.044, 0.044, 0.044, 0.044, 0.044},
    {0.0457, 0.04, 0.0356, 0.0337, 0.032, 0.031, 0.0332, 0.038, 0.0387, 0.0391, 0.0404, 0.0405, 0.0405, 0.0405, 0.0404, 0.0402, 0.0402, 0.0402, 0.0402, 0.0402, 0.0402, 0.0402, 0.0402, 0.0402, 0.0402, 0.0402, 0.042, 0.044, 0.048, 0.049, 0.049, 0.049, 0.049, 0.049, 0.049, 0.049, 0.049, 0.049, 0.049, 0.049, 0.049},
    {0.0457, 0.04, 0.0356, 0.0337, 0.032, 0.031, 0.0332, 0.038, 0.0387, 0.0391, 0.0404, 0.041, 0.0417, 0.0424, 0.0431, 0.0435, 0.0439, 0.0443, 0.0446, 0.0449, 0.0452, 0.0455, 0.0458, 0.046, 0.0463, 0.0464, 0.05, 0.056, 0.057, 0.057, 0.057, 0.057, 0.057, 0.057, 0.057, 0.057, 0.057, 0.057, 0.057, 0.057, 0.057},
    {0.0457, 0.04, 0.0356, 0.0337, 0.032, 0.031, 0.0337, 0.041, 0.0423, 0.0432, 0.0445, 0.0471, 0.0486, 0.05, 0.0511, 0.0517, 0.0525, 0.0531, 0.0536, 0.0541, 0.0544, 0.0547, 0.055, 0.0552, 0.0554, 0.0556, 0.06, 0.065, 0.065, 0.065, 0.065, 0.065, 0.065, 0.065, 0.065, 0.065, 0.065, 0.065, 0.065, 0.065, 0.065},
    {0.0457, 0.04, 0.0356, 0.0337, 0.032, 0.0313, 0.036, 0.0451, 0.0471, 0.0488, 0.052, 0.0539, 0.0559, 0.0571, 0.0581, 0.0592, 0.0596, 0.0602, 0.0607, 0.0613, 0.0618, 0.0623, 0.0628, 0.0632, 0.0637, 0.0642, 0.069, 0.072, 0.072, 0.072, 0.072, 0.072, 0.072, 0.072, 0.072, 0.072, 0.072, 0.072, 0.072, 0.072, 0.072},
};

// Set to 0 by initializetable; both setup functions test it before reading a table.
int initial = 1;

void initializetable()
{
    for (int i = 0; i < kRoughs; ++i) {
        // 64/2000 = 0.032, equal to the tabulated value. For the non-circular table: 64/1400,
        // about 0.0457; 64/1600 = 0.04; 64/1800, about 0.0356; 64/1900, about 0.0337.
        ffact[i][0] = 64.0 / table_re[0];
        for (int j = 0; j < 4; ++j) ffact_nc[i][j] = 64.0 / table_re_nc[j];
    }
    initial = 0;
}

// One cached spline, looked up by exact equality of roughness, shape and both keys, plus length
// and diameter for kind 2. Value-initialised before filling, so the fields of the other kind are
// zero.
struct PipeFrictionDetail {
    double roughness;
    double length;        // pressure-scaled kind only
    int shape;
    double key1;
    double key2;
    double diameter;      // pressure-scaled kind only
    double endValue;      // Reynolds kind: f at the highest Reynolds number
    double laminarLimit;  // pressure-scaled kind: X at the first column
    double roughLimit;    // pressure-scaled kind: X at the last column
    double roughFactor;   // pressure-scaled kind: f at the last column
    int kind;             // 1 Reynolds, 2 pressure-scaled
    int handle;
};

// A growable array of numalloc entries, of which the first numsplines are in use.
PipeFrictionDetail *details = nullptr;
int numsplines = 0;
int numalloc = 0;

// Installed to run at the end of the run. Resetting details to null makes the next makeRoom
// allocate again and reinstall it.
void FreeAllPipeFrictions(int, int)
{
    std::free(details);
    details = nullptr;
    numsplines = 0;
    numalloc = 0;
}

void makeRoom(const char *who)
{
    // Grows by 10 entries only when the array is full. This is called before the spline is built,
    // so a failed build leaves the spare room unused.
    if (numsplines < numalloc) return;
    const bool first = details == nullptr;
    void *grown = std::realloc(details, sizeof(PipeFrictionDetail) * size_t(numalloc + 10));
    if (!grown) MemoryError(who);
    details = static_cast<PipeFrictionDetail *>(grown);
    numalloc += 10;
    // Installed once per allocation from empty, so the array is freed exactly once per run.
    if (first) VkrInstallAtEnd(FreeAllPipeFrictions, 0);
}

bool knownShape(int shape, const char *who)
{
    // Shape 1 uses the circular table; shapes 2 and 3 get the shape factors below; shape 4 gets
    // its factor only in frictionterm1.
    if (shape >= 1 && shape <= 4) return true;
    vkrfprintf(stderr, "\nError in %s: section shape %d is not one of 1 to 4.\n", who, shape);
    return false;
}

int columnsOf(int shape) { return shape == 1 ? kColumns : kColumnsNc; }
const double *reynoldsOf(int shape) { return shape == 1 ? table_re : table_re_nc; }

// The row of the roughness, linear in it between the rows around it.
void rowOf(double roughness, int shape, double *g)
{
    const int n = columnsOf(shape);
    auto cell = [shape](int i, int j) { return shape == 1 ? ffact[i][j] : ffact_nc[i][j]; };
    int w = 0;
    while (w < kRoughs && rel_rough[w] < roughness) ++w;
    // Roughness at or below 0, or above 0.05, copies the end row unchanged instead of
    // extrapolating.
    if (w == 0 || w == kRoughs) {
        const int i = w == 0 ? 0 : kRoughs - 1;
        for (int j = 0; j < n; ++j) g[j] = cell(i, j);
        return;
    }
    double t = (roughness - rel_rough[w - 1]) / (rel_rough[w] - rel_rough[w - 1]);
    for (int j = 0; j < n; ++j) g[j] = cell(w - 1, j) + (cell(w, j) - cell(w - 1, j)) * t;
}

// key1 and key2 are the section parameters passed to getkrect_ and getkannu_; shapes 1 and 4 leave
// the table value as it is.
double shapeFactor(int shape, double key1, double key2, double Re)
{
    if (shape == 2) return getkrect_(key1, &Re);
    if (shape == 3) return getkannu_(key1, key2, &Re);
    return 1.0;
}

// Slope -1 at the low end is the laminar law f = 64/Re in log-log; the
// circular table continues its end cubics, the others extrapolate linearly.
int logLogSpline(int n, double *x, double *y, int shape)
{
    // Both end slopes are given: -1 at the low end and 0 at the high end, so f levels off beyond
    // the last column.
    int given = 2, mode = shape == 1 ? 2 : 1;
    double low = -1.0, high = 0.0;
    return splinit_(&n, x, y, &given, &low, &given, &high, &mode, &mode);
}

// Leading entries of table_re not above Re.
int reynoldsColumn(double Re)
{
    int i = 0;
    while (i < kColumns && !(table_re[i] > Re)) ++i;
    return i;
}

// Continuous at the cutoff, since 64/1e-6 = 6.4e7; zero and negative Re get the cap instead of
// dividing by zero.
double laminarFactor(double Re) { return Re < 1e-6 ? 6.4e7 : 64.0 / Re; }

double splineFactor(const int *handle, double Re)
{
    // Re is clamped to the last column, 1e8, so higher Reynolds numbers keep the last column's
    // factor.
    double u = std::log(std::fmin(Re, 1e8));
    return std::exp(getspl_(handle, &u));
}

}  // namespace

extern "C" {

int SetUpPipeFrictionTable_Re(double roughness, int shape, double key1, double key2,
                              double *endValue)
{
    if (!knownShape(shape, "SetUpPipeFrictionTable_Re")) return -1;
    const int n = columnsOf(shape);
    if (initial) initializetable();
    // The comparison is exact, so roughness values that differ only by rounding build separate
    // splines.
    for (int i = 0; i < numsplines; ++i) {
        const PipeFrictionDetail &d = details[i];
        if (d.kind == 1 && d.roughness == roughness && d.shape == shape && d.key1 == key1 &&
            d.key2 == key2) {
            *endValue = d.endValue;
            return d.handle;
        }
    }
    makeRoom("SetUpPipeFrictionTable_Re");

    double g[kColumnsNc], x[kColumnsNc], y[kColumnsNc];
    rowOf(roughness, shape, g);
    const double *Re = reynoldsOf(shape);
    for (int j = 0; j < n; ++j) {
        x[j] = std::log(Re[j]);
        // The shape factor is applied per column before taking the logs, so the spline holds
        // ln(f*k) against ln(Re).
        y[j] = std::log(g[j] * shapeFactor(shape, key1, key2, Re[j]));
    }
    int h = logLogSpline(n, x, y, shape);
    // -1 is returned for an unknown shape and for a failed spline; nothing is cached for either.
    if (h < 0) return -1;

    PipeFrictionDetail &d = details[numsplines++];
    d = PipeFrictionDetail{};
    d.roughness = roughness;
    d.shape = shape;
    d.key1 = key1;
    d.key2 = key2;
    d.kind = 1;
    d.handle = h;
    // The factor at the last column, 1e8, shape factor included.
    d.endValue = std::exp(y[n - 1]);
    *endValue = d.endValue;
    return h;
}

int SetUpPipeFrictionTable(double roughness, double *endValue)
{
    return SetUpPipeFrictionTable_Re(roughness, 1, 0.0, 0.0, endValue);
}

int SetUpPipeFrictionTable_ScalePress(double roughness, double L, int shape, double D,
                                      double key1, double key2, double *limits)
{
    if (!knownShape(shape, "SetUpPipeFrictionTable_ScalePress")) return -1;
    // Written with negations so NaN fails as well; the scaled abscissae divide by D cubed.
    if (!(L > 0.0) || !(D > 0.0) || !std::isfinite(L) || !std::isfinite(D)) {
        vkrfprintf(stderr,
                   "\nError in SetUpPipeFrictionTable_ScalePress: the length (%g) and the "
                   "diameter (%g) must be positive.\n",
                   L, D);
        return -1;
    }
    const int n = columnsOf(shape);
    if (initial) initializetable();
    for (int i = 0; i < numsplines; ++i) {
        const PipeFrictionDetail &d = details[i];
        if (d.kind == 2 && d.roughness == roughness && d.length == L && d.shape == shape &&
            d.key1 == key1 && d.key2 == key2 && d.diameter == D) {
            limits[0] = d.laminarLimit;
            limits[1] = d.roughLimit;
            limits[2] = d.roughFactor;
            return d.handle;
        }
    }
    makeRoom("SetUpPipeFrictionTable_ScalePress");

    double x[kColumnsNc], y[kColumnsNc], k[kColumnsNc];
    rowOf(roughness, shape, y);
    const double *Re = reynoldsOf(shape);
    for (int j = 0; j < n; ++j) {
        // X = f L Re^2/(2 D^3). For f 0.032, L 1, Re 2000 and D 0.01 this gives 0.032*1*4e6/2/1e-6
        // = 6.4e10.
        x[j] = y[j] * L * Re[j] * Re[j] / 2.0 / D / D / D;
        k[j] = shapeFactor(shape, key1, key2, Re[j]);
    }
    // The limits are read against the X of the section, as the abscissae are.
    double lim[3] = {x[0] * k[0], x[n - 1] * k[n - 1], y[n - 1] * k[n - 1]};
    for (int j = 0; j < n; ++j) {
        // Both X and f carry the shape factor k, so the spline holds ln(f*k) against ln(X*k).
        x[j] = std::log(x[j] * k[j]);
        y[j] = std::log(y[j] * k[j]);
    }
    int h = logLogSpline(n, x, y, shape);
    if (h < 0) return -1;

    PipeFrictionDetail &d = details[numsplines++];
    d = PipeFrictionDetail{};
    d.roughness = roughness;
    d.length = L;
    d.diameter = D;
    d.shape = shape;
    d.key1 = key1;
    d.key2 = key2;
    d.laminarLimit = lim[0];
    d.roughLimit = lim[1];
    d.roughFactor = lim[2];
    d.kind = 2;
    d.handle = h;
    // limits must hold at least three doubles; cached and new results fill them the same way.
    for (int i = 0; i < 3; ++i) limits[i] = lim[i];
    return h;
}

int SetUpPipeFrictionTable2(double roughness, double L, double D, double *limits)
{
    return SetUpPipeFrictionTable_ScalePress(roughness, L, 1, D, 0.0, 0.0, limits);
}

// Fortran-style entry for circular pipes; any failure ends the run, so it returns only a valid
// handle.
int harpstring_(const double *roughness)
{
    double end;
    int h = SetUpPipeFrictionTable(*roughness, &end);
    if (h < 0) {
        vkrfprintf(stderr, "\nUnable to initialize friction factor table in harpstring.");
        vkrfprintf(stderr, "\nTerminating program.\n\n");
        VkrExit(1);
    }
    return h;
}

double getff_(const int *handle, const double *Re)
{
    // Meant for Reynolds-kind handles, since the spline's abscissa is ln Re.
    if (reynoldsColumn(*Re) == 0) return laminarFactor(*Re);
    return splineFactor(handle, *Re);
}

double frictionterm(double Re, double *f, double v, double mu, double A, double D, double rho,
                    const int *handle)
{
    if (reynoldsColumn(Re) == 0) {
        *f = laminarFactor(Re);
        // This equals -f v|v| A/(2D) with f = 64/Re and Re = rho|v|D/mu, which reduces to -32 mu v
        // A/(rho D^2). It stays finite at v = 0, where f is capped.
        return mu * (-32.0) * v * A / D / D / rho;
    }
    *f = splineFactor(handle, Re);
    // Opposes the velocity: the sign follows v, and the size grows with v^2.
    return (-*f * v) * std::fabs(v) * A / D / 2.0;
}

double frictionterm1(double Re, int shape, double *f, double factor, double v, double A,
                     double D, const int *handle)
{
    // Shape 1 switches to 64/Re below 2000. Other shapes use the spline over the whole range,
    // whose low end was built on the laminar law.
    if (shape == 1) {
        *f = getff_(handle, &Re);
    } else {
        // Only shape 4 takes the caller's factor; shapes 2 and 3 already carry theirs in the
        // spline.
        double c = shape == 4 ? factor : 1.0;
        *f = splineFactor(handle, Re) * c;
        // The same cap that laminarFactor applies.
        if (*f > 6.4e7) *f = 6.4e7;
    }
    return (-*f * v) * std::fabs(v) * A / D / 2.0;
}

double getminRe_(void) { return table_re[0]; }
double getmaxRe_(void) { return table_re[kColumns - 1]; }

double getkrect_(double x, const double *Re)
{
    // kl is a cubic in x and kt is linear in it; at x = 1 they give kl 0.8849 and kt 0.9976. Both
    // go to polysmooth1_ with the band 1500 to 2500.
    double kl = -0.8378 * x * x * x + 2.1453 * x * x - 1.9221 * x + 1.4995;
    double kt = -0.0965 * x + 1.0941;
    const double lo = 1500, hi = 2500;
    return polysmooth1_(&kl, &kt, Re, &lo, &hi);
}

double getkannu_(double c, double e, const double *Re)
{
    // For c = 0.5, kc = 0.25/(1.25 + 0.75/ln 0.5), about 1.488.
    double kc = (1.0 - c) * (1.0 - c) / ((1.0 + c * c) + (1.0 - c * c) / std::log(c));
    double re = *Re;
    double c2 = c * c, c3 = c2 * c, c4 = c3 * c, c5 = c4 * c, c6 = c5 * c;
    double kb;
    // The bands are Re up to 5e4, up to 5e5, up to 5e6, and above 5e6; only a NaN Re reaches the
    // final else. For c = 0.5 and Re = 1e4, kb is about 1.057.
    if (re <= 50000)
        kb = -0.247 * c4 + 0.6245 * c3 - 0.5959 * c2 + 0.2831 * c + 1.0019;
    else if (re <= 500000)
        kb = -0.158 * c4 + 0.4104 * c3 - 0.418 * c2 + 0.2263 * c + 1.001;
    else if (re <= 5e6)
        kb = -0.053 * c4 + 0.1852 * c3 - 0.2548 * c2 + 0.1777 * c + 1.0002;
    else if (re > 5e6)
        kb = -0.029 * c4 + 0.0973 * c3 - 0.1473 * c2 + 0.1263 * c + 0.9999;
    else
        kb = 1.0;
    double P = -30.66 * c6 + 103.23 * c5 - 137.53 * c4 + 93.333 * c3 - 35.794 * c2 +
               8.8911 * c + 0.0111;
    // With e = 0, kl reduces to kc and ke to 1 when c is below 0.7.
    double kl = kc / ((1.0 + P * e) * (1.0 + P * e));
    double ke = c < 0.7 ? 0.7093 * e * e * e - 1.1635 * e * e + 0.2245 * e + 1.0
                        : 1.0 - 0.9 * e * e * (1.0 - (2.0 / 3.0) * e);
    double kt = ke * kb;
    // A wider band than getkrect_'s, 1800 to 3500, passed with kl and kt to polysmooth1_.
    const double lo = 1800, hi = 3500;
    return polysmooth1_(&kl, &kt, Re, &lo, &hi);
}

}  // extern "C"
