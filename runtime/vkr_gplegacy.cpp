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

// The fields of a parameter line: words, which white space separates.
std::vector<std::string_view> wordsOf(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isspace(static_cast<unsigned char>(line[i]))) ++i;
        const size_t start = i;
        while (i < line.size() && !isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

bool startsWith(std::string_view word, std::string_view key) { return word.substr(0, key.size()) == key; }

// A line of a section's form: its fixed fields, then "Param_Id=S" and
// "Data_Path=P" when given, in that order, and no other word; a value with
// a blank in it would shift every field after it. The words are copied into
// the texts startParameter made, each with room for the whole line (the
// fixed ones as far as there are words: the name is known in any case).
// False when the line is not of that form.
bool readFields(const char *line, GP *gp, std::initializer_list<char *GP::*> fixed, bool *scope, bool *path) {
    const std::vector<std::string_view> words = wordsOf(line);
    size_t k = 0;
    for (char *GP::*member : fixed) {
        if (k == words.size()) return false;
        memcpy(gp->*member, words[k].data(), words[k].size());
        ++k;
    }
    *scope = k < words.size() && startsWith(words[k], "Param_Id=");
    if (*scope) {
        memcpy(gp->circuitScopeId, words[k].data() + 9, words[k].size() - 9);
        ++k;
    }
    *path = k < words.size() && startsWith(words[k], "Data_Path=");
    if (*path) {
        memcpy(gp->dataPath, words[k].data() + 10, words[k].size() - 10);
        ++k;
    }
    return k == words.size();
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
// as -2.0 would run as 2.0. A line holding one is told, naming the byte.
bool holdsDroppedByte(std::string_view line, const char *path, long number) {
    const std::vector<std::string_view> words = wordsOf(line);
    for (size_t k = 0; k < words.size(); ++k)
        for (size_t i = 0; i < words[k].size(); ++i)
            if (const unsigned char c = static_cast<unsigned char>(words[k][i]); c >= 0x80 && c < 0xA0) {
                vkrfprintf(stderr, "\nLine %ld of file '%s' holds %s in field %zu, a byte that no Latin-1 text holds. "
                                   "It is not read.\n",
                           number, path, vkr::num::byteNamed(words[k], i).c_str(), k + 1);
                return true;
            }
    return false;
}

// "\nLine 5 of file 'M_.gp' is no real parameter: it holds 8 fields where one
// has 7 (...), then Param_Id= and Data_Path= if any. It is not read.\n"
std::string notOfItsForm(const char *path, long number, Section section, size_t fields) {
    static const char *const kinds[] = {"integer", "real", "text"};
    static const char *const forms[] = {"6 (name, title, value, minimum, maximum, default)",
                                        "7 (name, title, value, minimum, maximum, default, unit)",
                                        "4 (name, title, value, default)"};
    const int s = static_cast<int>(section);
    const std::string kind = std::string(s == 0 ? "an " : "a ") + kinds[s];
    return "\nLine " + std::to_string(number) + " of file '" + path + "' is no " + kinds[s] +
           " parameter: it holds " + std::to_string(fields) + " field" + (fields == 1 ? "" : "s") + " where " +
           kind + " parameter has " + forms[s] + ", then Param_Id= and Data_Path= if any. It is not read.\n";
}

// What readFile gives for a file refused for a NUL byte, beside 0 and -1.
constexpr int kNulLine = -2;

int readFile(const char *path, GPList *list, int *count, char ***names) {
    vkr::File file(path, "r");
    if (!file) return -1;
    int result = 0;
    try {
        vkr::LineReader lines;
        std::string_view line;
        long number = 1;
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
            if (const size_t fields = wordsOf(line).size(); matched != 0 && !names && fields > 0)
                vkrfprintf(stderr, "%s", notOfItsForm(path, number, section, fields).c_str());
            if (names) {
                std::string name = gp->name ? gp->name : "";
                VKRGPPrivate_GP_Destroy(&gp);
                found.push_back(std::move(name));
                continue;
            }
            gp->line = static_cast<int>(number);
            if (matched == 0 && !holdsDroppedByte(line, path, number) && VKRGPPrivate_GP_ConvertFromLatin1ToUTF8(gp) == 0 &&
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

std::string titleWord(const char *title) {
    std::string word = title ? title : "";
    for (char &c : word)
        if (isspace(static_cast<unsigned char>(c))) c = '_';
    return word.empty() ? kAbsent : word;
}

std::string compactWord(const char *text) {
    std::string word;
    for (const char *p = text; p && *p; ++p)
        if (!isspace(static_cast<unsigned char>(*p))) word += *p;
    return word.empty() ? kAbsent : word;
}

std::string plainWord(const char *text) { return text && *text ? text : kAbsent; }

std::string optionalWord(const char *key, const char *text) {
    if (!text || !*text) return "";
    return std::string(key) + "=" + text;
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
    fprintf(*file, "%s %s %s %s %s %s %s %s\n", plainWord(gp->name).c_str(), titleWord(gp->title).c_str(),
            compactWord(gp->value).c_str(), compactWord(gp->minValue).c_str(), compactWord(gp->maxValue).c_str(),
            compactWord(gp->defaultValue).c_str(), optionalWord("Param_Id", gp->circuitScopeId).c_str(),
            optionalWord("Data_Path", gp->dataPath).c_str());
    return 0;
}

int VKRGPPrivate_IO_WriteRealGPToLegacyFile(FILE **file, const GP *gp) {
    if (!file || !*file || !gp) return -1;
    fprintf(*file, "%s %s %s %s %s %s %s %s %s\n", plainWord(gp->name).c_str(), titleWord(gp->title).c_str(),
            compactWord(gp->value).c_str(), compactWord(gp->minValue).c_str(), compactWord(gp->maxValue).c_str(),
            compactWord(gp->defaultValue).c_str(), plainWord(gp->unit).c_str(),
            optionalWord("Param_Id", gp->circuitScopeId).c_str(), optionalWord("Data_Path", gp->dataPath).c_str());
    return 0;
}

int VKRGPPrivate_IO_WriteTextGPToLegacyFile(FILE **file, const GP *gp) {
    if (!file || !*file || !gp) return -1;
    fprintf(*file, "%s %s %s %s %s %s\n", plainWord(gp->name).c_str(), titleWord(gp->title).c_str(),
            compactWord(gp->value).c_str(), compactWord(gp->defaultValue).c_str(),
            optionalWord("Param_Id", gp->circuitScopeId).c_str(), optionalWord("Data_Path", gp->dataPath).c_str());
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
        char *path = VKRGPPrivate_IO_ComputeFilePath(name, directory, suffix, extension);
        if (!path) return -1;
        bool nul = false;
        if (VKRGPPrivate_IO_DoesFileExist(path) == 0) {
            if (sources) sources->push_back({path, list->count});
            result = vkr::readLegacyFile(path, list, &nul);
        }
        free(path);
        if (nul) break;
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
