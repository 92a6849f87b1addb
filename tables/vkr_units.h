// The unit manager: the domains and units of the units file "VKR.units",
// and the factor and offset that convert a value from one unit (or product
// and quotient of units, with decimal prefixes) to another:
//     value in u2 = value in u1 * factor + offset.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define VKR_UNIT_DIMENSIONS 7

typedef struct Unit Unit;
typedef struct UnitDomain UnitDomain;

struct UnitDomain {
    char *name;                           // the '#' line, cut before its '['
    int exponents[VKR_UNIT_DIMENSIONS];
    Unit *units;                          // in file order
    Unit *marked;                         // the unit written between angle brackets
    Unit *base;                           // the unit of the line after the '#' line
    UnitDomain *next;
};

struct Unit {
    char *name;
    UnitDomain *domain;
    char *conversion;         // as written; "" when none
    double factor;            // SI value = value * factor + offset
    double offset;
    int marked;
    int base;
    Unit *preferred;          // link to the preferred unit, or NULL
    char *preferredName;      // own name, the name after "=>", or ""
    char *referenceName;      // base units tied to another domain; else "" or NULL
    double referenceFactor;   // value in the reference unit = value * factor + offset
    double referenceOffset;
    Unit *next;
};

typedef struct UnitsManager {
    char *installDir;         // "$VKR"
    char *fileName;           // "VKR.units"
    UnitDomain *domains;      // in file order
} UnitsManager;

UnitsManager *InitUnitsManager(const char *installDir);
void FreeAllUnitStuff(int status, int arg);

int GetConvFactFromU1toU2(const char *u1, const char *u2, double *factor, double *offset);
int GetConvFactAndBase(const char *expression, double *factor, double *offset,
                       int exponents[VKR_UNIT_DIMENSIONS]);
int GetConvFact(const char *expression, double *factor, double *offset);
int AreUnitsHomogeneous(const char *u1, const char *u2);
int GetConvFactForToken(const char *name, double *factor, Unit **unit);

Unit *GetUnit(const UnitsManager *manager, const char *name);
Unit *GetDomainUnit(const UnitDomain *domain, const char *name);
const char *GetPreferredUnitName(const UnitsManager *manager, const char *name);
const char *GetConversionString(const Unit *unit);

// Conversion text of a unit line ("*1e5", "/3.6", "+273.15", "*1.8+32"):
// 1 when it is not the identity, 0 for factor 1 and offset 0, -1 refused.
int ExtractConvFact(const char *text, double *factor, double *offset);
int GetNextToken(const char *text, int *length);
// part needs room for the text.
int ExtractSeedFromExpression(const char *text, const char *pattern, char *part);

int ReadUnitsFile(UnitsManager *manager);
void SetPreferredDomainLinks(UnitsManager *manager);

#ifdef __cplusplus
}

#include <cmath>

namespace vkr {
// A factor of zero makes every value the offset, and back no value at all;
// one of no finite size, or such an offset, makes no value at all.
inline bool usableConversion(double factor, double offset) {
    return factor != 0.0 && std::isfinite(factor) && std::isfinite(offset);
}
}  // namespace vkr
#endif
