// Times the reading of global-parameter files in both file forms, and the
// runtime's read and evaluation in list order, for 1,000 to 100,000
// parameters; prints name=value lines, times in microseconds per parameter.
// Usage: vkr_bench_globalparams [count...]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/vkr_filenames.h"
#include "runtime/vkr_globalparams.h"
#include "runtime/vkr_gprecords.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_system.h"
#include "tools/vkr_cli.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Parameters p0..pN-1: reals and integers over the ones before them, and
// every tenth a text, every other one of those using an earlier text.
GPList *makeList(int count) {
    GPList *list = VKRGP_GPList_Create();
    for (int i = 0; i < count; ++i) {
        std::string name = "p" + std::to_string(i);
        std::string title = "Parameter number " + std::to_string(i);
        GP *gp;
        if (i % 10 == 9) {
            // Every other text uses the one ten before, which uses none, so
            // every text stays short whatever the count.
            std::string value = i % 20 == 19 ? "${p" + std::to_string(i - 10) + "}/x" : "base" + std::to_string(i);
            gp = VKRGP_GP_CreateText(name.c_str(), title.c_str(), value.c_str(), "base", nullptr, nullptr);
        } else if (i % 3 == 0) {
            gp = VKRGP_GP_CreateInt(name.c_str(), title.c_str(), std::to_string(i % 7).c_str(), "0", "10", "1",
                                    nullptr, nullptr);
        } else {
            // Each real uses p(i-1) and p(i/2), e.g. p4 is "p3*0.5+p2+1"; p1 and p2 have nothing
            // earlier to use and get 1.5.
            std::string value = i > 2 ? "p" + std::to_string(i - 1) + "*0.5+p" + std::to_string(i / 2) + "+1" : "1.5";
            // A real whose operand would be a text gets a constant instead, e.g. p10 follows text
            // p9 and becomes "2.5*10", so reals only ever use reals or integers.
            if ((i - 1) % 10 == 9 || (i / 2) % 10 == 9) value = "2.5*" + std::to_string(i);
            gp = VKRGP_GP_CreateReal(name.c_str(), title.c_str(), value.c_str(), "m", "0", "1e9", "1", nullptr,
                                     nullptr);
        }
        // Evaluation order 1..count matches the append order, and every reference made above
        // points to a lower index.
        VKRGP_GP_SetEvalOrder(gp, i + 1);
        VKRGP_GPList_Append(list, gp);
    }
    return list;
}

void destroy(GPList *list) {
    VKRGPPrivate_Algo_DestroyGPListItems(list);
    VKRGP_GPList_Destroy(&list);
}

template <typename F>
double bestSeconds(int repeats, F &&f) {
    // The best time is the minimum over the repeats; the huge start value is replaced by the first
    // run.
    double best = 1e30;
    for (int r = 0; r < repeats; ++r) {
        auto t0 = Clock::now();
        f();
        double s = std::chrono::duration<double>(Clock::now() - t0).count();
        if (s < best) best = s;
    }
    return best;
}

void report(int count, const char *what, double seconds) {
    // Seconds become microseconds per parameter, e.g. 0.002 s for 1000 parameters prints
    // "gp1000.xml_read_us_per_param=2.000".
    printf("gp%d.%s_us_per_param=%.3f\n", count, what, seconds * 1e6 / count);
}

int measure(int count) {
    // The process id in the folder name keeps benchmarks running at once apart.
    fs::path dir = fs::temp_directory_path() / ("vkr_bench_gp_" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::create_directories(dir / "legacy");
    std::string xmlDir = dir.string(), legacyDir = (dir / "legacy").string();

    GPList *list = makeList(count);
    // Both file forms are written from one list under the base name "B", so the two reads below
    // load the same parameters.
    VKRGP_IO_WriteGPsToXML("B", xmlDir.c_str(), "", list);
    VKRGP_IO_WriteGPs("B", legacyDir.c_str(), "", list);
    destroy(list);

    // Large counts get two repeats instead of five to keep the run short.
    const int repeats = count >= 50000 ? 2 : 5;
    for (auto [what, where] : {std::pair{"xml_read", xmlDir}, std::pair{"legacy_read", legacyDir}}) {
        double s = bestSeconds(repeats, [&] {
            GPList *l = VKRGP_GPList_Create();
            // A failed read or a parameter count other than the one written ends the whole
            // program, since its times would mean nothing.
            if (VKRGP_IO_ReadGPs("B", where.c_str(), "", l) != 0 || l->count != count) {
                fprintf(stderr, "reading failed\n");
                exit(1);
            }
            destroy(l);
        });
        report(count, what, s);
    }

    // The runtime reads through a global system whose input folder and base name must be set
    // before the file name is built and read.
    VKRSystem *system = InitGlobalSystem(1, 1, 1, 0);
    SetGlobalSystem(system);
    VkrSetInputDir(system, xmlDir.c_str());
    VkrSetModelBaseName(system, "B_", nullptr);
    VkrConstructFileName(system);
    char message[VKR_GP_MESSAGE_SIZE];
    double readSeconds = 1e30, evalSeconds = 1e30;
    for (int r = 0; r < repeats; ++r) {
        // The parameters are cleared before each repeat, so every timed read starts from none.
        ClearGPs();
        auto t0 = Clock::now();
        int rc = VkrReadGPFile(system);
        auto t1 = Clock::now();
        // Evaluation is timed apart from reading, from t1 to t2, and each keeps its own best.
        int ev = VkrEvalGlobalParamList(system, 1, message);
        auto t2 = Clock::now();
        if (rc != 0 || ev != 0) {
            fprintf(stderr, "runtime read or evaluation failed: %d %d %s\n", rc, ev, message);
            return 1;
        }
        readSeconds = std::min(readSeconds, std::chrono::duration<double>(t1 - t0).count());
        evalSeconds = std::min(evalSeconds, std::chrono::duration<double>(t2 - t1).count());
    }
    report(count, "runtime_read", readSeconds);
    report(count, "evaluation_in_list_order", evalSeconds);
    // Teardown clears the parameters before deleting the system and unsetting the global one.
    ClearGPs();
    DeleteGlobalSystem(&system);
    SetGlobalSystem(nullptr);
    fs::remove_all(dir);
    return 0;
}

}  // namespace

const char kUsage[] =
    "Usage: vkr_bench_globalparams [COUNT...]\n"
    "Times the reading of global-parameter files of COUNT parameters (default 1000,\n"
    "10000 and 100000) in both file forms, and their read and evaluation by the\n"
    "runtime; prints name=value lines, times in microseconds per parameter.\n";

int main(int argc, char **argv) {
    const vkrcli::Program program{"vkr_bench_globalparams", kUsage};
    vkrcli::answerHelp(program, argc, argv);
    std::vector<int> counts;
    // Each argument must be a count of at least 1.
    for (int i = 1; i < argc; ++i) counts.push_back(vkrcli::count(program, argv[i], 1, "number of parameters"));
    // The library's greeting goes elsewhere than the figures.
    vkrInstallFprintf([](FILE *, const char *, va_list) { return 0; });
    // With no arguments the three default sizes are measured.
    if (counts.empty()) counts = {1000, 10000, 100000};
    for (int count : counts)
        if (measure(count) != 0) return 1;
    return 0;
}
