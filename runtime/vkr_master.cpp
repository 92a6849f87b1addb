// Master side of child model executables.
//
// Runs in one directory share "VKRfileind". A run holds an advisory lock on
// the companion file "VKRfileind.lock" from writing "VKRfileind" until its
// child has sent its counts (by then the child has read the file), and
// writes a stamp of its own into the companion. At the end of the run the
// file is deleted, under the same lock, only while the stamp is still ours.
#include "runtime/vkr_master.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_filenames.h"
#include "runtime/vkr_fileopen.h"
#include "runtime/vkr_lines.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_process.h"
#include "runtime/vkr_registry.h"
#include "runtime/vkr_slave.h"
#include "runtime/vkr_system.h"
#include "runtime/vkr_text.h"

namespace {

// VKR_FILEIND_NAME is joined to ".lock" by literal concatenation. startChild takes this lock by
// its relative name, in the current directory. removeIndFile puts the saved directory in front of
// it.
constexpr char kCompanion[] = VKR_FILEIND_NAME ".lock";

// An empty value means this run holds no claim, and removeIndFile then does nothing. It is set
// only when the lock was held and the stamp was written into the companion.
std::string g_stamp;        // the companion's content when this run wrote "VKRfileind"
// removeIndFile compares this with getpid(), so a forked copy that inherits these globals and runs
// the end functions never deletes the file.
pid_t g_stampPid = 0;       // the process that wrote it (a forked copy did not)
// The directory is kept so that the deletion at the end finds the file even if the working
// directory has changed since.
std::string g_fileindDir;   // the directory it was written in

[[noreturn]] void stop(const char *text)
{
    vkrfprintf(stderr, "%s", text);
    VkrExit(1);
}

// Two blank lines and then the component and instance, printed before every failure text that
// follows.
void componentLine(const char *component, int instance)
{
    vkrfprintf(stderr, "\n\n%s instance %d\n", component, instance);
}

// The name with a leading environment variable expanded, when it has one.
std::string expandedName(const char *name)
{
    char *expanded = nullptr;
    CheckEnvVar(name, &expanded);
    vkr::Malloced<char> hold(expanded);
    return expanded ? expanded : (name ? name : "");
}

// error is the errno-style code from spawnProgram. Six known codes add one line of explanation and
// any other adds none. Every path ends the run.
void startFailure(const char *component, int instance, int error, const char *name)
{
    componentLine(component, instance);
    switch (error) {
    case E2BIG: vkrfprintf(stderr, "Argument list exceeds 1024 bytes\n"); break;
    case EINVAL: vkrfprintf(stderr, "mode argument is invalid\n"); break;
    case ENOENT: vkrfprintf(stderr, "File or path is not found\n"); break;
    case ENOEXEC:
    case EACCES:
        vkrfprintf(stderr, "Specified file is not executable or has invalid executable-file format\n");
        break;
    case ENOMEM: vkrfprintf(stderr, "Not enough memory is available to execute new process\n"); break;
    default: break;
    }
    vkrfprintf(stderr, "Can't start %s\n\n", name);
    VkrExit(1);
}

// This adapts removeIndFile to the two-int signature of the end-of-run registry; both ints are
// ignored.
void removeIndFileAtEnd(int, int) { removeIndFile(); }

// Without a global system nothing is registered, so no child is ended and no file is deleted at
// the end. Every call registers the deletion again, and removeIndFile clears its stamp so that
// later calls do nothing.
void registerAtEnd(pid_t pid, bool kill)
{
    if (!GetGlobalSystem()) return;
    if (kill) VkrInstallAtEnd(killchild, int(pid));
    VkrInstallAtEnd(removeIndFileAtEnd, 0);
}

// This gives "." when getcwd fails (for example, a path longer than PATH_MAX). The deletion then
// resolves against whatever directory is current at the end.
std::string currentDirectory()
{
    std::vector<char> buffer(PATH_MAX);
    return ::getcwd(buffer.data(), buffer.size()) ? std::string(buffer.data()) : std::string(".");
}

// Claims "VKRfileind" in the companion, then writes the child's two
// descriptors into it. False when the file cannot be written.
bool writeFileind(const vkr::FileLock &lock, int childRead, int childWrite)
{
    // The serial grows with every write, so two stamps from one process in the same nanosecond
    // still differ. Process 4242 writes its first stamp as "4242 <seconds>.<nanoseconds> 1\n".
    static unsigned long serial = 0;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "%ld %lld.%09ld %lu\n", long(::getpid()),
                  (long long)now.tv_sec, now.tv_nsec, ++serial);
    // When the lock is not held or the write fails, the file below is still written, but no new
    // claim is recorded.
    if (lock.held() && lock.write(stamp)) {
        g_stamp = stamp;
        g_stampPid = ::getpid();
        g_fileindDir = currentDirectory();
    }
    // O_TRUNC replaces an earlier run's content, and O_CLOEXEC keeps this descriptor out of the
    // child. Descriptors 5 and 8 are written as "5\n8\n", which fits easily in 32 bytes.
    int fd = vkr::openFile(VKR_FILEIND_NAME, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644, nullptr);
    if (fd < 0) return false;
    char text[32];
    int n = std::snprintf(text, sizeof text, "%d\n%d\n", childRead, childWrite);
    bool written = vkr::writeFully(fd, text, size_t(n));
    // The descriptor is closed even after a failed write; success needs both the write and the
    // close.
    return ::close(fd) == 0 && written;
}

// The descriptors of one start, closed unless handed to the component.
struct StartPipes {
    int toChild[2] = {-1, -1};    // pipe 1: child reads [0], master writes [1]
    int fromChild[2] = {-1, -1};  // pipe 2: master reads [0], child writes [1]
    // This is indexed by channel number (1 standard output, 2 standard error); index 0 is never
    // used and never closed.
    int captureWrite[3] = {-1, -1, -1};  // by channel
    StartPipes() = default;
    StartPipes(const StartPipes &) = delete;
    StartPipes &operator=(const StartPipes &) = delete;
    // startChild sets the two ends it hands to the caller to -1 first, so only ends still owned by
    // this start are passed to closeFd.
    ~StartPipes()
    {
        for (int *fd : {&toChild[0], &toChild[1], &fromChild[0], &fromChild[1], &captureWrite[1],
                        &captureWrite[2]})
            vkr::closeFd(*fd);
    }
};

// For standard error, then standard output: a pipe whose read end goes to
// the host's reader; its write end becomes the child's stream.
void openCapture(StartPipes &p)
{
    // If the data store has no reader function, both capture fields stay -1 and the request gets
    // no redirected streams.
    auto reader = reinterpret_cast<VkrPipeReaderFunc>(
        VkrGetDataStore(GetGlobalSystem(), VKR_PIPE_READER_ENTRY, 0));
    if (!reader) return;
    for (int channel : {2, 1}) {
        int fds[2];
        bool started = vkr::makePipe(fds) == 0;
        if (started) {
            started = reader(intptr_t(fds[0]), channel) != 0;
            // Without a reader nobody would drain the pipe.
            if (!started) {
                ::close(fds[0]);
                ::close(fds[1]);
            }
        }
        if (!started) {
            vkrfprintf(stderr, channel == 2
                                   ? "Failed to create a pipe to collect stderr from a slave subsystem.\n"
                                   : "Failed to create a pipe to collect stdout from a slave subsystem.\n");
            continue;
        }
        // Only the write end is kept here; the read end went to the reader function.
        p.captureWrite[channel] = fds[1];
    }
}

// This is the handshake order: the child sends these four ints in this same order.
struct Counts {
    int nReal, nInt, nIn, nOut;
};

// The child's argument list, argv[0] included, for its two descriptors.
using ArgumentsFor = std::function<std::vector<std::string>(int childRead, int childWrite)>;

// Starts the child and makes the handshake; on success the master's two
// ends are in *pipes.
void startChild(const char *component, int instance, const std::string &path, const char *name,
                const ArgumentsFor &argumentsFor, bool fileind, bool dpForm, SlavePipes *pipes,
                Counts want, const double *reals, const int *ints)
{
    *pipes = SlavePipes{-1, -1, -1, -1};
    StartPipes p;
    // The run stops if either pipe cannot be made; p's destructor owns whatever ends were created.
    if (vkr::makePipe(p.toChild) != 0 || vkr::makePipe(p.fromChild) != 0) {
        componentLine(component, instance);
        stop("Can't establish pipe connection.\nFatal.\n\n");
    }
    // The lock is engaged only for a start that writes "VKRfileind". It is held from before the
    // file is written until the child's four counts have arrived.
    std::optional<vkr::FileLock> lock;
    // Until a child started, no end-of-run function deletes the claim and
    // the file that this start made: a start that fails does it.
    auto withdrawFileind = [&] {
        if (!lock) return;
        lock.reset();
        removeIndFile();
    };
    // Only OpenPipe passes fileind true; OpenPipeDP puts the descriptors on the child's command
    // line instead.
    if (fileind) {
        lock.emplace(kCompanion);
        if (!writeFileind(*lock, p.toChild[0], p.fromChild[1])) {
            withdrawFileind();
            componentLine(component, instance);
            stop("Cannot open file VKRFileint.\nFatal.\n\n");
        }
    }
    openCapture(p);

    // argumentsFor receives the child's two ends so that a builder can turn them into arguments.
    std::vector<std::string> arguments = argumentsFor(p.toChild[0], p.fromChild[1]);
    std::vector<char *> argv;
    for (std::string &a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Only these two pipe ends are listed to be kept in the child; the master's ends are not.
    const int keep[2] = {p.toChild[0], p.fromChild[1]};
    vkr::SpawnRequest request;
    request.path = path.c_str();
    request.argv = argv.data();
    request.keep = keep;
    request.keepCount = 2;
    request.stdoutFd = p.captureWrite[1];
    request.stderrFd = p.captureWrite[2];
    pid_t pid = -1;
    // The code is 0 on success and otherwise an errno-style value, which startFailure explains.
    const int error = vkr::spawnProgram(request, &pid);
    // The child holds its own copies now: each side sees end of file when
    // the other one is gone.
    for (int *fd : {&p.toChild[0], &p.fromChild[1], &p.captureWrite[1], &p.captureWrite[2]})
        vkr::closeFd(*fd);
    if (error != 0) {
        withdrawFileind();
        startFailure(component, instance, error, name);
    }
    vkrfprintf(stdout, dpForm ? "Child is %d.\n" : "Child is %d\n", int(pid));
    // The child is registered before the handshake, so a child that fails during it is still ended
    // at exit.
    registerAtEnd(pid, true);

    // Each readFully waits for the child. If the child exits, its write end closes and the read
    // fails with end of file.
    int got[4];
    for (int &value : got) {
        if (!vkr::readFully(p.fromChild[0], &value, sizeof value)) {
            vkrfprintf(stderr, "%s instance %d cannot read from pipe\nFatal\n\n", component, instance);
            VkrExit(1);
        }
    }
    // Releasing the lock here lets another run's start rewrite "VKRfileind". g_stamp stays set, so
    // the end-of-run deletion still happens if nobody has rewritten the companion by then.
    lock.reset();
    const int expected[4] = {want.nReal, want.nInt, want.nIn, want.nOut};
    static const char *const what[4] = {"real parameters", "integer parameters", "inputs", "outputs"};
    // If the child sends 3 real parameters where the component has 2, the messages are "Executable
    // <name> expects 3." and "<component> instance <n> expects 2".
    for (int i = 0; i < 4; ++i) {
        if (got[i] == expected[i]) continue;
        vkrfprintf(stderr, "%s instance %d number of %s is wrong\nFatal\n", component, instance, what[i]);
        vkrfprintf(stderr, "Executable %s expects %d.\n%s instance %d expects %d\n\n", name, got[i],
                   component, instance, expected[i]);
        VkrExit(1);
    }
    // The reals and then the ints are sent as raw bytes in the master's memory layout; a zero
    // count sends nothing for that group.
    if ((want.nReal > 0 &&
         !vkr::writeFully(p.toChild[1], reals, size_t(want.nReal) * sizeof(double))) ||
        (want.nInt > 0 && !vkr::writeFully(p.toChild[1], ints, size_t(want.nInt) * sizeof(int)))) {
        vkrfprintf(stderr, "%s instance %d cannot write to pipe\nFatal\n\n", component, instance);
        VkrExit(1);
    }
    // The value itself is never checked; only the arrival of one int is required.
    int confirmation = 0;
    if (!vkr::readFully(p.fromChild[0], &confirmation, sizeof confirmation)) {
        vkrfprintf(stderr, "%s instance %d cannot get confirmation from executable", component, instance);
        stop("\nFatal\n\n");
    }
    // Setting the moved ends to -1 keeps StartPipes' destructor from closing what the caller now
    // owns; childRead and childWrite stay -1.
    pipes->masterWrite = p.toChild[1];
    pipes->masterRead = p.fromChild[0];
    p.toChild[1] = -1;
    p.fromChild[0] = -1;
}

// This checks existence only, not whether the file can be run; a start that fails is explained by
// startFailure.
void checkExists(const char *component, int instance, const std::string &path, const char *name)
{
    if (::access(path.c_str(), F_OK) == 0) return;
    componentLine(component, instance);
    vkrfprintf(stderr, "Executable file %s does not exist.\nFatal.\n\n", name);
    VkrExit(1);
}

void cannotReadOutput(const char *component, int instance)
{
    vkrfprintf(stderr, "%s instance %d cannot read output from pipe\n", component, instance);
    VkrExit(1);
}

bool readInt(const SlavePipes *pipes, int *value)
{
    return vkr::readFully(pipes->masterRead, value, sizeof *value);
}

}  // namespace

extern "C" {

// The child gets only its path as argv; it finds its descriptors in "VKRfileind".
void OpenPipe(const char *component, int *instance, const char *executable, SlavePipes *pipes,
              int nReal, const double *reals, int nInt, const int *ints, int nIn, int nOut)
{
    const std::string path = expandedName(executable);
    const char *name = executable ? executable : "";
    checkExists(component, *instance, path, name);
    startChild(component, *instance, path, name,
               [&](int, int) { return std::vector<std::string>{path}; }, true, false, pipes,
               Counts{nReal, nInt, nIn, nOut}, reals, ints);
}

void OpenPipeDP_common(const char *component, int *instance, const char *childName,
                       SlavePipes *pipes, int nReal, const double *reals, int nInt,
                       const int *ints, int nIn, int nOut, const char *circuitName)
{
    // The extension itself tells a batch run, as it does for every file name.
    const char *extension = GetFileNameExtension();
    // A present but empty extension stops the run. A null extension only leaves out the "-batch"
    // arguments.
    if (extension && !*extension) stop("Batch run has invalid extension. \n");
    const char *child = childName ? childName : "";
    // Only the last path part of childName is used. For childName "models/pump" and circuit
    // "plant", name is "plant.slaves_dir/pump_.exe" and argv is {path, "plant", childRead,
    // childWrite} plus "-batch" and the extension when there is one.
    if (const char *slash = std::strrchr(child, '/')) child = slash + 1;
    const std::string circuit = circuitName ? circuitName : "";
    const std::string name = circuit + ".slaves_dir/" + child + "_.exe";
    const std::string path = expandedName(name.c_str());
    checkExists(component, *instance, path, name.c_str());
    auto arguments = [&](int childRead, int childWrite) {
        std::vector<std::string> a{path, circuit, std::to_string(childRead), std::to_string(childWrite)};
        if (extension) {
            a.emplace_back("-batch");
            a.emplace_back(extension);
        }
        return a;
    };
    startChild(component, *instance, path, name.c_str(), arguments, false, true, pipes,
               Counts{nReal, nInt, nIn, nOut}, reals, ints);
}

void OpenPipeDP(const char *component, int *instance, const char *childName, SlavePipes *pipes,
                int nReal, const double *reals, int nInt, const int *ints, int nIn, int nOut)
{
    OpenPipeDP_common(component, instance, childName, pipes, nReal, reals, nInt, ints, nIn, nOut,
                      GetCircuitName());
}

// One evaluation: inputs and mode go out, then outputs and the answer come back, strictly in that
// order on the two pipes.
void ProcessPipe(const char *component, int *instance, SlavePipes *pipes, int nIn,
                 const double *inputs, int nOut, double *outputs, const int *mode)
{
    ProcessPipeStart2(component, instance, pipes, nIn, inputs, mode);
    ProcessPipeCollect2(component, instance, pipes, nOut, outputs);
}

// The wire order is nIn doubles, then one int mode. A count of zero or below sends only the mode.
void ProcessPipeStart2(const char *component, int *instance, SlavePipes *pipes, int nIn,
                       const double *inputs, const int *mode)
{
    const size_t bytes = nIn > 0 ? size_t(nIn) * sizeof(double) : 0;
    if (bytes > 0 && !vkr::writeFully(pipes->masterWrite, inputs, bytes)) {
        vkrfprintf(stderr, "%s instance %d cannot write inputs to pipe\n", component, *instance);
        VkrExit(1);
    }
    if (!vkr::writeFully(pipes->masterWrite, mode, sizeof *mode)) {
        vkrfprintf(stderr, "%s instance %d cannot write discontinuity variable to pipe\n", component,
                   *instance);
        VkrExit(1);
    }
}

// This reads nOut doubles, then one int answer, which goes to disloc_. A short read on either ends
// the run.
void ProcessPipeCollect2(const char *component, int *instance, SlavePipes *pipes, int nOut,
                         double *outputs)
{
    const size_t bytes = nOut > 0 ? size_t(nOut) * sizeof(double) : 0;
    int answer = 0;
    if ((bytes > 0 && !vkr::readFully(pipes->masterRead, outputs, bytes)) || !readInt(pipes, &answer))
        cannotReadOutput(component, *instance);
    disloc_(&answer);
}

// The leading int 1 tells the child to go on. It pairs with ProcessPipeCollect, which expects a
// status int before the outputs.
void ProcessPipeStart(const char *component, int *instance, SlavePipes *pipes, int nIn,
                      const double *inputs, const int *mode)
{
    const int go = 1;
    if (!vkr::writeFully(pipes->masterWrite, &go, sizeof go)) {
        vkrfprintf(stderr, "%s instance %d cannot write inputs to pipe\n", component, *instance);
        VkrExit(1);
    }
    ProcessPipeStart2(component, instance, pipes, nIn, inputs, mode);
}

void ProcessPipeCollect(const char *component, int *instance, SlavePipes *pipes, int nOut,
                        double *outputs)
{
    int status = 0;
    if (!readInt(pipes, &status)) cannotReadOutput(component, *instance);
    // Only 0 means the child stopped; any other status goes on to read the outputs.
    if (status == 0) {
        vkrfprintf(stderr, "Slave associated with %s instance %d has stopped running.\n", component,
                   *instance);
        vkrfprintf(stdout, "Slave associated with %s instance %d has stopped running.\n", component,
                   *instance);
        VkrExit(1);
    }
    ProcessPipeCollect2(component, instance, pipes, nOut, outputs);
}

int ProcessSlaveAtEnd(const char *component, int *instance, SlavePipes *pipes, int nOut,
                      double *outputs)
{
    // A child that is gone has stopped: nothing more can be read from it.
    int status = 0;
    // A failed read is taken as status 0. Statuses other than 0, 1 and 2 are returned as read,
    // without a message.
    if (!readInt(pipes, &status)) status = 0;
    if (status == 2) return 2;
    if (status == 1) {
        ProcessPipeCollect2(component, instance, pipes, nOut, outputs);
        int final = 0;
        // A final int of 0, or one that cannot be read, is reported and returned as 0.
        if (readInt(pipes, &final) && final != 0) return final;
        vkrfprintf(stdout, "ProcessSlaveAtEnd: Slave did not terminate successfully.\n");
        return 0;
    }
    if (status == 0)
        vkrfprintf(stderr,
                   "ProcessSlaveAtEnd: Slave associated with %s instance %d has stopped running.\n"
                   "A continuation run might not be possible.\n",
                   component, *instance);
    return status;
}

int vkr_start_exec(const char *component, int *instance, const char *executable, char **arguments,
                   int searchPath)
{
    const std::string path = expandedName(executable);
    const char *name = executable ? executable : "";
    // With searchPath set, the check is skipped, because the name may be found on the search path
    // rather than as a file at path.
    if (!searchPath && ::access(path.c_str(), X_OK) != 0) {
        componentLine(component, *instance);
        vkrfprintf(stderr, "File '%s' does not exist or is not an executable.\nFatal.\n\n", name);
        VkrExit(1);
    }
    std::string own = path;
    // The program name alone, as a writable copy, because argv entries must be non-const char
    // pointers.
    char *alone[] = {own.data(), nullptr};
    vkr::SpawnRequest request;
    request.path = path.c_str();
    request.argv = arguments ? arguments : alone;
    request.searchPath = searchPath != 0;
    pid_t pid = -1;
    const int error = vkr::spawnProgram(request, &pid);
    if (error != 0) startFailure(component, *instance, error, name);
    int status = 0;
    // This blocks until the program ends, so the child id is printed only after it has finished.
    const bool waited = vkr::waitProgram(pid, &status);
    vkrfprintf(stdout, "Child is %d\n", int(pid));
    // The program is reaped: its id may belong to another process by now,
    // so nothing is left to end.
    registerAtEnd(pid, false);
    if (!waited) return -1;
    if (WIFEXITED(status)) {
        if (WEXITSTATUS(status) == 0) return 0;
        componentLine(component, *instance);
        vkrfprintf(stderr, "Executable %s ended with status %d.\n", name, WEXITSTATUS(status));
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        componentLine(component, *instance);
        vkrfprintf(stderr, "Executable %s was ended by signal %d.\n", name, WTERMSIG(status));
    }
    return -1;
}

int startexec(const char *component, int *instance, const char *executable, char **arguments)
{
    return vkr_start_exec(component, instance, executable, arguments, 0);
}

int startexecp(const char *component, int *instance, const char *executable, char **arguments)
{
    return vkr_start_exec(component, instance, executable, arguments, 1);
}

// The first int is ignored. Result 1 or 2 from killAndReap is reported, and any other result is
// silent.
void killchild(int, int pid)
{
    switch (vkr::killAndReap(pid)) {
    case 1: vkrfprintf(stderr, "Could not kill the child %d\n", pid); break;
    case 2: vkrfprintf(stderr, "CloseHandle failed\n"); break;
    default: break;
    }
}

void removeIndFile(void)
{
    // There is nothing to do without a claim of this run, or in a process other than the one that
    // wrote the stamp.
    if (g_stamp.empty() || ::getpid() != g_stampPid) return;
    const std::string dir = g_fileindDir.empty() ? std::string(".") : g_fileindDir;
    vkr::FileLock lock(dir + "/" + kCompanion);
    if (!lock.held()) return;
    // If another run wrote "VKRfileind" since, its stamp is in the companion, and both files are
    // left to that run.
    const std::string owner = lock.read();
    if (owner == g_stamp) {
        ::unlink((dir + "/" + VKR_FILEIND_NAME).c_str());
        lock.remove();
    } else if (owner.empty()) {
        // Made just now by this lock: nobody's claim.
        lock.remove();
    }
    // The stamp is cleared so that the later calls registered by further starts do nothing.
    g_stamp.clear();
}

}  // extern "C"
