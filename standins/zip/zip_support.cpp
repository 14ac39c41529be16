// What pkzip and pkunzip share: CRC-32, packed DOS times, temporary files, atomic replacement.
#include "zip_support.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <vector>

namespace zipstand {

namespace {

volatile sig_atomic_t pendingSignal = 0;
std::vector<std::string> temps;

void NoteSignal(int signal) {
  if (pendingSignal == 0) pendingSignal = signal;
}

std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

void SyncPath(const std::string& path, int flags) {
  const int fd = open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

// ---- Checks ---------------------------------------------------------------------------------------

uint32_t Crc32(uint32_t crc, const void* data, size_t size) {
  static const std::array<uint32_t, 256> table = MakeCrcTable();
  const auto* bytes = static_cast<const unsigned char*>(data);
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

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
  if (gmtime_r(&when, &t) == nullptr || t.tm_year + 1900 < 1980) {
    dosDate = (0 << 9) | (1 << 5) | 1;
    dosTime = 0;
    return;
  }
  if (t.tm_year + 1900 > 2107) {
    dosDate = (127 << 9) | (12 << 5) | 31;
    dosTime = (23 << 11) | (59 << 5) | 29;
    return;
  }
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

int CancelOnSignal(zip_t*, void*) { return pendingSignal != 0 ? 1 : 0; }

void EndBySignal(int signal) {
  DropAllTemps();
  fflush(stdout);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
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
  const size_t slash = target.rfind('/');
  std::string pattern = target + ".pkz" + "XXXXXX";
  if (slash == std::string::npos) pattern = "./" + pattern;
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return "";
  close(fd);
  temps.emplace_back(name.data());
  return temps.back();
}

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
  SyncPath(temp, O_RDONLY);
  if (chmod(temp.c_str(), mode & 07777) != 0) return false;
  if (!noReplace) {
    if (rename(temp.c_str(), target.c_str()) != 0) return false;
  } else if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    // A file system without the no-replace rename: a hard link fails the same way on an existing name.
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (link(temp.c_str(), target.c_str()) != 0) return false;
    unlink(temp.c_str());
  }
  for (size_t i = 0; i < temps.size(); ++i)
    if (temps[i] == temp) temps.erase(temps.begin() + long(i));
  SyncPath(DirectoryOf(target), O_RDONLY | O_DIRECTORY);
  return true;
}

// ---- The empty ZIP file ---------------------------------------------------------------------------

bool WriteEmptyZip(const std::string& hostPath, const std::string& comment) {
  if (comment.size() > 0xFFFF) return false;
  std::string record = std::string("PK\x05\x06", 4) + std::string(16, '\0');
  record += char(comment.size() & 0xFF);
  record += char(comment.size() >> 8);
  record += comment;
  const int fd = open(hostPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, record.data(), record.size());
  return close(fd) == 0 && written;
}

// ---- libzip ---------------------------------------------------------------------------------------

std::string LibzipText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

}  // namespace zipstand
