// Child side of child model executables and the raw pipe transfers.
#include "runtime/vkr_slave.h"

#include <cstdio>

#include "runtime/vkr_fileopen.h"
#include "runtime/vkr_lines.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_process.h"
#include "runtime/vkr_system.h"

namespace {

// Set once the handshake in connecDP_ completes; IsSlaveSystem reports it.
int g_childMark = 0;
// The master's mode from the last getinp_; g_answer starts equal to it and chedis_ may raise it to
// 3.
int g_masterMode = 0;
int g_answer = 0;

// A zero or negative count asks for 0 bytes.
size_t bytesOf(const int *count, size_t size) { return *count > 0 ? size_t(*count) * size : 0; }

void fatal(const char *text)
{
    vkrfprintf(stderr, "%s", text);
    VkrExit(1);
}

}  // namespace

extern "C" {

void getdouble(int *fd, int *count, double *values)
{
    if (!vkr::readFully(*fd, values, bytesOf(count, sizeof(double))))
        fatal("\n\nCannot read real numbers from pipe.\nFatal.\n");
}

void sendouble(int *fd, int *count, const double *values)
{
    if (!vkr::writeFully(*fd, values, bytesOf(count, sizeof(double))))
        fatal("\n\nCannot write real numbers to pipe.\nFatal.\n");
}

void getinteger(int *fd, int *count, int *values)
{
    if (!vkr::readFully(*fd, values, bytesOf(count, sizeof(int))))
        fatal("\n\nCannot read integer numbers from pipe.\nFatal.\n");
}

void sendinteger(int *fd, int *count, const int *values)
{
    if (!vkr::writeFully(*fd, values, bytesOf(count, sizeof(int))))
        fatal("\n\nCannot write integer numbers to pipe.\nFatal.\n");
}

void getfino(int fds[2])
{
    FILE *f = vkr::openStream(VKR_FILEIND_NAME, "r", nullptr);
    if (!f) {
        vkrfprintf(stderr, "\n\nCannot open file VKRfilind\n");
        fatal("Fatal\n\n");
    }
    // A descriptor that a NUL byte starts or follows may be cut short, and
    // one that is not whole is none: unread.
    int n = 0;
    vkr::Refusal why;
    while (n < 2 && vkr::readIntValue(f, &fds[n], &why)) ++n;
    std::fclose(f);
    if (n != 2) {
        if (why) vkrfprintf(stderr, "%s", vkr::refusalText(VKR_FILEIND_NAME, "value", n + 1, why).c_str());
        vkrfprintf(stderr, "\n\nCannot read file numbers from VKRfilind\n");
        fatal("Fatal\n\n");
    }
}

void connec_(int fds[2], int *nReal, double *reals, int *nInt, int *ints, int *nIn, int *nOut)
{
    getfino(fds);
    connecDP_(fds, nReal, reals, nInt, ints, nIn, nOut);
}

void connecDP_(int fds[2], int *nReal, double *reals, int *nInt, int *ints, int *nIn, int *nOut)
{
    int one = 1;
    const int counts[4] = {*nReal, *nInt, *nIn, *nOut};
    // Each count goes out as its own single int, in the order reals, ints, inputs, outputs, before
    // the master's parameters are read back.
    for (int c : counts) sendinteger(&fds[1], &one, &c);
    if (*nReal > 0) getdouble(&fds[0], nReal, reals);
    if (*nInt > 0) getinteger(&fds[0], nInt, ints);
    confir_(&fds[1]);
    g_childMark = 1;
}

void confir_(int *fd)
{
    int one = 1;
    sendinteger(fd, &one, &one);
}

void getinp_(int fds[2], int *nIn, double *inputs, int *mode)
{
    int one = 1;
    // Inputs are read before the mode, in the order the master writes them.
    getdouble(&fds[0], nIn, inputs);
    getinteger(&fds[0], &one, mode);
    g_masterMode = *mode;
    g_answer = *mode;
}

int chedis_(int *changed)
{
    // In mode 2 one reported change fixes the answer at 3 until the next getinp_ resets it to the
    // mode; other modes return the mode unchanged.
    if (g_masterMode == 2 && *changed) g_answer = 3;
    return g_answer;
}

void senout_(int fds[2], int *nOut, const double *outputs)
{
    int one = 1;
    sendouble(&fds[1], nOut, outputs);
    // The master gets 1 only in mode 2 with a change seen since the last inputs; mode 1, for
    // example, always sends 0.
    int answer = g_masterMode == 2 && g_answer == 3 ? 1 : 0;
    sendinteger(&fds[1], &one, &answer);
}

int IsSlaveSystem(void) { return g_childMark; }

}  // extern "C"
