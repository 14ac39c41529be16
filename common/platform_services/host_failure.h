// Host failures: what the host said when an operation behind a DOS code failed, for a line a Linux
// user can act on (the DOS screen texts stay as they are).
#pragma once

#include <string>

namespace dos {

// Notes a host operation that failed: the host path and errno (the platform calls it wherever an errno becomes a DOS code).
void NoteHostFailure(const std::string& hostPath, int err);
// Writes one line on standard error naming the host path and the cause of the last noted failure ("morvane: PROGRAM: cannot write /PKERRORS.LOG: Permission denied"); for a file directly in a drive root the same line adds that the drive root must be writable and how to map a writable folder as the drive (for example MORVANE_DRIVES="C=$HOME/dos"). Nothing when no failure was noted.
void ReportHostFailure();
// Writes "morvane: PROGRAM: " and the line on standard error (after what the screen holds so far).
void WriteErrorLine(const std::string& line);

}  // namespace dos
