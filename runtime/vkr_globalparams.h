// Global parameters: named numeric values (expressions over the numeric
// parameters before them) and texts (which may use the text parameters
// before them through "${name}"), read from the model's global-parameter
// files or set by the host. Everything works on the current system's record.
#pragma once

#include "runtime/vkr_system.h"

#ifdef __cplusplus
extern "C" {
#endif

// Message buffers handed to the functions below hold at least this many
// bytes; messages longer than that are cut.
#define VKR_GP_MESSAGE_SIZE 2048

// Parameter states.
enum {
    VKR_GP_READ = 0,          // read or added, not evaluated
    VKR_GP_EVALUATED = 1,
    VKR_GP_SET_OUTSIDE = 2,   // set by the host, never re-evaluated by the list evaluation
    VKR_GP_EVALUATING = 3     // stays so when a numeric evaluation failed
};

// Types as the file manager hands them over.
enum { VKR_GP_REAL = 1, VKR_GP_INT = 2, VKR_GP_TEXT = 3 };

typedef struct GlobalParams {
    int numCount;
    int numCapacity;
    int *numStates;
    char **numNames;
    char **numExprs;
    double *numValues;
    char **numOrigins;       // where each value is written ("line 4 of file 'M_.gp'"), or NULL
    char **numWritten;       // each value as its file holds it, where that differs from the expression; or NULL
    int textCount;
    int textCapacity;
    int *textStates;
    char **textNames;
    char **textExprs;
    char **textValues;       // NULL until evaluated or set
    int masterRequest;
    char *masterPath;
    char *masterExtension;   // "." and the master's extension, or NULL
    int readFlag;
    void *nameIndex;         // every name of both lists with its place, for lookups by name
} GlobalParams;

GlobalParams *CreateVKRGlobalParams(void);
void DeleteVKRGlobalParams(GlobalParams *gps);

// Reading and evaluation.
int VkrReadGPFile(VKRSystem *system);
int ReadGlobalParamFile(VKRSystem *system, GlobalParams *gps, int fromMaster, char *message);
void DeclareMasterGPsToBeRead(const char *path, const char *extension);
int VkrAddGlobalParam(VKRSystem *system, const char *name, const char *expression, int type, char *message);
int VkrEvalGlobalParam(VKRSystem *system, int index, int type, int skipSetFromOutside, char *message);
int VkrEvalGlobalParamList(VKRSystem *system, int skipSetFromOutside, char *message);
void ClearGPs(void);
void ResetPointers(void);

// Access.
char **GetGlobalParamTokens(int *count);
double *GetGlobalParamValues(int *count);
int IsGlobalParamValid(int index);
int GetNumberOfIntAndRealTokensInGlobalParameters(void);
char **GetTextGlobalParamTokens(int *count);
char **GetTextGlobalParamValues(int *count);
int getGlobalParamValueByName(const char *name, double *value);
int getTextGlobalParamValueByName(const char *name, char **value);
void SetGlobalParamReadFile(int flag);
// The first numeric parameter (list order) whose name starts the text as a
// whole word in any case, with *last the position of its last character;
// -1 when none does.
int FindGlobalParamToken(const char *text, int *last);
int GetRealExpressionValue(const char *text, double *value);
char *GetTextGlobalParam(const char *text);
int ChangeOrAddRealGlobalParamValue(const char *name, double value, int add);
int ChangeOrAddIntGlobalParamValue(const char *name, int value, int add);
int ChangeOrAddTextGlobalParamValue(const char *name, const char *value, int add);

// Text substitution.
char *EvaluateText(const char *text, char *const *names, char *const *values, int count, int depth);
char *ReplaceTokenNamesByValues(const char *text, char *const *names, char *const *values, int count);
void WarnTextRecursivity(void);

// Small routines.
int GPAlreadyInList(char *const *names, int count, const char *name);
int LocalCopyString(char **dst, const char *src);
void LocalStripReturn(char *s);

// The file-manager name of a base name: without its trailing '_' (only that
// character is dropped). A new text, or NULL for an empty base name.
char *VkrGPFileBaseName(const char *baseName);

#ifdef __cplusplus
}

#include <vector>

namespace vkr {
// The text parameters of the current record whose placeholders the text
// holds, by their places in the list, as the substitution finds them.
std::vector<int> textParamsNamed(const char *text);
}  // namespace vkr
#endif
