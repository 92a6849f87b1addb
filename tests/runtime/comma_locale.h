// A locale whose decimal separator is a comma, as a host may set: the
// system's de_DE.UTF-8, or else one built once with localedef into the build
// folder and found through LOCPATH (which the programs the tests start
// inherit). Empty, with the reason, where neither can be had.
#pragma once

#include <locale.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace vkrtest {

// Tried with setlocale and put back: newlocale, given LOCPATH, leaks the
// path list it builds.
inline bool localeExists(const char *name)
{
    const char *now = setlocale(LC_ALL, nullptr);
    const std::string before = now ? now : "C";
    const bool found = setlocale(LC_ALL, name) != nullptr;
    setlocale(LC_ALL, before.c_str());
    return found;
}

inline std::string commaLocale(std::string *why)
{
    namespace fs = std::filesystem;
    static const char name[] = "de_DE.UTF-8";
    if (localeExists(name)) return name;
    const char *build = getenv("VKR_BUILD_DIR");
    const fs::path dir = fs::absolute(fs::path(build ? build : "..") / "locale");
    std::error_code ec;
    int status = 0;
    // Built before it is looked for there: the C library remembers a locale
    // it did not find. Built aside and moved in whole, so that tests running
    // at once never see half a locale.
    if (!fs::exists(dir / name / "LC_NUMERIC", ec)) {
        fs::create_directories(dir, ec);
        const fs::path aside = dir / ("building." + std::to_string(getpid()));
        fs::remove_all(aside, ec);
        fs::create_directories(aside, ec);
        const std::string command =
            "localedef --quiet -i de_DE -f UTF-8 '" + (aside / name).string() + "' >/dev/null 2>&1";
        status = system(command.c_str());
        fs::rename(aside / name, dir / name, ec);
        fs::remove_all(aside, ec);
    }
    setenv("LOCPATH", dir.c_str(), 1);
    if (localeExists(name)) return name;
    *why = "no de_DE.UTF-8 locale, and localedef could not build one (status " + std::to_string(status) +
           "; the package 'locales' holds its sources)";
    return "";
}

// The locale a host sets, for the life of the object; the C locale after.
class HostLocale {
public:
    explicit HostLocale(const std::string &name) : ok_(setlocale(LC_ALL, name.c_str()) != nullptr) {}
    ~HostLocale() { setlocale(LC_ALL, "C"); }
    HostLocale(const HostLocale &) = delete;
    HostLocale &operator=(const HostLocale &) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_;
};

}  // namespace vkrtest
