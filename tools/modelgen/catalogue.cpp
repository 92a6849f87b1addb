/*
 * Parses the component-type catalogue text into a Catalogue and provides the lookups and helpers
 * used on its types. The Parser reads line by line, drops '#' comments, starts a type at each
 * "type" line and checks parameter and stores lines at once. Port and var names are declared
 * immediately but their remaining words, with init, calc, macro and order lines, wait in pending_
 * until finish() resolves them when the next type starts or the text ends, so any line may refer
 * to any port or variable of its type. finish() then checks the function argument lists, the
 * value-function order, that each variable is written or initialised, and that read port volumes
 * have an initialisation slot.
 */
#include "tools/modelgen/catalogue.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <sstream>
#include <stdexcept>

#include "runtime/vkr_numtext.h"

namespace modelgen {

// The built-in catalogue text, parsed once by builtinCatalogue.
extern const char kCatalogueText[];

namespace {

struct QtyInfo {
    const char *name;
    Qty qty;
    Domain domain;
};

// The single table of quantity words with their Qty and domain, used by parseQty, qtyName and
// qtyDomain; words match case-sensitively.
const QtyInfo kQtys[] = {
    {"p", Qty::P, Domain::Hyd},  {"q", Qty::Q, Domain::Hyd},  {"vol", Qty::Vol, Domain::Hyd},
    {"v", Qty::V, Domain::Mech}, {"x", Qty::X, Domain::Mech}, {"a", Qty::A, Domain::Mech},
    {"f", Qty::F, Domain::Mech}, {"w", Qty::W, Domain::Rot},  {"T", Qty::T, Domain::Rot},
    {"s", Qty::S, Domain::Sig},
};

Domain qtyDomain(Qty q)
{
    for (const auto &i : kQtys)
        if (i.qty == q) return i.domain;
    // Returned only for a Qty that has no entry in kQtys.
    return Domain::Sig;
}

bool parseQty(const std::string &s, Qty &out)
{
    for (const auto &i : kQtys)
        if (s == i.name) {
            out = i.qty;
            return true;
        }
    return false;
}

bool parseDomain(const std::string &s, Domain &out)
{
    static const std::pair<const char *, Domain> names[] = {
        {"hyd", Domain::Hyd}, {"mech", Domain::Mech}, {"rot", Domain::Rot}, {"sig", Domain::Sig}};
    for (const auto &[n, d] : names)
        if (s == n) {
            out = d;
            return true;
        }
    return false;
}

// Splits on whitespace, so runs of blanks or tabs never yield empty words.
std::vector<std::string> split(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// A letter or underscore first, then letters, digits or underscores, so "2a" and "a-b" are
// refused.
bool isIdent(const std::string &s)
{
    if (s.empty() || !(std::isalpha((unsigned char)s[0]) || s[0] == '_')) return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum((unsigned char)c) || c == '_'; });
}

// Unlike isIdent, a leading digit is allowed, so "1" is a valid port name.
bool isPortName(const std::string &s)
{
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum((unsigned char)c) || c == '_'; });
}

// Parses one catalogue text; messages cite the line in line_, which finish() moves back to each
// deferred line while resolving it.
class Parser {
public:
    explicit Parser(const std::string &text) : text_(text) {}

    // Each type is finished when the next "type" line arrives and the last one after the loop, so
    // a type's checks run only once all its lines are read. The catalogue is moved out, so run is
    // meant to be called once per Parser.
    Catalogue run()
    {
        std::istringstream in(text_);
        std::string line;
        TypeDef *cur = nullptr;
        while (std::getline(in, line)) {
            line_++;
            auto hash = line.find('#');
            if (hash != std::string::npos) line.erase(hash);
            auto w = split(line);
            if (w.empty()) continue;
            if (w[0] == "type") {
                if (cur) finish(*cur);
                cur = startType(w);
                continue;
            }
            // Every non-type statement belongs to the current type, so none may precede the first
            // "type" line.
            if (!cur) fail("statement before the first type");
            statement(*cur, w);
        }
        if (cur) finish(*cur);
        return std::move(cat_);
    }

private:
    [[noreturn]] void fail(const std::string &what) const
    {
        // Messages read "catalogue line N: what", with N from line_.
        throw std::runtime_error("catalogue line " + std::to_string(line_) + ": " + what);
    }

    // The new type's index is stored in byCode before the push, so it equals its position in
    // types. The returned pointer is used only until the next startType, which finishes that type
    // first; that later push_back may move earlier types. seen_ and pending_ are reset so names
    // and deferred lines are per type.
    TypeDef *startType(const std::vector<std::string> &w)
    {
        if (w.size() < 2) fail("type without a code");
        const std::string &code = w[1];
        if (!isIdent(code)) fail("bad type code '" + code + "'");
        if (cat_.byCode.count(code)) fail("type " + code + " declared twice");
        TypeDef t;
        t.code = code;
        t.lower = code;
        for (auto &c : t.lower) c = (char)std::tolower((unsigned char)c);
        t.line = line_;
        for (size_t i = 2; i < w.size(); i++) {
            if (w[i] == "first") t.first = true;
            else if (w[i] == "printonly") t.printOnly = true;
            else fail("unknown type option '" + w[i] + "'");
        }
        cat_.byCode[code] = (int)cat_.types.size();
        cat_.types.push_back(std::move(t));
        seen_.clear();
        pending_.clear();
        return &cat_.types.back();
    }

    // Parameter and variable names share seen_, so a variable may not reuse a parameter name
    // within a type; port names are checked only against other ports.
    void declareName(const std::string &name)
    {
        if (!isIdent(name)) fail("bad name '" + name + "'");
        if (!seen_.insert(name).second) fail("name '" + name + "' declared twice in this type");
    }

    void statement(TypeDef &t, const std::vector<std::string> &w)
    {
        const std::string &k = w[0];
        // Each parameter kind has at most one line, and all parameter lines must precede ports and
        // vars so their names are known when vars are resolved.
        if (k == "real" || k == "int" || k == "text") {
            auto &list = k == "real" ? t.reals : k == "int" ? t.ints : t.texts;
            if (!list.empty()) fail("second '" + k + "' line");
            if (!t.vars.empty() || !t.ports.empty()) fail("parameters must come before ports and variables");
            for (size_t i = 1; i < w.size(); i++) {
                std::string name = w[i];
                // Only int parameters take NAME=VALUE, e.g. "mode=2" gives parameter mode with
                // default 2; without "=" the default stays kNoDefault. intDefaults stays parallel
                // to ints.
                int def = kNoDefault;
                auto eq = name.find('=');
                if (eq != std::string::npos) {
                    if (k != "int") fail("only int parameters take a default");
                    def = parseInt(name.substr(eq + 1));
                    name.erase(eq);
                }
                declareName(name);
                list.push_back(name);
                if (k == "int") t.intDefaults.push_back(def);
            }
        } else if (k == "stores") {
            // Exactly two counts, the RealStore doubles and the IntStore ints, neither negative.
            if (w.size() != 3) fail("stores takes two counts");
            t.realStore = parseInt(w[1]);
            t.intStore = parseInt(w[2]);
            if (t.realStore < 0 || t.intStore < 0) fail("negative store size");
        } else if (k == "port") {
            // The domain is fixed now, but give and take words wait for portLine, because they
            // name variables that may be declared further down.
            pending_.push_back({line_, w});
            PortDef p;
            if (w.size() < 3) fail("port needs a name and a domain");
            p.name = w[1];
            if (!isPortName(p.name)) fail("bad port name '" + p.name + "'");
            if (t.portIndex(p.name) >= 0) fail("port " + p.name + " declared twice");
            if (!parseDomain(w[2], p.domain)) fail("unknown domain '" + w[2] + "'");
            t.ports.push_back(p);
        } else if (k == "var") {
            // Only the name is registered now; attributes are parsed by varLine once every port's
            // quantities are known.
            pending_.push_back({line_, w});
            if (w.size() < 2) fail("var without a name");
            declareName(w[1]);
            VarDef v;
            v.name = w[1];
            t.vars.push_back(v);
        } else if (k == "init" || k == "calc" || k == "macro" || k == "order") {
            // These lines are kept whole and resolved in finish().
            pending_.push_back({line_, w});
        } else {
            fail("unknown statement '" + k + "'");
        }
    }

    // Any word parseInteger refuses fails with the current line.
    int parseInt(const std::string &s) const
    {
        long v = 0;
        if (!parseInteger(s, v)) fail("bad number '" + s + "'");
        return (int)v;
    }

    // A word without '.' names a variable; "port.qty" names a quantity at a port, which must be
    // one that port takes, e.g. "a.p" needs port a to take p.
    Ref ref(const TypeDef &t, const std::string &s) const
    {
        Ref r;
        auto dot = s.find('.');
        if (dot == std::string::npos) {
            r.var = t.varIndex(s);
            if (r.var < 0) fail("unknown variable '" + s + "'");
            return r;
        }
        r.isPort = true;
        r.port = t.portIndex(s.substr(0, dot));
        if (r.port < 0) fail("unknown port in '" + s + "'");
        if (!parseQty(s.substr(dot + 1), r.qty)) fail("unknown quantity in '" + s + "'");
        const auto &takes = t.ports[r.port].takes;
        if (std::find(takes.begin(), takes.end(), r.qty) == takes.end())
            fail("port " + t.ports[r.port].name + " does not take " + qtyName(r.qty));
        return r;
    }

    int realParam(const TypeDef &t, const std::string &s) const
    {
        auto it = std::find(t.reals.begin(), t.reals.end(), s);
        if (it == t.reals.end()) fail("unknown real parameter '" + s + "'");
        return (int)(it - t.reals.begin());
    }

    // Words from index 3 on switch between give and take mode, e.g. "port a hyd give q=flow take
    // p" gives Q from variable flow and takes P. A variable may be given at only one port, every
    // quantity must belong to the port's domain, and no quantity may appear twice on one port.
    void portLine(TypeDef &t, PortDef &p, const std::vector<std::string> &w)
    {
        int mode = 0;  // 1 give, 2 take
        for (size_t i = 3; i < w.size(); i++) {
            if (w[i] == "give") {
                mode = 1;
                continue;
            }
            if (w[i] == "take") {
                mode = 2;
                continue;
            }
            if (mode == 0) fail("expected 'give' or 'take' before '" + w[i] + "'");
            Qty q;
            if (mode == 1) {
                auto eq = w[i].find('=');
                if (eq == std::string::npos) fail("give needs QUANTITY=VARIABLE");
                if (!parseQty(w[i].substr(0, eq), q)) fail("unknown quantity in '" + w[i] + "'");
                int v = t.varIndex(w[i].substr(eq + 1));
                if (v < 0) fail("unknown variable in '" + w[i] + "'");
                for (const auto &o : t.ports)
                    for (const auto &g : o.gives)
                        if (g.second == v) fail("variable " + t.vars[v].name + " given at two ports");
                p.gives.push_back({q, v});
            } else {
                if (!parseQty(w[i], q)) fail("unknown quantity '" + w[i] + "'");
                p.takes.push_back(q);
            }
            if (qtyDomain(q) != p.domain) fail(std::string("quantity ") + qtyName(q) + " is not of domain " + domainName(p.domain));
        }
        std::set<Qty> all;
        for (const auto &g : p.gives)
            if (!all.insert(g.first).second) fail("quantity given twice");
        for (Qty q : p.takes)
            if (!all.insert(q).second) fail("quantity both given and taken, or taken twice");
    }

    // Attributes start after the name; need() checks that enough operand words remain. Only one
    // kind word is allowed, and a var with none keeps VarDef's default kind. For example "var y
    // sum2 a b" makes y an inline Sum2 of a and b.
    void varLine(TypeDef &t, VarDef &v, const std::vector<std::string> &w)
    {
        size_t i = 2;
        auto need = [&](size_t n) {
            if (i + n > w.size()) fail("form '" + w[i - 1] + "' needs " + std::to_string(n) + " operands");
        };
        bool kindSet = false;
        auto setKind = [&](VarKind k) {
            if (kindSet) fail("variable " + v.name + " has two kinds");
            kindSet = true;
            v.kind = k;
        };
        // Each operand form with the number of references it consumes.
        static const std::pair<const char *, std::pair<Form, int>> forms[] = {
            {"copy", {Form::Copy, 1}}, {"neg", {Form::Neg, 1}},   {"sum2", {Form::Sum2, 2}},
            {"sum3", {Form::Sum3, 3}}, {"diff", {Form::Diff, 2}}, {"mul", {Form::Mul, 2}},
            {"spring", {Form::StoreSpring, 2}}, {"storemul", {Form::StoreMul, 2}},
        };
        while (i < w.size()) {
            const std::string k = w[i++];
            bool done = false;
            for (const auto &[name, fn] : forms) {
                if (k != name) continue;
                setKind(VarKind::Inline);
                v.form = fn.first;
                need((size_t)fn.second);
                for (int n = 0; n < fn.second; n++) v.ops.push_back(ref(t, w[i++]));
                done = true;
            }
            if (done) continue;
            if (k == "hidden") {
                v.hidden = true;
            } else if (k == "state" || k == "disc" || k == "fixed") {
                setKind(k == "state" ? VarKind::State : k == "disc" ? VarKind::Disc : VarKind::Fixed);
            } else if (k == "macro") {
                setKind(VarKind::Macro);
                need(1);
                v.macro = parseInt(w[i++]);
                if (v.macro < 0 || v.macro > 2) fail("value functions are numbered 0 to 2");
            } else if (k == "param") {
                setKind(VarKind::Inline);
                v.form = Form::RealParam;
                need(1);
                v.reals.push_back(realParam(t, w[i++]));
            } else if (k == "gain") {
                setKind(VarKind::Inline);
                v.form = Form::Gain;
                need(2);
                v.reals.push_back(realParam(t, w[i++]));
                v.ops.push_back(ref(t, w[i++]));
            } else if (k == "gainoff") {
                setKind(VarKind::Inline);
                v.form = Form::GainOffset;
                need(3);
                v.ops.push_back(ref(t, w[i++]));
                v.reals.push_back(realParam(t, w[i++]));
                v.reals.push_back(realParam(t, w[i++]));
            } else if (k == "if") {
                // "if PARAM=VALUES" makes the variable present only for the listed values, e.g.
                // "mode=1,3" stores mode's index with values 1 and 3.
                need(1);
                const std::string &c = w[i++];
                auto eq = c.find('=');
                if (eq == std::string::npos) fail("condition needs PARAM=VALUES");
                auto it = std::find(t.ints.begin(), t.ints.end(), c.substr(0, eq));
                if (it == t.ints.end()) fail("condition on an unknown int parameter");
                v.condParam = (int)(it - t.ints.begin());
                std::string vals = c.substr(eq + 1);
                size_t start = 0;
                while (start <= vals.size()) {
                    auto comma = vals.find(',', start);
                    if (comma == std::string::npos) comma = vals.size();
                    v.condValues.push_back(parseInt(vals.substr(start, comma - start)));
                    start = comma + 1;
                }
            } else {
                fail("unknown variable attribute '" + k + "'");
            }
        }
        // Store forms read RealStore doubles, so the type's stores line must provide them; this
        // runs only after the stores line has been seen.
        if (v.form == Form::StoreSpring && t.realStore < 2) fail("spring form needs two RealStore doubles");
        if (v.form == Form::StoreMul && t.realStore < 1) fail("storemul form needs a RealStore double");
    }

    // Resolves an init, calc or macro argument list starting at word from. A leading '~' marks an
    // argument as unread. For init every array must come before the first value, and for calc and
    // macro every value before the first array; each array appears at most once in the REAL, INT,
    // TEXT, RS, IS, FLAG, TIME order. For example "calc x y REAL RS" passes for a type with reals
    // and a RealStore, while "calc REAL x" fails.
    FuncDef funcLine(TypeDef &t, const std::vector<std::string> &w, size_t from, const char *what)
    {
        FuncDef f;
        f.present = true;
        bool isInit = std::string(what) == "init";
        bool isMacro = std::string(what) == "macro";
        // Arrays must come in this order, each exactly where declared.
        static const ArgKind order[] = {ArgKind::Real, ArgKind::Int, ArgKind::Text, ArgKind::RealStore,
                                        ArgKind::IntStore, ArgKind::Flag, ArgKind::Time};
        int lastArray = -1;
        for (size_t i = from; i < w.size(); i++) {
            std::string s = w[i];
            Arg a{};
            if (!s.empty() && s[0] == '~') {
                a.unread = true;
                s.erase(0, 1);
            }
            static const std::pair<const char *, ArgKind> words[] = {
                {"REAL", ArgKind::Real},   {"INT", ArgKind::Int},  {"TEXT", ArgKind::Text},
                {"RS", ArgKind::RealStore}, {"IS", ArgKind::IntStore}, {"FLAG", ArgKind::Flag},
                {"TIME", ArgKind::Time},   {"pair", ArgKind::Pair}, {"0", ArgKind::Zero},
                {"scratch", ArgKind::Scratch}};
            bool word = false;
            for (const auto &[n, k] : words)
                if (s == n) {
                    a.kind = k;
                    word = true;
                }
            if (!word) {
                a.ref = ref(t, s);
                a.kind = a.ref.isPort ? ArgKind::Port : ArgKind::Var;
            }
            // pos is 7 for any argument that is not an array.
            int pos = int(std::find(std::begin(order), std::end(order), a.kind) - std::begin(order));
            if (pos < 7) {
                if (pos <= lastArray) fail(std::string(what) + ": arrays out of order or repeated");
                lastArray = pos;
            } else if (isInit) {
                lastArray = 7;  // initial values close the arrays
            } else if (lastArray >= 0) {
                fail(std::string(what) + ": '" + s + "' after the arrays");
            }
            if (isInit && (a.kind == ArgKind::Pair || a.kind == ArgKind::Flag || a.kind == ArgKind::Time))
                fail("init takes no pair, FLAG or TIME");
            if (!isInit && (a.kind == ArgKind::Zero || a.kind == ArgKind::Scratch))
                fail(std::string(what) + " takes no 0 or scratch");
            if (isMacro && (a.kind == ArgKind::Pair || a.kind == ArgKind::Time))
                fail("value functions take no pair or TIME");
            if (isInit && a.kind == ArgKind::Port && a.ref.qty != Qty::Vol)
                fail("init takes only port volumes");
            if (isInit && a.kind == ArgKind::Var) {
                VarKind k = t.vars[a.ref.var].kind;
                if (k != VarKind::State && k != VarKind::Disc && k != VarKind::Fixed)
                    fail("init takes initial values of states, discrete states and fixed variables only");
            }
            // Zeros (power-pair placeholders) close the list.
            if (a.kind != ArgKind::Zero && !f.args.empty() && f.args.back().kind == ArgKind::Zero)
                fail("init zeros must close the list");
            f.args.push_back(a);
        }
        // Every declared array present.
        auto has = [&](ArgKind k) {
            return std::any_of(f.args.begin(), f.args.end(), [k](const Arg &a) { return a.kind == k; });
        };
        // REAL, INT, TEXT, RS and IS must appear exactly when the type has the matching parameters
        // or store, while FLAG and TIME stay optional.
        if (has(ArgKind::Real) != !t.reals.empty()) fail(std::string(what) + ": REAL must appear exactly when the type has real parameters");
        if (has(ArgKind::Int) != !t.ints.empty()) fail(std::string(what) + ": INT must appear exactly when the type has int parameters");
        if (has(ArgKind::Text) != !t.texts.empty()) fail(std::string(what) + ": TEXT must appear exactly when the type has text parameters");
        if (has(ArgKind::RealStore) != (t.realStore > 0)) fail(std::string(what) + ": RS must appear exactly when the type has a RealStore");
        if (has(ArgKind::IntStore) != (t.intStore > 0)) fail(std::string(what) + ": IS must appear exactly when the type has an IntStore");
        return f;
    }

    // Ports are resolved before vars so that refs in var lines see each port's take list, and
    // functions last since they check variable kinds. pending_ keeps declaration order, so portNo
    // and varNo match the order ports and vars were pushed.
    void finish(TypeDef &t)
    {
        const int resume = line_;
        // Ports and variables are declared first (names), then resolved, so
        // that any line may refer to any variable or port of the type.
        size_t portNo = 0, varNo = 0;
        for (auto &[ln, w] : pending_)
            if (w[0] == "port") {
                line_ = ln;
                portLine(t, t.ports[portNo++], w);
            }
        for (auto &[ln, w] : pending_)
            if (w[0] == "var") {
                line_ = ln;
                varLine(t, t.vars[varNo++], w);
            }
        std::vector<int> order;
        std::vector<FuncDef> macros(3);
        for (auto &[ln, w] : pending_) {
            line_ = ln;
            if (w[0] == "init" || w[0] == "calc") {
                FuncDef &f = w[0] == "init" ? t.init : t.calc;
                if (f.present) fail("second '" + w[0] + "' line");
                f = funcLine(t, w, 1, w[0].c_str());
            } else if (w[0] == "macro") {
                if (w.size() < 3) fail("macro needs a number and a target");
                int k = parseInt(w[1]);
                if (k < 0 || k > 2) fail("value functions are numbered 0 to 2");
                if (macros[k].present) fail("value function " + w[1] + " declared twice");
                macros[k] = funcLine(t, w, 3, "macro");
                macros[k].macro = k;
                macros[k].target = t.varIndex(w[2]);
                if (macros[k].target < 0) fail("unknown target '" + w[2] + "'");
                const VarDef &tv = t.vars[macros[k].target];
                if (tv.kind != VarKind::Macro || tv.macro != k) fail("target " + tv.name + " is not declared 'macro " + w[1] + "'");
            } else if (w[0] == "order") {
                if (!order.empty()) fail("second 'order' line");
                for (size_t i = 1; i < w.size(); i++) order.push_back(parseInt(w[i]));
            }
        }
        // Checks on the type as a whole are reported at its "type" line.
        line_ = t.line;
        if (!t.init.present) fail("type " + t.code + " has no init line");
        // Without an order line the value functions run in ascending number, e.g. macros 0 and 2
        // give [0, 2]; "order 2 0" gives [2, 0].
        if (order.empty())
            for (int k = 0; k < 3; k++)
                if (macros[k].present) order.push_back(k);
        std::set<int> used;
        for (int k : order) {
            if (k < 0 || k > 2 || !macros[k].present || !used.insert(k).second) fail("bad value-function order");
            t.macros.push_back(macros[k]);
        }
        // Each declared value function must appear in the order exactly once.
        if (used.size() != (size_t)std::count_if(macros.begin(), macros.end(), [](const FuncDef &f) { return f.present; }))
            fail("order leaves out a value function");
        if (!t.macros.empty() && !t.calc.present) fail("value functions need a calculation");
        if (t.printOnly && !t.calc.present) fail("printonly needs a calculation");

        auto inArgs = [](const FuncDef &f, int var) {
            return std::any_of(f.args.begin(), f.args.end(),
                               [var](const Arg &a) { return a.kind == ArgKind::Var && a.ref.var == var; });
        };
        // Each calc variable must be an argument of calc, each macro variable the target or an
        // argument of its value function, and each state, discrete or fixed variable an argument
        // of init; inline variables may not use themselves.
        for (int i = 0; i < (int)t.vars.size(); i++) {
            const VarDef &v = t.vars[i];
            switch (v.kind) {
            case VarKind::Calc:
                if (!t.calc.present || !inArgs(t.calc, i)) fail("variable " + v.name + " is written by no function");
                break;
            case VarKind::Macro: {
                bool found = false;
                for (const auto &m : t.macros)
                    if (m.macro == v.macro && (m.target == i || inArgs(m, i))) found = true;
                if (!found) fail("variable " + v.name + " is not handed to value function " + std::to_string(v.macro));
                break;
            }
            case VarKind::State:
            case VarKind::Disc:
            case VarKind::Fixed:
                if (!inArgs(t.init, i)) fail("initial value of " + v.name + " not handed to the initialisation");
                break;
            case VarKind::Inline:
                for (const Ref &r : v.ops)
                    if (!r.isPort && r.var == i) fail("variable " + v.name + " computed from itself");
                break;
            }
            if (v.condParam >= 0 && (v.kind == VarKind::Inline || v.kind == VarKind::Fixed))
                fail("conditional variables must be states or written by a function");
        }
        // A port volume that is read must have an initialisation slot, which
        // clears it when the generator has to supply it.
        auto readsVol = [&](int port) {
            auto refs = [port](const Ref &r) { return r.isPort && r.port == port && r.qty == Qty::Vol; };
            for (const auto &v : t.vars)
                for (const Ref &r : v.ops)
                    if (refs(r)) return true;
            auto fn = [&](const FuncDef &f) {
                return std::any_of(f.args.begin(), f.args.end(), [&](const Arg &a) { return a.kind == ArgKind::Port && refs(a.ref); });
            };
            if (fn(t.calc)) return true;
            for (const auto &m : t.macros)
                if (fn(m)) return true;
            return false;
        };
        // Volume reads by inline variables, calc or value functions all require a port volume
        // argument in init.
        for (int p = 0; p < (int)t.ports.size(); p++) {
            if (!readsVol(p)) continue;
            if (!t.initTakesVolume(p)) fail("port " + t.ports[p].name + " reads a volume without an initialisation slot");
        }
        // Clears the deferred lines and restores line_ so run keeps counting from where it was.
        pending_.clear();
        line_ = resume;
    }

    // Held by reference, so the text must outlive the Parser, as it does inside parseCatalogue.
    const std::string &text_;
    Catalogue cat_;
    // The current 1-based line of the text, temporarily moved by finish().
    int line_ = 0;
    std::set<std::string> seen_;
    // Deferred lines of the current type with their line numbers, in text order.
    std::vector<std::pair<int, std::vector<std::string>>> pending_;
};

}  // namespace

// "?" is returned only for a value outside the four named domains.
const char *domainName(Domain d)
{
    switch (d) {
    case Domain::Hyd: return "hyd";
    case Domain::Mech: return "mech";
    case Domain::Rot: return "rot";
    case Domain::Sig: return "sig";
    }
    return "?";
}

const char *qtyName(Qty q)
{
    for (const auto &i : kQtys)
        if (i.qty == q) return i.name;
    return "?";
}

// Indexed by the form's numeric value, so the names must follow Form's enumerator order.
const char *formName(Form f)
{
    static const char *names[kFormCount] = {"copy", "negated_copy", "sum2", "real_param", "product", "difference",
                                            "gain_offset", "store_spring", "store_product", "sum3", "gain"};
    return names[(int)f];
}

int TypeDef::portIndex(const std::string &name) const
{
    for (int i = 0; i < (int)ports.size(); i++)
        if (ports[i].name == name) return i;
    return -1;
}

int TypeDef::varIndex(const std::string &name) const
{
    for (int i = 0; i < (int)vars.size(); i++)
        if (vars[i].name == name) return i;
    return -1;
}

// True when init has a volume argument for this port, which finish() requires of every port whose
// volume is read.
bool TypeDef::initTakesVolume(int port) const
{
    return std::any_of(init.args.begin(), init.args.end(), [port](const Arg &a) {
        return a.kind == ArgKind::Port && a.ref.port == port && a.ref.qty == Qty::Vol;
    });
}

// Returns null for an unknown code; the pointer stays valid while the catalogue's types vector is
// unchanged.
const TypeDef *Catalogue::find(const std::string &code) const
{
    auto it = byCode.find(code);
    return it == byCode.end() ? nullptr : &types[it->second];
}

Catalogue parseCatalogue(const std::string &text)
{
    return Parser(text).run();
}

// Parsed on first use and kept for the program's life; a parse error throws runtime_error from
// that first call.
const Catalogue &builtinCatalogue()
{
    static const Catalogue cat = parseCatalogue(kCatalogueText);
    return cat;
}

}  // namespace modelgen

namespace modelgen {

// Reads the number as an int, and returns true only when the parser reports a number; out is left
// unchanged on failure.
bool parseInteger(const std::string &s, long &out)
{
    int v = 0;
    if (vkr::num::integer(s, &v) != vkr::num::Kind::number) return false;
    out = v;
    return true;
}

// The init function never has outputs; it is recognised by address, so f must be the type's own
// member and not a copy. Calc (macro < 0) outputs calc variables, and a value function outputs the
// macro variables of its own number.
bool argIsOutput(const TypeDef &t, const FuncDef &f, const Arg &a)
{
    if (a.kind != ArgKind::Var || &f == &t.init) return false;
    const VarDef &v = t.vars[a.ref.var];
    return f.macro < 0 ? v.kind == VarKind::Calc : v.kind == VarKind::Macro && v.macro == f.macro;
}

// Only state variables handed to the calculation bring a derivative; init and value functions
// never do.
bool argBringsDerivative(const TypeDef &t, const FuncDef &f, const Arg &a)
{
    return a.kind == ArgKind::Var && &f != &t.init && f.macro < 0 && t.vars[a.ref.var].kind == VarKind::State;
}

// An unconditional variable is always present; otherwise the instance's value of the deciding int
// parameter must be among the listed values, so ints needs an entry at that index.
bool varPresent(const TypeDef &t, int var, const std::vector<int> &ints)
{
    const VarDef &v = t.vars[var];
    if (v.condParam < 0) return true;
    int value = ints[v.condParam];
    return std::find(v.condValues.begin(), v.condValues.end(), value) != v.condValues.end();
}

// Returns the declared defaults; other parameters may still hold kNoDefault, but a parameter that
// decides a variable must have a default or this throws.
std::vector<int> defaultInts(const TypeDef &t)
{
    std::vector<int> ints = t.intDefaults;
    for (const auto &v : t.vars)
        if (v.condParam >= 0 && ints[v.condParam] == kNoDefault)
            throw std::runtime_error("type " + t.code + ": parameter " + t.ints[v.condParam] +
                                     " decides variable " + v.name + " but has no default");
    return ints;
}

}  // namespace modelgen
