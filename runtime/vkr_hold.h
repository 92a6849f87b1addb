// Holds on the files a run writes. Two runs of one data set in one folder
// name the same performance log, error-count file and linear-analysis
// results unless a batch extension tells them apart: a run holds what it
// writes, and another run that finds a file held leaves it as it is.
#pragma once

#include <stdio.h>

#include <string>

namespace vkr {

// Whether an open file is a regular file, the only kind a run holds.
bool regularFile(int fd);

// Takes the run's hold on an open file: an advisory lock on the open file
// (flock, which also keeps apart two libraries of one process, each with its
// own open file), gone with the descriptor. False when another run holds it.
// A file system without locks, and a file that is no regular file (a
// device), let every run through.
bool holdFile(int fd);

// Opens a text file the run writes as fopen's "w" does, on a descriptor no
// program the run starts inherits, held: the file is emptied only once the
// run holds it, and not at all unless `empty` (the caller empties it when
// it first writes). nullptr with *held set when another run holds it (the
// file left as it is), or with errno when it cannot be opened (ENXIO for a
// FIFO that no process reads). `what` names it, as for openFile.
FILE *openHeld(const char *path, const char *what, bool *held, bool empty = true);

// Empties a file opened by openHeld without emptying; false, with errno,
// when it cannot be. A device or a FIFO has nothing to empty.
bool emptyHeld(FILE *f);

// Removes a file an earlier run left, unless a run holds it now: then the
// file stays and the answer is true. A file that cannot be opened to ask is
// removed as before.
bool removeUnlessHeld(const char *path);

// Whether a run holds the file at path now.
bool heldNow(const char *path);

// A file a run makes and then writes nothing of goes again with the run, so
// that a run that stops before its first record leaves the folder as it was.
// fileAt tells before the open whether a file is there (through links);
// madeAt, after it, the name of the file the open made (through a link to no
// file, the file the link leads to), or "" when one was there.
bool fileAt(const char *path);
std::string madeAt(const char *path, bool was);
// Removes the made file while its name still leads to the open file fd.
void removeMade(const char *made, int fd);

// Tells on standard error that another run holds the file: `what` says which
// file it is, as the warnings about the run's text files do, and `rest` what
// this run does without it.
void tellHeld(const char *what, const char *path, const char *rest);

}  // namespace vkr
