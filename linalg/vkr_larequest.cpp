// Linear-analysis requests: the request file, the cursor over its due times
// and the selection of free states, controls and observers, process-wide.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "linalg/vkr_linanalysis.h"
#include "linalg/vkr_linanalysis_internal.h"
#include "runtime/vkr_filenames.h"
#include "runtime/vkr_fileopen.h"
#include "runtime/vkr_hold.h"
#include "runtime/vkr_lines.h"
#include "runtime/vkr_numtext.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_registry.h"
#include "runtime/vkr_strings.h"
#include "runtime/vkr_system.h"
#include "runtime/vkr_textbytes.h"

namespace {

struct LADetails {
    int linear_analysis = 0;
    double next_time = 0.0;
    int region = 0;
    int num_LA_times = 0;
    double *LA_times = nullptr;
    int num_fixed = 0;
    int num_control = 0;
    int num_observer = 0;
    int true_states = 0;
    int num_implicit = 0;
    int *LA_states = nullptr;
    int statesSize = 0;  // entries of LA_states
    int *LA_control = nullptr;
    int *LA_observer = nullptr;
    std::string filename;
    double Rtol = 0.0;
    double Atol = 0.0;
    double Trange = 0.0;
    LADetails() = default;
    LADetails(const LADetails &) = delete;
    LADetails &operator=(const LADetails &) = delete;
    // The selection outlives its run, so only an unload frees it for good.
    ~LADetails()
    {
        std::free(LA_times);
        std::free(LA_states);
        std::free(LA_control);
        std::free(LA_observer);
    }
};

LADetails la;
int firstVisit = 1;
// A selection read in this run; after a file listing no times the old one
// is kept but not used by the automatic analysis.
bool held = false;
// The result files of earlier analyses that this run's request replaces:
// they stay until the run writes its first record or result file.
bool oldResultsStale = false;

const char *const kCantRead = "Can't read linear analysis file";
const char *const kBadFixed = "Error in specification of fixed states in linear analysis file";

template <typename T>
void release(T *&p)
{
    std::free(p);
    p = nullptr;
}

// No time due any more: the cursor must not point into freed times.
void clearTimes()
{
    la.num_LA_times = 0;
    release(la.LA_times);
    la.region = 0;
    la.next_time = 1e30;
    la.linear_analysis = 0;
}

void clearSelection()
{
    release(la.LA_states);
    la.statesSize = 0;
    release(la.LA_control);
    release(la.LA_observer);
    la.num_fixed = la.num_control = la.num_observer = 0;
    held = false;
}

// Every fault of the request file ends here: the run goes on with nothing
// requested, and an active automatic analysis is switched off.
void failRequest(const char *message, int announced, FILE *f, bool tell = false)
{
    bool ala = ALA_IsActive() != 0;
    if (tell || announced >= 1 || ala) vkrfprintf(stderr, "%s\n", message);
    if (ala) {
        vkrfprintf(stderr, "Automated linearization has been disabled.\n");
        ALA_Setparam(0, 0, 0.1);
    }
    clearTimes();
    clearSelection();
    if (f) std::fclose(f);
}

// Bytes of the request file not read yet, or -1 when its size is unknown
// (not a regular file).
struct FileRoom {
    long long size = -1;
    explicit FileRoom(const char *path)
    {
        std::error_code ec;
        std::uintmax_t bytes = std::filesystem::file_size(path, ec);
        if (!ec) size = static_cast<long long>(bytes);
    }
    // Whether count values can still follow: each takes a character and a
    // separator at least, the last one perhaps without its separator.
    bool holds(FILE *f, long long count) const
    {
        if (size < 0) return true;
        long long at = std::ftell(f);
        return at >= 0 && count <= (size - at + 1) / 2;
    }
};

// The request's lines as MyFgets gives them, but whole at any length, and
// its integers as GetIntValues reads them. A NUL byte in what they take
// would end its text while the file goes on, and a number that is not whole
// is none: either ends the reading, and its line is kept.
class RequestText {
public:
    explicit RequestText(FILE *f) : f_(f) {}

    // The next non-empty line, trimmed; NULL at the end.
    const char *line()
    {
        for (;;) {
            int c = EOF;
            last_ = line_;
            text_.clear();
            bool ended = false;
            while ((c = std::getc(f_)) != EOF && !(ended = vkr::text::endsLine(c, f_))) {
                if (c == '\0') {
                    refuse(vkr::Refusal{vkr::Refusal::nulByte, {}}, line_);
                    return nullptr;
                }
                text_ += char(c);
            }
            if (c == EOF && text_.empty()) return nullptr;
            if (ended) ++line_;
            StripReturn(text_.data());
            const char *p = text_.c_str();
            while (*p == ' ') ++p;
            if (*p) return p;
            if (c == EOF) return nullptr;
        }
    }

    // Up to count integers across lines; how many were read.
    int ints(int count, int *out)
    {
        int k = 0;
        for (; k < count; ++k) {
            int c;
            while ((c = std::getc(f_)) != EOF && vkr::num::isSpace(c))
                if (vkr::text::endsLine(c, f_)) ++line_;
            if (c == EOF) break;
            std::ungetc(c, f_);
            vkr::Refusal why;
            if (!vkr::readIntValue(f_, &out[k], &why)) {
                if (why) refuse(why, line_);
                break;
            }
        }
        return k;
    }

    // A number of the line read last that is not whole; false.
    bool refuseInLine(const vkr::Refusal &why) { return refuse(why, last_); }

    bool refused() const { return bool(why_); }
    // The refusal told, naming its line.
    std::string refusalText(const char *path) const { return vkr::refusalText(path, "line", at_, why_); }

private:
    bool refuse(const vkr::Refusal &why, long at)
    {
        why_ = why;
        at_ = at;
        return false;
    }

    FILE *f_;
    std::string text_;
    long line_ = 1;
    long last_ = 1;  // the line that line() read last
    vkr::Refusal why_;
    long at_ = 0;
};

// An integer at the start of the next line, whole; what follows it on the
// line is left.
bool readCount(RequestText &in, int *value)
{
    const char *p = in.line();
    if (!p) return false;
    vkr::Refusal why;
    if (vkr::textIntValue(&p, value, &why)) return true;
    return why ? in.refuseInLine(why) : false;
}

// Reads count variable numbers below nVars into *out; the message of the
// fault, or nullptr.
const char *readVariables(FILE *f, RequestText &in, const FileRoom &room, int count, int nVars, int **out,
                          const char *noStorage, const char *badNumber)
{
    if (count < 0) return badNumber;
    if (count == 0) return nullptr;
    if (!room.holds(f, count)) return kCantRead;
    *out = static_cast<int *>(std::malloc(sizeof(int) * size_t(count)));
    if (!*out) return noStorage;
    if (in.ints(count, *out) < count) return kCantRead;
    for (int k = 0; k < count; ++k)
        if ((*out)[k] < 0 || (*out)[k] >= nVars) return badNumber;
    return nullptr;
}

// "<prefix><digits>" or, with a batch extension, "<prefix><digits>.<ext>".
bool isOldResult(const std::string &name, const std::string &stem, const char *ext)
{
    if (name.compare(0, stem.size(), stem) != 0) return false;
    size_t p = stem.size();
    size_t digits = p;
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
    if (digits == p) return false;
    std::string rest = name.substr(digits);
    return ext ? rest == std::string(".") + ext : rest.empty();
}

// Result files of earlier analyses, where the analyses write them.
void removeOldResults()
{
    const char *prefix = GetJacFileName();
    if (!prefix) return;
    const char *ext = GetFileNameExtension();
    std::string full = prefix;
    size_t slash = full.rfind('/');
    std::filesystem::path dir = slash == std::string::npos ? "." : full.substr(0, slash);
    if (slash == 0) dir = "/";
    std::string stem = slash == std::string::npos ? full : full.substr(slash + 1);
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec), end;
    std::vector<std::string> old;
    for (; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (isOldResult(name, stem, ext)) old.push_back((dir / name).string());
    }
    // The files of a run that writes them now stay, every one of them.
    vkr_la::newResultSet();
    for (const std::string &path : old)
        if (vkr::heldNow(path.c_str())) return vkr_la::leaveResultSet(path.c_str());
    for (const std::string &path : old)
        if (vkr::removeUnlessHeld(path.c_str())) return vkr_la::leaveResultSet(path.c_str());
}

int freeCount(int from, int to)
{
    int count = 0;
    for (int i = from; i < to && i < la.statesSize; ++i) count += la.LA_states[i] != 0;
    return count;
}

}  // namespace

namespace vkr_la {

bool selectionHeld() { return held; }

int countFree(int n) { return freeCount(0, n); }

}  // namespace vkr_la

extern "C" {

void SetLADetails(const char *path, int n, int nVars, double t0, double rtol, double atol,
                  double range)
{
    la.true_states = n;
    la.Rtol = rtol;
    la.Atol = atol;
    la.Trange = range;
    const char *circuit = GetCircuitName();
    la.filename = circuit ? circuit : "";

    FILE *f = path ? vkr::openStream(path, "r", "linear-analysis request file") : nullptr;
    RequestText in(f);
    int count = 0;
    // A NUL byte or a number that is not whole is told even before the
    // count is known: unlike a missing file, a file was written and its
    // request is lost.
    auto fail = [&](const char *message) {
        if (!in.refused()) return failRequest(message, count, f);
        std::string text = in.refusalText(path);
        text.pop_back();
        failRequest(text.c_str(), count, f, true);
    };
    if (!f || !readCount(in, &count)) return fail(kCantRead);
    const FileRoom room(path);
    if (count < 1) {
        clearTimes();
        held = false;
        std::fclose(f);
        return;
    }

    clearTimes();
    clearSelection();
    if (!room.holds(f, count)) return fail(kCantRead);
    la.num_LA_times = count;
    la.LA_times = static_cast<double *>(std::malloc(sizeof(double) * size_t(count)));
    if (!la.LA_times) return fail("Can't allocate storage for linear analysis times");
    for (int i = 0; i < count; ++i) {
        const char *p = in.line();
        if (!p) return fail(kCantRead);
        vkr::Refusal why;
        if (!vkr::textValue(&p, &la.LA_times[i], &why)) {
            if (why) in.refuseInLine(why);
            return fail(kCantRead);
        }
    }
    // Insertion sort keeps equal times in file order.
    for (int i = 1; i < count; ++i) {
        double v = la.LA_times[i];
        int j = i;
        for (; j > 0 && la.LA_times[j - 1] > v; --j) la.LA_times[j] = la.LA_times[j - 1];
        la.LA_times[j] = v;
    }

    int nFixed = 0, nImplicit = 0;
    // "%d fixed states %d", each number whole; the second may be left out.
    const char *p = in.line();
    if (!p) return fail(kCantRead);
    vkr::Refusal why;
    if (!vkr::textIntValue(&p, &nFixed, &why)) {
        if (why) in.refuseInLine(why);
        return fail(kCantRead);
    }
    int skipped = -1;
    std::sscanf(p, " fixed states%n", &skipped);
    if (skipped >= 0) {
        p += skipped;
        if (!vkr::textIntValue(&p, &nImplicit, &why) && why) {
            in.refuseInLine(why);
            return fail(kCantRead);
        }
    }
    // Algebraic unknowns beyond the states: only as many as the model has
    // (none for an explicit model).
    const VKRSystem *model = GetGlobalSystem();
    const long long algebraic = model ? static_cast<long long>(model->nUnknowns) - n : 0;
    if (nFixed < 0 || n < 0 || nImplicit < 0 || nImplicit > algebraic || nFixed > n + nImplicit)
        return fail(kBadFixed);
    la.num_fixed = nFixed;
    la.num_implicit = nImplicit;
    int total = n + nImplicit;
    if (total > 0) {
        la.LA_states = static_cast<int *>(std::malloc(sizeof(int) * size_t(total)));
        if (!la.LA_states) return fail("Can't allocate storage for states");
        la.statesSize = total;
        for (int i = 0; i < total; ++i) la.LA_states[i] = 1;
    }
    if (nFixed > 0) {
        int *fixed = static_cast<int *>(std::malloc(sizeof(int) * size_t(nFixed)));
        if (!fixed) return fail("Can't allocate storage for fixed states");
        int read = in.ints(nFixed, fixed);
        const char *fault = read < nFixed ? kCantRead : nullptr;
        // A repeated index would leave fewer fixed marks than the count says.
        for (int k = 0; !fault && k < nFixed; ++k) {
            int i = fixed[k];
            if (i < 0 || i >= total || la.LA_states[i] == 0)
                fault = kBadFixed;
            else
                la.LA_states[i] = 0;
        }
        std::free(fixed);
        if (fault) return fail(fault);
    }

    if (!readCount(in, &la.num_control)) return fail(kCantRead);
    if (const char *fault = readVariables(
            f, in, room, la.num_control, nVars, &la.LA_control,
            "Can't allocate storage for control variables",
            "Error in specification of control variable in linear analysis file"))
        return fail(fault);
    if (!readCount(in, &la.num_observer)) return fail(kCantRead);
    if (const char *fault = readVariables(
            f, in, room, la.num_observer, nVars, &la.LA_observer,
            "Can't allocate storage for observer variables",
            "Error in specification of observer variable in linear analysis file"))
        return fail(fault);

    long long nfree = freeCount(0, total);
    long long c = la.num_control, o = la.num_observer;
    if ((nImplicit + nfree) * (c + nfree + o) + c * o == 0)
        return fail("Arrays A, B, C and D are all null, can't do linear analysis\n");

    held = true;
    la.linear_analysis = 1;
    oldResultsStale = true;
    CheckForLATime(t0);
    std::fclose(f);
}

int SetLADetailsFromIO(int n, int m, int nSelectableControls, int nSelectableObservers, int nc,
                       int no, const int *controlSelection, const int *observerSelection,
                       const int *controlVars, const int *observerVars, int, int, double rtol,
                       double atol, double range)
{
    la.true_states = n;
    la.num_implicit = m;
    la.Rtol = rtol;
    la.Atol = atol;
    la.Trange = range;
    clearSelection();
    bool ok = nc >= 0 && no >= 0 && nc <= nSelectableControls && no <= nSelectableObservers &&
              (long long)n + m + nc + no != 0;
    if (ok && n + m >= 1) {
        la.LA_states = static_cast<int *>(std::malloc(sizeof(int) * size_t(n + m)));
        ok = la.LA_states != nullptr;
        if (ok) {
            la.statesSize = n + m;
            for (int i = 0; i < n + m; ++i) la.LA_states[i] = 1;
        }
    }
    auto pick = [&ok](int count, int selectable, const int *selection, const int *table,
                      int **out) {
        if (!ok || count == 0) return;
        *out = static_cast<int *>(std::malloc(sizeof(int) * size_t(count)));
        if (!*out || !selection || !table) {
            ok = false;
            return;
        }
        for (int k = 0; k < count && ok; ++k) {
            int s = selection[k];
            if (s < 0 || s >= selectable)
                ok = false;
            else
                (*out)[k] = table[s];
        }
    };
    pick(nc, nSelectableControls, controlSelection, controlVars, &la.LA_control);
    pick(no, nSelectableObservers, observerSelection, observerVars, &la.LA_observer);
    if (!ok) {
        clearSelection();
        return -1;
    }
    la.num_control = nc;
    la.num_observer = no;
    held = true;
    return 0;
}

void KeepOldLAResults(void) { oldResultsStale = false; }

void RemoveOldLAResults(void)
{
    if (!oldResultsStale) return;
    oldResultsStale = false;
    removeOldResults();
}

int ThereIsLA(void) { return la.linear_analysis; }

double CheckForLATime(double t)
{
    if (firstVisit) {
        if (GetGlobalSystem()) VkrResetIntAtEnd(&firstVisit, 1);
        firstVisit = 0;
        int k = 0;
        while (k < la.num_LA_times && la.LA_times[k] < t) ++k;
        la.region = k;
        la.next_time = k < la.num_LA_times ? la.LA_times[k] : 1e30;
    } else if (t >= la.next_time) {
        double due = la.next_time;
        ++la.region;
        la.next_time = la.region < la.num_LA_times ? la.LA_times[la.region] : 1e30;
        return due;
    }
    if (la.region >= la.num_LA_times) la.linear_analysis = 0;
    return 1e30;
}

void GetNumbers(int *nFixed, int *nControls, int *nObservers, int *n, double *rtol, double *atol,
                double *range)
{
    if (nFixed) *nFixed = la.num_fixed;
    if (nControls) *nControls = la.num_control;
    if (nObservers) *nObservers = la.num_observer;
    if (n) *n = la.true_states;
    if (rtol) *rtol = la.Rtol;
    if (atol) *atol = la.Atol;
    if (range) *range = la.Trange;
}

int GetLAState(int i) { return i >= 0 && i < la.statesSize ? la.LA_states[i] : 0; }

int GetLAControl(int k) { return la.LA_control && k >= 0 && k < la.num_control ? la.LA_control[k] : -1; }

int GetLAObserver(int k)
{
    return la.LA_observer && k >= 0 && k < la.num_observer ? la.LA_observer[k] : -1;
}

}  // extern "C"
