// File holds: an advisory flock() on a file for the length of a run, which keeps two runs on one
// drive from overwriting each other's work list.
#include "file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "drives.h"
#include "platform_internal.h"

namespace dos {

namespace {

IoResult DosCodeOf(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case ENOMEM:
      return kNotEnoughMemory;
    default:
      return kAccessDenied;
  }
}

}  // namespace

IoResult HoldFile(const std::string& dosPath, FileHold& hold) {
  ReleaseFile(hold);
  const std::optional<std::string> host = HostPath(dosPath);
  if (!host) return kInvalidDrive;
  // The file is opened for reading only: the hold needs no write access, and the read-only rule of
  // the platform is left to the creation that follows.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int fd = open(host->c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
      const int error = errno;
      internal::NoteHostFailure(*host, error, "create");
      return DosCodeOf(error);
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      close(fd);
      if (error != EWOULDBLOCK) internal::NoteHostFailure(*host, error, "lock");
      return error == EWOULDBLOCK ? kLockViolation : DosCodeOf(error);
    }
    // A run that ended just now may have erased the file between our open and our lock: the hold
    // must be on the file that the name still names, or a third run could take that one as well.
    struct stat held {}, named {};
    if (fstat(fd, &held) == 0 && stat(host->c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      if (!S_ISREG(held.st_mode)) {
        close(fd);
        return kAccessDenied;
      }
      hold.fd = fd;
      return kOk;
    }
    close(fd);
  }
  return kLockViolation;
}

void ReleaseFile(FileHold& hold) {
  if (hold.fd < 0) return;
  close(hold.fd);
  hold.fd = -1;
}

}  // namespace dos
