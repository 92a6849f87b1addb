// The units file: domains and units, their conversion texts and preferred
// units, read once per run into the one unit manager.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "expressions/vkr_expr.h"
#include "runtime/vkr_lines.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_registry.h"
#include "runtime/vkr_strings.h"
#include "tables/vkr_textfiles.h"
#include "tables/vkr_units.h"

namespace {

// The one manager of the run: set by InitUnitsManager and cleared by FreeAllUnitStuff.
UnitsManager *gManager = nullptr;

const char kUnitsFile[] = "VKR.units";
// The value that evaluate gives to the token "M_PI" in conversion texts.
const double kPi = 3.141592653589793;

// A failed copy is reported through MemoryError under the caller's label.
char *copyOf(const std::string &s, const char *what) {
    char *c = strdup(s.c_str());
    if (!c) MemoryError(what);
    return c;
}

// Null members are fine, since free ignores null; base units have a null conversion.
void freeUnit(Unit *u) {
    if (!u) return;
    free(u->name);
    free(u->conversion);
    free(u->preferredName);
    free(u->referenceName);
    free(u);
}

// Frees every unit of the domain and then its name; the domain must already be unlinked, or its
// whole list be freed with it.
void freeDomain(UnitDomain *d) {
    if (!d) return;
    for (Unit *u = d->units; u;) {
        Unit *next = u->next;
        freeUnit(u);
        u = next;
    }
    free(d->name);
    free(d);
}

// The fields of a line, split at runs of blanks and tabs.
std::vector<std::string> fieldsOf(const char *line) {
    // "km  ->\tm *1e3" yields "km", "->", "m" and "*1e3"; a line of blanks yields none.
    std::vector<std::string> fields;
    const char *p = line;
    for (;;) {
        while (*p == ' ' || *p == '\t') ++p;
        if (!*p) break;
        const char *start = p;
        while (*p && *p != ' ' && *p != '\t') ++p;
        fields.emplace_back(start, static_cast<size_t>(p - start));
    }
    return fields;
}

void badLine(const char *line) {
    vkrfprintf(stderr, "Warning in ExtractUnitsFields.\nError in units file line is: '%s'", line);
}

void notAFactor(const char *text) {
    vkrfprintf(stderr, "'%s' is not a valid unit convertion factor. Check your units file.", text);
}

// Value of an expression over "M_PI"; false when it does not parse.
bool evaluate(const std::string &text, double *value) {
    const char *pi = "M_PI";
    int h = CheckExpression(text.c_str(), 1, &pi);
    if (h < 0) return false;
    if (!expeval_(&h, &kPi, value)) vkrfprintf(stderr, "\nUnable to evaluate expression '%s'", text.c_str());
    expfree_(&h);
    return true;
}

// A sign right after 'e' or 'E' belongs to an exponent, so "*1e-3" has no offset part; i must be
// inside s.
bool isSign(const std::string &s, size_t i) {
    return (s[i] == '+' || s[i] == '-') && !(i > 0 && (s[i - 1] == 'e' || s[i - 1] == 'E'));
}

// calloc leaves every pointer null and both flags 0; factor and referenceFactor start at 1 so a
// new unit is the identity. Any exception from copyOf frees the half-built unit and is rethrown.
Unit *newUnit(const std::string &name, UnitDomain *domain) {
    Unit *u = static_cast<Unit *>(calloc(1, sizeof(Unit)));
    if (!u) MemoryError("GetUnitPtr");
    u->domain = domain;
    u->factor = 1.0;
    u->referenceFactor = 1.0;
    try {
        u->name = copyOf(name, "GetUnitPtr");
    } catch (...) {
        freeUnit(u);
        throw;
    }
    return u;
}

// A list linked by `next` that grows at its end, keeping each name once:
// its last element and the names it holds, so that a file of many units or
// domains is read in linear time.
template <typename T>
struct NamedTail {
    // Where the first element is stored, so that add can fill an empty list.
    T **head = nullptr;
    T *last = nullptr;
    // Views into the elements' own names, valid while those elements live; a refused duplicate is
    // never inserted, so its caller may free it.
    std::unordered_set<std::string_view> names;

    // Takes over a list that may already hold elements, scanning it once; a null list leaves head
    // null, and add must not be called then.
    void start(T **list) {
        head = list;
        last = nullptr;
        names.clear();
        for (T *x = list ? *list : nullptr; x; x = x->next) {
            names.insert(x->name);
            last = x;
        }
    }
    // Appends x unless the list holds its name already; false then.
    bool add(T *x) {
        // x is linked after the last element or, on an empty list, into the head pointer.
        if (!names.insert(x->name).second) return false;
        (last ? last->next : *head) = x;
        last = x;
        return true;
    }
};

// The domain being read and its units.
struct DomainFill {
    // Null while the lines of a skipped domain are read.
    UnitDomain *domain = nullptr;
    NamedTail<Unit> units;

    void start(UnitDomain *d) {
        domain = d;
        units.start(d ? &d->units : nullptr);
    }
    // Appends the unit unless its domain already has one of that name.
    void add(Unit *u) {
        // A duplicate name is freed here, so the caller must not use u afterwards.
        if (!units.add(u)) {
            freeUnit(u);
            return;
        }
        // A later marked unit of the same domain takes the place of an earlier one.
        if (u->base) domain->base = u;
        if (u->marked) domain->marked = u;
    }
};

// One base-unit or unit line into its domain.
void extractUnitsFields(DomainFill &fill, const char *line, bool baseLine) {
    // Accepted field counts are 1, 3, 4 and 6; unit lines of more than one field need "->" second,
    // and six-field lines need "=>" fifth.
    UnitDomain *d = fill.domain;
    std::vector<std::string> f = fieldsOf(line);
    if (f.empty() || f.size() > 6) {
        badLine(line);
        return;
    }
    bool marked = false;
    std::string name = f[0];
    // "<km>" is named "km" and becomes its domain's marked unit; "<>" is refused.
    if (name.size() >= 2 && name.front() == '<' && name.back() == '>') {
        name = name.substr(1, name.size() - 2);
        marked = true;
        if (name.empty()) {
            badLine(line);
            return;
        }
    }
    // Two or five fields lack a conversion or a preferred unit: a line
    // that was cut short, never a unit of factor 1.
    if (f.size() == 2 || f.size() == 5) {
        if (!baseLine && f[1] != "->")
            vkrfprintf(stderr, "Warning in ExtractUnitsFieldsError.\nError in units file line is: %s", line);
        else
            badLine(line);
        return;
    }
    std::string preferred, reference, conversion;
    double factor = 1.0, offset = 0.0, refFactor = 1.0, refOffset = 0.0;
    // A base line's preferred unit is its own name with one field, the third field with three, the
    // sixth with six, and none with four; with four or six, fields three and four name a unit of
    // another domain and the conversion into it.
    if (baseLine) {
        if (f.size() == 1) preferred = name;
        if (f.size() == 3) preferred = f[2];
        if (f.size() >= 4) {
            if (f.size() == 6 && f[4] != "=>") {
                badLine(line);
                return;
            }
            // A refused conversion text drops the whole line; ExtractConvFact has already said
            // why.
            if (ExtractConvFact(f[3].c_str(), &refFactor, &refOffset) < 0) return;
            reference = f[2];
            if (f.size() == 6) preferred = f[5];
        }
    } else if (f.size() > 1) {
        if (f[1] != "->") {
            vkrfprintf(stderr, "Warning in ExtractUnitsFieldsError.\nError in units file line is: %s", line);
            return;
        }
        if (f.size() >= 4) {
            if (f.size() == 6 && f[4] != "=>") {
                vkrfprintf(stderr, "Warning in ExtractUnitsFields.\nError in units file line is: %s", line);
                return;
            }
            if (ExtractConvFact(f[3].c_str(), &factor, &offset) < 0) return;
            conversion = f[3];
            preferred = f.size() == 6 ? f[5] : name;
        }
    }
    // "<km> -> m *1e3 => m" gives unit km, marked, factor 1000, offset 0, conversion "*1e3" and
    // preferred "m".
    Unit *u = newUnit(name, d);
    u->factor = factor;
    u->offset = offset;
    u->marked = marked ? 1 : 0;
    u->base = baseLine ? 1 : 0;
    u->referenceFactor = refFactor;
    u->referenceOffset = refOffset;
    try {
        // Base units keep a null conversion, which GetConversionString reports as "*1".
        u->conversion = baseLine ? nullptr : copyOf(conversion, "GetUnitPtr");
        u->preferredName = copyOf(preferred, "GetUnitPtr");
        u->referenceName = copyOf(reference, "GetUnitPtr");
    } catch (...) {
        freeUnit(u);
        throw;
    }
    // u now belongs to fill, which may free it.
    fill.add(u);
}

// The seven exponents of "[%d,%d,%d,%d,%d,%d,%d]", each whole: ended by
// the ',' or ']' the list writes after it, or by a blank before them.
bool exponentList(const char *p, int e[7], vkr::Refusal *why) {
    // p must start at '['; any other start, a missing ',' or a refused integer fails, with why
    // holding the reason textIntValue gave.
    if (*p++ != '[') return false;
    for (int i = 0; i < 7; ++i) {
        if (!vkr::textIntValue(&p, &e[i], why, ",]")) return false;
        if (i < 6 && *p++ != ',') return false;
    }
    return true;
}

// A domain from the text of its '#' line (after the '#'), the number-th of
// the units file `file`.
UnitDomain *newDomain(const char *text, const char *file, int number) {
    // calloc leaves the links null and the exponents 0 until they are decoded.
    UnitDomain *d = static_cast<UnitDomain *>(calloc(1, sizeof(UnitDomain)));
    if (!d) MemoryError("GetUnitDomainPtr");
    std::string name = text;
    // With a decoded list the name is cut before '[', so "Length[...]" is named "Length";
    // otherwise the whole text stays the name and the exponents go back to 0, since a partly read
    // list may have set some.
    if (const char *bracket = strchr(text, '[')) {
        vkr::Refusal why;
        if (exponentList(bracket, d->exponents, &why)) {
            name.assign(text, static_cast<size_t>(bracket - text));
        } else {
            memset(d->exponents, 0, sizeof d->exponents);
            if (why) vkrfprintf(stderr, "%s", vkr::refusalText(file, "domain", number, why).c_str());
            vkrfprintf(stderr, "Unit base not decoded for domain '%s'.\n", text);
        }
    }
    d->name = strdup(name.c_str());
    if (!d->name) {
        free(d);
        MemoryError("GetUnitDomainPtr");
    }
    return d;
}

// The first unit of each name, in the whole file and within each domain.
class UnitIndex {
public:
    // Units are counted first so that both maps are sized once.
    void build(const UnitsManager *m) {
        size_t count = 0;
        for (UnitDomain *d = m->domains; d; d = d->next)
            for (Unit *u = d->units; u; u = u->next) ++count;
        first_.reserve(count);
        inDomain_.reserve(count);
        for (UnitDomain *d = m->domains; d; d = d->next)
            for (Unit *u = d->units; u; u = u->next) {
                // emplace keeps an existing entry, so each name maps to its first unit in file
                // order, in the whole file and in each domain.
                first_.emplace(u->name, u);
                inDomain_.emplace(Key{d, u->name}, u);
            }
    }
    Unit *anywhere(const char *name) const {
        auto it = first_.find(name);
        return it == first_.end() ? nullptr : it->second;
    }
    Unit *in(const UnitDomain *d, const char *name) const {
        auto it = inDomain_.find(Key{d, name});
        return it == inDomain_.end() ? nullptr : it->second;
    }

private:
    struct Key {
        const UnitDomain *domain;
        // Views into unit names: the index is valid only while the units live.
        std::string_view name;
        bool operator==(const Key &) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key &k) const {
            // Mixes the name's hash with the domain pointer's, so equal names in different domains
            // land apart.
            return std::hash<std::string_view>()(k.name) ^ (std::hash<const void *>()(k.domain) * 31);
        }
    };
    std::unordered_map<std::string_view, Unit *> first_;
    std::unordered_map<Key, Unit *, KeyHash> inDomain_;
};

// The lines of the units file, freed with the reader.
struct FileLines {
    char **lines = nullptr;
    int count = 0;
    FileLines() = default;
    FileLines(const FileLines &) = delete;
    FileLines &operator=(const FileLines &) = delete;
    // A count of zero or less frees no lines.
    ~FileLines() { FreeStringList(lines, count > 0 ? count : 0); }
};

}  // namespace

extern "C" {

UnitsManager *InitUnitsManager(const char *installDir) {
    // Once made, the manager is returned as it is, whatever the argument.
    if (gManager) return gManager;
    UnitsManager *m = static_cast<UnitsManager *>(calloc(1, sizeof(UnitsManager)));
    if (!m) MemoryError("InitUnitsManager");
    // Set before the file is read, so the manager stays in use even when no file is found and it
    // holds no domains.
    gManager = m;
    // Cleanup is registered only when GetGlobalSystem returns non-null; otherwise the manager
    // lives until FreeAllUnitStuff is called.
    if (GetGlobalSystem()) VkrInstallAtEnd(FreeAllUnitStuff, 0);
    m->installDir = copyOf(installDir ? installDir : "", "InitUnitsManager");
    m->fileName = copyOf(kUnitsFile, "InitUnitsManager");
    ReadUnitsFile(m);
    SetPreferredDomainLinks(m);
    return m;
}

// gManager is cleared before freeing, so the next InitUnitsManager reads the file again; both
// arguments are ignored.
void FreeAllUnitStuff(int, int) {
    UnitsManager *m = gManager;
    gManager = nullptr;
    if (!m) return;
    for (UnitDomain *d = m->domains; d;) {
        UnitDomain *next = d->next;
        freeDomain(d);
        d = next;
    }
    free(m->installDir);
    free(m->fileName);
    free(m);
}

int ReadUnitsFile(UnitsManager *m) {
    int skip = 0;
    FileLines file;
    // The working directory is tried first, then installDir; tried keeps the path actually read,
    // for messages.
    std::string tried = std::string("./") + m->fileName;
    file.lines = rtableml_quiet(tried.c_str(), &file.count, &skip, 0);
    if (!file.lines) {
        tried = std::string(m->installDir) + "/" + m->fileName;
        file.lines = rtableml_quiet(tried.c_str(), &file.count, &skip, 1);
    }
    // With no file the manager keeps the domains it had, none for a new one.
    if (!file.lines) return -1;
    NamedTail<UnitDomain> domains;  // those read so far
    domains.start(&m->domains);
    DomainFill fill;
    bool anyDomain = false, baseNext = false;
    int domainLines = 0;
    for (int i = 0; i < file.count; ++i) {
        const char *line = file.lines[i];
        if (!line) continue;
        // A '#' line opens a domain, and the line after it is read as its base line.
        if (line[0] == '#') {
            anyDomain = true;
            baseNext = true;
            UnitDomain *d = newDomain(line + 1, tried.c_str(), ++domainLines);
            // A second domain of a known name is freed, and its lines up to the next '#' are
            // skipped.
            if (domains.add(d)) {
                fill.start(d);
            } else {
                freeDomain(d);
                fill.start(nullptr);
            }
            continue;
        }
        // A line before any '#' stops the reading, and the call still returns 0.
        if (!anyDomain) {
            vkrfprintf(stderr, "Can't read file '%s'", tried.c_str());
            break;
        }
        // baseNext is cleared after every line, taken or skipped, so only the line right after '#'
        // can be a base line; null lines are skipped earlier and keep it set.
        if (fill.domain) extractUnitsFields(fill, line, baseNext);
        baseNext = false;
    }
    return 0;
}

void SetPreferredDomainLinks(UnitsManager *m) {
    // The first unit of each name in the file and in each domain, made when
    // a unit first needs them: a search per unit would take quadratic time.
    UnitIndex index;
    bool indexed = false;
    for (UnitDomain *d = m->domains; d; d = d->next) {
        for (Unit *u = d->units; u; u = u->next) {
            // Reset first, so each call sets every link afresh.
            u->preferred = nullptr;
            const char *want = u->preferredName;
            // No name, an empty name or the unit's own name needs no link, and the index is built
            // only once some unit needs it.
            if (!want || !want[0] || strcmp(want, u->name) == 0) continue;
            if (!indexed) {
                index.build(m);
                indexed = true;
            }
            // The preferred name is looked up first in the unit's own domain.
            if ((u->preferred = index.in(d, want))) continue;
            // Failing that, the reference of u if it is a base unit, or else of its domain's base
            // unit, names a unit; when that unit is in another domain the preferred name is looked
            // up there, and otherwise preferred stays null.
            const char *ref = u->base ? u->referenceName : (d->base ? d->base->referenceName : nullptr);
            Unit *refUnit = ref && ref[0] ? index.anywhere(ref) : nullptr;
            if (refUnit && refUnit->domain != d) u->preferred = index.in(refUnit->domain, want);
        }
    }
}

// Domains are searched in file order; the first match wins.
Unit *GetUnit(const UnitsManager *m, const char *name) {
    if (!m || !name) return nullptr;
    for (UnitDomain *d = m->domains; d; d = d->next)
        if (Unit *u = GetDomainUnit(d, name)) return u;
    return nullptr;
}

Unit *GetDomainUnit(const UnitDomain *d, const char *name) {
    if (!d || !name) return nullptr;
    for (Unit *u = d->units; u; u = u->next)
        if (strcmp(u->name, name) == 0) return u;
    return nullptr;
}

// An unknown name comes back as given; a known unit gives its preferredName, which can be empty.
const char *GetPreferredUnitName(const UnitsManager *m, const char *name) {
    Unit *u = GetUnit(m, name);
    return u ? u->preferredName : name;
}

// Units without a conversion text, base units among them, give "*1".
const char *GetConversionString(const Unit *u) { return u && u->conversion ? u->conversion : "*1"; }

int ExtractConvFact(const char *text, double *factor, double *offset) {
    if (!text || !factor || !offset) {
        vkrfprintf(stderr, "Cannot extract conversion factor and offset, bad arguments.");
        return -1;
    }
    if (strchr(text, '(')) {
        vkrfprintf(stderr, "Sorry, parenthesis are not supported in unit conversion expression.");
        return -1;
    }
    *factor = 1.0;
    *offset = 0.0;
    // Only spaces are dropped: "* 1.8 + 32" becomes "*1.8+32".
    std::string s;
    for (const char *p = text; *p; ++p)
        if (*p != ' ') s += *p;
    // mult is the first '*' or '/', add the first sign that is not part of an exponent.
    size_t mult = s.find_first_of("*/"), add = std::string::npos;
    for (size_t i = 0; i < s.size() && add == std::string::npos; ++i)
        if (isSign(s, i)) add = i;
    // Refused: no operator at all, a sign before the multiplier, or a text not starting with its
    // first operator, as "2*3".
    bool refused = mult == std::string::npos && add == std::string::npos;
    if (mult != std::string::npos && add != std::string::npos && add < mult) refused = true;
    if (!refused && (mult != std::string::npos ? mult : add) != 0) refused = true;
    if (refused) {
        notAFactor(text);
        return -1;
    }
    if (mult != std::string::npos) {
        // For "*1.8+32", mult is 0 and add 4, so the factor part is "1.8" and the offset part
        // "32"; "/3.6" is evaluated as "1/3.6".
        std::string part = s.substr(mult + 1, add == std::string::npos ? std::string::npos : add - mult - 1);
        if (s[mult] == '/') part = "1/" + part;
        if (!evaluate(part, factor)) {
            vkrfprintf(stderr, "\nUnable to evaluate expression '%s'", text);
            return -1;
        }
    }
    if (add != std::string::npos) {
        // A '+' is dropped and a '-' kept, so "-5" gives offset -5.
        std::string part = s.substr(s[add] == '+' ? add + 1 : add);
        if (!evaluate(part, offset)) {
            vkrfprintf(stderr, "\nUnable to evaluate expression '%s'", text);
            return -1;
        }
    }
    // A zero or infinite result is refused, and the outputs go back to factor 1 and offset 0.
    if (!vkr::usableConversion(*factor, *offset)) {
        notAFactor(text);
        *factor = 1.0;
        *offset = 0.0;
        return -1;
    }
    return (*factor == 1.0 && *offset == 0.0) ? 0 : 1;
}

}  // extern "C"
