// The grammar of a fluid table file and the messages of its reader: the
// lines, comments already removed, parsed into the table data of an index.
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "hydraulics/vkr_fluiddefs.h"
#include "hydraulics/vkr_fluidregistry.h"
#include "hydraulics/vkr_fluidtables.h"
#include "runtime/vkr_lines.h"
#include "runtime/vkr_numtext.h"
#include "runtime/vkr_messages.h"

namespace {

// -1.013 bar times kBar is -101300 Pa, which is minus HYD_PATM, so gauge pressures are kept at or
// above zero absolute pressure.
const double kLowestPressureBar = -1.013;
const double kLowestTemperature = -273.15;
const double kBar = 1e5;

// Indexed by the mode number read from the file; entry 0 is never a valid mode.
const char *const kBmModes[] = {"", "bulk modulus", "density", "speed of sound"};
const char *const kViscModes[] = {"", "absolute viscosity", "kinematic viscosity"};

// Allocates at least one element, so a count of zero or less still yields a usable zeroed block;
// allocation failure goes to MemoryError.
template <typename T>
T *zeroed(int count)
{
    T *p = static_cast<T *>(std::calloc(count > 0 ? size_t(count) : 1, sizeof(T)));
    if (!p) MemoryError("ReadData");
    return p;
}

// A line of numbers, with nothing after them but an optional comment.
struct Scan {
    int numbers;   // numbers converted
    bool clean;    // nothing but '#' after them
};

// True when the rest of the line is blank or starts with a comment.
bool onlyComment(const char *p)
{
    p = vkr::num::skipBlanks(p, "#");
    return !*p || *p == '#';
}

// The numbers at the start of a line, each whole (a comment may follow one
// at once). A number that is not whole counts as read, with the line not
// clean: the line is refused as one with text after its numbers.
template <typename T>
Scan scanNumbers(const char *line, T *a, T *b = nullptr)
{
    // A pair wants two numbers; the int path is chosen at compile time for counts and modes.
    const int wanted = b ? 2 : 1;
    const char *p = line;
    for (int k = 0; k < wanted; ++k) {
        vkr::Refusal why;
        bool read;
        if constexpr (std::is_same_v<T, int>) read = vkr::textIntValue(&p, k ? b : a, &why, "#");
        else read = vkr::textValue(&p, k ? b : a, &why, "#");
        // A refused conversion still counts all wanted numbers with the line not clean, so callers
        // report the line as having text after its numbers. For example, "3.5" read as an int
        // gives {1, false}, and integer() then fails on !clean.
        if (!read) return why ? Scan{wanted, false} : Scan{k, false};
    }
    // Both numbers read: clean only if nothing but blanks or a comment follows them.
    return {wanted, onlyComment(p)};
}

Scan scanInt(const char *line, int *v) { return scanNumbers(line, v); }

Scan scanReal(const char *line, double *v) { return scanNumbers(line, v); }

Scan scanPair(const char *line, double *a, double *b) { return scanNumbers(line, a, b); }

// Cursor over the file's lines; the position advances only after a line is accepted, so error
// messages quote the offending line.
class Reader {
public:
    Reader(char **lines, int count) : lines_(lines), count_(count) {}

    bool atEnd() const { return pos_ >= count_; }
    const char *line() const { return lines_[pos_]; }
    void next() { ++pos_; }

    // Room for a count that the file declares: each item takes at least one
    // of the lines left, so a larger count fails before it is reached.
    int room(int declared) const
    {
        // For example, a declared count of 1000000 with 5 lines left gives 5, and with no lines
        // left gives 1, so the arrays sized from it are never empty.
        int left = count_ - pos_;
        return declared < left ? declared : (left > 0 ? left : 1);
    }

    // A line already read, `back` lines before the position reached.
    const char *earlier(int back) const { return lines_[pos_ - back]; }

    // After a message: the line at fault.
    static void quote(const char *text)
    {
        vkrfprintf(stderr,
                   "(instead of string '%s').\nRead FP04 documentation for more information.\n",
                   text);
    }

    // After a message: what was found at the position reached.
    void tail() const
    {
        if (!atEnd())
            quote(line());
        else
            vkrfprintf(stderr, "End of file has been reached.\n");
    }

    // An integer line at least `min` (and at most `max`); false when absent or bad.
    bool integer(int *v, int min, int max)
    {
        if (atEnd()) return false;
        Scan s = scanInt(line(), v);
        // The range check comes after the clean check, so "2 x" and "0" are both refused without
        // advancing.
        if (!s.numbers || !s.clean || *v < min || *v > max) return false;
        next();
        return true;
    }

    bool temperature(double *t)
    {
        if (atEnd()) return false;
        Scan s = scanReal(line(), t);
        // NaN and infinities fail isfinite; anything below absolute zero in degC is refused.
        if (!s.numbers || !s.clean || !std::isfinite(*t) || *t < kLowestTemperature) return false;
        next();
        return true;
    }

private:
    char **lines_;
    int count_;
    int pos_ = 0;
};

// The number is the 1-based pair position within its temperature block.
void pairRefused(int number, const char *what, double temperature)
{
    vkrfprintf(stderr,
               "\nError when reading data pair number %d for %s at %g degC.\nA pressure value "
               "greater than gauge pressure %f bar and a strictly positive value of %s must be "
               "provided.\n",
               number, what, temperature, kLowestPressureBar, what);
}

// The pairs of one temperature block; false after the message. Bulk
// moduli also keep to the floor of the fluid definitions.
bool readPairs(Reader &in, int n, double *pressures, double *values, const char *what,
               double temperature, double valueScale, bool bulkModulus = false)
{
    for (int j = 0; j < n; ++j) {
        double p = 0, v = 0;
        // Running out of lines counts as a missing pair, not as a bad one.
        Scan s = in.atEnd() ? Scan{0, false} : scanPair(in.line(), &p, &v);
        if (s.numbers < 2) {
            vkrfprintf(stderr, "\nError: no data pair number %d provided for %s at %g degC.\n", j + 1,
                       what, temperature);
            if (in.atEnd()) vkrfprintf(stderr, "End of file has been reached.\n");
            return false;
        }
        // NaN passes both limits; a number that overflowed, or overflows
        // in SI units, is inf.
        if (!s.clean || !std::isfinite(p * kBar) || !std::isfinite(v * valueScale) ||
            p < kLowestPressureBar || v <= 0.0 || (bulkModulus && !BulkModulusIsSound(v * valueScale))) {
            pairRefused(j + 1, what, temperature);
            in.tail();
            return false;
        }
        // For example, a bulk-modulus pair "2 15000" stores 2e5 Pa and 1.5e9 Pa; on the first
        // refused pair the arrays stay partly filled.
        pressures[j] = p * kBar;
        values[j] = v * valueScale;
        in.next();
    }
    return true;
}

// Each block is: a reference density and pressure line (modes 1 and 3 only), a temperature, a pair
// count, then that many pairs. bmTempCount is replaced by the allocated size, so freeing loops
// only cover entries that exist.
bool readBmBlocks(Reader &in, FluidTableData &d)
{
    const char *mode = kBmModes[d.bmMode];
    const bool reference = d.bmMode != 2;
    const int declared = d.bmTempCount;
    const int n = in.room(declared);
    d.bmTempCount = n;
    d.bmPressures = zeroed<double *>(n);
    d.bmValues = zeroed<double *>(n);
    d.bmPairCounts = zeroed<int32_t>(n);
    d.bmTemperatures = zeroed<double>(n);
    if (reference) {
        d.refDensities = zeroed<double>(n);
        d.refPressures = zeroed<double>(n);
    }
    // Bulk moduli are written in bar and stored in Pa; densities and speeds of sound are kept as
    // written.
    const double valueScale = d.bmMode == 1 ? kBar : 1.0;
    for (int t = 0; t < declared; ++t) {
        if (reference) {
            double rho = 0, p = 0;
            Scan s = in.atEnd() ? Scan{0, false} : scanPair(in.line(), &rho, &p);
            if (s.numbers < 2 || !s.clean || !std::isfinite(rho) || !std::isfinite(p * kBar)) {
                vkrfprintf(stderr,
                           "\nError: no reference density number %d and corresponding pressure "
                           "provided.\nA strictly positive density value and a pressure greater "
                           "than gauge pressure %f bar must be provided.\n",
                           t + 1, kLowestPressureBar);
                in.tail();
                return false;
            }
            // A non-positive density or a too-low pressure is reported with the line quoted, and
            // the position is not advanced.
            if (rho <= 0.0) {
                vkrfprintf(stderr,
                           "\nReference density number %d must be strictly positive (string "
                           "'%s').\n",
                           t + 1, in.line());
                return false;
            }
            if (p < kLowestPressureBar) {
                vkrfprintf(stderr,
                           "\nReference pressure number %d must be greater or equal to gauge "
                           "pressure %f bar (string '%s').\n",
                           t + 1, kLowestPressureBar, in.line());
                return false;
            }
            d.refDensities[t] = rho;
            d.refPressures[t] = p * kBar;
            in.next();
        }
        double temperature = 0;
        if (!in.temperature(&temperature)) {
            vkrfprintf(stderr,
                       "\nError when reading temperature value number %d for %s definition.\nA "
                       "temperature greater than %.2f degC must be provided.\n",
                       t + 1, mode, kLowestTemperature);
            in.tail();
            return false;
        }
        d.bmTemperatures[t] = temperature;
        int pairs = 0;
        if (!in.integer(&pairs, 1, 0x7fffffff)) {
            vkrfprintf(stderr,
                       "\nError when reading number of data pairs for %s at %g degC.\nA valid "
                       "positive integer must be provided in the file.\n",
                       mode, temperature);
            in.tail();
            return false;
        }
        d.bmPairCounts[t] = pairs;
        // Sized by the lines left, not the declared count; readPairs fails when the lines run out
        // before the arrays would overflow.
        d.bmPressures[t] = zeroed<double>(in.room(pairs));
        d.bmValues[t] = zeroed<double>(in.room(pairs));
        if (!readPairs(in, pairs, d.bmPressures[t], d.bmValues[t], mode, temperature, valueScale,
                       d.bmMode == 1))
            return false;
        // Values each within their limits can still derive densities that
        // vanish or overflow.
        if (int fault = FluidTableBlockFault(&d, t)) {
            // fault is a 1-based pair number.
            pairRefused(fault, mode, temperature);
            // readPairs has moved past all the pairs, so going back pairs - fault + 1 lines
            // reaches the faulty pair; with 5 pairs and fault 2 that is 4 lines back, the second
            // pair.
            Reader::quote(in.earlier(pairs - fault + 1));
            return false;
        }
    }
    return true;
}

// Like the bulk-modulus blocks, but without reference lines: a temperature, a pair count, then the
// pairs.
bool readViscBlocks(Reader &in, FluidTableData &d)
{
    const int declared = d.viscTempCount;
    const int n = in.room(declared);
    d.viscTempCount = n;
    d.viscPressures = zeroed<double *>(n);
    d.viscValues = zeroed<double *>(n);
    d.viscPairCounts = zeroed<int32_t>(n);
    d.viscTemperatures = zeroed<double>(n);
    // cP to Pa s; cSt to m2/s, made absolute once the densities are known.
    const double valueScale = d.viscMode == 1 ? 1e-3 : 1e-6;
    for (int t = 0; t < declared; ++t) {
        double temperature = 0;
        if (!in.temperature(&temperature)) {
            vkrfprintf(stderr,
                       "\nError when reading temperature value number %d for viscosity "
                       "definition.\nA temperature greater than %.2f degC must be provided.\n",
                       t + 1, kLowestTemperature);
            in.tail();
            return false;
        }
        d.viscTemperatures[t] = temperature;
        int pairs = 0;
        if (!in.integer(&pairs, 1, 0x7fffffff)) {
            vkrfprintf(stderr,
                       "\nError when reading number of data pairs for viscosity at %g degC.\nA "
                       "valid positive integer must be provided in the file.\n",
                       temperature);
            in.tail();
            return false;
        }
        d.viscPairCounts[t] = pairs;
        d.viscPressures[t] = zeroed<double>(in.room(pairs));
        d.viscValues[t] = zeroed<double>(in.room(pairs));
        if (!readPairs(in, pairs, d.viscPressures[t], d.viscValues[t], "viscosity", temperature,
                       valueScale))
            return false;
    }
    return true;
}

}  // namespace

extern "C" {

// Out-of-range modes give an empty name rather than reading outside the table.
const char *FluidBmModeName(int mode) { return mode >= 1 && mode <= 3 ? kBmModes[mode] : ""; }

const char *FluidViscModeName(int mode) { return mode >= 1 && mode <= 2 ? kViscModes[mode] : ""; }

// Layout: bulk mode, temperature count, its blocks, then viscosity mode, temperature count, its
// blocks, and no further lines. Returns 1 on success and 0 after a message.
int ReadDataFromList(const char *name, char **lines, int count)
{
    if (!lines || count <= 0) {
        vkrfprintf(stderr, "\nFile %s is empty.\n", name);
        return 0;
    }
    HydIndexList *list = CurrentHydIndexList();
    // Writes into the table data of the current index, so a registry must exist and currentIndex
    // must be a valid index before this is called; on failure the partly filled arrays stay for
    // FreeFluidTableData.
    FluidTableData &d = list->tableData[list->currentIndex];
    Reader in(lines, count);

    int mode = 0;
    if (!in.integer(&mode, 1, 3)) {
        vkrfprintf(stderr,
                   "\nError when reading definition mode for bulk and density.\nA positive "
                   "integer equal to 1, 2, or 3 must be provided in the file.\n");
        in.tail();
        return 0;
    }
    d.bmMode = mode;
    int temperatures = 0;
    if (!in.integer(&temperatures, 1, 0x7fffffff)) {
        vkrfprintf(stderr,
                   "\nError when reading the number of different temperatures for %s "
                   "definition.\nA valid positive integer must be provided in the file.\n",
                   kBmModes[mode]);
        in.tail();
        return 0;
    }
    d.bmTempCount = temperatures;
    if (!readBmBlocks(in, d)) return 0;

    if (!in.integer(&mode, 1, 2)) {
        vkrfprintf(stderr,
                   "\nError when reading viscosity definition mode.\nA positive integer equal to "
                   "1 or 2 must be provided in the file.\n");
        in.tail();
        return 0;
    }
    d.viscMode = mode;
    if (!in.integer(&temperatures, 1, 0x7fffffff)) {
        vkrfprintf(stderr,
                   "\nError when reading the number of different temperatures for viscosity "
                   "definition.\nA valid positive integer must be provided in the file.\n");
        in.tail();
        return 0;
    }
    d.viscTempCount = temperatures;
    if (!readViscBlocks(in, d)) return 0;

    // Leftover lines are refused, and each one is listed so the extra content can be seen.
    if (!in.atEnd()) {
        vkrfprintf(stderr, "Some lines of the file have not been read.\nThe remaining lines are:\n");
        for (; !in.atEnd(); in.next()) vkrfprintf(stderr, "| %s\n", in.line());
        return 0;
    }
    return 1;
}

}  // extern "C"
