// The global-parameter XML file (D/N_.vkrgpE): writer and expat-based reader.
#pragma once

#include <stdio.h>

#include "runtime/vkr_gprecords.h"

#ifdef __cplusplus
extern "C" {
#endif

// Takes the stream by pointer to pointer, like every writer here.
int XML_C_Write(FILE **file, const GPList *list);
int XML_C_WriteGPHeader(FILE **file, const char *version, const char *encoding, const char *doctype);
int XML_C_WriteGPList(FILE **file, const GPList *list);
int XML_C_WriteGPStruct(FILE **file, const GP *gp, const char *indentation);
// The text is taken as UTF-8 whatever encoding the header named: a byte of
// no UTF-8 character is written '?'.
int XML_C_WriteGPElement(FILE **file, const char *element, const char *text, const char *indentation);
int XML_C_WriteGPType(FILE **file, const char *text, const char *indentation);
int XML_C_WriteGPVarname(FILE **file, const char *text, const char *indentation);
int XML_C_WriteGPTitle(FILE **file, const char *text, const char *indentation);
int XML_C_WriteGPValue(FILE **file, const char *text, const char *indentation);
int XML_C_WriteGPDefault(FILE **file, const char *text, const char *indentation);
int XML_C_WriteGPMinValue(FILE **file, const char *text, const char *indentation);
int XML_C_WriteGPMaxValue(FILE **file, const char *text, const char *indentation);
int XML_C_WriteGPUnit(FILE **file, const char *text, const char *indentation);
int XML_C_WriteGPCircuitScopeId(FILE **file, const char *text, const char *indentation);
int XML_C_WriteGPDataPath(FILE **file, const char *text, const char *indentation);
// labels holds count entries, so the array needs no terminating null.
int XML_C_WriteGPEnumStrings(FILE **file, char *const *labels, int count, const char *indentation);
int XML_C_WriteGPEnumString(FILE **file, const char *label, const char *indentation);
// The folder, the base name and the extension are passed as separate strings.
int VKRGPPrivate_IO_WriteGPsToXML(const char *name, const char *directory, const char *extension,
                                  const GPList *list);

// Expat handlers; userData is the reader's state.
void XML_C_Parser_GPList_StartElement(void *userData, const char *element, const char **attributes);
// Expat calls this when an element closes, passing the element's name.
void XML_C_Parser_GPList_EndElement(void *userData, const char *element);
// Expat passes text that is not NUL-terminated, with its length, and may split one run of text
// over several calls.
void XML_C_Parser_GPList_Characters(void *userData, const char *text, int length);
// Expat passes attributes as a null-terminated array of alternating names and values.
void XML_C_Parser_GPName_StartElement(void *userData, const char *element, const char **attributes);
void XML_C_Parser_GPName_EndElement(void *userData, const char *element);
// As with the list handler, the text comes with a length and may arrive in several pieces.
void XML_C_Parser_GPName_Characters(void *userData, const char *text, int length);

// Fills two lists from one open file, handing each back through its pointer to pointer.
int XML_C_Parser_GPList(FILE **file, GPList **modelList, GPList **localList);
// Hands back two counts and two arrays of strings through its out-parameters.
int XML_C_Parser_GPNameList(FILE **file, int *modelCount, char ***modelNames, int *localCount,
                            char ***localNames);

// Reads from a path rather than an open stream, into a list the caller supplies.
int VKRGPPrivate_IO_ReadGPsFromXmlFile(const char *path, GPList *list);
int VKRGPPrivate_IO_ReadModelGPsFromXmlFile(const char *path, GPList *list);
int VKRGPPrivate_IO_ReadSCGPsFromXmlFile(const char *path, GPList *list);
// The count and the array of names are handed back through the pointers.
int VKRGPPrivate_IO_ReadGPNamesFromXmlFile(const char *path, int *count, char ***names);
int VKRGPPrivate_IO_ReadModelGPNamesFromXmlFile(const char *path, int *count, char ***names);
int VKRGPPrivate_IO_ReadSCGPNamesFromXmlFile(const char *path, int *count, char ***names);

#ifdef __cplusplus
}
#endif
