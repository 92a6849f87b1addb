// The fluid transfer file: the readers of its three kinds of records.
//
// Text, one item per line: "# Number of general properties." and the count,
// then per general record a comment line with its position among the
// master's general records, the index, the kind (0 constants, 1 fluid table
// file), the table file name for kind 1, and 13 values; the same for the
// fuel ("Kestmar") records (index, fuel number, 8 values) and the simple
// records (index, 8 values). Values are written "%25.14e", air content in
// per cent and temperature in degC.
#pragma once

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// Each reads one record from the open file and defines its fluid; a bad
// number stops the run with "Invalid data in file %s.\n" (name).
void GetAndInstallAGeneralProp(FILE *file, const char *name);
void GetAndInstallAKestmarProp(FILE *file, const char *name);
void GetAndInstallASimpleProp(FILE *file, const char *name);

// The file name on the next line, environment variable expanded, tried one
// directory up when only that one exists; the caller frees it. NULL at the
// end of the file, and for a line holding a NUL byte, which would cut the
// name there.
char *GetFileNameFromText(FILE *file);

#ifdef __cplusplus
}
#endif
