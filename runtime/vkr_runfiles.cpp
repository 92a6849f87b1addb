#include "runtime/vkr_runfiles.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include "runtime/vkr_descriptorpath.h"
#include "runtime/vkr_filenames.h"
#include "runtime/vkr_messages.h"

struct RunFiles {
    struct File {
        struct stat file;
        std::string what, path;
        bool read;
    };
    std::vector<File> files;
};

namespace vkr {

namespace {

// Whether path leads to the regular file told by st.
bool leadsTo(const char *path, const struct stat &st)
{
    struct stat at;
    return path && ::stat(path, &at) == 0 && S_ISREG(at.st_mode) && descriptorpath::oneFile(at, st);
}

// Told as the library is loaded: the loader keeps the name it was opened by,
// which is relative to the folder it was opened in.
const std::optional<struct stat> modelLibrary = []() -> std::optional<struct stat> {
    Dl_info info;
    struct stat st;
    if (::dladdr(reinterpret_cast<void *>(&forgetRunFiles), &info) && info.dli_fname &&
        ::stat(info.dli_fname, &st) == 0)
        return st;
    return std::nullopt;
}();

// A descriptor of this process other than fd open for writing on the file,
// or -1: its host writes the file while the run would read it.
int writerOf(const struct stat &file, int fd)
{
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir) return -1;
    int found = -1;
    while (const dirent *e = ::readdir(dir)) {
        char *end = nullptr;
        const long n = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end || n == fd || n == ::dirfd(dir)) continue;
        const int flags = ::fcntl(int(n), F_GETFL);
        struct stat st;
        if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY || ::fstat(int(n), &st) != 0 ||
            !descriptorpath::oneFile(st, file))
            continue;
        found = int(n);
        break;
    }
    ::closedir(dir);
    return found;
}

std::string quoted(const std::string &path) { return "'" + path + "'"; }

}  // namespace

std::string runFileClash(int fd, const char *what, const char *path, bool reading)
{
    VKRSystem *s = GetGlobalSystem();
    struct stat st;
    if (!s || !what || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return {};
    if (!s->runFiles) s->runFiles = new RunFiles;
    std::vector<RunFiles::File> &files = s->runFiles->files;
    const std::string named = path ? path : "";
    const std::string self = std::string("The ") + what + " " + quoted(named);
    // The other file named as the run names it, where that is another name.
    const auto clash = [&](const std::string &role, const std::string &other, const char *verb) {
        return self + " is the " + role + (other == named ? "" : " " + quoted(other)) + " this run " + verb + ".";
    };
    for (const RunFiles::File &f : files) {
        // A file removed since (a reload copy, an analysis that failed) may
        // have left its inode number to a file made after it.
        if (!descriptorpath::oneFile(f.file, st) || !leadsTo(f.path.c_str(), st)) continue;
        // Two inputs may well be one file, and an output may be opened again.
        if (f.read == reading && (reading || (f.what == what && f.path == named))) return {};
        return clash(f.what, f.path, f.read ? "reads" : "writes");
    }
    if (reading) {
        if (const int writer = writerOf(st, fd); writer >= 0)
            return self + " this run reads is open for writing in this process (descriptor " +
                   std::to_string(writer) + ").";
    } else {
        if (modelLibrary && descriptorpath::oneFile(*modelLibrary, st))
            return self + " is the model library this run runs in.";
        if (leadsTo("/proc/self/exe", st)) return self + " is the program this run runs in.";
        // Read only at the end, for the statistics, when the records would
        // already stand in it.
        if (const char *titles = GetStateFileName(); leadsTo(titles, st))
            return clash("state-title file", titles, "reads");
    }
    files.push_back({st, what, named, reading});
    return {};
}

void refuseRunFile(const std::string &why)
{
    vkrfprintf(stderr, "\n%s\n", why.c_str());
    VkrExit(1);
}

void forgetRunFiles(VKRSystem *system)
{
    if (!system) return;
    delete system->runFiles;
    system->runFiles = nullptr;
}

}  // namespace vkr
