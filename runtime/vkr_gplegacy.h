// The older global-parameter text files: D/N_.gpE (model level) and
// D/N_.gp2E (local to supercomponents), both Latin-1.
#pragma once

#include <stdio.h>

#include "runtime/vkr_gprecords.h"

#ifdef __cplusplus
extern "C" {
#endif

int VKRGPPrivate_IO_ReadGPsFromLegacyFile(const char *path, GPList *list);
int VKRGPPrivate_IO_ReadGPsFromLegacyFiles(const char *name, const char *directory, const char *extension,
                                           GPList *list);
int VKRGPPrivate_IO_ReadGPNamesFromLegacyFile(const char *path, int *count, char ***names);
int VKRGPPrivate_IO_ReadIntGPFromLegacyLine(const char *line, GP *gp, int *sequence);
int VKRGPPrivate_IO_ReadRealGPFromLegacyLine(const char *line, GP *gp, int *sequence);
int VKRGPPrivate_IO_ReadTextGPFromLegacyLine(const char *line, GP *gp, int *sequence);
int VKRGPPrivate_IO_WriteGPsToLegacyFile(const char *path, const GPList *list);
int VKRGPPrivate_IO_WriteGPsToLegacyFiles(const char *name, const char *directory, const char *extension,
                                          const GPList *list);
int VKRGPPrivate_IO_WriteIntGPToLegacyFile(FILE **file, const GP *gp);
int VKRGPPrivate_IO_WriteRealGPToLegacyFile(FILE **file, const GP *gp);
int VKRGPPrivate_IO_WriteTextGPToLegacyFile(FILE **file, const GP *gp);

#ifdef __cplusplus
}

namespace vkr {

// As VKRGPPrivate_IO_ReadGPsFromLegacyFiles, noting in *sources (when
// given) each file read, in order. A file refused for a NUL byte ends the
// reading.
int readLegacyGPs(const char *name, const char *directory, const char *extension, GPList *list,
                  std::vector<GPSource> *sources);

// As VKRGPPrivate_IO_ReadGPsFromLegacyFile and
// VKRGPPrivate_IO_ReadGPNamesFromLegacyFile; *nul (when given) tells a
// refusal for a line holding a NUL byte, which no further file may undo.
int readLegacyFile(const char *path, GPList *list, bool *nul);
int readLegacyNames(const char *path, int *count, char ***names, bool *nul);

}  // namespace vkr
#endif
