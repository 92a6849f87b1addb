// Global parameters read from a file that refer to each other in a cycle: no
// order of evaluation gives any of them a value, so the file is refused.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "runtime/vkr_globalparams.h"

namespace vkr {

// The parameters one read added to the record: the numeric ones from
// numFirst on and the text ones from textFirst on, each with its place in
// the list read.
struct GPsAdded {
    int numFirst = 0;
    int textFirst = 0;
    std::vector<int> numOrigin;
    std::vector<int> textOrigin;
};

// Prints the first cycle among the numeric parameters added and the first
// among the text ones, each naming the files that hold it (fileOf: the file
// of a place in the list read); true when there was one. Names are taken as
// the parser and the text substitution take them, from the current record.
// A numeric parameter naming itself is a cycle; a text naming itself is not.
bool refuseGPCycles(const GlobalParams *g, const GPsAdded &added,
                    const std::function<std::string(int)> &fileOf);

}  // namespace vkr
