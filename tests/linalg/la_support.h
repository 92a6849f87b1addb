// Shared pieces of the linear-analysis tests: a current system with its
// file names in separate input and output folders, request files, and the
// numbers of a result file.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "linalg/vkr_linanalysis.h"
#include "runtime/vkr_filenames.h"
#include "runtime/vkr_registry.h"
#include "runtime/vkr_runflags.h"
#include "tests/runtime/message_capture.h"
#include "tests/runtime/temp_dir.h"

namespace la_test {

// The request reader's refusal of a fixed-states line.
inline const std::string kBadFixedStates = "Error in specification of fixed states in linear analysis file\n";

// A current system of n states and v variables whose files are "base.*";
// the end of the run (registry) comes with its end of life. With more
// unknowns than states it is an implicit model.
class LASystem {
public:
    LASystem(int n, int v, int unknowns = -1) : sys_(n, v, unknowns < 0 ? n : unknowns, 0)
    {
        ValidateRuntype(8);
        names(nullptr);
    }
    ~LASystem() { VkrCallAtEnd(0); }
    LASystem(const LASystem &) = delete;
    LASystem &operator=(const LASystem &) = delete;

    VKRSystem *get() const { return sys_.get(); }
    VKRSystem *operator->() const { return sys_.get(); }
    const vkrtest::TempDir &in() const { return in_; }
    const vkrtest::TempDir &out() const { return out_; }

    void names(const char *extension)
    {
        VkrSetInputDir(get(), in_.path().c_str());
        VkrSetOutputDir(get(), out_.path().c_str());
        VkrSetModelBaseName(get(), "base", extension);
        VkrConstructFileName(get());
    }

    // A new run reading this request file.
    void request(const std::string &text, double t0 = 0.0)
    {
        VkrCallAtEnd(0);
        in_.write("base.la", text);
        SetLADetails(GetLAFileName(), get()->nExplicit, get()->nVars, t0, 1e-6, 1e-9, 1.0);
    }

private:
    vkrtest::TempDir in_, out_;
    vkrtest::CurrentSystem sys_;
};

// Every number of a text, in order.
inline std::vector<double> numbers(const std::string &text)
{
    std::istringstream in(text);
    std::vector<double> v;
    double x;
    while (in >> x) v.push_back(x);
    return v;
}

}  // namespace la_test
