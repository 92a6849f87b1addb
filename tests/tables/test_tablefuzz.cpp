// Random mutations of the fixture files fed to the header parser, every
// reader and the units-file reader: whatever the text, a read ends with a
// result or a message, never a crash, a hang or a leak. Large inputs are
// read in one pass: each in a child with a time limit far above what a
// linear reader needs and far below what a quadratic one takes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/model/child_process.h"
#include "tests/tables/tables_support.h"

using tabletest::fixtureText;
using tabletest::TablesTest;

namespace {

// Whole fragments that Mutate's fourth case inserts as they stand: format lines, axis units and
// tokens with indexes in and out of range, numbers at or beyond the int and double limits, section
// keywords of the other readers, units-file syntax, environment and placeholder references,
// separators and line endings. A whole fragment can produce syntax the readers recognise, which
// random single characters rarely build.
const char *const kPieces[] = {
    "# Table format: 1D\n", "# Table format: 3D\n", "# Table format: T1D\n", "# Table format: T3D\n",
    "# Table format: XY\n", "# Table format: 0D\n", "# axis9_unit = bar\n", "# axis2_unit = m^2\n",
    "# table_unit = degC\n", "# axis2_token = y\n", "# axis99999_token = q\n", "# 3 columns\n", "# 7 rows\n",
    "nan", "inf", "-inf", "1e400", "-1", "0", "2147483647", "65536", "1e30", "0x1p3", "START\n",
    "1 factor(s):\n", "3 response variable(s):\n", "2 unused input(s):\n", "Type of RSM: order : 4\n",
    "Type of RSM: order : 2147483647\n", "Index of nilpotency is 1\n", "STATSP\n", "TRANSF\n",
    "2 number of states\n", "#length [1,0,0,0,0,0,0]\n", "#x[1,2\n", " -> m *1e3\n", " => ", "<>", "<x>",
    "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmq", "*(2)", "/0", "+", "e-", "${circuit_name}", "$VKRFUZZ_UNSET/",
    "%", "\r\n", "\t", ";", ",", "\n\n", "#", "                                        ",
    "# axis1_unit = km\n", "# table_unit = km\n", "1e306", "zz -> m *0\n", "1 2 3\n",
    "zz -> m *M_PI*1e300*1e300\n", "zz -> m *1e-320\n", "# table_unit = TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTm\n",
};

// Alphabet for single-character replacements and for the long runs; the "- 1" where it is used
// drops the terminating NUL, so only the listed characters are drawn.
const char kChars[] = " \t\n#-+.e,;*/()[]<>=$%_0123456789abcdxyzmsNPaK";

// Applies 1 to 4 random edits to a copy of s. pick(n) draws from [0, n) and returns 0 when n is 0,
// so an empty string never reaches a modulo by zero.
std::string Mutate(std::mt19937 &rng, std::string s) {
    auto pick = [&](size_t n) { return n ? static_cast<size_t>(rng() % n) : 0; };
    int ops = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < ops; ++k) {
        // The position ranges over size + 1 values, so an edit can land at the very end; erase,
        // insert and resize all accept a position equal to the size.
        size_t at = pick(s.size() + 1);
        switch (rng() % 7) {
        case 0:
            if (!s.empty()) s[pick(s.size())] = kChars[pick(sizeof kChars - 1)];
            break;
        case 1:
            // A count running past the end makes erase stop at the end, and since at never exceeds
            // the size, erase cannot throw here.
            s.erase(at, pick(16) + 1);
            break;
        case 2: {
            size_t len = pick(64) + 1;
            // Copies up to 64 characters of the string itself from a random start. substr shortens
            // the length at the end and returns an empty string when the start equals the size, so
            // existing header lines and numbers get repeated.
            s.insert(at, s.substr(pick(s.size() + 1), len));
            break;
        }
        case 3:
            s.insert(at, kPieces[pick(sizeof kPieces / sizeof *kPieces)]);
            break;
        case 4:
            // Cuts the text at the chosen position; when the position equals the size the text
            // stays unchanged.
            s.resize(at);
            break;
        case 5:
            // A NUL byte, which no piece can hold.
            s.insert(at, 1, '\0');
            break;
        default:
            // A long line of digits and separators.
            s.insert(at, std::string(pick(4000), kChars[pick(sizeof kChars - 1)]));
            break;
        }
    }
    return s;
}

class TableFuzz : public TablesTest {
protected:
    // Every reader on the file "f", everything handed out freed again.
    void ReadEverything() {
        // Units handed to each reader that takes a list of wanted units.
        static const char *units[] = {"Pa", "m", "bar", "K", "s", "N"};
        // Every output starts null or zero, so release may free whatever a reader left behind;
        // free of a null pointer does nothing.
        int n = 0, m = 0, p = 0, d = 0, parts = 0, *ip = nullptr, *ip2 = nullptr;
        double *a = nullptr, *b = nullptr, *c = nullptr, *e = nullptr, *s = nullptr;
        // Frees every array and resets the pointers, so the next reader starts from null and no
        // pointer is freed twice.
        auto release = [&] {
            for (void *q : {(void *)ip, (void *)ip2, (void *)a, (void *)b, (void *)c, (void *)e, (void *)s}) free(q);
            ip = ip2 = nullptr;
            a = b = c = e = s = nullptr;
        };
        GetTableFormat("f");
        char **tokens = nullptr;
        // The token list is freed only when the call reports success.
        if (vkr_get_table_tokens("f", &tokens, &n)) FreeStringList(tokens, n);

        rtable0du_("f", &n, &a, units);
        release();
        rtable1du_("f", &n, &a, &b, units);
        release();
        // d is set again before each call because rtablend_ takes it by pointer.
        for (int dims : {0, 2, 3}) {
            d = dims;
            rtablend_("f", &d, &ip, &a, &b, units);
            release();
        }
        rtable2du_("f", &n, &m, &a, &b, &c, units);
        release();
        rtablemd_("f", &ip, &a, &b, &c, units);
        release();
        rtablem3d_("f", &parts, &ip, &ip2, &a, &b, &c, &e, units);
        release();
        rtablexy_("f", &n, &m, &a, ",;", units);
        release();
        // The parity of whatever n the previous reader left picks the skip value, so both 0 and 1
        // are used over the run; with n = 5, skip is 1.
        int skip = static_cast<int>(n & 1);
        char **lines = rtableml_("f", &n, &skip);
        // A negative count is clamped to 0 before freeing.
        FreeStringList(lines, n > 0 ? n : 0);
        vkrreadjac_("f", &n, &m, &p, &a, &b, &c, &e, &s);
        release();
        vkrreadssp_("f", &n, &m, &p, &a, &b, &c, &e, &s);
        release();
        ReadSurface();
    }

    void ReadSurface() {
        int f = 0, r = 0, type = 0;
        char **fn = nullptr, **rn = nullptr, **un = nullptr, **uv = nullptr;
        double ***mats = nullptr;
        if (!rsmread_("f", &f, &r, &fn, &rn, &mats, &un, &uv, &type)) return;
        // Each matrix holds f + 1 rows by default; for type 3 and above the loop counts C(f +
        // type, k) with k = min(f, type), multiplying before dividing so every division is exact.
        // For f = 2 and type = 3: k = 2, coeffs becomes 1*4/1 = 4, then 4*5/2 = 10. long long
        // keeps large orders from overflowing int.
        long long rows = f + 1;
        if (type >= 3) {
            long long k = f < type ? f : type, coeffs = 1;
            for (long long i = 1; i <= k; ++i) coeffs = coeffs * (static_cast<long long>(f) + type - k + i) / i;
            rows = coeffs;
        }
        for (int i = 0; i < r; ++i) {
            for (long long j = 0; j < rows; ++j) free(mats[i][j]);
            free(mats[i]);
        }
        free(mats);
        FreeStringList(fn, f);
        FreeStringList(rn, r);
        int nu = 0;
        while (un[nu]) ++nu;
        FreeStringList(un, nu + 1);
        FreeStringList(uv, nu + 1);
    }
};

// Each of 1500 rounds mutates a randomly chosen fixture, writes it as "f", runs every reader on it
// and clears the captured state; the fixed seed makes a failing sequence repeat exactly.
TEST_F(TableFuzz, MutatedTablesAndTextFiles) {
    const char *fixtures[] = {"table0d.txt", "table1d.txt", "table2d.txt", "table3d.txt", "tablet1d.txt",
                              "tablet3d.txt", "tablexy.txt", "lines.txt",   "surface.rsm", "model.jac",
                              "model.ssp"};
    std::vector<std::string> texts;
    for (const char *f : fixtures) {
        texts.push_back(fixtureText(f));
        // An empty fixture would leave the mutations nothing to work on.
        ASSERT_FALSE(texts.back().empty()) << f;
    }
    // Gives the readers that convert units a units file to read.
    Write("VKR.units", fixtureText("VKR.units"));
    std::mt19937 rng(20240515u);
    for (int i = 0; i < 1500; ++i) {
        // Now and then the store keeps what was read, and the run ends.
        SetCache(i % 7 == 0 ? 1 : 0);
        // The run ends at i = 0, 50, 100 and so on.
        if (i % 50 == 0) EndRun();
        Write("f", Mutate(rng, texts[rng() % texts.size()]));
        ReadEverything();
        Clear();
    }
}

TEST_F(TableFuzz, MutatedUnitsFiles) {
    std::string units = fixtureText("VKR.units");
    ASSERT_FALSE(units.empty());
    const char *const names[] = {"bar", "Pa", "degC", "K", "L/min", "m3/s", "kN*m", "1/s", "mbar", "Nm", "kWh"};
    std::mt19937 rng(77u);
    SetCache(0);
    for (int i = 0; i < 1500; ++i) {
        EndRun();
        Write("VKR.units", Mutate(rng, units));
        for (int k = 0; k < 3; ++k) {
            double f = 0, o = 0;
            const char *from = names[rng() % (sizeof names / sizeof *names)];
            const char *to = names[rng() % (sizeof names / sizeof *names)];
            // The return value is ignored: the case passes whenever the lookup returns, even if
            // from and to are the same name.
            GetConvFactFromU1toU2(from, to, &f, &o);
        }
        Clear();
    }
}

TEST_F(TableFuzz, LargeInputsInOnePass) {
    // Linear readers take a second of CPU at most here, sanitizers included;
    // the quadratic ones took half a minute or more. CPU time, not the wall
    // clock: a loaded machine must not fail a linear reader.
    constexpr unsigned kCpuSeconds = 10;
    // Reserves the whole length up front, so building the large inputs does not itself grow the
    // string step by step.
    auto repeat = [](const std::string &piece, int n) {
        std::string r;
        r.reserve(piece.size() * static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) r += piece;
        return r;
    };
    auto numbered = [](const char *before, const char *after, int n) {
        std::string r;
        for (int i = 0; i < n; ++i) r += before + std::to_string(i) + after;
        return r;
    };
    struct Case {
        const char *what;
        const char *file;
        std::string content;
        std::function<bool()> read;
    } cases[] = {
        {"an XY row of 1500000 values", "f", "# Table format: XY\n" + repeat("1.5 ", 1500000) + "\n",
         [] {
             int rows = 0, cols = 0;
             double *v = nullptr;
             // The last value is checked as well as the counts, so the whole line must have been
             // parsed.
             bool ok = rtablexy_("f", &rows, &cols, &v, nullptr, nullptr) == 1 && rows == 1 && cols == 1500000 &&
                       v[cols - 1] == 1.5;
             free(v);
             return ok;
         }},
        {"a 1D line of 250000 pairs", "f", "# Table format: 1D\n" + repeat("1 2.5 ", 250000) + "\n",
         [] {
             int n = 0;
             double *x = nullptr, *y = nullptr;
             rtable1du_("f", &n, &x, &y, nullptr);
             bool ok = n == 250000 && y[n - 1] == 2.5;
             free(x);
             free(y);
             return ok;
         }},
        {"60000 units in one domain", "VKR.units",
         "#length [1,0,0,0,0,0,0]\nm\n" + numbered("u", " -> m *2\n", 40000) +
             numbered("v", " -> m *4 => w\n", 20000),
         [] {
             double f = 0, o = 0, g = 0;
             return GetConvFactFromU1toU2("v19999", "m", &f, &o) == 1 && f == 4 &&
                    GetConvFactFromU1toU2("u0", "m", &g, &o) == 1 && g == 2;
         }},
        {"60000 domains", "VKR.units", numbered("#d", " [1,0,0,0,0,0,0]\nb\n", 60000),
         [] {
             int n = 0;
             // Counts the domains by walking the list linked through next.
             for (UnitDomain *d = InitUnitsManager("$VKR")->domains; d; d = d->next) ++n;
             return n == 60000;
         }},
    };
    SetCache(0);
    for (const Case &c : cases) {
        EndRun();
        Clear();
        Write(c.file, c.content);
        // The child exits with 0 only when the read returns true; on false it prints the captured
        // messages to stderr, which describe() then reports.
        vkrtest::ChildOutcome out = vkrtest::runInChild(vkrtest::ChildLimit::cpu(kCpuSeconds), [&] {
            bool ok = c.read();
            if (!ok) std::fprintf(stderr, "%s", Err().c_str());
            return ok ? 0 : 1;
        });
        EXPECT_TRUE(out.exitedWith(0)) << c.what << ": " << out.describe();
    }
}

}  // namespace
