// The C library's text as a program started from a test shows it. Such a
// program takes its locale from the environment (setlocale(LC_ALL, "")), and
// the C library speaks that locale's language wherever its translations are
// installed: "No such file or directory" may be "Datei oder Verzeichnis nicht
// gefunden". The text is looked up here the same way, so a test expects what
// the program should say under any locale, translations or none.
#pragma once

#include <errno.h>
#include <libintl.h>
#include <locale.h>
#include <string.h>

#include <string>

namespace vkrtest {

// `text()` under the environment's locale, then the locale put back. A locale
// the environment names but the system lacks fails here as in the program,
// which then speaks as in the C locale. setlocale, not newlocale: given
// LOCPATH, newlocale leaks the path list it builds.
template <typename Text>
std::string inTheEnvironmentsLocale(Text text)
{
    const char *now = setlocale(LC_ALL, nullptr);
    const std::string before = now ? now : "C";
    setlocale(LC_ALL, "");
    const std::string said = text();
    setlocale(LC_ALL, before.c_str());
    return said;
}

// strerror(error), as the program gives it.
inline std::string systemMessage(int error)
{
    return inTheEnvironmentsLocale([error] { return std::string(strerror(error)); });
}

// One of the C library's own texts, such as the reason dlerror gives before
// the system's message ("cannot open shared object file"), as the program
// gives it.
inline std::string systemText(const char *english)
{
    return inTheEnvironmentsLocale([english] { return std::string(dgettext("libc", english)); });
}

}  // namespace vkrtest
