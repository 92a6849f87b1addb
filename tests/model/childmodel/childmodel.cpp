// The test model run as a child model executable, driven through its
// exports. Started in a directory that holds the test model's data set
// (testmodel_.*), as
//     childmodel                                  its descriptors in "VKRfileind"
//     childmodel <circuit> <read fd> <write fd> [-batch <extension>]
// In the second form it is a batch run when asked, and it reads the master's
// fluid transfer file "<circuit>.hydp[.<extension>]" first and prints how
// many fluids of each family it got.
//
// Handshake: it announces 3 real parameters (step amplitude, mass, final
// time), 1 integer parameter (relay sense), 1 input and 4 outputs (x, lag
// output, relay output, relay switch count). CHILDMODEL_COUNTS="<reals> <ints>" in the
// environment changes the parameter counts it announces; parameters past the
// three and the one are read and ignored, those not sent keep the data set's
// values. CHILDMODEL_BASE names another data set than testmodel_ (two runs
// may not write one results file). Results go to the data set's results
// file, flushed at the end.
//
// Loop, one communication interval per exchange:
//   the int 1 from the master steps; any other value ends the run: the
//   child terminates it and answers the end status 2 alone;
//   the input (the end time of the interval) and the master's mode;
//   a fixed-step run to that time;
//   a status: 1 the step ran, then the outputs and the discontinuity answer
//   (1 when the relay switched during a step the master ran locked, else 0);
//   0 the step failed, nothing follows and the child exits with 1.
// After the exchange that reaches the final time the child terminates the
// run, then sends the end status 1, the final outputs and answer, and 1
// when terminate succeeded, else 0.
// Exit status: 0 after a complete run or an end asked by the master, 1
// after any failure (a stop of the library's child side included).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hydraulics/vkr_fluidregistry.h"
#include "hydraulics/vkr_hydraulics.h"
#include "interfaces/plxrunner/vkr_plxrunner.h"
#include "runtime/vkr_slave.h"
#include "runtime/vkr_stop.h"
#include "tests/model/childmodel/childmodel_run.h"

namespace {

struct Announced {
    int reals = childmodel::kReals;
    int ints = childmodel::kInts;
};

Announced announced()
{
    Announced a;
    if (const char *text = std::getenv("CHILDMODEL_COUNTS")) {
        if (std::sscanf(text, "%d %d", &a.reals, &a.ints) != 2 || a.reals < 0 || a.ints < 0)
            a = Announced{};
    }
    return a;
}

void sendInt(int fds[2], int value)
{
    int one = 1;
    sendinteger(&fds[1], &one, &value);
}

// Ends the run and frees the model, whatever state it is in.
void release()
{
    PLXRUNTerminate();
    VKRSignalModelUnload();
}

void printFluids(const char *circuit, const char *extension)
{
    slavereadhydp(circuit, extension ? 1 : 0, extension);
    const HydIndexList *list = CurrentHydIndexList();
    std::printf("childmodel: %d general, %d fuel, %d simple fluids from the master\n",
                list ? list->generalCount : 0, list ? list->fuelCount : 0,
                list ? list->simpleCount : 0);
    std::fflush(stdout);
}

int run(int argc, char **argv)
{
    const bool argumentForm = argc >= 4;
    const char *extension = argc >= 6 && std::strcmp(argv[4], "-batch") == 0 ? argv[5] : nullptr;
    int fds[2] = {-1, -1};
    Announced counts = announced();
    std::vector<double> reals(size_t(counts.reals) + 1);
    std::vector<int> ints(size_t(counts.ints) + 1);
    int nIn = childmodel::kInputs;
    int nOut = childmodel::kOutputs;
    if (argumentForm) {
        fds[0] = std::atoi(argv[2]);
        fds[1] = std::atoi(argv[3]);
        connecDP_(fds, &counts.reals, reals.data(), &counts.ints, ints.data(), &nIn, &nOut);
    } else {
        connec_(fds, &counts.reals, reals.data(), &counts.ints, ints.data(), &nIn, &nOut);
    }
    std::printf("childmodel: joined its master\n");
    std::fflush(stdout);

    const char *base = std::getenv("CHILDMODEL_BASE");
    _constructFileNames(base ? base : "testmodel_", extension);
    if (argumentForm) printFluids(argv[1], extension);
    const bool ready = childmodel::setUp(reals.data(), counts.reals, ints.data(), counts.ints);
    const double finalTime = childmodel::finalTime();

    double out[childmodel::kOutputs] = {};
    if (ready) childmodel::outputs(out);
    double lastCount = out[childmodel::kSwitchCount];
    for (;;) {
        int command = 0;
        int one = 1;
        getinteger(&fds[0], &one, &command);
        if (command != 1) {
            release();
            sendInt(fds, 2);
            return 0;
        }
        double t = 0.0;
        int mode = 0;
        getinp_(fds, &nIn, &t, &mode);
        if (!ready || !childmodel::step(t, out)) {
            sendInt(fds, 0);
            std::fprintf(stderr, "childmodel: the step to %g failed\n", t);
            release();
            return 1;
        }
        int changed = out[childmodel::kSwitchCount] != lastCount;
        lastCount = out[childmodel::kSwitchCount];
        chedis_(&changed);
        sendInt(fds, 1);
        senout_(fds, &nOut, out);
        if (t >= finalTime) break;
    }
    const int terminated = PLXRUNTerminate() == 0 ? 1 : 0;
    std::fprintf(stderr, "childmodel: run ended at %g\n", finalTime);
    std::fflush(stderr);
    sendInt(fds, 1);
    senout_(fds, &nOut, out);
    sendInt(fds, terminated);
    release();
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    try {
        return run(argc, argv);
    } catch (const vkr::StopSignal &) {
        release();
        return 1;
    }
}
