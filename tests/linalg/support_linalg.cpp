#include "tests/linalg/support_linalg.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdlib>

#include "runtime/vkr_messages.h"

namespace linalg_test {

namespace {

std::string captured[2];

int captureHook(FILE *stream, const char *format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int len = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(len > 0 ? len : 0, '\0');
    if (len > 0) vsnprintf(text.data(), text.size() + 1, format, args);
    captured[stream == stderr ? 1 : 0] += text;
    return len;
}

}  // namespace

CapturedOutput::CapturedOutput() {
    captured[0].clear();
    captured[1].clear();
    vkrInstallFprintf(captureHook);
}

CapturedOutput::~CapturedOutput() { vkrInstallFprintf(vfprintf); }

std::string CapturedOutput::out() const { return captured[0]; }
std::string CapturedOutput::err() const { return captured[1]; }

ScopedSystem::ScopedSystem(int states) {
    CapturedOutput quiet;  // the instantiation message
    system = InitGlobalSystem(states, 1, states, 0);
    SetGlobalSystem(system);
}

ScopedSystem::~ScopedSystem() {
    SetGlobalSystem(nullptr);
    DeleteGlobalSystem(&system);
}

namespace {
bool exitGuardArmed = false;
void failIfArmed() {
    if (!exitGuardArmed) return;
    fputs("the process was ended inside a guarded call\n", stderr);
    _exit(3);
}
}  // namespace

ExitGuard::ExitGuard() {
    static const bool registered = std::atexit(failIfArmed) == 0;
    (void)registered;
    exitGuardArmed = true;
}

ExitGuard::~ExitGuard() { exitGuardArmed = false; }

std::vector<double> randomDense(std::mt19937 &rng, int n, double density) {
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::bernoulli_distribution present(density);
    std::vector<double> a(static_cast<size_t>(n) * n, 0.0);
    for (double &x : a)
        if (present(rng)) x = value(rng);
    return a;
}

SparseMatrix *sparseFromDense(const std::vector<double> &a, int n) {
    SparseMatrix *m = GetSparseMatrixPtr(n, n, 1);
    for (int j = 0; j < n; ++j) IncludeExpandedColumnToSparseMatrix(m, const_cast<double *>(&a[static_cast<size_t>(j) * n]), j);
    return m;
}

}  // namespace linalg_test
