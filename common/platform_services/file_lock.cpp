// File holds: a write lock on the whole file through fcntl(), taken on the open file description
// (an OFD lock). Such a lock is seen by every process on this host and, over NFS, on every client
// of the server, unlike flock(), which NFS clients may keep to themselves. Being tied to the open
// file description and not to the process, it stays when the program opens and closes the same file
// again through another descriptor (a classic POSIX lock would end then), and a child started
// meanwhile neither takes it over nor ends it.
#include "file_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "drives.h"
#include "platform_internal.h"

namespace dos {

namespace {

// How many times a hold is tried again when the name has come to name another file meanwhile (each
// time another run has erased or replaced it: progress of others, so the bound is never near).
constexpr int kAttempts = 64;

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

// Locks the whole file: a write lock on a file open for writing, a read lock on one that could only
// be opened for reading (a read-only file, which no run writes; a write lock still excludes it).
// Kernels or file systems without OFD locks get a classic record lock. 0, or the errno.
int LockWhole(int fd, bool writable, bool wait) {
  struct flock lock {};
  lock.l_type = writable ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  for (;;) {
    int rc = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
    if (rc != 0 && errno == EINVAL) rc = fcntl(fd, wait ? F_SETLKW : F_SETLK, &lock);
    if (rc == 0) return 0;
    if (errno == EINTR && wait) continue;
    return errno;
  }
}

// Opens the file for the hold: for reading and writing, or for reading alone when writing is
// refused; when asked, making it first when it does not exist (and saying so in made), never
// emptying one that does. The descriptor, or -1 with errno set.
int OpenForHold(const std::string& host, bool create, bool& writable, bool& made) {
  const int flags = O_CLOEXEC | O_NOFOLLOW;
  writable = true;
  made = false;
  if (create) {
    const int fd = open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | flags, 0666);
    if (fd >= 0) {
      made = true;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  int fd = open(host.c_str(), O_RDWR | flags);
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    const int refused = errno;
    writable = false;
    fd = open(host.c_str(), O_RDONLY | flags);
    if (fd < 0 && errno == ENOENT) errno = refused;
  }
  return fd;
}

// True when the name still names the held file: a run that ended just now may have erased or
// replaced it between our open and our lock, and a hold on a file without that name holds nothing.
bool StillNamed(int fd, const std::string& host) {
  struct stat held {}, named {};
  return fstat(fd, &held) == 0 && lstat(host.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

IoResult Take(const std::string& dosPath, bool create, bool wait, FileHold& hold) {
  ReleaseFile(hold);
  const std::optional<std::string> host = HostPath(dosPath);
  if (!host) return kInvalidDrive;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    bool writable = true, made = false;
    const int fd = OpenForHold(*host, create, writable, made);
    if (fd < 0) {
      const int error = errno;
      if (!create && error == ENOENT) return kFileNotFound;
      // A hold waited for is taken to write the file, and the failure is said as a write would say it.
      internal::NoteHostFailure(*host, error, wait ? "write" : "create");
      return DosCodeOf(error);
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      return kAccessDenied;
    }
    if (const int error = LockWhole(fd, writable, wait); error != 0) {
      close(fd);
      const bool held = error == EAGAIN || error == EACCES;
      if (!held) internal::NoteHostFailure(*host, error, "lock");
      return held ? kLockViolation : DosCodeOf(error);
    }
    if (StillNamed(fd, *host)) {
      hold.fd = fd;
      hold.made = made;
      return kOk;
    }
    close(fd);
    if (!create && access(host->c_str(), F_OK) != 0) return kFileNotFound;
  }
  return kLockViolation;
}

}  // namespace

IoResult HoldFile(const std::string& dosPath, FileHold& hold) { return Take(dosPath, true, false, hold); }

IoResult WaitForFile(const std::string& dosPath, bool create, FileHold& hold) {
  return Take(dosPath, create, true, hold);
}

IoResult EndLastLine(FileHold& hold) {
  if (hold.fd < 0) return kInvalidHandle;
  struct stat st {};
  if (fstat(hold.fd, &st) != 0) return kAccessDenied;
  if (st.st_size == 0) return kOk;
  char last = 0;
  if (pread(hold.fd, &last, 1, st.st_size - 1) != 1) return kAccessDenied;
  if (last == '\n') return kOk;
  static const char kLineEnd[] = {'\r', '\n'};
  return pwrite(hold.fd, kLineEnd, sizeof kLineEnd, st.st_size) == ssize_t(sizeof kLineEnd) ? kOk : kWriteFault;
}

void ReleaseFile(FileHold& hold) {
  if (hold.fd < 0) return;
  close(hold.fd);
  hold.fd = -1;
  hold.made = false;
}

}  // namespace dos
