// File identity and the carrying over of owner, group, mode and extended attributes.
#include "file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform_internal.h"

namespace dos {

namespace {

FileIdentity IdentityOf(const struct stat& st) {
  FileIdentity id;
  id.device = uint64_t(st.st_dev);
  id.inode = uint64_t(st.st_ino);
  id.size = uint64_t(st.st_size);
  id.mtimeSeconds = int64_t(st.st_mtim.tv_sec);
  id.mtimeNanoseconds = int64_t(st.st_mtim.tv_nsec);
  // Set only here, so an identity that was never filled from a successful stat stays invalid.
  id.valid = true;
  return id;
}

// Copies every extended attribute of fromFd onto toFd; a file system without them is no failure.
bool CopyXattrs(int fromFd, int toFd) {
  ssize_t size = flistxattr(fromFd, nullptr, 0);
  if (size < 0) return errno == ENOTSUP;
  // The extra byte keeps the buffer non-empty: with a size of 0 the second call would again only
  // ask for the length.
  std::vector<char> names(size_t(size) + 1);
  size = flistxattr(fromFd, names.data(), names.size());
  if (size < 0) return errno == ENOTSUP;
  // The names lie end to end, each closed by a NUL: "user.a" and "user.bc" take 7 + 8 = 15 bytes,
  // so at goes 0, 7, 15 and the loop ends.
  for (ssize_t at = 0; at < size; at += ssize_t(std::strlen(names.data() + at)) + 1) {
    const char* name = names.data() + at;
    ssize_t length = fgetxattr(fromFd, name, nullptr, 0);
    if (length < 0) continue;  // gone meanwhile, or not readable by this user
    std::vector<char> value(size_t(length) + 1);
    length = fgetxattr(fromFd, name, value.data(), value.size());
    if (length < 0) continue;
    if (fsetxattr(toFd, name, value.data(), size_t(length), 0) != 0 && errno != ENOTSUP &&
        std::strncmp(name, "user.", 5) == 0)
      return false;  // a user attribute must come along; system ones (ACLs, security labels)
                     // follow as far as this user may set them
  }
  return true;
}

}  // namespace

IoResult GetFileIdentity(const std::string& path, FileIdentity& identity) {
  // Cleared first, so that after a failed return the caller holds an invalid identity and not an
  // earlier one.
  identity = FileIdentity();
  internal::Resolved r;
  if (!internal::Resolve(path, r)) return kPathNotFound;
  struct stat st;
  if (stat(r.host.c_str(), &st) != 0) return internal::ErrnoToDos(errno, r.host);
  identity = IdentityOf(st);
  return kOk;
}

FileIdentity IdentityOfDescriptor(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return FileIdentity();
  return IdentityOf(st);
}

bool SameFileUnchanged(const FileIdentity& a, const FileIdentity& b) {
  // Without the valid checks, two failed lookups, both all zeros, would compare as the same file.
  // The nanoseconds tell apart two writes of equal size within one second.
  return a.valid && b.valid && a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.mtimeSeconds == b.mtimeSeconds && a.mtimeNanoseconds == b.mtimeNanoseconds;
}

bool CopyOwnershipFd(int fromFd, int toFd) {
  struct stat from;
  if (fstat(fromFd, &from) != 0) return false;
  if (!CopyXattrs(fromFd, toFd)) return false;
  struct stat to;
  if (fstat(toFd, &to) != 0) return false;
  // fchown is skipped when both ids already match. It must come before fchmod, since a change of
  // owner can clear the set-user-ID and set-group-ID bits.
  if ((to.st_uid != from.st_uid || to.st_gid != from.st_gid) && fchown(toFd, from.st_uid, from.st_gid) != 0)
    return false;
  // The mask drops the file type and keeps the permission, set-ID and sticky bits: 0100644 becomes
  // 0644.
  return fchmod(toFd, from.st_mode & 07777) == 0;
}

IoResult CopyOwnership(const std::string& fromPath, const std::string& toPath) {
  internal::Resolved from, to;
  if (!internal::Resolve(fromPath, from) || !internal::Resolve(toPath, to)) return kPathNotFound;
  const int fromFd = open(from.host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fromFd < 0) return internal::ErrnoToDos(errno, from.host, "read");
  const int toFd = open(to.host.c_str(), O_RDONLY | O_CLOEXEC);
  if (toFd < 0) {
    // Saved because close may overwrite errno.
    const int err = errno;
    close(fromFd);
    return internal::ErrnoToDos(err, to.host, "read");
  }
  const bool done = CopyOwnershipFd(fromFd, toFd);
  // Reported before the two closes, while errno still belongs to the step that failed.
  if (!done) internal::NoteHostFailure(to.host, errno, "carry owner, mode and attributes over to");
  close(fromFd);
  close(toFd);
  return done ? kOk : kAccessDenied;
}

}  // namespace dos
