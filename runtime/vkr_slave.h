// The child's side of a child model executable: the descriptors from
// "VKRfileind", the handshake with the master, one exchange per
// communication step, and the raw transfers both sides use.
//
// Wire format: raw 32-bit ints and 64-bit doubles in the machine's
// representation, nothing between them. Handshake: the child writes its
// numbers of real parameters, integer parameters, inputs and outputs; the
// master writes the reals and the ints; the child confirms with the int 1.
// Each step: the master writes the inputs and its discontinuity mode, the
// child answers with the outputs and 1 for a change found in a locked
// evaluation, else 0.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define VKR_FILEIND_NAME "VKRfileind"

// Child side; a failure prints its message and stops the run (status 1).
void getfino(int fds[2]);
void connec_(int fds[2], int *nReal, double *reals, int *nInt, int *ints, int *nIn, int *nOut);
void connecDP_(int fds[2], int *nReal, double *reals, int *nInt, int *ints, int *nIn,
               int *nOut);
void confir_(int *fd);
void getinp_(int fds[2], int *nIn, double *inputs, int *mode);
int chedis_(int *changed);
void senout_(int fds[2], int *nOut, const double *outputs);
// 1 once this process made the handshake with its master.
int IsSlaveSystem(void);

// Raw transfers of count values; a short transfer stops the run (status 1).
void getdouble(int *fd, int *count, double *values);
void sendouble(int *fd, int *count, const double *values);
void getinteger(int *fd, int *count, int *values);
void sendinteger(int *fd, int *count, const int *values);

#ifdef __cplusplus
}
#endif
