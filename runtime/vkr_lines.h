// Line and value reading shared by every reader of small text files:
// comment skipping, bounded numbers, whole lines of any length, counted
// values written as expressions over the numeric global parameters, texts
// with the text global parameters substituted, and environment variables
// or circuit-name placeholders at the start of a file name.
#pragma once

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// Comment and bounded readers. The bounded readers stop the run on bad data.
void IgnoreComment(FILE *stream);
int GetAsciiInteger(FILE *stream, int min, int max, const char *file);
double GetAsciiReal(FILE *stream, double min, double max, const char *file);

// Line readers. A growing buffer is (heap text, capacity in bytes), owned by
// the caller, starting as (NULL, 0).
char *vkrfgets(FILE *stream, char **buffer, int *capacity);
char *vkrfgetsclean(FILE *stream, char **buffer, int *capacity, int skipEmpty);
char *MyFgets4(char *buffer, int size, FILE *stream, int skipEmpty);
char *MyFgets(char *buffer, int size, FILE *stream);
char *MyFgets3(char *buffer, int size, int *count, FILE *stream);
char *MyFgets2(char *buffer, int size, FILE *stream);
int VkrReadLine3_(FILE *stream, char **buffer, int *capacity);
int VkrReadData3_(const char *text, char *buffer, int size);

// Writing long lines.
void FlushLine(char *line, FILE *stream, const char *restart);
void StrCatAndFlushIfNecessary(char *line, const char *text, FILE *stream, const char *restart, int limit);

// Counted value readers.
int GetValues(FILE *stream, double r[], int n, int iv[], int m, const char *message);
int GetIntValues(FILE *stream, int n, int iv[]);
void GetTextValues(FILE *stream, char *values[], int n, const char *message);
int GetAndInterpretValues(FILE *stream, double r[], int n, int iv[], int m, const char *message);
void GetAndInterpretTextValues(FILE *stream, char *values[], int n, const char *message);
void vkrGetAndInterpretValuesFromCharArray(char *const texts[], int *position, double r[], int n, int iv[],
                                           int m, const char *message);
void vkrGetAndInterpretTextValuesFromCharArray(char *const texts[], int *position, char *values[], int m);

// File-name placeholders.
void CheckEnvVar(const char *path, char **result);
int CheckCircuitName(const char *path, char **result);

#ifdef __cplusplus
}

#include <string>

namespace vkr {
// vkrfgetsclean, and when nul is given, a line holding a NUL byte (whose
// text would end there while the stream goes on) ends the read: nullptr
// with *nul set, before that line is cleaned or skipped. When lines is
// given it grows by every line read, skipped ones and that one included.
char *readCleanLine(FILE *stream, char **buffer, int *capacity, int skipEmpty, bool *nul,
                    long *lines = nullptr);

// The refusal of a file holding a NUL byte, which ends the text of what it
// stands in while the file goes on: "\nFile '<name>' holds a NUL byte at
// <item> <number>.\n".
std::string nulByteText(const char *name, const char *item, long number);

// VkrReadLine3_, and when nul is given a line holding a NUL byte (whose
// text would end there) ends the read: 0 with *nul set.
int readStrippedLine(FILE *stream, char **buffer, int *capacity, bool *nul);

// One number as GetValues reads it; false at the end of the numbers, or
// with *nul set when a NUL byte stands where the number starts, right after
// it, or right after a start of one that it keeps from being read, where
// "%le" would stop silently.
bool readValue(FILE *stream, double *value, bool *nul);

// An expression value given to an integer: truncated toward zero, and held
// inside the int range (NaN gives 0) where a plain cast would be undefined.
inline int truncToInt(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(v);
}

// One integer as GetValues reads it ("%d"), told as readValue tells a
// number; *nul is also set when the byte follows a sign that the failed
// conversion took.
bool readIntValue(FILE *stream, int *value, bool *nul);

// GetValues, refusing a value that a NUL byte starts or follows as one that
// cannot be read; with a file name the refusal names that value first
// (nulByteText on standard error). A refused value is not stored.
int getValues(FILE *stream, double r[], int n, int iv[], int m, const char *message, const char *file);
}  // namespace vkr
#endif
