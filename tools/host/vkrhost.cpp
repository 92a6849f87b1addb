// vkrhost: a small simulation host. Loads a model library, optionally
// installs a results dispatcher and a channels redirector, names the model's
// files, sets it up, initialises it with the run settings of its option file
// (or those given on the command line), steps it to the final time one
// communication interval at a time (or until the model ends the run),
// terminates and unloads it.
#include <dlfcn.h>
#include <fcntl.h>
#include <getopt.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "interfaces/plxrunner/vkr_plxrunner.h"
#include "runtime/vkr_cnumbers.h"
#include "runtime/vkr_descriptorpath.h"
#include "runtime/vkr_model.h"
#include "runtime/vkr_numtext.h"
#include "runtime/vkr_pathsplit.h"
#include "runtime/vkr_resultslayout.h"
#include "runtime/vkr_textbytes.h"
#include "tools/vkr_cli.h"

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
    "Run: every setting is the option file's unless an option below gives it. The\n"
    "option file is PATH.sim of --model-path. Without it the input files are looked\n"
    "for under the library's name (NAME_.sim for NAME.so), and for the shipped\n"
    "circuit's library (harvoldt.so) also under its data set's (Harvoldt_.sim): in\n"
    "the --workdir directory, or else in the library's own and then the current one;\n"
    "when none is there, the run is refused. The library reads the same file. A\n"
    "LIBRARY without a directory that names a file in the current directory is that\n"
    "file.\n"
    "  -s, --start=T             start time\n"
    "  -e, --final-time=T        final time\n"
    "  -i, --interval=H          communication and print interval\n"
    "  -f, --fixed-step          fixed-step solver (the option file's choice: run-type\n"
    "                            bit value 32)\n"
    "      --variable-step       variable-step solver\n"
    "      --method=ab|rk        fixed-step method: Adams-Bashforth or Runge-Kutta (the\n"
    "                            option file's: Runge-Kutta with run-type bit value 64)\n"
    "      --order=N             fixed-step order, 1 to 4\n"
    "      --step=H              fixed step\n"
    "      --max-step=H          largest variable step\n"
    "      --tolerance=TOL       variable-step error tolerance\n"
    "      --run-type=KIND       variable-step run: stabilizing, dynamic, or both (a\n"
    "                            stabilizing run, then the dynamic run from its state);\n"
    "                            a stabilizing search that finds no good solution ends\n"
    "                            the host with status 1\n"
    "      --monitor             print \"Time = \" at every print time (variable step)\n"
    "      --statistics          print the run statistics at the end; a fixed-step run\n"
    "                            prints them only when the option file's statistics\n"
    "                            switch (its fourth integer) is on, and refuses the\n"
    "                            option when it is off\n"
    "The error type, discontinuity printout, continuation bits and the other\n"
    "switches of the option file are always its own. A continuation run starts where\n"
    "its results file ends: give that time as the start.\n"
    "\n"
    "Host objects:\n"
    "  -d, --dispatch=FILE       install a results dispatcher writing each record (time and\n"
    "                            every variable) as a line of FILE, after a header line\n"
    "                            naming the columns: time, then TYPE.instance.name, or the\n"
    "                            variable's number when the model does not describe it\n"
    "  -c, --redirect            install a channels redirector; the library's text then\n"
    "                            reaches standard output and standard error through it\n"
    "\n"
    "      --dry-run             check the library, its option file and the settings as\n"
    "                            a run does, then print the option file, its run-type\n"
    "                            word and the results file, one a line, and exit\n"
    "                            without running\n"
    "  -h, --help                display this help and exit\n"
    "\n"
    "Exit status: 0 when every call succeeded (also when the model ended the run\n"
    "before the final time), 1 when a call of the library failed, the library\n"
    "reported that a stabilizing search found no good solution, or standard output\n"
    "or the dispatch file could not be written, 2 for a usage error, a library that\n"
    "cannot be loaded or an option file that cannot be read.\n";

// The command line; an empty setting is the option file's.
struct Options {
    const char *library = nullptr;
    const char *modelPath = nullptr;
    const char *extension = nullptr;
    const char *workdir = nullptr;
    const char *results = nullptr;
    const char *dispatchFile = nullptr;
    bool redirect = false;
    bool monitor = false;
    bool statistics = false;
    bool dryRun = false;
    std::optional<bool> fixedStep;
    std::optional<int> method;
    std::optional<int> order;
    std::optional<double> step;
    std::optional<double> start;
    std::optional<double> finalTime;
    std::optional<double> interval;
    std::optional<double> maxStep;
    std::optional<double> tolerance;
    // Bit values 4 (stabilizing) and 8 (dynamic) of the run bits; 0 keeps
    // the option file's choice.
    unsigned runKind = 0;
};

// The values of an option file that a run takes, in the file's order.
struct OptionFile {
    double start, finalTime, interval, maxStep, tolerance, step;
    int order, errorType, monitor, discPrintout, statistics, runType, maxStepLimited;
};

// The settings of the run: the option file's, or the command line's.
struct Run {
    double start, finalTime, interval, maxStep, tolerance, step;
    bool fixedStep;
    int method, order;
    int errorType, monitor, discPrintout, statistics, maxStepLimited;
    unsigned runBits;
};

// A path named in a message, whole: the part a cut would hide is often the
// one that tells which file it is.
std::string quoted(const char *path) { return std::string("'") + path + "'"; }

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

// Standard output that could not be written (a full disk, a closed pipe)
// fails the program, whatever else succeeded.
int outputStatus(int status)
{
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    if (flushed && !std::ferror(stdout)) return status;
    std::fprintf(stderr, "vkrhost: cannot write standard output%s%s\n", flushed ? "" : ": ",
                 flushed ? "" : std::strerror(error));
    return status ? status : 1;
}

// Refuses a setting the run cannot take; `origin` tells where its values
// came from unless the command line gave them all.
void require(bool ok, const std::string &message, const std::string &origin = "")
{
    if (ok) return;
    usageError((message + origin).c_str());
}

double number(const char *text, const char *option)
{
    const std::optional<double> v = vkrcli::wholeReal(text);
    if (!v) usageError((std::string("invalid number for ") + option + ":").c_str(), text);
    return *v;
}

// The fixed-step methods exist in orders 1 to 4.
constexpr int kLowestOrder = 1, kHighestOrder = 4;

int order(const char *text)
{
    const std::optional<int> v = vkrcli::wholeInt(text);
    if (!v || *v < kLowestOrder || *v > kHighestOrder) usageError("invalid order (1 to 4):", text);
    return *v;
}

constexpr int kFinished = 16;  // lifecycle state of a run that has ended
constexpr double kMaxIntervals = 1e9;
constexpr double kMaxSteps = 9007199254740992.0;  // 2^53: steps a double still counts

// Refuses a run that holds more pieces than can be taken one by one.
void checkCount(double start, double end, double piece, const char *what, double most, const std::string &origin)
{
    char text[200];
    {
        const vkr::CNumbers c;
        std::snprintf(text, sizeof text, "the run from %g to %g holds more than %g %s of %g", start, end, most, what,
                      piece);
    }
    require((end - start) / piece <= most, text, origin);
}

Options parse(int argc, char **argv)
{
    enum { METHOD = 256, ORDER, STEP, MAX_STEP, TOLERANCE, MONITOR, STATISTICS, RUN_TYPE, VARIABLE_STEP, DRY_RUN };
    static const option longOptions[] = {
        {"model-path", required_argument, nullptr, 'm'},
        {"extension", required_argument, nullptr, 'x'},
        {"workdir", required_argument, nullptr, 'w'},
        {"results", required_argument, nullptr, 'r'},
        {"start", required_argument, nullptr, 's'},
        {"final-time", required_argument, nullptr, 'e'},
        {"interval", required_argument, nullptr, 'i'},
        {"fixed-step", no_argument, nullptr, 'f'},
        {"variable-step", no_argument, nullptr, VARIABLE_STEP},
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
        {"dry-run", no_argument, nullptr, DRY_RUN},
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
        case VARIABLE_STEP: o.fixedStep = false; break;
        case METHOD:
            if (std::strcmp(optarg, "ab") == 0)
                o.method = 1;
            else if (std::strcmp(optarg, "rk") == 0)
                o.method = 2;
            else
                usageError("invalid method (ab or rk):", optarg);
            break;
        case ORDER: o.order = order(optarg); break;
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
        case DRY_RUN: o.dryRun = true; break;
        case 'h': std::fputs(usage, stdout); std::exit(outputStatus(0));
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
    // The fixed-step set-up takes no run type and runs silently: the
    // option file's run type stays.
    if (o.fixedStep.value_or(false) && o.runKind) usageError("--run-type applies to the variable-step solver only");
    if (o.fixedStep.value_or(false) && o.monitor) usageError("--monitor applies to the variable-step solver only");
    return o;
}

// ------------------------------------------------------------ option file

// The shipped circuit's data set, the default base name of its library
// (harvoldt.so) and of no other.
const char *const kShippedBaseName = "Harvoldt_";

// A directory as the library keeps it: "." for none, '/' for '\\', and
// without one trailing '/' (the root kept empty).
std::string libraryDirectory(std::string dir)
{
    if (dir.empty()) return ".";
    std::replace(dir.begin(), dir.end(), '\\', '/');
    if (dir.back() == '/') dir.pop_back();
    return dir;
}

// Without a model path the input files are named after the library
// ("<name>_" for "<name>.so", as the build names its models' files), and for
// the shipped circuit's library also after its data set: looked for in the
// working directory, or else beside the library and then in the current
// directory. A library is never given another model's data set. Every place
// looked in, in order.
std::vector<std::string> modelPathsLookedFor(const Options &o)
{
    const std::string library = o.library;
    const size_t slash = library.rfind('/');
    std::string name = slash == std::string::npos ? library : library.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    std::vector<std::string> bases = {name + "_"};
    if (::strcasecmp(bases[0].c_str(), kShippedBaseName) == 0 && bases[0] != kShippedBaseName)
        bases.push_back(kShippedBaseName);
    std::vector<std::string> dirs;
    if (o.workdir) {
        dirs.push_back(libraryDirectory(o.workdir));
    } else {
        dirs.push_back(
            libraryDirectory(slash == std::string::npos ? "" : vkr::pathsplit::folderBefore(library, slash)));
        if (dirs[0] != ".") dirs.push_back(".");
    }
    std::vector<std::string> paths;
    for (const std::string &dir : dirs)
        for (const std::string &base : bases) paths.push_back(dir + "/" + base);
    return paths;
}

// The first model path whose option file is there; refused, naming every
// file looked for and the options that name the files, when there is none.
std::string foundModelPath(const Options &o)
{
    // A working directory that is not one would be told as a missing file in it.
    if (o.workdir) {
        struct stat st;
        const std::string dir = vkr::pathsplit::keptFolderPath(libraryDirectory(o.workdir));
        const bool found = ::stat(dir.c_str(), &st) == 0;
        if (!found || !S_ISDIR(st.st_mode)) {
            const int error = errno;
            if (found)
                std::fprintf(stderr, "vkrhost: --workdir %s is no directory\n", quoted(o.workdir).c_str());
            else if (error == ENOENT || error == ENOTDIR)
                std::fprintf(stderr, "vkrhost: the --workdir directory %s is not there\n", quoted(o.workdir).c_str());
            else
                std::fprintf(stderr, "vkrhost: cannot use the --workdir directory %s: %s\n", quoted(o.workdir).c_str(),
                             std::strerror(error));
            std::exit(2);
        }
    }
    const std::vector<std::string> paths = modelPathsLookedFor(o);
    std::string looked;
    for (size_t k = 0; k < paths.size(); ++k) {
        if (::access((paths[k] + ".sim").c_str(), F_OK) == 0) return paths[k];
        looked += (k == 0 ? "" : k + 1 == paths.size() ? " nor " : ", ") + quoted((paths[k] + ".sim").c_str());
    }
    std::fprintf(stderr,
                 "vkrhost: no option file for %s: %s %s there; name the model's input files with "
                 "--model-path=PATH (PATH.sim, PATH.data, ...) or their directory with --workdir=DIR\n",
                 quoted(o.library).c_str(), paths.size() > 1 ? ("neither " + looked).c_str() : looked.c_str(),
                 paths.size() > 1 ? "is" : "is not");
    std::exit(2);
}

// A path named to the library, split as the library splits it: at its last
// backslash, or without one at its last '/'; the directory "." for none.
struct HostPath {
    std::string dir, name;
};

HostPath splitHostPath(const std::string &path)
{
    const size_t cut = vkr::pathsplit::hostCut(path);
    if (cut == vkr::pathsplit::kNoCut) return {".", path};
    return {libraryDirectory(vkr::pathsplit::folderBefore(path, cut)), path.substr(cut + 1)};
}

// The base name of the model's files, as the library takes it from the model path.
std::string modelBaseName(const std::string &modelPath)
{
    std::string base = splitHostPath(modelPath).name;
    std::replace(base.begin(), base.end(), '\\', '/');
    base = base.substr(base.rfind('/') + 1);
    if (base.size() >= 4 && base.compare(base.size() - 4, 4, ".exe") == 0) base.resize(base.size() - 4);
    return base;
}

// The option file the library reads at set-up: <input directory>/<base name>.sim.
std::string optionFilePath(const Options &o)
{
    return splitHostPath(o.modelPath).dir + "/" + modelBaseName(o.modelPath) + ".sim";
}

// ".EXT" of the batch extension, or nothing.
std::string dottedExtension(const Options &o) { return o.extension ? std::string(".") + o.extension : std::string(); }

// Where the library writes the files of a run it names itself: the
// working directory, or else the current one.
std::string outputBase(const Options &o)
{
    return (o.workdir ? libraryDirectory(o.workdir) : std::string(".")) + "/" + modelBaseName(o.modelPath);
}

// The results file the library writes: --results (in its own directory when it
// names none), or else <base name>.results[.EXT] in the output directory.
std::string resultsFilePath(const Options &o)
{
    if (o.results) {
        const HostPath p = splitHostPath(o.results);
        std::string name = p.name;
        std::replace(name.begin(), name.end(), '\\', '/');
        return name.find('/') != std::string::npos ? name : p.dir + "/" + name;
    }
    return outputBase(o) + ".results" + dottedExtension(o);
}

// A file the library reads or writes in this run, as this host names it.
struct RunFile {
    const char *what;
    std::string path;
    const char *verb;  // what the run does with it: "reads", "writes", "runs in"
};

// The run's files this host can name, beside the results file: the program
// and the model library the run runs in, the model's input files under the
// names the library gives them, and what it writes beside the results. The
// tables and other files its data set names are the library's to tell.
std::vector<RunFile> namedRunFiles(const Options &o, const std::string &library)
{
    const std::string in = splitHostPath(o.modelPath).dir + "/", base = modelBaseName(o.modelPath);
    const std::string x = dottedExtension(o), out = outputBase(o);
    // Global-parameter files are named after the base name without its '_'.
    const std::string gp = in + (!base.empty() && base.back() == '_' ? base.substr(0, base.size() - 1) : base);
    char *program = ::realpath("/proc/self/exe", nullptr);
    std::vector<RunFile> files = {
        {"program", program ? program : "/proc/self/exe", "runs in"},
        {"model library", library, "runs in"},
        {"option file", optionFilePath(o), "reads"},
        {"data file", in + base + ".data" + x, "reads"},
        {"global-parameter file", gp + "_.vkrgp" + x, "reads"},
        {"global-parameter file", gp + "_.gp" + x, "reads"},
        {"global-parameter file", gp + ".gp" + x, "reads"},
        {"global-parameter file", gp + "_.gp2" + x, "reads"},
        {"locked-states file", in + base + ".lock", "reads"},
        {"save-flag file", in + base + ".ssf", "reads"},
        {"state-title file", in + base + ".state", "reads"},
        {"linear-analysis request file", in + base + ".la", "reads"},
        {"performance analyzer file", out + ".vkrperf" + x, "writes"},
        {"error-count file", out + ".err" + x, "writes"},
    };
    std::free(program);
    // An earlier analysis's files, which an analysis of this run replaces.
    for (int k = 0;; ++k) {
        std::string jac = out + ".jac" + std::to_string(k) + x;
        if (::access(jac.c_str(), F_OK) != 0) break;
        files.push_back({"linear analysis results file", std::move(jac), "writes"});
    }
    return files;
}

// The time a continuation on a results file starts from, its records taken
// as the library takes them, of a model of `variables` variables (-1 when
// the library does not tell). None when the file holds no record the library
// takes, or is no regular file (a reader of a FIFO would wait for a
// writer). With free, also none when a run holds the file (another run's
// hold, not the start, refused the continuation).
std::optional<double> lastRecordTime(const std::string &path, bool free, int variables)
{
    struct stat st;
    // A descriptor is written through and never read back, by the library
    // too. Asked without opening it: opened, a FIFO would let its waiting
    // writer in, only to leave it writing to no reader.
    if (vkr::namedDescriptor(path.c_str()) >= 0 || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    int32_t head[2] = {0, 0};
    double t = 0.0;
    bool read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (!free || ::flock(fd, LOCK_SH | LOCK_NB) == 0) &&
                ::pread(fd, head, sizeof head, 0) == sizeof head && head[0] >= 0;
    // H is n when every variable is saved, else -S (0 when none is): the
    // full state after the records then holds the model's n + 1 values.
    // Only a header this model could have written is read, as the library
    // reads none other: a count of no model would also overflow the lengths.
    const int64_t h = head[1];
    read = read && variables >= 0 && (h > 0 ? h == variables : -h < variables);
    if (read) {
        const vkr::ResultsLayout layout = vkr::resultsLayout(h > 0 ? h : -h, variables);
        const vkr::RecordsTaken taken = vkr::recordsTaken(layout, head[0], st.st_size);
        read = taken.what == vkr::Taken::records &&
               ::pread(fd, &t, sizeof t, off_t(vkr::lastStateAt(layout, taken.count))) == sizeof t;
    }
    ::close(fd);
    if (!read) return std::nullopt;
    return t;
}

// The option file's values, read by the library's rule for numbers (the
// fixed-step order a real of whole value); a file it would refuse ends the
// program, naming the value, its line and what stands there.
OptionFile readOptionFile(const std::string &path)
{
    // Asked without opening it: a FIFO opened here would give its text to
    // this host alone, and the library, reading it next, would wait for ever.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr,
                     "vkrhost: the option file %s is no regular file (a FIFO or a device): this host reads it, "
                     "then the library reads it again\n",
                     quoted(path.c_str()).c_str());
        std::exit(2);
    }
    FILE *in = std::fopen(path.c_str(), "rb");
    if (!in) {
        std::fprintf(stderr, "vkrhost: cannot read the option file %s: %s\n", quoted(path.c_str()).c_str(),
                     std::strerror(errno));
        std::exit(2);
    }
    vkr::text::skipByteOrderMark(in);
    OptionFile f{};
    double alaPeriod = 0.0;
    int unused = 0;
    // Where each value goes, in the file's order: the fixed-step order,
    // though among the reals, is taken as an int.
    constexpr int kOrderValue = 6;
    double *reals[18] = {&f.start, &f.finalTime, &f.interval, &f.maxStep, &f.tolerance, &f.step, nullptr, &alaPeriod};
    int *integers[18] = {nullptr,    nullptr,       nullptr,       nullptr,    nullptr,           nullptr,
                         &f.order,   nullptr,       &f.errorType,  &f.monitor, &f.discPrintout,   &f.statistics,
                         &f.runType, &f.maxStepLimited, &unused,   &unused,    &unused,           &unused};
    static const char *const names[] = {
        "start time", "final time", "print interval", "maximum step", "tolerance", "fixed step", "fixed-step order",
        "automatic-linear-analysis period", "error type", "monitor mode", "discontinuity printout", "statistics",
        "run-type word", "maximum step limited", "stabilizing options", "minimal discontinuity handling",
        "activity bits", "automatic-linear-analysis mode"};
    long line = 1;
    int c = EOF;
    std::string fault;
    for (int k = 0; k < 18 && fault.empty(); ++k) {
        std::string t;
        c = vkr::text::nextToken(in, &t, &line);
        const std::string value = "value " + std::to_string(k + 1) + " (" + names[k] + ")";
        const std::string place = value + " on line " + std::to_string(line);
        const bool integer = integers[k] != nullptr;
        if (c == '\0')
            fault = "holds a NUL byte at " + place;
        else if (t.empty())
            fault = "ends before " + value;
        else if (integer ? (k == kOrderValue ? vkr::num::wholeReal(t, integers[k])
                                             : vkr::num::integer(t, integers[k])) != vkr::num::Kind::number
                         : vkr::num::real(t, reals[k]) != vkr::num::Kind::number) {
            const std::string foreign = vkr::num::foreignCharacter(t);
            fault = "holds " + shortened(t.c_str()) + " at " + place + ", which is not " +
                    (integer ? "an integer from -2147483648 to 2147483647" : "a number") +
                    (foreign.empty() ? "" : ": it holds " + foreign);
        }
    }
    std::fclose(in);
    if (!fault.empty()) {
        std::fprintf(stderr, "vkrhost: the option file %s %s\n", quoted(path.c_str()).c_str(), fault.c_str());
        std::exit(2);
    }
    return f;
}

// The run's settings: each option given, else the option file's; refused
// as a usage error when the run cannot take them.
Run settle(const Options &o, const OptionFile &f, const std::string &file)
{
    Run r{};
    r.start = o.start.value_or(f.start);
    r.finalTime = o.finalTime.value_or(f.finalTime);
    r.interval = o.interval.value_or(f.interval);
    r.maxStep = o.maxStep.value_or(f.maxStep);
    r.tolerance = o.tolerance.value_or(f.tolerance);
    r.step = o.step.value_or(f.step);
    r.fixedStep = o.fixedStep.value_or((f.runType & 32) != 0);
    r.method = o.method.value_or((f.runType & 64) ? 2 : 1);
    r.order = o.order.value_or(f.order);
    r.errorType = f.errorType;
    r.monitor = o.monitor ? 0 : f.monitor;
    r.discPrintout = f.discPrintout;
    r.statistics = o.statistics ? 1 : f.statistics;
    r.maxStepLimited = f.maxStepLimited;
    r.runBits = o.runKind ? (unsigned(f.runType) & ~(4u | 8u)) | o.runKind : unsigned(f.runType);

    // A refused value names the option file when it came from there; of
    // values from both places each is named with its own.
    const std::string inFile = " (option file " + quoted(file.c_str()) + ")";
    auto from = [&](std::initializer_list<std::pair<const char *, bool>> values) {
        std::string given, read;
        for (const auto &[name, onCommandLine] : values) {
            std::string &names = onCommandLine ? given : read;
            names += (names.empty() ? "" : " and ") + std::string(name);
        }
        if (read.empty()) return std::string();
        if (given.empty()) return inFile;
        return " (" + given + " from the command line, " + read + " from the option file " + quoted(file.c_str()) + ")";
    };
    require(r.interval > 0, "the interval must be positive", from({{"interval", bool(o.interval)}}));
    require(r.finalTime > r.start, "the final time must lie after the start time",
            from({{"final time", bool(o.finalTime)}, {"start time", bool(o.start)}}));
    if (r.fixedStep) {
        require(r.step > 0, "the fixed step must be positive", from({{"step", bool(o.step)}}));
        // The library would run another order without a word.
        require(r.order >= kLowestOrder && r.order <= kHighestOrder, "the fixed-step order must be 1, 2, 3 or 4",
                from({{"order", bool(o.order)}}));
        require(!o.runKind, "--run-type applies to the variable-step solver only", inFile);
        require(!o.monitor, "--monitor applies to the variable-step solver only", inFile);
        // The fixed-step set-up leaves the statistics switch as the file has it.
        require(!o.statistics || f.statistics,
                "--statistics: a fixed-step run prints its statistics only when the option file's statistics "
                "switch (its fourth integer) is on",
                inFile);
    } else {
        require(r.maxStep > 0, "the largest step must be positive", from({{"largest step", bool(o.maxStep)}}));
        require(r.tolerance > 0, "the tolerance must be positive", from({{"tolerance", bool(o.tolerance)}}));
    }
    // The host steps once per interval, and the fixed-step solver once per step.
    checkCount(r.start, r.finalTime, r.interval, "intervals", kMaxIntervals,
               from({{"start time", bool(o.start)}, {"final time", bool(o.finalTime)},
                     {"interval", bool(o.interval)}}));
    if (r.fixedStep)
        checkCount(r.start, r.finalTime, r.step, "fixed steps", kMaxSteps,
                   from({{"start time", bool(o.start)}, {"final time", bool(o.finalTime)}, {"step", bool(o.step)}}));
    return r;
}

// ------------------------------------------------------------ host objects

FILE *dispatchStream = nullptr;
long dispatched = 0;
int dispatchError = 0;  // errno of the first write to the dispatch file that failed
// A run that stops before its first record (refused at its start, or its
// first step failed) leaves the dispatch file as it was: it is opened before
// the run, so that one that cannot be written is refused first, but emptied
// only at the first record. The file the open made (empty: none) goes again
// with a run that never began.
std::string dispatchMade;
bool dispatchBegun = false;
// Written through a descriptor of the host's as it is open (/dev/stdout, or
// standard output's file by any other name): nothing to empty.
bool dispatchThrough = false;
// The dispatch file is standard output's or standard error's too, however
// it was named: its records must stand among their lines as they come.
bool dispatchAmongText = false;
// The standard streams the caller had closed: /dev/null stands in for them
// since, and records sent there by their names would go nowhere.
bool closedAtStart[3] = {};
const char *const kStreamNames[3] = {"standard input", "standard output", "standard error"};

// How openDispatch ended: the file open, or why not (errno tells a failure).
enum class DispatchOpen { opened, failed, held, closedStream };

// Takes this run's hold on the regular file it writes the records to, as the
// library holds its results file: an advisory lock on the open file, gone
// with the descriptor. False when another run holds it; a file system
// without locks lets every run through.
bool holdDispatchFile(int fd)
{
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        if (errno != EINTR) return errno != EWOULDBLOCK;
    return true;
}

// Removes the file this host's open made, only while the name still leads to
// it (the host holds it until it closes fd): a file another run has made at
// the name since is that run's.
void removeMadeDispatch(int fd)
{
    if (!dispatchMade.empty() && vkr::stillNamed(dispatchMade.c_str(), fd)) ::unlink(dispatchMade.c_str());
}

// Opens the dispatch file by its path without emptying it; -1, with errno,
// when it cannot be. A FIFO is opened without waiting for a reader, as the
// library opens a results FIFO: one that no process reads fails at once
// (ENXIO).
int openDispatchFile(const char *path)
{
    int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) dispatchMade = path;
    if (fd < 0 && errno == EEXIST) fd = ::open(path, O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    // A symbolic link to no file: the file it names is made, as a plain
    // open would, and is the one to remove, not the link.
    if (fd < 0 && errno == ENOENT && dispatchMade.empty()) {
        fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (char *made = fd >= 0 ? ::realpath(path, nullptr) : nullptr) {
            dispatchMade = made;
            std::free(made);
        }
    }
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Opens the dispatch file without emptying it. A file that standard output
// or standard error writes, whatever descriptor or path names it, is written
// through that stream's own open, at its offset: opened anew, it would write
// over the lines written there, and emptied, lose what stood there before
// the run; any other descriptor named is written through as it is open. A
// regular file opened by its path is held for this run.
DispatchOpen openDispatch(const char *path)
{
    const int own = vkr::namedDescriptor(path);
    if (own >= 0 && own <= 2 && closedAtStart[own]) return DispatchOpen::closedStream;
    // A run that never began may remove the file it made between this open
    // and this hold: the file now at the name is the one to write.
    constexpr int kTries = 8;
    for (int tries = 1;; ++tries) {
        dispatchMade.clear();
        dispatchThrough = own >= 0;
        int fd = dispatchThrough ? vkr::writableDuplicate(own) : openDispatchFile(path);
        if (fd < 0) return DispatchOpen::failed;
        bool standard = own == 1 || own == 2;
        for (const int stream : {1, 2}) {
            if (!vkr::sameFile(fd, stream)) continue;
            dispatchAmongText = true;
            // A stream open for reading alone writes nothing there: the
            // file's own open is the only one to write it.
            const int through = standard ? -1 : vkr::writableDuplicate(stream);
            if (through < 0) continue;
            ::close(fd);
            fd = through;
            standard = dispatchThrough = true;
            // The stream's file is not this host's to remove, whoever made it.
            dispatchMade.clear();
        }
        struct stat st;
        const bool holds = !dispatchThrough && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        const bool taken = !holds || holdDispatchFile(fd);
        if (holds && tries < kTries && !vkr::stillNamed(path, fd)) {
            ::close(fd);
            continue;
        }
        if (!taken) {
            ::close(fd);
            return DispatchOpen::held;
        }
        dispatchStream = ::fdopen(fd, "w");
        if (dispatchStream) return DispatchOpen::opened;
        const int error = errno;
        removeMadeDispatch(fd);
        ::close(fd);
        errno = error;
        return DispatchOpen::failed;
    }
}

// Empties the dispatch file for this run's records, once; a device, a FIFO
// or a descriptor written through has nothing to empty.
void beginDispatch()
{
    if (!dispatchStream || dispatchBegun) return;
    dispatchBegun = true;
    if (dispatchThrough) return;
    struct stat st;
    const int fd = ::fileno(dispatchStream);
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0 && !dispatchError)
        dispatchError = errno;
}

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
    // Through a stream of its own, a record would go out when its buffer
    // fills, cut anywhere and far from the lines written around it.
    if (dispatchAmongText) {
        std::fflush(stdout);
        std::fflush(stderr);
    }
    // A failure names the cause these writes set, none left from before.
    errno = 0;
    // The record's own count sizes the header, so the two always agree.
    if (dispatched == 0) {
        beginDispatch();
        dispatchHeader(count - 1);
    }
    const vkr::CNumbers c;
    for (int i = 0; i < count; i++)
        std::fprintf(dispatchStream, i ? " %.17g" : "%.17g", values[i]);
    std::fputc('\n', dispatchStream);
    if (dispatchAmongText) std::fflush(dispatchStream);
    dispatched++;
    if (!dispatchError && std::ferror(dispatchStream)) dispatchError = errno ? errno : EIO;
}

// The library tells a host that a stabilizing search found no good solution
// only by this message on its error channel.
const char *const kSearchFailed = "No good solution obtained for stabilizing/consistent";
bool searchFailed = false;

void redirectText(ChannelsRedirector *, int channel, const char *text)
{
    if (channel == 2 && std::strstr(text, kSearchFailed)) searchFailed = true;
    std::fputs(text, channel == 2 ? stderr : stdout);
}

ResultsDispatcher dispatcher = {dispatchRecord};
ChannelsRedirector redirector = {redirectText, nullptr, nullptr};

// --------------------------------------------------------- the model library

class Library {
public:
    explicit Library(const char *path)
    {
        // The loader searches its own folders for a name without a '/': a
        // file of that name here is the one the user means.
        std::string file = path;
        if (file.find('/') == std::string::npos && ::access(path, F_OK) == 0) file = "./" + file;
        handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            // The loader's reason starts with the path, already named here.
            std::string why = dlerror();
            const std::string named = file + ": ";
            if (why.compare(0, named.size(), named) == 0) why.erase(0, named.size());
            if (why.size() > 200) why = shortened(why.c_str());
            std::fprintf(stderr, "vkrhost: cannot load %s: %s\n", quoted(path).c_str(), why.c_str());
            std::exit(2);
        }
    }
    ~Library() { dlclose(handle_); }
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    // NULL when the library has no such symbol.
    void *find(const char *name) { return dlsym(handle_, name); }

    // The file the loader took, by the name it keeps (the one it was
    // opened by, or where it found a name without a '/').
    std::string path()
    {
        Dl_info info;
        void *symbol = find("PLXRUNInitModel");
        return symbol && ::dladdr(symbol, &info) && info.dli_fname ? info.dli_fname : "";
    }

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

// Whether a descriptor is open on the null device, which keeps nothing.
bool nullDevice(int fd)
{
    struct stat open, null;
    return ::fstat(fd, &open) == 0 && S_ISCHR(open.st_mode) && ::stat("/dev/null", &null) == 0 &&
           open.st_rdev == null.st_rdev;
}

// The regular file path leads to, or that the descriptor it names is open
// on; false for none, and for a device or a FIFO, which takes anything.
bool regularFileAt(const char *path, struct stat *st)
{
    const int own = vkr::namedDescriptor(path);
    return (own >= 0 ? ::fstat(own, st) : ::stat(path, st)) == 0 && S_ISREG(st->st_mode);
}

// Why the run cannot write the regular file `file` as its `what`, named
// `typed` on the command line: it is one of the run's other files. Empty
// when it is none.
std::string runFileClash(const char *what, const char *typed, const struct stat &file,
                         const std::vector<RunFile> &files)
{
    for (const RunFile &f : files) {
        struct stat st;
        if (::stat(f.path.c_str(), &st) != 0 || !vkr::descriptorpath::oneFile(st, file)) continue;
        return std::string("the ") + what + " " + quoted(typed) + " is the " + f.what +
               (f.path == typed ? "" : " " + quoted(f.path.c_str())) + " this run " + f.verb;
    }
    return std::string();
}

// Why the results file cannot be written: it is one of the run's other
// files, or a standard stream the caller closed. Empty when it is none.
std::string resultsClash(const Options &o, const std::vector<RunFile> &files)
{
    const std::string results = resultsFilePath(o);
    const char *typed = o.results ? o.results : results.c_str();
    if (const int own = vkr::namedDescriptor(results.c_str()); own >= 0 && own <= 2 && closedAtStart[own])
        return "the results file " + quoted(typed) + " is " + kStreamNames[own] +
               ", which was closed when vkrhost started: the results would have nowhere to go";
    struct stat file;
    if (!regularFileAt(results.c_str(), &file)) return std::string();
    return runFileClash("results file", typed, file, files);
}

// Why the results file cannot be written: it is standard output's or
// standard error's file by a name of its own, whose text the records would
// be written over. The stream itself (/dev/stdout) is written as it is open.
std::string resultsOnStandardStream(const Options &o)
{
    const std::string results = resultsFilePath(o);
    const int own = vkr::namedDescriptor(results.c_str());
    struct stat file;
    if (own == 1 || own == 2 || !regularFileAt(results.c_str(), &file)) return std::string();
    for (const int standard : {1, 2}) {
        if (!vkr::writesTo(results.c_str(), standard)) continue;
        return "the results file " + quoted(o.results ? o.results : results.c_str()) + " is " +
               (standard == 1 ? "standard output's" : "standard error's") + " file";
    }
    return std::string();
}

// Closes the dispatch file, if one is open: one that could not be written
// whole fails the program, however else the run ended.
int closeDispatch(const char *path, int status)
{
    if (!dispatchStream) return status;
    if (!dispatchBegun) removeMadeDispatch(::fileno(dispatchStream));
    errno = 0;
    const bool closed = std::fclose(dispatchStream) == 0;
    dispatchStream = nullptr;
    if (!dispatchBegun) return status;
    if (!closed && !dispatchError) dispatchError = errno ? errno : EIO;
    if (!dispatchError) return status;
    std::fprintf(stderr, "vkrhost: cannot write %s: %s\n", quoted(path).c_str(), std::strerror(dispatchError));
    return 1;
}

// A continuation starts at the time of its results file's last record: one
// that failed for starting there, after `limit` (the end of its first step,
// or the final time), is told that time as the start to give. A refused one
// is told only when no run holds the file.
void tellContinuationStart(Library &lib, const Options &o, const Run &r, double limit, bool refused)
{
    if (!(r.runBits & 1u)) return;
    const std::string results = resultsFilePath(o);
    const auto def = static_cast<const ModelDef *>(lib.find("GmodelDef"));
    const std::optional<double> from = lastRecordTime(results, refused, def ? def->nVars : -1);
    if (!from || !(*from > limit)) return;
    const vkr::CNumbers c;
    std::fprintf(stderr,
                 "vkrhost: the continuation starts where its results file %s ends, at t = %.15g: give that time "
                 "as the start (--start=%.15g)%s\n",
                 quoted(results.c_str()).c_str(), *from, *from, *from < r.finalTime ? "" : ", and a final time after it");
}

int run(Library &lib, const Options &o, const Run &r)
{
    RESOLVE(lib, _setChannelsRedirector);
    RESOLVE(lib, _setProviderHookC);
    RESOLVE(lib, _constructFileNames);
    RESOLVE(lib, _changeResultFileName);
    RESOLVE(lib, VKRWorkingDir);
    RESOLVE(lib, VKRSetFinalTime);
    RESOLVE(lib, PLXRUNInitModel);
    RESOLVE(lib, VKRSetUpFixedStepSolver2);
    RESOLVE(lib, PLXRUNdoAStep2);
    RESOLVE(lib, PLXRUNTerminate);
    RESOLVE(lib, VKRSignalModelUnload);
    // However the run ends, the system is released, once, before the
    // library is unloaded: what it holds would go unfreed with the library.
    struct Release {
        decltype(PLXRUNTerminate) terminate;
        decltype(VKRSignalModelUnload) unload;
        bool done = false;
        // The call that failed, or nullptr; a failed terminate still unloads.
        const char *now()
        {
            done = true;
            const bool terminated = terminate() == 0;
            const bool unloaded = unload() == 0;
            return !terminated ? "terminate" : !unloaded ? "unload" : nullptr;
        }
        ~Release()
        {
            if (!done) now();
        }
    } release{PLXRUNTerminate, VKRSignalModelUnload};
    // A failed initialisation; a continuation the library refused for
    // starting after the final time is told where it starts, once the
    // system, and with it the run's hold on the file, is let go.
    const auto refused = [&](const char *what) {
        fail(what);
        if (!release.done) release.now();
        tellContinuationStart(lib, o, r, r.finalTime, true);
        return 1;
    };
    // Every road out: the system released, then the dispatch file checked.
    const auto end = [&](int status) {
        if (!release.done) release.now();
        return closeDispatch(o.dispatchFile, status);
    };

    // A run with a stabilizing search listens to the error channel, where
    // alone the library reports a search that found no solution.
    const bool stabilizing = !r.fixedStep && (r.runBits & 4u);
    if ((o.redirect || stabilizing) && _setChannelsRedirector(&redirector) != 1)
        return fail("installing the channels redirector");
    // The run never writes a file it reads, nor two of its outputs into one.
    std::vector<RunFile> files = namedRunFiles(o, lib.path());
    if (const std::string why = resultsClash(o, files); !why.empty()) {
        std::fprintf(stderr, "vkrhost: %s\n", why.c_str());
        return 2;
    }
    // A file that is there is told before it is opened: opened for writing,
    // a program that runs would not be.
    const auto dispatchClash = [&](const struct stat &file) {
        const std::string why = runFileClash("dispatch file", o.dispatchFile, file, files);
        if (!why.empty()) std::fprintf(stderr, "vkrhost: %s\n", why.c_str());
        return !why.empty();
    };
    if (struct stat file; o.dispatchFile && regularFileAt(o.dispatchFile, &file) && dispatchClash(file)) return 2;
    if (o.dispatchFile) {
        switch (openDispatch(o.dispatchFile)) {
        case DispatchOpen::opened: break;
        case DispatchOpen::closedStream:
            std::fprintf(stderr,
                         "vkrhost: the dispatch file %s is %s, which was closed when vkrhost started: the records "
                         "would have nowhere to go\n",
                         quoted(o.dispatchFile).c_str(), kStreamNames[vkr::namedDescriptor(o.dispatchFile)]);
            return 2;
        case DispatchOpen::held:
            std::fprintf(stderr, "vkrhost: the dispatch file %s is being written by another run\n",
                         quoted(o.dispatchFile).c_str());
            return 2;
        case DispatchOpen::failed: {
            const int error = errno;
            // The system's word for a FIFO no one reads is a device's.
            struct stat st;
            const bool unread = error == ENXIO && ::stat(o.dispatchFile, &st) == 0 && S_ISFIFO(st.st_mode);
            std::fprintf(stderr, "vkrhost: cannot write %s: %s%s\n", quoted(o.dispatchFile).c_str(),
                         std::strerror(error), unread ? ": no process has the FIFO open for reading" : "");
            return 1;
        }
        }
        const int dispatchFd = ::fileno(dispatchStream);
        // A results file that is the dispatch file, by whatever name or
        // descriptor, would write the binary file into the dispatch text.
        if (const std::string results = resultsFilePath(o);
            vkr::writesTo(results.c_str(), dispatchFd) && !nullDevice(dispatchFd)) {
            const std::string named = quoted(o.results ? o.results : results.c_str());
            if (vkr::namedDescriptor(results.c_str()) >= 0)
                std::fprintf(stderr, "vkrhost: the results file %s names the descriptor this host writes %s through\n",
                             named.c_str(), quoted(o.dispatchFile).c_str());
            else
                std::fprintf(stderr, "vkrhost: the results file %s is the file this host writes %s to\n",
                             named.c_str(), quoted(o.dispatchFile).c_str());
            return end(2);
        }
        // Made by its open, it may be a file the library makes for the run.
        files.push_back({"results file", resultsFilePath(o), "writes"});
        if (struct stat file; ::fstat(dispatchFd, &file) == 0 && S_ISREG(file.st_mode) && dispatchClash(file))
            return end(2);
        nameVariables(lib);
        if (_setProviderHookC(&dispatcher) != 1) return end(fail("installing the results dispatcher"));
    }
    if (const std::string why = resultsOnStandardStream(o); !why.empty()) {
        std::fprintf(stderr, "vkrhost: %s\n", why.c_str());
        return end(2);
    }
    if (o.workdir && VKRWorkingDir(o.workdir) != 0) return end(fail("setting the working directory"));
    if (o.modelPath) _constructFileNames(o.modelPath, o.extension);
    if (o.results) _changeResultFileName(o.results);

    // The first option call reads the option file and sets the model up.
    if (VKRSetFinalTime(r.finalTime) != 1) return end(fail("set-up (option file or final time)"));

    if (r.fixedStep) {
        if (VKRSetUpFixedStepSolver2(r.start, 0.0, r.runBits, r.method, r.order, r.step, r.interval) != 0)
            return end(refused("fixed-step initialisation"));
    } else {
        if (PLXRUNInitModel(r.start, r.interval, r.maxStep, r.tolerance, r.errorType, r.monitor, r.discPrintout,
                            r.statistics, r.runBits, r.maxStepLimited, 0.0, nullptr, nullptr) != 0)
            return end(refused("initialisation"));
    }

    long steps = std::lround(std::ceil((r.finalTime - r.start) / r.interval - 1e-9));
    double t = r.start;
    long taken = 0;
    bool ended = false;
    while (taken < steps && !ended) {
        ++taken;
        t = taken == steps ? r.finalTime : r.start + double(taken) * r.interval;
        if (PLXRUNdoAStep2(t, 0.0, nullptr, nullptr) != 0) {
            {
                const vkr::CNumbers c;
                std::fprintf(stderr, "vkrhost: step to t = %g failed\n", t);
            }
            tellContinuationStart(lib, o, r, t, false);
            return end(1);
        }
        // Past set-up this export only answers with the lifecycle state; a
        // successful step that leaves the run finished is one in which the
        // model ended it (this host asks for no interrupt).
        ended = VKRWorkingDir(nullptr) == kFinished;
    }
    if (const char *failed = release.now()) return end(fail(failed));
    if (end(0) != 0) return 1;
    const vkr::CNumbers c;
    // A search that found no solution is no finished run.
    std::printf(searchFailed ? "vkrhost: the stabilizing search found no good solution (" : "vkrhost: ");
    if (ended)
        std::printf("the model ended the run in the step to t = %g (step %ld of %ld)", t, taken, steps);
    else
        std::printf("%ld steps to t = %g", steps, t);
    if (o.dispatchFile) std::printf(", %ld records to %s", dispatched, o.dispatchFile);
    std::printf(searchFailed ? ")\n" : "\n");
    return searchFailed ? 1 : 0;
}

}  // namespace

// Descriptors 0 to 2 open on /dev/null where the caller closed them:
// otherwise the first files opened (the option file, the library's results)
// would take them, and text meant for the terminal would land there.
bool standardStreamsOpen()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0) continue;
        closedAtStart[fd] = true;
        if (::open("/dev/null", O_RDWR) != fd) return false;
    }
    return true;
}

int main(int argc, char **argv)
{
    if (!standardStreamsOpen()) return 2;
    // The user's locale, as the hosts this one stands in for take it: the
    // library reads and writes numbers the same under any, and so does this
    // host.
    std::setlocale(LC_ALL, "");
    Options o = parse(argc, argv);
    // The library first: a missing one is the fault to name, not the option
    // file looked for beside it.
    Library lib(o.library);
    const std::string found = o.modelPath ? "" : foundModelPath(o);
    if (!o.modelPath) o.modelPath = found.c_str();
    const std::string file = optionFilePath(o);
    const OptionFile f = readOptionFile(file);
    const Run r = settle(o, f, file);
    // Answered before anything is opened or made, for a caller that must
    // know where the run reads and writes before it prepares a folder.
    if (o.dryRun) {
        std::printf("option file: %s\nrun-type word: %d\nresults file: %s\n", file.c_str(), f.runType,
                    resultsFilePath(o).c_str());
        return outputStatus(0);
    }
    return outputStatus(run(lib, o, r));
}
