/*
 * Holds the simulation options in a SimOptions record and moves them between their sources and
 * their users. Values come from an option file or from two text arrays: a fixed list of reals
 * followed by ints, all read before any field is written. The solver, simulation, standard and
 * linear-analysis parameter records are translated to and from fields and bits of the run-type
 * word. Tolerances are mapped from one tolerance and an error type, with per-state overrides. Free
 * accessors reach the options through the global system and do nothing, or return 0, when there is
 * none.
 */
#include "runtime/vkr_options.h"

#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/vkr_fileopen.h"
#include "runtime/vkr_lines.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_numeric.h"

namespace {

// Returns null when no global system exists; every accessor below checks for that.
SimOptions *currentOptions() {
    VKRSystem *s = GetGlobalSystem();
    return s ? s->options : nullptr;
}

// The bit argument may hold several bits; all of them are set or cleared together.
void setBit(int &word, int bit, bool on) {
    if (on)
        word |= bit;
    else
        word &= ~bit;
}

// The options behind the bits of the standard option record: a bit of a
// word, or with mask 0 a whole field used as a flag.
struct StdItem {
    // The single bit of the record's bits word that this entry stands for.
    unsigned item;
    int SimOptions::*field;
    // With mask 0 the whole field is written as 0 or 1; otherwise only the masked bits change.
    int mask;
};
// simOptSetOneOfStdParam writes through this table and simOptGetStdParam reads back through it, so
// both stay in step. Items 4 and 8 share stabOptions, and items 128, 256 and 512 map to activity
// bits 1, 4 and 2.
const StdItem kStdItems[] = {
    {1, &SimOptions::discPrintout, 0},
    {2, &SimOptions::runType, VKR_RUN_HOLD_INPUTS},
    {4, &SimOptions::stabOptions, 1},
    {8, &SimOptions::stabOptions, 2},
    {16, &SimOptions::maxStepLimited, 0},
    {32, &SimOptions::minDisHan, 0},
    {64, &SimOptions::runType, VKR_RUN_NO_OPTIMISED_SOLVER},
    {128, &SimOptions::activity, 1},
    {256, &SimOptions::activity, 4},
    {512, &SimOptions::activity, 2},
};

// The fixed-step order is written as a real; one that is no number or out of
// range of an int is taken as 0 rather than converted undefinedly.
int truncatedOrder(double r) {
    // NaN fails both comparisons and so gives 0. In range the cast truncates toward zero: 2.9
    // gives 2 and -3.7 gives -3.
    if (!(r > INT_MIN - 1.0 && r < INT_MAX + 1.0)) return 0;
    return static_cast<int>(r);
}

// Type 0 is mixed, 1 relative (absolute pinned at 1e-16) and 2 absolute (relative 0). Any other
// type leaves both outputs unchanged.
void mapTolerance(double tolerance, double *absolute, double *relative, int type) {
    switch (type) {
        case 0:
            *absolute = tolerance;
            *relative = tolerance;
            break;
        case 1:
            *absolute = 1e-16;
            *relative = tolerance;
            break;
        case 2:
            *absolute = tolerance;
            *relative = 0.0;
            break;
        default:
            break;
    }
}

// Beyond this many whole intervals the next output time is pulled back in
// one subtraction, so that a far output time cannot stall the loop.
const double kMaxPullBackSteps = 1e6;

// Indexed by value number k and used only in error messages.
const char *const kSimValueNames[VKR_SIM_REALS + VKR_SIM_INTS] = {
    "start time", "final time", "print interval", "maximum step", "tolerance", "fixed step",
    "fixed-step order", "automatic-linear-analysis period", "error type", "monitor mode",
    "discontinuity printout", "statistics", "run-type word", "maximum step limited",
    "stabilizing options", "minimal discontinuity handling", "activity bits",
    "automatic-linear-analysis mode"};

// The fixed-step order is written among the reals and taken as an int: a
// real of whole value, as 2 or 2.0; 2.5 is refused rather than run as
// order 2.
constexpr int kOrderValue = 6;

// Value k of the option file (f) or of its text in memory (*text); text
// where it must stand is refused like a number that is not one.
bool simValue(int k, double *r, int *iv, vkr::Refusal *why, FILE *f, const char **text) {
    // The integer values are the order at index 6 and every value from VKR_SIM_REALS on.
    const bool integer = k == kOrderValue || k >= VKR_SIM_REALS;
    bool read;
    if (!integer) {
        read = f ? vkr::readValue(f, &r[k], why) : vkr::textValue(text, &r[k], why);
    } else {
        int v = 0;
        // The order accepts a whole value such as 2.0, while the int values go through the plain
        // int readers.
        if (k == kOrderValue) read = f ? vkr::readWholeValue(f, &v, why) : vkr::textWholeValue(text, &v, why);
        else read = f ? vkr::readIntValue(f, &v, why) : vkr::textIntValue(text, &v, why);
        // The order goes back into the reals as a double holding a whole number; the ints are
        // stored at offset k - VKR_SIM_REALS.
        if (read && k < VKR_SIM_REALS) r[k] = v;
        else if (read) iv[k - VKR_SIM_REALS] = v;
    }
    *why = vkr::required(*why, integer);
    return read;
}

// Reads the values as get_values does, each whole and finite, the order an
// integer. On failure `why` tells which value and what stands there, with
// its line, or that the file ends before it.
bool readSimValues(FILE *f, const char *path, double *r, int *iv, char *why, size_t size) {
    const int count = VKR_SIM_REALS + VKR_SIM_INTS;
    for (int k = 0; k < count; ++k) {
        vkr::Refusal refusal;
        if (simValue(k, r, iv, &refusal, f, nullptr)) continue;
        // Without a token there are two messages. If the refusal converts to true, its own text is
        // numbered by value; otherwise the file ended before value k+1.
        if (refusal.kind == vkr::Refusal::nulByte || refusal.token.empty()) {
            // The NUL byte's place is the value it stands in.
            if (refusal)
                snprintf(why, size, "%s", vkr::refusalText(path, "value", k + 1, refusal).c_str());
            else
                snprintf(why, size, "Value %d (%s) is missing at the end of the file.\n", k + 1, kSimValueNames[k]);
            return false;
        }
        std::string place = "value " + std::to_string(k + 1) + " (" + kSimValueNames[k] + ")";
        // A line of 0 leaves the line number out of the message.
        if (const long line = vkr::lineOfOffset(f, ftell(f))) place += " on line " + std::to_string(line);
        snprintf(why, size, "%s", vkr::refusalText(path, place, refusal).c_str());
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

SimOptions *CreateSimOptions(void) {
    // calloc zeroes every field, so each option not set here starts at 0.
    SimOptions *o = static_cast<SimOptions *>(calloc(1, sizeof(SimOptions)));
    if (!o) MemoryError("CreateSImOptions");
    // Final time and maximum step start at 1e30 instead of 0.
    o->finalTime = 1e30;
    o->maxStep = 1e30;
    return o;
}

int get_values(FILE *stream, double *reals, int nreals, int *integers, int nints) {
    return GetValues(stream, reals, nreals, integers, nints, nullptr);
}

// count is ignored. r must hold at least 8 reals and iv at least 10 ints.
void setSimOptionsFromSimFileData(SimOptions *o, const double *r, int count, const int *iv) {
    (void)count;
    o->startTime = r[0];
    o->finalTime = r[1];
    o->printInterval = r[2];
    o->maxStep = r[3];
    o->tolerance = r[4];
    o->fixedStep = r[5];
    o->fixedOrder = truncatedOrder(r[6]);
    o->alaPeriod = r[7];
    o->errorType = iv[0];
    o->monitor = iv[1];
    o->discPrintout = iv[2];
    o->statistics = iv[3];
    o->runType = iv[4];
    // The fixed-step flag and method come from the run-type word: the Runge-Kutta bit gives method
    // 0, and its absence gives 1.
    o->fixedStepFlag = (iv[4] & VKR_RUN_FIXED_STEP) ? 1 : 0;
    o->fixedMethod = (iv[4] & VKR_RUN_RUNGE_KUTTA) ? 0 : 1;
    o->maxStepLimited = iv[5];
    o->stabOptions = iv[6];
    o->minDisHan = iv[7];
    o->activity = iv[8];
    o->alaMode = iv[9];
}

int readsimfile(SimOptions *options, const char *path, char *message) {
    // A null path is handled as a failed open.
    FILE *f = path ? vkr::openStream(path, "rb", "option file") : nullptr;
    if (!f) {
        if (message) snprintf(message, VKR_SIM_MESSAGE_SIZE, "Unable to open file %s\n", path);
        return 0;
    }
    double r[VKR_SIM_REALS];
    int iv[VKR_SIM_INTS];
    // why takes half the message size, leaving the rest for the line with the path. snprintf
    // truncates whatever still does not fit.
    char why[VKR_SIM_MESSAGE_SIZE / 2];
    bool ok = readSimValues(f, path, r, iv, why, sizeof why);
    // The file is closed before any option is touched, so a failed read leaves options unchanged.
    fclose(f);
    if (!ok) {
        if (message) snprintf(message, VKR_SIM_MESSAGE_SIZE, "Unable to read file %s\n%s", path, why);
        return 0;
    }
    setSimOptionsFromSimFileData(options, r, VKR_SIM_REALS, iv);
    return 1;
}

int readsimfromchararrays(SimOptions *options, char *const *texts, int count) {
    // Both texts are needed: the reals come from texts[0] and the ints from texts[1]. Any failure
    // returns 0 with options untouched.
    if (count <= 1 || !texts[0] || !texts[1]) return 0;
    double r[VKR_SIM_REALS];
    int iv[VKR_SIM_INTS];
    // Each value as the option file's are read.
    vkr::Refusal why;
    const char *p = texts[0];
    for (int k = 0; k < VKR_SIM_REALS + VKR_SIM_INTS; ++k) {
        // p moves past each value read, and switches to the second text at the first int value.
        if (k == VKR_SIM_REALS) p = texts[1];
        if (!simValue(k, r, iv, &why, nullptr, &p)) return 0;
    }
    setSimOptionsFromSimFileData(options, r, VKR_SIM_REALS, iv);
    return 1;
}

void vkrSetupTolerance(SimOptions *o) {
    // Here an unknown error type counts as absolute.
    int type = o->errorType == 0 || o->errorType == 1 ? o->errorType : 2;
    // With errorType 5, type becomes 2, so atol is the tolerance and rtol is 0.
    mapTolerance(o->tolerance, &o->atol, &o->rtol, type);
}

// Only the union branch chosen by fixedStep is read, and the fixed-step bit of the run-type word
// follows it.
void simOptSetSolverParam(SimOptions *o, const VkrSolverParam *p) {
    if (p->fixedStep) {
        o->runType |= VKR_RUN_FIXED_STEP;
        o->fixedStep = p->u.fixed.step;
        o->fixedOrder = p->u.fixed.order;
        o->fixedMethod = p->u.fixed.method;
    } else {
        o->runType &= ~VKR_RUN_FIXED_STEP;
        o->maxStep = p->u.variable.maxStep;
        o->tolerance = p->u.variable.tolerance;
        o->errorType = p->u.variable.errorType;
    }
}

void simOptGetSolverParam(const SimOptions *o, VkrSolverParam *p) {
    // Zeroing first leaves the union branch that is not filled at 0.
    memset(p, 0, sizeof(*p));
    p->fixedStep = (o->runType & VKR_RUN_FIXED_STEP) ? 1 : 0;
    if (p->fixedStep) {
        p->u.fixed.step = o->fixedStep;
        p->u.fixed.order = o->fixedOrder;
        p->u.fixed.method = o->fixedMethod;
    } else {
        p->u.variable.maxStep = o->maxStep;
        p->u.variable.tolerance = o->tolerance;
        p->u.variable.errorType = o->errorType;
    }
}

void simOptSetSimParam(SimOptions *o, const VkrSimParam *p) {
    o->startTime = p->startTime;
    o->finalTime = p->finalTime;
    o->printInterval = p->printInterval;
    // Items 1, 2, 4 and 8 are each set or cleared from the matching bit.
    for (int item = 1; item <= 8; item <<= 1)
        simOptSetOneOfSimParam(o, item, (p->bits & static_cast<unsigned>(item)) != 0);
}

void simOptGetSimParam(const SimOptions *o, VkrSimParam *p) {
    p->startTime = o->startTime;
    p->finalTime = o->finalTime;
    p->printInterval = o->printInterval;
    unsigned bits = 0;
    if (o->runType & VKR_RUN_CONTINUATION) bits |= 1;
    if (o->runType & VKR_RUN_OLD_FINAL_VALUES) bits |= 2;
    // Bit 4 means monitor is not 2, mirroring simOptSetOneOfSimParam, which stores 0 for on and 2
    // for off.
    if (o->monitor != 2) bits |= 4;
    if (o->statistics) bits |= 8;
    p->bits = bits;
}

// Returns 0 when item matches one table entry exactly and 1 otherwise, for example 3 or 0.
int simOptSetOneOfStdParam(SimOptions *o, int item, int value) {
    for (const StdItem &s : kStdItems) {
        if (static_cast<int>(s.item) != item) continue;
        if (s.mask)
            setBit(o->*s.field, s.mask, value != 0);
        else
            o->*s.field = value != 0;
        return 0;
    }
    return 1;
}

void simOptSetStdParam(SimOptions *o, const VkrStdParam *p) {
    // stabKind 1 or 2 keeps one of the two bits and clears the other, 3 sets both, and any other
    // kind leaves them as they were.
    const int both = VKR_RUN_STABILIZING | VKR_RUN_DYNAMIC;
    switch (p->stabKind) {
        case 1: o->runType = (o->runType & ~both) | VKR_RUN_STABILIZING; break;
        case 2: o->runType = (o->runType & ~both) | VKR_RUN_DYNAMIC; break;
        case 3: o->runType |= both; break;
        default: break;
    }
    for (int item = 1; item <= 512; item <<= 1)
        simOptSetOneOfStdParam(o, item, (p->bits & static_cast<unsigned>(item)) != 0);
}

void simOptGetStdParam(const SimOptions *o, VkrStdParam *p) {
    // stabKind is read back as bits 2 and 3 of the run-type word.
    p->stabKind = (o->runType >> 2) & 3;
    unsigned bits = 0;
    for (const StdItem &s : kStdItems)
        if (s.mask ? (o->*s.field & s.mask) : o->*s.field) bits |= s.item;
    p->bits = bits;
}

// Same return convention as the standard items: 0 if handled, 1 for an unknown item.
int simOptSetOneOfSimParam(SimOptions *o, int item, int value) {
    switch (item) {
        case 1: setBit(o->runType, VKR_RUN_CONTINUATION, value != 0); break;
        case 2: setBit(o->runType, VKR_RUN_OLD_FINAL_VALUES, value != 0); break;
        case 4: o->monitor = value ? 0 : 2; break;
        case 8: o->statistics = value != 0; break;
        default: return 1;
    }
    return 0;
}

void simOptSetAlaParam(SimOptions *o, const VkrAlaParam *p) {
    // Only bit 0 of the record's bits is used.
    o->alaMode = p->bits & 1;
    o->alaPeriod = p->period;
}

int simOptSetOneOfAlaParam(SimOptions *o, int item, int value) {
    if (item != 1) return 1;
    o->alaMode = value != 0;
    return 0;
}

// Without a global system the getters return 0.0 and the setters do nothing.
double getstarttime_(void) {
    SimOptions *o = currentOptions();
    return o ? o->startTime : 0.0;
}

double getfinaltime_(void) {
    SimOptions *o = currentOptions();
    return o ? o->finalTime : 0.0;
}

void setstarttime_(double *t) {
    SimOptions *o = currentOptions();
    if (o) o->startTime = *t;
}

void setfinaltime_(double *t) {
    SimOptions *o = currentOptions();
    if (o) o->finalTime = *t;
}

// A start after the final time by round-off only, as the last stored time
// of a run to that final time may lie, is no start after it.
int StartsAfterFinalTime(double t0) {
    const double tf = getfinaltime_();
    // The bound is relative to the larger magnitude. With tf = 10 and t0 = 10 + 1e-12, the
    // difference 1e-12 is below 1e-11, so the result is 0.
    return t0 - tf > 1e-12 * fmax(fabs(t0), fabs(tf));
}

void recordtinc_(double *h) {
    VKRSystem *s = GetGlobalSystem();
    if (!s) return;
    // The interval is stored enlarged by the factor 1 + 10*d1mach(). The flag tells UpgradeTout to
    // pull the next output time in.
    s->tinc = *h * (1.0 + 10.0 * d1mach());
    s->tincChanged = 1;
}

double gettinc_(void) {
    VKRSystem *s = GetGlobalSystem();
    return s ? s->tinc : 0.0;
}

// Returns -1 for a nonpositive step, 1 when the maximum step was lowered, and 0 otherwise, because
// a larger step never raises it.
int setmaxstep_(double *h) {
    if (*h <= 0.0) {
        vkrfprintf(stderr, "Invalid value for maximum time step in setmaxstep\n");
        return -1;
    }
    SimOptions *o = currentOptions();
    if (o && *h < o->maxStep) {
        o->maxStep = *h;
        return 1;
    }
    return 0;
}

void setintol_(double *tolerance, int *type) {
    bool bad = false;
    if (*tolerance <= 0.0) {
        vkrfprintf(stderr, "Invalid value for error tolerance in setintol\n");
        bad = true;
    }
    // Both checks run before returning, so both messages can appear for one call.
    if (*type < 0 || *type > 2) {
        vkrfprintf(stderr, "Invalid value error test in setintol\n");
        bad = true;
    }
    if (bad) return;
    SimOptions *o = currentOptions();
    if (!o) return;
    o->tolerance = *tolerance;
    o->errorType = *type;
}

void MapToleranceWithError(VKRSystem *system, double *absolute, double *relative, int type) {
    mapTolerance(system->options->tolerance, absolute, relative, type);
}

void CheckSimParams(VKRSystem *system, double *absolute, double *relative, double *maxStep) {
    MapToleranceWithError(system, absolute, relative, system->options->errorType);
    // The maximum step is only clamped downward.
    if (*maxStep > system->options->maxStep) *maxStep = system->options->maxStep;
}

// Any failed check prints its message and exits the process. A valid mode fills override slot i
// from the global tolerance.
void EnforceErrorMode_(double *state, int mode) {
    VKRSystem *s = GetGlobalSystem();
    if (!s) {
        vkrfprintf(stderr, "no structure to record error tst. Exiting ! \n");
        VkrExit(1);
    }
    int i = GetStateVarIndex(state);
    if (i < 0) {
        vkrfprintf(stderr, "Unable to locate given variable in state array\n");
        vkrfprintf(stderr, "while trying to enforce error test mode.\n");
        VkrExit(1);
    }
    if (mode < 0 || mode > 2) {
        vkrfprintf(stderr, "Trying to enforce invalid mode for error test and var. rank %d.\n", i);
        vkrfprintf(stderr, "Valid values are 0:mixed, 1:relative, 2:absolute.\n");
        VkrExit(1);
    }
    mapTolerance(s->options->tolerance, &s->atolOverride[i], &s->rtolOverride[i], mode);
}

// Override pairs come only from slots below nUnknowns. Mode 1 gives (1e-16, tol) and mode 2 gives
// (tol, 0), both of which pass the positive test. An all-zero slot, or any index past nUnknowns,
// takes the default mapping instead.
int AssignTolerances(VKRSystem *system, double absolute[], double relative[], int n) {
    for (int i = 0; i < n; ++i) {
        double a = 0.0, r = 0.0;
        if (i < system->nUnknowns) {
            a = system->atolOverride[i];
            r = system->rtolOverride[i];
        }
        if ((a > r ? a : r) > 0.0) {
            absolute[i] = a;
            relative[i] = r;
        } else {
            MapToleranceWithError(system, &absolute[i], &relative[i], system->options->errorType);
        }
    }
    return n;
}

void EnforceVKRInitStep(double h) {
    vkrfprintf(stdout, "Setting time stepping initial value to %g...\n", h);
    VKRSystem *s = GetGlobalSystem();
    if (s) s->initStep = h;
}

double getVKRInitStep(VKRSystem *system) { return system->initStep; }

void EnableMinDisHan(VKRSystem *system) { system->options->minDisHan = 1; }

int isMinDisHan(VKRSystem *system) { return system->options->minDisHan; }

// Acts only once a new interval has been recorded and tout lies more than one interval past t.
// Then tout steps back by whole intervals until it is within tinc + margin of t: with t = 0, tinc
// = 1, margin 0, a tout of 3 ends at 1.
void UpgradeTout(VKRSystem *system, double t, double *tinc, double *tout, double margin) {
    *tinc = system->tinc;
    if (!(*tinc > 0.0)) {
        vkrfprintf(stderr, "\nIllegal communication interval detected (%g).\n", *tinc);
        vkrfprintf(stderr, "Value should be positive.\n");
        VkrExit(1);
    }
    if (*tout - t > *tinc && system->tincChanged) {
        double excess = (*tout - t - *tinc - margin) / *tinc;
        if (excess > kMaxPullBackSteps) {
            // If that many steps would reach t or earlier, t + tinc is used instead.
            double pulled = *tout - floor(excess) * *tinc;
            *tout = pulled > t ? pulled : t + *tinc;
        }
        while (*tout - t > *tinc + margin) {
            double before = *tout;
            *tout -= *tinc;
            // When tout is so large that subtracting tinc leaves it unchanged, the loop cannot
            // progress, so tout falls back to t + tinc.
            if (*tout == before) {
                *tout = t + *tinc;
                break;
            }
        }
    }
    // Cleared on every call, so later calls leave tout alone until recordtinc_ runs again.
    system->tincChanged = 0;
}

// With settings[0] == 1 the values come from the options copy; otherwise they are built from
// settings and inputs. results[7] is settings[10] in both cases.
void setcosimrunparams(const int *settings, int results[8], const double inputs[3],
                       double outputs[3]) {
    if (settings[0] == 1) {
        VKRSystem *s = GetGlobalSystem();
        const SimOptions *c = s ? s->optionsCopy : nullptr;
        // A copy whose tolerance is 0 is handled as absent.
        if (!c || c->tolerance == 0.0) {
            vkrfprintf(stderr,
                       "Impossible to load master run parameters when using this cosimulation\n");
            vkrfprintf(stderr, "interface. Change slave settings to use local run parameters.\n");
            VkrExit(1);
        }
        results[0] = c->errorType;
        results[1] = c->monitor;
        results[2] = c->discPrintout;
        results[3] = c->statistics;
        results[4] = c->maxStepLimited;
        results[5] = 0;
        // The copied run-type word has its stabilizing bit cleared.
        results[6] = c->runType & ~VKR_RUN_STABILIZING;
        outputs[0] = c->maxStep;
        outputs[1] = c->printInterval;
        outputs[2] = c->tolerance;
    } else {
        // settings[1] is offset by one: 2 gives error type 1.
        results[0] = settings[1] - 1;
        results[1] = 0;
        results[2] = settings[2] == 1;
        results[3] = settings[4] == 1;
        results[4] = settings[5] != 1;
        results[5] = 0;
        // The word always has the dynamic bit, plus 1, 2, 256 and 16 for the settings that equal
        // 1.
        int word = VKR_RUN_DYNAMIC;
        if (settings[6] == 1) word += 1;
        if (settings[7] == 1) word += 2;
        if (settings[8] == 1) word += 256;
        if (settings[9] == 1) word += 16;
        results[6] = word;
        // inputs are ordered print interval, tolerance, maximum step; outputs are ordered maximum
        // step, print interval, tolerance.
        outputs[0] = inputs[2];
        outputs[1] = inputs[0];
        outputs[2] = inputs[1];
    }
    results[7] = settings[10];
}

}  // extern "C"
