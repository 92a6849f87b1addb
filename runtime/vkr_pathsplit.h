// Where a path's folder ends and its name begins, for every reader that
// splits a path into the two: the library's file names and the host
// stand-in, which names the same files before it hands the path over.
// Header only, so that the programs share it without linking the library.
#pragma once

#include <string>
#include <string_view>

namespace vkr::pathsplit {

constexpr size_t kNoCut = std::string_view::npos;

// Where a path handed over by a host is cut: at its last backslash, or
// without one at its last '/'.
inline size_t hostCut(std::string_view path)
{
    const size_t cut = path.rfind('\\');
    return cut == kNoCut ? path.rfind('/') : cut;
}

// The folder before the separator at `cut`. A separator that opens the path
// leaves the root, not an empty folder: "/x" lies in "/", never in ".".
inline std::string folderBefore(std::string_view path, size_t cut)
{
    return cut == 0 ? std::string("/") : std::string(path.substr(0, cut));
}

// A folder as the library keeps it ("." for none, '/' for '\\', one
// trailing '/' taken off, so the root is kept empty and "%s/%s" still
// names the files in it) as a path of its own.
inline std::string keptFolderPath(const std::string &kept) { return kept.empty() ? std::string("/") : kept; }

}  // namespace vkr::pathsplit
