// A model library that holds no model: the exports the host stand-in calls,
// each announcing itself on standard output, so that a test sees which calls
// the host makes on each path and how often, and the decimal point of the
// locale it runs under (a line of its own, no call). Each step hands the
// installed results dispatcher a record (its end time and one variable, 1).
// VKR_STUB_FAIL names the call
// that fails ("init", "fixed-init", "step", "terminate", "unload"), or
// "search" for an initialisation that reports a stabilizing search without
// a solution, as the library does: on its error channel. The file that
// VKR_STUB_REPLACE names is removed and made anew at the initialisation, as
// another run would make it at that name meanwhile.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "interfaces/plxrunner/vkr_plxrunner.h"

namespace {

ChannelsRedirector *redirector = nullptr;
ResultsDispatcher *dispatcher = nullptr;

int announce(const char *name)
{
    std::printf("stub: %s\n", name);
    const char *failing = std::getenv("VKR_STUB_FAIL");
    return failing && std::strcmp(failing, name) == 0;
}

void error(const char *text)
{
    if (redirector)
        redirector->write(redirector, 2, text);
    else
        std::fputs(text, stderr);
}

}  // namespace

extern "C" {

int _setChannelsRedirector(ChannelsRedirector *r)
{
    announce("_setChannelsRedirector");
    redirector = r;
    return 1;
}

int _setProviderHookC(ResultsDispatcher *d)
{
    announce("_setProviderHookC");
    dispatcher = d;
    return 1;
}

void _constructFileNames(const char *, const char *) {}
void _changeResultFileName(const char *) {}

int VKRWorkingDir(const char *directory)
{
    // Past set-up the export answers with the lifecycle state: running.
    return directory ? 0 : 4;
}

int VKRSetFinalTime(double)
{
    announce("VKRSetFinalTime");
    std::printf("stub sees the decimal point '%s'\n", std::localeconv()->decimal_point);
    return 1;
}

int PLXRUNInitModel(double, double, double, double, int, int, int, int, unsigned, int, double, double *,
                    double *)
{
    const int failed = announce("init");
    if (const char *replaced = std::getenv("VKR_STUB_REPLACE")) {
        std::remove(replaced);
        if (FILE *f = std::fopen(replaced, "w")) {
            std::fputs("another run's records\n", f);
            std::fclose(f);
        }
    }
    const char *failing = std::getenv("VKR_STUB_FAIL");
    if (failing && std::strcmp(failing, "search") == 0) {
        error("No good solution obtained for stabilizing/consistent");
        error(" starting values run.\n");
    }
    return failed;
}

int VKRSetUpFixedStepSolver2(double, double, unsigned, int, int, double, double)
{
    return announce("fixed-init");
}

int PLXRUNdoAStep2(double t, double, double *, double *)
{
    if (dispatcher) {
        double record[] = {t, 1.0};
        dispatcher->dispatch(dispatcher, record, 2);
    }
    return announce("step");
}

int PLXRUNTerminate(void) { return announce("terminate"); }

int VKRSignalModelUnload(void) { return announce("unload"); }

}  // extern "C"
