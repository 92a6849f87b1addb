// Global parameters of a run.
#include "runtime/vkr_globalparams.h"

#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "expressions/vkr_expr.h"
#include "runtime/vkr_filenames.h"
#include "runtime/vkr_fileopen.h"
#include "runtime/vkr_gpcycles.h"
#include "runtime/vkr_gprecords.h"
#include "runtime/vkr_lines.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_registry.h"
#include "runtime/vkr_slave.h"
#include "runtime/vkr_strings.h"
#include "runtime/vkr_text.h"

namespace {

// Substitutions allowed in one text before it is taken for a cycle.
constexpr int kMaxSubstitutions = 1000;
// The longest text a substitution may make; placeholders that repeat each
// other grow a text geometrically.
constexpr size_t kMaxTextLength = size_t(1) << 20;
// Growth step for both parameter lists: makeRoom adds this many slots while the capacity is below
// it, then doubles, so capacities run 0, 10, 20, 40, 80.
constexpr int kGrowth = 10;

// A null system falls back to the global system, so every C entry point below that passes nullptr
// or calls current() works on the global system's record; nullptr when there is no system at all.
GlobalParams *recordOf(VKRSystem *system) {
    if (!system) system = GetGlobalSystem();
    return system ? system->globalParams : nullptr;
}

GlobalParams *current() { return recordOf(nullptr); }

void setMessage(char *message, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Formats into the caller's buffer, truncating at VKR_GP_MESSAGE_SIZE bytes including the
// terminator; a null buffer means the caller wants no message and nothing is written.
void setMessage(char *message, const char *format, ...) {
    if (!message) return;
    va_list ap;
    va_start(ap, format);
    vsnprintf(message, VKR_GP_MESSAGE_SIZE, format, ap);
    va_end(ap);
}

void clearMessage(char *message) {
    if (message) message[0] = '\0';
}

// A null text lowers as the empty string, so callers may pass names or values that are unset.
std::string lowered(const char *text) { return vkr::lowered(text ? text : ""); }

// Builds the placeholder form of a name, e.g. "dir" gives "${dir}"; its length is always
// strlen(name) + 3, which ReplaceTokenNamesByValues relies on when it cuts one out.
std::string placeholder(const char *name) { return std::string("${") + (name ? name : "") + "}"; }

// Case-sensitive linear search that skips null entries; -1 when the array or the name is null or
// nothing matches.
int findExact(char *const *names, int count, const char *name) {
    if (!names || !name) return -1;
    for (int i = 0; i < count; ++i)
        if (names[i] && strcmp(names[i], name) == 0) return i;
    return -1;
}

// On failure realloc leaves the old block in place, so the array pointer stays valid and owned;
// only on success is it replaced.
template <typename T>
bool grow(T *&array, int capacity) {
    T *grown = static_cast<T *>(realloc(array, static_cast<size_t>(capacity) * sizeof(T)));
    if (!grown) return false;
    array = grown;
    return true;
}

// Room for one more parameter in the numeric or the text list.
bool makeRoom(GlobalParams *g, bool numeric) {
    // References to the counters of the chosen list, so the capacity update below writes to the
    // right one.
    int &count = numeric ? g->numCount : g->textCount;
    int &capacity = numeric ? g->numCapacity : g->textCapacity;
    if (count < capacity) return true;
    // By ten at first, then doubling: a list of many parameters must not
    // be copied once per ten of them.
    int newCapacity = capacity < kGrowth ? capacity + kGrowth : 2 * capacity;
    // The chain stops at the first failed realloc; arrays grown before it keep their larger
    // blocks, but the capacity is not raised, so the next call retries all of them from the same
    // size.
    bool ok = numeric ? grow(g->numStates, newCapacity) && grow(g->numNames, newCapacity) &&
                            grow(g->numExprs, newCapacity) && grow(g->numValues, newCapacity) &&
                            grow(g->numOrigins, newCapacity) && grow(g->numWritten, newCapacity)
                      : grow(g->textStates, newCapacity) && grow(g->textNames, newCapacity) &&
                            grow(g->textExprs, newCapacity) && grow(g->textValues, newCapacity);
    if (ok) capacity = newCapacity;
    return ok;
}

void freeTexts(char **texts, int count) {
    if (!texts) return;
    // Only the first `count` entries are freed, so the count must still be right when this runs;
    // clearRecord calls it before zeroing the record.
    for (int i = 0; i < count; ++i) free(texts[i]);
    free(texts);
}

char *copyText(const char *text) { return vkr::heapCopy(text); }

// Where a name stands: its list and its position there (-1: nowhere).
struct Place {
    // True for the numeric list, false for the text list; meaningless when index is -1.
    bool numeric;
    int index;
};

// The names of one list by their lower-case form, each with its places in
// list order, covering the first `covered` names. Names that a scan of the
// text cannot cut out whole (`irregular`) are kept apart and searched.
struct LowerNames {
    // Lower-case name to its positions; the vectors stay ascending because covered only grows, so
    // front() is the earliest parameter of that spelling.
    std::unordered_map<std::string, std::vector<int>> places;
    std::vector<int> irregular;
    // How many names of the list have been sorted into places or irregular; cover only looks at
    // names from here on, so names appended later are picked up on the next call without a
    // rebuild.
    int covered = 0;

    template <typename Regular>
    void cover(char *const *names, int count, Regular &&regular) {
        for (; covered < count; ++covered) {
            const char *name = names[covered];
            // A null name is counted as covered but never found.
            if (!name) continue;
            if (regular(name)) places[vkr::lowered(name)].push_back(covered);
            else irregular.push_back(covered);
        }
    }
};

// Expression tokens are cut out as runs of identifier characters.
bool identifierName(const char *name) {
    // An empty name is irregular: the identifier-run scan in findNumericToken can never cut out an
    // empty token.
    if (!*name) return false;
    for (const char *p = name; *p; ++p)
        if (!vkr::isIdentChar(*p)) return false;
    return true;
}

// Placeholders are cut out from "${" to the next "}".
bool placeholderName(const char *name) { return !strchr(name, '}'); }

// exact maps each name, case-sensitive, to its list and position; emplace keeps the first entry of
// a name, matching VkrAddGlobalParam, which never adds a name twice.
struct NameIndex {
    std::unordered_map<std::string, Place> exact;
    LowerNames numeric;
    LowerNames text;
};

void dropIndex(GlobalParams *g) {
    // Deleting the whole index is always safe: indexOf rebuilds it from the lists on the next use,
    // and both LowerNames start again from covered 0.
    delete static_cast<NameIndex *>(g->nameIndex);
    g->nameIndex = nullptr;
}

// The index of the record, built on first use; throws when memory is short.
NameIndex &indexOf(GlobalParams *g) {
    // The unique_ptr frees a half-built index if an emplace throws, so the record never holds an
    // index that misses names.
    if (!g->nameIndex) {
        auto index = std::make_unique<NameIndex>();
        for (int i = 0; i < g->numCount; ++i) index->exact.emplace(g->numNames[i], Place{true, i});
        for (int i = 0; i < g->textCount; ++i) index->exact.emplace(g->textNames[i], Place{false, i});
        g->nameIndex = index.release();
    }
    return *static_cast<NameIndex *>(g->nameIndex);
}

LowerNames &numericNames(GlobalParams *g) {
    LowerNames &l = indexOf(g).numeric;
    // Brings the lower-case numeric index up to the current count before it is handed out.
    l.cover(g->numNames, g->numCount, identifierName);
    return l;
}

LowerNames &textNames(GlobalParams *g) {
    LowerNames &l = indexOf(g).text;
    l.cover(g->textNames, g->textCount, placeholderName);
    return l;
}

// Names are unique across both lists. Without memory for the index the
// lists are scanned instead.
Place locate(GlobalParams *g, const char *name) {
    // A null name is reported as absent rather than looked up.
    if (!name) return {false, -1};
    try {
        const NameIndex &index = indexOf(g);
        auto found = index.exact.find(name);
        return found == index.exact.end() ? Place{false, -1} : found->second;
    } catch (const std::bad_alloc &) {
        // The index may be partly built or stale after a failed allocation, so it is dropped and
        // the numeric list, then the text list, is scanned; a name is unique across both lists, so
        // the order decides nothing.
        dropIndex(g);
        int i = findExact(g->numNames, g->numCount, name);
        return i >= 0 ? Place{true, i} : Place{false, findExact(g->textNames, g->textCount, name)};
    }
}

void indexName(GlobalParams *g, const char *name, Place place) {
    // With no index there is nothing to keep in step; indexOf will pick the name up from the lists
    // when it next builds.
    if (!g->nameIndex) return;
    try {
        static_cast<NameIndex *>(g->nameIndex)->exact.emplace(name, place);
    } catch (const std::bad_alloc &) {
        dropIndex(g);
    }
}

// Whether a name of the list starts the text as a whole word, in any case.
bool startsWithName(const char *text, const char *name) {
    // Case-insensitive prefix match ending on a non-identifier character: for the name "k", "K*2"
    // matches but "k1+2" does not, because '1' continues the word.
    size_t len = strlen(name);
    return len > 0 && strncasecmp(text, name, len) == 0 && !vkr::isIdentChar(text[len]);
}

// The first numeric parameter, in list order, whose name starts the text as
// a whole word in any case; -1 when none does.
int findNumericToken(GlobalParams *g, const char *text, size_t *length) {
    try {
        LowerNames &names = numericNames(g);
        size_t run = 0;
        while (vkr::isIdentChar(text[run])) ++run;
        int best = -1;
        if (run > 0) {
            auto found = names.places.find(vkr::lowered(std::string_view(text, run)));
            if (found != names.places.end()) {
                // front() is the earliest numeric parameter with that lower-case name, which is
                // the list-order rule the function promises.
                best = found->second.front();
                *length = run;
            }
        }
        for (int i : names.irregular) {
            // Irregular names are visited in list order, so once one lies after the regular match
            // none can win; i never equals best because a regular index is never in irregular.
            if (best >= 0 && i > best) break;
            if (startsWithName(text, g->numNames[i])) {
                *length = strlen(g->numNames[i]);
                return i;
            }
        }
        return best;
    } catch (const std::bad_alloc &) {
        dropIndex(g);
        // Without memory for an index, a plain scan in list order gives the same first match by
        // the same whole-word rule.
        for (int i = 0; i < g->numCount; ++i) {
            if (g->numNames[i] && startsWithName(text, g->numNames[i])) {
                *length = strlen(g->numNames[i]);
                return i;
            }
        }
        return -1;
    }
}

// The text parameters among the first `count` of names/values whose
// placeholders a text may hold: the record's own lists through its index,
// other lists through an index made for the call.
class Placeholders {
public:
    // The record's own text list shares the record's lower-case index, which cover keeps current;
    // any other array, or a count past the record's, gets a local index over just its first
    // `count` names.
    Placeholders(char *const *names, char *const *values, int count) : names_(names), values_(values), count_(count) {
        GlobalParams *g = current();
        if (g && names == g->textNames && count <= g->textCount) {
            lower_ = &textNames(g);
        } else {
            local_.cover(names, count, placeholderName);
            lower_ = &local_;
        }
    }

    // The first parameter in list order, with a value that does not hold its
    // own placeholder, whose placeholder occurs in the text; its first
    // occurrence in *at. -1 when there is none.
    int first(const std::string &text, size_t *at) {
        int best = -1;
        // Placeholders are visited in text order; within one, places ascend, so the loop stops at
        // the first usable index and at anything not earlier than the best so far. A later
        // occurrence of the same parameter cannot win, leaving *at at its earliest occurrence.
        eachPlaceholder(text, [&](size_t open, const std::vector<int> &places) {
            for (int i : places) {
                if (i >= count_ || (best >= 0 && i >= best)) break;
                if (usable(i)) {
                    best = i;
                    *at = open;
                    break;
                }
            }
        });
        // Irregular names cannot be cut out by eachPlaceholder, so each is searched for in a
        // lower-cased copy of the text, made at most once per call and only when one is needed.
        if (!lower_->irregular.empty()) {
            std::string lowerText;
            for (int i : lower_->irregular) {
                // An irregular index can only win if it comes before the best regular one, since
                // the two sets never share an index.
                if (i >= count_ || (best >= 0 && i > best)) break;
                if (!usable(i)) continue;
                if (lowerText.empty()) lowerText = vkr::lowered(text);
                size_t where = lowerText.find(lowered(placeholder(names_[i]).c_str()));
                if (where != std::string::npos) {
                    *at = where;
                    return i;
                }
            }
        }
        return best;
    }

    // Every parameter whose placeholder the text holds, once for each
    // placeholder, whatever its value: the first in list order of its name.
    std::vector<int> named(const std::string &text) {
        std::vector<int> found;
        eachPlaceholder(text, [&](size_t, const std::vector<int> &places) {
            // Only the earliest parameter of a spelling is reported, since a placeholder resolves
            // to that one; a placeholder that occurs twice is reported twice.
            if (places.front() < count_) found.push_back(places.front());
        });
        if (!lower_->irregular.empty()) {
            const std::string lowerText = vkr::lowered(text);
            // Irregular names are reported once each, however many times their placeholder occurs.
            for (int i : lower_->irregular)
                if (i < count_ && lowerText.find(lowered(placeholder(names_[i]).c_str())) != std::string::npos)
                    found.push_back(i);
        }
        return found;
    }

private:
    // each(open, places) for every "${...}" of the text whose name, in any
    // case, is that of parameters at `places` (list order).
    template <typename Each>
    void eachPlaceholder(const std::string &text, Each &&each) {
        // After each "${" the scan resumes two characters on, not after the "}", so in "${${a}}"
        // the name "${a" is tried and missed, then the inner "${a}" is found.
        for (size_t from = 0;;) {
            size_t open = text.find("${", from);
            if (open == std::string::npos) break;
            from = open + 2;
            size_t close = text.find('}', from);
            // Without a closing brace nothing after this point can be a placeholder, so the scan
            // ends.
            if (close == std::string::npos) break;
            auto found = lower_->places.find(vkr::lowered(std::string_view(text).substr(from, close - from)));
            if (found != lower_->places.end()) each(open, found->second);
        }
    }

    // A value holding its own placeholder, in any case, would never end.
    bool usable(int i) {
        // A null name or value can never be substituted; the answer per index is cached for the
        // life of this object, since the value arrays do not change during one substitution run.
        if (!names_[i] || !values_[i]) return false;
        auto known = usable_.find(i);
        if (known != usable_.end()) return known->second;
        // E.g. name "p" with value "x${P}y" is unusable: substituting it would bring its own
        // placeholder back every round.
        bool ok = lowered(values_[i]).find(lowered(placeholder(names_[i]).c_str())) == std::string::npos;
        usable_.emplace(i, ok);
        return ok;
    }

    char *const *names_;
    char *const *values_;
    int count_;
    LowerNames local_;
    // Points at local_ or at the record's text index, chosen once in the constructor.
    LowerNames *lower_ = nullptr;
    std::unordered_map<int, bool> usable_;
};

// Evaluates a stored expression without caller tokens; false when the
// evaluation failed.
bool evaluate(int handle, double *value) {
    // The handle is freed whatever the outcome, so each handle from CheckExpression must be passed
    // here exactly once; only a return of 1 from expeval_ counts as success.
    int ok = expeval_(&handle, nullptr, value);
    expfree_(&handle);
    return ok == 1;
}

// Installed by VkrReadGPFile so that the current record is emptied at the end of the run; both
// arguments are ignored.
void atEndReset(int, int) { ResetPointers(); }

// Splits a master path into its directory and its base name.
void splitMasterPath(const char *path, std::string &directory, std::string &base) {
    // Backslashes count as separators too: "a\\b\\m.x" gives directory "a/b" and base "m.x", "/m"
    // gives "/" and "m", and a bare "m" gives "." and "m".
    std::string p = path ? path : "";
    for (char &c : p)
        if (c == '\\') c = '/';
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) {
        directory = ".";
        base = p;
    } else {
        directory = slash == 0 ? "/" : p.substr(0, slash);
        base = p.substr(slash + 1);
    }
}

// A name that no expression or placeholder could ever use.
bool blankName(const char *name) { return !name || !name[strspn(name, " \t\r\n")]; }

// Takes the parameters added from `numFirst` and `textFirst` on out again.
void dropAddedSince(GlobalParams *g, int numFirst, int textFirst) {
    // Owned strings of the numeric entries are freed; the values are plain doubles and states
    // plain ints, so cutting the count is enough for them.
    for (int i = numFirst; i < g->numCount; ++i) {
        free(g->numNames[i]);
        free(g->numExprs[i]);
        free(g->numOrigins[i]);
        free(g->numWritten[i]);
    }
    for (int i = textFirst; i < g->textCount; ++i) {
        free(g->textNames[i]);
        free(g->textExprs[i]);
        free(g->textValues[i]);
    }
    g->numCount = numFirst;
    g->textCount = textFirst;
    // The index still holds the removed names and its covered counts run past the new ends, so it
    // must go.
    dropIndex(g);
}

// A parameter's value as its file holds it: a text file's bytes, the XML
// file's UTF-8.
const char *asWritten(const GP *gp) { return gp->written ? gp->written : gp->value ? gp->value : ""; }

// Refuses a list holding a parameter without a name, naming the file and
// the parameter's value; true when it was refused.
bool refuseNameless(const GPList *list, const std::vector<vkr::GPSource> &files) {
    bool refused = false;
    // Every nameless parameter is reported, not just the first, before the list is refused as a
    // whole.
    for (int i = 0; i < list->count; ++i) {
        const GP *gp = list->items[i];
        // A parameter of no known type is passed over whatever its name.
        if (gp->type < VKR_GP_REAL || gp->type > VKR_GP_TEXT || !blankName(gp->name)) continue;
        vkrfprintf(stderr, "A global parameter in file '%s' has an empty name (value '%s').\n",
                   vkr::gpSourceOf(files, i).c_str(), asWritten(gp));
        refused = true;
    }
    return refused;
}

void reportUnreadable(const char *path, int reason) {
    // A reason of 0 prints the sentence with nothing after "read"; otherwise the system's text for
    // the error number follows a colon.
    vkrfprintf(stderr, "The global-parameter file '%s' could not be read%s%s.\n", path, reason ? ": " : "",
               reason ? strerror(reason) : "");
}

}  // namespace

extern "C" {

GlobalParams *CreateVKRGlobalParams(void) {
    // calloc gives zero counts, null arrays, a null index and readFlag 0, which is exactly the
    // empty state clearRecord also leaves.
    GlobalParams *g = static_cast<GlobalParams *>(calloc(1, sizeof(GlobalParams)));
    if (!g) MemoryError("CreateVKRGlobalParams");
    return g;
}

static void clearRecord(GlobalParams *g) {
    if (!g) return;
    freeTexts(g->numNames, g->numCount);
    freeTexts(g->numExprs, g->numCount);
    freeTexts(g->numOrigins, g->numCount);
    freeTexts(g->numWritten, g->numCount);
    free(g->numStates);
    free(g->numValues);
    freeTexts(g->textNames, g->textCount);
    freeTexts(g->textExprs, g->textCount);
    freeTexts(g->textValues, g->textCount);
    free(g->textStates);
    free(g->masterPath);
    free(g->masterExtension);
    dropIndex(g);
    // Zeroing after the frees also resets readFlag and masterRequest, so a cleared record reads
    // its files again on the next VkrReadGPFile.
    memset(g, 0, sizeof *g);
}

void DeleteVKRGlobalParams(GlobalParams *g) {
    clearRecord(g);
    free(g);
}

// ResetPointers and ClearGPs both empty the global system's record but keep the record itself
// allocated.
void ResetPointers(void) { clearRecord(current()); }

void ClearGPs(void) { ResetPointers(); }

char *VkrGPFileBaseName(const char *baseName) {
    if (!baseName || !*baseName) return nullptr;
    size_t len = strlen(baseName);
    // One trailing underscore is dropped: "model_" becomes "model", while "_" and "" give nullptr;
    // the caller frees the result.
    if (baseName[len - 1] == '_') --len;
    if (len == 0) return nullptr;
    char *name = static_cast<char *>(malloc(len + 1));
    if (!name) MemoryError("VkrGPFileBaseName");
    memcpy(name, baseName, len);
    name[len] = '\0';
    return name;
}

void DeclareMasterGPsToBeRead(const char *path, const char *extension) {
    GlobalParams *g = current();
    if (!g) return;
    char *p = nullptr;
    // Both new strings are built before the old ones are freed, so a failed allocation leaves the
    // earlier master request in place.
    if (path && !(p = strdup(path))) MemoryError("DeclareMasterGPsToBeRead : gps->master_path");
    char *e = nullptr;
    if (extension) {
        // Room for the leading dot and the terminator: extension "x" is stored as ".x".
        size_t n = strlen(extension) + 2;
        e = static_cast<char *>(malloc(n));
        if (!e) {
            free(p);
            MemoryError("DeclareMasterGPsToBeRead : gps->master_extension");
        }
        snprintf(e, n, ".%s", extension);
    }
    free(g->masterPath);
    free(g->masterExtension);
    g->masterPath = p;
    g->masterExtension = e;
    // Makes VkrReadGPFile read the master file before the run's own file.
    g->masterRequest = 1;
}

int ReadGlobalParamFile(VKRSystem *system, GlobalParams *gps, int fromMaster, char *message) {
    // Parameters are added to the record of `system`, which may differ from gps; gps only supplies
    // the master path and extension and receives readFlag.
    if (!gps) gps = recordOf(system);
    if (!gps) return -102;
    std::string directory = GetWorkingDirectory() ? GetWorkingDirectory() : ".";
    std::string base = GetCircuitNameNoPath() ? GetCircuitNameNoPath() : "";
    char *runExtension = GetInputFilenameExtensionWithReloadIfNeeded();
    std::string extension = runExtension ? runExtension : "";
    free(runExtension);
    if (fromMaster) {
        // The master path replaces both the directory and the base name taken from the run, and
        // its stored extension already carries its dot.
        splitMasterPath(gps->masterPath, directory, base);
        extension = gps->masterExtension ? gps->masterExtension : "";
    }
    // A slave system reads the file without the run's extension.
    if (IsSlaveSystem()) extension.clear();

    // Freed also when a file the run must not read stops it at its opening.
    struct Held {
        char *name;
        GPList *list = nullptr;
        ~Held()
        {
            if (list) {
                VKRGPPrivate_Algo_DestroyGPListItems(list);
                VKRGP_GPList_Destroy(&list);
            }
            free(name);
        }
    } held{VkrGPFileBaseName(base.c_str())};
    char *name = held.name;
    // Held owns the list from here, so it is destroyed on every path out of the function.
    GPList *list = held.list = VKRGP_GPList_Create();
    if (!list) MemoryError("ReadGlobalParamFile");
    int result = 0;
    std::vector<vkr::GPSource> files;
    // A base name that reduces to nothing counts as a read failure, just like readGPs failing.
    if (!name || vkr::readGPs(name, directory.c_str(), extension.c_str(), list, &files) != 0) {
        vkrfprintf(stderr,
                   "####### ReadGlobalParamFile: Failed to read global parameters for '%s' / '%s' ('%s')\n",
                   directory.c_str(), name ? name : base.c_str(), extension.c_str());
        // The line above names the parts, not the file: say which one failed
        // (the last one read, as a file that is there ends the reading when
        // it cannot be read), or which ones were looked for.
        if (!files.empty()) {
            const char *path = files.back().path.c_str();
            reportUnreadable(path, vkr::gpFileUnreadable(path));
        } else if (name) {
            std::string looked;
            const char *suffixes[] = {".vkrgp", ".gp", ".gp2"};
            for (const char *suffix : suffixes) {
                char *path = VKRGPPrivate_IO_ComputeFilePath(name, directory.c_str(), suffix, extension.c_str());
                // Joins the three candidate paths as "'p1', 'p2' nor 'p3'"; the pointer comparison
                // picks out the last suffix.
                looked += std::string(looked.empty() ? "'" : suffix == suffixes[2] ? " nor '" : ", '") +
                          (path ? path : "") + "'";
                free(path);
            }
            vkrfprintf(stderr, "No global-parameter file: neither %s is there.\n", looked.c_str());
        }
        result = -102;
    } else {
        // No refusal and no record means the list is read but nothing is added.
        GlobalParams *g = recordOf(system);
        if (refuseNameless(list, files)) {
            result = -102;
        } else if (g) {
            vkr::GPsAdded added;
            // The counts before this read mark where its parameters begin, so a refusal below
            // removes only what this read added.
            added.numFirst = g->numCount;
            added.textFirst = g->textCount;
            for (int i = 0; i < list->count; ++i) {
                GP *gp = list->items[i];
                char *value = nullptr;
                VKRGP_String_ConvertFromUTF8ToLatin1(&value, gp->value ? gp->value : "");
                const int numBefore = g->numCount, textBefore = g->textCount;
                // VkrAddGlobalParam adds nothing for a name already known or a type it does not
                // handle, so the counts before and after show whether this item became a
                // parameter; numOrigin and textOrigin map each added parameter back to its item in
                // the file list.
                VkrAddGlobalParam(system, gp->name, value ? value : "", gp->type, message);
                if (g->numCount > numBefore) {
                    added.numOrigin.push_back(i);
                    if (gp->line > 0)
                        g->numOrigins[numBefore] = vkr::heapCopyOrStop(
                            "line " + std::to_string(gp->line) + " of file '" + vkr::gpSourceOf(files, i) + "'",
                            "ReadGlobalParamFile");
                    // Quoted as the file holds it, not as its Latin-1 form.
                    if (strcmp(asWritten(gp), g->numExprs[numBefore]) != 0)
                        g->numWritten[numBefore] = vkr::heapCopyOrStop(asWritten(gp), "ReadGlobalParamFile");
                }
                if (g->textCount > textBefore) added.textOrigin.push_back(i);
                // Printed at once because the next VkrAddGlobalParam clears the buffer.
                if (message && message[0]) vkrfprintf(stderr, "\n%s\n", message);
                VKRGP_String_Free(&value);
            }
            // A cycle among the new parameters rolls back every parameter this read added, leaving
            // the record as it was before the file.
            if (vkr::refuseGPCycles(g, added, [&](int place) { return vkr::gpSourceOf(files, place); })) {
                dropAddedSince(g, added.numFirst, added.textFirst);
                result = -102;
            }
        }
    }
    // Set on success and failure alike, so VkrReadGPFile does not retry a file that failed.
    gps->readFlag = 1;
    return result;
}

int VkrReadGPFile(VKRSystem *system) {
    GlobalParams *g = recordOf(system);
    if (!g) return -102;
    // Once a record has been read, later calls return 0 at once until readFlag is cleared by
    // SetGlobalParamReadFile(0) or by clearing the record.
    if (g->readFlag) return 0;
    VkrInstallAtEnd(atEndReset, 0);
    char message[VKR_GP_MESSAGE_SIZE] = "";
    int result = 0;
    if (g->masterRequest) result = ReadGlobalParamFile(system, g, 1, message);
    // The run's own file is read only when the master file, if one was requested, was read without
    // error.
    if (result == 0) result = ReadGlobalParamFile(system, g, 0, message);
    if (result != 0) vkrfprintf(stderr, "Error in function VkrReadGPFile\n%s\n", message);
    return result;
}

int VkrAddGlobalParam(VKRSystem *system, const char *name, const char *expression, int type, char *message) {
    clearMessage(message);
    GlobalParams *g = recordOf(system);
    if (!g || !name) return -200;
    // A type outside the known range is ignored and reported as success, so one such item does not
    // stop a file.
    if (type < VKR_GP_REAL || type > VKR_GP_TEXT) return 0;
    if (blankName(name)) {
        setMessage(message, "Global parameter name is empty.\n");
        return -200;
    }
    // A name already present in either list keeps its first definition; the later one is dropped
    // without a message and 0 is returned.
    if (locate(g, name).index >= 0) return 0;
    // Every known type except text goes to the numeric list.
    bool numeric = type != VKR_GP_TEXT;
    char *n = copyText(name);
    char *e = copyText(expression ? expression : "");
    if (!n || !e || !makeRoom(g, numeric)) {
        free(n);
        free(e);
        setMessage(message, "Memory error in reading global parameter file\n");
        return -200;
    }
    // Indexed with the position it is about to take, before the count moves, so index and lists
    // agree once the entry is stored.
    indexName(g, n, Place{numeric, numeric ? g->numCount : g->textCount});
    if (numeric) {
        int i = g->numCount++;
        g->numNames[i] = n;
        g->numExprs[i] = e;
        g->numOrigins[i] = nullptr;
        g->numWritten[i] = nullptr;
        g->numValues[i] = 0.0;
        // New entries start as read but not evaluated; lookups by name ignore them until
        // VkrEvalGlobalParam or a changeOrAdd sets them.
        g->numStates[i] = VKR_GP_READ;
    } else {
        int i = g->textCount++;
        g->textNames[i] = n;
        g->textExprs[i] = e;
        g->textValues[i] = nullptr;
        g->textStates[i] = VKR_GP_READ;
    }
    return 0;
}

int VkrEvalGlobalParam(VKRSystem *system, int index, int type, int skipSetFromOutside, char *message) {
    clearMessage(message);
    if (type < VKR_GP_REAL || type > VKR_GP_TEXT) {
        setMessage(message, "Undefined global parameter type.\n");
        return 1;
    }
    GlobalParams *g = recordOf(system);
    bool numeric = type != VKR_GP_TEXT;
    int count = !g ? 0 : numeric ? g->numCount : g->textCount;
    if (index < 0 || index >= count) {
        setMessage(message, "Global parameter index out of range.\n");
        return 0;
    }
    int &state = numeric ? g->numStates[index] : g->textStates[index];
    // With skipSetFromOutside 1, a value set through changeOrAdd is kept and counts as success.
    if (skipSetFromOutside == 1 && state == VKR_GP_SET_OUTSIDE) return 1;
    if (!numeric) {
        // Only text parameters before this one in list order take part (count is index), e.g. the
        // one at index 2 can use placeholders of those at 0 and 1 only.
        char *value = EvaluateText(g->textExprs[index], g->textNames, g->textValues, index, 0);
        if (!value) {
            // The state is left as evaluating, so by-name lookups and IsGlobalParamValid keep
            // refusing this parameter.
            state = VKR_GP_EVALUATING;
            setMessage(message, "Unable to evaluate text global parameter '%s'\n", g->textNames[index]);
            return 0;
        }
        free(g->textValues[index]);
        g->textValues[index] = value;
        state = VKR_GP_EVALUATED;
        return 1;
    }
    // Set before the expression is checked, so any failure below leaves the parameter marked as
    // not valid.
    state = VKR_GP_EVALUATING;
    // An expression of only spaces counts as empty.
    if (!g->numExprs[index] || !g->numExprs[index][strspn(g->numExprs[index], " ")]) {
        // Said at once as well: a later parameter empties the buffer.
        vkrfprintf(stderr, "Global parameter '%s' has no value.\n", g->numNames[index]);
        setMessage(message, "Global parameter '%s' has no value.\n", g->numNames[index]);
        return 0;
    }
    std::string owner = std::string("global parameter '") + g->numNames[index] + "'";
    // Names this parameter for the expression code for as long as the object lives, which spans
    // the check and the evaluation.
    vkr::ExprOwner naming(owner.c_str());
    int handle = CheckExpression(g->numExprs[index], 0, nullptr);
    double value = 0.0;
    if (handle < 0 || !evaluate(handle, &value)) {
        // Said at once, naming where the value is written: the buffer keeps
        // only the last failure, and a parameter nothing uses stops no run.
        const char *written = g->numWritten[index] ? g->numWritten[index] : g->numExprs[index];
        // The report with its origin is printed only for parameters read from a file with a line
        // number; those added from code get only the buffer message.
        if (g->numOrigins[index])
            vkrfprintf(stderr, "%s", vkr::unevaluableText(written, owner, g->numOrigins[index]).c_str());
        setMessage(message, "Unable to evaluate expression '%s'\n", written);
        return 0;
    }
    g->numValues[index] = value;
    state = VKR_GP_EVALUATED;
    return 1;
}

int VkrEvalGlobalParamList(VKRSystem *system, int skipSetFromOutside, char *message) {
    GlobalParams *g = recordOf(system);
    clearMessage(message);
    if (!g) return -200;
    // Each parameter is evaluated even after a failure, numeric ones first; the buffer ends with
    // the last failure's message.
    bool all = true;
    for (int i = 0; i < g->numCount; ++i)
        if (VkrEvalGlobalParam(system, i, VKR_GP_REAL, skipSetFromOutside, message) != 1) all = false;
    for (int i = 0; i < g->textCount; ++i)
        if (VkrEvalGlobalParam(system, i, VKR_GP_TEXT, skipSetFromOutside, message) != 1) all = false;
    return all ? 0 : -200;
}

// These getters hand out the record's live arrays; they stay valid only until the record grows or
// is cleared.
char **GetGlobalParamTokens(int *count) {
    GlobalParams *g = current();
    if (count) *count = g ? g->numCount : 0;
    return g ? g->numNames : nullptr;
}

double *GetGlobalParamValues(int *count) {
    GlobalParams *g = current();
    if (count) *count = g ? g->numCount : 0;
    return g ? g->numValues : nullptr;
}

int IsGlobalParamValid(int index) {
    GlobalParams *g = current();
    if (!g || index < 0 || index >= g->numCount) return 0;
    int s = g->numStates[index];
    // Only an evaluated value or one set from outside is valid; read and evaluating entries are
    // not.
    return s == VKR_GP_EVALUATED || s == VKR_GP_SET_OUTSIDE ? 1 : 0;
}

int GetNumberOfIntAndRealTokensInGlobalParameters(void) {
    GlobalParams *g = current();
    return g ? g->numCount : 0;
}

char **GetTextGlobalParamTokens(int *count) {
    GlobalParams *g = current();
    if (count) *count = g ? g->textCount : 0;
    return g ? g->textNames : nullptr;
}

char **GetTextGlobalParamValues(int *count) {
    GlobalParams *g = current();
    if (count) *count = g ? g->textCount : 0;
    return g ? g->textValues : nullptr;
}

int getGlobalParamValueByName(const char *name, double *value) {
    GlobalParams *g = current();
    if (!g || !value) return 0;
    // Lookup is case-sensitive and exact; a text parameter of that name is treated as absent here.
    Place p = locate(g, name);
    int i = p.numeric ? p.index : -1;
    if (i < 0 || (g->numStates[i] != VKR_GP_EVALUATED && g->numStates[i] != VKR_GP_SET_OUTSIDE)) return 0;
    *value = g->numValues[i];
    return 1;
}

int getTextGlobalParamValueByName(const char *name, char **value) {
    GlobalParams *g = current();
    if (!g || !value) return 0;
    Place p = locate(g, name);
    int i = p.numeric ? -1 : p.index;
    if (i < 0 || (g->textStates[i] != VKR_GP_EVALUATED && g->textStates[i] != VKR_GP_SET_OUTSIDE)) return 0;
    *value = g->textValues[i];
    return 1;
}

void SetGlobalParamReadFile(int flag) {
    // Setting 0 makes the next VkrReadGPFile read the files again; setting 1 stops it from reading
    // at all.
    if (GlobalParams *g = current()) g->readFlag = flag;
}

int FindGlobalParamToken(const char *text, int *last) {
    GlobalParams *g = current();
    if (!g || !text) return -1;
    size_t length = 0;
    int i = findNumericToken(g, text, &length);
    // *last is the offset of the token's last character, e.g. "Gain*2" matching "gain" gives 3.
    if (i >= 0 && last) *last = static_cast<int>(length) - 1;
    return i;
}

int GetRealExpressionValue(const char *text, double *value) {
    if (!text || !value) return -100;
    // The expression is checked against the global system's parameters; 0 on success, -100 when it
    // cannot be interpreted or evaluated.
    int handle = CheckExpressionAndTokensQuietly(GetGlobalSystem(), text, 0, nullptr, 0, 0);
    if (handle < 0) {
        vkrfprintf(stderr, "\nUnable to interpret the value for expression '%s'.\n", text);
        return -100;
    }
    return evaluate(handle, value) ? 0 : -100;
}

char *GetTextGlobalParam(const char *text) {
    GlobalParams *g = current();
    // Without a record the text is returned as a copy, untouched.
    if (!g) return copyText(text);
    return EvaluateText(text, g->textNames, g->textValues, g->textCount, 0);
}

static int changeOrAdd(const char *name, bool numeric, double number, const char *text, int add) {
    GlobalParams *g = current();
    if (!g || !name) return -200;
    Place p = locate(g, name);
    int i = p.index;
    // A name known in the other list is refused rather than moved between the lists.
    if (i >= 0 && p.numeric != numeric) return -200;
    if (i < 0) {
        if (add != 1) return -200;
        char message[VKR_GP_MESSAGE_SIZE] = "";
        if (VkrAddGlobalParam(nullptr, name, "", numeric ? VKR_GP_REAL : VKR_GP_TEXT, message) != 0) {
            if (message[0]) vkrfprintf(stderr, "\n%s\n", message);
            return -200;
        }
        // VkrAddGlobalParam appends, so the new entry is the last of its list.
        i = numeric ? g->numCount - 1 : g->textCount - 1;
    }
    if (numeric) {
        g->numValues[i] = number;
        // Only the value and the state change; the stored expression stays as it was, and the
        // state shields the value from VkrEvalGlobalParam when it is called with
        // skipSetFromOutside 1.
        g->numStates[i] = VKR_GP_SET_OUTSIDE;
    } else {
        char *copy = copyText(text ? text : "");
        if (!copy) MemoryError("ChangeOrAddTextGlobalParamValue");
        free(g->textValues[i]);
        g->textValues[i] = copy;
        g->textStates[i] = VKR_GP_SET_OUTSIDE;
    }
    return 0;
}

int ChangeOrAddRealGlobalParamValue(const char *name, double value, int add) {
    return changeOrAdd(name, true, value, nullptr, add);
}

int ChangeOrAddIntGlobalParamValue(const char *name, int value, int add) {
    return changeOrAdd(name, true, static_cast<double>(value), nullptr, add);
}

int ChangeOrAddTextGlobalParamValue(const char *name, const char *value, int add) {
    return changeOrAdd(name, false, 0.0, value, add);
}

char *ReplaceTokenNamesByValues(const char *text, char *const *names, char *const *values, int count) {
    if (!text) return nullptr;
    try {
        std::string copy = text;
        // With no usable parameters the text comes back as an unchanged copy.
        if (!names || !values || count <= 0) return vkr::heapCopyOrStop(copy, "ReplaceTokenNamesByValues");
        Placeholders placeholders(names, values, count);
        // Each round replaces one placeholder, the earliest occurrence of the first usable
        // parameter in list order. With names a, b and values "x${b}", "y", the text "${a}-${b}"
        // becomes "x${b}-${b}", then "xy-${b}", then "xy-y".
        for (int substitutions = 0; copy.find("${") != std::string::npos; ++substitutions) {
            size_t at = 0;
            int i = placeholders.first(copy, &at);
            if (i < 0) break;
            // The warning names the parameter that would have been substituted next, and the text
            // so far is returned with its remaining placeholders.
            if (substitutions == kMaxSubstitutions) {
                vkrfprintf(stderr, "Potential infinite recursion in global parameter '%s' which value is '%s'\n",
                           names[i], values[i]);
                break;
            }
            size_t holder = strlen(names[i]) + 3;
            size_t value = strlen(values[i]);
            // Checked before replacing, so the text never grows past the limit; the caller gets
            // nullptr instead of a partial text.
            if (copy.size() - holder + value > kMaxTextLength) {
                vkrfprintf(stderr,
                           "Global parameter '%s' makes a text longer than %zu characters where it is "
                           "substituted.\n",
                           names[i], kMaxTextLength);
                return nullptr;
            }
            copy.replace(at, holder, values[i], value);
        }
        return vkr::heapCopyOrStop(copy, "ReplaceTokenNamesByValues");
    } catch (const std::bad_alloc &) {
        MemoryError("ReplaceTokenNamesByValues");
    }
}

char *EvaluateText(const char *text, char *const *names, char *const *values, int count, int depth) {
    // Without parameters the text is copied; a null text gives nullptr with no error.
    if (!text || !names || !values || count <= 0) {
        char *copy = copyText(text);
        if (text && !copy) MemoryError("EvaluateText");
        return copy;
    }
    char *result = ReplaceTokenNamesByValues(text, names, values, count);
    // Only the first call looks one step further, so a value that names another parameter is
    // followed once and never loops.
    if (!result || depth != 0) return result;
    int same = -1;
    GlobalParams *g = current();
    if (g && names == g->textNames && count <= g->textCount) {
        try {
            LowerNames &lower = textNames(g);
            // If the whole result is, in any case, the name of a parameter with a value, that
            // parameter's value is used: names a, b with values "1", "a" turn "${b}" into "a" and
            // then into "1".
            auto found = lower.places.find(vkr::lowered(result));
            if (found != lower.places.end())
                for (int i : found->second)
                    if (i < count && values[i]) {
                        same = i;
                        break;
                    }
            // A name a placeholder cannot hold may still be the whole text.
            for (int i : lower.irregular)
                if (i < count && (same < 0 || i < same) && values[i] && strcasecmp(names[i], result) == 0) {
                    same = i;
                    break;
                }
        } catch (const std::bad_alloc &) {
            MemoryError("EvaluateText");
        }
    } else {
        for (int i = 0; i < count && same < 0; ++i)
            if (names[i] && values[i] && strcasecmp(names[i], result) == 0) same = i;
    }
    if (same < 0) return result;
    free(result);
    // Depth 1 substitutes placeholders in that value but stops there.
    return EvaluateText(values[same], names, values, count, 1);
}

void WarnTextRecursivity(void) {
    GlobalParams *g = current();
    if (!g) return;
    for (int i = 0; i < g->textCount; ++i) {
        if (!g->textValues[i]) continue;
        // Same test as Placeholders::usable: any parameter whose value holds its own placeholder
        // in any case is reported, one line each.
        if (lowered(g->textValues[i]).find(lowered(placeholder(g->textNames[i]).c_str())) != std::string::npos)
            vkrfprintf(stderr, "Potential infinite recursion in global parameter '%s' which value is '%s'\n",
                       g->textNames[i], g->textValues[i]);
    }
}

int GPAlreadyInList(char *const *names, int count, const char *name) {
    // Case-sensitive and exact, unlike the placeholder matching.
    return findExact(names, count, name) >= 0 ? 1 : 0;
}

int LocalCopyString(char **dst, const char *src) { return CopyString(dst, src); }

void LocalStripReturn(char *s) { StripReturn(s); }

}  // extern "C"

std::vector<int> vkr::textParamsNamed(const char *text) {
    GlobalParams *g = current();
    if (!g || !text || g->textCount == 0) return {};
    try {
        // The expressions stand in for the values, but named() never reads the values, so every
        // text parameter whose placeholder occurs in the text is reported, each as its earliest
        // spelling in list order.
        return Placeholders(g->textNames, g->textExprs, g->textCount).named(text);
    } catch (const std::bad_alloc &) {
        MemoryError("textParamsNamed");
    }
}
