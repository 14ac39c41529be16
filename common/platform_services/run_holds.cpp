// Run files held with flock(): shared by a run and the processes it starts, exclusive for a later
// run that clears what an ended run left.
#include "run_holds.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform_internal.h"

namespace dos {

namespace {

// True when the open file is still the one the host name names (a run that ended just now may have
// erased it between the open and the lock).
bool StillNamed(int fd, const std::string& host) {
  struct stat held {}, named {};
  return fstat(fd, &held) == 0 && stat(host.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino && S_ISREG(held.st_mode);
}

// Opens an existing file (no link followed) and locks it without waiting.
IoResult HoldExisting(const std::string& dosPath, int how, FileHold& hold) {
  ReleaseFile(hold);
  internal::Resolved r;
  if (!internal::Resolve(dosPath, r)) return kPathNotFound;
  const int fd = open(r.host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? kFileNotFound : internal::ErrnoToDos(errno, r.host, "open");
  if (flock(fd, how | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    return error == EWOULDBLOCK ? kLockViolation : internal::ErrnoToDos(error, r.host, "lock");
  }
  if (!StillNamed(fd, r.host)) {
    close(fd);
    return kFileNotFound;
  }
  // A run file of another user (in a root several users share) is never taken: what it names is not
  // this user's to clear.
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
    close(fd);
    return kAccessDenied;
  }
  hold.fd = fd;
  return kOk;
}

}  // namespace

IoResult HoldNewRunFile(const std::string& dosPath, FileHold& hold) {
  ReleaseFile(hold);
  internal::Resolved r;
  if (!internal::Resolve(dosPath, r)) return kPathNotFound;
  // Not closed on exec: every program the run starts holds it too, so a tool that outlives a killed
  // run keeps its files from being cleared while it may still write there.
  const int fd = open(r.host.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (fd < 0) return errno == EEXIST ? kFileExists : internal::ErrnoToDos(errno, r.host, "create");
  // A later run may hold the new, still empty file for a moment (it leaves a file without the run
  // header alone): the shared hold waits for that moment to pass.
  if (flock(fd, LOCK_SH) != 0) {
    const int error = errno;
    close(fd);
    unlink(r.host.c_str());
    return internal::ErrnoToDos(error, r.host, "lock");
  }
  hold.fd = fd;
  return kOk;
}

IoResult JoinRunFile(const std::string& dosPath, FileHold& hold) { return HoldExisting(dosPath, LOCK_SH, hold); }

IoResult TakeEndedRunFile(const std::string& dosPath, FileHold& hold) {
  return HoldExisting(dosPath, LOCK_EX, hold);
}

void SetChildVariable(const std::string& name, const std::string& value) {
  if (value.empty()) unsetenv(name.c_str());
  else setenv(name.c_str(), value.c_str(), 1);
}

void StopChild(const StartedChild& child) {
  if (child.pid > 0) kill(child.pid, SIGTERM);
}

}  // namespace dos
