// Global-parameter records (GP, GPList), their text helpers and the file
// manager that finds, reads and writes a model's global-parameter files.
// Texts inside a GP are UTF-8; every text handed out is a heap copy that
// the caller frees with VKRGP_String_Free.
#pragma once

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GP {
    int type;              // 1 real, 2 integer, 3 text
    char *name;
    char *title;
    char *value;
    char *unit;
    char *minValue;
    char *maxValue;
    char *defaultValue;
    char *circuitScopeId;
    char *dataPath;
    int evalOrder;         // -1 when not given
    char **enumStrings;
    int enumCount;
    int line;              // where its value stands in the file it was read from; 0 when none
    char *written;         // the value's bytes as a text file holds them, where its UTF-8 differs; else NULL
} GP;

typedef struct GPList {
    GP **items;
    int count;
    int capacity;   // slots allocated when known (0: exactly count); grows by doubling
} GPList;

// Public interface: texts and text lists
int VKRGP_String_ConvertFromUTF8ToLatin1(char **result, const char *text);
int VKRGP_String_ConvertFromLatin1ToUTF8(char **result, const char *text);
void VKRGP_String_Free(char **text);
void VKRGP_StringList_Free(char ***list, int count);

// Public interface: parameters
GP *VKRGP_GP_CreateReal(const char *name, const char *title, const char *value, const char *unit,
                        const char *minValue, const char *maxValue, const char *defaultValue,
                        const char *circuitScopeId, const char *dataPath);
GP *VKRGP_GP_CreateInt(const char *name, const char *title, const char *value, const char *minValue,
                       const char *maxValue, const char *defaultValue, const char *circuitScopeId,
                       const char *dataPath);
GP *VKRGP_GP_CreateText(const char *name, const char *title, const char *value,
                        const char *defaultValue, const char *circuitScopeId, const char *dataPath);
void VKRGP_GP_Destroy(GP **gp);
int VKRGP_GP_GetName(const GP *gp, char **result);
int VKRGP_GP_GetTitle(const GP *gp, char **result);
int VKRGP_GP_GetValue(const GP *gp, char **result);
int VKRGP_GP_GetDefaultValue(const GP *gp, char **result);
int VKRGP_GP_GetCircuitScopeId(const GP *gp, char **result);
int VKRGP_GP_GetDataPath(const GP *gp, char **result);
int VKRGP_GP_GetUnit(const GP *gp, char **result);
int VKRGP_GP_GetMinValue(const GP *gp, char **result);
int VKRGP_GP_GetMaxValue(const GP *gp, char **result);
int VKRGP_GP_SetValue(GP *gp, const char *value);
int VKRGP_GP_SetUnit(GP *gp, const char *unit);
int VKRGP_GP_SetMinValue(GP *gp, const char *value);
int VKRGP_GP_SetMaxValue(GP *gp, const char *value);
int VKRGP_GP_GetType(const GP *gp, int *type);
int VKRGP_GP_GetEvalOrder(const GP *gp, int *order);
int VKRGP_GP_SetEvalOrder(GP *gp, int order);
int VKRGP_GP_IsEnum(const GP *gp);
int VKRGP_GP_GetEnum(const GP *gp, char ***strings, int *count);
int VKRGP_GP_SetEnum(GP *gp, const char *const *strings, int count);
int VKRGP_GP_IsLocalToSC(const GP *gp);

// Public interface: lists
GPList *VKRGP_GPList_Create(void);
void VKRGP_GPList_Destroy(GPList **list);
int VKRGP_GPList_Append(GPList *list, GP *gp);
int VKRGP_GPList_Remove(GPList *list, const char *name);
int VKRGP_GPList_GetSize(const GPList *list, int *count);
int VKRGP_GPList_GetAt(const GPList *list, int index, GP **gp);

// Public interface: files. name is the model name without its trailing '_'.
int VKRGP_IO_ReadGPs(const char *name, const char *directory, const char *extension, GPList *list);
int VKRGP_IO_ReadModelGPs(const char *name, const char *directory, const char *extension, GPList *list);
int VKRGP_IO_ReadSCGPs(const char *name, const char *directory, const char *extension, GPList *list);
int VKRGP_IO_ReadGPNames(const char *name, const char *directory, const char *extension, char ***names,
                         int *count);
int VKRGP_IO_ReadModelGPNames(const char *name, const char *directory, const char *extension,
                              char ***names, int *count);
int VKRGP_IO_ReadSCGPNames(const char *name, const char *directory, const char *extension, char ***names,
                           int *count);
int VKRGP_IO_ReadGPsFromFile(const char *path, GPList *list);
int VKRGP_IO_WriteGPs(const char *name, const char *directory, const char *extension, const GPList *list);
int VKRGP_IO_WriteGPsToXML(const char *name, const char *directory, const char *extension,
                           const GPList *list);
int VKRGP_IO_ConvertLegacyFileToXML(const char *name, const char *directory, const char *newName,
                                    const char *newDirectory, const char *extension);

// Private operations shared by the two file formats.
int VKRGPPrivate_String_ConvertFromUTF8ToLatin1(char **text);
int VKRGPPrivate_String_ConvertFromLatin1ToUTF8(char **text);
int VKRGPPrivate_String_CopyAndConvertFromUTF8ToLatin1(char **result, const char *text);
int VKRGPPrivate_String_CopyAndConvertFromLatin1ToUTF8(char **result, const char *text);
void VKRGPPrivate_String_ResetNew(char **text, const char *source);
void VKRGPPrivate_StringList_Free(char ***list, int count);
int VKRGPPrivate_String_SubstituteChars(char *text, char a, char b);
int VKRGPPrivate_String_RemoveSpace(const char *text, char **result);
int VKRGPPrivate_String_ReplaceChar(char **result, const char *text, char character,
                                    const char *replacement);
int VKRGPPrivate_String_EscapeForXML(const char *text, char **result);
int VKRGPPrivate_String_ToDouble(const char *text, double *target);
int VKRGPPrivate_String_ToInt(const char *text, int *target);
int VKRGPPrivate_String_ToUnsignedLong(const char *text, unsigned long *target);
int VKRGPPrivate_StringList_Copy(char ***result, const char *const *strings, int count);
int VKRGPPrivate_StringList_Append(char ***list, int count, const char *text);

GP *VKRGPPrivate_GP_Create(void);
GP *VKRGPPrivate_GP_CreateReal(const char *name, const char *title, const char *value, const char *unit,
                               const char *minValue, const char *maxValue, const char *defaultValue,
                               const char *circuitScopeId, const char *dataPath);
GP *VKRGPPrivate_GP_CreateInt(const char *name, const char *title, const char *value,
                              const char *minValue, const char *maxValue, const char *defaultValue,
                              const char *circuitScopeId, const char *dataPath);
GP *VKRGPPrivate_GP_CreateText(const char *name, const char *title, const char *value,
                               const char *defaultValue, const char *circuitScopeId,
                               const char *dataPath);
void VKRGPPrivate_GP_Destroy(GP **gp);
void VKRGPPrivate_GP_DeallocateMembers(GP *gp);
int VKRGPPrivate_GP_AllocateMembers(GP *gp);
int VKRGPPrivate_GP_Copy(const GP *source, GP *target);
int VKRGPPrivate_GP_ConvertFromUTF8ToLatin1(GP *gp);
int VKRGPPrivate_GP_ConvertFromLatin1ToUTF8(GP *gp);
int VKRGPPrivate_GP_GetName(const GP *gp, char **result);
int VKRGPPrivate_GP_GetTitle(const GP *gp, char **result);
int VKRGPPrivate_GP_GetValue(const GP *gp, char **result);
int VKRGPPrivate_GP_GetDefaultValue(const GP *gp, char **result);
int VKRGPPrivate_GP_GetCircuitScopeId(const GP *gp, char **result);
int VKRGPPrivate_GP_GetDataPath(const GP *gp, char **result);
int VKRGPPrivate_GP_GetUnit(const GP *gp, char **result);
int VKRGPPrivate_GP_GetMinValue(const GP *gp, char **result);
int VKRGPPrivate_GP_GetMaxValue(const GP *gp, char **result);
int VKRGPPrivate_GP_SetValue(GP *gp, const char *value);
int VKRGPPrivate_GP_SetUnit(GP *gp, const char *unit);
int VKRGPPrivate_GP_SetMinValue(GP *gp, const char *value);
int VKRGPPrivate_GP_SetMaxValue(GP *gp, const char *value);
int VKRGPPrivate_GP_GetType(const GP *gp, int *type);
int VKRGPPrivate_GP_GetEvalOrder(const GP *gp, int *order);
int VKRGPPrivate_GP_SetEvalOrder(GP *gp, int order);
int VKRGPPrivate_GP_IsEnum(const GP *gp);
int VKRGPPrivate_GP_GetEnum(const GP *gp, char ***strings, int *count);
int VKRGPPrivate_GP_SetEnum(GP *gp, const char *const *strings, int count);
int VKRGPPrivate_GP_IsLocalToSC(const GP *gp);

GPList *VKRGPPrivate_GPList_Create(void);
void VKRGPPrivate_GPList_Destroy(GPList **list);
int VKRGPPrivate_GPList_Append(GPList *list, GP *gp);
int VKRGPPrivate_GPList_Remove(GPList *list, const char *name);
int VKRGPPrivate_GPList_GetSize(const GPList *list, int *count);
int VKRGPPrivate_GPList_GetAt(const GPList *list, int index, GP **gp);
int VKRGPPrivate_GPList_Concatenate(GPList *result, const GPList *a, const GPList *b);
void VKRGPPrivate_Algo_DestroyGPs(GP **array, int count);
void VKRGPPrivate_Algo_DestroyGPListItems(GPList *list);

char *VKRGPPrivate_IO_ComputeFilePath(const char *name, const char *directory, const char *suffix,
                                      const char *extension);
int VKRGPPrivate_IO_OpenFile(const char *path, const char *mode, FILE **file);
int VKRGPPrivate_IO_CloseFile(FILE **file);
int VKRGPPrivate_IO_IsFileOpen(FILE **file);
int VKRGPPrivate_IO_DoesFileExist(const char *path);

int VKRGPPrivate_IO_ReadGPs(const char *name, const char *directory, const char *extension, GPList *list);
int VKRGPPrivate_IO_ReadModelGPs(const char *name, const char *directory, const char *extension,
                                 GPList *list);
int VKRGPPrivate_IO_ReadSCGPs(const char *name, const char *directory, const char *extension,
                              GPList *list);
int VKRGPPrivate_IO_ReadGPNames(const char *name, const char *directory, const char *extension,
                                char ***names, int *count);
int VKRGPPrivate_IO_ReadModelGPNames(const char *name, const char *directory, const char *extension,
                                     char ***names, int *count);
int VKRGPPrivate_IO_ReadSCGPNames(const char *name, const char *directory, const char *extension,
                                  char ***names, int *count);
int VKRGPPrivate_IO_ReadGPsFromFile(const char *path, GPList *list);
int VKRGPPrivate_IO_WriteGPs(const char *name, const char *directory, const char *extension,
                             const GPList *list);
int VKRGPPrivate_IO_ConvertLegacyFileToXML(const char *name, const char *directory, const char *newName,
                                           const char *newDirectory, const char *extension);

#ifdef __cplusplus
}

#include <string>
#include <vector>

namespace vkr {

// A file a list was read from and the place in the list of its first item.
struct GPSource {
    std::string path;
    int first;
};

// As VKRGPPrivate_IO_ReadGPs, noting in *sources (when given) each file
// read, in order.
int readGPs(const char *name, const char *directory, const char *extension, GPList *list,
            std::vector<GPSource> *sources);

// The file that holds the item at `index` of a list read from `sources`.
const std::string &gpSourceOf(const std::vector<GPSource> &sources, int index);

// Why a global-parameter file cannot be read: 0 when it can be, ENOENT or
// ENOTDIR when nothing is there, else the system's reason (EISDIR for a
// directory). A FIFO is not opened to ask: the reading is its one open.
int gpFileUnreadable(const char *path);

// Whether a reason from gpFileUnreadable tells of something there. A text
// file that is there stands for the model's parameters whether or not it can
// be read: no other file is read in its place. An XML file that cannot be
// read gives way to the text files, told.
bool gpFileThere(int reason);

}  // namespace vkr
#endif
