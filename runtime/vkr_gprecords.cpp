// Global-parameter records and the file manager.
#include "runtime/vkr_gprecords.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "runtime/vkr_fileopen.h"
#include "runtime/vkr_gplegacy.h"
#include "runtime/vkr_gpxml.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_numtext.h"
#include "runtime/vkr_text.h"

namespace {

// Both helpers return a heap copy made by vkr::heapCopy, which the caller releases with free, as
// the other functions here do.
char *dupText(const char *text) { return vkr::heapCopy(text); }
char *dupString(const std::string &text) { return vkr::heapCopy(text); }

// Copy a field into the output (NULL for a missing field); 1, or -1 on a
// missing output or a failed copy.
int getField(const char *field, char **result) {
    // Returns 1 with *result set to NULL for a missing field, so a caller cannot tell an absent
    // field from a failure by *result alone. It must check the return value.
    if (!result) return -1;
    if (!field) {
        *result = nullptr;
        return 1;
    }
    *result = dupText(field);
    return *result ? 1 : -1;
}

// True only for a non-NULL, non-empty text. Several checks below treat "" the same as a missing
// field.
bool present(const char *text) { return text && *text; }

// A parameter's texts, in the order of the create functions' arguments.
constexpr char *GP::*kMembers[] = {&GP::name,     &GP::title,        &GP::value,          &GP::unit,    &GP::minValue,
                                   &GP::maxValue, &GP::defaultValue, &GP::circuitScopeId, &GP::dataPath};
// Must equal the length of kMembers. It must also match the sizes table in VKRGP
// Private_GP_AllocateMembers and the sources array in createTyped, which index the same members in
// the same order.
constexpr int kMemberCount = 9;

// Gives the address of the i-th text member, so loops can free, copy or replace every text field
// through one index.
char **member(GP *gp, int i) { return &(gp->*kMembers[i]); }

// Joins the parts as directory "/" name underscore suffix extension, with a missing name or
// extension left out. For example, directory "/d", name "m", underscore "_", suffix ".gp" and
// extension "E" give "/d/m_.gpE".
std::string pathOf(const char *name, const char *directory, const char *underscore, const char *suffix,
                   const char *extension) {
    std::string path = directory ? directory : "";
    path += "/";
    path += name ? name : "";
    path += underscore;
    path += suffix;
    path += extension ? extension : "";
    return path;
}

// True only when VKRGPPrivate_IO_DoesFileExist reports 0, which it does for a file that
// vkr::unreadable accepts, not for any file that merely exists.
bool fileExists(const std::string &path) { return VKRGPPrivate_IO_DoesFileExist(path.c_str()) == 0; }

// Whether a text file to read is there, readable or not: one that is there
// is read, and fails the reading when it cannot be.
bool fileThere(const std::string &path) { return vkr::gpFileThere(vkr::gpFileUnreadable(path.c_str())); }

// Whether the XML file is read: when it can be opened. One that is there but
// cannot be read gives way to the text files, as one that is not there does,
// and is told with the system's reason.
bool readsXml(const std::string &xml, bool *there = nullptr) {
    // why holds a system error number, or 0 when the XML file can be opened.
    const int why = vkr::gpFileUnreadable(xml.c_str());
    // Tells the caller whether the file is present even when it cannot be read, so vkr::readGPs
    // can name it as the failed source.
    if (there) *there = vkr::gpFileThere(why);
    // Warns only for a file that is present but unreadable. A missing file passes to the text
    // files silently.
    if (why && vkr::gpFileThere(why))
        vkrfprintf(stderr, "\nWarning: the global-parameter file '%s' cannot be read (%s): it is passed over for "
                           "the text files.\n",
                   xml.c_str(), strerror(why));
    return why == 0;
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- texts

int VKRGPPrivate_String_CopyAndConvertFromUTF8ToLatin1(char **result, const char *text) {
    // The conversion runs over bytes. A lead byte 0xC2 or 0xC3 is held in pending, and the
    // continuation byte that follows gives the Latin-1 character.
    if (!result || !text) return -1;
    std::string out;
    out.reserve(strlen(text));
    int pending = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
        // For example, "é" is C3 A9, and A9 + 0x40 gives Latin-1 0xE9. "£" is C2 A3, which gives
        // 0xA3 unchanged.
        unsigned c = *p;
        if (c < 0x80) {
            out += static_cast<char>(c);
            pending = 0;
        } else if (c == 0xC2 || c == 0xC3) {
            pending = static_cast<int>(c);
        } else if (c <= 0xBF) {
            if (pending == 0xC2) out += static_cast<char>(c);
            else if (pending == 0xC3) out += static_cast<char>(c + 0x40);
            pending = 0;
        } else {
            out += '?';
            pending = 0;
        }
    }
    *result = dupString(out);
    return *result ? 0 : -1;
}

int VKRGPPrivate_String_CopyAndConvertFromLatin1ToUTF8(char **result, const char *text) {
    // Every Latin-1 byte needs at most two UTF-8 bytes, hence the doubled reserve.
    if (!result || !text) return -1;
    std::string out;
    out.reserve(strlen(text) * 2);
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
        unsigned c = *p;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c >= 0xA0 && c <= 0xBF) {
            out += static_cast<char>(0xC2);
            out += static_cast<char>(c);
        } else if (c >= 0xC0) {
            out += static_cast<char>(0xC3);
            out += static_cast<char>(c - 0x40);
        }
    }
    *result = dupString(out);
    return *result ? 0 : -1;
}

int VKRGPPrivate_String_ConvertFromUTF8ToLatin1(char **text) {
    if (!text) return -1;
    // A NULL or empty text is left as it is and counts as success.
    if (!present(*text)) return 0;
    char *converted = nullptr;
    // On failure the original text stays in place and is not freed.
    if (VKRGPPrivate_String_CopyAndConvertFromUTF8ToLatin1(&converted, *text) != 0) return -1;
    free(*text);
    *text = converted;
    return 0;
}

int VKRGPPrivate_String_ConvertFromLatin1ToUTF8(char **text) {
    if (!text) return -1;
    if (!present(*text)) return 0;
    char *converted = nullptr;
    if (VKRGPPrivate_String_CopyAndConvertFromLatin1ToUTF8(&converted, *text) != 0) return -1;
    free(*text);
    *text = converted;
    return 0;
}

int VKRGP_String_ConvertFromUTF8ToLatin1(char **result, const char *text) {
    // The public forms refuse an output that already holds a pointer, so a caller's existing
    // string is never overwritten and lost.
    if (!result || *result) return -1;
    return VKRGPPrivate_String_CopyAndConvertFromUTF8ToLatin1(result, text);
}

int VKRGP_String_ConvertFromLatin1ToUTF8(char **result, const char *text) {
    if (!result || *result) return -1;
    return VKRGPPrivate_String_CopyAndConvertFromLatin1ToUTF8(result, text);
}

void VKRGP_String_Free(char **text) {
    if (!text) return;
    free(*text);
    *text = nullptr;
}

void VKRGPPrivate_StringList_Free(char ***list, int count) {
    // Frees the first count entries. count must not exceed the number of entries the list holds.
    if (!list || !*list) return;
    for (int i = 0; i < count; ++i) free((*list)[i]);
    free(*list);
    *list = nullptr;
}

void VKRGP_StringList_Free(char ***list, int count) { VKRGPPrivate_StringList_Free(list, count); }

void VKRGPPrivate_String_ResetNew(char **text, const char *source) {
    if (!text) return;
    // The old text is freed before the copy is made, so source must not point into *text.
    free(*text);
    *text = dupText(source);
}

int VKRGPPrivate_String_SubstituteChars(char *text, char a, char b) {
    int count = 0;
    // Returns the number of characters replaced, which is 0 for a NULL text.
    if (!text) return 0;
    for (char *p = text; *p; ++p)
        if (*p == a) {
            *p = b;
            ++count;
        }
    return count;
}

int VKRGPPrivate_String_RemoveSpace(const char *text, char **result) {
    if (!text || !result) return -1;
    std::string out;
    for (const char *p = text; *p; ++p)
        if (*p != ' ') out += *p;
    *result = dupString(out);
    return *result ? 0 : -1;
}

int VKRGPPrivate_String_ReplaceChar(char **result, const char *text, char character, const char *replacement) {
    if (!result || !text || !replacement) return -1;
    std::string out;
    for (const char *p = text; *p; ++p) {
        if (*p == character) out += replacement;
        else out += *p;
    }
    *result = dupString(out);
    return *result ? 0 : -1;
}

int VKRGPPrivate_String_EscapeForXML(const char *text, char **result) {
    // *result must be NULL on entry, as with the public conversion functions.
    if (!text || !result || *result) return -1;
    // One pass gives the same text as the five replacements in turn: '&' is
    // escaped first there, so the later entities are never escaped again.
    std::string out;
    for (const char *p = text; *p; ++p) {
        switch (*p) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += *p;
        }
    }
    *result = dupString(out);
    return *result ? 0 : -1;
}

int VKRGPPrivate_String_ToDouble(const char *text, double *target) {
    if (!text || !target) return -1;
    double v = 0;
    // Returns 1 with *target set, or 0 with *target untouched when vkr::num::onlyNumber refuses
    // the text. It returns -1 only for a missing argument.
    if (!vkr::num::onlyNumber(text, &v)) return 0;
    *target = v;
    return 1;
}

int VKRGPPrivate_String_ToInt(const char *text, int *target) {
    if (!text || !target) return -1;
    int v = 0;
    if (!vkr::num::onlyNumber(text, &v)) return 0;
    *target = v;
    return 1;
}

int VKRGPPrivate_String_ToUnsignedLong(const char *text, unsigned long *target) {
    if (!text || !target) return -1;
    unsigned long v = 0;
    if (!vkr::num::onlyNumber(text, &v)) return 0;
    *target = v;
    return 1;
}

int VKRGPPrivate_StringList_Copy(char ***result, const char *const *strings, int count) {
    if (!result) return -1;
    *result = nullptr;
    // A zero or negative count, or no source list, gives 0 with *result left NULL.
    if (count <= 0 || !strings) return 0;
    // calloc starts every entry as NULL, so NULL source entries stay NULL in the copy.
    char **copy = static_cast<char **>(calloc(static_cast<size_t>(count), sizeof(char *)));
    if (!copy) return -1;
    for (int i = 0; i < count; ++i) {
        if (strings[i] && !(copy[i] = dupText(strings[i]))) {
            // Frees only the i entries copied so far. Earlier NULL entries are harmless to free.
            VKRGPPrivate_StringList_Free(&copy, i);
            return -1;
        }
    }
    *result = copy;
    // Returns the number of entries on success, so callers test for < 0 to detect failure.
    return count;
}

int VKRGPPrivate_StringList_Append(char ***list, int count, const char *text) {
    if (!list || count < 0) return -1;
    // A NULL text is stored as an empty string, so every entry in the list is a real string.
    char *copy = dupText(text ? text : "");
    if (!copy) return -1;
    // The array grows by exactly one slot on each call. count must be the list's current length.
    char **grown = static_cast<char **>(realloc(*list, (static_cast<size_t>(count) + 1) * sizeof(char *)));
    // On failure *list is still the old, valid array, and only the new copy is released.
    if (!grown) {
        free(copy);
        return -1;
    }
    grown[count] = copy;
    *list = grown;
    // The caller must keep the returned count. The list itself holds no length.
    return count + 1;
}

// ---------------------------------------------------------------- parameters

GP *VKRGPPrivate_GP_Create(void) {
    // calloc leaves every text, the enum list and the counts zeroed, so the deallocate functions
    // can run on a fresh record.
    GP *gp = static_cast<GP *>(calloc(1, sizeof(GP)));
    // evalOrder starts at -1 rather than 0, and VKRGPPrivate_GP_Copy carries it over unchanged.
    if (gp) gp->evalOrder = -1;
    return gp;
}

// Leaves type, evalOrder and line as they are. Every pointer is reset, so a second call frees
// nothing twice.
void VKRGPPrivate_GP_DeallocateMembers(GP *gp) {
    if (!gp) return;
    for (int i = 0; i < kMemberCount; ++i) {
        char **m = member(gp, i);
        free(*m);
        *m = nullptr;
    }
    VKRGPPrivate_StringList_Free(&gp->enumStrings, gp->enumCount);
    gp->enumCount = 0;
    // written is freed here but never copied by VKRGPPrivate_GP_Copy, so a copied target always
    // ends with written NULL.
    free(gp->written);
    gp->written = nullptr;
}

void VKRGPPrivate_GP_Destroy(GP **gp) {
    if (!gp || !*gp) return;
    VKRGPPrivate_GP_DeallocateMembers(*gp);
    free(*gp);
    *gp = nullptr;
}

int VKRGPPrivate_GP_AllocateMembers(GP *gp) {
    if (!gp) return -1;
    // Any texts already held are freed first, so the call replaces them rather than leaking them.
    VKRGPPrivate_GP_DeallocateMembers(gp);
    // Buffer sizes in kMembers order: name, title, value, unit, minValue, maxValue, defaultValue,
    // circuitScopeId, dataPath.
    static const size_t sizes[kMemberCount] = {702, 2049, 2049, 64, 1025, 1025, 2049, 2049, 2049};
    for (int i = 0; i < kMemberCount; ++i) {
        char **m = member(gp, i);
        *m = static_cast<char *>(calloc(sizes[i], 1));
        if (!*m) {
            // A failed allocation frees the buffers already made, leaving every member NULL.
            VKRGPPrivate_GP_DeallocateMembers(gp);
            return -1;
        }
    }
    return 0;
}

// type is 1 for real, 2 for integer and 3 for text, as passed by the three create functions. The
// getters and setters below check these same codes.
static GP *createTyped(int type, const char *name, const char *title, const char *value, const char *unit,
                       const char *minValue, const char *maxValue, const char *defaultValue,
                       const char *circuitScopeId, const char *dataPath) {
    // A record needs a non-empty name. Without one, nothing is allocated.
    if (!present(name)) return nullptr;
    GP *gp = VKRGPPrivate_GP_Create();
    if (!gp) return nullptr;
    gp->type = type;
    const char *sources[kMemberCount] = {name, title, value, unit, minValue, maxValue,
                                         defaultValue, circuitScopeId, dataPath};
    for (int i = 0; i < kMemberCount; ++i) {
        // A NULL argument leaves that member NULL. A failed copy destroys the partly built record
        // and returns NULL.
        if (sources[i] && !(*member(gp, i) = dupText(sources[i]))) {
            VKRGPPrivate_GP_Destroy(&gp);
            return nullptr;
        }
    }
    return gp;
}

GP *VKRGPPrivate_GP_CreateReal(const char *name, const char *title, const char *value, const char *unit,
                               const char *minValue, const char *maxValue, const char *defaultValue,
                               const char *circuitScopeId, const char *dataPath) {
    return createTyped(1, name, title, value, unit, minValue, maxValue, defaultValue, circuitScopeId, dataPath);
}

GP *VKRGPPrivate_GP_CreateInt(const char *name, const char *title, const char *value, const char *minValue,
                              const char *maxValue, const char *defaultValue, const char *circuitScopeId,
                              const char *dataPath) {
    // Integer records have no unit, and text records have no unit or bounds. Those members stay
    // NULL.
    return createTyped(2, name, title, value, nullptr, minValue, maxValue, defaultValue, circuitScopeId,
                       dataPath);
}

GP *VKRGPPrivate_GP_CreateText(const char *name, const char *title, const char *value,
                               const char *defaultValue, const char *circuitScopeId, const char *dataPath) {
    return createTyped(3, name, title, value, nullptr, nullptr, nullptr, defaultValue, circuitScopeId,
                       dataPath);
}

int VKRGPPrivate_GP_Copy(const GP *source, GP *target) {
    // Copying onto itself is refused, because freeing target's members first would free the source
    // texts too.
    if (!source || !target || source == target) return -1;
    // target's old texts, enum list and written are released. A target that is not freshly created
    // loses them even if the copy then fails.
    VKRGPPrivate_GP_DeallocateMembers(target);
    target->type = source->type;
    target->evalOrder = source->evalOrder;
    target->line = source->line;
    for (int i = 0; i < kMemberCount; ++i) {
        const char *text = source->*kMembers[i];
        if (text && !(*member(target, i) = dupText(text))) {
            VKRGPPrivate_GP_DeallocateMembers(target);
            return -1;
        }
    }
    // enumCount is set only after the list copy succeeds, so a failed copy never leaves a count
    // without strings.
    if (source->enumCount > 0) {
        if (VKRGPPrivate_StringList_Copy(&target->enumStrings, source->enumStrings, source->enumCount) < 0) {
            VKRGPPrivate_GP_DeallocateMembers(target);
            return -1;
        }
        target->enumCount = source->enumCount;
    }
    return 0;
}

static int convertMembers(GP *gp, int (*convert)(char **)) {
    if (!gp) return -1;
    int result = 0;
    // Every member is tried even after one fails. The ones converted before or after a failure
    // stay converted, and the result is -1 if any failed.
    for (int i = 0; i < kMemberCount; ++i)
        if (convert(member(gp, i)) != 0) result = -1;
    return result;
}

int VKRGPPrivate_GP_ConvertFromUTF8ToLatin1(GP *gp) {
    return convertMembers(gp, VKRGPPrivate_String_ConvertFromUTF8ToLatin1);
}

int VKRGPPrivate_GP_ConvertFromLatin1ToUTF8(GP *gp) {
    return convertMembers(gp, VKRGPPrivate_String_ConvertFromLatin1ToUTF8);
}

int VKRGPPrivate_GP_GetName(const GP *gp, char **result) { return gp ? getField(gp->name, result) : -1; }
int VKRGPPrivate_GP_GetTitle(const GP *gp, char **result) { return gp ? getField(gp->title, result) : -1; }
int VKRGPPrivate_GP_GetValue(const GP *gp, char **result) { return gp ? getField(gp->value, result) : -1; }
int VKRGPPrivate_GP_GetDefaultValue(const GP *gp, char **result) {
    return gp ? getField(gp->defaultValue, result) : -1;
}
int VKRGPPrivate_GP_GetCircuitScopeId(const GP *gp, char **result) {
    return gp ? getField(gp->circuitScopeId, result) : -1;
}
int VKRGPPrivate_GP_GetDataPath(const GP *gp, char **result) {
    return gp ? getField(gp->dataPath, result) : -1;
}
int VKRGPPrivate_GP_GetUnit(const GP *gp, char **result) {
    // Only real records (type 1) have a unit. Min and max are refused only for text records (type
    // 3).
    if (!gp || gp->type != 1) return -1;
    return getField(gp->unit, result);
}
int VKRGPPrivate_GP_GetMinValue(const GP *gp, char **result) {
    if (!gp || gp->type == 3) return -1;
    return getField(gp->minValue, result);
}
int VKRGPPrivate_GP_GetMaxValue(const GP *gp, char **result) {
    if (!gp || gp->type == 3) return -1;
    return getField(gp->maxValue, result);
}

static int setField(char **field, const char *text) {
    char *copy = nullptr;
    // The copy is made before the old value is freed, so a failed copy leaves the field unchanged.
    // A NULL text clears the field.
    if (text && !(copy = dupText(text))) return -1;
    free(*field);
    *field = copy;
    return 1;
}

int VKRGPPrivate_GP_SetValue(GP *gp, const char *value) { return gp ? setField(&gp->value, value) : -1; }
int VKRGPPrivate_GP_SetUnit(GP *gp, const char *unit) {
    if (!gp || gp->type != 1) return -1;
    return setField(&gp->unit, unit);
}
int VKRGPPrivate_GP_SetMinValue(GP *gp, const char *value) {
    // Unlike VKRGPPrivate_GP_SetValue, a NULL value is refused here rather than clearing the
    // bound.
    if (!gp || !value || (gp->type != 1 && gp->type != 2)) return -1;
    return setField(&gp->minValue, value);
}
int VKRGPPrivate_GP_SetMaxValue(GP *gp, const char *value) {
    if (!gp || !value || (gp->type != 1 && gp->type != 2)) return -1;
    return setField(&gp->maxValue, value);
}

int VKRGPPrivate_GP_GetType(const GP *gp, int *type) {
    if (!gp || !type) return -1;
    *type = gp->type;
    return 1;
}
int VKRGPPrivate_GP_GetEvalOrder(const GP *gp, int *order) {
    if (!gp || !order) return -1;
    *order = gp->evalOrder;
    return 1;
}
int VKRGPPrivate_GP_SetEvalOrder(GP *gp, int order) {
    if (!gp) return -1;
    gp->evalOrder = order;
    return 1;
}

int VKRGPPrivate_GP_IsEnum(const GP *gp) {
    if (!gp) return -1;
    // An enum is an integer record with at least one enum string.
    return gp->type == 2 && gp->enumCount > 0 && gp->enumStrings ? 1 : 0;
}

int VKRGPPrivate_GP_GetEnum(const GP *gp, char ***strings, int *count) {
    // Returns a fresh copy, which the caller frees with VKRGP_StringList_Free and the returned
    // count.
    if (!strings || !count || VKRGPPrivate_GP_IsEnum(gp) != 1) return -1;
    if (VKRGPPrivate_StringList_Copy(strings, gp->enumStrings, gp->enumCount) < 0) return -1;
    *count = gp->enumCount;
    return 1;
}

int VKRGPPrivate_GP_SetEnum(GP *gp, const char *const *strings, int count) {
    // A count of 0 with no strings clears the enum. The new list is copied before the old one is
    // freed, so a failed copy leaves the old enum in place.
    if (!gp || gp->type != 2 || count < 0 || (!strings && count != 0)) return -1;
    char **copy = nullptr;
    if (count > 0 && VKRGPPrivate_StringList_Copy(&copy, strings, count) < 0) return -1;
    VKRGPPrivate_StringList_Free(&gp->enumStrings, gp->enumCount);
    gp->enumStrings = copy;
    gp->enumCount = count;
    return 1;
}

int VKRGPPrivate_GP_IsLocalToSC(const GP *gp) {
    if (!gp) return -1;
    // A record is local when its data path is given and differs from its name, or when its scope
    // id is given and is not "0". For example, dataPath "a.b" with name "b" gives 1, while
    // dataPath "b", name "b" and scope "0" give 0.
    if (present(gp->dataPath) && (!gp->name || strcmp(gp->dataPath, gp->name) != 0)) return 1;
    if (present(gp->circuitScopeId) && strcmp(gp->circuitScopeId, "0") != 0) return 1;
    return 0;
}

GP *VKRGP_GP_CreateReal(const char *name, const char *title, const char *value, const char *unit,
                        const char *minValue, const char *maxValue, const char *defaultValue,
                        const char *circuitScopeId, const char *dataPath) {
    return VKRGPPrivate_GP_CreateReal(name, title, value, unit, minValue, maxValue, defaultValue,
                                      circuitScopeId, dataPath);
}
GP *VKRGP_GP_CreateInt(const char *name, const char *title, const char *value, const char *minValue,
                       const char *maxValue, const char *defaultValue, const char *circuitScopeId,
                       const char *dataPath) {
    return VKRGPPrivate_GP_CreateInt(name, title, value, minValue, maxValue, defaultValue, circuitScopeId,
                                     dataPath);
}
GP *VKRGP_GP_CreateText(const char *name, const char *title, const char *value, const char *defaultValue,
                        const char *circuitScopeId, const char *dataPath) {
    return VKRGPPrivate_GP_CreateText(name, title, value, defaultValue, circuitScopeId, dataPath);
}
void VKRGP_GP_Destroy(GP **gp) { VKRGPPrivate_GP_Destroy(gp); }

// The public getters add one check to the private ones: *result must be NULL on entry, so a held
// string is never overwritten.
#define VKRGP_FORWARD_GETTER(X)                                                                      \
    int VKRGP_GP_##X(const GP *gp, char **result) {                                                  \
        if (!result || *result) return -1;                                                           \
        return VKRGPPrivate_GP_##X(gp, result);                                                      \
    }
VKRGP_FORWARD_GETTER(GetName)
VKRGP_FORWARD_GETTER(GetTitle)
VKRGP_FORWARD_GETTER(GetValue)
VKRGP_FORWARD_GETTER(GetDefaultValue)
VKRGP_FORWARD_GETTER(GetCircuitScopeId)
VKRGP_FORWARD_GETTER(GetDataPath)
VKRGP_FORWARD_GETTER(GetUnit)
VKRGP_FORWARD_GETTER(GetMinValue)
VKRGP_FORWARD_GETTER(GetMaxValue)
#undef VKRGP_FORWARD_GETTER

int VKRGP_GP_SetValue(GP *gp, const char *value) { return VKRGPPrivate_GP_SetValue(gp, value); }
int VKRGP_GP_SetUnit(GP *gp, const char *unit) { return VKRGPPrivate_GP_SetUnit(gp, unit); }
int VKRGP_GP_SetMinValue(GP *gp, const char *value) { return VKRGPPrivate_GP_SetMinValue(gp, value); }
int VKRGP_GP_SetMaxValue(GP *gp, const char *value) { return VKRGPPrivate_GP_SetMaxValue(gp, value); }
int VKRGP_GP_GetType(const GP *gp, int *type) { return VKRGPPrivate_GP_GetType(gp, type); }
int VKRGP_GP_GetEvalOrder(const GP *gp, int *order) { return VKRGPPrivate_GP_GetEvalOrder(gp, order); }
int VKRGP_GP_SetEvalOrder(GP *gp, int order) { return VKRGPPrivate_GP_SetEvalOrder(gp, order); }
int VKRGP_GP_IsEnum(const GP *gp) { return VKRGPPrivate_GP_IsEnum(gp); }
int VKRGP_GP_GetEnum(const GP *gp, char ***strings, int *count) {
    // As with the public getters, *strings must be NULL on entry.
    if (!strings || *strings) return -1;
    return VKRGPPrivate_GP_GetEnum(gp, strings, count);
}
int VKRGP_GP_SetEnum(GP *gp, const char *const *strings, int count) {
    return VKRGPPrivate_GP_SetEnum(gp, strings, count);
}
int VKRGP_GP_IsLocalToSC(const GP *gp) { return VKRGPPrivate_GP_IsLocalToSC(gp); }

// ---------------------------------------------------------------- lists

GPList *VKRGPPrivate_GPList_Create(void) { return static_cast<GPList *>(calloc(1, sizeof(GPList))); }

// Frees the list and its array but not the records it points to. Call
// VKRGPPrivate_Algo_DestroyGPListItems first when the list owns them.
void VKRGPPrivate_GPList_Destroy(GPList **list) {
    if (!list || !*list) return;
    free((*list)->items);
    free(*list);
    *list = nullptr;
}

// The list stores the pointer itself. The record then belongs to whoever destroys the list's
// items.
int VKRGPPrivate_GPList_Append(GPList *list, GP *gp) {
    if (!list || !gp) return -1;
    if (list->count >= list->capacity) {
        // The capacity goes 0→8 on the first append, then doubles: at 8 items it becomes 16, at 16
        // it becomes 32.
        int capacity = list->count < 8 ? 8 : 2 * list->count;
        GP **grown = static_cast<GP **>(realloc(list->items, static_cast<size_t>(capacity) * sizeof(GP *)));
        // On a failed realloc the list is unchanged and the record is not added.
        if (!grown) return -1;
        list->items = grown;
        list->capacity = capacity;
    }
    list->items[list->count++] = gp;
    return 0;
}

// Drops every record with that name and keeps the order of the rest. The removed records are not
// destroyed, so the caller must still hold and free them.
int VKRGPPrivate_GPList_Remove(GPList *list, const char *name) {
    if (!list || !name) return -1;
    int kept = 0;
    for (int i = 0; i < list->count; ++i) {
        GP *gp = list->items[i];
        if (!(gp && gp->name && strcmp(gp->name, name) == 0)) list->items[kept++] = gp;
    }
    bool removed = kept != list->count;
    list->count = kept;
    // Returns -1 when no record matched, so -1 also means "not found".
    return removed ? 0 : -1;
}

int VKRGPPrivate_GPList_GetSize(const GPList *list, int *count) {
    if (!list || !count) return -1;
    *count = list->count;
    return 0;
}

int VKRGPPrivate_GPList_GetAt(const GPList *list, int index, GP **gp) {
    if (!list || !gp || index < 0 || index >= list->count) return -1;
    *gp = list->items[index];
    return 0;
}

// Record pointers are shared with a and b, not copied, so only one list's items may be destroyed.
// result may also be a or b, because the items are copied before result's old array is freed.
int VKRGPPrivate_GPList_Concatenate(GPList *result, const GPList *a, const GPList *b) {
    if (!result) return -1;
    int na = a ? a->count : 0, nb = b ? b->count : 0;
    GP **items = nullptr;
    if (na + nb > 0) {
        items = static_cast<GP **>(malloc(static_cast<size_t>(na + nb) * sizeof(GP *)));
        if (!items) return -1;
        if (na) memcpy(items, a->items, static_cast<size_t>(na) * sizeof(GP *));
        if (nb) memcpy(items + na, b->items, static_cast<size_t>(nb) * sizeof(GP *));
    }
    free(result->items);
    result->items = items;
    result->count = na + nb;
    result->capacity = na + nb;
    return 0;
}

void VKRGPPrivate_Algo_DestroyGPs(GP **array, int count) {
    if (!array) return;
    // Each slot is set to NULL as its record is destroyed.
    for (int i = 0; i < count; ++i) VKRGPPrivate_GP_Destroy(&array[i]);
}

void VKRGPPrivate_Algo_DestroyGPListItems(GPList *list) {
    if (!list) return;
    VKRGPPrivate_Algo_DestroyGPs(list->items, list->count);
    free(list->items);
    list->items = nullptr;
    list->count = 0;
    list->capacity = 0;
}

GPList *VKRGP_GPList_Create(void) { return VKRGPPrivate_GPList_Create(); }
void VKRGP_GPList_Destroy(GPList **list) { VKRGPPrivate_GPList_Destroy(list); }
int VKRGP_GPList_Append(GPList *list, GP *gp) { return VKRGPPrivate_GPList_Append(list, gp); }
int VKRGP_GPList_Remove(GPList *list, const char *name) { return VKRGPPrivate_GPList_Remove(list, name); }
int VKRGP_GPList_GetSize(const GPList *list, int *count) { return VKRGPPrivate_GPList_GetSize(list, count); }
int VKRGP_GPList_GetAt(const GPList *list, int index, GP **gp) {
    return VKRGPPrivate_GPList_GetAt(list, index, gp);
}

// ---------------------------------------------------------------- files

char *VKRGPPrivate_IO_ComputeFilePath(const char *name, const char *directory, const char *suffix,
                                      const char *extension) {
    // The caller frees the returned path. For example, name "m", directory "/d", suffix ".gp2" and
    // extension "E" give "/d/m_.gp2E".
    return dupString(pathOf(name, directory, "_", suffix ? suffix : "", extension));
}

int VKRGPPrivate_IO_OpenFile(const char *path, const char *mode, FILE **file) {
    if (!path || !mode || !file) return -1;
    *file = vkr::openStream(path, mode, nullptr);
    // Returns 1 on success or -1. vkr::openStream receives no third argument.
    return *file ? 1 : -1;
}

int VKRGPPrivate_IO_CloseFile(FILE **file) {
    if (!file || !*file) return -1;
    // *file is cleared even when fclose fails, so the stream is never closed twice.
    int rc = fclose(*file);
    *file = nullptr;
    return rc == 0 ? 1 : -1;
}

int VKRGPPrivate_IO_IsFileOpen(FILE **file) { return file && *file ? 1 : 0; }

int VKRGPPrivate_IO_DoesFileExist(const char *path) {
    if (!path) return -1;
    // 0 means vkr::unreadable found no reason the file cannot be read. A file that is present but
    // unreadable still gives -1.
    return vkr::unreadable(path) == 0 ? 0 : -1;
}

int VKRGPPrivate_IO_ReadGPs(const char *name, const char *directory, const char *extension, GPList *list) {
    return vkr::readGPs(name, directory, extension, list, nullptr);
}

int VKRGPPrivate_IO_ReadModelGPs(const char *name, const char *directory, const char *extension,
                                 GPList *list) {
    // Order of trial: the XML file; then name_.gp with the extension; then name.gp without the
    // underscore. The first text file present is read even if unreadable, and that read's failure
    // is the result.
    if (!name || !directory || !list) return -1;
    std::string xml = pathOf(name, directory, "_", ".vkrgp", extension);
    if (readsXml(xml)) return VKRGPPrivate_IO_ReadModelGPsFromXmlFile(xml.c_str(), list);
    std::string gp = pathOf(name, directory, "_", ".gp", extension);
    if (fileThere(gp)) return VKRGPPrivate_IO_ReadGPsFromLegacyFile(gp.c_str(), list);
    gp = pathOf(name, directory, "", ".gp", extension);
    if (fileThere(gp)) return VKRGPPrivate_IO_ReadGPsFromLegacyFile(gp.c_str(), list);
    // -1 when neither the XML file nor either text file is there.
    return -1;
}

int VKRGPPrivate_IO_ReadSCGPs(const char *name, const char *directory, const char *extension, GPList *list) {
    if (!name || !directory || !list) return -1;
    std::string xml = pathOf(name, directory, "_", ".vkrgp", extension);
    if (readsXml(xml)) return VKRGPPrivate_IO_ReadSCGPsFromXmlFile(xml.c_str(), list);
    std::string gp2 = pathOf(name, directory, "_", ".gp2", extension);
    // The .gp2 file is read without first checking that it is there, so its absence is left to the
    // legacy reader.
    return VKRGPPrivate_IO_ReadGPsFromLegacyFile(gp2.c_str(), list);
}

int VKRGPPrivate_IO_ReadGPNames(const char *name, const char *directory, const char *extension, char ***names,
                                int *count) {
    if (!name || !directory || !names || !count) return -1;
    std::string xml = pathOf(name, directory, "_", ".vkrgp", extension);
    if (readsXml(xml)) return VKRGPPrivate_IO_ReadGPNamesFromXmlFile(xml.c_str(), count, names);
    std::string gp = pathOf(name, directory, "_", ".gp", extension);
    bool nul = false;
    const int why = vkr::gpFileUnreadable(gp.c_str());
    // A .gp file that is present but unreadable stops the reading at once, before either text file
    // is read.
    if (why && vkr::gpFileThere(why)) return -1;
    // Reads the .gp names even when no .gp file is there, leaving the outcome to
    // vkr::readLegacyNames.
    int result = vkr::readLegacyNames(gp.c_str(), count, names, &nul);
    std::string gp2 = pathOf(name, directory, "_", ".gp2", extension);
    // The .gp2 file gets the same names and count. It is skipped when the .gp file held a NUL
    // byte, and when it is read, its result replaces the .gp result.
    if (!nul && fileThere(gp2)) result = VKRGPPrivate_IO_ReadGPNamesFromLegacyFile(gp2.c_str(), count, names);
    return result;
}

int VKRGPPrivate_IO_ReadModelGPNames(const char *name, const char *directory, const char *extension,
                                     char ***names, int *count) {
    if (!name || !directory || !names || !count) return -1;
    std::string xml = pathOf(name, directory, "_", ".vkrgp", extension);
    if (readsXml(xml)) return VKRGPPrivate_IO_ReadModelGPNamesFromXmlFile(xml.c_str(), count, names);
    std::string gp = pathOf(name, directory, "_", ".gp", extension);
    return VKRGPPrivate_IO_ReadGPNamesFromLegacyFile(gp.c_str(), count, names);
}

int VKRGPPrivate_IO_ReadSCGPNames(const char *name, const char *directory, const char *extension,
                                  char ***names, int *count) {
    if (!name || !directory || !names || !count) return -1;
    std::string xml = pathOf(name, directory, "_", ".vkrgp", extension);
    if (readsXml(xml)) return VKRGPPrivate_IO_ReadSCGPNamesFromXmlFile(xml.c_str(), count, names);
    std::string gp2 = pathOf(name, directory, "_", ".gp2", extension);
    return VKRGPPrivate_IO_ReadGPNamesFromLegacyFile(gp2.c_str(), count, names);
}

int VKRGPPrivate_IO_ReadGPsFromFile(const char *path, GPList *list) {
    // The file is first read as text. Only a text read that fails without a NUL byte falls back to
    // XML.
    if (!path || !list || VKRGPPrivate_IO_DoesFileExist(path) != 0) return -1;
    bool nul = false;
    if (vkr::readLegacyFile(path, list, &nul) == 0) return 0;
    if (nul) return -1;
    // A FIFO's text went with the first reading: opened again, it would wait
    // for a writer that has gone.
    if (vkr::namesStream(path)) {
        vkrfprintf(stderr,
                   "\nThe global-parameter file '%s' holds no parameters in the text form, and is no regular "
                   "file: it cannot be read a second time, as XML.\n",
                   path);
        return -1;
    }
    return VKRGPPrivate_IO_ReadGPsFromXmlFile(path, list);
}

int VKRGPPrivate_IO_WriteGPs(const char *name, const char *directory, const char *extension,
                             const GPList *list) {
    if (!name || !directory || !list) return -1;
    // The XML form is chosen when name_.vkrgp is there with no extension or with ".1", whatever
    // extension is passed. Otherwise the text files are written.
    if (fileExists(pathOf(name, directory, "_", ".vkrgp", nullptr)) ||
        fileExists(pathOf(name, directory, "_", ".vkrgp", ".1")))
        return VKRGPPrivate_IO_WriteGPsToXML(name, directory, extension, list);
    return VKRGPPrivate_IO_WriteGPsToLegacyFiles(name, directory, extension, list);
}

int VKRGPPrivate_IO_ConvertLegacyFileToXML(const char *name, const char *directory, const char *newName,
                                           const char *newDirectory, const char *extension) {
    if (!name || !directory || !newName || !newDirectory) return -1;
    GPList *list = VKRGPPrivate_GPList_Create();
    if (!list) return -1;
    // The XML file is written only when the text files were read in full. The temporary list and
    // its records are always freed.
    int result = VKRGPPrivate_IO_ReadGPsFromLegacyFiles(name, directory, extension, list);
    if (result == 0) result = VKRGPPrivate_IO_WriteGPsToXML(newName, newDirectory, extension, list);
    VKRGPPrivate_Algo_DestroyGPListItems(list);
    VKRGPPrivate_GPList_Destroy(&list);
    return result;
}

int VKRGP_IO_ReadGPs(const char *name, const char *directory, const char *extension, GPList *list) {
    return VKRGPPrivate_IO_ReadGPs(name, directory, extension, list);
}
int VKRGP_IO_ReadModelGPs(const char *name, const char *directory, const char *extension, GPList *list) {
    return VKRGPPrivate_IO_ReadModelGPs(name, directory, extension, list);
}
int VKRGP_IO_ReadSCGPs(const char *name, const char *directory, const char *extension, GPList *list) {
    return VKRGPPrivate_IO_ReadSCGPs(name, directory, extension, list);
}

static int publicNames(int (*read)(const char *, const char *, const char *, char ***, int *),
                       const char *name, const char *directory, const char *extension, char ***names,
                       int *count) {
    // *names must be NULL on entry. *count is zeroed before the read, so the readers start from an
    // empty list.
    if (!names || *names || !count) return -1;
    *count = 0;
    return read(name, directory, extension, names, count);
}

int VKRGP_IO_ReadGPNames(const char *name, const char *directory, const char *extension, char ***names,
                         int *count) {
    return publicNames(VKRGPPrivate_IO_ReadGPNames, name, directory, extension, names, count);
}
int VKRGP_IO_ReadModelGPNames(const char *name, const char *directory, const char *extension, char ***names,
                              int *count) {
    return publicNames(VKRGPPrivate_IO_ReadModelGPNames, name, directory, extension, names, count);
}
int VKRGP_IO_ReadSCGPNames(const char *name, const char *directory, const char *extension, char ***names,
                           int *count) {
    return publicNames(VKRGPPrivate_IO_ReadSCGPNames, name, directory, extension, names, count);
}
int VKRGP_IO_ReadGPsFromFile(const char *path, GPList *list) { return VKRGPPrivate_IO_ReadGPsFromFile(path, list); }
int VKRGP_IO_WriteGPs(const char *name, const char *directory, const char *extension, const GPList *list) {
    return VKRGPPrivate_IO_WriteGPs(name, directory, extension, list);
}
int VKRGP_IO_WriteGPsToXML(const char *name, const char *directory, const char *extension,
                           const GPList *list) {
    return VKRGPPrivate_IO_WriteGPsToXML(name, directory, extension, list);
}
int VKRGP_IO_ConvertLegacyFileToXML(const char *name, const char *directory, const char *newName,
                                    const char *newDirectory, const char *extension) {
    return VKRGPPrivate_IO_ConvertLegacyFileToXML(name, directory, newName, newDirectory, extension);
}

}  // extern "C"

int vkr::readGPs(const char *name, const char *directory, const char *extension, GPList *list,
                 std::vector<GPSource> *sources) {
    // Each source records a path and the list's count before its read, which is the index of the
    // first parameter it adds.
    if (!name || !directory || !list) return -1;
    std::string xml = pathOf(name, directory, "_", ".vkrgp", extension);
    bool there = false;
    if (readsXml(xml, &there)) {
        if (sources) sources->push_back({xml, list->count});
        return VKRGPPrivate_IO_ReadGPsFromXmlFile(xml.c_str(), list);
    }
    std::vector<GPSource> read;
    // readLegacyGPs fills the local vector first, so the XML entry below is added only when no
    // text file was read.
    const int result = readLegacyGPs(name, directory, extension, list, &read);
    // Without a text file, an XML file that is there is the one that failed.
    if (read.empty() && there) read.push_back({xml, list->count});
    if (sources) sources->insert(sources->end(), read.begin(), read.end());
    return result;
}

const std::string &vkr::gpSourceOf(const std::vector<GPSource> &sources, int index) {
    // sources must not be empty. The search walks back from the last source to the first one whose
    // start is at most index, and source 0 is the fallback.
    size_t k = sources.size() - 1;
    while (k > 0 && index < sources[k].first) --k;
    return sources[k].path;
}

int vkr::gpFileUnreadable(const char *path) {
    // Returns vkr::unreadable's system error number when it has one. Otherwise a directory gives
    // EISDIR, and anything else gives 0.
    if (const int why = vkr::unreadable(path)) return why;
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? EISDIR : 0;
}

// Every reason but a missing file or path counts as present, including 0 for a readable file.
bool vkr::gpFileThere(int reason) { return reason != ENOENT && reason != ENOTDIR; }
