// vkrmodelgen: writes a model's code and parameter data from a circuit file,
// or prints the figures of a model (--audit).
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "tools/modelgen/audit.h"
#include "tools/modelgen/catalogue.h"
#include "tools/modelgen/model.h"

namespace {

const char kUsage[] =
    "usage: vkrmodelgen --audit FILE\n"
    "  FILE lists TYPE COUNT lines, one per type\n";

bool readFile(const std::string &path, std::string &out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    using namespace modelgen;
    if (argc == 3 && std::string(argv[1]) == "--audit") {
        std::string text;
        if (!readFile(argv[2], text)) {
            std::fprintf(stderr, "vkrmodelgen: cannot read %s\n", argv[2]);
            return 1;
        }
        try {
            std::fputs(formatFigures(auditCounts(builtinCatalogue(), text)).c_str(), stdout);
        } catch (const CircuitError &e) {
            std::fprintf(stderr, "%s:%d: %s\n", argv[2], e.line, e.what());
            return 1;
        } catch (const std::exception &e) {
            std::fprintf(stderr, "vkrmodelgen: %s\n", e.what());
            return 1;
        }
        return 0;
    }
    std::fputs(kUsage, stderr);
    return 2;
}
