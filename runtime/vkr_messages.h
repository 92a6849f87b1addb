// Message output: every message of the library goes through vkrfprintf and
// the one replaceable print hook. On the way, "<submodel> instance <n>" in a
// message is rewritten for submodels that registered an alias.
#pragma once

#include <stdarg.h>
#include <stdio.h>

#include "runtime/vkr_system.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*PrintHook)(FILE *stream, const char *format, va_list args);

// One alias: messages naming reportedName/reportedInstance name
// aliasName/aliasInstance instead.
typedef struct VkrAlias {
    char *aliasName;
    int aliasInstance;
    char *reportedName;
    int reportedInstance;
} VkrAlias;

void vkrInstallFprintf(PrintHook hook);

int vkrfprintf(FILE *stream, const char *format, ...) __attribute__((format(printf, 2, 3)));
int vkrprintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
int vkrmessage(const char *format, ...) __attribute__((format(printf, 1, 2)));
int vkrwarning(const char *format, ...) __attribute__((format(printf, 1, 2)));
int vkrvfprintf(FILE *stream, const char *format, va_list args);
int localvkrfprintf(FILE *stream, const char *format, va_list args);

void blacklistsub_(const char *aliasName, int *aliasInstance, const char *reportedName,
                   int *reportedInstance);
void AddBL(const char *aliasName, int aliasInstance, const char *reportedName,
           int reportedInstance);
VkrAlias *FindBL(const char *reportedName, int reportedInstance);
int vkrupdatesubname(const char *reportedName, char **aliasName, int reportedInstance,
                     int *aliasInstance);
void FreeAllBL(void);

VKR_NORETURN void MemoryError(const char *where);

#ifdef __cplusplus
}
#endif
