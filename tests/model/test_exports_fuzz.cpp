// Mutated input files through the exports: the option, data, global-parameter
// (XML and legacy), save-flag, lock and results files of the test model are
// changed at random (a fixed seed), byte by byte and in size and depth (long
// lines, long sums, deep brackets, repeated substitutions, numbers out of
// range), and a short fixed-step run is made of each. Batches of cases run in
// child processes with a time limit: no crash, no hang, no sanitizer report,
// and no results file lost.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "interfaces/plxrunner/vkr_plxrunner.h"
#include "tests/model/child_process.h"
#include "tests/model/test_model_library.h"
#include "tests/runtime/temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCases = 2000;
constexpr int kBatch = 50;
constexpr unsigned kCpuSeconds = 120;  // per batch, sanitizers included; CPU time bounds the work
constexpr unsigned kSeed = 20240611;

const char *const kFiles[] = {"testmodel_.sim", "testmodel_.data", "testmodel_.gp", "testmodel_.vkrgp",
                              "testmodel_.ssf", "testmodel_.lock", "run.results"};

std::string readAll(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const fs::path &p, const std::string &s) { std::ofstream(p, std::ios::binary) << s; }

std::string repeat(const std::string &s, size_t n)
{
    std::string r;
    r.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) r += s;
    return r;
}

class Mutator {
public:
    explicit Mutator(unsigned seed) : rng_(seed) {}

    size_t below(size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(rng_) : 0; }
    bool chance(int percent) { return below(100) < size_t(percent); }

    // A piece of text made to strain a reader.
    std::string hostilePiece()
    {
        switch (below(12)) {
        case 0: return std::string(1 + below(100000), char('!' + below(90)));
        case 1: return repeat("1+", 1 + below(20000)) + "1";
        case 2: {
            size_t depth = 1 + below(3000);
            return repeat("(", depth) + "2" + repeat(")", depth);
        }
        case 3: {
            std::string args;
            for (size_t i = 0, n = 1 + below(5000); i < n; ++i) args += (i ? "," : "") + std::to_string(i % 97);
            return "max(" + args + ")";
        }
        case 4: return repeat("${tag}", 1 + below(5000));
        case 5: {
            const char *numbers[] = {"1e400", "-1e400", "nan", "inf", "1e-400", "2147483648", "-0", "0x1p3",
                                     "1d308", "9999999999999999999999", "1e", ".", "--1", "1/0"};
            return numbers[below(std::size(numbers))];
        }
        case 6: return repeat("2^", 1 + below(20000)) + "1";
        case 7: return "1" + repeat("*-1", 1 + below(20000));
        case 8: return repeat("abs(", 1 + below(400)) + "1" + repeat(")", below(400));
        case 9: return std::string(1 + below(64), '\0');
        case 10: return repeat("famp*", 1 + below(5000)) + "1";
        default: return std::string(1 + below(8), char(below(256)));
        }
    }

    // A text parameter for each form of the global-parameter files, each a
    // fourfold repetition of the one before.
    std::string repeatedTexts(bool xml)
    {
        std::string out;
        size_t n = 5 + below(12);
        for (size_t k = 0; k < n; ++k) {
            std::string name = "R" + std::to_string(k);
            std::string value = k == 0 ? "abcdefgh" : repeat("${R" + std::to_string(k - 1) + "}", 4);
            out += xml ? "<PARAMETER><TYPE>3</TYPE><VARNAME>" + name + "</VARNAME><VALUE>" + value +
                             "</VALUE></PARAMETER>\n"
                       : name + " t " + value + " d\n";
        }
        return out;
    }

    void mutate(std::string &text, const std::string &file)
    {
        size_t n = text.size();
        switch (below(9)) {
        case 0:  // flip bytes
            for (size_t i = 0, k = 1 + below(8); i < k && n; ++i) text[below(n)] = char(below(256));
            break;
        case 1: text.insert(below(n + 1), hostilePiece()); break;
        case 2: text.erase(below(n + 1), below(64)); break;
        case 3: text.resize(below(n + 1)); break;
        case 4: {  // a whole line replaced
            std::vector<size_t> starts{0};
            for (size_t i = 0; i < n; ++i)
                if (text[i] == '\n') starts.push_back(i + 1);
            size_t s = starts[below(starts.size())];
            size_t e = text.find('\n', s);
            text.replace(s, e == std::string::npos ? n - s : e - s, hostilePiece());
            break;
        }
        case 5: {  // a range duplicated many times
            size_t s = below(n + 1), len = 1 + below(32);
            std::string piece = text.substr(s, len);
            text.insert(s, repeat(piece, 1 + below(2000)));
            break;
        }
        case 6:
            if (file == "testmodel_.vkrgp") {
                size_t at = text.rfind("</GLOBAL_PARAMS_LIST>");
                text.insert(at == std::string::npos ? n : at, repeatedTexts(true));
            } else if (file == "testmodel_.gp") {
                text += repeatedTexts(false);
            } else {
                text += hostilePiece();
            }
            break;
        case 7: text = ""; break;
        default:  // nested elements or brackets at a random place
            text.insert(below(n + 1), file == "testmodel_.vkrgp" ? repeat("<PARAMETER>", 1 + below(20000))
                                                                 : repeat("(", 1 + below(20000)));
            break;
        }
    }

private:
    std::mt19937 rng_;
};

// The library, loaded in the child only.
void *library()
{
    static void *lib = dlopen((vkrtest::testModelDir() / "testmodel.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    return lib;
}

template <typename F>
F fn(const char *name)
{
    return reinterpret_cast<F>(dlsym(library(), name));
}
#define CALL(name) fn<decltype(&::name)>(#name)

void dropText(ChannelsRedirector *, int, const char *) {}
ChannelsRedirector quiet = {dropText, nullptr, nullptr};

// A short fixed-step run; continuation or old final values now and then.
void run(const fs::path &dir, unsigned runBits)
{
    CALL(_setChannelsRedirector)(&quiet);
    CALL(_constructFileNames)((dir / "testmodel_").c_str(), nullptr);
    CALL(_changeResultFileName)((dir / "run.results").c_str());
    if (CALL(VKRSetFinalTime)(0.03) == 1 &&
        CALL(VKRSetUpFixedStepSolver2)(0.0, 0.0, runBits, 1, 2, 0.002, 0.01) == 0)
        for (int k = 1; k <= 3; ++k)
            if (CALL(PLXRUNdoAStep2)(0.01 * k, 0.0, nullptr, nullptr) != 0) break;
    CALL(PLXRUNTerminate)();
    CALL(VKRSignalModelUnload)();
}

TEST(FuzzedInput, NoCrashNoHangNoResultsLost)
{
    // Thousands of small files come and go: in memory where the system has a
    // place for them.
    std::error_code ec;
    bool inMemory = fs::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0;
    vkrtest::TempDir tmp(inMemory ? fs::path("/dev/shm") : fs::temp_directory_path());
    fs::path base = fs::path(tmp.path()) / "base";
    fs::create_directories(base);
    for (const char *f : {"testmodel_.sim", "testmodel_.data", "testmodel_.gp", "testmodel_.lock"})
        fs::copy_file(vkrtest::testModelDir() / f, base / f);
    writeAll(base / "testmodel_.ssf", "1\n0\n1\n1\n0\n1\n0\n1\n1\n");
    // A results file of a sound run, and the XML form of the global parameters.
    vkrtest::ChildOutcome first = vkrtest::runInChild(vkrtest::ChildLimit::cpu(kCpuSeconds), [&] {
        run(base, 0);
        return fs::file_size(base / "run.results") > 8 ? 0 : 1;
    });
    ASSERT_TRUE(first.exitedWith(0)) << first.describe();
    writeAll(base / "testmodel_.vkrgp.off",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE GP>\n<GLOBAL_PARAMS_LIST>\n"
             "<PARAMETER EVAL_ORDER=\"1\"><TYPE>2</TYPE><VARNAME>nsense</VARNAME><VALUE>1</VALUE></PARAMETER>\n"
             "<PARAMETER EVAL_ORDER=\"2\"><TYPE>1</TYPE><VARNAME>famp</VARNAME><VALUE>2.0</VALUE></PARAMETER>\n"
             "<PARAMETER EVAL_ORDER=\"3\"><TYPE>1</TYPE><VARNAME>tdelay</VARNAME><VALUE>0.25</VALUE></PARAMETER>\n"
             "<PARAMETER EVAL_ORDER=\"4\"><TYPE>1</TYPE><VARNAME>mass</VARNAME><VALUE>1.5</VALUE></PARAMETER>\n"
             "<PARAMETER EVAL_ORDER=\"5\"><TYPE>3</TYPE><VARNAME>tag</VARNAME><VALUE>step</VALUE></PARAMETER>\n"
             "</GLOBAL_PARAMS_LIST>\n");

    for (int start = 0; start < kCases; start += kBatch) {
        vkrtest::ChildOutcome out = vkrtest::runInChild(vkrtest::ChildLimit::cpu(kCpuSeconds), [&] {
            Mutator m(kSeed + unsigned(start));
            for (int c = start; c < start + kBatch && c < kCases; ++c) {
                fs::path dir = fs::path(tmp.path()) / ("case" + std::to_string(c));
                fs::create_directories(dir);
                for (const char *f : kFiles) {
                    fs::path from = base / f;
                    if (std::string(f) == "testmodel_.vkrgp") from = base / "testmodel_.vkrgp.off";
                    if (std::string(f) == "testmodel_.vkrgp" || std::string(f) == "testmodel_.ssf") {
                        if (!m.chance(30)) continue;  // mostly the legacy files and no save flags
                    }
                    fs::copy_file(from, dir / f);
                }
                // One to three files changed.
                for (size_t k = 0, n = 1 + m.below(3); k < n; ++k) {
                    std::string f = kFiles[m.below(std::size(kFiles))];
                    if (!fs::exists(dir / f)) continue;
                    std::string text = readAll(dir / f);
                    m.mutate(text, f);
                    writeAll(dir / f, text);
                }
                unsigned bits = m.chance(20) ? 1u : m.chance(10) ? 2u : 0u;
                std::fprintf(stderr, "case %d\n", c);
                std::error_code ec;
                bool hadResults = fs::file_size(dir / "run.results", ec) >= 8 && !ec;
                run(dir, bits);
                // Whatever became of the run, a results file is still there.
                if (hadResults && (fs::file_size(dir / "run.results", ec) < 8 || ec)) {
                    std::fprintf(stderr, "results file lost in case %d\n", c);
                    return 3;
                }
                fs::remove_all(dir);
            }
            return 0;
        });
        ASSERT_TRUE(out.exitedWith(0)) << "cases " << start << " to " << start + kBatch - 1 << ": "
                                       << out.describe() << "\n...\n"
                                       << out.output.substr(out.output.size() > 3000 ? out.output.size() - 3000 : 0);
    }
}

}  // namespace
