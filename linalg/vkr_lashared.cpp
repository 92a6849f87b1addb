// What the explicit and implicit linearisations share: the Richardson
// refinement of difference columns, the names of the result files, the
// writing of matrices and state values into them, and the work storage of
// one matrix.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "linalg/vkr_linanalysis.h"
#include "linalg/vkr_linanalysis_internal.h"
#include "runtime/vkr_cnumbers.h"
#include "runtime/vkr_filenames.h"
#include "runtime/vkr_hold.h"
#include "runtime/vkr_registry.h"
#include "runtime/vkr_messages.h"

namespace {

const int kLevelSets = 5;
const char *const kNoStorage = "\n\nCan't malloc storage for linear analysis array\n\n";

// The middle of the three closest neighbours among the sorted values.
double steadiestValue(double *v, int count)
{
    // Exchange sort: NaNs stay where they fall instead of upsetting a
    // library sort.
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
            if (v[j] < v[i]) std::swap(v[i], v[j]);
    if (count < 3) return v[count - 1];
    int best = 0;
    double spread = v[2] - v[0];
    for (int k = 1; k + 2 < count; ++k) {
        double s = v[k + 2] - v[k];
        if (s < spread) {
            spread = s;
            best = k;
        }
    }
    return v[best + 1];
}

}  // namespace

extern "C" {

int AllZeros(int count, const double *v)
{
    for (int i = 0; i < count; ++i)
        if (!(v[i] == 0.0)) return 0;
    return 1;
}

void ImproveAccuracy(double **levels, int rows, int nlevels, double ratio, double *out)
{
    if (nlevels < 1) return;
    const int size = nlevels * (nlevels + 1) / 2;
    double local[64];
    double *v = size <= 64 ? local : static_cast<double *>(std::malloc(sizeof(double) * size));
    if (!v) {
        for (int r = 0; r < rows; ++r) out[r] = levels[0][r];
        return;
    }
    for (int r = 0; r < rows; ++r) {
        bool zero = true;
        for (int l = 0; l < nlevels; ++l) {
            v[l] = levels[l][r];
            zero = zero && v[l] == 0.0;
        }
        if (zero) {
            out[r] = 0.0;
            continue;
        }
        // Each stage removes the next even power of the step from the error.
        int from = 0, width = nlevels, to = nlevels;
        double factor = ratio;
        while (width > 1) {
            for (int j = 0; j + 1 < width; ++j)
                v[to + j] = (factor * v[from + j] - v[from + j + 1]) / (factor - 1.0);
            from = to;
            to += width - 1;
            --width;
            factor *= ratio;
        }
        out[r] = steadiestValue(v, size);
    }
    if (v != local) std::free(v);
}

void WriteMatrix(FILE *stream, SparseMatrix *m)
{
    if (!stream || !m) return;
    const vkr::CNumbers c;
    for (int i = 0; i < m->nrows; ++i)
        for (int j = 0; j < m->ncols; ++j) {
            double value = m->sparse == 1 ? GetMatValue(m, i, j)
                                          : m->dense[i + static_cast<size_t>(j) * m->nrows];
            std::fprintf(stream, j + 1 < m->ncols ? "%25.14e " : "%25.14e\n", value);
        }
}

void WriteFreeStateValues(FILE *stream, int n, int nfree, const double *y)
{
    if (!stream || nfree <= 0) return;
    const vkr::CNumbers c;
    for (int i = 0; i < n; ++i)
        if (GetLAState(i)) std::fprintf(stream, "%25.14e\n", y[i]);
}

int CreateLAStorage(double **deriv1, double **deriv2, double ***levels, double **out,
                    int withVectors, int rows, int n)
{
    const size_t un = n > 0 ? size_t(n) : 1;
    const size_t ur = rows > 0 ? size_t(rows) : 1;
    double *d1 = nullptr, *d2 = nullptr, *o = nullptr;
    double **sets = nullptr;
    bool ok = true;
    if (withVectors) {
        d1 = static_cast<double *>(std::calloc(un, sizeof(double)));
        ok = d1 != nullptr;
        if (ok && deriv2) {
            d2 = static_cast<double *>(std::calloc(un, sizeof(double)));
            ok = d2 != nullptr;
        }
    }
    if (ok) {
        sets = static_cast<double **>(std::calloc(kLevelSets, sizeof(double *)));
        ok = sets != nullptr;
        for (int l = 0; ok && l < kLevelSets; ++l) {
            sets[l] = static_cast<double *>(std::calloc(ur, sizeof(double)));
            ok = sets[l] != nullptr;
        }
    }
    if (ok && out) {
        o = static_cast<double *>(std::calloc(std::max(un, ur), sizeof(double)));
        ok = o != nullptr;
    }
    if (!ok) {
        vkrfprintf(stderr, "%s", kNoStorage);
        FreeLAStorage(d1, d2, sets, o);
        return 0;
    }
    if (withVectors) {
        *deriv1 = d1;
        if (deriv2) *deriv2 = d2;
    }
    *levels = sets;
    if (out) *out = o;
    return 1;
}

void FreeLAStorage(double *deriv1, double *deriv2, double **levels, double *out)
{
    std::free(deriv1);
    std::free(deriv2);
    if (levels)
        for (int l = 0; l < kLevelSets; ++l) std::free(levels[l]);
    std::free(levels);
    std::free(out);
}

}  // extern "C"

namespace {

// The run's hold on its set of result files: a descriptor of the first file
// it wrote; and whether the set is another run's.
struct ResultSet {
    int held = -1;
    bool others = false;
    bool endRegistered = false;

    ~ResultSet() { release(); }
    void release()
    {
        if (held >= 0) ::close(held);
        held = -1;
        others = false;
        endRegistered = false;
    }
};
ResultSet resultSet;

void releaseResultSet(int, int) { resultSet.release(); }

void releaseAtEnd()
{
    if (!resultSet.endRegistered) resultSet.endRegistered = VkrInstallAtEnd(releaseResultSet, 0) == 0;
}

// Whether the run still holds a file of its set: one that a failed
// analysis removed keeps no name.
bool holdsItsSet()
{
    struct stat st;
    return resultSet.held >= 0 && ::fstat(resultSet.held, &st) == 0 && st.st_nlink > 0;
}

}  // namespace

void vkr_la::newResultSet() { resultSet.release(); }

void vkr_la::leaveResultSet(const char *path)
{
    if (resultSet.others) return;
    vkr::tellHeld("linear analysis results file", path,
                  "this run leaves the linear analysis results files as they are and writes none");
    resultSet.others = true;
    releaseAtEnd();
}

FILE *vkr_la::openResultFile(const std::string &name, bool *told)
{
    RemoveOldLAResults();
    *told = resultSet.others;
    if (*told) return nullptr;
    bool held = false;
    FILE *f = vkr::openHeld(name.c_str(), "linear analysis results file", &held);
    if (held) {
        leaveResultSet(name.c_str());
        *told = true;
        return nullptr;
    }
    if (f && !holdsItsSet()) {
        if (resultSet.held >= 0) ::close(resultSet.held);
        resultSet.held = ::fcntl(::fileno(f), F_DUPFD_CLOEXEC, 3);
        releaseAtEnd();
    }
    return f;
}

std::string vkr_la::nextResultFileName(int &counter)
{
    const char *prefix = GetJacFileName();
    // No names (no current system): no run to number within, and no bare
    // number as a file in whatever folder the process is in.
    if (!prefix) return std::string();
    if (counter == 0) VkrResetIntAtEnd(&counter, 0);
    const char *ext = GetFileNameExtension();
    std::string name = prefix + std::to_string(counter++);
    if (ext) name += std::string(".") + ext;
    return name;
}
