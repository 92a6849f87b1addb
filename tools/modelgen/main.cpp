// vkrmodelgen: writes a model's code and parameter data from a circuit file,
// or prints the figures of a model (--audit).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "tools/modelgen/audit.h"
#include "tools/modelgen/catalogue.h"
#include "tools/modelgen/circuit.h"
#include "tools/modelgen/model.h"
#include "tools/modelgen/writer.h"
#include "tools/vkr_cli.h"

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "usage: vkrmodelgen --audit FILE\n"
    "         FILE: a circuit, or TYPE COUNT lines (one per type)\n"
    "       vkrmodelgen [--function-prefix PREFIX] CIRCUIT CODE_OUT DATA_OUT\n"
    "         writes the model code (C++) and the parameter data file\n";

bool readFile(const std::string &path, std::string &out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

// Writes next to the final name, then renames, so that a failed run leaves
// no partial file behind.
std::string writeTemp(const std::string &path, const std::string &text)
{
    std::string tmp = path + ".tmp" + std::to_string(getpid());
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::error_code ec;
        fs::remove(tmp, ec);
        throw std::runtime_error("cannot write " + path);
    }
    return tmp;
}

int audit(const std::string &path)
{
    using namespace modelgen;
    std::string text;
    if (!readFile(path, text)) {
        std::fprintf(stderr, "vkrmodelgen: cannot read %s\n", path.c_str());
        return 1;
    }
    try {
        Figures f;
        if (looksLikeCircuit(text)) f = auditModel(buildModel(builtinCatalogue(), text));
        else f = auditCounts(builtinCatalogue(), text);
        std::fputs(formatFigures(f).c_str(), stdout);
    } catch (const CircuitError &e) {
        std::fprintf(stderr, "%s:%d: %s\n", path.c_str(), e.line, e.what());
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "vkrmodelgen: %s\n", e.what());
        return 1;
    }
    return 0;
}

int generate(const std::string &circuit, const std::string &codeOut, const std::string &dataOut,
             const std::string &prefix)
{
    using namespace modelgen;
    std::error_code ec;
    // Outputs of an earlier run must not outlive a failed one.
    auto discard = [&] {
        fs::remove(codeOut, ec);
        fs::remove(dataOut, ec);
    };
    std::string text;
    if (!readFile(circuit, text)) {
        std::fprintf(stderr, "vkrmodelgen: cannot read %s\n", circuit.c_str());
        discard();
        return 1;
    }
    std::string codeTmp, dataTmp;
    try {
        Model m = buildModel(builtinCatalogue(), text);
        WriterOptions opt;
        opt.source = fs::path(circuit).filename().string();
        opt.functionPrefix = prefix;
        std::string code = writeModelCode(m, opt);
        std::string data = writeDataFile(m);
        codeTmp = writeTemp(codeOut, code);
        dataTmp = writeTemp(dataOut, data);
        fs::rename(codeTmp, codeOut);
        codeTmp.clear();
        fs::rename(dataTmp, dataOut);
        dataTmp.clear();
        return 0;
    } catch (const CircuitError &e) {
        std::fprintf(stderr, "%s:%d: %s\n", circuit.c_str(), e.line, e.what());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "vkrmodelgen: %s\n", e.what());
    }
    if (!codeTmp.empty()) fs::remove(codeTmp, ec);
    if (!dataTmp.empty()) fs::remove(dataTmp, ec);
    discard();
    return 1;
}

}  // namespace

int main(int argc, char **argv)
{
    const vkrcli::Program program{"vkrmodelgen", kUsage};
    vkrcli::answerHelp(program, argc, argv);
    // An option word it does not know is no file to read or write.
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        const bool known = k == 1 && (a == "--audit" || a == "--function-prefix");
        if (!known && vkrcli::looksLikeOption(argv[k])) vkrcli::refuse(program, "unknown option '" + a + "'");
    }
    if (argc == 3 && std::string(argv[1]) == "--audit") return audit(argv[2]);
    int i = 1;
    std::string prefix;
    if (argc > 2 && std::string(argv[1]) == "--function-prefix") {
        prefix = argv[2];
        i = 3;
    }
    if (argc - i == 3) return generate(argv[i], argv[i + 1], argv[i + 2], prefix);
    std::fputs(kUsage, stderr);
    return 2;
}
