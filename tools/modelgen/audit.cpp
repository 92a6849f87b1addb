/*
 * Computes named figures (counts of table rows, parameters, stored values, blocks and connections)
 * for a set of component types, either from a "TYPE COUNT" text or from a built model. A Totals
 * value collects per-type figures through add(), called once per listed type or once per instance,
 * and figures() turns the totals into name/value pairs in a fixed order. auditCounts decides
 * conditional variables by each type's int defaults, while auditModel uses each instance's own int
 * values and then appends topology, variable and column figures after the Totals figures.
 * formatFigures renders any figure list as text.
 */
#include "tools/modelgen/audit.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "tools/modelgen/model.h"

namespace modelgen {

namespace {

struct Totals {
    // Running sums over every added instance; texts counts text parameters, unlike texts_ below.
    long rows = 0, flag0 = 0, reals = 0, ints = 0, texts = 0, fixed = 0, states = 0, discs = 0;
    // forms holds one count per Form and is indexed by the form's numeric value, so it only fills
    // for inline variables.
    long calcs = 0, macros = 0, forms[kFormCount] = {}, realStore = 0, intStore = 0;
    std::set<std::string> texts_;           // type codes and variable names of the rows
    std::map<std::string, long> hidden;     // flag-0 names with their counts

    // n instances of type t whose int parameters have the values intValues.
    void add(const TypeDef &t, const std::vector<int> &intValues, long n)
    {
        // Set only when at least one variable survives the condition test, so a type whose
        // variables are all absent adds no type code to the distinct texts.
        bool anyRow = false;
        for (int i = 0; i < (int)t.vars.size(); i++) {
            if (!varPresent(t, i, intValues)) continue;
            const VarDef &v = t.vars[i];
            anyRow = true;
            rows += n;
            // The n > 0 guard keeps a type listed with count 0 from adding names to the distinct
            // texts, even though its rows add zero.
            if (n > 0) texts_.insert(v.name);
            if (v.hidden) {
                flag0 += n;
                hidden[v.name] += n;
            }
            if (v.kind == VarKind::Fixed) fixed += n;
            if (v.kind == VarKind::State) states += n;
            if (v.kind == VarKind::Disc) discs += n;
            if (v.kind == VarKind::Inline) forms[(int)v.form] += n;
        }
        if (n > 0 && anyRow) texts_.insert(t.code);
        // Parameter, function and store counts are per instance and do not depend on which
        // variables are present.
        reals += (long)t.reals.size() * n;
        ints += (long)t.ints.size() * n;
        texts += (long)t.texts.size() * n;
        // One calculation per instance that has a calc line; a type without one adds nothing.
        calcs += t.calc.present ? n : 0;
        macros += (long)t.macros.size() * n;
        realStore += t.realStore * n;
        intStore += t.intStore * n;
    }

    Figures figures() const
    {
        Figures f;
        // Every figure value is stored as decimal text.
        auto put = [&f](const std::string &name, long v) { f.push_back({name, std::to_string(v)}); };
        long inl = 0;
        // The inline total is the sum over all forms, so it equals the sum of the inline_ figures
        // written below it.
        for (long x : forms) inl += x;
        put("varinfo_rows", rows);
        put("varinfo_flag0", flag0);
        put("distinct_texts", (long)texts_.size());
        put("real_params", reals);
        put("int_params", ints);
        put("text_params", texts);
        put("fixed_values", fixed);
        put("state_values", states);
        put("discrete_values", discs);
        // Sum of all parameter counts and fixed, state and discrete values, e.g. 2 reals, 1 int, 0
        // texts, 3 fixed, 1 state, 0 discrete gives 7.
        put("parameters", reals + ints + texts + fixed + states + discs);
        // Each calculation and each value function counts as one block.
        put("blocks", calcs + macros);
        put("value_function_calls", macros);
        put("inline_statements", inl);
        for (int i = 0; i < kFormCount; i++) put(std::string("inline_") + formName((Form)i), forms[i]);
        put("realstore_doubles", realStore);
        put("intstore_ints", intStore);
        // The flag-0 names, largest count first, then by name, as a reader
        // scans them.
        std::vector<std::pair<std::string, long>> h(hidden.begin(), hidden.end());
        // hidden is a std::map, so it is already sorted by name; the stable sort by count keeps
        // that order among equal counts, e.g. {a:2, b:5, c:2} becomes b 5, a 2, c 2.
        std::stable_sort(h.begin(), h.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
        // Names whose count is zero, from a type listed with count 0, are left out.
        for (const auto &[name, n] : h)
            if (n > 0) put("flag0_" + name, n);
        return f;
    }
};

}  // namespace

// Each line loses everything from '#', and blank lines are skipped; any other line must hold
// exactly a known type code and a non-negative integer count, each code at most once. Errors throw
// CircuitError with the 1-based line number. The variables present are chosen from the type's int
// defaults, so defaultInts can throw runtime_error for a type whose deciding parameter has no
// default.
Figures auditCounts(const Catalogue &cat, const std::string &countsText)
{
    std::istringstream in(countsText);
    std::string line;
    int lineNo = 0;
    std::set<std::string> seen;
    Totals tot;
    while (std::getline(in, line)) {
        lineNo++;
        auto hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream ls(line);
        std::string code, count, extra;
        if (!(ls >> code)) continue;
        // Throws, so the checks after each fail call run only on good input.
        auto fail = [lineNo](const std::string &what) { throw CircuitError(lineNo, what); };
        if (!(ls >> count)) fail("type " + code + " without a count");
        if (ls >> extra) fail("unexpected '" + extra + "' after the count");
        // Refused as in a circuit: a NUL byte would end the text it stands in.
        for (unsigned char ch : code + count)
            if (ch < 0x20) fail("control character in the text");
        const TypeDef *t = cat.find(code);
        if (!t) fail("unknown type '" + code + "'");
        if (!seen.insert(code).second) fail("type " + code + " listed twice");
        long n = 0;
        // parseInteger rejects any word the number parser does not read as a number; negative
        // counts are refused separately.
        if (!parseInteger(count, n) || n < 0) fail("bad count '" + count + "'");
        tot.add(*t, defaultInts(*t), n);
    }
    return tot.figures();
}

// The Totals figures come first, with each instance added once using its own int parameter values
// so conditional variables follow the instance.
Figures auditModel(const Model &m)
{
    Totals tot;
    for (const auto &inst : m.instances) tot.add(*inst.type, inst.ints, 1);
    Figures f = tot.figures();
    auto put = [&f](const std::string &name, const std::string &v) { f.push_back({name, v}); };
    // Joins items with commas and writes "-" for an empty list, e.g. {"3","7"} gives "3,7".
    auto list = [](const std::vector<std::string> &items) {
        std::string s;
        for (const auto &x : items) s += (s.empty() ? "" : ",") + x;
        return s.empty() ? std::string("-") : s;
    };
    auto numbers = [&list](const std::vector<int> &v) {
        std::vector<std::string> s;
        for (int x : v) s.push_back(std::to_string(x));
        return list(s);
    };
    // An inline block is named by the first variable it writes; others by type code and instance
    // number, with the value-function number for macros, e.g. type V, instance 2, macro 1 gives
    // "V:2:macro1".
    auto blockName = [&m](const Block &b) {
        const Instance &i = m.instances[b.inst];
        if (b.kind == Block::Inline) return "inline:" + std::to_string(b.writes[0]);
        std::string s = i.type->code + ":" + std::to_string(i.number);
        if (b.kind == Block::Macro) s += ":macro" + std::to_string(i.type->macros[b.index].macro);
        return s;
    };

    // The composition and its topology: every port is connected or closed.
    std::set<std::string> types;
    long ports = 0, connected = 0;
    // closed is indexed by the domain's numeric value, and the domains array fixes the order the
    // per-domain figures are written in.
    long closed[4] = {};
    const Domain domains[4] = {Domain::Hyd, Domain::Mech, Domain::Rot, Domain::Sig};
    for (const auto &inst : m.instances) {
        types.insert(inst.type->code);
        for (size_t p = 0; p < inst.type->ports.size(); p++) {
            ports++;
            // A negative peer marks a port with no partner, which is counted as closed under its
            // domain.
            if (inst.peerInst[p] >= 0) connected++;
            else closed[(int)inst.type->ports[p].domain]++;
        }
    }
    put("instances", std::to_string(m.instances.size()));
    put("types", std::to_string(types.size()));
    put("ports", std::to_string(ports));
    // Each connection is counted at both of its ports, so 6 connected ports give 3 connections.
    put("connections", std::to_string(connected / 2));
    put("closed_ports", std::to_string(ports - connected));
    for (Domain d : domains) put(std::string("closed_ports_") + domainName(d), std::to_string(closed[(int)d]));

    put("variables", std::to_string(m.nVars));
    std::vector<int> missing;
    // A variable whose var index is negative has no row in the variable table and is listed by
    // number.
    for (int v = 0; v < m.nVars; v++)
        if (m.vars[v].var < 0) missing.push_back(v);
    put("missing_varinfo", numbers(missing));
    put("state_vars", numbers(m.states));
    put("disc_state_vars", numbers(m.discs));
    // Reports the discrete-state count or discTable, whichever is larger.
    put("disc_state_table", std::to_string(std::max<size_t>(m.discs.size(), m.discTable)));
    put("fixed_vars", numbers(m.fixed));

    const size_t nc = m.columns.size();
    long calc = 0, value = 0, inl = 0, ders = 0;
    std::vector<int> calls(nc, 0);
    // Marks each sequence block that appears in at least one column, for the never-rerun figures
    // below.
    std::vector<char> used(m.sequence.size(), 0);
    for (size_t k = 0; k < nc; k++) {
        for (int b : m.columns[k].blocks) {
            used[b] = 1;
            switch (m.sequence[b].kind) {
            // column_calls counts only calculation and value-function calls per column; inline
            // blocks are tallied separately.
            case Block::Calc: calc++, calls[k]++; break;
            case Block::Macro: value++, calls[k]++; break;
            case Block::Inline: inl++; break;
            }
        }
        ders += (long)m.columns[k].derivatives.size();
    }
    put("column_calculation_calls", std::to_string(calc));
    put("column_value_calls", std::to_string(value));
    put("column_inline_blocks", std::to_string(inl));
    put("column_derivatives", std::to_string(ders));
    put("column_calls", numbers(calls));
    std::vector<std::string> idle;
    long idleInline = 0;
    // Blocks that appear in no column: inline ones are only counted, the others are listed by
    // name.
    for (size_t b = 0; b < m.sequence.size(); b++) {
        if (used[b]) continue;
        if (m.sequence[b].kind == Block::Inline) idleInline++;
        else idle.push_back(blockName(m.sequence[b]));
    }
    put("never_rerun_calculation", list(idle));
    put("never_rerun_inline", std::to_string(idleInline));
    std::vector<std::string> col0;
    // Column 0 is listed by block name when any column exists; with none the figure is "-".
    if (nc > 0)
        for (int b : m.columns[0].blocks) col0.push_back(blockName(m.sequence[b]));
    put("column0", list(col0));
    return f;
}

// Writes one "name value" line per figure in list order; an empty list gives an empty string.
std::string formatFigures(const Figures &f)
{
    std::string out;
    for (const auto &[name, v] : f) out += name + " " + v + "\n";
    return out;
}

}  // namespace modelgen
