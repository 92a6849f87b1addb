// The analyser: the figures a model's tables and code come to.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/modelgen/catalogue.h"

namespace modelgen {

struct Model;

using Figures = std::vector<std::pair<std::string, std::string>>;

// Figures of a model given only as instance counts per type ("TYPE COUNT"
// lines). Throws CircuitError naming the line of a malformed file.
Figures auditCounts(const Catalogue &cat, const std::string &countsText);

// Every figure of a generated model, the counts figures first.
Figures auditModel(const Model &model);

std::string formatFigures(const Figures &f);

}  // namespace modelgen
