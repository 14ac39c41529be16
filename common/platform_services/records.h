// Records shared by many runs at once: whole lines appended under a record lock, so that runs on one
// host, or on several hosts over one file system, never interleave or lose a line; and the names and
// times such records carry.
#pragma once

#include <string>

#include "dos_types.h"

namespace dos {

// Appends the text to the host file in one write while holding a POSIX record lock on the whole file
// (the file made when missing, mode 0644 before the umask). 0, or the DOS code (3 path not found, 5
// access denied, 29 write fault), the host failure noted.
IoResult AppendLocked(const std::string& hostPath, const std::string& text);
// The local time now as ISO 8601 with milliseconds and the zone ("2026-12-18T23:40:05.120+01:00").
std::string IsoTimeNow();
// A name for this run, different for every run on every host: host name, process id and start time
// ("lab7-41872-19437ab3c0f").
std::string NewRunId();

}  // namespace dos
