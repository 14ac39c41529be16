#include "records.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "platform_internal.h"

namespace dos {

IoResult AppendLocked(const std::string& hostPath, const std::string& text) {
  const int fd = open(hostPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int err = errno;
    internal::NoteHostFailure(hostPath, err, "cannot write");
    return err == ENOENT || err == ENOTDIR ? kPathNotFound : kAccessDenied;
  }
  // An open-file-description lock: it belongs to this descriptor alone, is released by its close, and
  // is carried by NFS to the other hosts as a byte-range lock.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  while (fcntl(fd, F_OFD_SETLKW, &lock) != 0 && errno == EINTR) {
  }
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      internal::NoteHostFailure(hostPath, n < 0 ? errno : ENOSPC, "cannot write");
      close(fd);
      return kWriteFault;
    }
    done += size_t(n);
  }
  close(fd);
  return kOk;
}

std::string IsoTimeNow() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local {};
  localtime_r(&now.tv_sec, &local);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
  const long offset = local.tm_gmtoff / 60;
  char tail[32];
  std::snprintf(tail, sizeof tail, ".%03ld%c%02ld:%02ld", now.tv_nsec / 1000000, offset < 0 ? '-' : '+',
                (offset < 0 ? -offset : offset) / 60, (offset < 0 ? -offset : offset) % 60);
  return std::string(stamp) + tail;
}

std::string NewRunId() {
  char host[256] = "";
  if (gethostname(host, sizeof host - 1) != 0) host[0] = 0;
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  char id[320];
  std::snprintf(id, sizeof id, "%s-%ld-%llx", host[0] ? host : "host", long(getpid()),
                (unsigned long long)now.tv_sec * 1000000ULL + (unsigned long long)now.tv_nsec / 1000);
  return id;
}

}  // namespace dos
