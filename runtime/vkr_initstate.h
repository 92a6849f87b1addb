// Initial-state register: parts of a model declare continuous states under
// labels, ask for labelled initial values and for callbacks; at the end of
// the initialisation the requests are applied to the declared states and
// the result is reviewed.
#pragma once

struct VKRSystem;

typedef void (*RegisterCallback)(int a1, int a2, int a3, int a4, int a5, int a6, double *values);

struct RegisterVariable {
    char *label;
    // Stays -1 while no state index is known for the label.
    int state;      // index in the state array, -1 when unknown
    int flags;
    char *text;
};

struct RegisterSetRequest {
    char *label;
    double value;
    int flags;
    char *text;
};

struct RegisterCallbackEntry {
    // The array ends at its first NULL entry, so it needs no count of its own.
    char **labels;  // NULL-terminated
    RegisterCallback function;
    // Copied into the first six arguments of the callback, in order. The callback gets a pointer
    // to state values as its seventh argument.
    int args[6];
    int nStates;
    int *states;
    char *text;
};

// items and count go together. growSVRegister, growOWRegister and growCBRegister enlarge items in
// the matching register.
struct SVRegister {
    struct RegisterVariable *items;
    int count;
};

struct OWRegister {
    struct RegisterSetRequest *items;
    int count;
};

struct CBRegister {
    struct RegisterCallbackEntry *items;
    int count;
};

// Holds the declared states, the set requests and the callbacks for one system. getIsreg reaches
// this register, and getSvreg, getOwreg and getCbreg reach its parts.
struct InitialStateRegister {
    struct SVRegister declared;
    struct OWRegister requests;
    struct CBRegister callbacks;
};

// Int-to-int multimap keeping insertion order.
struct MultimapIntInt {
    int nKeys;
    int nEntries;
    int *keys;
    int *first;
    int *last;
    // Each entry's next links to the following entry that has the same key. So reading a key's
    // chain from its first entry gives its values in insertion order.
    int *next;      // -1 ends a key's chain
    int *values;
};

#ifdef __cplusplus
extern "C" {
#endif

char *declareRegisterVariable(struct VKRSystem *system, const char *label, double *state, int flags,
                              const char *text);
char *setRegisterValue(struct VKRSystem *system, const char *label, double value, int flags,
                       const char *text);
char *requestCallbackAfterChanges(struct VKRSystem *system, const char **labels,
                                  RegisterCallback function, int a1, int a2, int a3, int a4, int a5,
                                  int a6, double **states, const char *text);
// The requests are applied to the states passed in here, and mode is handed on to the review step.
void OverloadStatesWithRegister(struct VKRSystem *system, double *states, int mode);
struct InitialStateRegister *getIsreg(struct VKRSystem *system);
struct SVRegister *getSvreg(struct VKRSystem *system);
struct OWRegister *getOwreg(struct VKRSystem *system);
struct CBRegister *getCbreg(struct VKRSystem *system);
struct InitialStateRegister *InitRegister(void);
void freeRegister(void);
void growSVRegister(struct SVRegister *part);
void growOWRegister(struct OWRegister *part);
void growCBRegister(struct CBRegister *part);
// freeAtEnd selects what happens to the copy when the register is freed.
char *getCopyOfString(const char *s, int freeAtEnd);
// These six helpers work on a flags word. The Set and Clear forms return it with one bit changed,
// and the plain forms test that bit.
int registerSetReadAtMostOnce(int flags);
int registerClearReadAtMostOnce(int flags);
int registerReadAtMostOnce(int flags);
int registerSetReadAtLeastOnce(int flags);
int registerClearReadAtLeastOnce(int flags);
int registerReadAtLeastOnce(int flags);
void applyCallbacks(struct InitialStateRegister *reg, double *states, struct MultimapIntInt *matches);
// before holds the states as they were before the requests, so that each change can be checked
// against the declarations.
int reviewChanges(struct InitialStateRegister *reg, const double *states, const double *before,
                  struct MultimapIntInt *targets, struct MultimapIntInt *declared,
                  struct MultimapIntInt *matches, int mode);

void initMultimapIntInt(struct MultimapIntInt *map);
void clearMultimapIntInt(struct MultimapIntInt *map);
int insertMultimapIntInt(struct MultimapIntInt *map, int key, int value);
// Writes the number of values found for key to n and the values themselves to out.
int findMultimapIntInt(struct MultimapIntInt *map, int key, int *n, int *out);
int countMultimapIntInt(struct MultimapIntInt *map, int key);
void keyMultimapIntInt(struct MultimapIntInt *map, int *n, int *out);
int keySizeMultimapIntInt(struct MultimapIntInt *map);
int sizeMultimapIntInt(struct MultimapIntInt *map);
int getKeyIndex(struct MultimapIntInt *map, int key);
void growKey(struct MultimapIntInt *map);
void growEntry(struct MultimapIntInt *map);

#ifdef __cplusplus
}
#endif
