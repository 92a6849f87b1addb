/*
 * Builds a Model from circuit text against a Catalogue. The text is cut into statements. Instances
 * are checked as they are declared, while connections, closes, pins, the order and the disctable
 * length are held until every instance is known. run() then applies a fixed chain of passes, each
 * using what the earlier ones left in m_ and in the Builder's fields: peer links, generated zero
 * volumes, variable numbers, parameter tables, data-flow blocks, an instance order, an emitted
 * block sequence and, per state, the blocks its change reaches. Circuit mistakes raise
 * CircuitError with a line; a catalogue that contradicts itself raises std::logic_error.
 */
#include "tools/modelgen/circuit.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "runtime/vkr_numtext.h"

namespace modelgen {

// Gives a readable name for variable number v, used in error texts. Out of range gives "?". A slot
// with var < 0 is a generated zero volume, named by its port with ".vol" appended.
std::string Model::varName(int v) const
{
    if (v < 0 || v >= (int)vars.size()) return "?";
    const VarSlot &s = vars[v];
    const Instance &i = instances[s.inst];
    if (s.var >= 0) return i.ref() + ":" + i.type->vars[s.var].name;
    return i.ref() + ":" + i.type->ports[s.port].name + ".vol";
}

namespace {

struct Token {
    std::string text;
    int line = 0;
    bool quoted = false;   // part of it was in double quotes
    size_t eq = std::string::npos;  // position of the first unquoted '='
};

// One statement: the tokens of a line plus those of any indented lines after it. line is the
// number of that first line.
struct Statement {
    std::vector<Token> tokens;
    int line = 0;
};

// The variable an operand or argument of an instance stands for: its own
// variable, what the neighbour at a port gives, or the port's zero volume;
// -1 when absent. Resolved once, into the blocks, for the sort, the column
// rule and the writer alike.
int resolveRef(const Model &m, const Instance &inst, const Ref &r)
{
    // Returns -1 for an own variable its conditional option leaves out, since number() keeps
    // varNum at -1 for it.
    if (!r.isPort) return inst.varNum[r.var];
    if (inst.peerInst[r.port] < 0)  // closed: nothing flows in, nothing is added
        return r.qty == Qty::Vol || r.qty == Qty::Q ? inst.zeroVol[r.port] : -1;
    const Instance &peer = m.instances[inst.peerInst[r.port]];
    // Takes the neighbour's variable for the first gives entry with the wanted quantity on the
    // peer port.
    for (const auto &g : peer.type->ports[inst.peerPort[r.port]].gives)
        if (g.first == r.qty) return peer.varNum[g.second];
    // A volume the neighbour does not give falls back to the generated zero volume. That value is
    // -1 when zeroVolumes() decided the initialisation does not take it, and then the operand is
    // absent.
    return r.qty == Qty::Vol ? inst.zeroVol[r.port] : -1;
}

// Every circuit error passes through here, so each message carries the line it came from.
[[noreturn]] void fail(int line, const std::string &what)
{
    throw CircuitError(line, what);
}

// Lines may end in CR, which is dropped. A '#' outside quotes ends the line. A quoted part may sit
// inside a word, so label="a b" becomes the single token `label=a b` with quoted set.
std::vector<Statement> tokenize(const std::string &text)
{
    std::vector<Statement> out;
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        lineNo++;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<Token> toks;
        size_t i = 0;
        while (i < line.size()) {
            char c = line[i];
            if (c == ' ' || c == '\t') {
                i++;
                continue;
            }
            if (c == '#') break;
            Token t;
            t.line = lineNo;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
                if (line[i] == '"') {
                    t.quoted = true;
                    i++;
                    bool closed = false;
                    while (i < line.size()) {
                        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
                            t.text += line[i + 1];
                            i += 2;
                        } else if (line[i] == '"') {
                            closed = true;
                            i++;
                            break;
                        } else {
                            t.text += line[i++];
                        }
                    }
                    if (!closed) fail(lineNo, "unterminated quoted text");
                } else if (line[i] == '#') {
                    break;
                } else {
                    // eq marks only an '=' that comes before any quoted part, so `"x"=1` has no eq
                    // and is later refused as not NAME=VALUE.
                    if (line[i] == '=' && t.eq == std::string::npos && !t.quoted) t.eq = t.text.size();
                    t.text += line[i++];
                }
            }
            // Checked after unescaping. A tab can only arrive here from inside quotes, because
            // unquoted tabs split tokens.
            for (unsigned char ch : t.text)
                if (ch < 0x20 && ch != '\t') fail(lineNo, "control character in the text");
            toks.push_back(t);
            if (i < line.size() && line[i] == '#') break;
        }
        // Blank and comment-only lines neither start a statement nor continue one, even when they
        // are indented.
        if (toks.empty()) continue;
        // Continuation is judged by the raw first character. An indented line therefore joins the
        // last statement even across blank or comment lines.
        bool continuation = line[0] == ' ' || line[0] == '\t';
        if (continuation) {
            if (out.empty()) fail(lineNo, "indented line continues no statement");
            for (auto &t : toks) out.back().tokens.push_back(t);
        } else {
            out.push_back({toks, lineNo});
        }
    }
    return out;
}

// Accepts only text that vkr::num::real classifies as a number; any other kind it reports is
// refused.
bool parseReal(const std::string &s, double &out) { return vkr::num::real(s, &out) == vkr::num::Kind::number; }

struct InstRef {
    std::string code;
    int number = 0;
};

// Splits at the last dot, so the code part may itself contain dots. "HL01.2" gives {"HL01", 2},
// while ".2", "HL01." and "HL01.0" all fail.
InstRef parseRef(const Token &t)
{
    auto dot = t.text.rfind('.');
    long n = 0;
    if (dot == std::string::npos || dot == 0 || !parseInteger(t.text.substr(dot + 1), n) || n < 1 || n > INT_MAX)
        fail(t.line, "expected an instance as CODE.N, not '" + t.text + "'");
    return {t.text.substr(0, dot), (int)n};
}

// Pending connection and pin, resolved once every instance is known.
struct Connection {
    // Both tokens are kept so that later errors can point at the line of each side.
    Token a, b;
    int line;
};
struct Pin {
    Token inst, name, number;
};

// Single-use builder: run() moves m_ out. cat_ and text_ are references, so both must outlive the
// Builder.
class Builder {
public:
    Builder(const Catalogue &cat, const std::string &text) : cat_(cat), text_(text) {}

    Model run()
    {
        m_.cat = &cat_;
        // Statements are only collected here, which lets connect, pin, close and order name
        // instances declared further down.
        for (const auto &st : tokenize(text_)) statement(st);
        checkNumbers();
        connect();
        // This pass needs the peer links from connect(). It must run before number(), which
        // numbers the slots it marks -2.
        zeroVolumes();
        number();
        tables();
        // Runs after tables(), because it compares the length against m_.discs.
        discTable();
        blocks();
        // Uses the blocks, producers and needs built just above. sequence() then follows the
        // resulting m_.order, and columns() walks m_.sequence.
        sortInstances();
        sequence();
        columns();
        return std::move(m_);
    }

private:
    // ---- statements -------------------------------------------------------

    void statement(const Statement &st)
    {
        // tokenize never yields an empty statement, so tokens[0] exists. A quoted first word is
        // refused even if its text spells a keyword.
        const std::string &k = st.tokens[0].text;
        if (st.tokens[0].quoted) fail(st.line, "expected a statement, not a quoted text");
        if (k == "instance") instance(st);
        else if (k == "connect") {
            if (st.tokens.size() != 3) fail(st.line, "connect takes two ports");
            conns_.push_back({st.tokens[1], st.tokens[2], st.line});
        } else if (k == "order") {
            if (st.tokens.size() < 2) fail(st.line, "order lists no instance");
            // Several order statements are joined into one list. The first one's line is kept for
            // the "leaves out" error.
            if (orderLine_ == 0) orderLine_ = st.line;
            for (size_t i = 1; i < st.tokens.size(); i++) orderToks_.push_back(st.tokens[i]);
        } else if (k == "close") {
            if (st.tokens.size() < 2) fail(st.line, "close lists no port");
            for (size_t i = 1; i < st.tokens.size(); i++) closes_.push_back(st.tokens[i]);
        } else if (k == "pin") {
            if (st.tokens.size() != 4) fail(st.line, "pin takes an instance, a variable and a number");
            pins_.push_back({st.tokens[1], st.tokens[2], st.tokens[3]});
        } else if (k == "disctable") {
            long n = 0;
            if (st.tokens.size() != 2 || st.tokens[1].quoted || !parseInteger(st.tokens[1].text, n) || n < 0 || n > 1000000)
                fail(st.line, "disctable takes one length");
            if (discTableLine_ != 0)
                fail(st.line, "disctable given twice (first on line " + std::to_string(discTableLine_) + ")");
            discTableLine_ = st.line;
            // Only stored here. discTable() later checks that it covers every discrete state.
            m_.discTable = (int)n;
        } else {
            fail(st.line, "unknown statement '" + k + "'");
        }
    }

    void instance(const Statement &st)
    {
        if (st.tokens.size() < 3) fail(st.line, "instance needs a type and a number");
        const Token &ct = st.tokens[1];
        const TypeDef *t = cat_.find(ct.text);
        if (!t) fail(ct.line, "unknown type '" + ct.text + "'");
        long n = 0;
        // Only the range is checked here. That the numbers of each type run 1..n is checked in
        // checkNumbers().
        if (!parseInteger(st.tokens[2].text, n) || n < 1 || n > 1000000)
            fail(st.tokens[2].line, "bad instance number '" + st.tokens[2].text + "'");
        Instance inst;
        inst.type = t;
        inst.number = (int)n;
        inst.line = st.line;
        auto key = std::make_pair(t->code, inst.number);
        if (byRef_.count(key))
            fail(st.line, inst.ref() + " declared twice (first on line " +
                              std::to_string(m_.instances[byRef_[key]].line) + ")");

        // given and givenLine index one flat range: reals, then ints, then texts, then type
        // variables. With 2 reals, 1 int and 1 text, the int is slot 2, the text slot 3 and
        // variable v slot 4+v.
        const size_t nr = t->reals.size(), ni = t->ints.size(), nt = t->texts.size();
        inst.reals.assign(nr, 0.0);
        inst.ints.assign(ni, 0);
        inst.texts.assign(nt, "");
        inst.initValues.assign(t->vars.size(), 0.0);
        std::vector<int> given(nr + ni + nt + t->vars.size(), 0);
        std::vector<int> givenLine(given.size(), st.line);

        for (size_t i = 3; i < st.tokens.size(); i++) {
            const Token &tk = st.tokens[i];
            if (tk.eq == std::string::npos) fail(tk.line, "expected NAME=VALUE, not '" + tk.text + "'");
            std::string name = tk.text.substr(0, tk.eq);
            std::string value = tk.text.substr(tk.eq + 1);
            bool quoted = tk.quoted;
            int slot = -1;
            auto find = [&name](const std::vector<std::string> &v) {
                auto it = std::find(v.begin(), v.end(), name);
                return it == v.end() ? -1 : (int)(it - v.begin());
            };
            // Lookup order is reals, ints, texts, then variables, so a parameter hides a variable
            // of the same name.
            if (int p = find(t->reals); p >= 0) {
                slot = p;
                double x;
                if (quoted || !parseReal(value, x)) fail(tk.line, "parameter " + name + " of " + t->code + " takes a real number, not '" + value + "'");
                inst.reals[p] = x;
            } else if (int p2 = find(t->ints); p2 >= 0) {
                slot = (int)nr + p2;
                long x;
                // parseInteger yields a long, and values outside int are refused before the
                // narrowing cast.
                if (quoted || !parseInteger(value, x) || x < INT_MIN || x > INT_MAX)
                    fail(tk.line, "parameter " + name + " of " + t->code + " takes an integer, not '" + value + "'");
                inst.ints[p2] = (int)x;
            } else if (int p3 = find(t->texts); p3 >= 0) {
                slot = (int)(nr + ni) + p3;
                // An empty text is allowed. Blanks inside are allowed too, which needs quoting,
                // but leading or trailing blanks are refused.
                if (!value.empty() && (value.front() == ' ' || value.back() == ' ' || value.front() == '\t' || value.back() == '\t'))
                    fail(tk.line, "text parameter " + name + " may not begin or end with blanks");
                inst.texts[p3] = value;
            } else {
                // Only fixed, state and discrete variables take initial values. Naming any other
                // variable reads as an unknown parameter.
                int v = t->varIndex(name);
                if (v < 0 || (t->vars[v].kind != VarKind::Fixed && t->vars[v].kind != VarKind::State &&
                              t->vars[v].kind != VarKind::Disc))
                    fail(tk.line, "type " + t->code + " has no parameter '" + name + "'");
                slot = (int)(nr + ni + nt) + v;
                double x;
                if (quoted || !parseReal(value, x)) fail(tk.line, "initial value " + name + " of " + t->code + " takes a real number, not '" + value + "'");
                inst.initValues[v] = x;
            }
            if (given[slot]) fail(tk.line, "parameter " + name + " given twice");
            given[slot] = 1;
            givenLine[slot] = tk.line;
        }
        auto missing = [&](const std::string &name) {
            fail(st.line, inst.ref() + " lacks parameter " + name);
        };
        // Every declared parameter must be given. Catalogue int defaults are not applied to
        // circuit instances.
        for (size_t p = 0; p < nr; p++)
            if (!given[p]) missing(t->reals[p]);
        for (size_t p = 0; p < ni; p++)
            if (!given[nr + p]) missing(t->ints[p]);
        for (size_t p = 0; p < nt; p++)
            if (!given[nr + ni + p]) missing(t->texts[p]);
        // Presence follows this instance's ints. With CD001, lagoption=2 requires lag=..., and any
        // other value makes giving lag an error.
        for (size_t v = 0; v < t->vars.size(); v++) {
            VarKind k = t->vars[v].kind;
            if (k != VarKind::Fixed && k != VarKind::State && k != VarKind::Disc) continue;
            bool present = varPresent(*t, (int)v, inst.ints);
            size_t slot = nr + ni + nt + v;
            if (present && !given[slot]) missing(t->vars[v].name);
            if (!present && given[slot])
                fail(givenLine[slot], "initial value " + t->vars[v].name + " does not apply with " +
                                          t->ints[t->vars[v].condParam] + "=" +
                                          std::to_string(inst.ints[t->vars[v].condParam]));
        }
        // The index is recorded before the push, so it equals the new instance's position in
        // m_.instances.
        byRef_[key] = (int)m_.instances.size();
        m_.instances.push_back(std::move(inst));
    }

    // Per type, no number may exceed the count of its instances. Numbers are distinct and at least
    // 1, so this forces exactly 1..n. Three PT003 numbered 1, 2, 4 fail on 4 > 3.
    void checkNumbers()
    {
        std::map<std::string, std::vector<int>> numbers;
        for (size_t i = 0; i < m_.instances.size(); i++)
            numbers[m_.instances[i].type->code].push_back((int)i);
        for (const auto &[code, list] : numbers) {
            int n = (int)list.size();
            for (int i : list) {
                const Instance &inst = m_.instances[i];
                if (inst.number > n)
                    fail(inst.line, "instances of " + code + " must be numbered 1 to " + std::to_string(n) +
                                        ", not " + std::to_string(inst.number));
            }
        }
        if (m_.instances.empty()) fail(1, "the circuit has no instance");
    }

    int findInstance(const Token &t)
    {
        InstRef r = parseRef(t);
        auto it = byRef_.find({r.code, r.number});
        if (it == byRef_.end()) fail(t.line, "unknown instance " + r.code + "." + std::to_string(r.number));
        return it->second;
    }

    // ---- connections ------------------------------------------------------

    std::pair<int, int> portOf(const Token &t)
    {
        // Splits at the first ':'. The instance part reuses parseRef with the token's line, and
        // the rest must match a port name exactly.
        auto colon = t.text.find(':');
        if (colon == std::string::npos) fail(t.line, "expected a port as CODE.N:PORT, not '" + t.text + "'");
        Token it = t;
        it.text = t.text.substr(0, colon);
        int inst = findInstance(it);
        std::string pname = t.text.substr(colon + 1);
        int port = m_.instances[inst].type->portIndex(pname);
        if (port < 0) fail(t.line, "type " + m_.instances[inst].type->code + " has no port '" + pname + "'");
        return {inst, port};
    }

    std::string portRef(int inst, int port) const
    {
        return m_.instances[inst].ref() + ":" + m_.instances[inst].type->ports[port].name;
    }

    static bool gives(const PortDef &p, Qty q)
    {
        for (const auto &g : p.gives)
            if (g.first == q) return true;
        return false;
    }

    // Ports must share a domain, give no quantity in common, and each give every non-volume
    // quantity the other takes. A missing volume is left to zeroVolumes(). Linking a HN221 port 2
    // to a HL01 port 1 fails, because both give p.
    void compatible(int line, int ia, int pa, int ib, int pb)
    {
        const PortDef &a = m_.instances[ia].type->ports[pa];
        const PortDef &b = m_.instances[ib].type->ports[pb];
        const std::string ra = portRef(ia, pa), rb = portRef(ib, pb);
        if (a.domain != b.domain)
            fail(line, "incompatible ports: " + ra + " is " + domainName(a.domain) + ", " + rb + " is " + domainName(b.domain));
        for (const auto &g : a.gives)
            if (gives(b, g.first)) fail(line, std::string("incompatible ports: both ") + ra + " and " + rb + " give " + qtyName(g.first));
        auto takes = [&](const PortDef &x, const std::string &rx, const PortDef &y, const std::string &ry) {
            for (Qty q : x.takes)
                if (q != Qty::Vol && !gives(y, q))
                    fail(line, "incompatible ports: " + rx + " takes " + qtyName(q) + ", which " + ry + " does not give");
        };
        takes(a, ra, b, rb);
        takes(b, rb, a, ra);
    }

    void connect()
    {
        for (auto &inst : m_.instances) {
            // -1 in peerInst marks a port that no connect statement links.
            inst.peerInst.assign(inst.type->ports.size(), -1);
            inst.peerPort.assign(inst.type->ports.size(), -1);
        }
        std::map<std::pair<int, int>, int> used;
        for (const auto &c : conns_) {
            auto [ia, pa] = portOf(c.a);
            auto [ib, pb] = portOf(c.b);
            if (ia == ib && pa == pb) fail(c.line, "port " + portRef(ia, pa) + " connected to itself");
            // Each side is checked against ports already connected. used keeps the first line for
            // the error text.
            for (auto [i, p, tok] : {std::tuple(ia, pa, &c.a), std::tuple(ib, pb, &c.b)}) {
                auto it = used.find({i, p});
                if (it != used.end())
                    fail(tok->line, "port " + portRef(i, p) + " connected twice (first on line " + std::to_string(it->second) + ")");
                used[{i, p}] = c.line;
            }
            // Checked after the duplicate test. Links are then written both ways, so each side can
            // find its neighbour's gives.
            compatible(c.line, ia, pa, ib, pb);
            m_.instances[ia].peerInst[pa] = ib;
            m_.instances[ia].peerPort[pa] = pb;
            m_.instances[ib].peerInst[pb] = ia;
            m_.instances[ib].peerPort[pb] = pa;
        }
        // Closes are handled after every connection, so a port both closed and connected is caught
        // whichever statement comes first in the text.
        for (const Token &t : closes_) {
            auto [i, p] = portOf(t);
            auto it = used.find({i, p});
            if (it != used.end())
                fail(t.line, "port " + portRef(i, p) + " closed but connected (on line " + std::to_string(it->second) + ")");
            used[{i, p}] = t.line;
            // A closed port passes nothing: what it takes must be a flow or a
            // volume, which then read 0.
            for (Qty q : m_.instances[i].type->ports[p].takes)
                if (q != Qty::Q && q != Qty::Vol)
                    fail(t.line, "port " + portRef(i, p) + " cannot be closed: it takes " + qtyName(q));
        }
        // Every port must end up either connected or closed.
        for (size_t i = 0; i < m_.instances.size(); i++) {
            const Instance &inst = m_.instances[i];
            for (size_t p = 0; p < inst.peerInst.size(); p++)
                if (inst.peerInst[p] < 0 && !used.count({(int)i, (int)p})) fail(inst.line, "port " + portRef((int)i, (int)p) + " is left open");
        }
    }

    // Marks with -2 each port that needs a generated zero-volume variable, and with -1 each that
    // does not. A HN221 port 2 linked to a HL02 port 1 gets -2, because its initialisation takes
    // 2.vol and HL02 gives no volume.
    void zeroVolumes()
    {
        for (auto &inst : m_.instances) {
            inst.zeroVol.assign(inst.type->ports.size(), -2);  // -2: to be numbered
            for (size_t p = 0; p < inst.type->ports.size(); p++) {
                if (inst.peerInst[p] < 0) {
                    // A closed port's flow and volume share one zero variable.
                    if (inst.type->ports[p].takes.empty()) inst.zeroVol[p] = -1;
                    continue;
                }
                const PortDef &peer = m_.instances[inst.peerInst[p]].type->ports[inst.peerPort[p]];
                if (!inst.type->initTakesVolume((int)p) || gives(peer, Qty::Vol)) inst.zeroVol[p] = -1;
            }
        }
    }

    // ---- numbering and tables ---------------------------------------------

    void number()
    {
        // Slots run instance by instance: present variables in declaration order, then that
        // instance's generated volumes.
        std::vector<VarSlot> slots;
        for (size_t i = 0; i < m_.instances.size(); i++) {
            Instance &inst = m_.instances[i];
            inst.varNum.assign(inst.type->vars.size(), -1);
            for (size_t v = 0; v < inst.type->vars.size(); v++)
                if (varPresent(*inst.type, (int)v, inst.ints)) slots.push_back({(int)i, (int)v, -1});
            for (size_t p = 0; p < inst.zeroVol.size(); p++)
                if (inst.zeroVol[p] == -2) slots.push_back({(int)i, -1, (int)p});
        }
        const int n = (int)slots.size();
        std::vector<int> num(slots.size(), -1);
        std::vector<int> taken(n, 0);
        // The key is the variable index, or -1-port for a volume. Port 0 maps to -1 and port 2 to
        // -3, so the two kinds never collide.
        std::map<std::pair<int, int>, size_t> slotOf;  // (inst, var or -1-port)
        for (size_t s = 0; s < slots.size(); s++)
            slotOf[{slots[s].inst, slots[s].var >= 0 ? slots[s].var : -1 - slots[s].port}] = s;
        for (const Pin &p : pins_) {
            int inst = findInstance(p.inst);
            const TypeDef *t = m_.instances[inst].type;
            int key;
            const std::string &name = p.name.text;
            // A name ending in ".vol" pins the generated volume of the port named before it.
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".vol") == 0) {
                int port = t->portIndex(name.substr(0, name.size() - 4));
                if (port < 0) fail(p.name.line, "type " + t->code + " has no port '" + name.substr(0, name.size() - 4) + "'");
                if (m_.instances[inst].zeroVol[port] != -2)
                    fail(p.name.line, "port " + portRef(inst, port) + " has no generated volume to pin");
                key = -1 - port;
            } else {
                key = t->varIndex(name);
                if (key < 0) fail(p.name.line, "type " + t->code + " has no variable '" + name + "'");
                if (!varPresent(*t, key, m_.instances[inst].ints))
                    fail(p.name.line, "variable " + name + " of " + m_.instances[inst].ref() + " does not exist with its options");
            }
            long v;
            if (!parseInteger(p.number.text, v) || v < 0)
                fail(p.number.line, "bad variable number '" + p.number.text + "'");
            if (v >= n) fail(p.number.line, "variable number " + p.number.text + " beyond the model's " + std::to_string(n) + " variables");
            size_t s = slotOf.at({inst, key});
            if (num[s] >= 0) fail(p.inst.line, "variable " + m_.instances[inst].ref() + ":" + name + " pinned twice");
            if (taken[v]) fail(p.number.line, "variable number " + p.number.text + " pinned twice");
            num[s] = (int)v;
            taken[v] = 1;
        }
        // Unpinned slots take the lowest free numbers in slot order. With 3 slots and slot 2
        // pinned to 0, slot 0 gets 1 and slot 1 gets 2. There are n numbers for n slots, so the
        // while loop always stops.
        int next = 0;
        for (size_t s = 0; s < slots.size(); s++) {
            if (num[s] >= 0) continue;
            while (taken[next]) next++;
            num[s] = next;
            taken[next] = 1;
        }
        m_.nVars = n;
        m_.vars.assign(n, {});
        for (size_t s = 0; s < slots.size(); s++) {
            m_.vars[num[s]] = slots[s];
            Instance &inst = m_.instances[slots[s].inst];
            if (slots[s].var >= 0) inst.varNum[slots[s].var] = num[s];
            else {
                inst.zeroVol[slots[s].port] = num[s];
                // Counts the generated volumes, which are numbered along with the rest.
                m_.zeroVolumes++;
            }
        }
    }

    void tables()
    {
        // -1 marks a variable that is not a state or not discrete.
        m_.stateIndex.assign(m_.nVars, -1);
        m_.discIndex.assign(m_.nVars, -1);
        for (const auto &inst : m_.instances)
            for (size_t v = 0; v < inst.type->vars.size(); v++)
                if (inst.varNum[v] >= 0 && inst.type->vars[v].kind == VarKind::State) m_.states.push_back(inst.varNum[v]);
        // State indices follow variable numbers rather than instance order, so pins can change
        // which derivative slot a state gets.
        std::sort(m_.states.begin(), m_.states.end());
        for (size_t k = 0; k < m_.states.size(); k++) m_.stateIndex[m_.states[k]] = (int)k;

        int owners = 0;
        for (size_t i = 0; i < m_.instances.size(); i++) {
            Instance &inst = m_.instances[i];
            const TypeDef *t = inst.type;
            // Where this instance's parameters and stores begin in the model-wide arrays. These
            // are running totals over instances in declaration order.
            inst.realOff = m_.nReal;
            inst.intOff = m_.nInt;
            inst.textOff = m_.nText;
            inst.rsOff = m_.realStore;
            inst.isOff = m_.intStore;
            std::vector<ParamRow> rows;
            // The fourth field is left 0 here and set to the instance's owner number below.
            for (size_t p = 0; p < t->reals.size(); p++) rows.push_back({kParamReal, m_.nReal++, -1, 0, (int)i, (int)p});
            for (size_t p = 0; p < t->ints.size(); p++) rows.push_back({kParamInt, m_.nInt++, -1, 0, (int)i, (int)p});
            for (size_t p = 0; p < t->texts.size(); p++) rows.push_back({kParamText, m_.nText++, -1, 0, (int)i, (int)p});
            for (size_t v = 0; v < t->vars.size(); v++) {
                int num = inst.varNum[v];
                if (num < 0) continue;
                switch (t->vars[v].kind) {
                case VarKind::Fixed:
                    rows.push_back({kParamFixed, (int)m_.fixed.size(), num, 0, (int)i, (int)v});
                    m_.fixed.push_back(num);
                    break;
                case VarKind::State:
                    rows.push_back({kParamState, m_.stateIndex[num], num, 0, (int)i, (int)v});
                    break;
                case VarKind::Disc:
                    m_.discIndex[num] = (int)m_.discs.size();
                    rows.push_back({kParamDisc, (int)m_.discs.size(), num, 0, (int)i, (int)v});
                    m_.discs.push_back(num);
                    break;
                default: break;
                }
            }
            m_.realStore += t->realStore;
            m_.intStore += t->intStore;
            // Owner numbers count only instances that have parameter rows. Instances without rows
            // are given none.
            if (!rows.empty()) inst.owner = owners++;
            for (auto &r : rows) {
                r.owner = inst.owner;
                m_.params.push_back(r);
            }
            // Counts the initialisation's scratch arguments and its port arguments with no
            // generated volume. H3NODE1 with both neighbours giving volume counts 2. The model
            // keeps the largest count over all instances.
            int scratch = 0;
            for (const Arg &a : t->init.args)
                if (a.kind == ArgKind::Scratch || (a.kind == ArgKind::Port && inst.zeroVol[a.ref.port] < 0)) scratch++;
            m_.scratch = std::max(m_.scratch, scratch);
        }
    }

    // ---- blocks and data flow ---------------------------------------------

    void funcBlock(Block &b, const Instance &inst, const FuncDef &f)
    {
        const TypeDef &t = *inst.type;
        for (const Arg &a : f.args) {
            // Arguments of other kinds (REAL, pair, 0, ...) are stored as -1, so args stays
            // aligned with the argument list.
            int v = a.kind == ArgKind::Var || a.kind == ArgKind::Port ? resolveRef(m_, inst, a.ref) : -1;
            b.args.push_back(v);
            if (v < 0) continue;
            // handed lists everything the call receives, outputs and ~-marked arguments included.
            // columns() uses it to decide whether a state change reaches the block.
            b.handed.push_back(v);
            if (argIsOutput(t, f, a)) b.writes.push_back(v);
            else if (!a.unread) b.reads.push_back(v);
            // computes holds only own non-state variables. A state argument carries its value in,
            // and its derivative is recorded separately below.
            if (a.kind == ArgKind::Var && t.vars[a.ref.var].kind != VarKind::State) b.computes.push_back(v);
            if (argBringsDerivative(t, f, a)) b.derivs.push_back(m_.stateIndex[v]);
        }
        // A value function always writes and computes its target, even when the target is not in
        // its argument list. BRP22's function 0 returns xlift without naming it.
        if (f.macro >= 0) {
            int v = inst.varNum[f.target];
            if (std::find(b.writes.begin(), b.writes.end(), v) == b.writes.end()) b.writes.push_back(v);
            if (std::find(b.computes.begin(), b.computes.end(), v) == b.computes.end()) b.computes.push_back(v);
        }
    }

    void blocks()
    {
        for (size_t i = 0; i < m_.instances.size(); i++) {
            const Instance &inst = m_.instances[i];
            const TypeDef *t = inst.type;
            InstBlocks ib;
            // Value functions get blocks in call order. Block index k is the position used by the
            // chaining checks in closure() and sequence().
            for (size_t k = 0; k < t->macros.size(); k++) {
                Block b;
                b.kind = Block::Macro;
                b.inst = (int)i;
                b.index = (int)k;
                funcBlock(b, inst, t->macros[k]);
                ib.macros.push_back((int)all_.size());
                all_.push_back(b);
            }
            if (t->calc.present) {
                Block b;
                b.kind = Block::Calc;
                b.inst = (int)i;
                funcBlock(b, inst, t->calc);
                ib.calc = (int)all_.size();
                all_.push_back(b);
            }
            for (size_t v = 0; v < t->vars.size(); v++) {
                if (t->vars[v].kind != VarKind::Inline || inst.varNum[v] < 0) continue;
                Block b;
                b.kind = Block::Inline;
                b.inst = (int)i;
                b.index = (int)v;
                for (const Ref &r : t->vars[v].ops) {
                    int x = resolveRef(m_, inst, r);
                    b.reads.push_back(x);
                    b.handed.push_back(x);
                }
                b.writes.push_back(inst.varNum[v]);
                b.computes.push_back(inst.varNum[v]);
                ib.inlines.push_back((int)all_.size());
                all_.push_back(b);
            }
            instBlocks_.push_back(ib);
        }
        // States, discrete states, fixed variables and generated zero volumes count as written
        // before any block runs.
        initial_.assign(m_.nVars, 0);
        for (int v : m_.states) initial_[v] = 1;
        for (int v : m_.discs) initial_[v] = 1;
        for (int v : m_.fixed) initial_[v] = 1;
        for (const auto &inst : m_.instances)
            for (int z : inst.zeroVol)
                if (z >= 0) initial_[z] = 1;
        producer_.assign(m_.nVars, -1);
        // producer_ maps each variable to the block that writes it. When two blocks write one
        // variable, the later one in all_ is kept.
        for (size_t b = 0; b < all_.size(); b++)
            for (int v : all_[b].writes) producer_[v] = (int)b;
        // readers_ counts, per block, the reads of its outputs by all blocks. eager() emits an
        // inline statement with a count of 0 as soon as it can.
        readers_.assign(all_.size(), 0);
        for (const auto &b : all_)
            for (int v : b.reads)
                if (producer_[v] >= 0) readers_[producer_[v]]++;
        // Every other variable needs a writer. Failing that points at an inconsistent catalogue,
        // so it raises std::logic_error without a circuit line.
        for (int v = 0; v < m_.nVars; v++)
            if (!initial_[v] && producer_[v] < 0)
                throw std::logic_error("variable " + m_.varName(v) + " has no producer");
        // What an instance needs before it can take its place: what its
        // calculation reads, or, without one, what its ports take and what
        // its inline statements write.
        needs_.resize(m_.instances.size());
        for (size_t i = 0; i < m_.instances.size(); i++) {
            const Instance &inst = m_.instances[i];
            const InstBlocks &ib = instBlocks_[i];
            std::vector<int> &v = needs_[i];
            if (ib.calc >= 0) {
                v = all_[ib.calc].reads;
                continue;
            }
            for (size_t p = 0; p < inst.type->ports.size(); p++)
                for (Qty q : inst.type->ports[p].takes) {
                    // Builds a port Ref for each taken quantity, so closed ports and generated
                    // volumes resolve just as they do for operands.
                    int x = resolveRef(m_, inst, Ref{true, -1, (int)p, q});
                    if (x >= 0) v.push_back(x);
                }
            // An instance without a calculation waits for its own inline statements, so it is
            // placed only once all of them can run.
            for (int b : ib.inlines)
                for (int x : all_[b].writes) v.push_back(x);
        }
    }

    void discTable()
    {
        const int n = (int)m_.discs.size();
        // Without a disctable statement, the length equals the number of discrete states.
        if (discTableLine_ == 0) m_.discTable = n;
        else if (m_.discTable < n)
            fail(discTableLine_, "disctable " + std::to_string(m_.discTable) + " is shorter than the " +
                                     std::to_string(n) + " discrete states");
    }

    // Marks every value function and inline statement whose inputs are
    // available, until nothing more follows.
    void closure(std::vector<char> &avail, std::vector<char> &ready) const
    {
        bool changed = true;
        while (changed) {
            changed = false;
            for (size_t b = 0; b < all_.size(); b++) {
                // Calculations are skipped, because only place() makes their outputs available.
                // The loop repeats until a full pass readies nothing new.
                if (ready[b] || all_[b].kind == Block::Calc) continue;
                const Block &bl = all_[b];
                // An instance's value functions become ready only in call order, each after the
                // one before it.
                if (bl.kind == Block::Macro && bl.index > 0 && !ready[instBlocks_[bl.inst].macros[bl.index - 1]]) continue;
                if (!std::all_of(bl.reads.begin(), bl.reads.end(), [&](int v) { return avail[v]; })) continue;
                ready[b] = 1;
                for (int v : bl.writes) avail[v] = 1;
                changed = true;
            }
        }
    }

    bool placeable(int i, const std::vector<char> &avail, const std::vector<char> &ready) const
    {
        // An instance can be placed once all its value functions are ready and everything in
        // needs_ is available.
        const InstBlocks &ib = instBlocks_[i];
        for (int b : ib.macros)
            if (!ready[b]) return false;
        for (int v : needs_[i])
            if (!avail[v]) return false;
        return true;
    }

    void place(int i, std::vector<char> &avail, std::vector<char> &ready, std::vector<char> &placed)
    {
        placed[i] = 1;
        m_.order.push_back(i);
        // Placing an instance makes its calculation's outputs available, and closure() then
        // readies whatever they unlock.
        if (instBlocks_[i].calc >= 0)
            for (int v : all_[instBlocks_[i].calc].writes) avail[v] = 1;
        closure(avail, ready);
    }

    // Why instance i cannot be placed: follows unmet inputs through their
    // producers until an instance repeats.
    std::string blockedChain(int start, const std::vector<char> &avail) const
    {
        std::vector<int> seen;
        std::string chain;
        int i = start;
        // Each step visits one instance, so one more step than there are instances is enough to
        // stop.
        for (int guard = 0; guard < (int)m_.instances.size() + 1; guard++) {
            seen.push_back(i);
            int missing = -1;
            for (int v : needs_[i])
                if (!avail[v]) {
                    missing = v;
                    break;
                }
            // If all needs are met, the first unavailable input of a value function is reported
            // instead.
            if (missing < 0) {
                for (int b : instBlocks_[i].macros)
                    for (int v : all_[b].reads)
                        if (!avail[v] && missing < 0) missing = v;
            }
            if (missing < 0) break;
            // Walk back through value functions and inline statements to the
            // calculation that should write it.
            int v = missing;
            // Walks back through value functions and inline statements to an input that comes from
            // a calculation or has no writer. The chain names that input's instance.
            for (int g = 0; g < (int)all_.size(); g++) {
                int p = producer_[v];
                if (p < 0 || all_[p].kind == Block::Calc) break;
                int next = -1;
                for (int r : all_[p].reads)
                    if (!avail[r]) next = r;
                if (next < 0) break;
                v = next;
            }
            chain += m_.instances[i].ref() + " needs " + m_.varName(missing);
            int p = producer_[v];
            int j = p >= 0 ? all_[p].inst : -1;
            // Stops at a missing writer or at an instance already in the chain, which closes a
            // cycle. For example: "A needs x, written by B needs y, written by A".
            if (j < 0 || std::find(seen.begin(), seen.end(), j) != seen.end()) {
                if (j >= 0) chain += ", written by " + m_.instances[j].ref();
                break;
            }
            chain += ", written by ";
            i = j;
        }
        return chain;
    }

    void sortInstances()
    {
        const int n = (int)m_.instances.size();
        std::vector<char> avail(initial_.begin(), initial_.end()), ready(all_.size(), 0), placed(n, 0);
        // Runs first, so statements needing only initial values are ready before any instance is
        // placed.
        closure(avail, ready);
        if (!orderToks_.empty()) {
            bool othersSeen = false;
            for (const Token &t : orderToks_) {
                int i = findInstance(t);
                if (placed[i]) fail(t.line, "order lists " + m_.instances[i].ref() + " twice");
                // Types marked first must all come before any other type in an explicit order.
                if (m_.instances[i].type->first && othersSeen)
                    fail(t.line, "order: " + m_.instances[i].ref() + " must come before every other type");
                if (!m_.instances[i].type->first) othersSeen = true;
                // Only calculations read in the order; the statements of an
                // instance without one are placed by data flow wherever it stands.
                if (instBlocks_[i].calc >= 0 && !placeable(i, avail, ready))
                    fail(t.line, "order: " + m_.instances[i].ref() + " comes too early: " + blockedChain(i, avail));
                place(i, avail, ready, placed);
            }
            for (int i = 0; i < n; i++)
                if (!placed[i]) fail(orderLine_, "order leaves out " + m_.instances[i].ref());
            return;
        }
        // First-type instances are placed in declaration order before all others, and each must be
        // placeable at once.
        for (int i = 0; i < n; i++)
            if (m_.instances[i].type->first) {
                if (!placeable(i, avail, ready)) fail(m_.instances[i].line, m_.instances[i].ref() + " must come first but " + blockedChain(i, avail));
                place(i, avail, ready, placed);
            }
        int left = n - (int)m_.order.size();
        // Sweeps repeat in index order. An instance placed late in one sweep can unlock an earlier
        // one in the next.
        while (left > 0) {
            bool progress = false;
            for (int i = 0; i < n; i++) {
                if (placed[i] || !placeable(i, avail, ready)) continue;
                place(i, avail, ready, placed);
                left--;
                progress = true;
            }
            // A sweep with no progress means a cycle or a missing input. The first unplaced
            // instance is explained.
            if (!progress) {
                int i = 0;
                while (placed[i]) i++;
                fail(m_.instances[i].line, "no data-flow order exists: " + blockedChain(i, avail));
            }
        }
    }

    // Lays the blocks out: calculations in the sorted order, each value
    // function and inline statement just before the first block that reads
    // it; an instance's own duplicates right after the block they follow, and
    // statements nobody reads as soon as their operands are written.
    void sequence()
    {
        std::vector<char> emitted(all_.size(), 0), written(initial_.begin(), initial_.end());
        std::vector<int> seq;
        std::function<void(int)> emit;
        auto ready = [&](int b) {
            return std::all_of(all_[b].reads.begin(), all_[b].reads.end(), [&](int v) { return written[v]; });
        };
        // Emits every ready inline statement that nobody reads, or that belongs to `after`'s
        // instance and reads what `after` wrote. MAS005's a2 (neg a1) therefore lands right after
        // its calculation writes a1. Repeats until nothing more qualifies.
        auto eager = [&](int after) {
            bool more = true;
            while (more) {
                more = false;
                for (size_t b = 0; b < all_.size(); b++) {
                    if (emitted[b] || all_[b].kind != Block::Inline || !ready((int)b)) continue;
                    bool dup = false;
                    if (after >= 0 && all_[b].inst == all_[after].inst)
                        for (int v : all_[b].reads)
                            if (std::find(all_[after].writes.begin(), all_[after].writes.end(), v) != all_[after].writes.end()) dup = true;
                    if (dup || readers_[b] == 0) {
                        emit((int)b);
                        more = true;
                    }
                }
            }
        };
        std::vector<char> started(m_.instances.size(), 0);
        emit = [&](int b) {
            if (emitted[b]) return;
            const Block &bl = all_[b];
            // An instance's pass-through copies of what its neighbours give
            // come before its first function, once their sources are written.
            if (bl.kind != Block::Inline && !started[bl.inst]) {
                started[bl.inst] = 1;
                const TypeDef *t = m_.instances[bl.inst].type;
                for (int x : instBlocks_[bl.inst].inlines) {
                    const auto &ops = t->vars[all_[x].index].ops;
                    // A pass-through has only port operands, such as HN221's q1 copy 2.q.
                    bool pass = !ops.empty() && std::all_of(ops.begin(), ops.end(), [](const Ref &r) { return r.isPort; });
                    if (pass && !emitted[x] && ready(x)) emit(x);
                }
            }
            // A calculation pulls in all its value functions first. Each value function pulls in
            // the one before it, which keeps call order.
            if (bl.kind == Block::Calc)
                for (int mb : instBlocks_[bl.inst].macros) emit(mb);
            if (bl.kind == Block::Macro && bl.index > 0) emit(instBlocks_[bl.inst].macros[bl.index - 1]);
            for (int v : bl.reads) {
                if (written[v]) continue;
                int p = producer_[v];
                // Calculation outputs must already be written through the sorted order. Reaching
                // one unwritten here raises std::logic_error.
                if (p < 0 || all_[p].kind == Block::Calc)
                    throw std::logic_error("sequence: " + m_.varName(v) + " not written before it is read");
                emit(p);
            }
            // Writing an operand may already have placed this statement (an
            // instance's own duplicate follows the block it copies at once).
            if (emitted[b]) return;
            emitted[b] = 1;
            for (int v : bl.writes) written[v] = 1;
            seq.push_back(b);
            eager(b);
        };
        // When a first-type instance has a calculation, the opening eager pass is skipped. Unread
        // statements on initial values then follow that calculation instead of coming before it.
        bool firstCalc = false;
        for (int i : m_.order)
            if (m_.instances[i].type->first && instBlocks_[i].calc >= 0) firstCalc = true;
        if (!firstCalc) eager(-1);
        for (int i : m_.order)
            if (instBlocks_[i].calc >= 0) emit(instBlocks_[i].calc);
        // Emits anything still unreached, so every block appears in the sequence exactly once.
        eager(-1);
        for (size_t b = 0; b < all_.size(); b++)
            if (!emitted[b]) emit((int)b);
        for (int b : seq) m_.sequence.push_back(all_[b]);
    }

    // For each state, marks the blocks its change reaches. Walking the sequence, a block is
    // included when it is handed a changed variable, and its computes become changed in turn.
    // Derivative indices are gathered in a set, so they come out sorted and without repeats.
    // Print-only calculations are left out.
    void columns()
    {
        const int ns = (int)m_.states.size();
        m_.columns.resize(ns);
        std::vector<char> changed(m_.nVars);
        for (int k = 0; k < ns; k++) {
            std::fill(changed.begin(), changed.end(), 0);
            changed[m_.states[k]] = 1;
            std::set<int> ders;
            for (size_t b = 0; b < m_.sequence.size(); b++) {
                const Block &bl = m_.sequence[b];
                if (bl.kind == Block::Calc && m_.instances[bl.inst].type->printOnly) continue;
                if (!std::any_of(bl.handed.begin(), bl.handed.end(), [&](int v) { return changed[v]; })) continue;
                m_.columns[k].blocks.push_back((int)b);
                for (int v : bl.computes) changed[v] = 1;
                ders.insert(bl.derivs.begin(), bl.derivs.end());
            }
            m_.columns[k].derivatives.assign(ders.begin(), ders.end());
        }
    }

    // Indices into all_ for one instance. calc stays -1 when the type has no calculation.
    struct InstBlocks {
        std::vector<int> macros;
        int calc = -1;
        std::vector<int> inlines;
    };

    const Catalogue &cat_;
    const std::string &text_;
    Model m_;
    // Maps (type code, number) to the instance's position in m_.instances.
    std::map<std::pair<std::string, int>, int> byRef_;
    std::vector<Connection> conns_;
    std::vector<Pin> pins_;
    std::vector<Token> closes_;
    std::vector<Token> orderToks_;
    int orderLine_ = 0;
    int discTableLine_ = 0;
    std::vector<Block> all_;
    std::vector<InstBlocks> instBlocks_;
    std::vector<std::vector<int>> needs_;   // per instance
    // Per variable: 1 when it is available before any block runs.
    std::vector<char> initial_;
    // Per variable: the index of its writing block in all_, or -1.
    std::vector<int> producer_;
    // Per block: how many reads, over all blocks, take one of its outputs.
    std::vector<int> readers_;
};

}  // namespace

Model buildModel(const Catalogue &cat, const std::string &text)
{
    return Builder(cat, text).run();
}

// Only the first word of the first line that is not blank or a comment decides. Empty text gives
// false.
bool looksLikeCircuit(const std::string &text)
{
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string w;
        if (!(ls >> w) || w[0] == '#') continue;
        return w == "instance" || w == "connect" || w == "order" || w == "pin" || w == "close" || w == "disctable";
    }
    return false;
}

}  // namespace modelgen
