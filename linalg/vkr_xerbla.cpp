// Our LAPACK error hook. The reference one stops the process; inside a
// simulation an illegal argument must only be reported, and the routine
// then returns with its negative info. Being defined in the library (and in
// every program built with it), this definition is found before LAPACK's.

#include <string.h>

#include <string>

#include "linalg/vkr_linpack.h"
#include "runtime/vkr_messages.h"

extern "C" int xerbla_(const char *srname, int *info, size_t srname_len) {
    // A Fortran name is not terminated: never read past its hidden length.
    const std::string name = srname ? std::string(srname, strnlen(srname, srname_len)) : "";
    vkrprintf("** On entry to %6s, parameter number %2i had an illegal value\n", name.c_str(),
              info ? *info : 0);
    return 0;
}
