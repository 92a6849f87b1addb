// vkrhost: a small simulation host. Loads a model library, optionally
// installs a results dispatcher and a channels redirector, names the model's
// files, sets it up, initialises it, steps it to the final time one
// communication interval at a time (or until the model ends the run),
// terminates and unloads it.
#include <dlfcn.h>
#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "interfaces/plxrunner/vkr_plxrunner.h"
#include "runtime/vkr_model.h"

namespace {

const char *const usage =
    "Usage: vkrhost [OPTION]... LIBRARY\n"
    "Simulate the model held by the model library LIBRARY.\n"
    "\n"
    "Files:\n"
    "  -m, --model-path=PATH     directory and base name of the model's input files\n"
    "                            (PATH.sim, PATH.data, ...)\n"
    "  -x, --extension=EXT       batch extension of the input and output files\n"
    "  -w, --workdir=DIR         input and output directory (instead of --model-path)\n"
    "  -r, --results=PATH        results file (default: in the output directory)\n"
    "\n"
    "Run:\n"
    "  -s, --start=T             start time (default 0)\n"
    "  -e, --final-time=T        final time (default 1)\n"
    "  -i, --interval=H          communication and print interval (default 0.01)\n"
    "  -f, --fixed-step          fixed-step solver instead of the variable-step one\n"
    "      --method=ab|rk        fixed-step method: Adams-Bashforth or Runge-Kutta (default ab)\n"
    "      --order=N             fixed-step order (default 2)\n"
    "      --step=H              fixed step (default 0.001)\n"
    "      --max-step=H          largest variable step (default: the interval)\n"
    "      --tolerance=TOL       variable-step error tolerance (default 1e-6)\n"
    "      --run-type=KIND       variable-step run: stabilizing, dynamic, or both (a\n"
    "                            stabilizing run, then the dynamic run from its state);\n"
    "                            default: the choice of the option file\n"
    "      --monitor             print \"Time = \" at every print time\n"
    "      --statistics          print the run statistics of the variable-step solver\n"
    "\n"
    "Host objects:\n"
    "  -d, --dispatch=FILE       install a results dispatcher writing each record (time and\n"
    "                            every variable) as a line of FILE, after a header line\n"
    "                            naming the columns: time, then TYPE.instance.name, or the\n"
    "                            variable's number when the model does not describe it\n"
    "  -c, --redirect            install a channels redirector; the library's text then\n"
    "                            reaches standard output and standard error through it\n"
    "\n"
    "  -h, --help                display this help and exit\n"
    "\n"
    "Exit status: 0 when every call succeeded (also when the model ended the run\n"
    "before the final time), 1 when a call of the library failed, 2 for a usage\n"
    "error or a library that cannot be loaded.\n";

struct Options {
    const char *library = nullptr;
    const char *modelPath = nullptr;
    const char *extension = nullptr;
    const char *workdir = nullptr;
    const char *results = nullptr;
    const char *dispatchFile = nullptr;
    bool redirect = false;
    bool fixedStep = false;
    bool monitor = false;
    bool statistics = false;
    int method = 1;
    int order = 2;
    double step = 0.001;
    double start = 0.0;
    double finalTime = 1.0;
    double interval = 0.01;
    double maxStep = 0.0;
    double tolerance = 1e-6;
    // Bit values 4 (stabilizing) and 8 (dynamic) of the run bits; 0 keeps
    // the option file's choice.
    unsigned runKind = 0;
};

// A value as long as a whole file would bury the message: the first
// characters stand for it.
std::string shortened(const char *text)
{
    const size_t shown = 40;
    size_t length = std::strlen(text);
    if (length <= shown + 3) return std::string("'") + text + "'";
    return "'" + std::string(text, shown) + "...' (" + std::to_string(length) + " characters)";
}

[[noreturn]] void usageError(const char *message, const char *arg = nullptr)
{
    if (arg)
        std::fprintf(stderr, "vkrhost: %s %s\n", message, shortened(arg).c_str());
    else
        std::fprintf(stderr, "vkrhost: %s\n", message);
    std::fprintf(stderr, "Try 'vkrhost --help' for more information.\n");
    std::exit(2);
}

double number(const char *text, const char *option)
{
    char *end = nullptr;
    errno = 0;
    double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(v))
        usageError((std::string("invalid number for ") + option + ":").c_str(), text);
    return v;
}

int integer(const char *text, const char *option)
{
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || v < 1 || v > 100)
        usageError((std::string("invalid integer for ") + option + ":").c_str(), text);
    return int(v);
}

constexpr int kFinished = 16;  // lifecycle state of a run that has ended
constexpr double kMaxIntervals = 1e9;
constexpr double kMaxSteps = 9007199254740992.0;  // 2^53: steps a double still counts

// Refuses a run that holds more pieces than can be taken one by one.
void checkCount(double start, double end, double piece, const char *what, double most)
{
    if ((end - start) / piece <= most) return;
    char text[200];
    std::snprintf(text, sizeof text, "the run from %g to %g holds more than %g %s of %g", start, end, most, what,
                  piece);
    usageError(text);
}

Options parse(int argc, char **argv)
{
    enum { METHOD = 256, ORDER, STEP, MAX_STEP, TOLERANCE, MONITOR, STATISTICS, RUN_TYPE };
    static const option longOptions[] = {
        {"model-path", required_argument, nullptr, 'm'},
        {"extension", required_argument, nullptr, 'x'},
        {"workdir", required_argument, nullptr, 'w'},
        {"results", required_argument, nullptr, 'r'},
        {"start", required_argument, nullptr, 's'},
        {"final-time", required_argument, nullptr, 'e'},
        {"interval", required_argument, nullptr, 'i'},
        {"fixed-step", no_argument, nullptr, 'f'},
        {"method", required_argument, nullptr, METHOD},
        {"order", required_argument, nullptr, ORDER},
        {"step", required_argument, nullptr, STEP},
        {"max-step", required_argument, nullptr, MAX_STEP},
        {"tolerance", required_argument, nullptr, TOLERANCE},
        {"run-type", required_argument, nullptr, RUN_TYPE},
        {"monitor", no_argument, nullptr, MONITOR},
        {"statistics", no_argument, nullptr, STATISTICS},
        {"dispatch", required_argument, nullptr, 'd'},
        {"redirect", no_argument, nullptr, 'c'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    static const char shortOptions[] = ":m:x:w:r:s:e:i:fd:ch";
    Options o;
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, shortOptions, longOptions, nullptr)) != -1) {
        switch (c) {
        case 'm': o.modelPath = optarg; break;
        case 'x': o.extension = optarg; break;
        case 'w': o.workdir = optarg; break;
        case 'r': o.results = optarg; break;
        case 's': o.start = number(optarg, "--start"); break;
        case 'e': o.finalTime = number(optarg, "--final-time"); break;
        case 'i': o.interval = number(optarg, "--interval"); break;
        case 'f': o.fixedStep = true; break;
        case METHOD:
            if (std::strcmp(optarg, "ab") == 0)
                o.method = 1;
            else if (std::strcmp(optarg, "rk") == 0)
                o.method = 2;
            else
                usageError("invalid method (ab or rk):", optarg);
            break;
        case ORDER: o.order = integer(optarg, "--order"); break;
        case STEP: o.step = number(optarg, "--step"); break;
        case MAX_STEP: o.maxStep = number(optarg, "--max-step"); break;
        case TOLERANCE: o.tolerance = number(optarg, "--tolerance"); break;
        case RUN_TYPE:
            if (std::strcmp(optarg, "stabilizing") == 0)
                o.runKind = 4;
            else if (std::strcmp(optarg, "dynamic") == 0)
                o.runKind = 8;
            else if (std::strcmp(optarg, "both") == 0)
                o.runKind = 4 | 8;
            else
                usageError("invalid run type (stabilizing, dynamic or both):", optarg);
            break;
        case MONITOR: o.monitor = true; break;
        case STATISTICS: o.statistics = true; break;
        case 'd': o.dispatchFile = optarg; break;
        case 'c': o.redirect = true; break;
        case 'h': std::fputs(usage, stdout); std::exit(0);
        case ':': usageError("option requires an argument:", argv[optind - 1]);
        default:
            // An unknown letter inside a group such as -fq: getopt has not
            // moved past the group yet, so only the letter names it.
            if (optopt > 0 && optopt < 256 &&
                (optopt == ':' || !std::strchr(shortOptions, optopt))) {
                const char letter[] = {'-', char(optopt), '\0'};
                usageError("unrecognized option", letter);
            }
            usageError("unrecognized option", argv[optind - 1]);
        }
    }
    if (optind != argc - 1) usageError(optind >= argc ? "missing LIBRARY" : "too many arguments");
    o.library = argv[optind];
    if (o.modelPath && o.workdir) usageError("--model-path and --workdir exclude each other");
    if (!(o.interval > 0)) usageError("the interval must be positive");
    if (!(o.finalTime > o.start)) usageError("the final time must lie after the start time");
    if (o.fixedStep && !(o.step > 0)) usageError("the fixed step must be positive");
    if (o.maxStep < 0) usageError("the largest step must be positive");
    if (!(o.tolerance > 0)) usageError("the tolerance must be positive");
    // The fixed-step set-up takes no run type: the option file's stays.
    if (o.fixedStep && o.runKind) usageError("--run-type applies to the variable-step solver only");
    // The host steps once per interval, and the fixed-step solver once per step.
    checkCount(o.start, o.finalTime, o.interval, "intervals", kMaxIntervals);
    if (o.fixedStep) checkCount(o.start, o.finalTime, o.step, "fixed steps", kMaxSteps);
    if (o.maxStep == 0) o.maxStep = o.interval;
    return o;
}

// ------------------------------------------------------------ host objects

FILE *dispatchStream = nullptr;
long dispatched = 0;
// Column names by variable number, from the model's descriptions; empty
// where a variable has none.
std::vector<std::string> variableNames;

void dispatchHeader(int variables)
{
    std::fputs("time", dispatchStream);
    for (int v = 0; v < variables; v++) {
        std::string name = size_t(v) < variableNames.size() ? variableNames[size_t(v)] : "";
        if (name.empty()) name = std::to_string(v);
        std::fprintf(dispatchStream, " %s", name.c_str());
    }
    std::fputc('\n', dispatchStream);
}

void dispatchRecord(ResultsDispatcher *, double *values, int count)
{
    // The record's own count sizes the header, so the two always agree.
    if (dispatched == 0) dispatchHeader(count - 1);
    for (int i = 0; i < count; i++)
        std::fprintf(dispatchStream, i ? " %.17g" : "%.17g", values[i]);
    std::fputc('\n', dispatchStream);
    dispatched++;
}

void redirectText(ChannelsRedirector *, int channel, const char *text)
{
    std::fputs(text, channel == 2 ? stderr : stdout);
}

ResultsDispatcher dispatcher = {dispatchRecord};
ChannelsRedirector redirector = {redirectText, nullptr, nullptr};

// --------------------------------------------------------- the model library

class Library {
public:
    explicit Library(const char *path)
    {
        handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            std::fprintf(stderr, "vkrhost: cannot load %s: %s\n", path, dlerror());
            std::exit(2);
        }
    }
    ~Library() { dlclose(handle_); }
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    // NULL when the library has no such symbol.
    void *find(const char *name) { return dlsym(handle_, name); }

    template <typename F>
    F get(const char *name)
    {
        void *p = dlsym(handle_, name);
        if (!p) {
            std::fprintf(stderr, "vkrhost: the library has no export %s\n", name);
            std::exit(2);
        }
        return reinterpret_cast<F>(p);
    }

private:
    void *handle_;
};

#define RESOLVE(lib, name) auto name = lib.get<decltype(&::name)>(#name)

// "TYPE.instance.name" of every described variable.
void nameVariables(Library &lib)
{
    auto def = static_cast<const ModelDef *>(lib.find("GmodelDef"));
    auto info = static_cast<const VarInfo *>(lib.find("GVarInfo"));
    if (!def || !info || def->nVars <= 0) return;
    variableNames.assign(size_t(def->nVars), std::string());
    for (int i = 0; i < def->nVarInfo; i++) {
        const VarInfo &v = info[i];
        if (v.varNum < 0 || v.varNum >= def->nVars || !v.code || !v.name) continue;
        variableNames[size_t(v.varNum)] =
            std::string(v.code) + "." + std::to_string(v.instance) + "." + v.name;
    }
}

int fail(const char *what)
{
    std::fprintf(stderr, "vkrhost: %s failed\n", what);
    return 1;
}

int run(const Options &o)
{
    Library lib(o.library);
    RESOLVE(lib, _setChannelsRedirector);
    RESOLVE(lib, _setProviderHookC);
    RESOLVE(lib, _constructFileNames);
    RESOLVE(lib, _changeResultFileName);
    RESOLVE(lib, VKRWorkingDir);
    RESOLVE(lib, VKRSetFinalTime);
    RESOLVE(lib, PLXRUNInitModel);
    RESOLVE(lib, VKRSetUpFixedStepSolver);
    RESOLVE(lib, PLXRUNdoAStep2);
    RESOLVE(lib, PLXRUNTerminate);
    RESOLVE(lib, VKRSignalModelUnload);

    if (o.redirect && _setChannelsRedirector(&redirector) != 1)
        return fail("installing the channels redirector");
    if (o.dispatchFile) {
        dispatchStream = std::fopen(o.dispatchFile, "w");
        if (!dispatchStream) {
            std::fprintf(stderr, "vkrhost: cannot write %s: %s\n", o.dispatchFile,
                         std::strerror(errno));
            return 1;
        }
        nameVariables(lib);
        if (_setProviderHookC(&dispatcher) != 1) return fail("installing the results dispatcher");
    }
    if (o.workdir && VKRWorkingDir(o.workdir) != 0) return fail("setting the working directory");
    if (o.modelPath) _constructFileNames(o.modelPath, o.extension);
    if (o.results) _changeResultFileName(o.results);

    // The first option call reads the option file and sets the model up.
    if (VKRSetFinalTime(o.finalTime) != 1) return fail("set-up (option file or final time)");

    if (o.fixedStep) {
        if (VKRSetUpFixedStepSolver(o.start, 0.0, o.method, o.order, o.step, o.interval) != 0)
            return fail("fixed-step initialisation");
    } else {
        if (PLXRUNInitModel(o.start, o.interval, o.maxStep, o.tolerance, 0, o.monitor ? 0 : 2, 0,
                            o.statistics ? 1 : 0, o.runKind, 0, 0.0, nullptr, nullptr) != 0)
            return fail("initialisation");
    }

    long steps = std::lround(std::ceil((o.finalTime - o.start) / o.interval - 1e-9));
    double t = o.start;
    long taken = 0;
    bool ended = false;
    while (taken < steps && !ended) {
        ++taken;
        t = taken == steps ? o.finalTime : o.start + double(taken) * o.interval;
        if (PLXRUNdoAStep2(t, 0.0, nullptr, nullptr) != 0) {
            std::fprintf(stderr, "vkrhost: step to t = %g failed\n", t);
            PLXRUNTerminate();
            VKRSignalModelUnload();
            return 1;
        }
        // Past set-up this export only answers with the lifecycle state; a
        // successful step that leaves the run finished is one in which the
        // model ended it (this host asks for no interrupt).
        ended = VKRWorkingDir(nullptr) == kFinished;
    }
    if (PLXRUNTerminate() != 0) return fail("terminate");
    if (VKRSignalModelUnload() != 0) return fail("unload");
    if (dispatchStream) std::fclose(dispatchStream);
    if (ended)
        std::printf("vkrhost: the model ended the run in the step to t = %g (step %ld of %ld)", t, taken,
                    steps);
    else
        std::printf("vkrhost: %ld steps to t = %g", steps, t);
    if (o.dispatchFile) std::printf(", %ld records to %s", dispatched, o.dispatchFile);
    std::printf("\n");
    return 0;
}

}  // namespace

int main(int argc, char **argv) { return run(parse(argc, argv)); }
