/*
 * Sends every formatted message of the library through one replaceable print hook, and rewrites
 * one "<name> instance <n>" reference in a format when that name and instance have a registered
 * alias. The alias table is an array grown by realloc at file scope. AddBL and blacklistsub_ fill
 * it, and FindBL searches it and follows chains of aliases. FreeAllBL empties it; when the first
 * entry is added and a global system exists, FreeAllBL is also registered to run at the end. The
 * print wrappers differ only in their stream and all pass through localvkrfprintf, which edits the
 * format and hands the remaining arguments to the hook.
 */
#include "runtime/vkr_messages.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "runtime/vkr_cnumbers.h"
#include "runtime/vkr_registry.h"
#include "runtime/vkr_text.h"

namespace {

// callHook compares the hook against vfprintf to pick the library's own path; a null hook makes
// localvkrfprintf print nothing and return 0.
PrintHook g_hook = vfprintf;

// Holds g_aliasCount entries, each owning its two heap strings; it is null whenever the count is 0
// after FreeAllBL.
VkrAlias *g_aliases = nullptr;
int g_aliasCount = 0;

const char kInstance[] = " instance ";
// The length without the terminating NUL, so it is the 10 characters of " instance ".
const size_t kInstanceLen = sizeof(kInstance) - 1;

void freeAllAtEnd(int, int) { FreeAllBL(); }

// A name is put into a format: its '%' must print as itself.
std::string escapePercent(const char *s) {
    std::string r;
    for (; *s; ++s) {
        // Doubling it turns "50%" into "50%%", which the hook prints back as "50%".
        if (*s == '%') r += '%';
        r += *s;
    }
    return r;
}

// An exact match on both name and instance, and the first match wins. AddBL does not refuse
// duplicates, so a later entry with the same pair is never found here.
VkrAlias *findDirect(const char *name, int instance) {
    for (int i = 0; i < g_aliasCount; ++i) {
        if (g_aliases[i].reportedInstance == instance &&
            strcmp(g_aliases[i].reportedName, name) == 0)
            return &g_aliases[i];
    }
    return nullptr;
}

// Where the text names "<word> instance <n>" in a form that can be rewritten:
// the word (a literal name or "%s") ends at the first " instance ", which is
// followed by "%d" or a literal number. Anything else is left alone, so that
// the arguments stay aligned with their conversions.
struct InstanceRef {
    size_t begin;       // start of the word
    size_t length;      // of word, " instance " and the number or "%d"
    bool nameFromArg;
    bool instanceFromArg;
    std::string name;   // literal name
    int instance;       // literal instance
};

// Example "Error in %s instance %d: x". The first " instance " is at 11 and the word starts after
// the space at 8, so it is "%s" at 9. "%d" follows, so end is 23, begin is 9 and length is 14.
bool locateInstanceRef(const std::string &text, InstanceRef &ref) {
    size_t p = text.find(kInstance);
    // At 0 no word can stand before " instance ".
    if (p == std::string::npos || p == 0) return false;
    size_t start = text.rfind(' ', p - 1);
    start = start == std::string::npos ? 0 : start + 1;
    // A '%' before the word: its arguments cannot be told apart.
    size_t pct = text.find('%');
    // With no '%' at all, pct is npos and passes. In "%g at %s instance %d" the argument of %g
    // comes first, so nothing is rewritten.
    if (pct < start) return false;
    size_t ws = start;
    while (ws < p && isspace(static_cast<unsigned char>(text[ws]))) ++ws;
    size_t we = ws;
    while (we < text.size() && !isspace(static_cast<unsigned char>(text[we]))) ++we;
    // The word must run without white space right up to " instance ".
    if (we == ws || we != p) return false;
    std::string word = text.substr(ws, we - ws);
    ref.nameFromArg = word == "%s";
    // A literal word holding '%' would consume an argument that this code does not account for.
    if (!ref.nameFromArg && word.find('%') != std::string::npos) return false;
    size_t after = p + kInstanceLen;
    size_t end;
    if (text.compare(after, 1, "%") == 0) {
        // Only a plain "%d" is taken; forms such as "%ld" or "%5d" leave the text alone.
        if (text.compare(after, 2, "%d") != 0) return false;
        ref.instanceFromArg = true;
        ref.instance = 0;
        end = after + 2;
    } else {
        const char *s = text.c_str() + after;
        if (!isdigit(static_cast<unsigned char>(*s)) &&
            !((*s == '-' || *s == '+') && isdigit(static_cast<unsigned char>(s[1]))))
            return false;
        char *e;
        // In "Tank instance 12:", strtol reads 12 and stops at ':', so end lies just past "12".
        ref.instance = static_cast<int>(strtol(s, &e, 10));
        ref.instanceFromArg = false;
        end = after + static_cast<size_t>(e - s);
    }
    ref.begin = ws;
    ref.length = end - ws;
    ref.name = word;
    return true;
}

// The library's own formatted write gives numbers the same in every
// locale; a hook a host installs formats as the host chooses.
int callHook(FILE *stream, const char *format, va_list args) {
    if (g_hook != vfprintf) return g_hook(stream, format, args);
    const vkr::CNumbers c;
    return vfprintf(stream, format, args);
}

}  // namespace

extern "C" {

void vkrInstallFprintf(PrintHook hook) { g_hook = hook; }

int localvkrfprintf(FILE *stream, const char *format, va_list args) {
    if (!g_hook) return 0;
    // With no aliases, no format or no " instance ", the hook gets the caller's format and
    // arguments untouched.
    if (g_aliasCount == 0 || !format || !strstr(format, kInstance))
        return callHook(stream, format, args);
    std::string text(format);
    InstanceRef ref;
    if (!locateInstanceRef(text, ref)) return callHook(stream, format, args);

    va_list ap;
    // The replacement removes the "%s" and "%d" that were consumed, so the hook must receive a
    // copy already advanced past those arguments; the caller's list stays unread.
    va_copy(ap, args);
    const char *name = ref.name.c_str();
    if (ref.nameFromArg) {
        name = va_arg(ap, const char *);
        if (!name) name = "(null)";
    }
    int instance = ref.instanceFromArg ? va_arg(ap, int) : ref.instance;
    // FindBL follows the whole chain. With no alias, the name and instance are still written back
    // as literal text.
    VkrAlias *alias = FindBL(name, instance);
    if (alias) {
        name = alias->aliasName;
        instance = alias->aliasInstance;
    }
    // For example, the alias Pump 3 gives "Pump instance 3".
    std::string replacement = escapePercent(name) + kInstance + std::to_string(instance);
    // Only the first reference in the text is rewritten.
    text.replace(ref.begin, ref.length, replacement);
    int r = callHook(stream, text.c_str(), ap);
    va_end(ap);
    return r;
}

int vkrvfprintf(FILE *stream, const char *format, va_list args) {
    return localvkrfprintf(stream, format, args);
}

int vkrfprintf(FILE *stream, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int r = localvkrfprintf(stream, format, ap);
    va_end(ap);
    return r;
}

int vkrprintf(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int r = localvkrfprintf(stdout, format, ap);
    va_end(ap);
    return r;
}

int vkrmessage(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int r = localvkrfprintf(stdout, format, ap);
    va_end(ap);
    return r;
}

int vkrwarning(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int r = localvkrfprintf(stderr, format, ap);
    va_end(ap);
    return r;
}

// With entries A/1→B/2 and B/2→C/3, FindBL("A", 1) returns the second entry, so messages name C
// instance 3.
VkrAlias *FindBL(const char *reportedName, int reportedInstance) {
    if (!reportedName) return nullptr;
    VkrAlias *found = nullptr;
    const char *name = reportedName;
    int instance = reportedInstance;
    // Follow the chain to its last alias; a cycle stops after every entry
    // has been visited once.
    for (int steps = 0; steps <= g_aliasCount; ++steps) {
        VkrAlias *a = findDirect(name, instance);
        if (!a) break;
        found = a;
        name = a->aliasName;
        instance = a->aliasInstance;
    }
    return found;
}

void AddBL(const char *aliasName, int aliasInstance, const char *reportedName,
           int reportedInstance) {
    // The pointer is null again after FreeAllBL, so the next first entry registers the end-of-run
    // release once more.
    bool first = g_aliases == nullptr;
    VkrAlias *grown =
        static_cast<VkrAlias *>(realloc(g_aliases, sizeof(VkrAlias) * (g_aliasCount + 1)));
    // MemoryError does not return, and g_aliases still holds the old table.
    if (!grown) MemoryError("AddBL");
    g_aliases = grown;
    VkrAlias &a = g_aliases[g_aliasCount];
    // A null name is stored as an empty string.
    a.aliasName = vkr::heapCopy(aliasName ? aliasName : "");
    a.reportedName = vkr::heapCopy(reportedName ? reportedName : "");
    if (!a.aliasName || !a.reportedName) {
        free(a.aliasName);
        free(a.reportedName);
        // The partial entry is not counted, so FreeAllBL never sees it.
        MemoryError("AddBL");
    }
    a.aliasInstance = aliasInstance;
    a.reportedInstance = reportedInstance;
    ++g_aliasCount;
    if (first && GetGlobalSystem()) VkrInstallAtEnd(freeAllAtEnd, 0);
}

// Nothing is added when an entry for the reported name and instance already exists, so the first
// registration stays in force.
void blacklistsub_(const char *aliasName, int *aliasInstance, const char *reportedName,
                   int *reportedInstance) {
    if (FindBL(reportedName, *reportedInstance)) return;
    AddBL(aliasName, *aliasInstance, reportedName, *reportedInstance);
}

// On 1, *aliasName receives a heap copy of the name at the end of the chain; on 0, neither output
// is written.
int vkrupdatesubname(const char *reportedName, char **aliasName, int reportedInstance,
                     int *aliasInstance) {
    VkrAlias *a = FindBL(reportedName, reportedInstance);
    if (!a) return 0;
    *aliasName = vkr::heapCopyOrStop(a->aliasName, "vkrupdatesubname");
    *aliasInstance = a->aliasInstance;
    return 1;
}

void FreeAllBL(void) {
    for (int i = 0; i < g_aliasCount; ++i) {
        free(g_aliases[i].aliasName);
        free(g_aliases[i].reportedName);
    }
    free(g_aliases);
    g_aliases = nullptr;
    g_aliasCount = 0;
}

// The messages go through vkrfprintf, so an installed hook sees them before the exit with status
// 1.
void MemoryError(const char *where) {
    vkrfprintf(stderr, "\n\nCould not allocate storage in %s\n", where);
    vkrfprintf(stderr, "Terminating program\n");
    VkrExit(1);
}

}  // extern "C"
