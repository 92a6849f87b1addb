// The master's side of child model executables: starting a child, either
// named by a component (its pipe descriptors in "VKRfileind") or built from
// the circuit as "%s.%s/%s_.exe" (descriptors as arguments), the handshake,
// one exchange per evaluation, the child's end status, and the plain start
// of a program that runs to completion.
//
// The process "handle" printed and registered is the process id. A child
// started by OpenPipe or OpenPipeDP is ended (and reaped) by the end-of-run
// registry. With the data-store entry "Activate_Pipe_Reading_Thread" the
// child's standard error and standard output go to pipes whose read ends
// are handed to the entry's function, which owns them from then on.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VKR_PIPE_READER_ENTRY "Activate_Pipe_Reading_Thread"

// Owned by the calling component. The master keeps only its own two ends
// open; the child's ends are closed (-1) once the child started, and all
// four are -1 after a failed start.
typedef struct SlavePipes {
    int childRead;    // pipe 1, read by the child
    int masterWrite;  // pipe 1, written by the master
    int masterRead;   // pipe 2, read by the master
    int childWrite;   // pipe 2, written by the child
} SlavePipes;

// The function behind "Activate_Pipe_Reading_Thread": starts reading the
// descriptor (channel 1 standard output, 2 standard error); nonzero when a
// reader took it.
typedef int (*VkrPipeReaderFunc)(intptr_t handle, int channel);

// Every failure prints its messages on standard error and stops the run
// with status 1.
void OpenPipe(const char *component, int *instance, const char *executable, SlavePipes *pipes,
              int nReal, const double *reals, int nInt, const int *ints, int nIn, int nOut);
void OpenPipeDP_common(const char *component, int *instance, const char *childName,
                       SlavePipes *pipes, int nReal, const double *reals, int nInt,
                       const int *ints, int nIn, int nOut, const char *circuitName);
// OpenPipeDP_common with the circuit name of the current system.
void OpenPipeDP(const char *component, int *instance, const char *childName, SlavePipes *pipes,
                int nReal, const double *reals, int nInt, const int *ints, int nIn, int nOut);

void ProcessPipe(const char *component, int *instance, SlavePipes *pipes, int nIn,
                 const double *inputs, int nOut, double *outputs, const int *mode);
void ProcessPipeStart2(const char *component, int *instance, SlavePipes *pipes, int nIn,
                       const double *inputs, const int *mode);
void ProcessPipeCollect2(const char *component, int *instance, SlavePipes *pipes, int nOut,
                         double *outputs);
void ProcessPipeStart(const char *component, int *instance, SlavePipes *pipes, int nIn,
                      const double *inputs, const int *mode);
void ProcessPipeCollect(const char *component, int *instance, SlavePipes *pipes, int nOut,
                        double *outputs);
// The child's end status: 2 at once; 1 with the final outputs and answer,
// then the child's final int (reported when 0); 0 when the child stopped.
int ProcessSlaveAtEnd(const char *component, int *instance, SlavePipes *pipes, int nOut,
                      double *outputs);

// Starts a program and waits for it; the argument list is NULL-terminated
// with argv[0] included, NULL for the name alone. The program's exit status,
// or -1 when it could not be waited for or a signal ended it.
int startexec(const char *component, int *instance, const char *executable, char **arguments);
int startexecp(const char *component, int *instance, const char *executable, char **arguments);
int vkr_start_exec(const char *component, int *instance, const char *executable,
                   char **arguments, int searchPath);

// End-of-run functions: end a child not yet reaped, and delete the
// "VKRfileind" that this run wrote, when no other run wrote it since.
void killchild(int status, int pid);
void removeIndFile(void);

#ifdef __cplusplus
}
#endif
