// What pkzip and pkunzip share: CRC-32, packed DOS times, signals, temporary files, and the rewrite of
// an archive in place (an unnamed new file that takes the old one's place whole, as the same file).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace zipstand {

// ---- Checks ---------------------------------------------------------------------------------------
// The CRC-32 of the bytes, continued from crc (start with 0), as ZIP stores it (zlib's crc32).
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
// Removes the registered temporary files and ends the program by the signal, as its default action would.
[[noreturn]] void EndBySignal(int signal);

// ---- Temporary files beside an archive ------------------------------------------------------------
// Creates an empty file with a short fresh name (".pkz" and six characters, so that it fits beside any
// name the file system takes) in the directory of target and registers it for removal; empty when it
// cannot be made (errno tells why).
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

// ---- Rewriting a file in place --------------------------------------------------------------------
// The new contents of a file, written beside it. Where the file system offers it, the new file has no
// name until it is complete (O_TMPFILE), so a kill leaves nothing behind; elsewhere it has a short
// registered name that a caught signal removes.
struct NewFile {
  int fd = -1;
  std::string directory;  // where it is made and named
  std::string name;       // its temporary name; empty while it is unnamed
};
// The path a chain of symbolic links ends at (the path itself when it is none); empty when a link
// cannot be followed.
std::string FinalTarget(const std::string& path);
// Opens a new file in the directory for reading and writing; false (errno set) when it cannot be made.
bool OpenNewFile(const std::string& directory, NewFile& file);
// Writes every byte at the file's current end; false on an error (a full disk, a size limit).
bool WriteAll(int fd, const void* data, size_t size);
// Puts the new file in place of target as the same file: it takes the old file's owner, group,
// permission bits, extended attributes and access and modification times (old open on oldFd), is
// flushed to the disk, then gets a short name and is renamed over target. The directory is not flushed: a crash leaves either the old
// or the new file whole. Unless Done (errno set), the new file is dropped and target stays as it was.
enum class Replaced { Done, OwnerNotKept, Failed };
Replaced ReplaceWith(NewFile& file, int oldFd, const std::string& target);
// Puts the new file in place under a name that is free, never over an existing file: given the mode
// (permission bits), flushed to the disk, then linked (or renamed) to target. Unless true (errno set,
// EEXIST when target exists), target is untouched and the new file is left to DropNewFile.
bool NameNewFile(NewFile& file, const std::string& target, unsigned mode);
// A path that opens the new file for reading, named or not.
std::string PathOfNewFile(const NewFile& file);
// Drops a new file that is not to be used (closed, and removed when it has a name).
void DropNewFile(NewFile& file);
// The directory part of a host path ("." for a bare name).
std::string DirectoryOf(const std::string& path);

}  // namespace zipstand
