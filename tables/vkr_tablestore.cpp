// The in-memory table store: supplied tables and cached copies of table files.
#include "tables/vkr_tablestore.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "runtime/vkr_lines.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_registry.h"
#include "runtime/vkr_strings.h"

namespace {

// Each record type starts with a StoredTable head. lookup matches on head.name and head.origin,
// and freeHead releases what the head owns. A 0-D record holds count values, and values is null
// when count is 0, because copyArray returns null for an empty size.
struct Table0d {
    StoredTable head;
    int count;
    double *values;
};

// With dims 2 and points {3,2}, axes holds 5 values (3 for axis 1, then 2 for axis 2) and values
// holds 6, with axis 1 varying fastest.
struct TableNd {
    StoredTable head;
    int dims;
    int *points;     // per axis
    double *axes;    // sum of the points, axis 1 first
    double *values;  // product of the points, axis 1 fastest
};

// x and z each hold total values (the sum of points), and y holds one value per curve. For
// example, points {2,3} gives total 5 and a y of 2 values.
struct TableMd {
    StoredTable head;
    int curves;
    int *points;     // per curve
    double *x;       // total
    double *y;       // per curve
    double *z;       // total
    int total;
};

// total is the sum of points over curves, and totalCurves is the sum of curvesPerPart over parts.
// Both are checked and set by rtablem3d_add2.
struct TableM3d {
    StoredTable head;
    int curves;
    int parts;
    int *points;         // per curve
    int *curvesPerPart;  // per part
    double *x;           // total
    double *y;           // per curve
    double *w;           // per part
    double *values;      // total
    int total;
    int totalCurves;     // sum of the curves per part
};

// The lines are owned copies. count is 0 whenever lines is null.
struct TableMl {
    StoredTable head;
    int count;
    char **lines;
};

// values holds rows*columns numbers and is null when either count is 0.
struct TableXy {
    StoredTable head;
    int rows;
    int columns;
    double *values;  // column after column
};

// Releases only what the head owns: the units and tokens lists built by copyList and the strdup'd
// name. The record itself is freed by freeRecord.
void freeHead(StoredTable &h) {
    FreeStringList(h.units, h.nunits);
    FreeStringList(h.tokens, h.ntokens);
    free(h.name);
}

// There is one overload per record type, chosen by Building's destructor and by freeRegistry. It
// also works on a half-filled record, because calloc left the unset pointers null and free(NULL)
// does nothing.
void freeRecord(Table0d *t) {
    freeHead(t->head);
    free(t->values);
    free(t);
}
void freeRecord(TableNd *t) {
    freeHead(t->head);
    free(t->points);
    free(t->axes);
    free(t->values);
    free(t);
}
void freeRecord(TableMd *t) {
    freeHead(t->head);
    free(t->points);
    free(t->x);
    free(t->y);
    free(t->z);
    free(t);
}
void freeRecord(TableM3d *t) {
    freeHead(t->head);
    free(t->points);
    free(t->curvesPerPart);
    free(t->x);
    free(t->y);
    free(t->w);
    free(t->values);
    free(t);
}
void freeRecord(TableMl *t) {
    freeHead(t->head);
    FreeStringList(t->lines, t->count);
    free(t);
}
void freeRecord(TableXy *t) {
    freeHead(t->head);
    free(t->values);
    free(t);
}

// A growable array of owned record pointers. append grows capacity in steps of 5.
template <class R>
struct Registry {
    R **items = nullptr;
    int count = 0;
    int capacity = 0;
};

// One global registry per record kind. Each is searched linearly by lookup.
Registry<Table0d> g0d;
Registry<TableNd> gNd;
Registry<TableMd> gMd;
Registry<TableM3d> gM3d;
Registry<TableMl> gMl;
Registry<TableXy> gXy;

// Frees every record and resets the registry to empty. Since items becomes null, the next append
// installs the end hook again.
template <class R>
void freeRegistry(Registry<R> &r) {
    for (int i = 0; i < r.count; ++i) freeRecord(r.items[i]);
    free(r.items);
    r.items = nullptr;
    r.count = 0;
    r.capacity = 0;
}

// These fit the void(int,int) shape that VkrInstallAtEnd takes, and they ignore both arguments.
void freeAll0d(int, int) { freeRegistry(g0d); }
void freeAllNd(int, int) { freeRegistry(gNd); }
void freeAllMd(int, int) { freeRegistry(gMd); }
void freeAllM3d(int, int) { freeRegistry(gM3d); }
void freeAllMl(int, int) { freeRegistry(gMl); }
void freeAllXy(int, int) { freeRegistry(gXy); }

// A record being built: freed again unless it reaches its registry, so a
// stop on a failed allocation leaves nothing behind.
template <class R>
class Building {
public:
    // calloc zeroes every field, so freeRecord in the destructor sees null arrays and zero list
    // counts for whatever was not yet filled in.
    explicit Building(const char *what) {
        record_ = static_cast<R *>(calloc(1, sizeof(R)));
        if (!record_) MemoryError(what);
    }
    // Frees the record unless release() has already handed it on.
    ~Building() {
        if (record_) freeRecord(record_);
    }
    Building(const Building &) = delete;
    Building &operator=(const Building &) = delete;
    R *operator->() const { return record_; }
    // Passes ownership to the caller, normally append. After this the destructor frees nothing.
    R *release() {
        R *r = record_;
        record_ = nullptr;
        return r;
    }

private:
    R *record_;
};

// The name tables are kept and found under: a circuit-name placeholder
// replaced, so that the name a caller gives finds what was stored under it.
std::string storeName(const char *name) {
    // A null name gives an empty string. When CheckCircuitName supplies a replacement, that heap
    // copy is taken and freed here; otherwise the name stays as given.
    char *placed = nullptr;
    if (!name) return std::string();
    if (CheckCircuitName(name, &placed) && placed) {
        std::string s = placed;
        free(placed);
        return s;
    }
    return name;
}

// The wanted name goes through the same storeName as fillHead used, so like is compared with like.
// Both origin and name must match. append never checks for duplicates, so if one name is added
// twice, the first record added is the one found.
template <class R>
R *lookup(const Registry<R> &r, const char *name, int origin) {
    if (!name) return nullptr;
    std::string wanted = storeName(name);
    for (int i = 0; i < r.count; ++i) {
        R *t = r.items[i];
        if (t->head.origin == origin && t->head.name && wanted == t->head.name) return t;
    }
    return nullptr;
}

// The end hook is installed only on first use (items null) and only when GetGlobalSystem() is
// nonzero. Capacity grows 0, 5, 10, and so on. The return value is the new count, which is the
// record's 1-based position.
template <class R>
int append(Registry<R> &r, Building<R> &record, void (*freeAll)(int, int), const char *what) {
    if (!r.items && GetGlobalSystem()) VkrInstallAtEnd(freeAll, 0);
    if (r.count >= r.capacity) {
        int capacity = r.capacity + 5;
        R **grown = static_cast<R **>(realloc(r.items, sizeof(R *) * capacity));
        if (!grown) MemoryError((std::string(what) + " failed to do a realloc").c_str());
        r.items = grown;
        r.capacity = capacity;
    }
    r.items[r.count++] = record.release();
    return r.count;
}

// A size of 0 or less gives null, which is how empty tables end up storing no array. A null src
// gives n zeroed elements, so for example a table added without axes gets zero axes.
template <class T>
T *copyArray(const T *src, long long n, const char *what) {
    if (n <= 0) return nullptr;
    T *p = static_cast<T *>(malloc(sizeof(T) * static_cast<size_t>(n)));
    if (!p) MemoryError(what);
    if (src) memcpy(p, src, sizeof(T) * static_cast<size_t>(n));
    else memset(p, 0, sizeof(T) * static_cast<size_t>(n));
    return p;
}

std::string mallocText(const char *op) { return std::string(op) + " failed to malloc memory"; }
std::string callocText(const char *op) { return std::string(op) + " failed to calloc memory"; }

// Null entries stay null in the calloc'd copy. If a strdup fails, the partial copy is freed before
// MemoryError.
char **copyList(char *const *list, int n, const char *what) {
    if (!list || n < 1) return nullptr;
    char **copy = static_cast<char **>(calloc(static_cast<size_t>(n), sizeof(char *)));
    if (!copy) MemoryError(what);
    for (int i = 0; i < n; ++i) {
        if (list[i] && !(copy[i] = strdup(list[i]))) {
            FreeStringList(copy, n);
            MemoryError(what);
        }
    }
    return copy;
}

// The caller keeps its own units list, and the head gets a copy of nunits entries. That list must
// therefore have at least nunits entries. Without a list or with nunits 0, the calloc'd head keeps
// nunits 0 and units null.
void fillHead(StoredTable &h, const char *name, char *const *units, int nunits, int origin,
              const char *what) {
    std::string s = storeName(name);
    h.name = strdup(s.c_str());
    if (!h.name) MemoryError(what);
    if (units && nunits > 0) {
        h.units = copyList(units, nunits, what);
        h.nunits = nunits;
    }
    h.origin = origin;
}

// Always returns true, so it can sit at the end of a `bad && refuseSize(...)` test and print only
// when bad holds.
bool refuseSize(const char *op, const char *name) {
    vkrfprintf(stderr, "\n%s: the sizes given for table '%s' are not valid.\n", op,
               name ? name : "");
    return true;
}

// Sum of the counts when every count is positive and the sum stays an int; -1 otherwise.
long long checkedSum(const int *counts, int n) {
    if (n < 0 || (n > 0 && !counts)) return -1;
    long long sum = 0;
    for (int i = 0; i < n; ++i) {
        if (counts[i] < 1) return -1;
        sum += counts[i];
        if (sum > INT_MAX) return -1;
    }
    return sum;
}

// Unlike checkedSum, n 0 gives -1. Example: {3,2} gives 6, while {50000,50000} gives 2.5e9, which
// is above INT_MAX, so it returns -1.
long long checkedProduct(const int *counts, int n) {
    if (n < 1 || !counts) return -1;
    long long product = 1;
    for (int i = 0; i < n; ++i) {
        if (counts[i] < 1) return -1;
        product *= counts[i];
        if (product > INT_MAX) return -1;
    }
    return product;
}

void toHeader(const StoredTable &head, TableHeader *header) { TableCommonToHeader(&head, header); }

// The 2-D and 3-D forms, whose axes come and go one array each: stored as
// N-D tables with the axes joined.
int addSeparateAxes(const char *name, int d, const int *points, const double *const *axes,
                    const double *values) {
    // Joins the separate axes in order into one buffer. With points {3,2}, joined[0..2] is x and
    // joined[3..4] is y. A null axis leaves its slice zeroed by copyArray. The table is stored
    // with no units and with origin TABLE_SUPPLIED.
    long long sum = 0;
    for (int k = 0; k < d; ++k) {
        // A count below 1 is refused before anything is allocated.
        if (points[k] < 1 && refuseSize("rtablend_add", name)) return -1;
        sum += points[k];
    }
    std::string what = mallocText("rtablend_add");
    double *joined = copyArray<double>(nullptr, sum, what.c_str());
    for (int k = 0, at = 0; k < d; at += points[k], ++k)
        if (axes[k]) memcpy(joined + at, axes[k], sizeof(double) * points[k]);
    int r = 0;
    // If rtablend_add2 throws, joined is freed before the exception goes on. On a normal return it
    // is freed after the call, since the store keeps its own copy.
    try {
        r = rtablend_add2(name, d, points, joined, values, nullptr, TABLE_SUPPLIED);
    } catch (...) {
        free(joined);
        throw;
    }
    free(joined);
    return r;
}

// The reverse of addSeparateAxes: the stored axes are split into one fresh array per axis. dims
// starts at d, so a table of another dimension is refused. On failure every count is -1 and every
// axis is null.
int separateAxesFromMemory(const char *name, int d, int *const *points, double **const *axes,
                           double **values, int origin) {
    int dims = d;
    int *stored = nullptr;
    double *joined = nullptr;
    for (int k = 0; k < d; ++k) *axes[k] = nullptr;
    int r = rtablend_from_memory(name, &dims, &stored, &joined, values, nullptr, origin);
    if (r < 0) {
        for (int k = 0; k < d; ++k) *points[k] = -1;
        return r;
    }
    // The counts are copied out first, because the loop below uses them to find where each axis
    // starts in the joined buffer.
    for (int k = 0; k < d; ++k) *points[k] = stored[k];
    free(stored);
    const char *what = "rtablend_from_memory failed to malloc memory";
    // at advances by each count. With counts {3,2}, axis 2 starts at joined+3.
    for (int k = 0, at = 0; k < d; at += *points[k], ++k)
        *axes[k] = copyArray(joined + at, *points[k], what);
    free(joined);
    return r;
}

}  // namespace

extern "C" {

// ------------------------------------------------------------------ 0D

int rtable0d_add(const char *name, int count, const double *values) {
    // Same as rtable0d_add2 with no units and origin TABLE_SUPPLIED.
    return rtable0d_add2(name, count, values, nullptr, TABLE_SUPPLIED);
}

// A count of 0 is accepted and stores a record with no values. One unit entry is kept, for the
// values. Returns the record's position in the registry, or -1 when refused.
int rtable0d_add2(const char *name, int count, const double *values, char *const *units,
                  int origin) {
    const char *op = "rtable0d_add";
    if (count < 0 && refuseSize(op, name)) return -1;
    Building<Table0d> t(callocText(op).c_str());
    fillHead(t->head, name, units, 1, origin, mallocText(op).c_str());
    t->values = copyArray(values, count, mallocText(op).c_str());
    t->count = count;
    return append(g0d, t, freeAll0d, op);
}

// The caller owns the returned copy. header may be null, because TableCommonToHeader then does
// nothing. A miss sets count to -1 and values to null.
int rtable0d_from_memory(const char *name, int *count, double **values, TableHeader *header,
                         int origin) {
    Table0d *t = lookup(g0d, name, origin);
    if (!t) {
        *count = -1;
        *values = nullptr;
        return -1;
    }
    *values = copyArray(t->values, t->count, "rtable0d_from_memory failed to malloc memory");
    *count = t->count;
    toHeader(t->head, header);
    return t->count;
}

// Only tables added with origin TABLE_SUPPLIED are seen here, and the same holds for the other
// _exist functions.
int rtable0d_exist(const char *name) { return lookup(g0d, name, TABLE_SUPPLIED) ? 1 : 0; }

// ------------------------------------------------------------------ N-D

int rtablend_add(const char *name, int d, const int *points, const double *axes,
                 const double *values, char *const *units) {
    return rtablend_add2(name, d, points, axes, values, units, TABLE_SUPPLIED);
}

// d must be at least 1, and every count must be at least 1, so the sum and the product both stay
// within an int. units gets d+1 entries: one for the values, then one per axis.
int rtablend_add2(const char *name, int d, const int *points, const double *axes,
                  const double *values, char *const *units, int origin) {
    const char *op = "rtablend_add";
    long long sum = checkedSum(points, d);
    long long product = checkedProduct(points, d);
    if ((d < 1 || sum < 0 || product < 0) && refuseSize(op, name)) return -1;
    Building<TableNd> t(callocText(op).c_str());
    fillHead(t->head, name, units, d + 1, origin, mallocText(op).c_str());
    t->points = copyArray(points, d, mallocText(op).c_str());
    t->axes = copyArray(axes, sum, mallocText(op).c_str());
    t->values = copyArray(values, product, mallocText(op).c_str());
    t->dims = d;
    return append(gNd, t, freeAllNd, op);
}

// Passing 0 or less in *d accepts any dimension, while a positive *d must equal the stored one.
// The outputs are nulled first, so every failure leaves them null. Returns the product of the
// counts, for example 6 for {3,2}.
int rtablend_from_memory(const char *name, int *d, int **points, double **axes,
                         double **values, TableHeader *header, int origin) {
    *points = nullptr;
    *axes = nullptr;
    *values = nullptr;
    TableNd *t = lookup(gNd, name, origin);
    if (!t) return -1;
    if (*d > 0 && *d != t->dims) {
        vkrfprintf(stderr, "Table dimension does not correspond to requested value (%d and %d).\n",
                   *d, t->dims);
        return -1;
    }
    const char *what = "rtablend_from_memory failed to malloc memory";
    // The sum and product are recomputed from the stored counts, which passed the same checks when
    // the table was added.
    long long sum = checkedSum(t->points, t->dims);
    long long product = checkedProduct(t->points, t->dims);
    *points = copyArray(t->points, t->dims, what);
    *axes = copyArray(t->axes, sum, what);
    *values = copyArray(t->values, product, what);
    *d = t->dims;
    toHeader(t->head, header);
    return static_cast<int>(product);
}

// d is optional. When given, it receives the stored dimension.
int rtablend_exist(const char *name, int *d) {
    TableNd *t = lookup(gNd, name, TABLE_SUPPLIED);
    if (!t) return 0;
    if (d) *d = t->dims;
    return 1;
}

int rtable1d_add(const char *name, int n, const double *x, const double *y) {
    return rtable1d_add2(name, n, x, y, nullptr, TABLE_SUPPLIED);
}

// Stored as an N-D table of dimension 1, with n as its only count. So n must be at least 1, unlike
// a 0-D table, which may be empty.
int rtable1d_add2(const char *name, int n, const double *x, const double *y,
                  char *const *units, int origin) {
    return rtablend_add2(name, 1, &n, x, y, units, origin);
}

// d 1 refuses tables of any other dimension. points[0] is read only on success, and the return
// value equals n, because the product of one count is that count.
int rtable1d_from_memory(const char *name, int *n, double **x, double **y, TableHeader *header,
                         int origin) {
    int d = 1;
    int *points = nullptr;
    int r = rtablend_from_memory(name, &d, &points, x, y, header, origin);
    *n = r < 0 ? -1 : points[0];
    free(points);
    return r;
}

// Kept in the N-D registry as dimension 2, so rtablend_from_memory with d 2 finds the same table.
int rtable2d_add(const char *name, int nx, int ny, const double *x, const double *y,
                 const double *values) {
    const int points[2] = {nx, ny};
    const double *axes[2] = {x, y};
    return addSeparateAxes(name, 2, points, axes, values);
}

int rtable2d_from_memory(const char *name, int *nx, int *ny, double **x, double **y,
                         double **values, int origin) {
    int *points[2] = {nx, ny};
    double **axes[2] = {x, y};
    return separateAxesFromMemory(name, 2, points, axes, values, origin);
}

// Kept as an N-D table of dimension 3, with its three axes joined.
int rtable3d_add(const char *name, int nx, int ny, int nz, const double *x, const double *y,
                 const double *z, const double *values) {
    const int points[3] = {nx, ny, nz};
    const double *axes[3] = {x, y, z};
    return addSeparateAxes(name, 3, points, axes, values);
}

int rtable3d_from_memory(const char *name, int *nx, int *ny, int *nz, double **x, double **y,
                         double **z, double **values, int origin) {
    int *points[3] = {nx, ny, nz};
    double **axes[3] = {x, y, z};
    return separateAxesFromMemory(name, 3, points, axes, values, origin);
}

// ------------------------------------------------------------------ curve families

int rtablemd_add(const char *name, int curves, const int *points, const double *x,
                 const double *y, const double *z, char *const *units) {
    return rtablemd_add2(name, curves, points, x, y, z, units, TABLE_SUPPLIED);
}

// curves 0 gives total 0 and a record with no arrays, while negative counts are refused. Three
// unit entries are copied. y is sized by curves, while x and z are sized by the total of points.
int rtablemd_add2(const char *name, int curves, const int *points, const double *x,
                  const double *y, const double *z, char *const *units, int origin) {
    const char *op = "rtablemd_add";
    long long total = checkedSum(points, curves);
    if (total < 0 && refuseSize(op, name)) return -1;
    std::string what = mallocText(op);
    Building<TableMd> t(what.c_str());
    fillHead(t->head, name, units, 3, origin, what.c_str());
    t->points = copyArray(points, curves, what.c_str());
    t->x = copyArray(x, total, what.c_str());
    t->y = copyArray(y, curves, what.c_str());
    t->z = copyArray(z, total, what.c_str());
    t->curves = curves;
    t->total = static_cast<int>(total);
    return append(gMd, t, freeAllMd, op);
}

// Returns the number of curves. The caller finds the lengths of x and z by summing the returned
// points. A miss leaves every output null.
int rtablemd_from_memory(const char *name, int **points, double **x, double **y, double **z,
                         TableHeader *header, int origin) {
    *points = nullptr;
    *x = *y = *z = nullptr;
    TableMd *t = lookup(gMd, name, origin);
    if (!t) return -1;
    const char *what = "rtablemd_from_memory failed to malloc memory";
    *points = copyArray(t->points, t->curves, what);
    *x = copyArray(t->x, t->total, what);
    *y = copyArray(t->y, t->curves, what);
    *z = copyArray(t->z, t->total, what);
    toHeader(t->head, header);
    return t->curves;
}

int rtablemd_exist(const char *name) { return lookup(gMd, name, TABLE_SUPPLIED) ? 1 : 0; }

// ------------------------------------------------------------------ T3D

int rtablem3d_add(const char *name, int parts, int curves, const int *points,
                  const int *curvesPerPart, const double *x, const double *y, const double *w,
                  const double *values, char *const *units) {
    return rtablem3d_add2(name, parts, curves, points, curvesPerPart, x, y, w, values, units,
                          TABLE_SUPPLIED);
}

// The arrays are sized by curves, parts and total, and totalCurves is only stored. Four unit
// entries are copied.
int rtablem3d_add2(const char *name, int parts, int curves, const int *points,
                   const int *curvesPerPart, const double *x, const double *y, const double *w,
                   const double *values, char *const *units, int origin) {
    const char *op = "rtablem3d_add";
    long long total = checkedSum(points, curves);
    long long totalCurves = checkedSum(curvesPerPart, parts);
    if ((total < 0 || totalCurves < 0) && refuseSize(op, name)) return -1;
    Building<TableM3d> t("rtablem3d_add tablesm3d_ptr");
    const char *what = "rtablem3d_add name, x_f_sizes, y_sizes, xvalues etc.";
    fillHead(t->head, name, units, 4, origin, what);
    t->points = copyArray(points, curves, what);
    t->curvesPerPart = copyArray(curvesPerPart, parts, what);
    t->x = copyArray(x, total, what);
    t->y = copyArray(y, curves, what);
    t->w = copyArray(w, parts, what);
    t->values = copyArray(values, total, what);
    t->curves = curves;
    t->parts = parts;
    t->total = static_cast<int>(total);
    t->totalCurves = static_cast<int>(totalCurves);
    return append(gM3d, t, freeAllM3d, op);
}

// parts is set only when the table is found. The curve count comes back as the return value.
int rtablem3d_from_memory(const char *name, int *parts, int **points, int **curvesPerPart,
                          double **x, double **y, double **w, double **values,
                          TableHeader *header, int origin) {
    *points = *curvesPerPart = nullptr;
    *x = *y = *w = *values = nullptr;
    TableM3d *t = lookup(gM3d, name, origin);
    if (!t) return -1;
    const char *what = "rtablem3d_from_memory failed to malloc memory";
    *points = copyArray(t->points, t->curves, what);
    *curvesPerPart = copyArray(t->curvesPerPart, t->parts, what);
    *x = copyArray(t->x, t->total, what);
    *y = copyArray(t->y, t->curves, what);
    *w = copyArray(t->w, t->parts, what);
    *values = copyArray(t->values, t->total, what);
    *parts = t->parts;
    toHeader(t->head, header);
    return t->curves;
}

int rtablem3d_exist(const char *name) { return lookup(gM3d, name, TABLE_SUPPLIED) ? 1 : 0; }

// ------------------------------------------------------------------ multi-line texts

int rtable_multi_line_add(const char *name, char *const *lines, int count) {
    return rtable_multi_line_add2(name, lines, count, TABLE_SUPPLIED);
}

// Multi-line tables carry no units. A null list or a count of 0 stores no lines, and count then
// becomes 0.
int rtable_multi_line_add2(const char *name, char *const *lines, int count, int origin) {
    const char *op = "rtable_multi_line_add";
    if (count < 0 && refuseSize(op, name)) return -1;
    Building<TableMl> t(callocText(op).c_str());
    fillHead(t->head, name, nullptr, 0, origin, mallocText(op).c_str());
    t->lines = copyList(lines, count, mallocText(op).c_str());
    t->count = t->lines ? count : 0;
    return append(gMl, t, freeAllMl, op);
}

// A found table with no lines returns null with count 0, while a miss gives count -1. When
// *skipComments is nonzero, lines starting with '#' are left out.
char **rtableml_from_memory(const char *name, int *count, const int *skipComments, int origin) {
    TableMl *t = lookup(gMl, name, origin);
    if (!t) {
        *count = -1;
        return nullptr;
    }
    return CopyStringList(t->lines, t->count, count, skipComments && *skipComments);
}

int rtableml_exist(const char *name) { return lookup(gMl, name, TABLE_SUPPLIED) ? 1 : 0; }

// ------------------------------------------------------------------ XY

int rtablexy_add(const char *name, int rows, int columns, const double *values,
                 char *const *units) {
    return rtablexy_add2(name, rows, columns, values, units, TABLE_SUPPLIED);
}

// The product is taken in long long so that an overflow past INT_MAX is caught. A count of 0 is
// allowed and stores no values. One unit entry is copied per column.
int rtablexy_add2(const char *name, int rows, int columns, const double *values,
                  char *const *units, int origin) {
    const char *op = "rtablexy_add";
    long long size = static_cast<long long>(rows) * columns;
    if ((rows < 0 || columns < 0 || size > INT_MAX) && refuseSize(op, name)) return -1;
    Building<TableXy> t(callocText(op).c_str());
    fillHead(t->head, name, units, columns, origin, mallocText(op).c_str());
    t->values = copyArray(values, size, mallocText(op).c_str());
    t->rows = rows;
    t->columns = columns;
    return append(gXy, t, freeAllXy, op);
}

// A miss sets rows and columns to 0 and returns -1. On success the return value is rows*columns.
int rtablexy_from_memory(const char *name, int *rows, int *columns, double **values,
                         TableHeader *header, int origin) {
    *values = nullptr;
    TableXy *t = lookup(gXy, name, origin);
    if (!t) {
        *rows = *columns = 0;
        return -1;
    }
    long long size = static_cast<long long>(t->rows) * t->columns;
    *values = copyArray(t->values, size, "rtablexy_from_memory failed to malloc memory");
    *rows = t->rows;
    *columns = t->columns;
    toHeader(t->head, header);
    return static_cast<int>(size);
}

int rtablexy_exist(const char *name) { return lookup(gXy, name, TABLE_SUPPLIED) ? 1 : 0; }

// ------------------------------------------------------------------ tokens

StoredTable *rtable_add_tokens2(const char *name, int format, char *const *tokens, int count,
                                int origin) {
    StoredTable *head = nullptr;
    if (format >= TABLE_1D && format <= TABLE_8D) {
        if (TableNd *t = lookup(gNd, name, origin)) head = &t->head;
    } else if (format == TABLE_T1D) {
        if (TableMd *t = lookup(gMd, name, origin)) head = &t->head;
    } else if (format == TABLE_XY) {
        if (TableXy *t = lookup(gXy, name, origin)) head = &t->head;
    } else if (format == TABLE_T3D) {
        if (TableM3d *t = lookup(gM3d, name, origin)) head = &t->head;
    }
    if (!head) return nullptr;
    // The copy is made before the old list is freed, and the new list replaces any earlier tokens
    // instead of adding to them.
    char **copy = copyList(tokens, count, "rtable_add_tokens failed to malloc memory");
    FreeStringList(head->tokens, head->ntokens);
    head->tokens = copy;
    head->ntokens = copy ? count : 0;
    return head;
}

StoredTable *rtable_add_tokens(const char *name, int format, char *const *tokens, int count) {
    return rtable_add_tokens2(name, format, tokens, count, TABLE_SUPPLIED);
}

// Registries are searched in the order N-D, XY, T1D, T3D, and the first one with that name wins. A
// miss returns 0 and leaves tokens and count untouched. A table without tokens gives null and 0.
int vkr_get_table_tokens_from_memory(const char *name, char ***tokens, int *count, int origin) {
    const StoredTable *head = nullptr;
    if (TableNd *t = lookup(gNd, name, origin)) head = &t->head;
    else if (TableXy *t = lookup(gXy, name, origin)) head = &t->head;
    else if (TableMd *t = lookup(gMd, name, origin)) head = &t->head;
    else if (TableM3d *t = lookup(gM3d, name, origin)) head = &t->head;
    if (!head) return 0;
    *tokens = copyList(head->tokens, head->ntokens, "vkr_get_table_tokens failed to malloc memory");
    *count = *tokens ? head->ntokens : 0;
    return 1;
}

// ------------------------------------------------------------------ helpers

char **CopyStringList(char *const *list, int count, int *kept, int skipComments) {
    *kept = 0;
    if (!list || count < 1) return nullptr;
    char **copy = static_cast<char **>(calloc(static_cast<size_t>(count), sizeof(char *)));
    if (!copy) MemoryError("CopyStringList failed to malloc memory");
    int n = 0;
    for (int i = 0; i < count; ++i) {
        if (skipComments && list[i] && list[i][0] == '#') continue;
        if (list[i] && !(copy[n] = strdup(list[i]))) {
            FreeStringList(copy, count);
            MemoryError("CopyStringList failed to malloc memory");
        }
        ++n;
    }
    if (n == 0) {
        free(copy);
        return nullptr;
    }
    // Shrinks the block to the kept entries. If realloc fails, the larger block is still valid and
    // is returned.
    if (n < count) {
        char **trimmed = static_cast<char **>(realloc(copy, sizeof(char *) * n));
        if (trimmed) copy = trimmed;
    }
    *kept = n;
    return copy;
}

// Both copies are made before the header's old lists are freed, so a throw leaves the header
// unchanged. The header must hold null or owned lists on entry, and afterwards it owns the new
// copies.
void TableCommonToHeader(const StoredTable *table, TableHeader *header) {
    if (!table || !header) return;
    const char *what = "TableCommonToHeader failed to malloc memory";
    char **units = copyList(table->units, table->nunits, what);
    char **tokens = nullptr;
    try {
        tokens = copyList(table->tokens, table->ntokens, what);
    } catch (...) {
        FreeStringList(units, table->nunits);
        throw;
    }
    FreeStringList(header->units, header->nunits);
    FreeStringList(header->tokens, header->ntokens);
    header->units = units;
    header->nunits = units ? table->nunits : 0;
    header->tokens = tokens;
    header->ntokens = tokens ? table->ntokens : 0;
}

}  // extern "C"
