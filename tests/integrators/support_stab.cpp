/*
 * Installs a test Model as a system's residual hooks and runs one stabilizing search over it. The
 * constructor makes the model current through a file-scope pointer, so both hooks read whichever
 * Harness was built last, and the destructor clears that pointer. Explicit models are evaluated as
 * f(y) minus y', implicit ones through their own residual. Before validating the run type, the
 * constructor points input and output at a temporary directory and writes the state titles there.
 * search then hands the model, its arrays and tolerances to myaini and returns its result.
 */
#include "tests/integrators/support_stab.h"

#include <cfloat>

#include "runtime/vkr_filenames.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_stats.h"

namespace stabtest {

namespace {

Model *current = nullptr;

int residualHook(VKRSystem *s, double t, double *y, double *yp, double *delta, int *ires)
{
    (void)t;
    Model &m = *current;
    ++m.evaluations;
    m.flags.push_back(*ires);
    if (*ires == 0) m.forces.push_back(s->force);
    if (m.rhs) {
        m.rhs(y, delta);
        for (int i = 0; i < m.n; ++i) delta[i] -= yp[i];
    } else {
        m.residual(y, yp, delta);
    }
    // Only flag-2 evaluations can turn into a switch (3). Flag-0 evaluations still call switched
    // so the model can latch on their point, but the result is then dropped by the final test.
    // Flag-1 evaluations never call it.
    if (m.switched && (*ires == 0 || *ires == 2) && m.switched(y, *ires) && *ires == 2) *ires = 3;
    return m.n;
}

// Recomputes the listed rows; an explicit model's rows then all lose y',
// as the explicit wrapper does.
int columnHook(VKRSystem *s, double t, double *y, double *yp, double *delta, int column)
{
    (void)s;
    (void)t;
    Model &m = *current;
    ++m.columnEvaluations;
    std::vector<double> full(m.n);
    if (m.rhs)
        m.rhs(y, full.data());
    else
        m.residual(y, yp, full.data());
    // With no rows listed, every entry of delta is overwritten.
    if (m.columnRows.empty()) {
        for (int i = 0; i < m.n; ++i) delta[i] = full[i];
    } else {
        // Rows not listed for this column keep what delta held on entry. When columnRows is not
        // empty it needs an entry for every column the search asks for.
        for (int r : m.columnRows[column]) delta[r] = full[r];
    }
    // y' is taken off every row, listed or not. So for column rows {0} in a two-state model, row 1
    // ends as its entry value minus yp[1].
    if (m.rhs)
        for (int i = 0; i < m.n; ++i) delta[i] -= yp[i];
    return m.n;
}

}  // namespace

Harness::Harness(Model &m, int runType, int sparse)
    : rtol(m.n, 1e-6), atol(m.n, 1e-8), rwork(40), iwork(m.n + 20), model(m),
      system_(m.nexp, m.n, m.n, 0)
{
    current = &model;
    VKRSystem *s = sys();
    s->residual = residualHook;
    s->residualColumn = columnHook;
    VkrSetInputDir(s, dir_.path().c_str());
    VkrSetOutputDir(s, dir_.path().c_str());
    VkrSetModelBaseName(s, "model_", nullptr);
    VkrConstructFileName(s);
    std::string titles;
    // For n = 2 the file holds "s1\ns2\n". It is written into the temporary directory that the
    // file name built above refers to.
    for (int i = 1; i <= m.n; ++i) titles += "s" + std::to_string(i) + "\n";
    dir_.write("model_.state", titles);
    validate(runType);
    matrix = GetSparseMatrixPtr(m.n, m.n, sparse);
}

Harness::~Harness()
{
    FreeSparseMatrix(matrix);
    current = nullptr;
}

void Harness::validate(int runType) { ValidateRuntype(runType); }

int Harness::search(std::vector<double> &y, std::vector<double> &yp, int options, int firstCall,
                    int minDisHan, int *implicitFlags)
{
    int n = model.n;
    int nexp = model.nexp;
    // The search is given double's machine epsilon, about 2.2e-16, as its unit roundoff.
    double uround = DBL_EPSILON;
    myaini(sys(), matrix, &nexp, &t, y.data(), yp.data(), &n, rwork.data(), iwork.data(), &uround,
           rtol.data(), atol.data(), &span, bdf, implicitFlags, &failures, &restarts, &options,
           &result, minDisHan, firstCall);
    return result;
}

}  // namespace stabtest
