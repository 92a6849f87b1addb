// Global-parameter XML file: writer and expat-based reader.
#include "runtime/vkr_gpxml.h"

#include <expat.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <new>
#include <string>

#include "runtime/vkr_lines.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_numtext.h"
#include "runtime/vkr_stop.h"
#include "runtime/vkr_text.h"

namespace {

// Bytes handed to each XML_Parse call when whole parameters are read. A 5000-byte file goes in as
// 2048, 2048 and 904 bytes, the last call marked final because it got fewer bytes than it asked
// for.
constexpr int kListChunk = 2048;
// A smaller chunk for the names-only reader. Chunk size changes only how often expat is called,
// not what is read, because every handler appends the text it is given.
constexpr int kNameChunk = 32;

// What every reader shares: expat's frames are C, so nothing may unwind
// through a handler. A handler that fails stops the parser instead, and the
// reading reports once XML_Parse has returned; a stop of the run is thrown
// again from there.
struct Reader {
    // Set by the caller before parsing so that handle can stop this parser. The reader does not
    // own it; ParserHolder frees it.
    XML_Parser parser = nullptr;
    bool failed = false;      // an allocation or another failure in a handler
    bool stopped = false;     // the run was stopped in a handler
    // A copy of the stop caught in a handler, kept so that parseStream can throw it again once
    // XML_Parse has returned.
    vkr::StopSignal stop{};
    // A reader owns what it has built, which its destructor frees.
    Reader() = default;
    // Copying is deleted because the derived readers free their lists in their destructors, and a
    // copy would free them twice.
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    bool aborted() const { return failed || stopped; }

    // Every handler body runs through here. Once one body has failed, later callbacks do nothing,
    // so none builds on half-made state. A StopSignal is kept and any other exception sets failed.
    // Either way the parser is stopped without resume, and XML_Parse returns an error status that
    // parseStream reads after its own flags.
    template <typename Work>
    void handle(Work &&work) noexcept {
        if (aborted()) return;
        try {
            work();
            return;
        } catch (const vkr::StopSignal &signal) {
            stopped = true;
            stop = signal;
        } catch (...) {
            failed = true;
        }
        XML_StopParser(parser, XML_FALSE);
    }
};

// Builds parameters from expat's events. current is the parameter whose element is open. On its
// end tag it moves into modelList or localList. text collects one field's character data until
// that field's end tag.
struct GPListReader : Reader {
    const char *path = nullptr;  // of the file read, for its messages
    bool inField = false;     // the text belongs to the field just opened
    GP *current = nullptr;
    GPList *modelList = nullptr;
    GPList *localList = nullptr;
    std::string text;
    ~GPListReader();
};

// Collects only parameter names. A parameter that had any DATA_PATH element goes to localNames,
// and any other goes to modelNames.
struct GPNameReader : Reader {
    bool inName = false;      // the text belongs to the VARNAME just opened
    bool hasDataPath = false;
    std::string name;
    int modelCount = 0;
    char **modelNames = nullptr;
    int localCount = 0;
    char **localNames = nullptr;
    // Frees only what was not handed over. XML_C_Parser_GPNameList clears these members after a
    // successful hand-over, so this path runs only after a failure.
    ~GPNameReader() {
        VKRGPPrivate_StringList_Free(&modelNames, modelCount);
        VKRGPPrivate_StringList_Free(&localNames, localCount);
    }
};

// A parser freed when its holder goes.
struct ParserHolder {
    // May be null when expat cannot allocate. Each user checks for that before setting handlers.
    XML_Parser parser = XML_ParserCreate(nullptr);
    ParserHolder() = default;
    ParserHolder(const ParserHolder &) = delete;
    ParserHolder &operator=(const ParserHolder &) = delete;
    ~ParserHolder() {
        if (parser) XML_ParserFree(parser);
    }
};

// The elements of a parameter whose text is kept, with the text member each
// fills; TYPE and ENUM_STRING have none and are handled on their own. The
// text of those a run reads (type, name, value) or that puts a parameter in
// the model's list or the circuit's (scope, data path) is taken without the
// XML white space around it, which a pretty-printer or a hand edit puts
// there.
struct Field {
    const char *element;
    char *GP::*member;
    bool trimmed;
};
// Lookup table for fieldOf. TYPE and ENUM_STRING are listed so that their text is collected, even
// though no GP text member receives it. TYPE is trimmed so that a "\n  2\n" body still reads as
// type 2.
constexpr Field kFields[] = {
    {"TYPE", nullptr, true},
    {"VARNAME", &GP::name, true},
    {"TITLE", &GP::title, false},
    {"VALUE", &GP::value, true},
    {"DEFAULT", &GP::defaultValue, false},
    {"MIN_VALUE", &GP::minValue, false},
    {"MAX_VALUE", &GP::maxValue, false},
    {"UNIT", &GP::unit, false},
    {"CIRCUIT_SCOPE_ID", &GP::circuitScopeId, true},
    {"DATA_PATH", &GP::dataPath, true},
    {"ENUM_STRING", nullptr, false},
};

// The four characters XML counts as white space.
constexpr bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Trims from both ends: "\n  x1 \t" becomes "x1". An all-space text becomes empty, because start
// stops at end.
void trimXmlSpace(std::string &text) {
    size_t end = text.size();
    while (end > 0 && isXmlSpace(text[end - 1])) --end;
    size_t start = 0;
    while (start < end && isXmlSpace(text[start])) ++start;
    text = text.substr(start, end - start);
}

// XML white space inside a numeric value is read as the blank is, which the
// expression leaves out (a value broken over lines).
void blankXmlSpace(GP *gp) {
    // Only real and integer values are changed, so a text parameter keeps its line breaks. This
    // runs at the PARAMETER end tag, after TYPE has been read wherever it stood in the parameter.
    if ((gp->type != 1 && gp->type != 2) || !gp->value) return;
    for (char *p = gp->value; *p; ++p)
        if (isXmlSpace(*p)) *p = ' ';
}

// Null for elements whose text is not kept: PARAMETER, ENUM, ENUM_LIST and GLOBAL_PARAMS_LIST.
const Field *fieldOf(const char *element) {
    for (const Field &f : kFields)
        if (strcmp(element, f.element) == 0) return &f;
    return nullptr;
}

// Frees the items first and then the list. It does nothing for a null list, so it may be called on
// lists already moved or never made.
void destroyList(GPList **list) {
    if (!list || !*list) return;
    VKRGPPrivate_Algo_DestroyGPListItems(*list);
    VKRGPPrivate_GPList_Destroy(list);
}

// Frees a parameter left open by a stopped parse and any list not handed to the caller.
GPListReader::~GPListReader() {
    VKRGPPrivate_GP_Destroy(&current);
    destroyList(&modelList);
    destroyList(&localList);
}

// Feed the stream to a parser in chunks; 0, or -1 after printing expat's
// error (none when a handler stopped the parser). A stop of the run inside
// a handler is thrown again here, past expat.
int parseStream(XML_Parser parser, FILE *file, int chunk, Reader &reader) {
    // One buffer is reused for every read.
    std::string buffer(static_cast<size_t>(chunk), '\0');
    for (;;) {
        size_t n = fread(buffer.data(), 1, static_cast<size_t>(chunk), file);
        // A short read marks the final call. For a file of exactly 2048 bytes, the first read is
        // full, and the second reads 0 bytes and sends an empty final piece.
        int last = n < static_cast<size_t>(chunk);
        XML_Status status = XML_Parse(parser, buffer.data(), static_cast<int>(n), last);
        // Checked before the status because a parser stopped by a handler also reports an error.
        // The stop must win over expat's message.
        if (reader.stopped) throw reader.stop;
        // The handler's failure already explains itself, so expat's "aborted" text is not printed.
        if (reader.failed) return -1;
        if (status == XML_STATUS_ERROR) {
            // Straight to standard error, past the print hook: the one
            // message of the library that hosts get this way.
            fprintf(stderr, "%s at line %lu\n", XML_ErrorString(XML_GetErrorCode(parser)),
                    static_cast<unsigned long>(XML_GetCurrentLineNumber(parser)));
            return -1;
        }
        if (last) return 0;
    }
}

// Moves the parameters of src to the end of dst; src is destroyed.
int appendAll(GPList *dst, GPList **src) {
    // Keeps moving the remaining parameters after a failed append, destroying the one that could
    // not be placed, and reports -1 at the end. The moved items belong to dst, so only the emptied
    // list structure is destroyed afterwards.
    int result = 0;
    if (*src) {
        for (int i = 0; i < (*src)->count; ++i) {
            if (VKRGPPrivate_GPList_Append(dst, (*src)->items[i]) != 0) {
                VKRGPPrivate_GP_Destroy(&(*src)->items[i]);
                result = -1;
            }
        }
        VKRGPPrivate_GPList_Destroy(src);
    }
    return result;
}

// The path of the file a stream reads, for a message when only the stream
// is given; its descriptor's number when the path cannot be told.
std::string streamPath(FILE *f) {
    // The path is read from the /proc/self/fd link of the stream's descriptor.
    const int fd = fileno(f);
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string path(4096, '\0');
    // readlink adds no terminator and returns the byte count. A result that fills the whole
    // 4096-byte buffer may be cut short, so it falls back to a form such as "descriptor 7".
    const ssize_t n = readlink(link.c_str(), path.data(), path.size());
    if (n <= 0 || static_cast<size_t>(n) >= path.size()) return "descriptor " + std::to_string(fd);
    path.resize(static_cast<size_t>(n));
    return path;
}

// XML_C_Parser_GPList, naming the file read in its messages.
int parseGPList(FILE **file, const char *path, GPList **modelList, GPList **localList);

// Which of the two parsed lists a read keeps.
enum class Group { Both, Model, Local };

// Parses into two fresh lists, then appends to list, keeping what list already holds. Model
// parameters are appended before circuit-local ones, whatever their order in the file. A close
// failure fails the whole read.
int readGPs(const char *path, GPList *list, Group group) {
    if (!path || !list) return -1;
    vkr::File held(path, "r", "global-parameter file");
    FILE *file = held.get();
    if (!file) return -1;
    GPList *model = nullptr, *local = nullptr;
    int result = parseGPList(&file, path, &model, &local);
    if (held.close() != 0) result = -1;
    if (result == 0) {
        if (group != Group::Local && appendAll(list, &model) != 0) result = -1;
        if (group != Group::Model && appendAll(list, &local) != 0) result = -1;
    }
    // Frees whichever list was not moved, such as local on a Model read. After a failed parse both
    // are null, and these calls do nothing.
    destroyList(&model);
    destroyList(&local);
    return result;
}

// Same shape as readGPs, for names. The combined list is built apart and given to *names and
// *count only when every append succeeded. On failure the outputs are left as they were.
int readNames(const char *path, int *count, char ***names, Group group) {
    if (!path || !count || !names) return -1;
    vkr::File held(path, "r", "global-parameter file");
    FILE *file = held.get();
    if (!file) return -1;
    int modelCount = 0, localCount = 0;
    char **modelNames = nullptr, **localNames = nullptr;
    int result = XML_C_Parser_GPNameList(&file, &modelCount, &modelNames, &localCount, &localNames);
    if (held.close() != 0) result = -1;
    if (result == 0) {
        char **all = nullptr;
        int n = 0;
        bool ok = true;
        auto add = [&](char **src, int k) {
            for (int i = 0; i < k && ok; ++i) {
                int m = VKRGPPrivate_StringList_Append(&all, n, src[i]);
                if (m < 0) ok = false;
                else n = m;
            }
        };
        if (group != Group::Local) add(modelNames, modelCount);
        if (group != Group::Model) add(localNames, localCount);
        if (ok) {
            *names = all;
            *count = n;
        } else {
            VKRGPPrivate_StringList_Free(&all, n);
            result = -1;
        }
    }
    VKRGPPrivate_StringList_Free(&modelNames, modelCount);
    VKRGPPrivate_StringList_Free(&localNames, localCount);
    return result;
}

bool writeOk(FILE **file) { return file && *file; }

// The text as XML 1.0 takes it: a control character other than tab, line
// feed and carriage return, U+FFFE, U+FFFF, and a byte of no UTF-8
// character would make the whole file unreadable, so each is written '?',
// as the text files write a character outside Latin-1.
std::string xmlCharacters(const char *text) {
    // utf8At gives a code point and its byte length, with length 0 for a byte that starts no valid
    // UTF-8 character. That byte becomes '?' and the scan moves one byte on, so "a\x01b" is
    // written as "a?b".
    const std::string_view in(text);
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size();) {
        const vkr::num::Utf8Char c = vkr::num::utf8At(in, i);
        const bool control = c.code < 0x20 && c.code != '\t' && c.code != '\n' && c.code != '\r';
        const bool allowed = c.length > 0 && !control && c.code != 0xFFFE && c.code != 0xFFFF;
        if (allowed) out.append(in.substr(i, c.length));
        else out += '?';
        i += c.length > 0 ? c.length : 1;
    }
    return out;
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- writer

int XML_C_WriteGPHeader(FILE **file, const char *version, const char *encoding, const char *doctype) {
    if (!writeOk(file) || !version || !encoding || !doctype) return -1;
    if (fprintf(*file, "<?xml version=\"%s\" encoding=\"%s\"?>\n", version, encoding) < 0) return -1;
    if (fprintf(*file, "<!DOCTYPE %s>\n", doctype) < 0) return -1;
    return 0;
}

int XML_C_WriteGPElement(FILE **file, const char *element, const char *text, const char *indentation) {
    if (!writeOk(file) || !element || !indentation) return -1;
    // A null or empty text writes no element and succeeds. On reading, a missing element leaves
    // that member null, just as an empty one does.
    if (!text || !*text) return 0;
    try {
        // Each element is indented one tab deeper than the indentation it is given.
        const std::string indent = std::string(indentation) + "\t";
        char *escaped = nullptr;
        // Characters XML cannot hold are replaced first, then markup is escaped. The temporary
        // string lives until the end of this statement, so its c_str stays valid during the call.
        if (VKRGPPrivate_String_EscapeForXML(xmlCharacters(text).c_str(), &escaped) != 0) return -1;
        int rc = fprintf(*file, "%s<%s>%s</%s>\n", indent.c_str(), element, escaped, element);
        free(escaped);
        return rc < 0 ? -1 : 0;
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

int XML_C_WriteGPType(FILE **file, const char *text, const char *indentation) {
    return XML_C_WriteGPElement(file, "TYPE", text, indentation);
}
int XML_C_WriteGPVarname(FILE **file, const char *text, const char *indentation) {
    return XML_C_WriteGPElement(file, "VARNAME", text, indentation);
}
int XML_C_WriteGPTitle(FILE **file, const char *text, const char *indentation) {
    return XML_C_WriteGPElement(file, "TITLE", text, indentation);
}
int XML_C_WriteGPValue(FILE **file, const char *text, const char *indentation) {
    return XML_C_WriteGPElement(file, "VALUE", text, indentation);
}
int XML_C_WriteGPDefault(FILE **file, const char *text, const char *indentation) {
    return XML_C_WriteGPElement(file, "DEFAULT", text, indentation);
}
int XML_C_WriteGPMinValue(FILE **file, const char *text, const char *indentation) {
    return XML_C_WriteGPElement(file, "MIN_VALUE", text, indentation);
}
int XML_C_WriteGPMaxValue(FILE **file, const char *text, const char *indentation) {
    return XML_C_WriteGPElement(file, "MAX_VALUE", text, indentation);
}
int XML_C_WriteGPUnit(FILE **file, const char *text, const char *indentation) {
    return XML_C_WriteGPElement(file, "UNIT", text, indentation);
}
int XML_C_WriteGPCircuitScopeId(FILE **file, const char *text, const char *indentation) {
    return XML_C_WriteGPElement(file, "CIRCUIT_SCOPE_ID", text, indentation);
}
int XML_C_WriteGPDataPath(FILE **file, const char *text, const char *indentation) {
    return XML_C_WriteGPElement(file, "DATA_PATH", text, indentation);
}

// Each label gets its own ENUM element. The reader ignores ENUM and ENUM_LIST and appends each
// ENUM_STRING's text in document order.
int XML_C_WriteGPEnumString(FILE **file, const char *label, const char *indentation) {
    if (!writeOk(file) || !indentation) return -1;
    std::string indent = std::string(indentation) + "\t";
    if (fprintf(*file, "%s<ENUM>\n", indent.c_str()) < 0) return -1;
    // An empty label still needs its element, or the label count changes on reading.
    if (label && *label) {
        if (XML_C_WriteGPElement(file, "ENUM_STRING", label, indent.c_str()) != 0) return -1;
    } else if (fprintf(*file, "%s\t<ENUM_STRING></ENUM_STRING>\n", indent.c_str()) < 0) {
        return -1;
    }
    if (fprintf(*file, "%s</ENUM>\n", indent.c_str()) < 0) return -1;
    return 0;
}

int XML_C_WriteGPEnumStrings(FILE **file, char *const *labels, int count, const char *indentation) {
    if (!writeOk(file) || !indentation) return -1;
    // Returns 1, not -1, when there are no labels, so callers that test for a result below 0 treat
    // a parameter without labels as written.
    if (!labels || count <= 0) return 1;
    std::string indent = std::string(indentation) + "\t";
    if (fprintf(*file, "%s<ENUM_LIST>\n", indent.c_str()) < 0) return -1;
    for (int i = 0; i < count; ++i)
        if (XML_C_WriteGPEnumString(file, labels[i], indent.c_str()) != 0) return -1;
    if (fprintf(*file, "%s</ENUM_LIST>\n", indent.c_str()) < 0) return -1;
    return 0;
}

int XML_C_WriteGPStruct(FILE **file, const GP *gp, const char *indentation) {
    if (!writeOk(file) || !gp || !indentation) return -1;
    std::string indent = std::string(indentation) + "\t";
    // EVAL_ORDER is written for every parameter, -1 included.
    if (fprintf(*file, "%s<PARAMETER EVAL_ORDER=\"%d\">\n", indent.c_str(), gp->evalOrder) < 0) return -1;
    // The type as decimal text, such as "2" for an integer parameter.
    std::string type = std::to_string(gp->type);
    const char *in = indent.c_str();
    // The || chain stops at the first failing write. Empty members return 0 and simply produce no
    // element.
    if (XML_C_WriteGPType(file, type.c_str(), in) || XML_C_WriteGPVarname(file, gp->name, in) ||
        XML_C_WriteGPTitle(file, gp->title, in) || XML_C_WriteGPValue(file, gp->value, in) ||
        XML_C_WriteGPDefault(file, gp->defaultValue, in) || XML_C_WriteGPMinValue(file, gp->minValue, in) ||
        XML_C_WriteGPMaxValue(file, gp->maxValue, in) || XML_C_WriteGPUnit(file, gp->unit, in) ||
        XML_C_WriteGPCircuitScopeId(file, gp->circuitScopeId, in) ||
        XML_C_WriteGPDataPath(file, gp->dataPath, in))
        return -1;
    // Compared with < 0 because 1 only means there were no labels.
    if (XML_C_WriteGPEnumStrings(file, gp->enumStrings, gp->enumCount, in) < 0) return -1;
    if (fprintf(*file, "%s</PARAMETER>\n", in) < 0) return -1;
    return 0;
}

int XML_C_WriteGPList(FILE **file, const GPList *list) {
    if (!writeOk(file) || !list) return -1;
    // Parameters are written in list order with empty base indentation. PARAMETER gets one tab,
    // its fields two, and ENUM_LIST contents more.
    if (fprintf(*file, "<GLOBAL_PARAMS_LIST>\n") < 0) return -1;
    for (int i = 0; i < list->count; ++i)
        if (XML_C_WriteGPStruct(file, list->items[i], "") != 0) return -1;
    if (fprintf(*file, "</GLOBAL_PARAMS_LIST>\n") < 0) return -1;
    return 0;
}

int XML_C_Write(FILE **file, const GPList *list) {
    if (!writeOk(file) || !list) return -1;
    // Declares UTF-8, which is the encoding the GP texts hold.
    if (XML_C_WriteGPHeader(file, "1.0", "UTF-8", "GP") != 0) return -1;
    return XML_C_WriteGPList(file, list);
}

int VKRGPPrivate_IO_WriteGPsToXML(const char *name, const char *directory, const char *extension,
                                  const GPList *list) {
    if (!name || !directory || !list) return -1;
    char *path = VKRGPPrivate_IO_ComputeFilePath(name, directory, ".vkrgp", extension);
    if (!path) return -1;
    FILE *file = nullptr;
    // OpenFile reports success as 1. The path is freed before any return, so nothing leaks on
    // either branch.
    int opened = VKRGPPrivate_IO_OpenFile(path, "w", &file);
    free(path);
    if (opened != 1) return -1;
    int result = XML_C_Write(&file, list);
    // The close is checked even after a failed write, and a failed close also fails the call.
    if (VKRGPPrivate_IO_CloseFile(&file) != 1) result = -1;
    return result;
}

// ---------------------------------------------------------------- reader

void XML_C_Parser_GPList_StartElement(void *userData, const char *element, const char **attributes) {
    // inField is reset on every start tag, so text inside container elements is never collected. A
    // parameter's line first takes its PARAMETER start tag's line, and a VALUE start tag inside it
    // replaces that line.
    GPListReader *r = static_cast<GPListReader *>(userData);
    r->handle([&] {
        r->inField = fieldOf(element) != nullptr;
        if (r->current && strcmp(element, "VALUE") == 0) {
            r->current->line = static_cast<int>(XML_GetCurrentLineNumber(r->parser));
        } else if (strcmp(element, "GLOBAL_PARAMS_LIST") == 0) {
            // Both lists are made at the first GLOBAL_PARAMS_LIST. A second such element reuses
            // them.
            if (!r->modelList) r->modelList = VKRGPPrivate_GPList_Create();
            if (!r->localList) r->localList = VKRGPPrivate_GPList_Create();
            if (!r->modelList || !r->localList) throw std::bad_alloc();
        } else if (strcmp(element, "PARAMETER") == 0) {
            VKRGPPrivate_GP_Destroy(&r->current);  // an unfinished (nested) parameter
            r->current = VKRGPPrivate_GP_Create();
            if (!r->current) throw std::bad_alloc();
            r->current->line = static_cast<int>(XML_GetCurrentLineNumber(r->parser));
            // expat passes attributes as name, value pairs ending in a null name.
            for (int i = 0; attributes && attributes[i]; i += 2) {
                if (strcmp(attributes[i], "EVAL_ORDER") == 0) {
                    // An order that begins as a number and stops being one
                    // (or leaves the int range) refuses the file.
                    int order = -1;
                    const char *text = attributes[i + 1];
                    vkr::Refusal why;
                    // Three outcomes: a number is stored; text that is no number at all gives -1;
                    // text that starts as a number and goes wrong is printed with its line and
                    // thrown. handle catches that throw and stops the parser.
                    if (!vkr::oneIntValue(&text, &order, &why)) {
                        if (why) {
                            const long line = static_cast<long>(XML_GetCurrentLineNumber(r->parser));
                            vkrfprintf(stderr, "%s",
                                       vkr::refusalText(r->path ? r->path : "", "line", line, why).c_str());
                            throw why;
                        }
                        order = -1;
                    }
                    r->current->evalOrder = order;
                }
            }
        }
    });
}

// expat may split one element's text over several calls, for example across a chunk boundary, so
// each piece is appended.
void XML_C_Parser_GPList_Characters(void *userData, const char *text, int length) {
    GPListReader *r = static_cast<GPListReader *>(userData);
    r->handle([&] {
        if (r->inField) r->text.append(text, static_cast<size_t>(length));
    });
}

void XML_C_Parser_GPList_EndElement(void *userData, const char *element) {
    GPListReader *r = static_cast<GPListReader *>(userData);
    r->handle([&] {
        GP *gp = r->current;
        const Field *field = fieldOf(element);
        // Trimmed before use. Non-field elements have no entry and are not trimmed.
        if (field && field->trimmed) trimXmlSpace(r->text);
        if (strcmp(element, "PARAMETER") == 0) {
            if (gp) {
                blankXmlSpace(gp);
                // Scope and data path have already been stored by their own end tags, which come
                // before PARAMETER's.
                GPList *target = VKRGPPrivate_GP_IsLocalToSC(gp) == 1 ? r->localList : r->modelList;
                r->current = nullptr;
                // Outside a GLOBAL_PARAMS_LIST there is no list to receive it.
                if (!target) VKRGPPrivate_GP_Destroy(&gp);
                else if (VKRGPPrivate_GPList_Append(target, gp) != 0) {
                    VKRGPPrivate_GP_Destroy(&gp);
                    throw std::bad_alloc();
                }
            }
        } else if (gp && strcmp(element, "TYPE") == 0) {
            // Any other TYPE text leaves gp->type as it was.
            if (r->text == "1" || r->text == "2" || r->text == "3") gp->type = r->text[0] - '0';
        } else if (gp && strcmp(element, "ENUM_STRING") == 0) {
            // An empty ENUM_STRING still adds an empty label, matching the element the writer
            // emits for one.
            int n = VKRGPPrivate_StringList_Append(&gp->enumStrings, gp->enumCount, r->text.c_str());
            if (n < 0) throw std::bad_alloc();
            gp->enumCount = n;
        } else if (gp && field && field->member) {
            char **text = &(gp->*field->member);
            // Empty text stores null, matching the writer's omission of empty members. A repeated
            // element replaces the earlier value.
            VKRGPPrivate_String_ResetNew(text, r->text.empty() ? nullptr : r->text.c_str());
            // Non-empty text with a null result means the copy could not be allocated.
            if (!r->text.empty() && !*text) throw std::bad_alloc();
        }
        // Cleared at every end tag, so one field's text never carries into the next.
        r->text.clear();
        r->inField = false;
    });
}

int XML_C_Parser_GPList(FILE **file, GPList **modelList, GPList **localList) {
    // The path is worked out only for messages. An unreadable one still parses.
    const std::string path = file && *file ? streamPath(*file) : std::string();
    return parseGPList(file, path.c_str(), modelList, localList);
}

void XML_C_Parser_GPName_StartElement(void *userData, const char *element, const char **) {
    GPNameReader *r = static_cast<GPNameReader *>(userData);
    r->handle([&] {
        r->inName = strcmp(element, "VARNAME") == 0;
        // Only the presence of a DATA_PATH element counts, not its content.
        if (strcmp(element, "DATA_PATH") == 0) r->hasDataPath = true;
    });
}

void XML_C_Parser_GPName_Characters(void *userData, const char *text, int length) {
    GPNameReader *r = static_cast<GPNameReader *>(userData);
    r->handle([&] {
        if (r->inName) r->name.append(text, static_cast<size_t>(length));
    });
}

void XML_C_Parser_GPName_EndElement(void *userData, const char *element) {
    GPNameReader *r = static_cast<GPNameReader *>(userData);
    r->handle([&] {
        if (strcmp(element, "VARNAME") == 0) {
            r->inName = false;
            trimXmlSpace(r->name);
        } else if (strcmp(element, "PARAMETER") == 0) {
            // A parameter with a DATA_PATH element, even an empty one, lands in the local names.
            char ***names = r->hasDataPath ? &r->localNames : &r->modelNames;
            int *count = r->hasDataPath ? &r->localCount : &r->modelCount;
            int n = VKRGPPrivate_StringList_Append(names, *count, r->name.c_str());
            if (n < 0) throw std::bad_alloc();
            *count = n;
            // Reset per parameter, so a parameter without a VARNAME adds an empty name.
            r->name.clear();
            r->hasDataPath = false;
        }
    });
}

int XML_C_Parser_GPNameList(FILE **file, int *modelCount, char ***modelNames, int *localCount,
                            char ***localNames) {
    if (!file || !*file || !modelCount || !modelNames || !localCount || !localNames) return -1;
    ParserHolder holder;
    if (!holder.parser) return -1;
    GPNameReader reader;
    reader.parser = holder.parser;
    XML_SetUserData(holder.parser, &reader);
    XML_SetElementHandler(holder.parser, XML_C_Parser_GPName_StartElement, XML_C_Parser_GPName_EndElement);
    XML_SetCharacterDataHandler(holder.parser, XML_C_Parser_GPName_Characters);
    if (parseStream(holder.parser, *file, kNameChunk, reader) != 0) return -1;
    *modelCount = reader.modelCount;
    *modelNames = reader.modelNames;
    *localCount = reader.localCount;
    *localNames = reader.localNames;
    // Cleared so that the reader's destructor does not free the lists just handed over.
    reader.modelNames = reader.localNames = nullptr;
    reader.modelCount = reader.localCount = 0;
    return 0;
}

int VKRGPPrivate_IO_ReadGPsFromXmlFile(const char *path, GPList *list) { return readGPs(path, list, Group::Both); }
int VKRGPPrivate_IO_ReadModelGPsFromXmlFile(const char *path, GPList *list) {
    return readGPs(path, list, Group::Model);
}
int VKRGPPrivate_IO_ReadSCGPsFromXmlFile(const char *path, GPList *list) {
    return readGPs(path, list, Group::Local);
}
int VKRGPPrivate_IO_ReadGPNamesFromXmlFile(const char *path, int *count, char ***names) {
    return readNames(path, count, names, Group::Both);
}
int VKRGPPrivate_IO_ReadModelGPNamesFromXmlFile(const char *path, int *count, char ***names) {
    return readNames(path, count, names, Group::Model);
}
int VKRGPPrivate_IO_ReadSCGPNamesFromXmlFile(const char *path, int *count, char ***names) {
    return readNames(path, count, names, Group::Local);
}

}  // extern "C"

namespace {

// Output is set only on success. Then both lists exist, empty if the file had no
// GLOBAL_PARAMS_LIST. After a failure the reader's destructor frees everything built so far.
int parseGPList(FILE **file, const char *path, GPList **modelList, GPList **localList) {
    if (!file || !*file || !modelList || !localList) return -1;
    ParserHolder holder;
    if (!holder.parser) return -1;
    GPListReader reader;
    reader.parser = holder.parser;
    reader.path = path;
    XML_SetUserData(holder.parser, &reader);
    XML_SetElementHandler(holder.parser, XML_C_Parser_GPList_StartElement, XML_C_Parser_GPList_EndElement);
    XML_SetCharacterDataHandler(holder.parser, XML_C_Parser_GPList_Characters);
    int result = parseStream(holder.parser, *file, kListChunk, reader);
    if (result == 0) {
        if (!reader.modelList) reader.modelList = VKRGPPrivate_GPList_Create();
        if (!reader.localList) reader.localList = VKRGPPrivate_GPList_Create();
        if (!reader.modelList || !reader.localList) result = -1;
    }
    if (result != 0) return -1;
    *modelList = reader.modelList;
    *localList = reader.localList;
    // Ownership passes to the caller, so the destructor must not free these lists.
    reader.modelList = reader.localList = nullptr;
    return 0;
}

}  // namespace
