// Results output: save flags, the binary results file, old values of an
// earlier run, the slave buffer and the state titles.
#include "runtime/vkr_results.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "linalg/vkr_linanalysis.h"
#include "runtime/vkr_filenames.h"
#include "runtime/vkr_fileopen.h"
#include "runtime/vkr_hold.h"
#include "runtime/vkr_lines.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_nonfinite.h"
#include "runtime/vkr_numeric.h"
#include "runtime/vkr_options.h"
#include "runtime/vkr_perflog.h"
#include "runtime/vkr_resultslayout.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_slave.h"
#include "runtime/vkr_stats.h"
#include "runtime/vkr_system.h"
#include "runtime/vkr_text.h"

static_assert(std::endian::native == std::endian::little,
              "the results file is written in the machine's byte order");

namespace vkr {
ResultsWrite resultsWrite = ::write;
}

namespace {

constexpr int64_t kFileLimit = INT32_MAX;

bool partial(const ResultOutput *r) { return r->savedCount != r->nVars; }

// Doubles of one record: the time and the saved values.
int recordLength(const ResultOutput *r) { return r->savedCount + 1; }

bool writeAll(int fd, const void *data, size_t bytes)
{
    const char *p = static_cast<const char *>(data);
    while (bytes > 0) {
        ssize_t done = vkr::resultsWrite(fd, p, bytes);
        if (done < 0 && errno == EINTR) continue;
        // A write that takes nothing sets no errno: told as an I/O error.
        if (done == 0) errno = EIO;
        if (done <= 0) return false;
        p += done;
        bytes -= size_t(done);
    }
    return true;
}

bool readAll(int fd, void *data, size_t bytes)
{
    char *p = static_cast<char *>(data);
    while (bytes > 0) {
        ssize_t done = ::read(fd, p, bytes);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        p += done;
        bytes -= size_t(done);
    }
    return true;
}

bool writeAt(int fd, off_t offset, const void *data, size_t bytes)
{
    return ::lseek(fd, offset, SEEK_SET) == offset && writeAll(fd, data, bytes);
}

// Byte offset just past the values written so far.
off_t endOfValues(const ResultOutput *r)
{
    return off_t(r->headerBytes) + off_t(r->valuesWritten) * 8;
}

void closeFile(ResultOutput *r)
{
    if (r->made && !r->begun) vkr::removeMade(r->made, r->fd);
    std::free(r->made);
    r->made = nullptr;
    if (r->fd >= 0) ::close(r->fd);
    r->fd = -1;
}

const char *resultsName()
{
    const char *name = GetResultsFileName();
    return name ? name : "";
}

// Stops the run unless a display hook lets the message return. The header's
// writes quote the name 'NAME', the records' `NAME'; the system's reason
// follows on the next line, as after a failed open.
void cannotWrite(const char *name, char quote, int error)
{
    std::string text = std::string("Cannot write to file ") + quote + name + "'\n" + std::strerror(error);
    DisplayMessage(text.c_str());
}

// After a failed write the file ends as the last committed record left it:
// `committed` records from `end` back, then (saving some variables) their
// full state, which the write had begun to overwrite. Should that fail too,
// the full state is cut off, so that no reader takes what is left for one.
void putBack(ResultOutput *r, off_t end, int committed)
{
    off_t size = end;
    const size_t state = size_t(r->nVars + 1) * sizeof(double);
    if (partial(r) && committed > 0 && writeAt(r->fd, end, r->lastState, state)) size += off_t(state);
    // Whatever fails here, R still counts the committed records only; a cut
    // that fails is told with the failed write that brought the run here.
    [[maybe_unused]] const int cut = ::ftruncate(r->fd, size);
    const int32_t records = committed;
    writeAt(r->fd, 0, &records, sizeof records);
}

// Writes `count` values at `end` (records, with their full state when some
// variables are saved), then R = `records`: the commit. False when a write
// failed, the file put back, and a display hook let the message return.
bool commitValues(ResultOutput *r, off_t end, const double *values, int count, int records, int committed)
{
    if (r->stream) {
        // Nothing to seek or put back: the records alone go through.
        const int state = partial(r) && count > 0 ? r->nVars + 1 : 0;
        if (writeAll(r->fd, values, size_t(count - state) * sizeof(double))) return true;
        cannotWrite(resultsName(), '`', errno);
        return false;
    }
    const int32_t newCount = records;
    const char *bytes = reinterpret_cast<const char *>(values);
    const size_t total = size_t(count) * sizeof(double);
    // Saving some variables, the new values go over the committed full state.
    // Until they are all down the file stays a byte short of its new length,
    // neither the committed length nor one record more: a run stopped while
    // the old full state is half replaced leaves a length no reader takes.
    const size_t over = partial(r) && committed > 0 && total > 0 ? size_t(r->nVars + 1) * sizeof(double) : 0;
    const bool written = over == 0 ? writeAt(r->fd, end, bytes, total)
                                   : writeAt(r->fd, end + off_t(over), bytes + over, total - over - 1) &&
                                         writeAt(r->fd, end, bytes, over) &&
                                         writeAt(r->fd, end + off_t(total - 1), bytes + total - 1, 1);
    if (written && writeAt(r->fd, 0, &newCount, sizeof newCount)) {
        if (partial(r) && count > 0)
            std::memcpy(r->lastState, values + count - (r->nVars + 1), size_t(r->nVars + 1) * sizeof(double));
        return true;
    }
    const int error = errno;
    putBack(r, end, committed);
    cannotWrite(resultsName(), '`', error);
    return false;
}

// Fills the record buffer: the record, then with partial saving the time
// and all variables. Returns the doubles to write.
int fillRecord(const VKRSystem *system, ResultOutput *r, double t, double *out)
{
    const int n = r->nVars;
    const double *vars = system->vars;
    int k = 0;
    out[k++] = t;
    if (!partial(r)) {
        for (int i = 0; i < n; ++i) out[k++] = vars[i];
        return k;
    }
    for (int i = 0; i < n; ++i)
        if (r->saveFlags[i]) out[k++] = vars[i];
    out[k++] = t;
    for (int i = 0; i < n; ++i) out[k++] = vars[i];
    return k;
}

// The header at the current offset: H, then the saved indices.
bool writeHeader(ResultOutput *r)
{
    int32_t head[2] = {0, partial(r) ? -r->savedCount : r->nVars};
    bool written = writeAll(r->fd, head, sizeof head);
    for (int i = 0; written && i < r->nVars; ++i) {
        if (!partial(r) || !r->saveFlags[i]) continue;
        int32_t index = i;
        written = writeAll(r->fd, &index, sizeof index);
    }
    return written;
}

// Makes the held file this run's before its first record is written: a new
// run's is emptied for its header, a continuation's cut to the records it
// goes on from, counted. False when there is no file to write the record to.
bool beginFile(ResultOutput *r)
{
    if (r->begun) return r->fd >= 0;
    r->begun = 1;
    if (r->disabled || r->fd < 0) return false;
    if (r->appends) {
        const int32_t records = r->recordCount;
        const off_t end = off_t(vkr::resultsBytes(vkr::resultsLayout(r->savedCount, r->nVars), r->recordCount));
        int32_t counted = -1;
        struct stat st;
        if ((::pread(r->fd, &counted, sizeof counted, 0) == sizeof counted && counted == records) ||
            writeAt(r->fd, 0, &records, sizeof records)) {
            if (::fstat(r->fd, &st) == 0 && (st.st_size <= end || ::ftruncate(r->fd, end) == 0)) return true;
        }
        const int error = errno;
        closeFile(r);
        cannotWrite(resultsName(), '`', error);
        VkrExit(1);
    }
    if (::ftruncate(r->fd, 0) == 0 && ::lseek(r->fd, 0, SEEK_SET) == 0 && writeHeader(r)) return true;
    // Nothing of this run can be read from a file without its header.
    const int error = errno;
    closeFile(r);
    cannotWrite(resultsName(), '\'', error);
    return false;
}

bool explicitModel(const VKRSystem *system) { return system->implicitWork == nullptr; }

// Whether the full state read back (time `stored`, variables `vars`) is the
// last of the `count` records: the same time and saved values, bit for bit,
// as the writer puts them down from the same variables.
bool isLastRecord(ResultOutput *r, int fd, int count, double stored, const double *vars)
{
    const int len = recordLength(r);
    const off_t at = off_t(r->headerBytes) + off_t(count - 1) * len * 8;
    double *last = r->record;
    if (::lseek(fd, at, SEEK_SET) != at || !readAll(fd, last, size_t(len) * sizeof(double))) return false;
    if (std::memcmp(&last[0], &stored, sizeof stored) != 0) return false;
    for (int i = 0, k = 1; i < r->nVars; ++i)
        if (r->saveFlags[i] && std::memcmp(&last[k++], &vars[i], sizeof(double)) != 0) return false;
    return true;
}

// Refuses a continuation or a run from old final values on the results file
// (`what`, its closing line): `why` completes "Results file 'NAME' ...".
[[noreturn]] void refuseOldValues(int fd, const char *name, const std::string &why, const char *what)
{
    vkrfprintf(stderr, "\nResults file '%s' %s,%s", name, why.c_str(), what);
    if (fd >= 0) ::close(fd);
    VkrExit(1);
}

constexpr const char *kNoContinuation = "\ncannot perform continuation run.\n";
constexpr const char *kNoOldValues = "\ncannot use old final values.\n";

// A file with no old values in it (`why`: cut short, or no record counted):
// a continuation stops rather than go on as a new run that would truncate
// results it could not read; a run from old final values starts from the
// initial values and writes a new file.
void noOldValues(int fd, bool continuation, const char *name, const char *why)
{
    if (continuation) refuseOldValues(fd, name, why, kNoContinuation);
    ::close(fd);
    vkrfprintf(stderr,
               "\nWarning: results file '%s' %s,\ncannot use old final values: "
               "the run starts from the initial values and replaces the file.\n",
               name, why);
}

constexpr const char *kCutShort = "cannot be read back";
constexpr const char *kNoRecord = "holds no record";
constexpr const char *kHeld = "is being written by another run";
constexpr const char *kNoRegularFile = "is no regular file";
constexpr const char *kDescriptor = "names an open descriptor";
constexpr const char *kResultsFile = "results file";
constexpr const char *kNotTheLastRecords = "ends with a full state that is not its last record's";

// Opens the results file of a new run, on a descriptor its children do not
// inherit; *stream tells whether it is written straight through. A stream is
// opened for writing alone: a run that also read its FIFO would never learn
// that nobody else does, and would wait on itself once the pipe is full.
// Opened without waiting for a reader (a FIFO no one reads fails with
// ENXIO), then written at the reader's pace. A descriptor of this process
// (/dev/stdout) is taken as it is open, flags and offset shared: opened anew
// on a file, it would write from the start over what the host wrote there.
int openForWriting(const char *name, bool *stream, std::string *made)
{
    *stream = vkr::namesStream(name);
    if (const int own = *stream ? vkr::namedDescriptor(name) : -1; own >= 0) {
        const int fd = vkr::writableDuplicate(own);
        if (fd >= 0) vkr::takeRunFile(fd, kResultsFile, name, false);
        return fd;
    }
    const bool was = *stream || vkr::fileAt(name);
    const int fd =
        vkr::openFile(name, (*stream ? O_WRONLY : O_RDWR | O_CREAT) | O_CLOEXEC | O_NONBLOCK, 0600, kResultsFile);
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (fd >= 0) *made = vkr::madeAt(name, was);
    return fd;
}

// A run holds its results file for itself, as it holds its other files.
using vkr::holdFile;
using vkr::regularFile;

}  // namespace

extern "C" {

ResultOutput *InitVKRResOutput(int n)
{
    if (n < 0) n = 0;
    auto *r = static_cast<ResultOutput *>(std::calloc(1, sizeof(ResultOutput)));
    if (!r) return nullptr;
    r->nVars = n;
    r->fd = -1;
    r->lastOutputTime = -1e30;
    r->record = static_cast<double *>(std::calloc(size_t(2 * n + 2), sizeof(double)));
    r->slaveCapacity = 10 * n + 10;
    r->slave = static_cast<double *>(std::calloc(size_t(r->slaveCapacity), sizeof(double)));
    r->saveFlags = static_cast<int *>(std::calloc(size_t(n + 1), sizeof(int)));
    r->lastState = static_cast<double *>(std::calloc(size_t(n + 1), sizeof(double)));
    if (!r->record || !r->slave || !r->saveFlags || !r->lastState) {
        FreeVKRResOutput(r);
        return nullptr;
    }
    return r;
}

void FreeVKRResOutput(ResultOutput *r)
{
    if (!r) return;
    closeFile(r);
    std::free(r->record);
    std::free(r->slave);
    std::free(r->saveFlags);
    std::free(r->lastState);
    std::free(r);
}

int InitSaveFlags(VKRSystem *system)
{
    ResultOutput *r = system->results;
    const int n = r->nVars;
    const char *path = GetSaveFlagsFileName();
    vkr::File f(path, "r", "save-flag file");
    int saved = 0;
    if (!f) {
        for (int i = 0; i < n; ++i) r->saveFlags[i] = 1;
        saved = n;
    } else {
        vkr::tellLayout(f.get(), path, n, "variables");
        vkr::LineReader lines;
        std::string_view line;
        bool anyRead = false;
        for (int i = 0; i < n; ++i) r->saveFlags[i] = 0;
        for (int i = 0; i < n && lines.next(f.get(), line); ++i) {
            // A NUL byte would end the line's text there, and the flag with it.
            if (line.find('\0') != std::string_view::npos) {
                vkrfprintf(stderr, "%s", vkr::nulByteText(path, "line", i + 1).c_str());
                continue;
            }
            // A flag that is no whole integer (0O, 1x, 4294967296) would be
            // read as another: told, and that variable not saved.
            const char *at = line.data();
            int value = 0;
            vkr::Refusal why;
            if (!vkr::textIntValue(&at, &value, &why)) {
                if (why) vkrfprintf(stderr, "%s", vkr::refusalText(path, "line", i + 1, why).c_str());
                continue;
            }
            anyRead = true;
            if (value != 0) {
                r->saveFlags[i] = 1;
                ++saved;
            }
        }
        if (!anyRead && n > 0)
            vkrfprintf(stderr, "\nWarning: no save flag can be read from '%s': no variable is saved.\n", path);
    }
    r->savedCount = saved;
    r->headerBytes = partial(r) ? 8 + 4 * saved : 8;
    return saved;
}

void GetOldValues(VKRSystem *system, double *time, double *unknowns, int *ok)
{
    (void)unknowns;
    *ok = 0;
    ResultOutput *r = system->results;
    const bool continuation = isconrun_() != 0;
    const char *name = resultsName();
    const char *what = continuation ? kNoContinuation : kNoOldValues;
    // A descriptor is written through, never read back: what it is open on
    // holds the host's own output too.
    if (vkr::namedDescriptor(name) >= 0) refuseOldValues(-1, name, kDescriptor, what);
    // No earlier results: nothing to read and nothing to lose.
    if (!vkr::earlierResults()) return;
    // A device or a FIFO gives nothing back, and is refused unopened: an
    // open would meet a FIFO's writer (which the close then ends) or reader.
    if (vkr::readsOnce(name)) refuseOldValues(-1, name, kNoRegularFile, what);
    int fd = vkr::openFile(name, O_RDWR | O_CLOEXEC, 0, nullptr);
    if (fd < 0) refuseOldValues(fd, name, std::string("cannot be opened: ") + std::strerror(errno), what);
    // One made so since: a FIFO read by the run itself would wait on it for ever.
    if (!regularFile(fd)) refuseOldValues(fd, name, kNoRegularFile, what);
    // Not read while another run writes it.
    if (!holdFile(fd)) refuseOldValues(fd, name, kHeld, what);

    const int n = r->nVars;
    const int saved = r->savedCount;
    int32_t head[2] = {0, 0};
    if (!readAll(fd, head, sizeof head)) {
        noOldValues(fd, continuation, name, kNoRecord);
        return;
    }
    const int32_t counted = head[0];
    const int32_t h = head[1];
    // No writer puts down a negative count: the file is damaged, whatever
    // its save flags.
    if (counted < 0)
        refuseOldValues(fd, name, "holds a negative record count (" + std::to_string(counted) + ")", what);
    if (h > 0 ? (partial(r) || h != n) : (!partial(r) || -int64_t(h) != saved)) {
        vkrfprintf(stderr, "\nNumber of variables to be saved has changed,");
        vkrfprintf(stderr, "%s", what);
        ::close(fd);
        VkrExit(1);
    }

    if (h <= 0) {
        int previous = -1;
        for (int k = 0; k < saved; ++k) {
            int32_t index;
            if (!readAll(fd, &index, sizeof index)) {
                if (counted == 0)
                    noOldValues(fd, continuation, name, kNoRecord);
                else
                    noOldValues(fd, continuation, name, kCutShort);
                return;
            }
            if (index <= previous || index >= n || !r->saveFlags[index]) {
                vkrfprintf(stderr, "\nVariables to be saved are not the same as in the");
                vkrfprintf(stderr, continuation ? "\nprevious run: cannot perform continuation run.\n"
                                                : "\nprevious run: cannot use old final values.\n");
                ::close(fd);
                VkrExit(1);
            }
            previous = index;
        }
    }

    // The file's length tells what R counts: the records and, saving some
    // variables, their full state.
    const int64_t len = recordLength(r);
    const vkr::ResultsLayout layout = vkr::resultsLayout(saved, n);
    struct stat st;
    vkr::RecordsTaken taken{vkr::Taken::cutShort, 0};
    if (::fstat(fd, &st) == 0) taken = vkr::recordsTaken(layout, counted, st.st_size);
    switch (taken.what) {
    case vkr::Taken::records: break;
    case vkr::Taken::cutShort: noOldValues(fd, continuation, name, kCutShort); return;
    case vkr::Taken::noRecord: noOldValues(fd, continuation, name, kNoRecord); return;
    case vkr::Taken::notTheLastRecords: refuseOldValues(fd, name, kNotTheLastRecords, what);
    }
    const int32_t count = taken.count;

    const off_t position = off_t(vkr::lastStateAt(layout, count));
    double stored = 0.0;
    if (::lseek(fd, position, SEEK_SET) != position || !readAll(fd, &stored, sizeof stored) ||
        !readAll(fd, system->vars, size_t(n) * sizeof(double))) {
        noOldValues(fd, continuation, name, kCutShort);
        return;
    }
    // A full state that a failed or interrupted write left half replaced
    // would be taken for the run's end: refused, the file left as it is.
    if (partial(r) && !isLastRecord(r, fd, count, stored, system->vars))
        refuseOldValues(fd, name, kNotTheLastRecords, what);
    // A value no run can go on from (a damaged file): refused before
    // anything is written, as a non-finite state would stop the run.
    if (const int bad = ContainsBadNum(n, system->vars)) {
        vkrfprintf(stderr, "\nResults file '%s' holds the value %g for variable %d%s in its last record,%s", name,
                   system->vars[bad - 1], bad - 1, vkr::variableLabel(system, bad - 1).c_str(), what);
        ::close(fd);
        VkrExit(1);
    }
    if (continuation) {
        // A time no run can start from: refused before anything is written.
        if (!std::isfinite(stored) || std::fabs(stored) >= 1e30) {
            vkrfprintf(stderr, "\nResults file '%s' holds the time %g,\ncannot perform continuation run.\n",
                       name, stored);
            ::close(fd);
            VkrExit(1);
        }
        *time = stored;
        double tf = getfinaltime_();
        if (!(stored < tf))
            vkrfprintf(stderr,
                       "\nWarning: continuation run with empty time interval\nstart time = %g s\n"
                       "final time = %g s\n",
                       stored, tf);
        r->recordCount = count;
        r->valuesWritten = int64_t(count) * len;
        if (partial(r)) {
            r->lastState[0] = stored;
            std::memcpy(r->lastState + 1, system->vars, size_t(n) * sizeof(double));
        }
        // What follows the records taken goes only when the run writes its
        // first: one refused before that leaves the file as it was.
        r->appends = 1;
    }
    // The file stays held: a continuation appends to it, a run from old
    // final values replaces it.
    if (r->disabled)
        ::close(fd);
    else
        r->fd = fd;
    *ok = 1;
}

int VkrReadFile(VKRSystem *system, double *time, double *unknowns)
{
    ResultOutput *r = system->results;
    if (r) {
        r->lastOutputTime = -1e30;
        r->valuesWritten = 0;
        r->recordCount = 0;
        r->headerBytes = 0;
        r->savedCount = 0;
        closeFile(r);
        r->stream = 0;
        r->full = 0;
        r->appends = 0;
        r->begun = 0;
        // A host dispatcher takes every record; only the file writer obeys
        // the options' switch.
        r->disabled = system->resWriter == VKRResOutputResults ? system->options->resultsDisabled : 0;
    } else {
        r = system->resConstructor(system->nVars);
        if (!r) MemoryError("VkrReadFile");
        system->results = r;
        r->disabled = system->options->resultsDisabled;
    }
    InitSaveFlags(system);

    if (isconrun_()) {
        int ok = 0;
        GetOldValues(system, time, unknowns, &ok);
        if (ok) return 0;
        ClearConRun();
    } else if (isusefinval_()) {
        int ok = 0;
        GetOldValues(system, time, unknowns, &ok);
        if (!ok) ClearUseFinalVal();
    }
    if (r->disabled) return 0;

    const char *name = resultsName();
    // Held before it is emptied; a run from old final values holds it already.
    bool stream = false;
    if (r->fd < 0) {
        std::string made;
        r->fd = openForWriting(name, &stream, &made);
        if (r->fd >= 0 && !made.empty()) r->made = strdup(made.c_str());
        if (r->fd < 0) {
            const int error = errno;
            std::string text = std::string("Cannot open results file '") + name + "'\n" + std::strerror(error);
            // The system's word for a FIFO no one reads is a device's.
            struct stat st;
            if (error == ENXIO && ::stat(name, &st) == 0 && S_ISFIFO(st.st_mode))
                text += ": no process has the FIFO open for reading";
            DisplayMessage(text.c_str());
            return -1;
        }
        if (!stream && !holdFile(r->fd)) {
            // Another run's by now, whoever made it.
            std::free(r->made);
            r->made = nullptr;
            closeFile(r);
            std::string text = std::string("Results file '") + name + "' " + kHeld;
            DisplayMessage(text.c_str());
            return -1;
        }
    }
    // A stream (a device, a FIFO, a descriptor) is written straight through
    // and holds no earlier run's records: its header goes now. A file is
    // emptied for it at the run's first record.
    r->stream = stream || !regularFile(r->fd);
    if (!r->stream) return 0;
    r->begun = 1;
    if (!writeHeader(r)) {
        cannotWrite(name, '\'', errno);
        return -1;
    }
    return 0;
}

void VKRResOutput(VKRSystem *system, double t, double *unknowns, double *derivatives, int *flag)
{
    ResultOutput *r = system->results;
    if (!r) return;
    // A run that saves no results reaches its first record all the same.
    if (r->disabled) return vkr::beginRecords(system);
    const int entry = *flag;
    ProcessTime(1);
    {
        vkr::PrintingMark printing(system);
        if (explicitModel(system))
            system->eval(system, t, unknowns, derivatives, 0, flag);
        else
            system->residual(system, t, unknowns, derivatives, system->varsBackup, flag);
    }
    if (*flag != entry) return;
    system->lastPrintTime = t;
    vkr::writeRecord(system, t);
}

void VKRResOutputResults(VKRSystem *system, double t)
{
    ResultOutput *r = system->results;
    if (!r || r->disabled) return;
    r->lastOutputTime = t;

    bool quiet = explicitModel(system) ? isstabrun_() != 0 : staborcs_() != 0;
    if (system->options->monitor != 2 && !quiet) {
        vkrfprintf(stdout, "Time = %g\n", t);
        time_t now = std::time(nullptr);
        if (std::difftime(now, r->lastFlush) > 0.5) {
            std::fflush(stderr);
            std::fflush(stdout);
            r->lastFlush = now;
        }
    }
    if (r->fd < 0 || r->full) return;

    const int n = r->nVars;
    const int len = recordLength(r);
    const int count = len + (partial(r) ? n + 1 : 0);
    if ((r->valuesWritten + count + n) * 8 + r->headerBytes > kFileLimit) {
        vkrfprintf(stderr, "The result file has reached the 2 Gigabytes limit\n");
        vkrfprintf(stderr, "and simulation results are no longer being stored.\n");
        vkrfprintf(stderr, "To avoid this problem, reduce the number of saved variables\n");
        vkrfprintf(stderr, "or increase the print interval.\n\n");
        // The file stays open, and so held, until the run ends.
        r->full = 1;
        return;
    }
    if (!beginFile(r)) return;
    fillRecord(system, r, t, r->record);
    if (!commitValues(r, endOfValues(r), r->record, count, r->recordCount + 1, r->recordCount)) return;
    r->valuesWritten += len;
    ++r->recordCount;
}

void VKRResOutputResultsSlave(VKRSystem *system, double t)
{
    ResultOutput *r = system->results;
    if (!r || r->disabled) return;
    const int n = r->nVars;
    const int need = r->slaveFill + recordLength(r) + (partial(r) ? n + 1 : 0);
    if (r->slaveCapacity < n + r->slaveFillWithState + 1 || r->slaveCapacity < need) {
        int capacity = r->slaveCapacity;
        while (capacity < need || capacity < n + r->slaveFillWithState + 1) capacity += 10 * n + 10;
        auto *grown =
            static_cast<double *>(std::realloc(r->slave, size_t(capacity) * sizeof(double)));
        if (!grown) MemoryError("VKRResOutputResultsSlave");
        r->slave = grown;
        r->slaveCapacity = capacity;
    }
    r->lastOutputTime = t;
    const int start = r->slaveFill;
    const int written = fillRecord(system, r, t, r->slave + start);
    r->slaveFill = start + recordLength(r);
    r->slaveFillWithState = start + written;
    ++r->recordCount;
}

void VKRResFlushResultsSlave(VKRSystem *system)
{
    ResultOutput *r = system->results;
    if (!r || r->disabled) return;
    // Nothing written yet and nothing to write: the last run's file stays.
    if (!r->begun && r->slaveFillWithState == 0) return;
    const int n = r->nVars;
    if ((r->valuesWritten + r->slaveFill + n) * 8 + r->headerBytes > kFileLimit) {
        vkrfprintf(stderr, "The simulation has been stopped before\n");
        vkrfprintf(stderr, "the results file exceeds the 2 GigaBytes limit.\n");
        vkrfprintf(stderr, "To avoid this problem, reduce the number of saved variables\n");
        vkrfprintf(stderr, "or increase the communication interval.\n\n");
        VkrExit(1);
    }
    if (!beginFile(r) ||
        !commitValues(r, endOfValues(r), r->slave, r->slaveFillWithState, r->recordCount, r->countAtFlush))
        return;
    r->valuesWritten += r->slaveFill;
    r->slaveFill = 0;
    r->slaveFillWithState = 0;
    r->countAtFlush = r->recordCount;
}

void ResetPositionCount(VKRSystem *system)
{
    ResultOutput *r = system->results;
    if (!r) return;
    r->slaveFill = 0;
    r->slaveFillWithState = 0;
    r->recordCount = r->countAtFlush;
}

int CloseResultsFile(VKRSystem *system)
{
    ResultOutput *r = system ? system->results : nullptr;
    if (!r || r->fd < 0) return -1;
    closeFile(r);
    return 0;
}

}  // extern "C"

bool vkr::earlierResults() { return ::access(resultsName(), F_OK) == 0; }

void vkr::beginRecords(VKRSystem *system)
{
    if (system->recordsBegun) return;
    system->recordsBegun = 1;
    if (system->results) beginFile(system->results);
    beginPerfLog(system);
    if (system->errorCountStale) {
        system->errorCountStale = 0;
        removeErrorCount(system);
    }
    RemoveOldLAResults();
}

void vkr::writeRecord(VKRSystem *system, double t)
{
    beginRecords(system);
    if (IsSlaveSystem())
        system->slaveWriter(system, t);
    else
        system->resWriter(system, t);
}

namespace {

// The state-title file is opened anew for every title printed; its layout
// is told at its first opening in a run.
void tellTitleLayout(FILE *f, const char *path, VKRSystem *system)
{
    constexpr char kTold[] = "VKR_STATE_TITLES_TOLD";
    if (!f || !system || VkrFindDataStore(system, kTold, 0)) return;
    vkr::tellLayout(f, path, system->nUnknowns, "states");
    VkrNewDataStore(system, kTold, 0, system);
}

// A title as echoed: its line end, whichever the file writes, as LF.
struct Title {
    std::string_view text;
    const char *end;
};
Title titleOf(std::string_view line)
{
    const size_t n = line.find_last_not_of("\r\n") + 1;
    return {line.substr(0, n), n < line.size() ? "\n" : ""};
}

}  // namespace

extern "C" {

void PrintStateTitle(FILE *stream, int k)
{
    const int n = GetNumStates();
    if (k < 1 || k > n) {
        vkrfprintf(stderr, "Call to PrintStateTitle ignored.\n");
        vkrfprintf(stderr, "State number %d should be in the range 1 to %d\n", k, n);
        return;
    }
    const char *path = GetStateFileName();
    // Each title opens the file anew: a FIFO's text would go with the first
    // one, and the next would wait for a writer that has gone.
    const bool once = vkr::readsOnce(path);
    vkr::File f(once ? nullptr : path, "r", "state-title file");
    if (!f) {
        const int error = path && !once ? errno : 0;
        vkrfprintf(stderr, "Can't open file %s\n", path ? path : "");
        if (once)
            vkrfprintf(stderr,
                       "It is no regular file (a FIFO or a device): each title printed would open it again.\n");
        else if (error && error != ENOENT && error != ENOTDIR)
            vkrfprintf(stderr, "%s\n", std::strerror(error));
        return;
    }
    tellTitleLayout(f.get(), path, GetGlobalSystem());
    vkr::LineReader lines;
    std::string_view line;
    for (int i = 1; lines.next(f.get(), line); ++i) {
        if (i == k) {
            const Title title = titleOf(line);
            vkrfprintf(stream, " %.*s%s\n", int(title.text.size()), title.text.data(), title.end);
            break;
        }
    }
}

void SummarizeErrors(VKRSystem *system)
{
    vkrfprintf(stdout, "\n");
    const char *path = GetStateFileName();
    vkr::File f(path, "r", "state-title file");
    tellTitleLayout(f.get(), path, system);
    vkr::LineReader lines;
    std::string_view line;
    for (int i = 1; i <= system->nUnknowns; ++i) {
        vkrfprintf(stdout, "State %2d controlled step %5d times\n", i, system->stepControlCount[i - 1]);
        if (f && lines.next(f.get(), line)) {
            const Title title = titleOf(line);
            vkrfprintf(stdout, "    %.*s%s", int(title.text.size()), title.text.data(), title.end);
        } else {
            vkrfprintf(stdout, "\n");
        }
    }
}

}  // extern "C"
