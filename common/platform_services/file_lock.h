// Holds on files: an exclusive record lock on a whole file, which other runs on this host and on
// every host that reaches the file over a network file system respect.
#pragma once

#include <string>

#include "dos_types.h"

namespace dos {

// DOS's "lock violation": the file is held by another run.
constexpr IoResult kLockViolation = 33;

// A hold taken by HoldFile or WaitForFile; it ends with ReleaseFile or with the program.
struct FileHold {
  int fd = -1;
  bool made = false;  // the file did not exist: taking the hold made it
};

// Takes an exclusive hold on the file named by a DOS path, creating it empty when it does not exist
// and leaving an existing file's content as it is. 0 when held; 33 when another run holds it; else
// the DOS code (3 path not found, 4 too many open files, 5 access denied).
IoResult HoldFile(const std::string& dosPath, FileHold& hold);
// Waits until no other run holds the file named by a DOS path, then holds it; the hold is always on
// the file the name names at that moment. With create, a missing file is made empty (an existing
// one is never emptied); without, a missing file gives 2. 0 when held; else the DOS code.
IoResult WaitForFile(const std::string& dosPath, bool create, FileHold& hold);
// True while the hold is taken.
inline bool IsHeld(const FileHold& hold) { return hold.fd >= 0; }
// Ends a held file's last line: appends CR LF when the file is not empty and does not end with LF,
// so that the next line written after it starts a line of its own. 0, or the DOS code.
IoResult EndLastLine(FileHold& hold);
// Ends the hold (nothing happens when none is taken).
void ReleaseFile(FileHold& hold);

}  // namespace dos
