// The component type catalogue: what the generator knows of each type.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace modelgen {

enum class Domain { Hyd, Mech, Rot, Sig };
enum class Qty { P, Q, Vol, V, X, A, F, W, T, S };

const char *domainName(Domain d);
const char *qtyName(Qty q);

struct PortDef {
    std::string name;
    Domain domain;
    std::vector<std::pair<Qty, int>> gives;   // quantity, own variable
    std::vector<Qty> takes;
};

// An operand of an inline form or an argument: an own variable or what the
// neighbour at a port gives.
struct Ref {
    bool isPort = false;
    int var = -1;        // own variable index
    int port = -1;       // port index
    Qty qty = Qty::P;
};

enum class VarKind { Calc, State, Disc, Fixed, Macro, Inline };

// Inline forms, in the order the audit reports them.
enum class Form { Copy, Neg, Sum2, RealParam, Mul, Diff, GainOffset, StoreSpring, StoreMul, Sum3, Gain };
constexpr int kFormCount = 11;
const char *formName(Form f);

struct VarDef {
    std::string name;
    bool hidden = false;          // flag 0 in the variable table
    VarKind kind = VarKind::Calc;
    int macro = -1;               // VarKind::Macro
    Form form = Form::Copy;       // VarKind::Inline
    std::vector<Ref> ops;         // inline operands
    std::vector<int> reals;       // inline real-parameter operands (slice positions)
    int condParam = -1;           // present only when int parameter condParam
    std::vector<int> condValues;  //   has one of these values
};

enum class ArgKind { Var, Port, Pair, Zero, Scratch, Real, Int, Text, RealStore, IntStore, Flag, Time };

struct Arg {
    ArgKind kind;
    Ref ref;             // Var and Port
    bool unread = false; // handed over, not read
};

struct FuncDef {
    bool present = false;
    int macro = -1;      // value functions: their number
    int target = -1;     // value functions: the variable they return
    std::vector<Arg> args;
};

struct TypeDef {
    std::string code;
    std::string lower;            // function-name stem
    bool first = false;
    bool printOnly = false;
    std::vector<std::string> reals, ints, texts;
    std::vector<int> intDefaults; // per int parameter, or kNoDefault
    int realStore = 0, intStore = 0;
    std::vector<PortDef> ports;
    std::vector<VarDef> vars;
    FuncDef init, calc;
    std::vector<FuncDef> macros;  // in call order
    int line = 0;                 // in the catalogue text

    int portIndex(const std::string &name) const;
    int varIndex(const std::string &name) const;
    // Whether the initialisation takes the volume at a port, the slot that
    // clears a volume the generator supplies.
    bool initTakesVolume(int port) const;
};

constexpr int kNoDefault = -2147483647 - 1;

struct Catalogue {
    std::vector<TypeDef> types;
    std::map<std::string, int> byCode;
    const TypeDef *find(const std::string &code) const;
};

// Parses catalogue text; throws std::runtime_error naming the line.
Catalogue parseCatalogue(const std::string &text);

// The built-in catalogue (parsed once).
const Catalogue &builtinCatalogue();

}  // namespace modelgen

namespace modelgen {

// A whole decimal integer, as the catalogue, the circuits and the counts
// files write them; false for anything else or out of range.
bool parseInteger(const std::string &s, long &out);

// What an argument is to a calculation or value function of its type: a
// variable the function produces, and a state whose derivative slot comes
// right after it (calculations only: a value function reads a state through
// its variable alone). The initialisation has neither.
bool argIsOutput(const TypeDef &t, const FuncDef &f, const Arg &a);
bool argBringsDerivative(const TypeDef &t, const FuncDef &f, const Arg &a);

// Whether variable `var` exists for an instance whose int parameters are
// `ints` (a conditional variable follows its option).
bool varPresent(const TypeDef &t, int var, const std::vector<int> &ints);

// The int parameters an instance has when nothing fixes them: the declared
// defaults. Throws when a conditional variable depends on one without a
// default.
std::vector<int> defaultInts(const TypeDef &t);

}  // namespace modelgen
