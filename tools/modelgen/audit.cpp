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
    long rows = 0, flag0 = 0, reals = 0, ints = 0, texts = 0, fixed = 0, states = 0, discs = 0;
    long calcs = 0, macros = 0, forms[kFormCount] = {}, realStore = 0, intStore = 0;
    std::set<std::string> texts_;           // type codes and variable names of the rows
    std::map<std::string, long> hidden;     // flag-0 names with their counts

    // n instances of type t whose int parameters have the values intValues.
    void add(const TypeDef &t, const std::vector<int> &intValues, long n)
    {
        bool anyRow = false;
        for (int i = 0; i < (int)t.vars.size(); i++) {
            if (!varPresent(t, i, intValues)) continue;
            const VarDef &v = t.vars[i];
            anyRow = true;
            rows += n;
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
        reals += (long)t.reals.size() * n;
        ints += (long)t.ints.size() * n;
        texts += (long)t.texts.size() * n;
        calcs += t.calc.present ? n : 0;
        macros += (long)t.macros.size() * n;
        realStore += t.realStore * n;
        intStore += t.intStore * n;
    }

    Figures figures() const
    {
        Figures f;
        auto put = [&f](const std::string &name, long v) { f.push_back({name, std::to_string(v)}); };
        long inl = 0;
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
        put("parameters", reals + ints + texts + fixed + states + discs);
        put("blocks", calcs + macros);
        put("value_function_calls", macros);
        put("inline_statements", inl);
        for (int i = 0; i < kFormCount; i++) put(std::string("inline_") + formName((Form)i), forms[i]);
        put("realstore_doubles", realStore);
        put("intstore_ints", intStore);
        // The flag-0 names, largest count first, then by name, as a reader
        // scans them.
        std::vector<std::pair<std::string, long>> h(hidden.begin(), hidden.end());
        std::stable_sort(h.begin(), h.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
        for (const auto &[name, n] : h)
            if (n > 0) put("flag0_" + name, n);
        return f;
    }
};

}  // namespace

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
        auto fail = [lineNo](const std::string &what) { throw CircuitError(lineNo, what); };
        if (!(ls >> count)) fail("type " + code + " without a count");
        if (ls >> extra) fail("unexpected '" + extra + "' after the count");
        const TypeDef *t = cat.find(code);
        if (!t) fail("unknown type '" + code + "'");
        if (!seen.insert(code).second) fail("type " + code + " listed twice");
        long n = 0;
        if (!parseInteger(count, n) || n < 0) fail("bad count '" + count + "'");
        tot.add(*t, defaultInts(*t), n);
    }
    return tot.figures();
}

Figures auditModel(const Model &m)
{
    Totals tot;
    for (const auto &inst : m.instances) tot.add(*inst.type, inst.ints, 1);
    Figures f = tot.figures();
    auto put = [&f](const std::string &name, const std::string &v) { f.push_back({name, v}); };
    auto num = [](double x) {
        std::ostringstream o;
        o.precision(6);
        o << x;
        return o.str();
    };
    put("instances", std::to_string(m.instances.size()));
    long withParams = 0, withCalc = 0;
    for (const auto &inst : m.instances) {
        if (inst.owner >= 0) withParams++;
        if (inst.type->calc.present) withCalc++;
    }
    put("instances_with_parameters", std::to_string(withParams));
    put("calculation_calls", std::to_string(withCalc));
    put("variables", std::to_string(m.nVars));
    put("continuous_states", std::to_string(m.states.size()));
    put("discrete_states", std::to_string(m.discs.size()));
    put("zero_volume_variables", std::to_string(m.zeroVolumes));

    // Columns.
    const size_t nc = m.columns.size();
    std::vector<long> calls(nc), calcCalls(nc), vfCalls(nc), inl(nc), ders(nc);
    for (size_t k = 0; k < nc; k++) {
        for (int b : m.columns[k].blocks) {
            const Block &bl = m.sequence[b];
            if (bl.kind == Block::Calc) calcCalls[k]++;
            else if (bl.kind == Block::Macro) vfCalls[k]++;
            else inl[k]++;
        }
        calls[k] = calcCalls[k] + vfCalls[k];
        ders[k] = (long)m.columns[k].derivatives.size();
    }
    auto sum = [](const std::vector<long> &v) {
        long s = 0;
        for (long x : v) s += x;
        return s;
    };
    put("column_component_calls", std::to_string(sum(calls)));
    put("column_calculation_calls", std::to_string(sum(calcCalls)));
    put("column_value_function_calls", std::to_string(sum(vfCalls)));
    put("column_inline_blocks", std::to_string(sum(inl)));
    if (nc > 0) {
        std::vector<long> sorted = calls;
        std::sort(sorted.begin(), sorted.end());
        double median = nc % 2 ? (double)sorted[nc / 2] : (sorted[nc / 2 - 1] + sorted[nc / 2]) / 2.0;
        put("column_calls_min", std::to_string(sorted.front()));
        put("column_calls_max", std::to_string(sorted.back()));
        put("column_calls_mean", num((double)sum(calls) / (double)nc));
        put("column_calls_median", num(median));
        std::map<long, long> dist;
        for (long c : calls) dist[c]++;
        for (const auto &[c, n] : dist) put("columns_with_calls_" + std::to_string(c), std::to_string(n));
        std::vector<long> ds = ders;
        std::sort(ds.begin(), ds.end());
        put("column_derivatives_min", std::to_string(ds.front()));
        put("column_derivatives_max", std::to_string(ds.back()));
        put("column_derivatives_mean", num((double)sum(ders) / (double)nc));
        put("column_derivatives_total", std::to_string(sum(ders)));
    }
    // Blocks that no column re-runs.
    std::vector<char> used(m.sequence.size(), 0);
    for (const auto &c : m.columns)
        for (int b : c.blocks) used[b] = 1;
    long idleCalc = 0, idleMacro = 0, idleInline = 0;
    for (size_t b = 0; b < m.sequence.size(); b++) {
        if (used[b]) continue;
        const Block &bl = m.sequence[b];
        (bl.kind == Block::Calc ? idleCalc : bl.kind == Block::Macro ? idleMacro : idleInline)++;
    }
    put("blocks_in_no_column", std::to_string(idleCalc + idleMacro));
    put("value_functions_in_no_column", std::to_string(idleMacro));
    put("inline_blocks_in_no_column", std::to_string(idleInline));
    for (size_t k = 0; k < nc; k++) {
        const std::string p = "column_" + std::to_string(k) + "_";
        put(p + "calculation_calls", std::to_string(calcCalls[k]));
        put(p + "value_function_calls", std::to_string(vfCalls[k]));
        put(p + "inline_blocks", std::to_string(inl[k]));
        std::string d;
        for (int r : m.columns[k].derivatives) d += (d.empty() ? "" : ",") + std::to_string(r);
        put(p + "derivatives", d.empty() ? "-" : d);
    }
    return f;
}

std::string formatFigures(const Figures &f)
{
    std::string out;
    for (const auto &[name, v] : f) out += name + " " + v + "\n";
    return out;
}

}  // namespace modelgen
