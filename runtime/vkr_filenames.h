// File names of a run, built from the input directory, the output
// directory, the model's base name and an optional batch extension.
#pragma once

#include "runtime/vkr_system.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GlobalFilenames {
    char *baseName;          // B: no directory, no trailing ".exe"
    char *circuitName;       // I/B
    char *resultsFile;
    char *dataFile;
    char *stateFile;
    char *errorFile;
    char *saveFlagsFile;
    char *simFile;
    char *laFile;
    char *jacPrefix;
    char *extension;         // batch extension, NULL when none
    char *paramFile;
    char *dataReloadFile;    // data file name + ".rld"
    char *workingDir;        // copy of the input directory
    int reload;              // input files are read from their reload copies
    char *perfFile;
    char *inputDir;          // "." by default
    char *outputDir;         // "." by default
    int resultsNameByHost;
} GlobalFilenames;

GlobalFilenames *NewGlobalFilenames(void);
void DeleteGlobalFilenames(GlobalFilenames *names);

void VkrSetInputDir(VKRSystem *system, const char *directory);
void VkrSetOutputDir(VKRSystem *system, const char *directory);
void VkrSetModelBaseName(VKRSystem *system, const char *path, const char *extension);
void VkrSetResultFileName(VKRSystem *system, const char *name);
void ChangeResultFileName(VKRSystem *system, const char *name);
void ConstructFileNames(VKRSystem *system, const char *path, const char *extension);
void VkrConstructFileName(VKRSystem *system);
void DPCorrectFiles(void);
void SetReloadInputFiles(void);
int NeedReloadInputFiles(void);
void ClearReloadedFiles(void);
int GetReloadExtension(char **text);
char *GetInputFilenameExtensionWithReloadIfNeeded(void);

const char *GetCircuitName(void);
const char *GetCircuitNameNoPath(void);
const char *GetResultsFileName(void);
const char *GetDataFileName(void);
const char *GetStateFileName(void);
const char *GetErrorFileName(void);
const char *GetSaveFlagsFileName(void);
const char *GetSimFileName(void);
const char *GetLAFileName(void);
const char *GetJacFileName(void);
const char *GetPerfAnalyzerFileName(void);
const char *GetParamFileName(void);
const char *GetFileNameExtension(void);
const char *GetWorkingDirectory(void);

#ifdef __cplusplus
}
#endif
