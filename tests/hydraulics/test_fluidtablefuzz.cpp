// Fluid table files mutated line by line and number by number, defined and
// evaluated: whatever the text, a definition ends with a fluid or a message,
// never a crash, a hang or a leak, and a fluid that is defined, without an
// error message, holds only finite pressures and temperatures and gives
// finite properties up to 5000 bar. A file of many pairs is read whole and
// quickly.
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "hyd_support.h"
#include "hydraulics/vkr_fluidregistry.h"
#include "tests/runtime/temp_dir.h"

namespace {

using namespace hydtest;

// One file per definition mode; the last two with kinematic viscosities.
const char *const kFiles[] = {
    "1\n2\n850 0\n20\n3\n0 15000\n100 16000 # c\n200 17000\n845 -1.013\n40\n2\n0 14000\n300 16500\n"
    "1\n1\n20\n2\n0 46\n200 50\n",
    "2\n2\n20\n3\n0 850\n100 855\n200 860\n60\n2\n0 830\n400 845\n2\n1\n-10\n1\n0 90\n",
    "3\n1\n850 10\n30\n3\n0 1300\n150 1400\n300 1500\n2\n2\n20\n2\n0 60\n400 70\n80\n1\n0 12\n",
};

// Numbers that tests of limits are made of, and texts that are not numbers.
const char *const kNumbers[] = {
    "nan",  "-nan",    "inf",     "-inf",     "infinity", "1e400",      "-1e400",      "1e304", "1e-320",
    "0",    "-0",      "-1.013",  "-1.0131",  "-273.15",  "-273.16",    "2147483647",  "-1",    "99999999999",
    "0x1p3", "1e30",   "1",       "2",        "3",        "4294967297", "-2147483648",
};
const char *const kTexts[] = {"", "#", "# note", "x", "1 2 3", "1 x", "\t", ";", "1,5", "2 # 3"};

template <typename T, size_t N>
const char *pick(std::mt19937 &rng, T (&list)[N])
{
    return list[rng() % N];
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// One number of the line replaced, the others kept.
std::string replaceWord(std::mt19937 &rng, const std::string &line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    if (words.empty()) return pick(rng, kNumbers);
    words[rng() % words.size()] = pick(rng, kNumbers);
    std::string out;
    for (const std::string &w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

std::string mutate(std::mt19937 &rng, const std::string &text)
{
    std::vector<std::string> l = lines(text);
    const int ops = 1 + int(rng() % 2);
    for (int k = 0; k < ops && !l.empty(); ++k) {
        const size_t at = rng() % l.size();
        switch (rng() % 8) {
        case 0:
        case 1:
        case 2: l[at] = replaceWord(rng, l[at]); break;
        case 3: l[at] = pick(rng, kTexts); break;
        case 4: l.erase(l.begin() + long(at)); break;
        case 5: l.insert(l.begin() + long(at), l[rng() % l.size()]); break;
        case 6: l.resize(at); break;
        default: l[at] += std::string(" ") + pick(rng, kTexts); break;
        }
    }
    std::string out;
    for (const std::string &line : l) out += line + "\n";
    return out;
}

bool allFinite(const double *values, int count)
{
    for (int i = 0; values && i < count; ++i)
        if (!std::isfinite(values[i])) return false;
    return true;
}

// What the reader handed on: every temperature and pressure a number.
::testing::AssertionResult readFinite(const FluidTableData &d)
{
    bool ok = allFinite(d.bmTemperatures, d.bmTempCount) && allFinite(d.viscTemperatures, d.viscTempCount);
    if (d.refPressures) ok = ok && allFinite(d.refPressures, d.bmTempCount) && allFinite(d.refDensities, d.bmTempCount);
    for (int t = 0; ok && t < d.bmTempCount; ++t) ok = allFinite(d.bmPressures[t], d.bmPairCounts[t]);
    for (int t = 0; ok && t < d.viscTempCount; ++t) ok = allFinite(d.viscPressures[t], d.viscPairCounts[t]);
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "a table entry is not finite";
}

class FluidTableFuzz : public HydTest {
protected:
    vkrtest::TempDir dir;

    int define(int index, const std::string &file, double temperature)
    {
        double sat = -50000, air = 0.5, n = 1.4, muAir = 2e-5, high = -90000, low = -95000, muVap = 1e-5,
               m = 200, den = 1.2;
        return fptables_(&index, &sat, &air, &temperature, &n, file.c_str(), &muAir, &high, &low, &muVap, &m,
                         &den);
    }
};

TEST_F(FluidTableFuzz, MutatedFilesAreDefinedOrRefused)
{
    const double temperatures[] = {-20, 20, 30, 45, 200};
    const double pressures[] = {-1e5, 0, 3e6, 1e8, 1e10};
    // Above the table a falling density goes on falling; up to 5000 bar the
    // definition made sure it stays a density.
    const double checked = 5e8;
    std::mt19937 rng(20240611u);
    int defined = 0;
    for (int i = 0; i < 2500; ++i) {
        const std::string text = mutate(rng, kFiles[rng() % (sizeof kFiles / sizeof *kFiles)]);
        // A new file each time: rewriting one in place waits for the disk.
        const std::string file = dir.write("fuzz" + std::to_string(i) + ".tab", text);
        const int index = int(rng() % 101);
        const double t = temperatures[rng() % 5];
        sys->runFlags->printing = int(rng() % 2);
        int result = -1;
        std::string said, notFinite;
        const int status = stopStatus([&] {
            result = define(index, file, t);
            if (result != 1) return;
            said = err();
            select(index);
            for (double p : pressures) {
                const double r = rho(p), b = bm(p), m = mu(p);
                if (p <= checked && !(r > 0 && std::isfinite(r) && !std::isnan(b) && std::isfinite(m)))
                    notFinite += " at " + std::to_string(p) + " Pa: " + std::to_string(r) + " " +
                                 std::to_string(b) + " " + std::to_string(m);
            }
            const double t2 = temperatures[rng() % 5];
            changeT_(&index, &t2);
            for (double p : pressures) rho(p);
        });
        ASSERT_TRUE(status == -1 || status == 1) << text;
        if (result == 1) {
            ++defined;
            EXPECT_TRUE(readFinite(CurrentHydIndexList()->tableData[index])) << text;
            EXPECT_EQ(said.find("Error"), std::string::npos) << said << text;
            EXPECT_EQ(notFinite, "") << text;
        } else if (status == -1) {
            EXPECT_NE(err().find("Check file format for '" + file + "'"), std::string::npos) << text;
        }
        endRun();
        capture.clear();
    }
    // The mutations leave enough files whole to reach the evaluations.
    EXPECT_GT(defined, 150) << defined;
}

// 200,000 pairs in all: each read and prepared once.
TEST_F(FluidTableFuzz, ManyPairsAreReadWhole)
{
    const int pairs = 50000;
    std::string text = "1\n2\n";
    for (int t : {20, 40}) {
        text += "850 0\n" + std::to_string(t) + "\n" + std::to_string(pairs) + "\n";
        for (int j = 0; j < pairs; ++j) text += std::to_string(j * 0.01) + " " + std::to_string(15000 + t) + "\n";
    }
    text += "2\n2\n";
    for (int t : {20, 40}) {
        text += std::to_string(t) + "\n" + std::to_string(pairs) + "\n";
        for (int j = 0; j < pairs; ++j) text += std::to_string(j * 0.01) + " 50\n";
    }
    const std::string file = dir.write("large.tab", text);
    ASSERT_EQ(define(7, file, 30), 1) << err();
    const FluidTableData &d = CurrentHydIndexList()->tableData[7];
    ASSERT_EQ(d.bmTempCount, 2);
    EXPECT_EQ(d.bmPairCounts[1], pairs);
    EXPECT_EQ(d.viscPairCounts[1], pairs);
    EXPECT_TRUE(near(d.viscPressures[1][pairs - 1], 499.99e5, 1e-15));
    // Halfway between the two temperatures: between their bulk moduli.
    select(7);
    double p = 1e7;
    EXPECT_TRUE(near(bmliqonly_(&p), 15030e5, 1e-5)) << bmliqonly_(&p);
}

}  // namespace
