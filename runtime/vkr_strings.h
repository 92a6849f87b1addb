// Text operations on plain zero-terminated byte strings. A blank is the
// space character only; positions are 0-based and -1 means "not found".
// Heap strings handed out are the caller's, freed with free().
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Heap-string setters and copies.
int CopyString(char **dst, const char *src);
void ResetNewString(char **s, const char *t);
char *DynamicStrCat(char **s, const char *t);
int DynamicStrCmp(const char *a, const char *b);
char **CopyCharArray(char ***dst, char *const *list, int n);
void FreeStringList(char **list, int n);
int GetStringIndexInCharArray(const char *s, char *const *list, int n);
int ValuesAreTheSame(char *const *list, int n);

// In-place edits.
void ShiftString(char *s, int n);
int FindFirstNonBlank(const char *s);
void RemoveLeadingBlanks(char *s);
void RemoveTrailingBlanks(char *s);
void RemoveBlanks(char *s);
void RemoveFirstField(char *s);
int MergeSpaces(char *s);
void StripReturn(char *s);
char *StripAllWhite(char *s);
void LowerString(char *s);
int SubstituteChars(char *s, char a, char b);
int RemoveExtension(char *path);
void CorrectDirectory(char *path);
void InitializeLine(char *dst, const char *src);
void InsertString(char *dst, int i, int j, const char *t);
char *SetString(char *dst, const char *src, int i, int j);
char *InsertSubmodelNameInLower(char *buf, const char *s);

// Search.
int Match(const char *s, const char *t);
int RevMatch(const char *s, const char *t);
int MatchCase(const char *s, const char *t);
int IsTextContain(const char *s, const char *t, int *pos);

// New strings.
char *InsertChar(const char *s, char c, int i);
char *InsertBrackets(const char *s, int i, int j);
char **ExtractMultipleTokens(const char *s, const char *separators, int *n);
char *cleanSimulinkPath(const char *s);
int ReplaceWordInString(char **s, const char *oldText, const char *newText);
int ReplaceCaseWordInString(char **s, const char *oldText, const char *newText);
int LocalReplaceWordInString(char **s, const char *oldText, const char *newText, int pos);

// File paths.
char *StripPathName(const char *path, char *dst);
char *GetDirPath(const char *path, char *dst);
// path must have room for 512 bytes.
int ExpandEnvVar(char *path);
char *vkrReplaceEnvVariablesInFilepath(const char *path);
int vkrIsAbsolutePath(const char *path);
char *vkrConvertIntoAbsoluteFilepath(const char *path);

#ifdef __cplusplus
}
#endif
