// What pkzip and pkunzip share: CRC-32, packed DOS times, signal-safe temporary files beside an
// archive, the atomic replacement of an archive, the empty ZIP file, and libzip's error codes.
#pragma once

#include <zip.h>

#include <cstdint>
#include <ctime>
#include <string>

namespace zipstand {

// ---- Checks ---------------------------------------------------------------------------------------
// The CRC-32 of the bytes, continued from crc (start with 0), as ZIP stores it.
uint32_t Crc32(uint32_t crc, const void* data, size_t size);
// The CRC-32 and size of a host file read through an open descriptor; false on a read error.
bool CrcOfDescriptor(int fd, uint32_t& crc, uint64_t& size);

// ---- Packed DOS times -----------------------------------------------------------------------------
// A host time as the packed DOS time and date, taken in UTC (the stand-ins' backends run with TZ=UTC,
// so a DOS time extracted to a file comes back unchanged); years clamp to 1980..2107.
void PackDosTimeUtc(time_t when, uint16_t& dosTime, uint16_t& dosDate);

// ---- Signals --------------------------------------------------------------------------------------
// From now on SIGINT, SIGTERM and SIGHUP only note the signal, so that the work in hand can stop at a
// safe point and clean up. Calls that wait are not restarted: they fail with EINTR.
void CatchEndSignals();
// The signal noted so far, 0 when none.
int PendingSignal();
// libzip's cancel callback: asks libzip to stop (and remove its own temporary file) once a signal came.
int CancelOnSignal(zip_t* archive, void* unused);
// Removes the registered temporary files and ends the program by the signal, as its default action would.
[[noreturn]] void EndBySignal(int signal);

// ---- Temporary files beside an archive ------------------------------------------------------------
// Creates an empty file with a fresh name in the directory of target and registers it for removal;
// empty when it cannot be made (errno tells why).
std::string MakeTempBeside(const std::string& target);
// Removes a registered temporary file and forgets it.
void DropTemp(const std::string& path);
// Removes every registered temporary file (on a failure or a signal).
void DropAllTemps();
// Makes the temporary file the target in one rename: flushed to the disk first, given the mode
// (permission bits), then renamed; with noReplace an existing target is never overwritten. The
// temporary file is forgotten once renamed. false (errno set) when it failed; the temporary file stays
// registered then.
bool CommitTemp(const std::string& temp, const std::string& target, unsigned mode, bool noReplace);

// ---- The empty ZIP file ---------------------------------------------------------------------------
// Writes an end record with no members and the comment (at most 65,535 bytes) into the file.
bool WriteEmptyZip(const std::string& hostPath, const std::string& comment);

// ---- libzip ---------------------------------------------------------------------------------------
// libzip's text for an error code.
std::string LibzipText(int code);

}  // namespace zipstand
