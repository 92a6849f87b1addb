// Test helpers: a file's bytes, little-endian values read from them, whether
// a run could take a file's lock, and the status of a fatal stop inside some
// work.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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

// Whether another run could take the file's lock now: one on an open file
// of its own, let go at once.
inline bool freeToLock(const std::filesystem::path &p)
{
    const int other = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    const bool free = other >= 0 && ::flock(other, LOCK_EX | LOCK_NB) == 0;
    if (other >= 0) ::close(other);
    return free;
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
