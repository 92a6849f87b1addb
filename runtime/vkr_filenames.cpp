/*
 * Keeps a run's file names in the GlobalFilenames record of a VKRSystem and builds them from an
 * input directory, an output directory, a base name and an optional extension. The setters store
 * normalised heap copies, and VkrConstructFileName derives the built paths from them, so it has to
 * run again after any of those change; ConstructFileNames does the whole sequence from one
 * executable path. A results name the host set is carried across each rebuild. The reload flag
 * sends the data-file getter to its ".rld" copy, and the functions without a system argument act
 * on the global system's record.
 */
#include "runtime/vkr_filenames.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "runtime/vkr_globalparams.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_pathsplit.h"
#include "runtime/vkr_strings.h"
#include "runtime/vkr_text.h"

namespace {

// Suffix of the reload copies, joined after a dot; its sizeof (4) counts the terminating NUL,
// which GetReloadExtension copies and returns.
const char kReload[] = "rld";

// A null system and a system without a record both give null, and each caller returns early on it.
GlobalFilenames *namesOf(VKRSystem *system) { return system ? system->filenames : nullptr; }
GlobalFilenames *currentNames() { return namesOf(GetGlobalSystem()); }

char *formatted(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Sizes the text with a first vsnprintf pass, allocates exactly n + 1 bytes and formats again,
// restarting the va_list that the first pass used up. Returns null on an encoding error or a
// failed allocation and leaves the reaction to the caller. Example: "%s/%s" with "." and "m"
// measures 3 and allocates 4.
char *formatted(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    if (n < 0) return nullptr;
    char *s = static_cast<char *>(malloc(static_cast<size_t>(n) + 1));
    if (!s) return nullptr;
    va_start(ap, format);
    vsnprintf(s, static_cast<size_t>(n) + 1, format, ap);
    va_end(ap);
    return s;
}

char *copyOrStop(const char *text, const char *where) { return vkr::heapCopyOrStop(text, where); }

// ".text", or nothing for no text: how an optional extension is appended.
std::string dotted(const char *text) { return text ? std::string(".") + text : std::string(); }

// Frees the old string before storing the new one, so each slot owns its string; storing nullptr
// just empties the slot.
void replace(char **slot, char *value) {
    free(*slot);
    *slot = value;
}

// NULL or "" gives "."; backslashes become '/' and one trailing '/' goes.
char *normalisedDirectory(const char *directory) {
    // Example: "C:\\run\\" becomes "C:/run/", then "C:/run"; only one slash goes, so "out//" ends
    // as "out/".
    if (!directory || !*directory) return copyOrStop(".", "VkrSetInputDir");
    char *d = copyOrStop(directory, "VkrSetInputDir");
    SubstituteChars(d, '\\', '/');
    size_t len = strlen(d);
    if (len > 0 && d[len - 1] == '/') d[len - 1] = '\0';
    return d;
}

// The names built by VkrConstructFileName, freed together on failure.
void freeBuiltNames(GlobalFilenames *f) {
    // Only the derived names; the base name, extension and directories stay, because the next
    // rebuild reads them.
    char **slots[] = {&f->circuitName, &f->stateFile, &f->saveFlagsFile, &f->simFile,
                      &f->laFile,      &f->jacPrefix, &f->paramFile,     &f->dataFile,
                      &f->perfFile,    &f->errorFile, &f->resultsFile,   &f->dataReloadFile};
    for (char **s : slots) replace(s, nullptr);
}

}  // namespace

extern "C" {

// calloc leaves every pointer null and both flags 0, which the getters and the builder read as
// "not set".
GlobalFilenames *NewGlobalFilenames(void) {
    return static_cast<GlobalFilenames *>(calloc(1, sizeof(GlobalFilenames)));
}

// Frees each string the record owns and leaves its slot null.
void DeleteGlobalFilenames(GlobalFilenames *f) {
    if (!f) return;
    freeBuiltNames(f);
    replace(&f->baseName, nullptr);
    replace(&f->extension, nullptr);
    replace(&f->workingDir, nullptr);
    replace(&f->inputDir, nullptr);
    replace(&f->outputDir, nullptr);
}

void VkrSetInputDir(VKRSystem *system, const char *directory) {
    GlobalFilenames *f = namesOf(system);
    if (!f) return;
    replace(&f->inputDir, normalisedDirectory(directory));
    // The working directory follows the latest input directory; ClearReloadedFiles looks for the
    // global-parameter reload copy there.
    replace(&f->workingDir, copyOrStop(f->inputDir, "VkrSetInputDir"));
}

void VkrSetOutputDir(VKRSystem *system, const char *directory) {
    GlobalFilenames *f = namesOf(system);
    if (!f) return;
    replace(&f->outputDir, normalisedDirectory(directory));
}

// A null path keeps the current base name, but the extension is replaced on every call, so a null
// extension clears it. Example: "bin\\model.exe" becomes "bin/model.exe", then "model.exe" after
// the last slash, then "model".
void VkrSetModelBaseName(VKRSystem *system, const char *path, const char *extension) {
    GlobalFilenames *f = namesOf(system);
    if (!f) return;
    if (path) {
        char *p = copyOrStop(path, "VkrSetModelBaseName");
        SubstituteChars(p, '\\', '/');
        const char *slash = strrchr(p, '/');
        char *base = copyOrStop(slash ? slash + 1 : p, "VkrSetModelBaseName");
        free(p);
        size_t len = strlen(base);
        if (len >= 4 && strcmp(base + len - 4, ".exe") == 0) base[len - 4] = '\0';
        replace(&f->baseName, base);
    }
    replace(&f->extension, extension ? copyOrStop(extension, "VkrSetModelBaseName") : nullptr);
}

void ChangeResultFileName(VKRSystem *system, const char *name) {
    GlobalFilenames *f = namesOf(system);
    if (!f) return;
    char *c = nullptr;
    // Stores the name exactly as given, with no slash conversion; a failed copy stops the run.
    if (!CopyString(&c, name)) VkrExit(1);
    replace(&f->resultsFile, c);
}

void VkrSetResultFileName(VKRSystem *system, const char *name) {
    GlobalFilenames *f = namesOf(system);
    if (!f || !name) return;
    char *c = copyOrStop(name, "VkrSetResultFileName");
    SubstituteChars(c, '\\', '/');
    ChangeResultFileName(system, c);
    free(c);
    // With this flag set, VkrConstructFileName keeps the host's name instead of deriving
    // "<B>.results<.X>".
    f->resultsNameByHost = 1;
}

void ConstructFileNames(VKRSystem *system, const char *path, const char *extension) {
    GlobalFilenames *f = namesOf(system);
    if (!f || !path) return;
    char *p = copyOrStop(path, "ConstructFileNames");
    SubstituteChars(p, '\\', '/');
    // The text before the last slash becomes both directories; a bare name without a slash gives
    // "." for both.
    if (const char *slash = strrchr(p, '/')) {
        const std::string dir = vkr::pathsplit::folderBefore(p, size_t(slash - p));
        VkrSetInputDir(system, dir.c_str());
        VkrSetOutputDir(system, dir.c_str());
    } else {
        VkrSetInputDir(system, nullptr);
        VkrSetOutputDir(system, nullptr);
    }
    VkrSetModelBaseName(system, p, extension);
    free(p);
    // Runs after the directories and base name are set, because every built path is derived from
    // them.
    VkrConstructFileName(system);
}

void VkrConstructFileName(VKRSystem *system) {
    GlobalFilenames *f = namesOf(system);
    if (!f) return;
    // Fallbacks, so a record that was never set still gives names such as "./.state".
    const char *I = f->inputDir ? f->inputDir : ".";
    const char *O = f->outputDir ? f->outputDir : ".";
    const char *B = f->baseName ? f->baseName : "";
    const std::string dotX = dotted(f->extension);

    // Takes the host's name out of its slot before freeBuiltNames clears that slot.
    char *hostResults = nullptr;
    if (f->resultsNameByHost && f->resultsFile) {
        hostResults = f->resultsFile;
        f->resultsFile = nullptr;
    }
    freeBuiltNames(f);

    // Example: I "in", O "out", B "model", extension "3" give "in/model.param.3",
    // "out/model.results.3" and "in/model.data.3.rld". The state, sim, la and ssf names never
    // carry the extension.
    f->circuitName = formatted("%s/%s", I, B);
    f->stateFile = formatted("%s/%s.state", I, B);
    f->saveFlagsFile = formatted("%s/%s.ssf", I, B);
    f->simFile = formatted("%s/%s.sim", I, B);
    f->laFile = formatted("%s/%s.la", I, B);
    f->jacPrefix = formatted("%s/%s.jac", O, B);
    f->paramFile = formatted("%s/%s.param%s", I, B, dotX.c_str());
    f->dataFile = formatted("%s/%s.data%s", I, B, dotX.c_str());
    f->perfFile = formatted("%s/%s.vkrperf%s", O, B, dotX.c_str());
    f->errorFile = formatted("%s/%s.err%s", O, B, dotX.c_str());
    if (hostResults) {
        // A host name that contains a slash is used as a path unchanged; a bare one goes into the
        // output directory, so "res.txt" becomes "out/res.txt".
        f->resultsFile = strchr(hostResults, '/') ? formatted("%s", hostResults)
                                                  : formatted("%s/%s", O, hostResults);
        free(hostResults);
    } else {
        f->resultsFile = formatted("%s/%s.results%s", O, B, dotX.c_str());
    }
    if (f->dataFile) f->dataReloadFile = formatted("%s.%s", f->dataFile, kReload);

    // If any allocation failed, the whole set is freed before VkrExit(1), so no partly built set
    // is left in the record.
    char *all[] = {f->circuitName, f->stateFile, f->saveFlagsFile, f->simFile,
                   f->laFile,      f->jacPrefix, f->paramFile,     f->dataFile,
                   f->perfFile,    f->errorFile, f->resultsFile,   f->dataReloadFile};
    for (char *s : all) {
        if (!s) {
            freeBuiltNames(f);
            VkrExit(1);
        }
    }
}

void DPCorrectFiles(void) {
    GlobalFilenames *f = currentNames();
    if (!f) return;
    // Unlike the built name, this one has no directory and no extension: base "model" gives
    // "model.data".
    char *d = formatted("%s.data", f->baseName ? f->baseName : "");
    if (!d) MemoryError("DPCorrectFiles");
    replace(&f->dataFile, d);
}

void SetReloadInputFiles(void) {
    GlobalFilenames *f = currentNames();
    if (f) f->reload = 1;
}

int NeedReloadInputFiles(void) {
    GlobalFilenames *f = currentNames();
    return f ? f->reload : 0;
}

void ClearReloadedFiles(void) {
    GlobalFilenames *f = currentNames();
    if (!f || f->reload != 1) return;
    // Acts only while reload is 1; errors from remove are ignored, and the flag is cleared
    // afterwards.
    if (f->dataReloadFile) remove(f->dataReloadFile);
    // The global-parameter copy is removed where and as the reader found it:
    // in the working directory, under the global-parameter file name.
    char *name = VkrGPFileBaseName(f->baseName);
    if (name) {
        const char *dir = f->workingDir ? f->workingDir : ".";
        // Example: directory ".", name "m", extension "3" give "./m_.vkrgp.3.rld".
        char *gp = formatted("%s/%s_.vkrgp%s.%s", dir, name, dotted(f->extension).c_str(), kReload);
        if (gp) remove(gp);
        free(gp);
        free(name);
    }
    f->reload = 0;
}

int GetReloadExtension(char **text) {
    // Resizes the caller's buffer to 4 bytes and fills it with "rld" and its NUL; the count
    // returned includes that NUL.
    char *grown = static_cast<char *>(realloc(*text, sizeof(kReload)));
    if (!grown) MemoryError("GetReloadExtension");
    memcpy(grown, kReload, sizeof(kReload));
    *text = grown;
    return static_cast<int>(sizeof(kReload));
}

char *GetInputFilenameExtensionWithReloadIfNeeded(void) {
    GlobalFilenames *f = currentNames();
    const char *X = f ? f->extension : nullptr;
    int reload = f ? f->reload : 0;
    // Example: extension "3" with reload set gives ".3.rld"; with neither, the result is an empty
    // heap string. The caller frees the result.
    char *r = formatted("%s%s", dotted(X).c_str(), dotted(reload ? kReload : nullptr).c_str());
    if (!r) MemoryError("GetInputFilenameExtensionWithReloadIfNeeded");
    return r;
}

// Each getter returns a pointer into the record, not a copy; it stays valid until a setter or a
// rebuild replaces that slot, and it is null when there is no global system.
#define VKR_NAME_GETTER(fn, expr)                 \
    const char *fn(void) {                        \
        GlobalFilenames *f = currentNames();      \
        return f ? (expr) : nullptr;              \
    }

VKR_NAME_GETTER(GetCircuitName, f->circuitName)
VKR_NAME_GETTER(GetCircuitNameNoPath, f->baseName)
VKR_NAME_GETTER(GetResultsFileName, f->resultsFile)
VKR_NAME_GETTER(GetDataFileName, f->reload == 1 ? f->dataReloadFile : f->dataFile)
VKR_NAME_GETTER(GetStateFileName, f->stateFile)
VKR_NAME_GETTER(GetErrorFileName, f->errorFile)
VKR_NAME_GETTER(GetSaveFlagsFileName, f->saveFlagsFile)
VKR_NAME_GETTER(GetSimFileName, f->simFile)
VKR_NAME_GETTER(GetLAFileName, f->laFile)
VKR_NAME_GETTER(GetJacFileName, f->jacPrefix)
VKR_NAME_GETTER(GetPerfAnalyzerFileName, f->perfFile)
VKR_NAME_GETTER(GetParamFileName, f->paramFile)
VKR_NAME_GETTER(GetFileNameExtension, f->extension)
VKR_NAME_GETTER(GetWorkingDirectory, f->workingDir)

#undef VKR_NAME_GETTER

}  // extern "C"
