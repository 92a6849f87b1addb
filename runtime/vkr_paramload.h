// Model parameters given as text: the parameter data file (one expression
// per parameter over the numeric global parameters), the same from an array
// of texts, and the lookup of a variable by instance and name.
#pragma once

#include "runtime/vkr_model.h"

#ifdef __cplusplus
extern "C" {
#endif

// Results of the loader and of the parameter functions.
enum {
    VKR_PARAM_ERR_ARGUMENT = -100,   // allocation or missing argument
    VKR_PARAM_ERR_INDEX = -101,      // index or kind
    VKR_PARAM_ERR_OPEN = -102,       // file cannot be opened
    VKR_PARAM_ERR_READ = -103,       // a line cannot be read
    VKR_PARAM_ERR_EXPRESSION = -104  // expression cannot be evaluated
};

int setParameterFromString(ModelInstance *model, int index, const char *text);
// message holds at least VKR_GP_MESSAGE_SIZE bytes (runtime/vkr_globalparams.h).
int loadParameterFromFile(ModelInstance *model, const char *path, char *message);
int loadParameterFromDataTable(ModelInstance *model, char *const texts[], char *message);

int GetVarNumFromFullName(ModelInstance *model, const char *submodel, int instance, const char *name);
int GetVarIndexFromName(const char *submodel, int instance, const char *name);

// The text of a loader result (-100 to -104) as a format with one %s for
// the data-file name where it names it; NULL for any other code.
const char *VkrParamLoadErrorFormat(int code);

#ifdef __cplusplus
}
#endif
