// The older global-parameter text files (".gp" and ".gp2").
#include "runtime/vkr_gplegacy.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <array>
#include <initializer_list>
#include <new>
#include <string>
#include <vector>

#include "runtime/vkr_lines.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_numtext.h"
#include "runtime/vkr_text.h"

namespace {

enum class Section { Integer, Real, Text };

std::array<char **, 9> textsOf(GP *gp) {
    return {&gp->name,     &gp->title,        &gp->value,          &gp->unit,    &gp->minValue,
            &gp->maxValue, &gp->defaultValue, &gp->circuitScopeId, &gp->dataPath};
}

// Starts a parameter of the given type from its line. Every text gets room
// for the whole line, so no word of the line can overflow it whatever its
// length; the texts are trimmed once the line is matched.
bool startParameter(const char *line, GP *gp, int *sequence, int type) {
    if (!line || !gp || !sequence) return false;
    ++*sequence;
    gp->type = type;
    gp->evalOrder = *sequence;
    size_t size = strlen(line) + 1;
    for (char **text : textsOf(gp)) {
        free(*text);
        *text = static_cast<char *>(calloc(size, 1));
        if (!*text) return false;
    }
    return true;
}

bool startsWith(std::string_view word, std::string_view key) { return word.substr(0, key.size()) == key; }

constexpr std::string_view kScopeKey = "Param_Id=", kPathKey = "Data_Path=";

bool isKey(std::string_view word) { return startsWith(word, kScopeKey) || startsWith(word, kPathKey); }

// The words of a parameter line, which white space separates: its fields,
// then its Param_Id= and Data_Path= words. These are known by their form at
// the end of the line only, read from there: a Data_Path= word last, a
// Param_Id= word before it. Anywhere else such a word is a field (a title
// `Param_Id=Sprung`); a line whose last field is left out before them is a
// field short, and not read.
struct LineWords {
    std::vector<std::string_view> fields;
    std::vector<std::string_view> keys;  // in their order on the line
    size_t plain = 0;                    // the words of neither form
};

LineWords wordsOf(std::string_view line) {
    LineWords words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isspace(static_cast<unsigned char>(line[i]))) ++i;
        const size_t start = i;
        while (i < line.size() && !isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i == start) continue;
        const std::string_view word = line.substr(start, i - start);
        if (!isKey(word)) ++words.plain;
        words.fields.push_back(word);
    }
    for (std::string_view key : {kPathKey, kScopeKey}) {
        if (words.fields.empty() || !startsWith(words.fields.back(), key)) continue;
        words.keys.insert(words.keys.begin(), words.fields.back());
        words.fields.pop_back();
    }
    return words;
}

// A line of a section's form: its fixed fields, then "Param_Id=S" and
// "Data_Path=P" when given, in that order, and no other word; a value with
// a blank in it would shift every field after it. The words are copied into
// the texts startParameter made, each with room for the whole line (the
// fixed ones as far as there are fields: the name is known in any case).
// False when the line is not of that form.
bool readFields(const char *line, GP *gp, std::initializer_list<char *GP::*> fixed, bool *scope, bool *path) {
    const LineWords words = wordsOf(line);
    size_t k = 0;
    for (char *GP::*member : fixed) {
        if (k == words.fields.size()) return false;
        memcpy(gp->*member, words.fields[k].data(), words.fields[k].size());
        ++k;
    }
    if (k != words.fields.size()) return false;
    for (std::string_view key : words.keys) {
        const bool isScope = startsWith(key, kScopeKey);
        const std::string_view text = key.substr(isScope ? kScopeKey.size() : kPathKey.size());
        memcpy(isScope ? gp->circuitScopeId : gp->dataPath, text.data(), text.size());
        (isScope ? *scope : *path) = true;
    }
    return true;
}

bool isAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

void dropField(char **field) {
    free(*field);
    *field = nullptr;
}

// Releases the fields the matched form does not hold and trims the rest
// to their length.
void keepFields(GP *gp, bool unit, bool limits, bool scope, bool path) {
    if (!unit) dropField(&gp->unit);
    if (!limits) {
        dropField(&gp->minValue);
        dropField(&gp->maxValue);
    }
    if (!scope) dropField(&gp->circuitScopeId);
    if (!path) dropField(&gp->dataPath);
    for (char **f : textsOf(gp)) {
        if (!*f) continue;
        if (!**f) {
            dropField(f);
            continue;
        }
        char *trimmed = static_cast<char *>(realloc(*f, strlen(*f) + 1));
        if (trimmed) *f = trimmed;
    }
    VKRGPPrivate_String_SubstituteChars(gp->title, '_', ' ');
}

// A NUL byte ends the text of a line while the file goes on: a word, a
// parameter or a section header would be cut. Told with the line's number.
bool holdsNul(std::string_view line, const char *path, long number) {
    if (line.find('\0') == std::string_view::npos) return false;
    vkrfprintf(stderr, "%s", vkr::nulByteText(path, "line", number).c_str());
    return true;
}

// The conversion of the texts from Latin-1 drops the bytes 0x80 to 0x9F,
// which no Latin-1 text holds: a value `\x962.0` that a Windows editor wrote
// as -2.0 would run as 2.0. In a word a run reads (the name, the value, the
// Param_Id= and Data_Path= words) such a byte refuses the line; in one it
// does not read (title, limits, default, unit) it is told, and the line is
// read as before. True when the line is refused.
bool holdsDroppedByte(std::string_view line, const char *path, long number) {
    const LineWords words = wordsOf(line);
    // Tells the first such byte of a word; true when there is one.
    auto told = [&](std::string_view word, const std::string &where, bool read) {
        for (size_t i = 0; i < word.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(word[i]);
            if (c < 0x80 || c >= 0xA0) continue;
            const std::string byte = vkr::num::byteNamed(word, i);
            if (read)
                vkrfprintf(stderr, "\nLine %ld of file '%s' holds %s in %s, a byte that no Latin-1 text holds. "
                                   "It is not read.\n",
                           number, path, byte.c_str(), where.c_str());
            else
                vkrfprintf(stderr, "\nWarning: line %ld of file '%s' holds %s in %s, a byte that no Latin-1 text "
                                   "holds: it is dropped from that field, which a run does not read.\n",
                           number, path, byte.c_str(), where.c_str());
            return true;
        }
        return false;
    };
    bool refused = false;
    for (size_t k = 0; k < words.fields.size(); ++k) {
        const bool read = k == 0 || k == 2;  // the name and the value
        if (told(words.fields[k], "field " + std::to_string(k + 1), read) && read) refused = true;
    }
    for (std::string_view key : words.keys)
        if (told(key, "its " + std::string(key.substr(0, key.find('=') + 1)) + " word", true)) refused = true;
    return refused;
}

// "\nLine 5 of file 'M_.gp' is no real parameter: it holds 8 fields where one
// has 7 (...), then Param_Id= and Data_Path= if any. It is not read.\n", or
// for a line that would be of its form had its words of those two forms stood
// at its end: "... is no real parameter: its Param_Id= and Data_Path= words
// must follow its 7 fields (...), in that order, once each. ..."
std::string notOfItsForm(const char *path, long number, Section section, const LineWords &words) {
    static const char *const kinds[] = {"integer", "real", "text"};
    static const char *const lists[] = {"name, title, value, minimum, maximum, default",
                                        "name, title, value, minimum, maximum, default, unit",
                                        "name, title, value, default"};
    static const size_t counts[] = {6, 7, 4};
    const int s = static_cast<int>(section);
    const std::string form = std::to_string(counts[s]) + " (" + lists[s] + ")";
    const size_t fields = words.fields.size();
    std::string why;
    if (words.plain == counts[s]) {
        why = "its Param_Id= and Data_Path= words must follow its " + std::to_string(counts[s]) + " fields (" +
              lists[s] + "), in that order, once each";
    } else {
        std::string besides;
        for (std::string_view key : words.keys)
            besides += (besides.empty() ? " besides " : " and ") + std::string(key.substr(0, key.find('=') + 1));
        const std::string kind = std::string(s == 0 ? "an " : "a ") + kinds[s];
        why = "it holds " + std::to_string(fields) + " field" + (fields == 1 ? "" : "s") + besides + " where " +
              kind + " parameter has " + form + ", then Param_Id= and Data_Path= if any";
    }
    return "\nLine " + std::to_string(number) + " of file '" + path + "' is no " + kinds[s] + " parameter: " +
           why + ". It is not read.\n";
}

// What readFile gives for a file refused for a NUL byte, beside 0 and -1.
constexpr int kNulLine = -2;

int readFile(const char *path, GPList *list, int *count, char ***names) {
    vkr::File file(path, "r", "global-parameter file");
    if (!file) return -1;
    int result = 0;
    try {
        vkr::LineReader lines;
        std::string_view line;
        long number = 1;
        // Its lines are no records: only mixed line ends are told.
        if (!names) vkr::tellLayout(file.get(), path, -1, nullptr);
        if (!lines.next(file.get(), line)) return -1;
        if (holdsNul(line, path, number)) return kNulLine;
        if (line.find("integer parameters") == std::string_view::npos) return -1;
        Section section = Section::Integer;
        int sequence = 0;
        std::vector<std::string> found;
        while (lines.next(file.get(), line)) {
            if (holdsNul(line, path, ++number)) {
                result = kNulLine;
                break;
            }
            if (line.find("real parameters") != std::string_view::npos) {
                section = Section::Real;
                continue;
            }
            if (line.find("text parameters") != std::string_view::npos) {
                section = Section::Text;
                continue;
            }
            GP *gp = VKRGPPrivate_GP_Create();
            if (!gp) {
                result = -1;
                break;
            }
            int matched = -1;
            switch (section) {
            case Section::Integer: matched = VKRGPPrivate_IO_ReadIntGPFromLegacyLine(line.data(), gp, &sequence); break;
            case Section::Real: matched = VKRGPPrivate_IO_ReadRealGPFromLegacyLine(line.data(), gp, &sequence); break;
            case Section::Text: matched = VKRGPPrivate_IO_ReadTextGPFromLegacyLine(line.data(), gp, &sequence); break;
            }
            // A line that holds a parameter, but not in its section's form,
            // is not read: told, as its fields would be shifted or lost.
            if (matched != 0 && !names) {
                const LineWords words = wordsOf(line);
                if (!words.fields.empty() || !words.keys.empty())
                    vkrfprintf(stderr, "%s", notOfItsForm(path, number, section, words).c_str());
            }
            if (names) {
                std::string name = gp->name ? gp->name : "";
                VKRGPPrivate_GP_Destroy(&gp);
                found.push_back(std::move(name));
                continue;
            }
            gp->line = static_cast<int>(number);
            // The conversion may drop bytes of the value: keep them for the
            // messages that quote it.
            if (matched == 0 && gp->value && !isAscii(gp->value)) gp->written = vkr::heapCopy(gp->value);
            if (matched == 0 && !holdsDroppedByte(line, path, number) &&
                VKRGPPrivate_GP_ConvertFromLatin1ToUTF8(gp) == 0 &&
                VKRGPPrivate_GPList_Append(list, gp) == 0)
                continue;
            VKRGPPrivate_GP_Destroy(&gp);
        }
        if (names && result == 0) {
            int n = *count;
            for (const std::string &name : found) {
                int m = VKRGPPrivate_StringList_Append(names, n, name.c_str());
                if (m < 0) {
                    result = -1;
                    break;
                }
                n = m;
            }
            *count = n;
        }
    } catch (const std::bad_alloc &) {
        result = -1;
    }
    return result;
}

// The word written for a field that the form needs but the parameter lacks.
const char *kAbsent = "-";

// A byte the reader refuses, 0x80 to 0x9F (a C1 control character, which no
// Latin-1 text holds), is written '?' as a character outside Latin-1 is.
char keptByte(char c) {
    const unsigned char b = static_cast<unsigned char>(c);
    return b >= 0x80 && b < 0xA0 ? '?' : c;
}

// A field as one word, each blank an '_' (which a title reads back as a
// blank), so that the line keeps its form's fields.
std::string blanklessWord(const char *text) {
    std::string word = text ? text : "";
    for (char &c : word) c = isspace(static_cast<unsigned char>(c)) ? '_' : keptByte(c);
    return word;
}

std::string fieldWord(const char *text) {
    const std::string word = blanklessWord(text);
    return word.empty() ? kAbsent : word;
}

// An expression's word: its blanks removed, which changes nothing it says.
std::string compactWord(const char *text) {
    std::string word;
    for (const char *p = text; p && *p; ++p)
        if (!isspace(static_cast<unsigned char>(*p))) word += keptByte(*p);
    return word.empty() ? kAbsent : word;
}

std::string optionalWord(std::string_view key, const char *text) {
    if (!text || !*text) return "";
    return std::string(key) + blanklessWord(text);
}

// The Param_Id= word of a line whose last field is `last`. A last field that
// begins as a Param_Id= or Data_Path= word would be read as one, the line a
// field short: without a scope, an empty Param_Id= word after it keeps it a
// field.
std::string scopeWord(const GP *gp, const std::string &last) {
    std::string word = optionalWord(kScopeKey, gp->circuitScopeId);
    return word.empty() && isKey(last) ? std::string(kScopeKey) : word;
}

bool typeKnown(const GP *gp) { return gp && gp->type >= 1 && gp->type <= 3; }

}  // namespace

extern "C" {

int VKRGPPrivate_IO_ReadIntGPFromLegacyLine(const char *line, GP *gp, int *sequence) {
    if (!startParameter(line, gp, sequence, 2)) return -1;
    bool scope = false, path = false;
    const bool read = readFields(line, gp, {&GP::name, &GP::title, &GP::value, &GP::minValue, &GP::maxValue,
                                            &GP::defaultValue}, &scope, &path);
    if (!read) return -1;
    keepFields(gp, false, true, scope, path);
    return 0;
}

int VKRGPPrivate_IO_ReadRealGPFromLegacyLine(const char *line, GP *gp, int *sequence) {
    if (!startParameter(line, gp, sequence, 1)) return -1;
    bool scope = false, path = false;
    const bool read = readFields(line, gp, {&GP::name, &GP::title, &GP::value, &GP::minValue, &GP::maxValue,
                                            &GP::defaultValue, &GP::unit}, &scope, &path);
    if (!read) return -1;
    keepFields(gp, true, true, scope, path);
    return 0;
}

int VKRGPPrivate_IO_ReadTextGPFromLegacyLine(const char *line, GP *gp, int *sequence) {
    if (!startParameter(line, gp, sequence, 3)) return -1;
    bool scope = false, path = false;
    const bool read =
        readFields(line, gp, {&GP::name, &GP::title, &GP::value, &GP::defaultValue}, &scope, &path);
    if (!read) return -1;
    keepFields(gp, false, false, scope, path);
    return 0;
}

int VKRGPPrivate_IO_ReadGPsFromLegacyFile(const char *path, GPList *list) {
    return vkr::readLegacyFile(path, list, nullptr);
}

int VKRGPPrivate_IO_ReadGPNamesFromLegacyFile(const char *path, int *count, char ***names) {
    return vkr::readLegacyNames(path, count, names, nullptr);
}

int VKRGPPrivate_IO_ReadGPsFromLegacyFiles(const char *name, const char *directory, const char *extension,
                                           GPList *list) {
    return vkr::readLegacyGPs(name, directory, extension, list, nullptr);
}

int VKRGPPrivate_IO_WriteIntGPToLegacyFile(FILE **file, const GP *gp) {
    if (!file || !*file || !gp) return -1;
    const std::string last = compactWord(gp->defaultValue);
    fprintf(*file, "%s %s %s %s %s %s %s %s\n", fieldWord(gp->name).c_str(), fieldWord(gp->title).c_str(),
            compactWord(gp->value).c_str(), compactWord(gp->minValue).c_str(), compactWord(gp->maxValue).c_str(),
            last.c_str(), scopeWord(gp, last).c_str(), optionalWord(kPathKey, gp->dataPath).c_str());
    return 0;
}

int VKRGPPrivate_IO_WriteRealGPToLegacyFile(FILE **file, const GP *gp) {
    if (!file || !*file || !gp) return -1;
    const std::string last = fieldWord(gp->unit);
    fprintf(*file, "%s %s %s %s %s %s %s %s %s\n", fieldWord(gp->name).c_str(), fieldWord(gp->title).c_str(),
            compactWord(gp->value).c_str(), compactWord(gp->minValue).c_str(), compactWord(gp->maxValue).c_str(),
            compactWord(gp->defaultValue).c_str(), last.c_str(), scopeWord(gp, last).c_str(),
            optionalWord(kPathKey, gp->dataPath).c_str());
    return 0;
}

int VKRGPPrivate_IO_WriteTextGPToLegacyFile(FILE **file, const GP *gp) {
    if (!file || !*file || !gp) return -1;
    const std::string last = compactWord(gp->defaultValue);
    fprintf(*file, "%s %s %s %s %s %s\n", fieldWord(gp->name).c_str(), fieldWord(gp->title).c_str(),
            compactWord(gp->value).c_str(), last.c_str(), scopeWord(gp, last).c_str(),
            optionalWord(kPathKey, gp->dataPath).c_str());
    return 0;
}

int VKRGPPrivate_IO_WriteGPsToLegacyFile(const char *path, const GPList *list) {
    if (!path || !list) return -1;
    // Refuse before opening, so a bad list does not truncate an existing file.
    for (int i = 0; i < list->count; ++i)
        if (!typeKnown(list->items[i])) return -1;
    std::vector<GP *> copies;
    int result = 0;
    for (int i = 0; i < list->count && result == 0; ++i) {
        GP *copy = VKRGPPrivate_GP_Create();
        if (!copy || VKRGPPrivate_GP_Copy(list->items[i], copy) != 0 ||
            VKRGPPrivate_GP_ConvertFromUTF8ToLatin1(copy) != 0) {
            VKRGPPrivate_GP_Destroy(&copy);
            result = -1;
            break;
        }
        copy->evalOrder = -1;
        copies.push_back(copy);
    }
    FILE *file = nullptr;
    if (result == 0 && VKRGPPrivate_IO_OpenFile(path, "w", &file) != 1) result = -1;
    if (result == 0) {
        fprintf(file, "# integer parameters\n");
        for (GP *gp : copies)
            if (gp->type == 2) VKRGPPrivate_IO_WriteIntGPToLegacyFile(&file, gp);
        fprintf(file, "# real parameters\n");
        for (GP *gp : copies)
            if (gp->type == 1) VKRGPPrivate_IO_WriteRealGPToLegacyFile(&file, gp);
        fprintf(file, "# text parameters\n");
        for (GP *gp : copies)
            if (gp->type == 3) VKRGPPrivate_IO_WriteTextGPToLegacyFile(&file, gp);
        if (ferror(file)) result = -1;
        if (VKRGPPrivate_IO_CloseFile(&file) != 1) result = -1;
    }
    for (GP *gp : copies) VKRGPPrivate_GP_Destroy(&gp);
    return result;
}

int VKRGPPrivate_IO_WriteGPsToLegacyFiles(const char *name, const char *directory, const char *extension,
                                          const GPList *list) {
    if (!name || !directory || !list) return -1;
    GPList model = {nullptr, 0, 0}, local = {nullptr, 0, 0};
    int result = 0;
    for (int i = 0; i < list->count && result == 0; ++i) {
        GPList *target = VKRGPPrivate_GP_IsLocalToSC(list->items[i]) == 1 ? &local : &model;
        result = VKRGPPrivate_GPList_Append(target, list->items[i]);
    }
    if (result == 0) {
        char *path = VKRGPPrivate_IO_ComputeFilePath(name, directory, ".gp", extension);
        result = path ? VKRGPPrivate_IO_WriteGPsToLegacyFile(path, &model) : -1;
        free(path);
    }
    if (result == 0) {
        char *path = VKRGPPrivate_IO_ComputeFilePath(name, directory, ".gp2", extension);
        result = path ? VKRGPPrivate_IO_WriteGPsToLegacyFile(path, &local) : -1;
        free(path);
    }
    free(model.items);
    free(local.items);
    return result;
}

}  // extern "C"

int vkr::readLegacyGPs(const char *name, const char *directory, const char *extension, GPList *list,
                       std::vector<GPSource> *sources) {
    if (!name || !directory || !list) return -1;
    int result = -1;
    const char *suffixes[2] = {".gp", ".gp2"};
    for (const char *suffix : suffixes) {
        // Freed also when a file the run must not read stops it at its opening.
        const vkr::Malloced<char> held(VKRGPPrivate_IO_ComputeFilePath(name, directory, suffix, extension));
        char *path = held.p;
        if (!path) return -1;
        bool nul = false;
        const int why = vkr::gpFileUnreadable(path);
        const bool there = vkr::gpFileThere(why);
        if (there) {
            if (sources) sources->push_back({path, list->count});
            result = why ? -1 : vkr::readLegacyFile(path, list, &nul);
        }
        if (nul || (there && why)) break;
    }
    return result;
}

int vkr::readLegacyFile(const char *path, GPList *list, bool *nul) {
    if (!path || !list) return -1;
    const int result = readFile(path, list, nullptr, nullptr);
    if (nul) *nul = result == kNulLine;
    return result == 0 ? 0 : -1;
}

int vkr::readLegacyNames(const char *path, int *count, char ***names, bool *nul) {
    if (!path || !count || !names || *count < 0) return -1;
    const int result = readFile(path, nullptr, count, names);
    if (nul) *nul = result == kNulLine;
    return result == 0 ? 0 : -1;
}
