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
// With blanks set, the leading blanks removed are all a number reader
// skips (tabs, and tokens of characters it takes for a blank), so that a
// line of them is empty.
char *readCleanLine(FILE *stream, char **buffer, int *capacity, int skipEmpty, bool *nul,
                    long *lines = nullptr, bool blanks = false);

// The refusal of a file holding a NUL byte, which ends the text of what it
// stands in while the file goes on: "\nFile '<name>' holds a NUL byte at
// <item> <number>.\n".
std::string nulByteText(const char *name, const char *item, long number);

// A file whose lines are its records (a line per parameter, variable or
// state), told on standard error as warnings before it is read, from where
// the stream stands (past a byte-order mark): line ends that mix CR alone
// with LF, naming the first line that ends otherwise than those before it,
// and, when records is not negative, more records than records
// (recordsName, plural: "parameters"), with the count and the first not
// read: the lines up to the last that holds more than blanks (an empty line
// among them is a record too; a Unicode blank, an invisible character and
// the DOS end-of-file byte 0x1A are blanks there), or with byValues, for a
// file read value by value, the values on those lines. The stream is left
// where it stood; one that cannot go back (a pipe) is not looked at.
void tellLayout(FILE *stream, const char *path, long records, const char *recordsName, bool byValues = false);

// VkrReadLine3_, and when nul is given a line holding a NUL byte (whose
// text would end there) ends the read: 0 with *nul set.
int readStrippedLine(FILE *stream, char **buffer, int *capacity, bool *nul);

// Why a value reader stopped rather than read a number, by the rule of
// runtime/vkr_numtext.h: a NUL byte (whose text would end there while the
// file goes on), or a token that is refused (kind set), or text with no
// digit, the end of the numbers where a format has one (kind none). token
// holds what stands there as written, for the message.
struct Refusal {
    enum Kind { none, nulByte, notANumber, notAnInt };
    Kind kind = none;
    std::string token;
    explicit operator bool() const { return kind != none; }
};

// Text where a value must stand is refused like a token that is no number:
// why with its kind set (for an integer field or a real one).
Refusal required(Refusal why, bool integer);

// Where a field is one value (an evaluation order): its first token after
// white space, read as an integer, *at moved past it; false at the end of
// the text or at text (*why clear), or with *why set when the token is
// refused, as a blank or a word holding a character that could pass for
// part of a number or for a blank is, whatever follows it.
bool oneIntValue(const char **at, int *value, Refusal *why);

// The refusal told, naming the file and the item numbered there: the NUL
// text above, or "\nFile '<name>' holds '<token>' at <item> <number>, which
// is not a number.\n" (for an integer: "which is not an integer from
// -2147483648 to 2147483647."); a token holding a byte outside printable
// ASCII adds what that is (", which is not a number: it holds a no-break
// space (U+00A0).").
std::string refusalText(const char *name, const char *item, long number, const Refusal &why);
// The same with the place written out ("value 2 (final time) on line 1").
std::string refusalText(const char *name, const std::string &place, const Refusal &why);
// A value written as an expression that cannot be evaluated, told with what
// it is the value of and where it stands: "\nThe value '<value>' of <what>,
// <where>, cannot be evaluated.\n"; one holding a character that passes for
// a blank or part of a number names it as a refusal does (", cannot be
// evaluated: it holds a no-break space (U+00A0).").
std::string unevaluableText(const char *value, const std::string &what, const std::string &where);

// One real of a stream, the token up to white space; false at the end of
// the stream or at text (the token taken), or with *why set when a NUL byte
// or a refused token stands there.
bool readValue(FILE *stream, double *value, Refusal *why);

// An expression value given to an integer: truncated toward zero; false
// when that lies outside the int range (NaN included), which no int holds
// and a clamp would silently change.
inline bool intOfValue(double v, int *out) {
    if (!(v > -2147483649.0 && v < 2147483648.0)) return false;
    *out = static_cast<int>(v);
    return true;
}

// The refusal of such a value, naming what it was given to ("parameter 1
// of SRC0 instance 1"): "\nThe value <v> of <what> lies outside the int
// range (-2147483648 to 2147483647).\n"
std::string outsideIntText(double v, const std::string &what);

// One integer of the int range, read and told as readValue reads a real.
bool readIntValue(FILE *stream, int *value, Refusal *why);

// A count or order that its format writes as a real and takes as an int:
// a real of whole value (3, 3.0, 3e0) in the int range, read and told as
// readIntValue reads an integer; 2.5 is refused.
bool readWholeValue(FILE *stream, int *value, Refusal *why);

// The same for a number in a text in memory, after blanks: false at the
// end of the text or at text (*why clear), or when the token is refused
// (*why set). A character of ends also ends a token. *at moves past the
// number read.
bool textValue(const char **at, double *value, Refusal *why, const char *ends = nullptr);
bool textIntValue(const char **at, int *value, Refusal *why, const char *ends = nullptr);
bool textWholeValue(const char **at, int *value, Refusal *why, const char *ends = nullptr);

// The number of the line of a seekable stream that holds the byte at offset
// (from 1), or 0 when it cannot be told; the stream is left at offset.
long lineOfOffset(FILE *stream, long offset);

// GetValues: n reals, then m integers, each by readValue or readIntValue,
// up to the first that is not read; with a file name the refusal names
// that value first (refusalText on standard error). A refused value is not
// stored.
int getValues(FILE *stream, double r[], int n, int iv[], int m, const char *message, const char *file);
}  // namespace vkr
#endif
