// Table files: opening by name, format codes, the '#' header and column units.
#include "tables/vkr_tableheader.h"

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "runtime/vkr_filenames.h"
#include "runtime/vkr_fileopen.h"
#include "runtime/vkr_lines.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_strings.h"
#include "tables/vkr_tableio.h"
#include "tables/vkr_tablestore.h"
#include "tables/vkr_units.h"

namespace {

// Switch for keeping tables in memory once read. It starts on, TableCacheIsOn reads it, and
// rtableStoreToCache_ sets it only to 0 or 1.
int gStoreTablesInCache = 1;

// Axis numbers an "XY" header may name: its lists grow to the number given.
const int kMaxXyAxis = 100000;

// Indexed by format code in TableFormatKeyword, so the position of each keyword is its code: "XY"
// sits at 9, "0D" at 10 and "T3D" at 11, matching TableFormatFromKeyword's table.
const char *const kKeywords[] = {"1D", "2D", "3D", "4D", "5D", "6D", "7D",
                                 "8D", "T1D", "XY", "0D", "T3D"};

// Only space and tab count as blanks, so a newline or NUL stops skipBlanks.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

const char *skipBlanks(const char *p) {
    while (isBlank(*p)) ++p;
    return p;
}

// An int at p (optional sign, digits), held inside the int range.
bool parseInt(const char *p, int *value, const char **end) {
    // Without a digit after the optional sign the value is left untouched and false is returned,
    // so "# rows" or "# -x" is no count.
    const char *q = p;
    if (*q == '+' || *q == '-') ++q;
    if (!isdigit(static_cast<unsigned char>(*q))) return false;
    errno = 0;
    char *stop = nullptr;
    long long v = strtoll(p, &stop, 10);
    // strtoll saturates with ERANGE past the long long range, and anything outside int is clamped
    // too: "99999999999" gives INT_MAX and "-99999999999" gives INT_MIN.
    if (v > INT_MAX || (errno == ERANGE && v > 0)) v = INT_MAX;
    if (v < INT_MIN || (errno == ERANGE && v < 0)) v = INT_MIN;
    *value = static_cast<int>(v);
    // end points at the first character after the digits, where callers go on parsing.
    if (end) *end = stop;
    return true;
}

// "# <int> <word>", the word ending the line or followed by a non-letter.
bool countLine(const char *line, const char *word, int *value) {
    // "# 12 rows" gives 12, while "# 12 rowsX" and "# 12 rows_total" are refused by the check on
    // the character after the word.
    if (line[0] != '#') return false;
    const char *p = skipBlanks(line + 1);
    int v = 0;
    if (!parseInt(p, &v, &p)) return false;
    p = skipBlanks(p);
    size_t n = strlen(word);
    if (strncmp(p, word, n) != 0 || isalnum(static_cast<unsigned char>(p[n])) || p[n] == '_')
        return false;
    *value = v;
    return true;
}

// "# axis<k>" at the start of the line.
bool axisNumberAt(const char *line, int *k) {
    // "# axis3_unit = m" gives k = 3. The suffix is checked later by axisName on the parsed name.
    if (line[0] != '#') return false;
    const char *p = skipBlanks(line + 1);
    if (strncmp(p, "axis", 4) != 0) return false;
    return parseInt(p + 4, k, nullptr);
}

// "axis<k><suffix>" exactly.
bool axisName(const std::string &name, const char *suffix, int *k) {
    // With suffix "_unit", "axis2_unit" gives 2, but "axis2_units" and "axis2" fail because
    // everything after the digits must equal the suffix.
    if (name.compare(0, 4, "axis") != 0) return false;
    const char *end = nullptr;
    if (!parseInt(name.c_str() + 4, k, &end)) return false;
    return strcmp(end, suffix) == 0;
}

// "# name = value" with blank-free name and value.
bool assignment(const char *line, std::string *name, std::string *value) {
    // Both buffers hold the whole line, so neither %s can overrun. Because %s stops at a blank,
    // the name and value must be blank-free and "=" needs blanks around it: "# a=b" reads one
    // field and fails.
    size_t n = strlen(line) + 1;
    std::string a(n, '\0'), b(n, '\0');
    if (sscanf(line, "# %s = %s", a.data(), b.data()) != 2) return false;
    *name = a.c_str();
    *value = b.c_str();
    return true;
}

// A later assignment to the same slot replaces the earlier one, and the earlier string is freed.
void setEntry(char **list, int i, const std::string &value) {
    char *copy = strdup(value.c_str());
    if (!copy) MemoryError("ReadTableHeader");
    free(list[i]);
    list[i] = copy;
}

// The format line: '#', "Table", "format:" and a keyword from the first
// character on; the format (and its number of axes) or -1 and -1.
void parseFormatLine(const char *line, int *format, int *dims) {
    *format = TABLE_UNKNOWN;
    *dims = -1;
    // Any mismatch leaves TABLE_UNKNOWN and -1, which later makes unit and token lines refuse the
    // header.
    if (line[0] != '#') return;
    const char *p = skipBlanks(line + 1);
    if (strncmp(p, "Table", 5) != 0) return;
    p = skipBlanks(p + 5);
    if (strncmp(p, "format:", 7) != 0) return;
    p = skipBlanks(p + 7);
    size_t n = 0;
    while (p[n] && !isBlank(p[n])) ++n;
    // An empty keyword keeps dims at -1. A non-empty but unrecognised one still gets dims 1 from
    // TableFormatToDim_'s fallback.
    if (n == 0) return;
    *format = TableFormatFromKeyword(std::string(p, n).c_str());
    *dims = TableFormatToDim_(format);
}

// Unit line; false when the header is refused.
bool unitLine(TableHeader *h, int dims, const char *line) {
    // dims stays negative until a usable format line has been read, so unit lines must come after
    // it.
    if (dims < 0) {
        vkrfprintf(stderr, "\nTrying to extract unit data with undefined table format.\n");
        return false;
    }
    bool xy = h->format == TABLE_XY;
    // Other layouts use dims + 1 slots: slot 0 holds the table unit and slot k axis k. A 2D table
    // has units[0..2], and axis3_unit is refused. The list is sized only once, since ResizeTheList
    // never shrinks it.
    if (!xy && h->nunits == 0) ResizeTableHeaderUnits(h, dims + 1);
    std::string name, value;
    // A unit line that is not a well-formed assignment is skipped without refusing the header.
    if (!assignment(line, &name, &value)) return true;
    int k = 0;
    if (name == "table_unit") {
        if (!xy) setEntry(h->units, 0, value);
    } else if (axisName(name, "_unit", &k) && k >= 1) {
        // XY lists grow on demand, and axis k goes to slot k - 1. table_unit is ignored for XY.
        if (xy) {
            if (k > kMaxXyAxis) {
                vkrfprintf(stderr, "\nTrying to set axis %d unit on table having only %d axes.\n", k,
                           kMaxXyAxis);
                return false;
            }
            if (h->nunits < k) ResizeTableHeaderUnits(h, k);
            setEntry(h->units, k - 1, value);
        } else if (k > dims) {
            vkrfprintf(stderr, "\nTrying to set axis %d unit on table having only %d axes.\n", k, dims);
            return false;
        } else {
            setEntry(h->units, k, value);
        }
    }
    return true;
}

// Tokens go to slot k - 1 in every layout. Outside XY, axis numbers up to dims + 1 are taken,
// which fits the dims + 1 slots made here.
bool tokenLine(TableHeader *h, int dims, const char *line) {
    if (dims < 0) {
        vkrfprintf(stderr, "\nTrying to extract token data with undefined table format.\n");
        return false;
    }
    bool xy = h->format == TABLE_XY;
    if (!xy && h->ntokens == 0) ResizeTableHeaderTokens(h, dims + 1);
    std::string name, value;
    int k = 0;
    if (!assignment(line, &name, &value) || !axisName(name, "_token", &k) || k < 1) return true;
    int limit = xy ? kMaxXyAxis : dims + 1;
    if (k > limit) {
        vkrfprintf(stderr, "\nTrying to set axis %d token on table having only %d axes.\n", k,
                   xy ? kMaxXyAxis : dims);
        return false;
    }
    if (h->ntokens < k) ResizeTableHeaderTokens(h, k);
    setEntry(h->tokens, k - 1, value);
    return true;
}

// Whether one of the first ten lines of the file names a response surface.
bool looksLikeResponseSurface(FILE *stream, TableHeader *h) {
    // Rewinds and reads up to ten lines into the header's buffer, leaving the stream after them.
    // It runs only after the header has been read and its format is still unknown.
    rewind(stream);
    for (int i = 0; i < 10; ++i) {
        char *line = vkrfgets(stream, &h->line, &h->lineCapacity);
        if (!line) return false;
        if (strstr(line, "Type of RSM:")) return true;
    }
    return false;
}

// The format of a supplied table of that name, TABLE_ABSENT when none.
int suppliedFormat(const char *name) {
    // The first kind of supplied table found wins, in this order. An N-D one maps its axis count
    // through DimToTableFormat_, so 3 gives the 3D format.
    if (rtablemd_exist(name)) return TABLE_T1D;
    if (rtablem3d_exist(name)) return TABLE_T3D;
    if (rtable0d_exist(name)) return TABLE_0D;
    if (rtablexy_exist(name)) return TABLE_XY;
    int d = 0;
    if (rtablend_exist(name, &d)) return DimToTableFormat_(&d);
    return TABLE_ABSENT;
}

}  // namespace

namespace vkrtables {

// before counts the lines ahead of the item, so the message names line before + 1.
void nulByte(const char *name, const char *item, size_t before) {
    vkrfprintf(stderr, "%s", vkr::nulByteText(name, item, static_cast<long>(before) + 1).c_str());
}

void refused(const char *name, const char *item, size_t before, const vkr::Refusal &why) {
    vkrfprintf(stderr, "%s", vkr::refusalText(name, item, static_cast<long>(before) + 1, why).c_str());
}

void tellNumbersAfterBody(FILE *stream, const char *name, const std::string &text, bool inLine, const char *after) {
    const long at = ftell(stream);
    Lines rest(stream);  // numbered from where the stream stood
    bool sameLine = after && numbersAfterText(text, after);
    long later = 0;
    while (!sameLine && !later && rest.next()) {
        const char *p = rest.last();
        // With inLine, rest's first line is the one holding the ending text, so only numbers after
        // that text on it count.
        if (inLine && rest.number() == 1) {
            sameLine = numbersAfterText(text, p);
            continue;
        }
        double v = 0.0;
        vkr::Refusal why;
        // A first word refused as a value is a number written wrong, no text.
        if (*p != '#' && (vkr::textValue(&p, &v, &why) || why)) later = rest.number();
    }
    if (!sameLine && !later) return;
    // Turns the saved offset back into a file line number. When it cannot, no warning is given.
    const long line = vkr::lineOfOffset(stream, at);
    if (line <= 0) return;
    const long ended = inLine ? line : line - 1;
    if (sameLine)
        vkrfprintf(stderr,
                   "\nWarning: file '%s' holds text at line %ld, which ends its table, and numbers after it on that "
                   "line: they are not read.\n",
                   name, ended);
    else
        vkrfprintf(stderr,
                   "\nWarning: file '%s' holds text at line %ld, which ends its table, and numbers again at line "
                   "%ld: they are not read.\n",
                   name, ended, ended + later - (inLine ? 1 : 0));
}

// Reads '#' lines until the first other line and records format, rows, columns, units and tokens.
// It returns 0 after a message when a line is refused or the body cannot be re-read. With a null
// name it prints none of its own messages.
int readTableHeader(FILE *stream, TableHeader *h, const char *name) {
    int dims = -1;
    long lines = 0;
    for (;;) {
        long start = ftell(stream);
        bool nul = false;
        const char *line = vkrtables::tableLine(stream, &h->line, &h->lineCapacity, &nul, &lines);
        // End of file without a NUL byte ends the header normally, also for a file holding only
        // comments.
        if (!line && !nul) break;
        // The line as read, when a NUL byte stopped its cleaning.
        if (nul && h->line[strspn(h->line, " \t")] == '#') {
            if (name) nulByte(name, "line", static_cast<size_t>(lines - 1));
            return 0;
        }
        if (nul || line[0] != '#') {
            // The body starts here: it is read again by the reader. A FIFO
            // or a device cannot go back to it, and would lose that line.
            if (fseek(stream, start, SEEK_SET) != 0) {
                if (name)
                    vkrfprintf(stderr,
                               "\nFile '%s' is no regular file (a FIFO or a device): its first line of values, "
                               "read with its header, cannot be read again.\n",
                               name);
                return 0;
            }
            break;
        }
        int k = 0, value = 0;
        // The format line is found by a substring anywhere, but parseFormatLine then requires '#'
        // at the start. It should come before unit and token lines, which need its dims.
        if (strstr(line, "# Table format:") || strstr(line, "#Table format:")) {
            parseFormatLine(line, &h->format, &dims);
        } else if (countLine(line, "rows", &value)) {
            h->rows = value;
        } else if (countLine(line, "columns", &value)) {
            h->columns = value;
        } else if (strncmp(line, "# table_unit = ", 15) == 0 ||
                   (strstr(line, "_unit") && axisNumberAt(line, &k))) {
            if (!unitLine(h, dims, line)) return 0;
        } else if (strstr(line, "_token") && axisNumberAt(line, &k)) {
            if (!tokenLine(h, dims, line)) return 0;
        }
    }
    // Emptying the buffer keeps the header's last line from being taken as already read.
    if (h->line) h->line[0] = '\0';
    return 1;
}

}  // namespace vkrtables

extern "C" {

int TableCacheIsOn(void) { return gStoreTablesInCache; }

// The flag is returned as given even when it is ignored: 2 returns 2 and changes nothing.
int rtableStoreToCache_(const int *flag) {
    if (*flag == 0 || *flag == 1) gStoreTablesInCache = *flag;
    return *flag;
}

// No once flag is passed, so FIFOs and devices are opened here.
FILE *CommonFopen(const char *name, const char *mode) { return vkrtables::openTable(name, mode, nullptr, "table file"); }

}  // extern "C"

// A reading ahead of the values opens no FIFO or device: its text would go
// with that reading, and the reading of the values would open it again.
FILE *vkrtables::openTable(const char *name, const char *mode, bool *once, const char *what) {
    // once is set only when the path is one that can be read just once and the caller asked to
    // know. The file is then left unopened for the later reading of the values.
    if (once) *once = false;
    if (!name || !mode) return nullptr;
    if (strlen(name) > VKR_TABLE_NAME_MAX) {
        vkrfprintf(stderr, "\nFilename '%s' is too long\n(exceeds %d characters).\n", name,
                   VKR_TABLE_NAME_MAX);
        return nullptr;
    }
    std::string copy = name;
    // Backslashes become slashes before any expansion, so "a\\b.txt" is looked up as "a/b.txt".
    for (char &c : copy)
        if (c == '\\') c = '/';
    std::string expanded = copy;
    char *placed = nullptr;
    if (CheckCircuitName(copy.c_str(), &placed) && placed) {
        expanded = placed;
        free(placed);
    }
    // A name starting with '$' or '%' is replaced by its environment value. std::string's
    // operator[] yields '\0' at size(), so an empty name falls through.
    if (expanded[0] == '$' || expanded[0] == '%') {
        // A variable that cannot be expanded has said why; the name it stood
        // in is no file to look for.
        char *value = nullptr;
        CheckEnvVar(expanded.c_str(), &value);
        if (!value) return nullptr;
        expanded = value;
        free(value);
    }
    auto open = [&](const std::string &path) -> FILE * {
        if (once && vkr::readsOnce(path.c_str())) {
            *once = true;
            return nullptr;
        }
        // Written, a table is none of the run's files.
        return vkr::openStream(path.c_str(), mode, mode[0] == 'r' ? what : nullptr);
    };
    FILE *stream = open(expanded);
    // The working-directory retry happens only for a relative name left unchanged by expansion,
    // and only when the first open failed for another reason than once.
    if (stream || (once && *once) || expanded != copy || vkrIsAbsolutePath(copy.c_str())) return stream;
    // The root folder is kept empty, so that "/" + name still names a file in it.
    const char *dir = GetWorkingDirectory();
    if (!dir) return nullptr;
    return open(std::string(dir) + "/" + copy);
}

extern "C" {

// Axis counts 1..8 map to codes 0..7, for example 3 to the 3D code. Every other count gives
// TABLE_UNKNOWN.
int DimToTableFormat_(const int *n) { return (*n >= 1 && *n <= 8) ? *n - 1 : TABLE_UNKNOWN; }

// The N-D codes give their axis count. 0D gives 0, T1D and XY give 2, and T3D gives 3. Every other
// code, unknown included, gives 1.
int TableFormatToDim_(const int *format) {
    int f = *format;
    if (f >= TABLE_1D && f <= TABLE_8D) return f + 1;
    if (f == TABLE_0D) return 0;
    if (f == TABLE_T1D || f == TABLE_XY) return 2;
    if (f == TABLE_T3D) return 3;
    return 1;
}

// buffer must take at least eleven characters, the length of "MULTILINES" with its NUL. Unknown
// codes write "unknown" and return 0.
int TableFormatKeyword(char *buffer, int format) {
    if (format >= 0 && format <= TABLE_T3D) {
        strcpy(buffer, kKeywords[format]);
        return 1;
    }
    if (format == TABLE_MULTILINES) {
        strcpy(buffer, "MULTILINES");
        return 1;
    }
    strcpy(buffer, "unknown");
    return 0;
}

// Each keyword is matched as a prefix of word, in the listed order, so "2Dx" is read as 2D.
int TableFormatFromKeyword(const char *word) {
    static const struct {
        const char *keyword;
        int code;
    } order[] = {{"1D", 0},  {"2D", 1},  {"3D", 2},  {"4D", 3},  {"5D", 4},
                 {"6D", 5},  {"7D", 6},  {"8D", 7},  {"T1D", 8}, {"0D", 10},
                 {"T3D", 11}, {"XY", 9}, {"MULTILINES", 13}};
    if (!word) return TABLE_UNKNOWN;
    for (const auto &o : order)
        if (strncmp(word, o.keyword, strlen(o.keyword)) == 0) return o.code;
    return TABLE_UNKNOWN;
}

int CheckTableFormat(const char *name, int expected, int found) {
    // An unknown found format passes, so files without a format line are not refused here.
    if (found == TABLE_UNKNOWN || found == expected) return 1;
    char foundWord[16], expectedWord[16];
    TableFormatKeyword(foundWord, found);
    TableFormatKeyword(expectedWord, expected);
    vkrfprintf(stderr, "\nThe file '%s' seems to be a '%s' table whereas '%s' is expected.\n", name,
               foundWord, expectedWord);
    return 0;
}

// calloc leaves the unit and token lists empty with zero counts. Rows and columns of -1 mean the
// header gave none.
TableHeader *NewTableHeader(void) {
    TableHeader *h = static_cast<TableHeader *>(calloc(1, sizeof(TableHeader)));
    if (!h) {
        vkrfprintf(stderr, "Memory allocation failed.\n");
        VkrExit(1);
    }
    h->format = TABLE_UNKNOWN;
    h->rows = -1;
    h->columns = -1;
    return h;
}

void FreeTableHeader(TableHeader *h) {
    if (!h) return;
    FreeStringList(h->units, h->nunits);
    FreeStringList(h->tokens, h->ntokens);
    free(h->line);
    free(h);
}

int ReadTableLine(FILE *stream, TableHeader *h) {
    return vkrtables::tableLine(stream, &h->line, &h->lineCapacity, nullptr) ? 1 : 0;
}

int ReadTableHeader(FILE *stream, TableHeader *h) { return vkrtables::readTableHeader(stream, h, nullptr); }

int ReadTableValues(FILE *stream, double *reals, int nreals, int *ints, int nints) {
    return GetValues(stream, reals, nreals, ints, nints, nullptr);
}

// Lists only grow, and new slots start null: growing from 3 to 5 sets entries 3 and 4 to null.
void ResizeTheList(char ***list, int *length, int newLength) {
    if (newLength <= *length) return;
    char **grown = static_cast<char **>(realloc(*list, sizeof(char *) * newLength));
    if (!grown) MemoryError("ResizeTheList");
    for (int i = *length; i < newLength; ++i) grown[i] = nullptr;
    *list = grown;
    *length = newLength;
}

void ResizeTableHeaderUnits(TableHeader *h, int newLength) {
    ResizeTheList(&h->units, &h->nunits, newLength);
}

void ResizeTableHeaderTokens(TableHeader *h, int newLength) {
    ResizeTheList(&h->tokens, &h->ntokens, newLength);
}

// Returns 0 when nothing is converted: a unit missing or "null", units equal, an empty array, or
// factor 1 with offset 0. It returns 1 after converting and -1 after a message.
int ConvertTableColumn(const char *fileUnit, const char *wantedUnit, double *values, int n,
                       const char *label) {
    if (!fileUnit || !fileUnit[0] || !wantedUnit || !wantedUnit[0] || n == 0 || !values) return 0;
    if (n < 0) {
        vkrfprintf(stderr, "\nNegative array size.\n");
        return -1;
    }
    std::string wanted = wantedUnit;
    // A " is_difference" suffix marks values as differences. The offset is then dropped and only
    // the factor applies, so v becomes v * factor instead of v * factor + offset.
    size_t cut = wanted.find(" is_difference");
    bool difference = cut != std::string::npos;
    if (difference) wanted.erase(cut);
    if (wanted == fileUnit || strcmp(fileUnit, "null") == 0 || wanted == "null") return 0;
    double factor = 1.0, offset = 0.0;
    if (!GetConvFactFromU1toU2(fileUnit, wanted.c_str(), &factor, &offset)) {
        if (label)
            vkrfprintf(stderr, "\nUnable to convert %s values from '%s' to '%s'\n", label, fileUnit,
                       wantedUnit);
        else
            vkrfprintf(stderr, "\nUnable to convert values from '%s' to '%s'\n", fileUnit, wantedUnit);
        return -1;
    }
    if (factor == 1.0 && offset == 0.0) return 0;
    for (int i = 0; i < n; ++i) values[i] = difference ? values[i] * factor : values[i] * factor + offset;
    if (label)
        vkrfprintf(stdout, "\nConverted %s values from '%s' to '%s'\n", label, fileUnit, wanted.c_str());
    else
        vkrfprintf(stdout, "\nConverted values from '%s' to '%s'\n", fileUnit, wanted.c_str());
    return 1;
}

int GetTableFormat(const char *name) {
    int format = TABLE_ABSENT;
    bool once = false;
    // The file is opened with once, so a FIFO or device is left for the reading of the values
    // rather than consumed here.
    vkrtables::OpenFile file(vkrtables::openTable(name, "r", &once, "table file"));
    if (once) {
        // Left to the reading of the values, which opens it once.
        vkrfprintf(stderr,
                   "\nFile '%s' is no regular file (a FIFO or a device): its format is not read ahead of its "
                   "values.\n",
                   name);
        format = TABLE_UNKNOWN;
    } else if (file) {
        vkrtables::HeaderHolder h;
        // A refused header gives TABLE_UNKNOWN at once, without looking for a supplied table.
        if (!vkrtables::readTableHeader(file.get(), h.get(), name)) {
            vkrfprintf(stderr, "\nCheck header of file '%s'.\n", name);
            return TABLE_UNKNOWN;
        }
        format = h->format;
        // The response-surface test runs only when no format line named a format.
        if (format == TABLE_UNKNOWN && looksLikeResponseSurface(file.get(), h.get())) format = TABLE_RSM;
    }
    // Supplied tables in memory are looked up when the file gave no format or could not be opened.
    // The message below appears only when neither yields one.
    if (format == TABLE_UNKNOWN || format == TABLE_ABSENT) {
        int supplied = suppliedFormat(name);
        if (supplied != TABLE_ABSENT) format = supplied;
    }
    if (format == TABLE_ABSENT) vkrfprintf(stderr, "\nImpossible to open file '%s'.\n", name);
    return format;
}

int vkr_get_table_tokens(const char *name, char ***tokens, int *count) {
    *tokens = nullptr;
    *count = 0;
    // Tables kept in memory answer first, before any file is opened.
    if (vkr_get_table_tokens_from_memory(name, tokens, count, TABLE_CACHED)) return 1;
    bool once = false;
    vkrtables::OpenFile file(vkrtables::openTable(name, "r", &once, "table file"));
    if (once) {
        vkrfprintf(stderr,
                   "\nImpossible to open file '%s'.\nIt is no regular file (a FIFO or a device): its tokens are "
                   "read before its values, which would open it again.\n",
                   name);
        return 0;
    }
    if (file) {
        vkrtables::HeaderHolder h;
        if (!vkrtables::readTableHeader(file.get(), h.get(), name)) {
            vkrfprintf(stderr, "\nCheck header of file '%s'.\n", name);
            return 0;
        }
        *tokens = h->tokens;
        *count = h->ntokens;
        // The token list passes to the caller: nulling it keeps HeaderHolder from freeing it, and
        // the caller frees it. A header without tokens still returns 1 with count 0.
        h->tokens = nullptr;
        h->ntokens = 0;
        return 1;
    }
    // Supplied tables are the last resort, used only when no file could be opened.
    if (vkr_get_table_tokens_from_memory(name, tokens, count, TABLE_SUPPLIED)) return 1;
    vkrfprintf(stderr, "\nImpossible to open file '%s'.\n", name);
    return 0;
}

}  // extern "C"
