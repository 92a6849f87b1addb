// Cycles among the global parameters read from a file.
#include "runtime/vkr_gpcycles.h"

#include <utility>

#include "expressions/vkr_expr.h"
#include "runtime/vkr_messages.h"

namespace {

// A cycle among the n parameters from `first` on, each naming the next and
// the last naming the first again, as positions among the n; empty when
// there is none. named(i) gives the places of the parameters that parameter
// i names (those outside the n are passed over).
template <typename Named>
std::vector<size_t> firstCycle(int first, size_t n, Named &&named) {
    // The names of parameter i are names[from[i]] to names[from[i + 1]].
    std::vector<size_t> from(n + 1, 0);
    std::vector<size_t> names;
    for (size_t i = 0; i < n; ++i) {
        for (int j : named(i))
            if (j >= first && static_cast<size_t>(j - first) < n) names.push_back(static_cast<size_t>(j - first));
        from[i + 1] = names.size();
    }
    // Depth first, without recursion: a chain may be as long as the list.
    enum : char { kNew, kOnPath, kDone };
    std::vector<char> mark(n, kNew);
    std::vector<std::pair<size_t, size_t>> path;  // parameter, its next name to follow
    for (size_t root = 0; root < n; ++root) {
        if (mark[root] != kNew) continue;
        path.push_back({root, from[root]});
        mark[root] = kOnPath;
        while (!path.empty()) {
            auto &[i, next] = path.back();
            if (next == from[i + 1]) {
                mark[i] = kDone;
                path.pop_back();
                continue;
            }
            const size_t j = names[next++];
            if (mark[j] == kNew) {
                mark[j] = kOnPath;
                path.push_back({j, from[j]});
            } else if (mark[j] == kOnPath) {
                size_t k = 0;
                while (path[k].first != j) ++k;
                std::vector<size_t> cycle;
                for (; k < path.size(); ++k) cycle.push_back(path[k].first);
                cycle.push_back(j);
                return cycle;
            }
        }
    }
    return {};
}

// Prints the cycle, positions among the parameters added from `first` on,
// naming the files that hold them; true when there is one.
bool report(const char *what, const std::vector<size_t> &cycle, char *const *names, int first,
            const std::vector<int> &origin, const std::function<std::string(int)> &fileOf) {
    if (cycle.empty()) return false;
    std::vector<std::string> holding;
    std::string chain;
    for (size_t k : cycle) {
        const std::string file = fileOf(origin[k]);
        bool known = false;
        for (const std::string &h : holding) known = known || h == file;
        if (!known) holding.push_back(file);
        chain += (chain.empty() ? "" : " -> ") + std::string(names[first + static_cast<int>(k)]);
    }
    std::string where = holding.size() == 1 ? "file '" + holding[0] + "'" : "files '" + holding[0] + "'";
    for (size_t k = 1; k < holding.size(); ++k)
        where += (k + 1 == holding.size() ? " and '" : ", '") + holding[k] + "'";
    vkrfprintf(stderr, "%s cycle in %s: %s\n", what, where.c_str(), chain.c_str());
    return true;
}

}  // namespace

bool vkr::refuseGPCycles(const GlobalParams *g, const GPsAdded &added,
                         const std::function<std::string(int)> &fileOf) {
    const int numFirst = added.numFirst, textFirst = added.textFirst;
    const std::vector<size_t> numeric =
        firstCycle(numFirst, static_cast<size_t>(g->numCount - numFirst),
                   [&](size_t i) { return vkr::globalParamsNamed(g->numExprs[numFirst + static_cast<int>(i)]); });
    // A text holding its own placeholder keeps it: the substitution passes
    // such a value over, so only texts that name each other never end.
    const std::vector<size_t> text =
        firstCycle(textFirst, static_cast<size_t>(g->textCount - textFirst), [&](size_t i) {
            const int self = textFirst + static_cast<int>(i);
            std::vector<int> named = vkr::textParamsNamed(g->textExprs[self]);
            std::erase(named, self);
            return named;
        });
    const bool a = report("Global parameter", numeric, g->numNames, numFirst, added.numOrigin, fileOf);
    const bool b = report("Text global parameter", text, g->textNames, textFirst, added.textOrigin, fileOf);
    return a || b;
}
