// Table files: name resolution and opening, format codes and keywords, the
// '#' header every table file starts with, the cache switch, and the unit
// conversion of a column that was read.
#pragma once

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// Format codes; the keyword of each is what a "# Table format:" line names.
enum {
    TABLE_UNKNOWN = -1,    // no format line, or a keyword that names none
    TABLE_ABSENT = -2,     // no file and no supplied table (GetTableFormat only)
    TABLE_1D = 0,          // "1D".."8D": codes 0..7
    TABLE_8D = 7,
    TABLE_T1D = 8,
    TABLE_XY = 9,
    TABLE_0D = 10,
    TABLE_T3D = 11,
    TABLE_RSM = 12,        // response-surface file, found by "Type of RSM:"
    TABLE_MULTILINES = 13
};

// Longest table file name accepted, in characters.
#define VKR_TABLE_NAME_MAX 512

// What the header of one table file declares; lives for one read.
typedef struct TableHeader {
    int format;        // a format code; TABLE_UNKNOWN until a format line is read
    int rows;          // -1 when not declared
    int columns;       // -1 when not declared
    char **units;      // entry 0 the values, entry k axis k ("XY": entry k-1 column k)
    int nunits;
    char **tokens;     // entry k-1 axis k; entry d names the values ("XY": column k)
    int ntokens;
    char *line;        // line buffer reused by every line of the read
    int lineCapacity;
} TableHeader;

FILE *CommonFopen(const char *name, const char *mode);
int GetTableFormat(const char *name);
int DimToTableFormat_(const int *n);
int TableFormatToDim_(const int *format);
int vkr_get_table_tokens(const char *name, char ***tokens, int *count);
int rtableStoreToCache_(const int *flag);
// The cache switch: 1 while read tables are kept in the store.
int TableCacheIsOn(void);

TableHeader *NewTableHeader(void);
void FreeTableHeader(TableHeader *header);
int ReadTableLine(FILE *stream, TableHeader *header);
int ReadTableHeader(FILE *stream, TableHeader *header);
int ReadTableValues(FILE *stream, double *reals, int nreals, int *ints, int nints);
int CheckTableFormat(const char *name, int expected, int found);
// buffer needs room for 11 characters.
int TableFormatKeyword(char *buffer, int format);
int TableFormatFromKeyword(const char *word);
int ConvertTableColumn(const char *fileUnit, const char *wantedUnit, double *values, int n,
                       const char *label);
void ResizeTheList(char ***list, int *length, int newLength);
void ResizeTableHeaderUnits(TableHeader *header, int newLength);
void ResizeTableHeaderTokens(TableHeader *header, int newLength);

#ifdef __cplusplus
}
#endif
