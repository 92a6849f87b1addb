#include "tests/linalg/support_linalg.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace linalg_test {

namespace {
bool exitGuardArmed = false;
void failIfArmed() {
    if (!exitGuardArmed) return;
    fputs("the process was ended inside a guarded call\n", stderr);
    _exit(3);
}
}  // namespace

ExitGuard::ExitGuard() {
    static const bool registered = std::atexit(failIfArmed) == 0;
    (void)registered;
    exitGuardArmed = true;
}

ExitGuard::~ExitGuard() { exitGuardArmed = false; }

std::vector<double> randomDense(std::mt19937 &rng, int n, double density) {
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::bernoulli_distribution present(density);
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

}  // namespace linalg_test
