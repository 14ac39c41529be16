#include "records.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "platform_internal.h"

namespace dos {

namespace {

// The files lines were appended to, kept open for the run: the descriptor and the file it reached.
struct OpenRecord {
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
};
std::unordered_map<std::string, OpenRecord> gOpenRecords;

void CloseRecord(const std::string& hostPath) {
  const auto found = gOpenRecords.find(hostPath);
  if (found == gOpenRecords.end()) return;
  close(found->second.fd);
  gOpenRecords.erase(found);
}

// A child made by fork shares the parent's open descriptions, and with them its locks: it opens the
// files again for its own lines.
void ForgetRecordsInChild() {
  for (auto& [path, record] : gOpenRecords) close(record.fd);
  gOpenRecords.clear();
}

// The open descriptor of the record file, opened (made when missing) the first time and again when
// the name no longer reaches the file it has open (removed, renamed or replaced meanwhile); -1 with
// errno set when it cannot be opened.
int RecordDescriptor(const std::string& hostPath) {
  const auto found = gOpenRecords.find(hostPath);
  if (found != gOpenRecords.end()) {
    struct stat st;
    if (stat(hostPath.c_str(), &st) == 0 && st.st_dev == found->second.device && st.st_ino == found->second.inode)
      return found->second.fd;
    CloseRecord(hostPath);
  }
  [[maybe_unused]] static const int forkHandled = pthread_atfork(nullptr, nullptr, &ForgetRecordsInChild);
  const int fd = open(hostPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  OpenRecord record;
  record.fd = fd;
  struct stat st;
  if (fstat(fd, &st) == 0) {
    record.device = st.st_dev;
    record.inode = st.st_ino;
  }
  gOpenRecords[hostPath] = record;
  return fd;
}

// Takes (F_WRLCK) or releases (F_UNLCK) the open-file-description lock on the whole file: it belongs
// to this descriptor alone and is carried by NFS to the other hosts as a byte-range lock.
void LockRecord(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  while (fcntl(fd, type == F_UNLCK ? F_OFD_SETLK : F_OFD_SETLKW, &lock) != 0 && errno == EINTR) {
  }
}

}  // namespace

IoResult AppendLocked(const std::string& hostPath, const std::string& text) {
  const int fd = RecordDescriptor(hostPath);
  if (fd < 0) {
    const int err = errno;
    internal::NoteHostFailure(hostPath, err, "write");
    return err == ENOENT || err == ENOTDIR ? kPathNotFound : kAccessDenied;
  }
  LockRecord(fd, F_WRLCK);
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      internal::NoteHostFailure(hostPath, n < 0 ? errno : ENOSPC, "write");
      CloseRecord(hostPath);
      return kWriteFault;
    }
    done += size_t(n);
  }
  LockRecord(fd, F_UNLCK);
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

std::string MakePrivateFile(const std::string& stem) {
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir != nullptr && dir[0] != 0 ? dir : "/tmp") + "/" + stem + ".XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) {
    internal::NoteHostFailure(path, errno, "write");
    return "";
  }
  close(fd);
  return path;
}

bool ReadHostFile(const std::string& hostPath, std::string& text) {
  text.clear();
  const int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      return n == 0;
    }
    text.append(buffer, size_t(n));
  }
}

void RemoveHostFile(const std::string& hostPath) {
  if (!hostPath.empty()) unlink(hostPath.c_str());
}

}  // namespace dos
