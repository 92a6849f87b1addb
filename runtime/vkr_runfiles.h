// The files a run reads and writes, told by what they are (device and
// inode), not by the name that reached them: a link, a hard link, `..` or a
// descriptor's path reach one file under many names. A run never writes a
// file it reads, nor two of its outputs into one file: a mistyped name would
// otherwise write the results over the data set, or over the model library
// itself while it runs. Only regular files are told apart; a device or a
// FIFO (the null device above all) takes anything, as it keeps nothing.
#pragma once

#include <string>

#include "runtime/vkr_system.h"

namespace vkr {

// Why the run cannot take the file just opened on fd as its `what` ("data
// file"): empty when it can, and the file is then noted as one it reads or
// writes. A file read is refused when the run writes it, or when this
// process holds it open for writing (its host's own output); a file written,
// when the run reads it (the model library and the program running it
// included) or writes it as another of its outputs.
std::string runFileClash(int fd, const char *what, const char *path, bool reading);

// Says why on standard error and stops the run: nothing was written.
[[noreturn]] void refuseRunFile(const std::string &why);

// The files of the system's run, forgotten with it.
void forgetRunFiles(VKRSystem *system);

}  // namespace vkr
