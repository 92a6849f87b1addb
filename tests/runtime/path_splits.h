// Paths a host hands over, each with the folder and the name it is split
// into: at its last separator, the part before it the folder. A separator
// that opens the path leaves the root, never the current folder; a backslash
// splits as '/' does. Every place that splits such a path runs this table.
#pragma once

namespace vkrtest {

struct PathSplit {
    const char *path;
    // The folder as the library keeps it: "." for none, the root empty (so
    // that "%s/%s" names the files in it), no trailing separator.
    const char *dir;
    const char *name;
};

inline constexpr PathSplit pathSplits[] = {
    {"/x", "", "x"},          {"//x", "", "x"},          {"x", ".", "x"},         {"./x", ".", "x"},
    {"dir/x", "dir", "x"},    {"dir/", "dir", ""},       {"/", "", ""},           {"\\x", "", "x"},
    {"\\\\x", "", "x"},       {".\\x", ".", "x"},        {"dir\\x", "dir", "x"},  {"dir\\", "dir", ""},
    {"\\", "", ""},
};

}  // namespace vkrtest
