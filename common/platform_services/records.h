// Records shared by many runs at once: whole lines appended under a record lock, so that runs on one
// host, or on several hosts over one file system, never interleave or lose a line; and the names and
// times such records carry.
#pragma once

#include <string>

#include "dos_types.h"

namespace dos {

// Appends the text to the host file in one write while holding a POSIX record lock on the whole file
// (the file made when missing, mode 0644 before the umask); the file stays open for the next line and
// is opened again once its name reaches another file. 0, or the DOS code (3 path not found, 5 access
// denied, 29 write fault), the host failure noted.
IoResult AppendLocked(const std::string& hostPath, const std::string& text);
// The local time now as ISO 8601 with milliseconds and the zone ("2026-12-18T23:40:05.120+01:00").
std::string IsoTimeNow();
// A name for this run, different for every run on every host: host name, process id and start time
// ("lab7-41872-19437ab3c0f").
std::string NewRunId();

// ---- Private files ----------------------------------------------------------------------------------
// Makes a new empty file that only this user can read, named after stem, in TMPDIR (else /tmp); its
// host path, or "" (the failure noted) when none can be made.
std::string MakePrivateFile(const std::string& stem);
// The whole content of a host file; false when it cannot be read.
bool ReadHostFile(const std::string& hostPath, std::string& text);
// Removes a host file (nothing for an empty path).
void RemoveHostFile(const std::string& hostPath);

}  // namespace dos
