// vkrmodelgen: writes a model's code and parameter data from a circuit file,
// or prints the figures of a model (--audit).
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "runtime/vkr_textbytes.h"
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
    "         writes the model code (C++) and the parameter data file; the\n"
    "         model's files are named after DATA_OUT less .data (X_.data: X_.sim, ...)\n";

const char kIdentChars[] = "_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// The text of a file, its lines ended by LF whatever ended them.
bool readFile(const std::string &path, std::string &out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = vkr::text::withLfLines(s.str());
    return true;
}

// Writes next to the final name, then renames, so that a failed run leaves
// no partial file behind. The temporary file is created afresh: a file of
// that name already there is not this run's to overwrite or remove.
std::string writeTemp(const std::string &path, const std::string &text)
{
    std::string tmp = path + ".tmp" + std::to_string(getpid());
    std::FILE *f = std::fopen(tmp.c_str(), "wbx");
    if (!f) throw std::runtime_error("cannot write " + path);
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::error_code ec;
        fs::remove(tmp, ec);
        throw std::runtime_error("cannot write " + path);
    }
    return tmp;
}

// Whether two paths name one file: by device and inode when both exist
// (links, hard links, other spellings), else by their resolved paths.
bool sameFile(const fs::path &a, const fs::path &b)
{
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
    auto resolved = [](const fs::path &p) {
        std::error_code e;
        fs::path abs = fs::absolute(p, e);
        fs::path r = fs::weakly_canonical(abs, e);
        return e ? abs.lexically_normal() : r;
    };
    return resolved(a) == resolved(b);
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
    // Checked before anything is written: an output must never replace the
    // circuit, nor the data the code just written.
    for (const std::string *out : {&codeOut, &dataOut})
        if (sameFile(*out, circuit)) {
            std::fprintf(stderr, "vkrmodelgen: output %s is the circuit %s\n", out->c_str(), circuit.c_str());
            return 2;
        }
    if (sameFile(codeOut, dataOut)) {
        std::fprintf(stderr, "vkrmodelgen: outputs %s and %s are one file\n", codeOut.c_str(), dataOut.c_str());
        return 2;
    }
    std::string text;
    if (!readFile(circuit, text)) {
        std::fprintf(stderr, "vkrmodelgen: cannot read %s\n", circuit.c_str());
        return 1;
    }
    // A failed run removes only what it wrote itself; the outputs of an
    // earlier run stay as they were.
    std::error_code ec;
    std::string codeTmp, dataTmp;
    bool codeRenamed = false;
    try {
        Model m = buildModel(builtinCatalogue(), text);
        WriterOptions opt;
        opt.source = fs::path(circuit).filename().string();
        opt.functionPrefix = prefix;
        // The model reads its parameter data under the name written here.
        opt.baseName = fs::path(dataOut).filename().string();
        if (opt.baseName.size() > 5 && opt.baseName.ends_with(".data")) opt.baseName.resize(opt.baseName.size() - 5);
        std::string code = writeModelCode(m, opt);
        std::string data = writeDataFile(m);
        codeTmp = writeTemp(codeOut, code);
        dataTmp = writeTemp(dataOut, data);
        fs::rename(codeTmp, codeOut);
        codeTmp.clear();
        codeRenamed = true;
        fs::rename(dataTmp, dataOut);
        return 0;
    } catch (const CircuitError &e) {
        std::fprintf(stderr, "%s:%d: %s\n", circuit.c_str(), e.line, e.what());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "vkrmodelgen: %s\n", e.what());
    }
    if (!codeTmp.empty()) fs::remove(codeTmp, ec);
    if (!dataTmp.empty()) fs::remove(dataTmp, ec);
    // Code without its data would pass for a whole model.
    if (codeRenamed) fs::remove(codeOut, ec);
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
    // The prefix begins every component function name in the code.
    bool identifier = prefix.find_first_not_of(kIdentChars) == std::string::npos &&
                      (prefix.empty() || !std::isdigit((unsigned char)prefix[0]));
    if (!identifier) {
        std::fprintf(stderr, "vkrmodelgen: function prefix '%s' is not a C identifier\n", prefix.c_str());
        return 2;
    }
    if (argc - i == 3) return generate(argv[i], argv[i + 1], argv[i + 2], prefix);
    std::fputs(kUsage, stderr);
    return 2;
}
