// Parameters from the data file or from texts.
#include "runtime/vkr_paramload.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "runtime/vkr_globalparams.h"
#include "runtime/vkr_lines.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_system.h"
#include "runtime/vkr_text.h"
#include "expressions/vkr_expr.h"

namespace {

// Empty text stands in when the model has no name table, the parameter has no owner (negative) or
// the owner's entry is null, so callers can always format the result.
const char *instanceName(const ModelInstance *model, int index) {
    int owner = model->paramInfo[index].owner;
    if (!model->instanceNames || owner < 0) return "";
    const char *name = model->instanceNames[owner];
    return name ? name : "";
}

// Overwrites whatever the buffer held; a null buffer is left alone.
void checkParameters(const ModelInstance *model, int index, char *message) {
    if (message) snprintf(message, VKR_GP_MESSAGE_SIZE, "Check parameters of %s.\n", instanceName(model, index));
}

// A newline is appended to the code's format, and the path fills its %s. A code with no format
// (NULL) leaves the buffer untouched, so an earlier message survives.
void fileMessage(char *message, int code, const char *path) {
    const char *format = VkrParamLoadErrorFormat(code);
    if (message && format) {
        std::string line = std::string(format) + "\n";
        snprintf(message, VKR_GP_MESSAGE_SIZE, line.c_str(), path);
    }
}

bool validModel(const ModelInstance *model) { return model && model->def && model->paramInfo; }

// "parameter 3 of SRC0 instance 1": parameters have no names of their own.
std::string parameterName(const ModelInstance *model, int index) {
    return "parameter " + std::to_string(index + 1) + " of " + instanceName(model, index);
}

// setParameterFromString; *unevaluable set when the text is no expression
// that can be evaluated.
int setFromString(ModelInstance *model, int index, const char *text, bool *unevaluable) {
    // Argument checks come before the index check, so a null model or text always gives
    // VKR_PARAM_ERR_ARGUMENT; valid indexes run from 0 to nParams-1.
    if (!validModel(model) || !text) return VKR_PARAM_ERR_ARGUMENT;
    if (index < 0 || index >= model->def->nParams) return VKR_PARAM_ERR_INDEX;
    int kind = model->paramInfo[index].kind;
    // Text parameters are not evaluated as numbers. The global-parameter text is released with
    // free() after it is stored; a null result counts as an argument error.
    if (kind == VKR_PARAM_TEXT) {
        char *value = GetTextGlobalParam(text);
        if (!value) return VKR_PARAM_ERR_ARGUMENT;
        int result = setStringParameter(model, index, value);
        free(value);
        return result;
    }
    double value = 0.0;
    // Only a failed evaluation sets *unevaluable, so loadOne reports the file place for this case
    // alone.
    if (GetRealExpressionValue(text, &value) != 0) {
        *unevaluable = true;
        return VKR_PARAM_ERR_EXPRESSION;
    }
    // Every kind other than VKR_PARAM_INT is stored as a double.
    if (kind != VKR_PARAM_INT) return setDoubleParameter(model, index, value);
    int whole = 0;
    // A value that is not a whole number in range is reported here with the parameter's name. It
    // returns VKR_PARAM_ERR_EXPRESSION without setting *unevaluable, so no second place message
    // follows.
    if (!vkr::intOfValue(value, &whole)) {
        vkrfprintf(stderr, "%s", vkr::outsideIntText(value, parameterName(model, index)).c_str());
        return VKR_PARAM_ERR_EXPRESSION;
    }
    return setIntParameter(model, index, whole);
}

// One parameter from its line, unless the host set it. A value that cannot
// be evaluated is told with its place when the line is one of a file.
int loadOne(ModelInstance *model, int index, const char *line, char *message, const char *path = nullptr,
            long lineNumber = 0) {
    // A host-set parameter keeps its value and counts as loaded, so the file never overrides the
    // host.
    if (model->setByHost && model->setByHost[index] == VKR_PARAM_SET_BY_HOST) return 0;
    std::string owner = parameterName(model, index);
    // owner is declared first so that its text outlives naming, which holds a pointer to it.
    vkr::ExprOwner naming(owner.c_str());
    bool unevaluable = false;
    int result = setFromString(model, index, line, &unevaluable);
    // Only file lines have a path; rows from a data table fail without a place message.
    if (unevaluable && path)
        vkrfprintf(stderr, "%s",
                   vkr::unevaluableText(line, owner,
                                        "line " + std::to_string(lineNumber) + " of file '" + path + "'")
                       .c_str());
    // Every failure, whatever its kind, leaves the "Check parameters" message in the buffer.
    if (result != 0) checkParameters(model, index, message);
    return result;
}

}  // namespace

extern "C" {

// No message buffer and no file place: the caller sees only the result code.
int setParameterFromString(ModelInstance *model, int index, const char *text) {
    bool unevaluable = false;
    return setFromString(model, index, text, &unevaluable);
}

// The message buffer is written only on failure: it may already hold the
// global-parameter evaluation's message.
int loadParameterFromFile(ModelInstance *model, const char *path, char *message) {
    if (!validModel(model) || !path) return VKR_PARAM_ERR_ARGUMENT;
    // Held so that a stop inside an expression leaves nothing open.
    vkr::File file(path, "r", "data file");
    if (!file) {
        fileMessage(message, VKR_PARAM_ERR_OPEN, path);
        return VKR_PARAM_ERR_OPEN;
    }
    vkr::tellLayout(file.get(), path, model->def->nParams, "parameters");
    // The line buffer is grown by readStrippedLine through capacity and freed by Malloced when the
    // function returns.
    vkr::Malloced<char> line;
    int capacity = 0;
    int result = 0;
    // Lines are read in order, one per parameter index, and reading stops at the first failure.
    // Lines after the last parameter are never read.
    for (int i = 0; i < model->def->nParams && result == 0; ++i) {
        // A NUL byte would end the line's text there: a value cut short.
        bool nul = false;
        // A NUL byte gets its own message. Any other read failure, such as the file ending before
        // every parameter has a line, gets the generic read message.
        if (!vkr::readStrippedLine(file.get(), &line.p, &capacity, &nul)) {
            if (nul && message)
                snprintf(message, VKR_GP_MESSAGE_SIZE, "%s", vkr::nulByteText(path, "line", i + 1).c_str());
            else
                fileMessage(message, VKR_PARAM_ERR_READ, path);
            result = VKR_PARAM_ERR_READ;
            break;
        }
        result = loadOne(model, i, line.p, message, path, i + 1);
    }
    return result;
}

// texts must hold at least nParams entries. A null entry stops the load with VKR_PARAM_ERR_READ,
// and the first failing parameter's result is returned.
int loadParameterFromDataTable(ModelInstance *model, char *const texts[], char *message) {
    if (!validModel(model) || !texts) return VKR_PARAM_ERR_ARGUMENT;
    for (int i = 0; i < model->def->nParams; ++i) {
        if (!texts[i]) return VKR_PARAM_ERR_READ;
        int result = loadOne(model, i, texts[i], message);
        if (result != 0) return result;
    }
    return 0;
}

int GetVarNumFromFullName(ModelInstance *model, const char *submodel, int instance, const char *name) {
    // An instance of -1, or "HIDDEN" as submodel or name, never matches. Otherwise the first entry
    // whose instance, code and name all match wins, found by a linear scan.
    if (!model || !model->def || !model->varInfo || !submodel || !name || instance == -1) return -1;
    if (strcmp(submodel, "HIDDEN") == 0 || strcmp(name, "HIDDEN") == 0) return -1;
    for (int i = 0; i < model->def->nVarInfo; ++i) {
        const VarInfo &v = model->varInfo[i];
        if (v.instance == instance && v.code && v.name && strcmp(v.code, submodel) == 0 && strcmp(v.name, name) == 0)
            return v.varNum;
    }
    return -1;
}

int GetVarIndexFromName(const char *submodel, int instance, const char *name) {
    VKRSystem *system = GetGlobalSystem();
    // With no global system the model is null, which gives -1.
    return GetVarNumFromFullName(system ? system->model : nullptr, submodel, instance, name);
}

const char *VkrParamLoadErrorFormat(int code) {
    switch (code) {
    case VKR_PARAM_ERR_ARGUMENT: return "Memory allocation failed or an argument is missing.";
    case VKR_PARAM_ERR_INDEX: return "Invalid parameter index or unexpected parameter type.";
    case VKR_PARAM_ERR_OPEN: return "Unable to open %s.";
    case VKR_PARAM_ERR_READ: return "Error occured while reading %s.";
    case VKR_PARAM_ERR_EXPRESSION: return "Failed to get parameter value from %s.";
    default: return nullptr;
    }
}

}  // extern "C"
