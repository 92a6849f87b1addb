// Unit queries: names with decimal prefixes, products and quotients of
// units, and the factor and offset from one unit to another.
#include "tables/vkr_units.h"

#include <ctype.h>
#include <string.h>

#include <string>
#include <vector>

#include "expressions/vkr_expr.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_numtext.h"

namespace {

// Passed to InitUnitsManager as the install directory; ReadUnitsFile looks there for the units
// file when the working directory has none.
const char kInstallDir[] = "$VKR";

// Longest name taken apart into prefixes and parts; a longer name must be
// a unit of the file as written.
const size_t kMaxComposedName = 128;

// The first call builds the manager and reads the units file; later calls return that same manager
// until FreeAllUnitStuff clears it.
UnitsManager *manager() { return InitUnitsManager(kInstallDir); }

// Finds the unit whose name is exactly the n characters at s, which need not end there; domains
// and units are searched in file order, the first match wins, and null comes back when none
// matches.
Unit *unitOf(const UnitsManager *m, const char *s, size_t n) {
    for (UnitDomain *d = m->domains; d; d = d->next)
        for (Unit *u = d->units; u; u = u->next)
            if (strlen(u->name) == n && memcmp(u->name, s, n) == 0) return u;
    return nullptr;
}

// A resolved name: its factor to SI, the unit it ends in (null for degC or degK resolved without a
// file unit), and its exponent in each dimension.
struct Resolved {
    double factor = 1.0;
    Unit *unit = nullptr;
    int exponents[VKR_UNIT_DIMENSIONS] = {};
};

// Copies the exponents of u's domain into e, or zeros when u or its domain is null.
void exponentsOf(const Unit *u, int *e) {
    for (int k = 0; k < VKR_UNIT_DIMENSIONS; ++k) e[k] = u && u->domain ? u->domain->exponents[k] : 0;
}

// Resolves a name and all its parts once each: trying every prefix and
// every split afresh would take time exponential in the name's length.
class NameResolver {
public:
    // Both tables hold (n+1)^2 entries, one per substring [i, j); names are at most
    // kMaxComposedName long, so a table has at most 129*129 entries.
    NameResolver(const UnitsManager *m, const std::string &name)
        : m_(m), s_(name), n_(name.size()), state_((n_ + 1) * (n_ + 1), 0), memo_((n_ + 1) * (n_ + 1)) {}

    // Resolves the whole name [0, n) and copies its result out; out is untouched on failure.
    bool resolve(Resolved *out) {
        if (!resolve(0, n_)) return false;
        *out = memo_[0 * (n_ + 1) + n_];
        return true;
    }

private:
    // Each substring is computed at most once; the state records failures too, so a part that
    // cannot resolve is not retried by other splits.
    bool resolve(size_t i, size_t j) {
        size_t key = i * (n_ + 1) + j;
        if (state_[key]) return state_[key] == 1;
        Resolved r;
        bool ok = compute(i, j, &r);
        memo_[key] = r;
        state_[key] = ok ? 1 : 2;
        return ok;
    }
    const Resolved &at(size_t i, size_t j) const { return memo_[i * (n_ + 1) + j]; }

    // Resolves the substring [i, j) and multiplies its factor by a prefix value, leaving its unit
    // and exponents as they are.
    bool scaled(size_t i, size_t j, double by, Resolved *r) {
        if (!resolve(i, j)) return false;
        *r = at(i, j);
        r->factor *= by;
        return true;
    }

    // Attempts run in order: the substring as a file unit, "da" for ten, a one-letter prefix, then
    // every split into two resolved parts. For "km" with "m" in the file but not "km", 'k' gives
    // the factor of "m" times 1e3.
    bool compute(size_t i, size_t j, Resolved *r) {
        const char *s = s_.c_str() + i;
        size_t len = j - i;
        if (Unit *u = unitOf(m_, s, len)) {
            r->factor = u->factor;
            r->unit = u;
            exponentsOf(u, r->exponents);
            return true;
        }
        // A single character that is no unit has no prefix or split left to try.
        if (len <= 1) return false;
        // "da" is tried before the single 'd', so a name starting "da" means ten when its rest
        // resolves; otherwise 'd' as deci is tried below.
        if (len >= 3 && s[0] == 'd' && s[1] == 'a' && scaled(i + 2, j, 10.0, r)) return true;
        double by = 0.0;
        switch (s[0]) {
        case 'T': by = 1e12; break;
        case 'G': by = 1e9; break;
        case 'M': by = 1e6; break;
        case 'k': by = 1e3; break;
        // A name starting "hr" never takes the hecto prefix and goes straight to the splits.
        case 'h': by = s[1] == 'r' ? 0.0 : 1e2; break;
        case 'p': by = 1e-12; break;
        case 'n': by = 1e-9; break;
        case 'c': by = 1e-2; break;
        case 'm': by = 1e-3; break;
        case 'u': by = 1e-6; break;
        // A name starting with 'd' ends in this case: degC and degK, else deci, and no split is
        // tried when deci fails.
        case 'd':
            if (len == 4 && (memcmp(s, "degC", 4) == 0 || memcmp(s, "degK", 4) == 0)) {
                // Temperatures the file does not name: a kelvin's dimensions.
                r->factor = 1.0;
                r->unit = nullptr;
                exponentsOf(unitOf(m_, "K", 1), r->exponents);
                return true;
            }
            return scaled(i + 1, j, 0.1, r);
        default: break;
        }
        // by stays 0 for letters that are no prefix, so those names go on to the splits.
        if (by != 0.0 && scaled(i + 1, j, by, r)) return true;
        // k runs from j-1 down, so the right part starts shortest: "Nm" first tries "N" with "m".
        // The first split whose two parts both resolve wins; factors multiply, exponents add, and
        // the unit is the right part's.
        for (size_t k = j - 1; k > i; --k) {
            if (resolve(i, k) && resolve(k, j)) {
                const Resolved &left = at(i, k), &right = at(k, j);
                r->factor = left.factor * right.factor;
                r->unit = right.unit;
                for (int d = 0; d < VKR_UNIT_DIMENSIONS; ++d)
                    r->exponents[d] = left.exponents[d] + right.exponents[d];
                return true;
            }
        }
        return false;
    }

    const UnitsManager *m_;
    std::string s_;
    size_t n_;
    std::vector<unsigned char> state_;  // 0 not yet, 1 resolved, 2 not
    std::vector<Resolved> memo_;
};

// A name of the file is used as it stands; any other name of one character, or longer than
// kMaxComposedName, fails without a search.
bool resolveName(const char *name, Resolved *r) {
    const UnitsManager *m = manager();
    if (Unit *u = GetUnit(m, name)) {
        r->factor = u->factor;
        r->unit = u;
        exponentsOf(u, r->exponents);
        return true;
    }
    size_t n = strlen(name);
    if (n <= 1 || n > kMaxComposedName) return false;
    NameResolver resolver(m, name);
    return resolver.resolve(r);
}

// Only an optional sign followed by decimal digits counts, so "1.5" is no number piece and later
// fails as a token; s must not be empty.
bool isNumberPiece(const std::string &s) {
    size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
    if (i == s.size()) return false;
    for (; i < s.size(); ++i)
        if (!isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

// An empty string counts as all letters; the pieces passed here are never empty.
bool allLetters(const std::string &s) {
    for (char c : s)
        if (!isalpha(static_cast<unsigned char>(c))) return false;
    return true;
}

// Characters that end a piece of a unit expression; everything else, signs and dots included,
// stays inside a piece.
bool isCut(char c) { return c == '*' || c == '/' || c == '(' || c == ')'; }

// A stored expression, freed with its holder.
struct Stored {
    // -1 means no expression; any other handle is freed by expfree_ when the holder leaves scope,
    // on every return of GetConvFactAndBase.
    int handle = -1;
    Stored() = default;
    Stored(const Stored &) = delete;
    Stored &operator=(const Stored &) = delete;
    ~Stored() {
        if (handle >= 0) expfree_(&handle);
    }
};

// The two units' domains hold both or are tied by a reference conversion.
bool commonDomain(const UnitsManager *m, const char *u1, const char *u2) {
    // True as soon as one domain holds units of both names, each found with GetDomainUnit; no
    // reference conversion is followed here.
    for (UnitDomain *d = m->domains; d; d = d->next)
        if (GetDomainUnit(d, u1) && GetDomainUnit(d, u2)) return true;
    return false;
}

// A unit of factor 0 converts every value to the same one: no conversion
// into it exists.
bool nullFactor(double factor, const char *unit) {
    // Tested before the factor is used as a divisor in GetConvFactFromU1toU2.
    if (factor != 0.0) return false;
    vkrfprintf(stderr, "\nNull scale factor to convert unit '%s' to SI units.\n", unit);
    return true;
}

// Factors of units far apart, or prefix chains, can leave the double range:
// such a factor or offset is refused; a usable pair is written out.
int setConversion(const char *u1, const char *u2, double f, double o, double *factor, double *offset) {
    // On refusal factor and offset are left as they were.
    if (!vkr::usableConversion(f, o)) {
        vkrfprintf(stderr, "\nUnable to convert from unit '%s' to unit '%s': factor %g, offset %g.\n", u1, u2, f, o);
        return 0;
    }
    *factor = f;
    *offset = o;
    return 1;
}

}  // namespace

extern "C" {

// Gives only the factor, never an offset; *unit, when asked for, gets the resolved unit, which is
// null for degC or degK resolved without a file unit.
int GetConvFactForToken(const char *name, double *factor, Unit **unit) {
    Resolved r;
    if (!name || !resolveName(name, &r)) return 0;
    *factor = r.factor;
    if (unit) *unit = r.unit;
    return 1;
}

int GetConvFactAndBase(const char *expression, double *factor, double *offset,
                       int exponents[VKR_UNIT_DIMENSIONS]) {
    if (!expression) return 0;
    const UnitsManager *m = manager();
    // A unit of the file keeps its own offset; an expression built from pieces below always gets
    // offset 0.
    if (Unit *u = GetUnit(m, expression)) {
        *factor = u->factor;
        *offset = u->offset;
        exponentsOf(u, exponents);
        return 1;
    }
    // Names in order of first appearance; numbers stand in the expression
    // as names of their own with no dimension.
    std::vector<std::string> names;
    std::vector<Resolved> resolved;
    std::vector<double> numbers;
    std::string text;
    // Splits at cut characters: "2*km/h" becomes the text "n_0*km/h", with names km and h and the
    // number 2.
    const char *p = expression;
    while (*p) {
        if (isCut(*p)) {
            text += *p++;
            continue;
        }
        const char *start = p;
        while (*p && !isCut(*p)) ++p;
        std::string piece(start, static_cast<size_t>(p - start));
        double number = 0.0;
        // A number past the double range is no number: an invalid token.
        if (isNumberPiece(piece) && vkr::num::real(piece, &number) == vkr::num::Kind::number) {
            text += "n_" + std::to_string(numbers.size());
            numbers.push_back(number);
            continue;
        }
        text += piece;
        // A name seen before adds no token, so "m*m" has one token m used twice.
        bool known = false;
        for (const std::string &n : names) known = known || n == piece;
        if (!known) names.push_back(piece);
    }
    // An expression of numbers only, such as "2*3", has no name and is refused.
    if (names.empty()) {
        vkrfprintf(stderr, "\nUnable to extract any token from '%s'", expression);
        return 0;
    }
    // Each name must be letters only and must resolve, with prefixes and splits; the first failure
    // ends the call.
    for (const std::string &n : names) {
        Resolved r;
        if (!allLetters(n)) {
            vkrfprintf(stderr, "\nToken '%s' is invalid in expression: '%s'", n.c_str(), expression);
            return 0;
        }
        if (!resolveName(n.c_str(), &r)) {
            vkrfprintf(stderr, "\nUnable to find conversion factor for token '%s'", n.c_str());
            return 0;
        }
        resolved.push_back(r);
    }
    // Tokens are the names in first-appearance order, then n_0, n_1 and so on; values follow the
    // same order, the names' factors and then the numbers.
    std::vector<std::string> tokenNames = names;
    for (size_t i = 0; i < numbers.size(); ++i) tokenNames.push_back("n_" + std::to_string(i));
    std::vector<const char *> tokens;
    std::vector<double> values;
    for (const std::string &t : tokenNames) tokens.push_back(t.c_str());
    for (const Resolved &r : resolved) values.push_back(r.factor);
    for (double v : numbers) values.push_back(v);
    Stored e;
    // Parses the rebuilt text over those tokens; a handle below 0 means it did not parse.
    e.handle = CheckExpressionQuietly(nullptr, text.c_str(), static_cast<int>(tokens.size()),
                                      tokens.data(), 1);
    if (e.handle < 0) {
        vkrfprintf(stderr, "\nUnable to parse expression '%s'", expression);
        return 0;
    }
    double value = 0.0;
    // value is the expression evaluated with each name replaced by its factor; a failed evaluation
    // only prints a message.
    if (!expeval_(&e.handle, values.data(), &value))
        vkrfprintf(stderr, "\nUnable to evaluate expression '%s'", expression);
    // For each dimension, every name's token gets its exponent in that dimension and every number
    // token 0, and EvaluateUnitPowers gives the whole expression's exponent in it from the parsed
    // handle.
    std::vector<int> powers(tokens.size(), 0);
    int result[VKR_UNIT_DIMENSIONS];
    for (int d = 0; d < VKR_UNIT_DIMENSIONS; ++d) {
        for (size_t k = 0; k < resolved.size(); ++k) powers[k] = resolved[k].exponents[d];
        if (!EvaluateUnitPowers(e.handle, powers.data(), &result[d])) {
            vkrfprintf(stderr, "\nUnable to evaluate expression '%s'", expression);
            return 0;
        }
    }
    *factor = value;
    *offset = 0.0;
    // The outputs are written only here, so every failure above leaves them as they were.
    memcpy(exponents, result, sizeof result);
    return 1;
}

// The exponents are computed and then dropped.
int GetConvFact(const char *expression, double *factor, double *offset) {
    int exponents[VKR_UNIT_DIMENSIONS];
    return GetConvFactAndBase(expression, factor, offset, exponents);
}

int GetConvFactFromU1toU2(const char *u1, const char *u2, double *factor, double *offset) {
    if (!u1 || !u2) return 0;
    const UnitsManager *m = manager();
    Unit *a = GetUnit(m, u1), *b = GetUnit(m, u2);
    // Two units of the file that share no domain are converted through the reference of u1's side;
    // otherwise both are resolved as expressions and must have equal exponents.
    if (a && b && !commonDomain(m, u1, u2)) {
        // ref is u1 itself when it is its domain's base unit, else that domain's base unit, which
        // may be null.
        const Unit *ref = a->base ? a : a->domain->base;
        Unit *r = ref && ref->referenceName && ref->referenceName[0]
                      ? GetDomainUnit(b->domain, ref->referenceName)
                      : nullptr;
        if (!r) {
            vkrfprintf(stderr, "Unit domains '%s' and '%s' are not compatible.\n", a->domain->name,
                       b->domain->name);
            return 0;
        }
        if (nullFactor(b->factor, u2)) return 0;
        // A value v of u1 becomes v*fa+oa in SI of its domain, then times rf plus ro through the
        // reference conversion, then minus ob and over fb into u2; so f = fa*rf/fb and o =
        // (rf*oa+ro-ob)/fb.
        const double f = a->factor * ref->referenceFactor / b->factor;
        const double o = (ref->referenceFactor * a->offset + ref->referenceOffset - b->offset) / b->factor;
        return setConversion(u1, u2, f, o, factor, offset);
    }
    double f1 = 1.0, o1 = 0.0, f2 = 1.0, o2 = 0.0;
    int e1[VKR_UNIT_DIMENSIONS], e2[VKR_UNIT_DIMENSIONS];
    // Either side failing ends the call with this message, after any message of its own.
    if (!GetConvFactAndBase(u1, &f1, &o1, e1) || !GetConvFactAndBase(u2, &f2, &o2, e2)) {
        vkrfprintf(stderr, "\nUnable to convert from unit '%s' to unit '%s'\n", u1, u2);
        return 0;
    }
    // The exponents must match in every dimension, so "m" to "s" is refused even when both
    // resolve.
    if (memcmp(e1, e2, sizeof e1) != 0) {
        vkrfprintf(stderr, "\nUnits '%s' and '%s' seem to be incompatible. Conversion impossible.\n", u1,
                   u2);
        return 0;
    }
    if (nullFactor(f2, u2)) return 0;
    // From v*f1+o1 = w*f2+o2 follows w = v*f1/f2 + (o1-o2)/f2; with "km" at factor 1000 and "m" at
    // factor 1 this gives factor 1000 and offset 0.
    return setConversion(u1, u2, f1 / f2, (o1 - o2) / f2, factor, offset);
}

// Identical strings count as homogeneous even when the file lacks them; otherwise one domain must
// hold both.
int AreUnitsHomogeneous(const char *u1, const char *u2) {
    if (!u1 || !u2) return 0;
    if (strcmp(u1, u2) == 0) return 1;
    return commonDomain(manager(), u1, u2) ? 1 : 0;
}

// The token ends at '*', '/', '+' or at a '-' that neither starts "->" nor follows an 'e':
// "1e-3*x" gives 4 and "a->b-c" gives 4. text must not be null.
int GetNextToken(const char *text, int *length) {
    int n = 0;
    for (; text[n]; ++n) {
        char c = text[n];
        if (c == '*' || c == '/' || c == '+') break;
        if (c == '-' && text[n + 1] != '>' && !(n > 0 && text[n - 1] == 'e')) break;
    }
    if (length) *length = n;
    return n;
}

// pattern holds one '#': text must start with what precedes it, and the seed runs to the last
// occurrence of what follows it, or to the text's end when nothing does, dropping any text after.
// Pattern "x_#_y" on "x_ab_y" finds "_y" at 4, so part is "ab".
int ExtractSeedFromExpression(const char *text, const char *pattern, char *part) {
    if (!text || !pattern || !part) return 0;
    const char *hash = strchr(pattern, '#');
    if (!hash) return 0;
    std::string prefix(pattern, static_cast<size_t>(hash - pattern)), suffix = hash + 1;
    std::string s = text;
    if (s.compare(0, prefix.size(), prefix) != 0) return 0;
    size_t end = suffix.empty() ? s.size() : s.rfind(suffix);
    // A suffix that is absent, or found only inside the prefix, gives 0 and leaves part as it was.
    if (end == std::string::npos || end < prefix.size()) return 0;
    std::string seed = s.substr(prefix.size(), end - prefix.size());
    memcpy(part, seed.c_str(), seed.size() + 1);
    return 1;
}

}  // extern "C"
