// Results output: the save-flag file, the binary results file (or the host's
// results dispatcher through the result-writer hook), continuation runs and
// runs from old final values, the slave buffer of a child model, and the
// state titles.
//
// Results file, little-endian, no padding: int32 record count R (rewritten
// after every record); int32 H, the variable count n when every variable is
// saved, else -S followed by the S saved indices; R records of a double time
// and the saved values; when H < 0, the time and all n variables of the last
// record after them. R is the commit point: a record and its full state
// count once R counts them. A reader drops what follows the records when
// every variable is saved; otherwise it takes the file at its committed
// length, or at one whole record more, and at no other. A results file that
// is no regular file (a device, a FIFO) takes the header and the records in
// order, R left at 0 and no full state, and gives nothing back.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <time.h>

#include "runtime/vkr_runflags.h"

struct VKRSystem;

struct ResultOutput {
    double *record;             // 2n + 2
    double *slave;              // buffered records of a child model
    int slaveCapacity;          // in doubles
    int slaveFill;              // values of complete buffered records
    int slaveFillWithState;     // the same plus the trailing full state
    int countAtFlush;           // record count at the last flush
    time_t lastFlush;           // calendar time of the last console flush
    double lastOutputTime;
    int64_t valuesWritten;      // doubles written after the header
    int recordCount;
    int fd;                     // -1 when the file is not open
    int stream;                 // no regular file (a device, a FIFO): written straight through
    int full;                   // the size limit reached: records dropped, the file still held
    int disabled;
    int headerBytes;            // 8, or 8 + 4 S
    int savedCount;             // S
    int *saveFlags;             // n, nonzero = saved
    int nVars;                  // n
    double *lastState;          // n + 1: the last full state the file holds
    int appends;                // a continuation: the records go after the file's own
    int begun;                  // the file made this run's, at its first record
    char *made;                 // the file this run's open made, which goes if it is never begun
};

#ifdef __cplusplus
extern "C" {
#endif

struct ResultOutput *InitVKRResOutput(int n);
void FreeVKRResOutput(struct ResultOutput *results);
int InitSaveFlags(struct VKRSystem *system);
int VkrReadFile(struct VKRSystem *system, double *time, double *unknowns);
void GetOldValues(struct VKRSystem *system, double *time, double *unknowns, int *ok);
void VKRResOutput(struct VKRSystem *system, double t, double *unknowns, double *derivatives,
                  int *flag);
void VKRResOutputResults(struct VKRSystem *system, double t);
void VKRResOutputResultsSlave(struct VKRSystem *system, double t);
void VKRResFlushResultsSlave(struct VKRSystem *system);
void ResetPositionCount(struct VKRSystem *system);
int CloseResultsFile(struct VKRSystem *system);
void PrintStateTitle(FILE *stream, int k);
void SummarizeErrors(struct VKRSystem *system);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <sys/types.h>

namespace vkr {

// Every write to the results file goes through this call (::write); a test
// puts its own in to stop a run at any byte of a commit.
using ResultsWrite = ssize_t (*)(int fd, const void *data, size_t bytes);
extern ResultsWrite resultsWrite;

// Whether the results file that a continuation or a run from old final
// values reads is there; without one, either runs as a new run.
bool earlierResults();

// Replaces the last run's files, once, as this run writes its first record:
// a run that stops before it leaves them as they were.
void beginRecords(VKRSystem *system);

// Writes a record of the run at t through the results or the child's writer.
void writeRecord(VKRSystem *system, double t);

// Holds the printing mark for one evaluation, also when the model stops the
// run inside it.
struct PrintingMark {
    VKRSystem *system;
    explicit PrintingMark(VKRSystem *s) : system(s) { SetIsPrinting(system); }
    ~PrintingMark() { ClearIsPrinting(system); }
    PrintingMark(const PrintingMark &) = delete;
    PrintingMark &operator=(const PrintingMark &) = delete;
};

}  // namespace vkr
#endif
