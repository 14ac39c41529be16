// What makes a file the same file: its identity (to tell a file replaced or changed meanwhile) and
// what a rewrite must carry over to the new file (owner, group, permission bits, extended attributes).
#pragma once

#include <cstdint>
#include <string>

#include "dos_types.h"

namespace dos {

// ---- Identity -------------------------------------------------------------------------------------
// Device, inode, size and modification time of a file, as a stat of it gives them.
struct FileIdentity {
  uint64_t device = 0, inode = 0, size = 0;
  int64_t mtimeSeconds = 0, mtimeNanoseconds = 0;
  bool valid = false;
};
// The identity of the file a DOS path names (a link followed); 2 or 3 when absent.
IoResult GetFileIdentity(const std::string& path, FileIdentity& identity);
// The identity of an open host descriptor (valid false when fstat fails).
FileIdentity IdentityOfDescriptor(int fd);
// True when both are valid and equal in every field: the same file, unchanged.
bool SameFileUnchanged(const FileIdentity& a, const FileIdentity& b);

// ---- Carrying a file over -------------------------------------------------------------------------
// Gives the file open on toFd the extended attributes, owner, group and permission bits of the file
// open on fromFd, in that order (extended attributes while the new file is still writable). false,
// with errno, at the first step that fails.
bool CopyOwnershipFd(int fromFd, int toFd);
// The same for two files named by DOS paths; 5 when a step fails, 2 or 3 when one is absent.
IoResult CopyOwnership(const std::string& fromPath, const std::string& toPath);

}  // namespace dos
