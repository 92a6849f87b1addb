// What a reader takes from a results file (the layout in vkr_results.h):
// how many records, and where the state a continuation goes on from
// starts. Header-only, so that the library's continuation and a host's
// reading of the same file take the same records.
#pragma once

#include <stdint.h>

namespace vkr {

struct ResultsLayout {
    int64_t headerBytes;  // 8, or 8 + 4 S
    int64_t recordBytes;  // (S + 1) * 8
    int64_t stateBytes;   // the full state after the records: (n + 1) * 8 when some are not saved, else 0
};

// The layout of a file saving `saved` of the model's `variables`.
inline ResultsLayout resultsLayout(int64_t saved, int64_t variables)
{
    const bool partial = saved != variables;
    return {partial ? 8 + 4 * saved : 8, (saved + 1) * 8, partial ? (variables + 1) * 8 : 0};
}

// The length of a file holding `records` records and, after them, their
// full state when some variables are not saved.
inline int64_t resultsBytes(const ResultsLayout &l, int64_t records)
{
    return l.headerBytes + records * l.recordBytes + (records > 0 ? l.stateBytes : 0);
}

enum class Taken { records, noRecord, cutShort, notTheLastRecords };

struct RecordsTaken {
    Taken what;
    int32_t count;  // the records taken, when `what` is records
};

// The records a file of `size` bytes whose count R is `counted` (0 or more)
// holds. Saving every variable, what follows the counted records is
// dropped. Saving some, the next record goes over the full state, so only
// two lengths hold a whole one: the committed length, and one record more
// (written whole, its full state after it, not yet counted), which is taken.
inline RecordsTaken recordsTaken(const ResultsLayout &l, int32_t counted, int64_t size)
{
    if (size < resultsBytes(l, counted)) return {Taken::cutShort, 0};
    if (l.stateBytes > 0 && counted < INT32_MAX && size == resultsBytes(l, int64_t(counted) + 1))
        return {Taken::records, counted + 1};
    if (counted == 0) return {Taken::noRecord, 0};
    if (l.stateBytes > 0 && size != resultsBytes(l, counted)) return {Taken::notTheLastRecords, 0};
    return {Taken::records, counted};
}

// Where the time and the variables of the last of `count` records start:
// its full state after the records, or the record itself when every
// variable is saved.
inline int64_t lastStateAt(const ResultsLayout &l, int32_t count)
{
    return l.headerBytes + (l.stateBytes > 0 ? int64_t(count) : int64_t(count) - 1) * l.recordBytes;
}

}  // namespace vkr
