// Hermite-to-monomial matrices of N-D cubic cells, generated from the cubic
// Hermite basis on first use and cached while the library is loaded.
#include "tables/vkr_hermite.h"

#include <cstdlib>
#include <new>
#include <vector>

#include "runtime/vkr_messages.h"

namespace {

// The cubic Hermite basis on [0, 1] by ascending powers of t: value at the
// lower end, value at the upper end, slope at the lower end, slope at the
// upper end.
const double kBasis[4][4] = {
    {1, 0, -3, 2},
    {0, 0, 3, -2},
    {0, 1, -2, 1},
    {0, 0, -1, 1},
};

// The non-zero entries of every column, rows ascending.
struct Columns {
    std::vector<double> values;
    std::vector<int> rows;
    std::vector<int> start;  // per column, then the end
    std::vector<int> counts;
};

// Derivative blocks as axis masks: by size, then lexicographically.
void combinations(int n, int size, int from, int mask, std::vector<int> &out)
{
    if (size == 0) {
        out.push_back(mask);
        return;
    }
    for (int d = from; d <= n - size; ++d)
        combinations(n, size - 1, d + 1, mask | (1 << d), out);
}

// The columns of the matrix of n axes, at n; they outlive the matrices that
// point into them (defined after, so freed before).
Columns cache[6];

Columns &columns(int n)
{
    Columns &c = cache[n];
    if (!c.counts.empty())
        return c;
    std::vector<int> blocks;
    for (int size = 0; size <= n; ++size)
        combinations(n, size, 0, 0, blocks);
    const int corners = 1 << n, size = 1 << (2 * n);
    try {
        c.start.reserve(size + 1);
        c.counts.reserve(size);
        for (int col = 0; col < size; ++col) {
            const int derived = blocks[col / corners], corner = col % corners;
            c.start.push_back(static_cast<int>(c.values.size()));
            for (int row = 0; row < size; ++row) {
                double v = 1.0;
                for (int d = 0; d < n && v != 0.0; ++d) {
                    const int power = (row >> (2 * d)) & 3;
                    const int basis = 2 * ((derived >> d) & 1) + ((corner >> d) & 1);
                    v *= kBasis[basis][power];
                }
                if (v != 0.0) {
                    c.values.push_back(v);
                    c.rows.push_back(row);
                }
            }
            c.counts.push_back(static_cast<int>(c.values.size()) - c.start.back());
        }
        c.start.push_back(static_cast<int>(c.values.size()));
    } catch (const std::bad_alloc &) {
        MemoryError("GetSparseMatrixPtr");
    }
    return c;
}

SparseMatrix *build(int n)
{
    Columns &c = columns(n);
    const int size = 1 << (2 * n);
    SparseMatrix *m = GetSparseMatrixPtr(size, size, 1);
    for (int col = 0; col < size; ++col) {
        m->colValues[col] = c.values.data() + c.start[col];
        m->colRows[col] = c.rows.data() + c.start[col];
    }
    std::free(m->colCount);
    m->colCount = c.counts.data();
    return m;
}

SparseMatrix *SPA1 = nullptr;
SparseMatrix *SPA2 = nullptr;
SparseMatrix *SPA3 = nullptr;
SparseMatrix *SPA4 = nullptr;
SparseMatrix *SPA5 = nullptr;

// When the library is unloaded: the records of the matrices, whose columns
// and counts belong to the cache. None is left pointing at a freed record.
struct FreedAtUnload {
    FreedAtUnload() = default;
    FreedAtUnload(const FreedAtUnload &) = delete;
    FreedAtUnload &operator=(const FreedAtUnload &) = delete;
    ~FreedAtUnload()
    {
        for (SparseMatrix **kept : {&SPA1, &SPA2, &SPA3, &SPA4, &SPA5}) {
            SparseMatrix *m = *kept;
            if (!m) continue;
            *kept = nullptr;
            for (int col = 0; col < m->ncols; ++col) {
                m->colValues[col] = nullptr;
                m->colRows[col] = nullptr;
            }
            m->colCount = nullptr;
            FreeSparseMatrix(m);
        }
    }
} freeMatrices;

}  // namespace

extern "C" {

SparseMatrix *get_DA1_matrix(void) { return build(1); }
SparseMatrix *get_DA2_matrix(void) { return build(2); }
SparseMatrix *get_DA3_matrix(void) { return build(3); }
SparseMatrix *get_DA4_matrix(void) { return build(4); }
SparseMatrix *get_DA5_matrix(void) { return build(5); }

}  // extern "C"

SparseMatrix *GetDAMatrix(int n)
{
    switch (n) {
    case 1: return SPA1 ? SPA1 : (SPA1 = get_DA1_matrix());
    case 2: return SPA2 ? SPA2 : (SPA2 = get_DA2_matrix());
    case 3: return SPA3 ? SPA3 : (SPA3 = get_DA3_matrix());
    case 4: return SPA4 ? SPA4 : (SPA4 = get_DA4_matrix());
    case 5: return SPA5 ? SPA5 : (SPA5 = get_DA5_matrix());
    default: return nullptr;
    }
}
