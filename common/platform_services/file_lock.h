// An exclusive hold on a file for the length of a run, so that two runs never share one work list.
#pragma once

#include <string>

#include "dos_types.h"

namespace dos {

// DOS's "lock violation": the file is held by another run.
constexpr IoResult kLockViolation = 33;

// A hold taken by HoldFile; it ends with ReleaseFile or with the program.
struct FileHold {
  int fd = -1;
};

// Takes an exclusive hold on the file named by a DOS path, creating it empty when it does not exist
// and leaving an existing file's content as it is. 0 when held; 33 when another run holds it; else
// the DOS code (3 path not found, 4 too many open files, 5 access denied).
IoResult HoldFile(const std::string& dosPath, FileHold& hold);
// True while the hold is taken.
inline bool IsHeld(const FileHold& hold) { return hold.fd >= 0; }
// Ends the hold (nothing happens when none is taken).
void ReleaseFile(FileHold& hold);

}  // namespace dos
