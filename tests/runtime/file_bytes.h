// Test helpers: a file's bytes, little-endian values read from them, and the
// status of a fatal stop inside some work.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "runtime/vkr_stop.h"

namespace vkrtest {

inline std::vector<char> slurp(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline int32_t intAt(const std::vector<char> &b, size_t offset)
{
    int32_t v = 0;
    if (offset + 4 <= b.size()) std::memcpy(&v, b.data() + offset, 4);
    return v;
}

inline double doubleAt(const std::vector<char> &b, size_t offset)
{
    double v = 0.0;
    if (offset + 8 <= b.size()) std::memcpy(&v, b.data() + offset, 8);
    return v;
}

// The status of the stop that ended the work, or -1 when it ran through.
inline int stopStatus(const std::function<void()> &work)
{
    try {
        work();
    } catch (const vkr::StopSignal &stop) {
        return stop.status;
    }
    return -1;
}

}  // namespace vkrtest
