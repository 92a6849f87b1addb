// The solve with DASSL's factorised iteration matrix, for every storage the
// matrix type selects.

#include <gtest/gtest.h>

#include <vector>

#include "integrators/vkr_dae.h"
#include "linalg/vkr_linpack.h"
#include "linalg/vkr_sparse.h"

namespace {

// A tridiagonal 4 x 4 matrix, so that the band form has ml = mu = 1.
const double kA[4][4] = {{4, 1, 0, 0}, {2, 5, 1, 0}, {0, 1, 6, 2}, {0, 0, 3, 7}};
// kX is the known solution; the right side is built as A·kX, so every solving case must give kX
// back to within rounding.
const std::vector<double> kX = {1, -2, 3, 0.5};

// Forms b = A·kX row by row; row 0, for one, gives 4·1 + 1·(-2) = 2.
std::vector<double> product()
{
    std::vector<double> b(4, 0.0);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) b[i] += kA[i][j] * kX[j];
    return b;
}

struct Case {
    const char *name;
    int mtype;
    int sparse;
    bool solves;
};

TEST(Ddaslv, SolvesWithTheFactorsOfEachMatrixType)
{
    // The mtype values follow the case names: 1 and 2 hold the matrix in full, 4 and 5 in band
    // form, and 3 is expected to leave b as it was.
    const Case cases[] = {
        {"dense", 2, 0, true},   {"sparse", 2, 1, true}, {"user dense", 1, 0, true},
        {"banded", 5, 0, true},  {"user banded", 4, 0, true}, {"no matrix", 3, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int n = 4;
        std::vector<int> iwork(40, 0);
        // The first 40 reals are left zero; the band matrix is stored from offset 40 onward, in 16
        // slots.
        std::vector<double> rwork(40 + 4 * 4, 0.0);
        iwork[3] = c.mtype;
        SparseMatrix *m = GetSparseMatrixPtr(n, n, c.sparse);
        int info = -1;
        if (c.mtype == 4 || c.mtype == 5) {
            // LINPACK band storage needs 2·ml + mu + 1 rows so that pivoting has room for fill,
            // which is 4 rows here.
            int ml = 1, mu = 1, lda = 2 * ml + mu + 1;
            iwork[0] = ml;
            iwork[1] = mu;
            double *abd = rwork.data() + 40;
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i)
                    if (i - j <= ml && j - i <= mu) abd[(i - j + ml + mu) + j * lda] = kA[i][j];
            // The band pivots are stored in iwork from index 20 on, apart from the banded settings
            // kept at the front.
            dgbfa(abd, &lda, &n, &ml, &mu, iwork.data() + 20, &info);
        } else if (c.sparse) {
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i)
                    if (kA[i][j] != 0.0) SetMatValue(m, i, j, kA[i][j]);
            SparseLU(m, &info);
        } else {
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) m->dense[i + 4 * j] = kA[i][j];
            dgefa(m->dense, &n, m->pivots, &info);
        }
        EXPECT_EQ(info, 0);
        std::vector<double> b = product();
        const std::vector<double> before = b;
        ddaslv(&n, b.data(), m, rwork.data(), iwork.data());
        // In the "no matrix" case b must come back exactly as it went in.
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(b[i], c.solves ? kX[i] : before[i], 1e-13);
        FreeSparseMatrix(m);
    }
}

}  // namespace
