// Opening the files the library reads and writes, and closing the text files
// it writes. Descriptors 0 to 2 stay
// the standard streams' even when the host has closed them: a file opened
// there would receive the library's own text ("Time = ..." lines, warnings)
// and a pipe there would mix it into a child's exchange.
#pragma once

#include <stdio.h>
#include <sys/types.h>

#include "runtime/vkr_descriptorpath.h"

namespace vkr {

// ::open, on a descriptor above 2; -1 with errno when it fails. `what`
// names the run's file it opens ("results file"), opened for reading alone
// one the run reads, else one it writes: one the run cannot take as that
// (runfiles.h) stops the run, unwritten. nullptr for a file that is none of
// the run's own (asked only whether another run holds it, read back).
int openFile(const char *path, int flags, mode_t mode, const char *what);
// fopen, on a descriptor above 2; nullptr with errno when it fails. A file
// opened for reading alone is read as text (the results file is read
// through its descriptor): its stream starts past a UTF-8 byte-order mark.
// `what` as for openFile.
FILE *openStream(const char *path, const char *mode, const char *what);
// Takes a descriptor of the run's file that it did not open by a path (a
// descriptor of the host's it writes through) as openFile takes one.
void takeRunFile(int fd, const char *what, const char *path, bool reading);
// Whether path names a file that is there and is neither a regular file nor
// a folder (a device or a FIFO), asked without opening it. Such a file gives
// its text once: a FIFO's goes to its first reader alone, and opened again
// it waits for a writer that has gone. A reading that opens its file more
// than once, or asks about it by opening it first, does not open one.
bool readsOnce(const char *path);
// Whether path names a file that reads once (above), or an open descriptor
// of this process, whatever that is open on: a stream, which a writer
// writes straight through and never reads back, cuts or makes a file beside.
bool namesStream(const char *path);
// Why a file to read cannot be opened for reading: 0 when it can, else the
// system's reason. A FIFO or a device is asked without opening it, as an
// open would take (or wait for) what its writer sends the read proper.
int unreadable(const char *path);
// A descriptor the library just made (a pipe end), moved above 2 when it
// landed below; -1 with errno, and `fd` closed, when it cannot be moved.
int aboveStandard(int fd);

// Closes a text file the library wrote. A file cut short (a full disk, a
// size limit) would pass for a whole one: then a warning on standard error
// names it, `what` saying which file it is, and the answer is false.
bool closeWritten(FILE *f, const char *what, const char *path);

}  // namespace vkr
