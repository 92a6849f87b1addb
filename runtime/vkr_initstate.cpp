/*
 * Keeps, for each system, a register of labelled initial states, requests to set labelled values,
 * and callbacks, and applies the requests to a state vector. Declarations, requests and callbacks
 * are appended one at a time to arrays grown by one entry. The register sits in a slot of the
 * system's property table, is made on first use, and has freeRegister installed as an at-end
 * handler. OverloadStatesWithRegister writes each request's value into every declared state with
 * the same label and records the matches in three int multimaps. It then fires the callbacks whose
 * labels were set, counts problems silently, and only if some were found prints them and exits
 * with status 1.
 */
#include "runtime/vkr_initstate.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/vkr_messages.h"
#include "runtime/vkr_registry.h"
#include "runtime/vkr_system.h"
#include "runtime/vkr_text.h"

namespace {

// Position of "INITIAL_STATE_REGISTER" in the property table, found on first use.
int registerSlot()
{
    // The static local is looked up once, on the first call, and every later call returns the
    // cached slot.
    static int slot = VkrGetPropertyIndex("INITIAL_STATE_REGISTER");
    return slot;
}

VKRSystem *orCurrent(VKRSystem *system)
{
    // A null system stands for the global one, so every public entry point accepts null.
    return system ? system : GetGlobalSystem();
}

template <class T> void growByOne(T *&items, int &count, const char *where)
{
    // Reallocates to count + 1 items; items is only replaced once realloc succeeds, so on failure
    // MemoryError is called with the old block still in place.
    T *grown = static_cast<T *>(std::realloc(items, sizeof(T) * size_t(count + 1)));
    if (!grown)
        MemoryError(where);
    items = grown;
    // The new last item is zeroed, so its pointers are null and its counts are 0 until the caller
    // fills it.
    std::memset(&items[count], 0, sizeof(T));
    count++;
}

void growInts(int *&a, int n, const char *where)
{
    // Resizes to exactly n ints, not n more; callers pass the new total.
    int *grown = static_cast<int *>(std::realloc(a, sizeof(int) * size_t(n)));
    if (!grown)
        MemoryError(where);
    a = grown;
}

void freePointerAtEnd(int, void *p)
{
    std::free(p);
}

void freeRegisterAtEnd(int, int)
{
    // The int argument is ignored: this always frees the global system's register, whatever system
    // the handler was installed for.
    freeRegister();
}

const char *orEmpty(const char *s)
{
    return s ? s : "";
}

bool sameLabel(const char *a, const char *b)
{
    // Two null labels, or one null and one set, never match, so a request without a label reaches
    // no declaration.
    return a && b && std::strcmp(a, b) == 0;
}

int stateIndex(VKRSystem *system, const double *address)
{
    // Converts a state's address into its position within system->y; the code elsewhere treats a
    // negative result as "not a state".
    return GetIndex(system->y, system->nUnknowns, address);
}

// Values of a key, each value once, in order of first insertion.
std::vector<int> distinctValues(MultimapIntInt *map, int key)
{
    int n = 0;
    findMultimapIntInt(map, key, &n, nullptr);
    // Looks values up twice: first with a null buffer to get the count, then into a vector of at
    // least one slot, so the buffer passed is never empty.
    std::vector<int> all(size_t(n > 0 ? n : 1));
    findMultimapIntInt(map, key, &n, all.data());
    all.resize(size_t(n));
    std::vector<int> out;
    // Quadratic de-duplication that keeps first-seen order; for values 3, 1, 3, 2 it returns 3, 1,
    // 2.
    for (int v : all) {
        bool seen = false;
        for (int w : out)
            seen = seen || w == v;
        if (!seen)
            out.push_back(v);
    }
    return out;
}

// Owns a multimap for one scope: the destructor frees its arrays, and copying is deleted so no two
// owners free them.
struct ScopedMap {
    MultimapIntInt map;
    ScopedMap() { initMultimapIntInt(&map); }
    ~ScopedMap() { clearMultimapIntInt(&map); }
    ScopedMap(const ScopedMap &) = delete;
    ScopedMap &operator=(const ScopedMap &) = delete;
};

void printEntry(const char *label, double value, const char *text)
{
    vkrfprintf(stdout, "[%s] = %lf   %s\n", orEmpty(label), value, orEmpty(text));
}

const char *const kRule = "==================================\n";

}  // namespace

extern "C" {

// Bit 1 means "read at most once" and bit 2 means "read at least once"; the two bits are
// independent and can be combined, so flags 3 sets both.
int registerSetReadAtMostOnce(int flags) { return flags | 1; }
int registerClearReadAtMostOnce(int flags) { return flags & ~1; }
int registerReadAtMostOnce(int flags) { return flags & 1; }
int registerSetReadAtLeastOnce(int flags) { return flags | 2; }
int registerClearReadAtLeastOnce(int flags) { return flags & ~2; }
int registerReadAtLeastOnce(int flags) { return flags & 2; }

char *getCopyOfString(const char *s, int freeAtEnd)
{
    if (!s)
        return nullptr;
    char *copy = vkr::heapCopyOrStop(s, "getCopyOfString");
    // Only exactly 1 hands the copy to the at-end handlers; any other value leaves freeing to the
    // caller or to the register's own cleanup.
    if (freeAtEnd == 1)
        VkrInstallAtEndPtr(freePointerAtEnd, copy);
    return copy;
}

InitialStateRegister *InitRegister(void)
{
    // calloc leaves every part count at 0 and every items pointer null, which the grow and free
    // code relies on.
    auto *reg = static_cast<InitialStateRegister *>(std::calloc(1, sizeof(InitialStateRegister)));
    if (!reg)
        MemoryError("initregister");
    // Each register made installs one at-end handler; a handler that runs after freeRegister has
    // already run finds the slot null and returns.
    VkrInstallAtEnd(freeRegisterAtEnd, 0);
    return reg;
}

InitialStateRegister *getIsreg(VKRSystem *system)
{
    system = orCurrent(system);
    // A reference into the property table, so assigning it stores the new register in the system.
    void *&slot = system->props[registerSlot()];
    if (!slot)
        slot = InitRegister();
    return static_cast<InitialStateRegister *>(slot);
}

SVRegister *getSvreg(VKRSystem *system) { return &getIsreg(system)->declared; }
OWRegister *getOwreg(VKRSystem *system) { return &getIsreg(system)->requests; }
CBRegister *getCbreg(VKRSystem *system) { return &getIsreg(system)->callbacks; }

void freeRegister(void)
{
    VKRSystem *system = GetGlobalSystem();
    // Returns early when there is no global system or no register yet, so this can be called any
    // number of times.
    if (!system || !system->props[registerSlot()])
        return;
    auto *reg = static_cast<InitialStateRegister *>(system->props[registerSlot()]);
    for (int i = 0; i < reg->declared.count; ++i) {
        std::free(reg->declared.items[i].label);
        std::free(reg->declared.items[i].text);
    }
    std::free(reg->declared.items);
    for (int i = 0; i < reg->requests.count; ++i) {
        std::free(reg->requests.items[i].label);
        std::free(reg->requests.items[i].text);
    }
    std::free(reg->requests.items);
    for (int i = 0; i < reg->callbacks.count; ++i) {
        RegisterCallbackEntry &cb = reg->callbacks.items[i];
        // The labels array ends with a null entry (see requestCallbackAfterChanges), which stops
        // this loop.
        for (char **l = cb.labels; l && *l; ++l)
            std::free(*l);
        std::free(cb.labels);
        std::free(cb.states);
        std::free(cb.text);
    }
    std::free(reg->callbacks.items);
    std::free(reg);
    // Clearing the slot lets a later getIsreg build a fresh register.
    system->props[registerSlot()] = nullptr;
}

void growSVRegister(SVRegister *part)
{
    growByOne(part->items, part->count, "initregister");
    // -1 marks the declaration as having no state until declareRegisterVariable sets one.
    part->items[part->count - 1].state = -1;
}

void growOWRegister(OWRegister *part) { growByOne(part->items, part->count, "initregister"); }
void growCBRegister(CBRegister *part) { growByOne(part->items, part->count, "initregister"); }

char *declareRegisterVariable(VKRSystem *system, const char *label, double *state, int flags,
                              const char *text)
{
    system = orCurrent(system);
    SVRegister *part = getSvreg(system);
    growSVRegister(part);
    RegisterVariable &v = part->items[part->count - 1];
    v.label = getCopyOfString(label, 0);
    // An address that is not among the system's states gives a negative index;
    // OverloadStatesWithRegister then skips that declaration.
    v.state = stateIndex(system, state);
    v.flags = flags;
    v.text = getCopyOfString(text, 0);
    // The returned text is the register's own copy, freed by freeRegister; the caller must not
    // free it.
    return v.text;
}

char *setRegisterValue(VKRSystem *system, const char *label, double value, int flags,
                       const char *text)
{
    // A request only records its label and value; nothing is applied until
    // OverloadStatesWithRegister runs.
    OWRegister *part = getOwreg(orCurrent(system));
    growOWRegister(part);
    RegisterSetRequest &r = part->items[part->count - 1];
    r.label = getCopyOfString(label, 0);
    r.value = value;
    r.flags = flags;
    r.text = getCopyOfString(text, 0);
    return r.text;
}

char *requestCallbackAfterChanges(VKRSystem *system, const char **labels, RegisterCallback function,
                                  int a1, int a2, int a3, int a4, int a5, int a6, double **states,
                                  const char *text)
{
    system = orCurrent(system);
    CBRegister *part = getCbreg(system);
    growCBRegister(part);
    RegisterCallbackEntry &cb = part->items[part->count - 1];
    int nLabels = 0;
    // labels and states are both null-terminated arrays; a null array counts as empty.
    while (labels && labels[nLabels])
        nLabels++;
    int nStates = 0;
    while (states && states[nStates])
        nStates++;
    // One extra null slot keeps cb.labels null-terminated for applyCallbacks and freeRegister.
    cb.labels = static_cast<char **>(std::calloc(size_t(nLabels + 1), sizeof(char *)));
    // At least one int is allocated, so calloc is never asked for zero bytes when there are no
    // states.
    cb.states = static_cast<int *>(std::calloc(size_t(nStates > 0 ? nStates : 1), sizeof(int)));
    if (!cb.labels || !cb.states)
        MemoryError("callback registration");
    for (int i = 0; i < nLabels; ++i)
        cb.labels[i] = getCopyOfString(labels[i], 0);
    for (int i = 0; i < nStates; ++i)
        cb.states[i] = stateIndex(system, states[i]);
    cb.nStates = nStates;
    cb.function = function;
    const int args[6] = {a1, a2, a3, a4, a5, a6};
    std::memcpy(cb.args, args, sizeof args);
    cb.text = getCopyOfString(text, 0);
    return cb.text;
}

void applyCallbacks(InitialStateRegister *reg, double *states, MultimapIntInt *matches)
{
    for (int i = 0; i < reg->callbacks.count; ++i) {
        RegisterCallbackEntry &cb = reg->callbacks.items[i];
        bool fired = false;
        // A callback fires at most once per pass, no matter how many of its labels match. It fires
        // only when some label belongs to a request that matched at least one declaration.
        for (char **l = cb.labels; l && *l && !fired; ++l)
            for (int d = 0; d < reg->requests.count && !fired; ++d)
                fired = sameLabel(*l, reg->requests.items[d].label) &&
                        countMultimapIntInt(matches, d) > 0;
        if (!fired || !cb.function)
            continue;
        std::vector<double> values(size_t(cb.nStates > 0 ? cb.nStates : 1));
        for (int k = 0; k < cb.nStates; ++k)
            values[size_t(k)] = cb.states[k] >= 0 ? states[cb.states[k]] : 0.0;
        cb.function(cb.args[0], cb.args[1], cb.args[2], cb.args[3], cb.args[4], cb.args[5], values.data());
    }
}

int reviewChanges(InitialStateRegister *reg, const double *states, const double *before,
                  MultimapIntInt *targets, MultimapIntInt *declared, MultimapIntInt *matches, int mode)
{
    // Bit 1 of mode switches printing on; the problem count is the same either way.
    const bool print = mode & 1;
    int problems = 0;
    const RegisterVariable *vars = reg->declared.items;
    const RegisterSetRequest *reqs = reg->requests.items;

    int nTargeted = keySizeMultimapIntInt(targets);
    std::vector<int> targeted(size_t(nTargeted > 0 ? nTargeted : 1));
    // Keys are the states that were overwritten, in the order they were first set.
    keyMultimapIntInt(targets, &nTargeted, targeted.data());
    for (int k = 0; k < nTargeted; ++k) {
        int state = targeted[size_t(k)];
        if (k == 0 && print) {
            vkrfprintf(stdout, "%s", kRule);
            vkrfprintf(stdout, "succesfully applied set requests\n");
            vkrfprintf(stdout, "original initial values visible in Vekora\n");
            vkrfprintf(stdout, "->\n");
            vkrfprintf(stdout, "have been replaced with new initial values\n");
            vkrfprintf(stdout, "[LABEL] = value   freeText\n");
        }
        // ds holds the distinct requests that set this state, and cs the declarations that name
        // it.
        std::vector<int> ds = distinctValues(targets, state);
        std::vector<int> cs = distinctValues(declared, state);
        bool multiple = ds.size() > 1;
        bool atMostOnce = false;
        for (int c : cs)
            atMostOnce = atMostOnce || registerReadAtMostOnce(vars[c].flags);
        if (multiple && atMostOnce) {
            problems++;
            if (print)
                vkrfprintf(stdout, "xxxxxx erroneous multiple affectations xxxxxx\n");
        } else if (print) {
            vkrfprintf(stdout, "----------------------------------\n");
        }
        if (print) {
            for (int c : cs)
                printEntry(vars[c].label, before[c], vars[c].text);
            vkrfprintf(stdout, "->\n");
            for (int d : ds)
                printEntry(reqs[d].label, reqs[d].value, reqs[d].text);
        }
        // Example: requests d0 (A = 1) and d1 (A = 2) both match declaration c0 on state 5.
        // Because requests are the outer loop, y[5] ends at 2 and ds = {0, 1}, so this adds a
        // problem.
        if (multiple) {
            if (print)
                vkrfprintf(stdout, "final value %lf\n", states[state]);
            problems++;
        }
    }
    if (nTargeted > 0 && print)
        vkrfprintf(stdout, "%s", kRule);

    for (int d = 0; d < reg->requests.count; ++d) {
        std::vector<int> cs = distinctValues(matches, d);
        // A request marked at most once may match only one distinct declaration; one marked at
        // least once must match one or more.
        if (cs.size() >= 2 && registerReadAtMostOnce(reqs[d].flags)) {
            problems++;
            if (print) {
                vkrfprintf(stdout, "multiple targets matched (error)\n");
                printEntry(reqs[d].label, reqs[d].value, reqs[d].text);
                for (int c : cs)
                    vkrfprintf(stdout, "%s\n", orEmpty(vars[c].text));
            }
        } else if (cs.empty() && registerReadAtLeastOnce(reqs[d].flags)) {
            problems++;
            if (print) {
                vkrfprintf(stdout, "no target found (error)\n");
                printEntry(reqs[d].label, reqs[d].value, reqs[d].text);
            }
        }
    }

    if (print) {
        bool headed = false;
        for (int c = 0; c < reg->declared.count; ++c) {
            bool hit = false;
            // Searches every request's matches for declaration c; only used when printing.
            for (int d = 0; d < reg->requests.count && !hit; ++d)
                for (int m : distinctValues(matches, d))
                    hit = hit || m == c;
            if (hit)
                continue;
            if (!headed) {
                vkrfprintf(stdout, "%s", kRule);
                vkrfprintf(stdout, "registered variables that were not the target\n");
                vkrfprintf(stdout, "of a set request (this is probably normal)\n");
                headed = true;
            }
            printEntry(vars[c].label, before[c], vars[c].text);
        }
        if (headed)
            vkrfprintf(stdout, "%s", kRule);
        if (problems > 0) {
            vkrfprintf(stderr, "problems were found while overwriting some initial states,\n");
            vkrfprintf(stderr, "see log window for details.\n");
        }
    }
    return problems;
}

void OverloadStatesWithRegister(VKRSystem *system, double *states, int mode)
{
    system = orCurrent(system);
    if (!system || !system->props[registerSlot()])
        return;
    auto *reg = static_cast<InitialStateRegister *>(system->props[registerSlot()]);
    const RegisterVariable *vars = reg->declared.items;
    const RegisterSetRequest *reqs = reg->requests.items;

    // before is indexed by declaration, not by state, and holds each declared state's value before
    // any request is applied.
    std::vector<double> before(size_t(reg->declared.count > 0 ? reg->declared.count : 1));
    for (int c = 0; c < reg->declared.count; ++c)
        before[size_t(c)] = vars[c].state >= 0 ? states[vars[c].state] : 0.0;

    ScopedMap targets, declared, matches;
    // Requests form the outer loop, so when several requests hit one state the last matching
    // request in register order wins.
    for (int d = 0; d < reg->requests.count; ++d)
        for (int c = 0; c < reg->declared.count; ++c) {
            // A declaration whose address was not a state has nowhere to go.
            if (vars[c].state < 0 || !sameLabel(reqs[d].label, vars[c].label))
                continue;
            states[vars[c].state] = reqs[d].value;
            // targets maps state to request, declared maps state to declaration, and matches maps
            // request to declaration; a declaration can be entered once for each request that
            // matches it.
            insertMultimapIntInt(&targets.map, vars[c].state, d);
            insertMultimapIntInt(&declared.map, vars[c].state, c);
            insertMultimapIntInt(&matches.map, d, c);
        }

    applyCallbacks(reg, states, &matches.map);

    // The first pass only counts problems; the second pass runs only if that count is above 0, and
    // it prints the same findings.
    int problems = reviewChanges(reg, states, before.data(), &targets.map, &declared.map,
                                 &matches.map, mode & ~1);
    if (problems > 0)
        problems = reviewChanges(reg, states, before.data(), &targets.map, &declared.map,
                                 &matches.map, mode | 1);
    if (problems >= 1) {
        vkrfprintf(stderr, "Error encountered while processing set value requests.\n");
        vkrfprintf(stderr, "Terminating.\n");
        // A faulty set of overrides is a failed run, not an orderly end.
        VkrExit(1);
    }
}

// An all-zero map has no keys and no entries, with null arrays that free and realloc accept.
void initMultimapIntInt(MultimapIntInt *map)
{
    *map = MultimapIntInt{};
}

void clearMultimapIntInt(MultimapIntInt *map)
{
    std::free(map->keys);
    std::free(map->first);
    std::free(map->last);
    std::free(map->next);
    std::free(map->values);
    initMultimapIntInt(map);
}

// Linear search, so inserts and lookups grow with the number of distinct keys.
int getKeyIndex(MultimapIntInt *map, int key)
{
    for (int k = 0; k < map->nKeys; ++k)
        if (map->keys[k] == key)
            return k;
    return -1;
}

void growKey(MultimapIntInt *map)
{
    int n = map->nKeys + 1;
    const char *where = "memory error in multimapIntInt (k)";
    growInts(map->keys, n, where);
    growInts(map->first, n, where);
    growInts(map->last, n, where);
    map->nKeys = n;
}

void growEntry(MultimapIntInt *map)
{
    int n = map->nEntries + 1;
    const char *where = "memory error in multimapIntInt (e)";
    growInts(map->next, n, where);
    growInts(map->values, n, where);
    map->nEntries = n;
}

int insertMultimapIntInt(MultimapIntInt *map, int key, int value)
{
    int k = getKeyIndex(map, key);
    // The last entry of an existing key must end its chain with -1; anything else stops the
    // program.
    if (k >= 0 && map->next[map->last[k]] != -1) {
        vkrfprintf(stderr, "in multimapIntInt,\n");
        vkrfprintf(stderr, "end of list not properly terminated.\n");
        vkrfprintf(stderr, "Terminating program\n");
        VkrExit(1);
    }
    growEntry(map);
    // Entries are appended in one shared array, and each key's chain links them through next in
    // insertion order.
    int e = map->nEntries - 1;
    map->next[e] = -1;
    map->values[e] = value;
    if (k < 0) {
        growKey(map);
        k = map->nKeys - 1;
        map->keys[k] = key;
        // A new key's chain starts and ends at its single entry.
        map->first[k] = e;
    } else {
        map->next[map->last[k]] = e;
    }
    map->last[k] = e;
    return value;
}

int findMultimapIntInt(MultimapIntInt *map, int key, int *n, int *out)
{
    int count = 0;
    int k = getKeyIndex(map, key);
    // A key that is absent gives an empty walk, a count of 0 and nothing written to out.
    for (int e = k >= 0 ? map->first[k] : -1; e != -1; e = map->next[e]) {
        // With a null out the entries are only counted, which lets callers size a buffer first.
        if (out)
            out[count] = map->values[e];
        count++;
    }
    *n = count;
    return count;
}

int countMultimapIntInt(MultimapIntInt *map, int key)
{
    int n = 0;
    return findMultimapIntInt(map, key, &n, nullptr);
}

void keyMultimapIntInt(MultimapIntInt *map, int *n, int *out)
{
    for (int k = 0; k < map->nKeys; ++k)
        if (out)
            out[k] = map->keys[k];
    *n = map->nKeys;
}

int keySizeMultimapIntInt(MultimapIntInt *map) { return map->nKeys; }
int sizeMultimapIntInt(MultimapIntInt *map) { return map->nEntries; }

}  // extern "C"
