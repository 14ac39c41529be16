// What pkzip and pkunzip share: CRC-32, packed DOS times, signals, temporary files, rewrites in place.
#include "zip_support.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <vector>

#include "file_identity.h"

namespace zipstand {

namespace {

// A caught signal and the temporary files meet in these two variables. The handler touches only
// the flag; the list of names is changed by ordinary code, since a vector must not be altered
// inside a signal handler. Names enter the list once their file exists and leave it once the file
// is renamed or removed, so a cleanup finds just the unfinished ones.
volatile sig_atomic_t pendingSignal = 0;
std::vector<std::string> temps;

// The first signal wins: after SIGINT, a SIGTERM leaves the flag at SIGINT.
void NoteSignal(int signal) {
  if (pendingSignal == 0) pendingSignal = signal;
}

// Takes a name off the list without touching the disk, for a file that already stands under its
// final name.
void Forget(const std::string& path) {
  for (size_t i = 0; i < temps.size(); ++i)
    if (temps[i] == path) temps.erase(temps.begin() + long(i));
}

// A short fresh name in the directory: ".pkz" and six letters or digits.
std::string ShortName(const std::string& directory) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[6] = {};
  // Without GRND_NONBLOCK the call could wait for the kernel's random pool. When it gives too
  // little, process id, time and a counter are mixed instead; the counter makes names differ
  // within one second.
  if (getrandom(random, sizeof random, GRND_NONBLOCK) != ssize_t(sizeof random)) {
    static unsigned counter = 0;
    const unsigned seed = unsigned(getpid()) * 2654435761u + unsigned(time(nullptr)) + ++counter * 40503u;
    for (size_t i = 0; i < sizeof random; ++i) random[i] = (unsigned char)(seed >> (i * 5));
  }
  std::string name = directory + "/.pkz";
  // The sizeof counts the closing zero byte, hence 63 - 1 = 62 characters: a byte of 200 gives 200
  // % 62 = 14, the letter O.
  for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
  return name;
}

// EINVAL and EROFS mean that the descriptor cannot be flushed at all, which counts as success; a
// real write error such as EIO does not.
bool SyncFd(int fd) { return fsync(fd) == 0 || errno == EINVAL || errno == EROFS; }

}  // namespace

// ---- Checks ---------------------------------------------------------------------------------------

uint32_t Crc32(uint32_t crc, const void* data, size_t size) {
  const auto* bytes = static_cast<const Bytef*>(data);
  while (size > 0) {  // zlib takes the length as a uInt
    const uInt chunk = size > (1u << 30) ? (1u << 30) : uInt(size);
    crc = uint32_t(crc32(uLong(crc), bytes, chunk));
    bytes += chunk;
    size -= chunk;
  }
  return crc;
}

// Reads from the descriptor's current offset and leaves it at the end. After false, crc and size
// cover only the part read so far.
bool CrcOfDescriptor(int fd, uint32_t& crc, uint64_t& size) {
  crc = 0;
  size = 0;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    crc = Crc32(crc, buffer, size_t(n));
    size += uint64_t(n);
  }
}

// ---- Packed DOS times -----------------------------------------------------------------------------

void PackDosTimeUtc(time_t when, uint16_t& dosTime, uint16_t& dosDate) {
  struct tm t {};
  // A time that gmtime_r cannot convert gets the lower bound too. Month and day start at 1, so the
  // earliest date is 0x0021, not 0.
  if (gmtime_r(&when, &t) == nullptr || t.tm_year + 1900 < 1980) {
    dosDate = (0 << 9) | (1 << 5) | 1;
    dosTime = 0;
    return;
  }
  if (t.tm_year + 1900 > 2107) {
    // The year has seven bits, so 1980 + 127 = 2107 is the last one; seconds are stored halved,
    // and 29 stands for 58.
    dosDate = (127 << 9) | (12 << 5) | 31;
    dosTime = (23 << 11) | (59 << 5) | 29;
    return;
  }
  // 2024-03-15 13:45:31 packs to the date 44, 3, 15 = 0x586F and the time 13, 45, 15 = 0x6DAF,
  // which reads back as 30 seconds.
  dosDate = uint16_t(((t.tm_year + 1900 - 1980) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
  dosTime = uint16_t((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
}

// ---- Signals --------------------------------------------------------------------------------------

void CatchEndSignals() {
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  action.sa_flags = 0;  // no restart: a read that waits (a terminal as standard input) returns
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

int PendingSignal() { return pendingSignal; }

void EndBySignal(int signal) {
  // Cleanup and flush come before the raise, because death by a signal runs no exit handlers and
  // would lose buffered output.
  DropAllTemps();
  fflush(stdout);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  // With NoteSignal still installed, raise would only set the flag and return; a blocked signal
  // would merely stay pending, hence the unblocking below.
  sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal);
}

// ---- Temporary files beside an archive ------------------------------------------------------------

std::string MakeTempBeside(const std::string& target) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = ShortName(DirectoryOf(target));
    // O_EXCL makes the creation fail on a taken name, so another process's file is never opened;
    // the loop then tries a new name.
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return "";
    close(fd);
    temps.push_back(name);
    return name;
  }
  return "";
}

// A path that is not registered is left on the disk.
void DropTemp(const std::string& path) {
  for (size_t i = 0; i < temps.size(); ++i) {
    if (temps[i] == path) {
      unlink(path.c_str());
      temps.erase(temps.begin() + long(i));
      return;
    }
  }
}

void DropAllTemps() {
  for (const std::string& path : temps) unlink(path.c_str());
  temps.clear();
}

bool CommitTemp(const std::string& temp, const std::string& target, unsigned mode, bool noReplace) {
  const int fd = open(temp.c_str(), O_RDONLY | O_CLOEXEC);
  // Flushed before the rename, so that a crash cannot leave the target's name on data that never
  // reached the disk.
  const bool synced = fd >= 0 && SyncFd(fd);
  if (fd >= 0) close(fd);
  if (!synced) return false;
  if (chmod(temp.c_str(), mode & 07777) != 0) return false;
  if (!noReplace) {
    if (rename(temp.c_str(), target.c_str()) != 0) return false;
  } else if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    // A file system without the no-replace rename: a hard link fails the same way on an existing name.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // The file has both names until the unlink.
    if (link(temp.c_str(), target.c_str()) != 0) return false;
    unlink(temp.c_str());
  }
  Forget(temp);
  return true;
}

// ---- Rewriting a file in place --------------------------------------------------------------------

std::string DirectoryOf(const std::string& path) {
  // "a/b.zip" gives "a", "/b.zip" gives "/", and "b.zip" gives ".".
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string FinalTarget(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

bool OpenNewFile(const std::string& directory, NewFile& file) {
  // The reset closes nothing: a NewFile still in use must go through DropNewFile first.
  file = NewFile();
  file.directory = directory;
  // O_EXCL is left out on purpose: with O_TMPFILE it would forbid linking the file to a name
  // later.
  file.fd = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (file.fd >= 0) return true;
  // A file system without unnamed files (or an old kernel, which reports EISDIR): a short name.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
  // No file "x" is made; it only gives DirectoryOf a last part to cut off.
  file.name = MakeTempBeside(directory + "/x");
  if (file.name.empty()) return false;
  file.fd = open(file.name.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
  if (file.fd >= 0) return true;
  const int error = errno;
  DropTemp(file.name);
  file.name.clear();
  errno = error;
  return false;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno, so one is supplied for the caller.
      if (n == 0) errno = ENOSPC;
      return false;
    }
    bytes += n;
    size -= size_t(n);
  }
  return true;
}

Replaced ReplaceWith(NewFile& file, int oldFd, const std::string& target) {
  if (!dos::CopyOwnershipFd(oldFd, file.fd)) {
    const int error = errno;
    DropNewFile(file);
    errno = error;
    return Replaced::OwnerNotKept;
  }
  // The new file takes the old one's access and modification times, to the nanosecond, before it is
  // named: a run killed after the rename leaves the archive with its own date, not today's.
  struct stat old {};
  bool ok = fstat(oldFd, &old) == 0;
  if (ok) {
    // futimens takes access time first, then modification time. The contents must be complete by
    // now, as a later write would change the latter.
    const struct timespec times[2] = {old.st_atim, old.st_mtim};
    ok = futimens(file.fd, times) == 0;
  }
  ok = ok && SyncFd(file.fd);
  if (ok && file.name.empty()) {
    // Named only now, by a link from the open descriptor; then the one rename puts it in place.
    const std::string fdPath = PathOfNewFile(file);
    // linkat cannot replace an existing name, so the file first gets a short one, and rename then
    // swaps it in atomically.
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string name = ShortName(file.directory);
      // AT_SYMLINK_FOLLOW leads through the /proc entry to the open file; without it the link
      // would be to the entry itself.
      int linked = linkat(AT_FDCWD, fdPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
      if (linked != 0 && errno == ENOENT)  // no /proc: the privileged form
        linked = linkat(file.fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
      if (linked == 0) {
        file.name = name;
        temps.push_back(name);
        break;
      }
      if (errno != EEXIST) break;
    }
    ok = !file.name.empty();
  }
  ok = ok && rename(file.name.c_str(), target.c_str()) == 0;
  const int error = errno;
  if (ok) {
    Forget(file.name);
    // With the name cleared, DropNewFile only closes the descriptor; after a failure it also
    // removes the file.
    file.name.clear();
  }
  DropNewFile(file);
  errno = error;
  return ok ? Replaced::Done : Replaced::Failed;
}

bool NameNewFile(NewFile& file, const std::string& target, unsigned mode) {
  if (fchmod(file.fd, mode & 07777) != 0 || !SyncFd(file.fd)) return false;
  if (!file.name.empty()) {
    close(file.fd);
    file.fd = -1;
    // On failure the name stays set, so that DropNewFile can still remove the file.
    if (!CommitTemp(file.name, target, mode, true)) return false;
    file.name.clear();
    return true;
  }
  const std::string fdPath = PathOfNewFile(file);
  // Linked straight to the target: an existing one makes linkat fail with EEXIST, and no temporary
  // name is needed.
  int linked = linkat(AT_FDCWD, fdPath.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW);
  if (linked != 0 && errno == ENOENT)  // no /proc: the privileged form
    linked = linkat(file.fd, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH);
  if (linked != 0) return false;
  close(file.fd);
  file.fd = -1;
  return true;
}

std::string PathOfNewFile(const NewFile& file) {
  // The /proc form, such as /proc/self/fd/7, holds only in this process and while fd is open.
  return file.name.empty() ? "/proc/self/fd/" + std::to_string(file.fd) : file.name;
}

// May be called twice: the first call leaves fd at -1 and the name empty. An unnamed file vanishes
// with its last descriptor.
void DropNewFile(NewFile& file) {
  if (file.fd >= 0) close(file.fd);
  file.fd = -1;
  if (!file.name.empty()) DropTemp(file.name);
  file.name.clear();
}

}  // namespace zipstand
