// Host export layer.
#include "interfaces/plxrunner/vkr_plxrunner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/vkr_cnumbers.h"
#include "runtime/vkr_filenames.h"
#include "runtime/vkr_fileopen.h"
#include "runtime/vkr_lifecycle.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_model.h"
#include "runtime/vkr_options.h"
#include "runtime/vkr_paramload.h"
#include "runtime/vkr_pathsplit.h"
#include "runtime/vkr_results.h"
#include "runtime/vkr_runflags.h"

namespace {

// The one system every export acts on. It is created by instantiateOnDemand and handed to
// TelvixRelease by VKRSignalModelUnload.
VKRSystem *PXRVkrSystem = nullptr;
// Set by _setProviderHookC. While it is non-null, OutputResultsPlxRunner forwards each record to
// it.
ResultsDispatcher *resultsDispatcher = nullptr;
// Reused from record to record: it grows to nVars + 1 doubles and never shrinks.
std::vector<double> outputBuffer;
ChannelsRedirector *channelsRedirector = nullptr;
// Holds formatted console text for the redirector. It is sized to 256 bytes on first use and grows
// as needed.
std::vector<char> textBuffer;

// Runs an export's work; a stop or any other exception outside an armed
// operation becomes the export's own failure value.
template <typename R, typename Work>
R guarded(R onFailure, Work &&work) noexcept
{
    // The catch-all, together with noexcept, keeps every exception inside the export so none
    // crosses the C boundary.
    try {
        return work();
    } catch (...) {
        return onFailure;
    }
}

unsigned state() { return TelvixGetState(PXRVkrSystem); }

// Only the first call creates the system; later calls return at once, even with setupSystem true.
// PXRsetupsystem runs only when this call created the system and it reached the instantiated
// state.
void instantiateOnDemand(bool setupSystem)
{
    if (PXRVkrSystem) return;
    TelvixInstantiate(&PXRVkrSystem);
    if (setupSystem && state() == VKR_STATE_INSTANTIATED) PXRsetupsystem(PXRVkrSystem);
}

void setUpIfNeeded()
{
    // Only an instantiated system is advanced. Any other state is left as it is, so callers check
    // state() afterwards.
    if (state() == VKR_STATE_INSTANTIATED) TelvixSetUp(PXRVkrSystem, 0);
}

// A host path taken while the system is only instantiated: apply receives
// the folder before its last backslash, or without one before its last '/'
// (NULL without separator; the root for one that opens the path), and what
// follows.
template <typename Apply>
void takeHostPath(const char *path, Apply &&apply)
{
    guarded(0, [&] {
        instantiateOnDemand(true);
        // The lambda returns an int only because guarded needs a failure value; the result is
        // discarded.
        if (!path || state() != VKR_STATE_INSTANTIATED) return 0;
        const size_t cut = vkr::pathsplit::hostCut(path);
        if (cut == vkr::pathsplit::kNoCut) {
            apply(nullptr, path);
        } else {
            const std::string dir = vkr::pathsplit::folderBefore(path, cut);
            // cut + 1 skips the separator itself, so apply receives the name without it.
            apply(dir.c_str(), path + cut + 1);
        }
        return 0;
    });
}

// Results of the option exports: the item's result in the set-up state,
// otherwise the state (0 without a system).
template <typename Work>
int optionExport(Work &&work)
{
    return guarded(-1, [&] {
        setUpIfNeeded();
        unsigned st = state();
        // In any state other than set-up, the state code itself is returned and the item is never
        // touched.
        if (st != VKR_STATE_SETUP) return int(st);
        return work(PXRVkrSystem);
    });
}

// Parameter and global-parameter changes: an instantiated system is set up
// first; which later states take the change is the lifecycle's decision.
template <typename Work>
int changeExport(Work &&work)
{
    return guarded(0, [&] {
        if (!PXRVkrSystem) return 0;
        setUpIfNeeded();
        // The Telvix calls return 0 on success, while these exports return 1 on success and 0 on
        // failure.
        return work(PXRVkrSystem) == 0 ? 1 : 0;
    });
}

// A number a run cannot use is refused with a message naming the export.
bool finiteArgument(const char *exportName, const char *what, double value)
{
    // Both NaN and the infinities are refused.
    if (std::isfinite(value)) return true;
    vkrfprintf(stderr, "%s: the %s (%g) is not a finite number.\n", exportName, what, value);
    return false;
}

// A step or print interval must split the run into a number of pieces that
// a double still counts one by one.
bool countable(const char *exportName, const char *what, double start, double piece)
{
    const double finalTime = PXRVkrSystem->options->finalTime;
    const double run = finalTime - start;
    // A non-finite or non-positive run, or a piece that is not positive or is NaN, passes here;
    // only an overlong count is refused. For example, a run of 1e10 in pieces of 1e-7 is 1e17
    // pieces, above 2^53, so it is refused.
    if (!std::isfinite(run) || run <= 0.0 || !(piece > 0.0)) return true;
    if (run / piece <= 9007199254740992.0) return true;  // 2^53
    vkrfprintf(stderr, "%s: the %s (%g) divides the run from %g to %g into more pieces than can be counted.\n",
               exportName, what, piece, start, finalTime);
    return false;
}

int unexpected(const char *name)
{
    // Returns what vkrfprintf returns, which the VKR_UNEXPECTED_PRINT exports pass on; the others
    // discard it.
    return guarded(0, [name] { return vkrfprintf(stderr, "Unexpected call to %s...\n", name); });
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- run exports

int PLXRUNInitModel(double start, double printInterval, double maxStep, double tolerance,
                    int errorType, int monitor, int discPrintout, int statistics,
                    unsigned runBits, int maxStepLimited, double, double *inputs,
                    double *outputs)
{
    // Returns 0 on success and 1 on failure, the opposite of the parameter exports.
    return guarded(1, [&] {
        if (!PXRVkrSystem) return 1;
        setUpIfNeeded();
        if (state() != VKR_STATE_SETUP) return 1;
        const char *name = "PLXRUNInitModel";
        // For the count check, only the size of the print interval matters; its sign is ignored.
        if (!finiteArgument(name, "start time", start) || !finiteArgument(name, "print interval", printInterval) ||
            !finiteArgument(name, "maximum step", maxStep) || !finiteArgument(name, "tolerance", tolerance) ||
            !countable(name, "print interval", start, std::fabs(printInterval)))
            return 1;
        VKRSystem *s = PXRVkrSystem;
        if (TelvixSetParamAsInitModel(s, start, printInterval, maxStep, tolerance, errorType,
                                      monitor, discPrintout, statistics, runBits,
                                      maxStepLimited) != 0)
            return 1;
        // The steps run in order: parameters, initialisation, then the start-time computation. The
        // first nonzero result stops the sequence with 1.
        if (TelvixInitialize(s) != 0) return 1;
        return TelvixComputeAtTstart(s, inputs, outputs) == 0 ? 0 : 1;
    });
}

int PLXRUNdoAStep2(double endTime, double, double *inputs, double *outputs)
{
    return guarded(1, [&] {
        VKRSystem *s = PXRVkrSystem;
        if (!s) return 1;
        if (!finiteArgument("PLXRUNdoAStep2", "end time", endTime)) return 1;
        // A finished run takes no more steps; the host is told, not only refused.
        if (state() == VKR_STATE_FINISHED) {
            vkrfprintf(stderr, "PLXRUNdoAStep2: the run has ended; the step to %g is not taken.\n", endTime);
            return 1;
        }
        // A system that is initialized but not yet computed at the start, as
        // VKRSetUpFixedStepSolver2 leaves it, is first computed at the start before this step.
        if (state() == VKR_STATE_INITIALIZED &&
            TelvixComputeAtTstart(s, inputs, outputs) != 0)
            return 1;
        return TelvixStep(s, 1, endTime, inputs, outputs) == 0 ? 0 : 1;
    });
}

int PLXRUNTerminate(void)
{
    return guarded(1, [] {
        if (!PXRVkrSystem) return 0;
        int r = TelvixTerminate(PXRVkrSystem);
        // A result of -1 from TelvixTerminate is reported as success, just like 0.
        return r == 0 || r == -1 ? 0 : 1;
    });
}

int VKRSetUpFixedStepSolver2(double start, double, unsigned runBits, int method, int order,
                             double step, double printInterval)
{
    return guarded(1, [&] {
        if (!PXRVkrSystem) return 1;
        setUpIfNeeded();
        if (state() != VKR_STATE_SETUP) return 1;
        // Messages from both fixed-step entry points carry this name, without the 2.
        const char *name = "VKRSetUpFixedStepSolver";
        if (!finiteArgument(name, "start time", start) || !finiteArgument(name, "step", step) ||
            !finiteArgument(name, "print interval", printInterval))
            return 1;
        // This test also refuses zero. The explicit check is needed because countable lets a
        // non-positive piece through.
        if (!(step > 0.0)) {
            vkrfprintf(stderr, "%s: the step (%g) is not positive.\n", name, step);
            return 1;
        }
        if (!countable(name, "step", start, step) || !countable(name, "print interval", start, std::fabs(printInterval)))
            return 1;
        VKRSystem *s = PXRVkrSystem;
        if (TelvixSetParamAsFixedStep(s, start, runBits, method, order, step, printInterval) != 0)
            return 1;
        return TelvixInitialize(s) == 0 ? 0 : 1;
    });
}

int VKRSetUpFixedStepSolver(double start, double notRead, int method, int order, double step,
                            double printInterval)
{
    // The older entry point passes no run bits.
    return VKRSetUpFixedStepSolver2(start, notRead, 0u, method, order, step, printInterval);
}

int VKRRequestSimulationInterupt(void)
{
    return guarded(-1, [] { return TelvixRequestRunInterrupt(PXRVkrSystem); });
}

int VKRSignalModelUnload(void)
{
    return guarded(-1, [] { return TelvixRelease(&PXRVkrSystem); });
}

// ---------------------------------------------------------- parameter exports

int VKRSetParam_int(int index, int value)
{
    return changeExport(
        [&](VKRSystem *s) { return TelvixSetIntParamValue(s, 1, &index, &value); });
}

int VKRSetParam_double(int index, double value)
{
    // The value is checked before changeExport, so a refused value never advances an instantiated
    // system to set-up.
    if (!guarded(false, [&] { return finiteArgument("VKRSetParam_double", "value", value); })) return 0;
    return changeExport(
        [&](VKRSystem *s) { return TelvixSetDoubleParamValue(s, 1, &index, &value); });
}

int VKRSetParam_string(int index, const char *value)
{
    return changeExport(
        [&](VKRSystem *s) { return TelvixSetStringParamValue(s, 1, &index, &value); });
}

int VKRGetParam_int(int index, int *value)
{
    // Unlike the change exports, the getters neither set the system up nor check that it exists.
    return guarded(0, [&] {
        return TelvixGetIntParamValue(PXRVkrSystem, 1, &index, value) == 0 ? 1 : 0;
    });
}

int VKRGetParam_double(int index, double *value)
{
    return guarded(0, [&] {
        return TelvixGetDoubleParamValue(PXRVkrSystem, 1, &index, value) == 0 ? 1 : 0;
    });
}

int VKRGetParam_string(int index, char **value)
{
    return guarded(0, [&] {
        return TelvixGetStringParamValue(PXRVkrSystem, 1, &index, value) == 0 ? 1 : 0;
    });
}

int VKRGetParam_type(int index, int *type)
{
    return guarded(0, [&] { return TelvixGetParamType(1, &index, type) == 0 ? 1 : 0; });
}

int VKRFindParamFromVariable(int var, int *index, int *category)
{
    return guarded(0, [&] {
        int kind = 0;
        // A fixed initial value maps to category 2, a state or discrete initial value to 1, and
        // any other kind to 0.
        if (TelvixFindParamFromVar(1, &var, index, &kind) != 0) return 0;
        *category = kind == VKR_PARAM_FIXED_INIT ? 2
                    : kind == VKR_PARAM_STATE_INIT || kind == VKR_PARAM_DISC_INIT ? 1
                                                                                   : 0;
        return 1;
    });
}

int VKRChangeOrAddRealGlobalParamValue(const char *name, double value)
{
    if (!guarded(false, [&] { return finiteArgument("VKRChangeOrAddRealGlobalParamValue", "value", value); }))
        return 0;
    return changeExport(
        [&](VKRSystem *s) { return TelvixSetDoubleGlobalParamValue(s, 1, &name, &value); });
}

int VKRChangeOrAddIntGlobalParamValue(const char *name, int value)
{
    return changeExport(
        [&](VKRSystem *s) { return TelvixSetIntGlobalParamValue(s, 1, &name, &value); });
}

int VKRChangeOrAddTextGlobalParamValue(const char *name, const char *value)
{
    return changeExport(
        [&](VKRSystem *s) { return TelvixSetStringGlobalParamValue(s, 1, &name, &value); });
}

// ------------------------------------------------------ option and name exports

int VKRSetFinalTime(double t)
{
    return guarded(0, [t] {
        if (!finiteArgument("VKRSetFinalTime", "final time", t)) return 0;
        // Without PXRsetupsystem, no results store is built here. The export returns 1 only when
        // the final time was set.
        instantiateOnDemand(false);
        setUpIfNeeded();
        if (state() != VKR_STATE_SETUP) return 0;
        TelvixSetFinalTime(PXRVkrSystem, t);
        return 1;
    });
}

int VKRDisableOptimizedSolver(int flag)
{
    return optionExport([flag](VKRSystem *s) { return TelvixSetStdItem(s, 64, flag); });
}

int VKRSetStabilizingOptions(unsigned bits)
{
    return optionExport([bits](VKRSystem *s) {
        // Bit 0 goes to item 4 as 0 or 1, and bit 1 goes to item 8 as 0 or 2. For example, bits =
        // 3 sets them to 1 and 2. Only item 8's result is returned.
        TelvixSetStdItem(s, 4, int(bits & 1u));
        return TelvixSetStdItem(s, 8, int(bits & 2u));
    });
}

int VKRSetMinDisHanOption(int flag)
{
    return optionExport([flag](VKRSystem *s) { return TelvixSetStdItem(s, 32, flag); });
}

int VKRWorkingDir(const char *directory)
{
    return guarded(-1, [directory] {
        instantiateOnDemand(false);
        unsigned st = state();
        // Directories are accepted only while the system is instantiated, and the same directory
        // serves for input and output. In any other state the state code is returned.
        if (st != VKR_STATE_INSTANTIATED) return int(st);
        TelvixSetInputDir(PXRVkrSystem, directory);
        return TelvixSetOutputDir(PXRVkrSystem, directory);
    });
}

void _constructFileNames(const char *modelPath, const char *extension)
{
    // Following takeHostPath, a path such as C:\models\pump.mdl gives the folder C:\models as
    // input directory and pump.mdl as base name.
    takeHostPath(modelPath, [extension](const char *dir, const char *base) {
        TelvixSetInputDir(PXRVkrSystem, dir);
        TelvixSetBaseFilesName(PXRVkrSystem, base, extension);
    });
}

void _changeResultFileName(const char *resultsPath)
{
    takeHostPath(resultsPath, [](const char *dir, const char *name) {
        // Records sent to a device or a FIFO (/dev/null) leave the run's
        // other files (performance log, error counts, linearisations) where
        // they would be without it: nothing is written beside the device.
        std::string path = std::string(dir ? dir : ".") + "/" + name;
        // With no folder, "." is used. Backslashes become '/' before the stream test, so a path
        // such as \dev\null is seen as /dev/null.
        std::replace(path.begin(), path.end(), '\\', '/');
        if (vkr::namesStream(path.c_str())) {
            TelvixSetResultFilesName(PXRVkrSystem, path.c_str());
            return;
        }
        TelvixSetOutputDir(PXRVkrSystem, dir);
        TelvixSetResultFilesName(PXRVkrSystem, name);
    });
}

// ------------------------------------------------- information and hook exports

int VKRGetTemplateVersion(void) { return TelvixGetVersion(); }

int VKRInitSizes(int *inputs, int *outputs, int *states, int *reserved)
{
    return VKRGetSizes(inputs, outputs, states, reserved);
}

int VKRGetSizes(int *inputs, int *outputs, int *states, int *reserved)
{
    TelvixGetModelInfo(inputs, outputs, states, reserved);
    return 1;
}

int VKRGetErrorMsg(int code, char *buffer, int size)
{
    return guarded(1, [&] {
        // With a null buffer or a non-positive size, nothing is written and 1 is still returned.
        if (!buffer || size <= 0) return 1;
        // No system, or none built yet: an empty name, never a NULL one.
        const char *name = GetGlobalSystem() ? GetDataFileName() : nullptr;
        if (!name) name = "";
        switch (code) {
        // snprintf truncates to size - 1 characters and always terminates, so a short buffer gets
        // a cut message, never an overrun.
        case 1: std::snprintf(buffer, size_t(size), "No error."); break;
        case -1: std::snprintf(buffer, size_t(size), "Unable to open %s.", name); break;
        case -2: std::snprintf(buffer, size_t(size), "Error occured while reading %s.", name); break;
        case -3: std::snprintf(buffer, size_t(size), "Invalid parameter index."); break;
        case -4: std::snprintf(buffer, size_t(size), "Unexpected parameter type."); break;
        case -5:
            std::snprintf(buffer, size_t(size), "Failed to get parameter value from %s.", name);
            break;
        default:
            // The data-file loader's own codes carry at most the data-file name.
            if (const char *format = VkrParamLoadErrorFormat(code))
                std::snprintf(buffer, size_t(size), format, name);
            else
                std::snprintf(buffer, size_t(size), "Unknown error");
            break;
        }
        return 1;
    });
}

int VKRInstallfprintf(void)
{
    // Installs the redirecting printer and always reports 1.
    vkrInstallFprintf(vkrredirectfprintf);
    return 1;
}

int _setProviderHookC(ResultsDispatcher *dispatcher)
{
    return guarded(0, [dispatcher] {
        // The dispatcher is stored before the state check, so it is kept even when a
        // non-instantiated state is returned. In that case the writer is not switched here.
        resultsDispatcher = dispatcher;
        if (!dispatcher) {
            // Without a dispatcher the records go to the results file again
            // instead of being dropped.
            if (PXRVkrSystem && PXRVkrSystem->resWriter == OutputResultsPlxRunner)
                PXRVkrSystem->resWriter = VKRResOutputResults;
            return 0;
        }
        instantiateOnDemand(true);
        unsigned st = state();
        if (st != VKR_STATE_INSTANTIATED) return int(st);
        PXRVkrSystem->resWriter = OutputResultsPlxRunner;
        return 1;
    });
}

int _setChannelsRedirector(ChannelsRedirector *redirector)
{
    return guarded(0, [redirector] {
        // The redirector and printer are installed before the state check, so console text is
        // redirected in every state. Only the pipe-reader entry requires the instantiated state.
        channelsRedirector = redirector;
        vkrInstallFprintf(vkrredirectfprintf);
        instantiateOnDemand(true);
        unsigned st = state();
        if (st != VKR_STATE_INSTANTIATED) return int(st);
        // Stores the address of activatePipeReadingThread under this name in the system's data
        // store.
        VkrNewDataStore(PXRVkrSystem, "Activate_Pipe_Reading_Thread", 0,
                        reinterpret_cast<void *>(&activatePipeReadingThread));
        return 1;
    });
}

// ------------------------------------------------------- unexpected calls

// Each reports its own name; the first nine then return 1, the others the
// print result.
#define VKR_UNEXPECTED(name)      \
    int name(void)                \
    {                             \
        unexpected(#name);        \
        return 1;                 \
    }
#define VKR_UNEXPECTED_PRINT(name) \
    int name(void) { return unexpected(#name); }

// These nine report their name and return 1, whatever the print returned.
VKR_UNEXPECTED(VKRInputs)
VKR_UNEXPECTED(VKROutputs)
VKR_UNEXPECTED(VKRdoAStep)
VKR_UNEXPECTED(VKRdoAStep2)
VKR_UNEXPECTED(VKRInitializeConditions)
VKR_UNEXPECTED(VKRLoadParameters)
VKR_UNEXPECTED(VKRGetDisplayVariableValues)
VKR_UNEXPECTED(VKRModelGetInputVariables)
VKR_UNEXPECTED(VKRModelGetOutputVariables)
VKR_UNEXPECTED_PRINT(VKRTerminate)
VKR_UNEXPECTED_PRINT(VKRDerivatives)
VKR_UNEXPECTED_PRINT(VKRModelFreeVariableLablesAndUnits)

#undef VKR_UNEXPECTED
#undef VKR_UNEXPECTED_PRINT

// ------------------------------------------------------------ internals

void PXRsetupsystem(VKRSystem *s)
{
    if (!s) return;
    // The results store is built at most once, sized by nVars, and takes its disabled flag from
    // the options when they exist.
    if (!s->results && s->resConstructor) {
        s->results = s->resConstructor(s->nVars);
        if (s->results && s->options) s->results->disabled = s->options->resultsDisabled;
    }
    // The writer is switched only while a dispatcher is set; otherwise the system's own writer
    // stays.
    if (resultsDispatcher) s->resWriter = OutputResultsPlxRunner;
}

void OutputResultsPlxRunner(VKRSystem *s, double t)
{
    if (!resultsDispatcher) return;
    // Slot 0 holds the time and slots 1 to nVars hold the variables. For example, nVars = 3 makes
    // a record of 4 doubles.
    size_t count = size_t(s->nVars) + 1;
    if (outputBuffer.size() < count) outputBuffer.resize(count);
    outputBuffer[0] = t;
    for (int i = 0; i < s->nVars; i++) outputBuffer[size_t(i) + 1] = s->vars[i];
    // When staborcs_ is true the record is not dispatched, but the time line is still printed
    // unless the monitor is 2 or a stabilising run is in progress.
    if (!staborcs_()) resultsDispatcher->dispatch(resultsDispatcher, outputBuffer.data(), int(count));
    if (s->options->monitor != 2 && !isstabrun_()) vkrfprintf(stdout, "Time = %g\n", t);
}

int vkrredirectfprintf(FILE *stream, const char *format, va_list args)
{
    // Files are always written; only console text goes to the redirector.
    // Numbers are formatted the same in every locale, and the redirector is
    // called under the host's own.
    if (stream != stdout && stream != stderr) {
        // The CNumbers object lives only for the vfprintf call, so the formatting happens under
        // its number rules.
        const vkr::CNumbers c;
        return std::vfprintf(stream, format, args);
    }
    // With no redirector, console text is dropped and 0 is returned.
    if (!channelsRedirector) return 0;
    if (textBuffer.empty()) textBuffer.resize(256);
    int len;
    for (;;) {
        const vkr::CNumbers c;
        va_list copy;
        // A fresh copy is taken each pass because vsnprintf consumes the va_list it is given, and
        // args must stay usable for a retry.
        va_copy(copy, args);
        len = std::vsnprintf(textBuffer.data(), textBuffer.size(), format, copy);
        va_end(copy);
        if (len < 0) return len;
        // len excludes the terminator, so the text fits only when len is below the buffer size.
        if (size_t(len) < textBuffer.size()) break;
        // For example, a buffer of 256 with len 600 gives 513, which is raised to 601; the next
        // pass then fits.
        size_t grown = 2 * textBuffer.size() + 1;
        if (grown < size_t(len) + 1) grown = size_t(len) + 1;
        textBuffer.resize(grown);
    }
    // stdout goes to channel 1 and stderr to channel 2.
    channelsRedirector->write(channelsRedirector, stream == stdout ? 1 : 2, textBuffer.data());
    return len;
}

int activatePipeReadingThread(intptr_t handle, int channel)
{
    // Returns 0 when there is no redirector or it has no pipe reader.
    if (!channelsRedirector || !channelsRedirector->startPipeReader) return 0;
    return channelsRedirector->startPipeReader(channelsRedirector, handle, channel);
}

// Returns value unchanged; the system and the time are ignored.
int localOutputResults(VKRSystem *, double, int value) { return value; }

}  // extern "C"
