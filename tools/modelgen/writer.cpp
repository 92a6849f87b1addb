#include "tools/modelgen/writer.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <sstream>

namespace modelgen {

std::string formatReal(double x)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, x);
    return std::string(buf, r.ptr);
}

std::string initName(const TypeDef &t, const std::string &prefix) { return prefix + t.lower + "in_"; }
std::string calcName(const TypeDef &t, const std::string &prefix) { return prefix + t.lower + "_"; }
std::string macroName(const TypeDef &t, int macro, const std::string &prefix)
{
    return prefix + t.lower + "_macro" + std::to_string(macro) + "_";
}

std::string prototype(const TypeDef &t, const FuncDef &f, const std::string &name)
{
    std::string s = (f.macro >= 0 ? "double " : "void ") + name + "(int *";
    for (const Arg &a : f.args) {
        switch (a.kind) {
        case ArgKind::Var:
            s += ", double *";
            if (argBringsDerivative(t, f, a)) s += ", double *";
            break;
        case ArgKind::Port:
        case ArgKind::Scratch:
        case ArgKind::Real:
        case ArgKind::RealStore:
        case ArgKind::Time: s += ", double *"; break;
        case ArgKind::Pair: s += ", int, double *"; break;
        case ArgKind::Zero: s += ", int"; break;
        case ArgKind::Int:
        case ArgKind::IntStore:
        case ArgKind::Flag: s += ", int *"; break;
        case ArgKind::Text: s += ", char **"; break;
        }
    }
    return s + ")";
}

namespace {

// A text as a C string literal. Quotes and backslashes are escaped, and so
// is every byte outside printable ASCII, as three octal digits (which no
// digit after it can extend): no byte of the text can end the literal, nor a
// line comment the literal stands in.
std::string quote(const std::string &s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20 || c > 0x7e) {
            out += '\\';
            for (int shift : {6, 3, 0}) out += (char)('0' + ((c >> shift) & 7));
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

std::string v(int n) { return "v[" + std::to_string(n) + "]"; }

class Writer {
public:
    Writer(const Model &m, const WriterOptions &o) : m_(m), o_(o) {}

    std::string run()
    {
        header();
        prototypes();
        tables();
        helpers();
        preInitialize();
        initialize();
        evaluation();
        columns();
        return out_.str();
    }

private:
    // Arguments of a calculation or value function call, as written in both
    // the whole evaluation and the columns.
    std::string callArgs(const Block &b, const Instance &inst, const FuncDef &f, const char *flag,
                         const char *time) const
    {
        std::string s = "&n";
        for (size_t k = 0; k < f.args.size(); k++) {
            const Arg &a = f.args[k];
            s += ", ";
            switch (a.kind) {
            case ArgKind::Var:
            case ArgKind::Port: {
                int x = b.args[k];
                bool state = argBringsDerivative(*inst.type, f, a);
                if (x < 0) s += state ? "nullptr, nullptr" : "nullptr";
                else {
                    s += "&" + v(x);
                    if (state) s += ", &ydot[" + std::to_string(m_.stateIndex[x]) + "]";
                }
                break;
            }
            case ArgKind::Pair: s += "0, nullptr"; break;
            case ArgKind::Real: s += "R + " + std::to_string(inst.realOff); break;
            case ArgKind::Int: s += "I + " + std::to_string(inst.intOff); break;
            case ArgKind::Text: s += "T + " + std::to_string(inst.textOff); break;
            case ArgKind::RealStore: s += "RS + " + std::to_string(inst.rsOff); break;
            case ArgKind::IntStore: s += "IS + " + std::to_string(inst.isOff); break;
            case ArgKind::Flag: s += flag; break;
            case ArgKind::Time: s += time; break;
            default: s += "0"; break;
            }
        }
        return s;
    }

    std::string inlineStatement(const Block &b) const
    {
        const Instance &inst = m_.instances[b.inst];
        const VarDef &vd = inst.type->vars[b.index];
        const auto &r = b.reads;
        auto R = [&](int k) { return "R[" + std::to_string(inst.realOff + vd.reals[k]) + "]"; };
        auto RS = [&](int k) { return "RS[" + std::to_string(inst.rsOff + k) + "]"; };
        std::string e;
        switch (vd.form) {
        case Form::Copy: e = v(r[0]); break;
        case Form::Neg: e = "-" + v(r[0]); break;
        case Form::Sum2: e = v(r[0]) + " + " + v(r[1]); break;
        case Form::RealParam: e = R(0); break;
        case Form::Mul: e = v(r[0]) + " * " + v(r[1]); break;
        case Form::Diff: e = v(r[0]) + " - " + v(r[1]); break;
        case Form::GainOffset: e = R(1) + " * (" + v(r[0]) + " - " + R(0) + ")"; break;
        case Form::StoreSpring: e = RS(1) + " * ((" + RS(0) + " + " + v(r[0]) + ") + " + v(r[1]) + ")"; break;
        case Form::StoreMul: e = "(" + v(r[0]) + " * " + v(r[1]) + ") * " + RS(0); break;
        case Form::Sum3: e = "(" + v(r[0]) + " + " + v(r[1]) + ") + " + v(r[2]); break;
        case Form::Gain: e = R(0) + " * " + v(r[0]); break;
        }
        return v(b.writes[0]) + " = " + e + ";";
    }

    std::string comment(const Block &b) const
    {
        const Instance &inst = m_.instances[b.inst];
        if (b.kind == Block::Inline) return "// " + inst.ref() + ":" + inst.type->vars[b.index].name;
        return "// " + inst.ref();
    }

    // ---- file parts -------------------------------------------------------

    void header()
    {
        out_ << "// Generated by vkrmodelgen";
        if (!o_.source.empty()) out_ << " from " << quote(o_.source);
        out_ << ". Do not edit.\n"
                "#include <cstring>\n\n"
                "#include \"linalg/vkr_linearise.h\"\n"
                "#include \"runtime/vkr_discmsg.h\"\n"
                "#include \"runtime/vkr_discontinuity.h\"\n"
                "#include \"runtime/vkr_model.h\"\n"
                "#include \"runtime/vkr_options.h\"\n"
                "#include \"runtime/vkr_runflags.h\"\n"
                "#include \"runtime/vkr_states.h\"\n"
                "#include \"runtime/vkr_stats.h\"\n"
                "#include \"runtime/vkr_system.h\"\n\n";
    }

    void prototypes()
    {
        std::set<const TypeDef *> used;
        for (const auto &inst : m_.instances) used.insert(inst.type);
        out_ << "extern \"C\" {\n";
        for (const auto &t : m_.cat->types) {
            if (!used.count(&t)) continue;
            out_ << prototype(t, t.init, initName(t, o_.functionPrefix)) << ";\n";
            for (const auto &f : t.macros) out_ << prototype(t, f, macroName(t, f.macro, o_.functionPrefix)) << ";\n";
            if (t.calc.present) out_ << prototype(t, t.calc, calcName(t, o_.functionPrefix)) << ";\n";
        }
        out_ << "}\n\n";
    }

    template <class T, class F>
    void list(const std::vector<T> &items, F each, const char *empty, int perLine)
    {
        if (items.empty()) {
            out_ << empty << "\n";
            return;
        }
        for (size_t i = 0; i < items.size(); i++) {
            out_ << ((i % perLine) == 0 ? "    " : " ") << each(items[i]) << ",";
            if ((i + 1) % perLine == 0 || i + 1 == items.size()) out_ << "\n";
        }
    }

    void tables()
    {
        // One pool of texts for the variable table: each code and name once.
        std::map<std::string, int> pool;
        std::vector<std::string> poolOrder;
        auto text = [&](const std::string &s) {
            auto it = pool.find(s);
            if (it != pool.end()) return it->second;
            int k = (int)poolOrder.size();
            pool[s] = k;
            poolOrder.push_back(s);
            return k;
        };
        struct Row {
            int num, flag, inst, code, name;
        };
        std::vector<Row> rows;
        for (int n = 0; n < m_.nVars; n++) {
            const VarSlot &s = m_.vars[n];
            if (s.var < 0) continue;
            const Instance &inst = m_.instances[s.inst];
            const VarDef &vd = inst.type->vars[s.var];
            int c = text(inst.type->code);
            rows.push_back({n, vd.hidden ? 0 : 1, inst.number, c, text(vd.name)});
        }
        out_ << "namespace {\n";
        for (size_t k = 0; k < poolOrder.size(); k++)
            out_ << "const char kText" << k << "[] = " << quote(poolOrder[k]) << ";\n";
        out_ << "}  // namespace\n\nextern \"C\" {\n\n";
        out_ << "const char GmodelBaseName[] = " << quote(o_.baseName) << ";\n\n";

        int nInit = (int)m_.states.size();
        out_ << "const ModelDef GmodelDef = {1, " << m_.states.size() << ", 0, 0, " << m_.discs.size() << ", " << m_.nVars
             << ", " << m_.params.size() << ", " << m_.nReal << ", " << m_.nInt << ", " << m_.nText << ", " << nInit
             << ", " << m_.discs.size() << ", " << m_.fixed.size() << ", 0, 0, " << m_.realStore << ", "
             << m_.intStore << ", 0, 0, " << rows.size() << "};\n\n";

        out_ << "const ParamInfo GParamInfo[] = {\n";
        list(m_.params, [](const ParamRow &p) {
            return "{" + std::to_string(p.kind) + ", 0, " + std::to_string(p.index) + ", " + std::to_string(p.varNum) +
                   ", " + std::to_string(p.owner) + ", 0}";
        }, "    {0, 0, 0, -1, 0, 0},", 4);
        out_ << "};\n\n";

        out_ << "const VarInfo GVarInfo[] = {\n";
        list(rows, [](const Row &r) {
            return "{" + std::to_string(r.num) + ", " + std::to_string(r.flag) + ", 1, " + std::to_string(r.inst) +
                   ", kText" + std::to_string(r.code) + ", kText" + std::to_string(r.name) + "}";
        }, "    {0, 0, 1, -1, \"\", \"HIDDEN\"},", 3);
        out_ << "};\n\n";

        std::vector<std::string> labels;
        for (const auto &inst : m_.instances)
            if (inst.owner >= 0) labels.push_back(inst.label());
        out_ << "const char *const GsubmodelNameArray[] = {\n";
        list(labels, [](const std::string &s) { return quote(s); }, "    nullptr,", 4);
        out_ << "};\n\n";

        auto ints = [&](const char *decl, const std::vector<int> &xs) {
            out_ << decl << " = {\n";
            list(xs, [](int x) { return std::to_string(x); }, "    0,", 12);
            out_ << "};\n\n";
        };
        ints("const int GcontStateVarNum[]", m_.states);
        std::vector<int> discTable(m_.discs);
        discTable.resize(std::max<size_t>(discTable.size(), m_.discTable), 0);
        ints("const int GdiscStateVarNum[]", discTable);
        ints("const int GFixedVarNum[]", m_.fixed);
        ints("int FIXED[]", m_.fixed);
        out_ << "int num_fixed = " << m_.fixed.size() << ";\n\n"
             << "char **GinputVarTitles = nullptr;\n"
             << "char **GoutputVarTitles = nullptr;\n"
             << "int *GInputVarNum = nullptr;\n"
             << "int *GOutputVarNum = nullptr;\n\n"
             << "}  // extern \"C\"\n\n";
    }

    void helpers()
    {
        out_ << "namespace {\n\n"
                "constexpr int kStates = " << m_.states.size() << ";\n"
                "constexpr int kDiscs = " << m_.discs.size() << ";\n"
                "constexpr int kVars = " << m_.nVars << ";\n\n"
                "// After each component of the whole evaluation: the report is taken\n"
                "// over and merged, or a pending perturbation applied.\n"
                "inline void afterBlock(VKRSystem *sys, int *flag, int *work, const int *newf, int *entry, const char *code,\n"
                "                       int n, int *reduction)\n"
                "{\n"
                "    if (*work <= 2) *work = *newf;\n"
                "    if (*flag == 5) LPerturbIfNecessary(sys, flag);\n"
                "    else if (*entry != 5) resdis(sys, flag, work, entry, code, n, reduction);\n"
                "}\n\n"
                "}  // namespace\n\n";
    }

    void arrays(const char *indent)
    {
        out_ << indent << "ModelInstance *m = sys->model;\n"
             << indent << "double *R = m->realParams;\n"
             << indent << "int *I = m->intParams;\n"
             << indent << "char **T = m->textParams;\n"
             << indent << "double *RS = m->realStore;\n"
             << indent << "int *IS = m->intStore;\n"
             << indent << "(void)R, (void)I, (void)T, (void)RS, (void)IS;\n";
    }

    void preInitialize()
    {
        out_ << "extern \"C\" void PreInitialize(VKRSystem *) {}\n\n";
    }

    void initialize()
    {
        out_ << "extern \"C\" void Initialize(VKRSystem *sys, double *y)\n{\n";
        arrays("    ");
        out_ << "    double *v = sys->vars;\n"
                "    double *d = sys->discStates;\n"
                "    void **p = m->ptrStore;\n"
                "    (void)y, (void)v, (void)d, (void)p;\n"
                "    double scratch[" << m_.scratch << "] = {};\n"
                "    (void)scratch;\n"
                "    int n;\n";
        for (int i : m_.order) {
            const Instance &inst = m_.instances[i];
            const TypeDef &t = *inst.type;
            std::string s = "&n";
            int sc = 0;
            for (const Arg &a : t.init.args) {
                s += ", ";
                switch (a.kind) {
                case ArgKind::Real: s += "R + " + std::to_string(inst.realOff); break;
                case ArgKind::Int: s += "I + " + std::to_string(inst.intOff); break;
                case ArgKind::Text: s += "T + " + std::to_string(inst.textOff); break;
                case ArgKind::RealStore: s += "RS + " + std::to_string(inst.rsOff); break;
                case ArgKind::IntStore: s += "IS + " + std::to_string(inst.isOff); break;
                case ArgKind::Zero: s += "0"; break;
                case ArgKind::Scratch: s += "&scratch[" + std::to_string(sc++) + "]"; break;
                case ArgKind::Port: {
                    int z = inst.zeroVol[a.ref.port];
                    s += z >= 0 ? "&" + v(z) : "&scratch[" + std::to_string(sc++) + "]";
                    break;
                }
                case ArgKind::Var: {
                    int x = inst.varNum[a.ref.var];
                    VarKind k = t.vars[a.ref.var].kind;
                    if (x < 0) s += "nullptr";
                    else if (k == VarKind::State) s += "&y[" + std::to_string(m_.stateIndex[x]) + "]";
                    else if (k == VarKind::Disc) s += "&d[" + std::to_string(m_.discIndex[x]) + "]";
                    else s += "&" + v(x);
                    break;
                }
                default: s += "0"; break;
                }
            }
            out_ << "    n = " << inst.number << ";\n    " << initName(t, o_.functionPrefix) << "(" << s << ");\n";
        }
        out_ << "}\n\n";
    }

    std::string call(const Block &b, const char *flag, const char *time) const
    {
        const Instance &inst = m_.instances[b.inst];
        const TypeDef &t = *inst.type;
        if (b.kind == Block::Calc) return calcName(t, o_.functionPrefix) + "(" + callArgs(b, inst, t.calc, flag, time) + ");";
        const FuncDef &f = t.macros[b.index];
        return v(inst.varNum[f.target]) + " = " + macroName(t, f.macro, o_.functionPrefix) + "(" +
               callArgs(b, inst, f, flag, time) + ");";
    }

    void evaluation()
    {
        out_ << "extern \"C\" void localFuncEval(VKRSystem *sys, double t, double *y, double *ydot, int, int *flag)\n{\n"
                "    double tl = t;\n"
                "    SetGlobalSystem(sys);\n"
                "    int entry = *flag;\n"
                "    int work = entry;\n"
                "    if (sys->firstCall) GetFlagAddresses(&sys->oldDiscFlag, &sys->newDiscFlag);\n"
                "    int *oldf = sys->oldDiscFlag;\n"
                "    int *newf = sys->newDiscFlag;\n"
                "    int reduction = 0;\n"
                "    (void)getredstep();\n"
                "    if (isstabrun_()) tl = sys->options->stabStartTime;\n"
                "    else if (*flag == 2) SetSimTime(tl);\n"
                "    SetTimeAtThisStep(tl);\n"
                "    if (holdinputs_()) tl = getstarttime_();\n";
        arrays("    ");
        out_ << "    double *v = sys->vars;\n"
                "    for (int i = 0; i < kStates; i++) v[GcontStateVarNum[i]] = y[i];\n"
                "    for (int j = 0; j < kDiscs; j++) v[GdiscStateVarNum[j]] = sys->discStates[j];\n"
                "    int n = 1;\n"
                "    *newf = work;\n"
                "    *oldf = *newf;\n"
                "    sdistim_(&sys->stepEndTime);\n"
                "    afterBlock(sys, flag, &work, newf, &entry, \"_Cosimulation\", n, &reduction);\n";
        for (const Block &b : m_.sequence) {
            const Instance &inst = m_.instances[b.inst];
            out_ << "    " << comment(b) << "\n";
            if (b.kind == Block::Inline) {
                out_ << "    " << inlineStatement(b) << "\n"
                     << "    if (*flag == 5) LPerturbIfNecessary(sys, flag);\n";
                continue;
            }
            bool printOnly = b.kind == Block::Calc && inst.type->printOnly;
            const char *ind = printOnly ? "        " : "    ";
            if (printOnly) out_ << "    if (isprint_()) {\n";
            out_ << ind << "n = " << inst.number << ";\n"
                 << ind << "*newf = work;\n"
                 << ind << "*oldf = *newf;\n"
                 << ind << call(b, "&work", "&tl") << "\n"
                 << ind << "afterBlock(sys, flag, &work, newf, &entry, \"" << inst.type->code << "\", n, &reduction);\n";
            if (printOnly) out_ << "    }\n";
        }
        out_ << "    applyStateStatus(ydot, kStates);\n"
                "    if (*flag == 0) updateStatesFromModel(sys, y, 3);\n"
                "    if (is_sample_time()) updateStatesFromModel(sys, y, 2);\n"
                "    UpFECount(sys);\n"
                "    sys->firstCall = 0;\n"
                "}\n\n";
    }

    void columns()
    {
        const size_t nc = m_.columns.size();
        out_ << "namespace {\n\n"
                "struct ColumnFrame {\n"
                "    double *v, *ydot, *R, *RS;\n"
                "    int *I, *IS;\n"
                "    char **T;\n"
                "    int *flag;\n"
                "    double *time;\n"
                "    int *n;\n"
                "};\n\n";
        // What each column may change in the variable array: its state, the
        // variables handed to its calls (which convert them in place) and the
        // targets of its statements. Only these are saved and put back.
        std::vector<std::vector<int>> touched(nc);
        for (size_t k = 0; k < nc; k++) {
            const Column &c = m_.columns[k];
            out_ << "void column" << k << "(const ColumnFrame &f, const double *y)\n{\n"
                 << "    double *v = f.v, *ydot = f.ydot, *R = f.R, *RS = f.RS;\n"
                 << "    int *I = f.I, *IS = f.IS;\n"
                 << "    char **T = f.T;\n"
                 << "    int &n = *f.n;\n"
                 << "    (void)ydot, (void)R, (void)RS, (void)I, (void)IS, (void)T, (void)n;\n"
                 << "    " << v(m_.states[k]) << " = y[" << k << "];\n";
            // The variables are restored after a column: an inline statement
            // whose result no later call or live statement of the column is
            // handed would be dead work.
            std::vector<char> live(m_.nVars, 0), dead(c.blocks.size(), 0);
            for (size_t j = c.blocks.size(); j-- > 0;) {
                const Block &b = m_.sequence[c.blocks[j]];
                if (b.kind == Block::Inline && !live[b.writes[0]]) dead[j] = 1;
                else
                    for (int x : b.handed) live[x] = 1;
            }
            std::set<int> changes = {m_.states[k]};
            for (size_t j = 0; j < c.blocks.size(); j++) {
                const Block &b = m_.sequence[c.blocks[j]];
                if (dead[j]) continue;
                changes.insert(b.writes.begin(), b.writes.end());
                if (b.kind != Block::Inline) changes.insert(b.handed.begin(), b.handed.end());
                if (b.kind == Block::Inline) {
                    out_ << "    " << inlineStatement(b) << "\n";
                    continue;
                }
                out_ << "    n = " << m_.instances[b.inst].number << ";\n"
                     << "    " << call(b, "f.flag", "f.time") << "\n";
            }
            out_ << "}\n\n";
            touched[k].assign(changes.begin(), changes.end());
            out_ << "const int kTouched" << k << "[] = {\n";
            list(touched[k], [](int x) { return std::to_string(x); }, "", 16);
            out_ << "};\n\n";
        }
        if (nc > 0) {
            out_ << "struct ColumnCode {\n"
                    "    void (*run)(const ColumnFrame &, const double *);\n"
                    "    const int *touched;\n"
                    "    int nTouched;\n"
                    "};\n"
                    "const ColumnCode kColumns[kStates] = {\n";
            for (size_t k = 0; k < nc; k++)
                out_ << "    {column" << k << ", kTouched" << k << ", " << touched[k].size() << "},\n";
            out_ << "};\n\n";
        }
        out_ << "}  // namespace\n\n"
                "extern \"C\" void localJFuncEval(VKRSystem *sys, double t, double *y, double *ydot, int, int column)\n{\n"
                "    int flag = 1;\n"
                "    int n = 1;\n"
                "    double tl = t;\n"
                "    SetTimeAtThisStep(t);\n"
                "    if (holdinputs_()) tl = getstarttime_();\n";
        if (nc > 0) {
            // Routines that read the mode from the runtime see output mode
            // too, so no latch moves; the flags are put back as they were.
            // Rows of disabled states stay 0, as whole evaluations leave them.
            // The variables a column may change are kept in the backup array
            // at their own places and put back, so the array comes back as
            // it was without copying all of it twice per column.
            out_ << "    if ((unsigned)column < (unsigned)kStates) {\n"
                    "        ModelInstance *m = sys->model;\n"
                    "        const ColumnCode &c = kColumns[column];\n"
                    "        double *v = sys->vars, *backup = sys->varsBackup;\n"
                    "        for (int i = 0; i < c.nTouched; i++) backup[c.touched[i]] = v[c.touched[i]];\n"
                    "        const ColumnFrame f = {v, ydot, m->realParams, m->realStore, m->intParams,\n"
                    "                               m->intStore, m->textParams, &flag, &tl, &n};\n"
                    "        int *oldFlag = nullptr, *newFlag = nullptr;\n"
                    "        GetFlagAddresses(&oldFlag, &newFlag);\n"
                    "        const int oldMode = *oldFlag, newMode = *newFlag;\n"
                    "        *oldFlag = *newFlag = 1;\n"
                    "        c.run(f, y);\n"
                    "        *oldFlag = oldMode;\n"
                    "        *newFlag = newMode;\n"
                    "        for (int i = 0; i < c.nTouched; i++) v[c.touched[i]] = backup[c.touched[i]];\n"
                    "        applyStateStatus(ydot, kStates);\n"
                    "    }\n";
        } else {
            out_ << "    (void)y, (void)ydot, (void)column, (void)flag, (void)n, (void)tl;\n";
        }
        out_ << "    UpFECount(sys);\n"
                "}\n";
    }

    const Model &m_;
    const WriterOptions &o_;
    std::ostringstream out_;
};

}  // namespace

std::string writeModelCode(const Model &m, const WriterOptions &opt)
{
    return Writer(m, opt).run();
}

std::string writeDataFile(const Model &m)
{
    std::string out;
    for (const ParamRow &p : m.params) {
        const Instance &inst = m.instances[p.inst];
        switch (p.kind) {
        case kParamReal: out += formatReal(inst.reals[p.item]); break;
        case kParamInt: out += std::to_string(inst.ints[p.item]); break;
        case kParamText: out += inst.texts[p.item]; break;
        default: out += formatReal(inst.initValues[p.item]); break;
        }
        out += "\n";
    }
    return out;
}

}  // namespace modelgen
