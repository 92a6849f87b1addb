/*
 * Helpers for the linear-algebra tests. ExitGuard turns an exit of the process during a guarded
 * call into a failure. randomDense and sparseFromDense build random test matrices in dense and
 * sparse storage. rowsOf and expectNear compare any matrix row by row within a tolerance.
 */
#include "tests/linalg/support_linalg.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace linalg_test {

namespace {
bool exitGuardArmed = false;
void failIfArmed() {
    if (!exitGuardArmed) return;
    fputs("the process was ended inside a guarded call\n", stderr);
    // _exit ends the process at once with status 3 and runs no further exit handlers, so an exit
    // with status 0 inside a guarded call cannot pass as success.
    _exit(3);
}
}  // namespace

ExitGuard::ExitGuard() {
    // The handler is registered only at the first guard; later guards only set the flag, and the
    // destructor clears it.
    static const bool registered = std::atexit(failIfArmed) == 0;
    (void)registered;
    exitGuardArmed = true;
}

ExitGuard::~ExitGuard() { exitGuardArmed = false; }

std::vector<double> randomDense(std::mt19937 &rng, int n, double density) {
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::bernoulli_distribution present(density);
    // Column-major: column j starts at a[j * n], where sparseFromDense reads it. Each entry is
    // drawn from [-1, 1) with probability density and is otherwise left at 0.
    std::vector<double> a(static_cast<size_t>(n) * n, 0.0);
    for (double &x : a)
        if (present(rng)) x = value(rng);
    return a;
}

SparseMatrix *sparseFromDense(const std::vector<double> &a, int n) {
    SparseMatrix *m = GetSparseMatrixPtr(n, n, 1);
    for (int j = 0; j < n; ++j) IncludeExpandedColumnToSparseMatrix(m, const_cast<double *>(&a[static_cast<size_t>(j) * n]), j);
    return m;
}

Rows rowsOf(SparseMatrix *m) {
    Rows r;
    // A null matrix gives no rows.
    if (!m) return r;
    for (int i = 0; i < m->nrows; ++i) {
        r.emplace_back();
        for (int j = 0; j < m->ncols; ++j) r.back().push_back(GetMatValue(m, i, j));
    }
    return r;
}

void expectNear(const Rows &got, const Rows &want, double tol, const char *what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].size(), want[i].size());
        for (size_t j = 0; j < got[i].size(); ++j)
            EXPECT_NEAR(got[i][j], want[i][j], tol) << "(" << i << ", " << j << ")";
    }
}

}  // namespace linalg_test
