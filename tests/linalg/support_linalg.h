// Shared pieces of the matrix tests: an exit guard, an owning matrix
// pointer, random test matrices, and a matrix compared by its rows.
#pragma once

#include <random>
#include <vector>

#include "linalg/vkr_sparse.h"

namespace linalg_test {

// Turns an exit() while alive (as LAPACK's own error hook does, with
// status 0) into a failing exit status.
class ExitGuard {
public:
    ExitGuard();
    ~ExitGuard();
};

// Owns a matrix record.
struct MatrixPtr {
    SparseMatrix *m;
    explicit MatrixPtr(SparseMatrix *p) : m(p) {}
    MatrixPtr(const MatrixPtr &) = delete;
    MatrixPtr &operator=(const MatrixPtr &) = delete;
    ~MatrixPtr() { FreeSparseMatrix(m); }
    SparseMatrix *operator->() const { return m; }
    operator SparseMatrix *() const { return m; }
};

// A random n x n matrix, column-major, with about density * n * n nonzeros.
std::vector<double> randomDense(std::mt19937 &rng, int n, double density);

// A sparse matrix holding the nonzeros of a column-major n x n array.
SparseMatrix *sparseFromDense(const std::vector<double> &a, int n);

// The entries of a matrix row by row; none for a missing matrix.
using Rows = std::vector<std::vector<double>>;
Rows rowsOf(SparseMatrix *m);

// Same shape and every entry within tol, reported under what.
void expectNear(const Rows &got, const Rows &want, double tol, const char *what);

}  // namespace linalg_test
