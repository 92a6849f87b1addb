// Numbers written the same in every locale. A host may set a locale whose
// decimal separator is a comma; while a CNumbers lives, the calling thread
// formats in the C locale, and its own locale is back when it ends. It is
// held around the formatting only, never while a host's function runs, and
// the process's locale is never changed. Header only, for the programs too.
#pragma once

#include <locale.h>

namespace vkr {

class CNumbers {
public:
    CNumbers() : old_(cLocale() ? uselocale(cLocale()) : locale_t(0)) {}
    ~CNumbers()
    {
        if (old_) uselocale(old_);
    }
    CNumbers(const CNumbers &) = delete;
    CNumbers &operator=(const CNumbers &) = delete;

private:
    // The C locale object is static in the C library: nothing to free.
    static locale_t cLocale()
    {
        static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
        return c;
    }
    locale_t old_;
};

}  // namespace vkr
