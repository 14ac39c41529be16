// Files: attributes, open files with their time stamp and size, text files, erase, rename, exists.
#include "files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "drives.h"
#include "platform_internal.h"

namespace dos {
namespace {

constexpr const char* kDosAttribName = "user.DOSATTRIB";
// The bits that live in the extended attribute. Directory and read-only are left out because the
// host mode holds them, so a stored value is masked with this before use.
constexpr uint16_t kXattrBits = kAttrHidden | kAttrSystem | kAttrArchive;

// The hex digits after "0x" at the start of user.DOSATTRIB; false when there is no such value.
bool ReadDosAttrib(const std::string& host, uint16_t& bits) {
  char value[256];
  // One byte is held back for the terminator written below. A value longer than 255 bytes makes
  // getxattr fail, which counts as having no value, just like a missing attribute or a file system
  // without extended attributes.
  const ssize_t n = getxattr(host.c_str(), kDosAttribName, value, sizeof value - 1);
  // The shortest usable value is "0x" and one digit.
  if (n < 3) return false;
  value[n] = 0;
  if (value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) return false;
  unsigned long number = 0;
  int digits = 0;
  // Parsing stops at the first character that is not a hex digit, so text after the number is
  // ignored. "0x22" gives 0x22, hidden and archive.
  for (const char* c = value + 2; *c; ++c, ++digits) {
    int d;
    if (*c >= '0' && *c <= '9') d = *c - '0';
    else if (*c >= 'a' && *c <= 'f') d = *c - 'a' + 10;
    else if (*c >= 'A' && *c <= 'F') d = *c - 'A' + 10;
    else break;
    number = (number << 4) | unsigned(d);
    // Keeps the low 16 bits, so a long run of digits cannot overflow: "0x12345" ends as 0x2345.
    if (number > 0xFFFF) number &= 0xFFFF;
  }
  if (digits == 0) return false;
  bits = uint16_t(number);
  return true;
}

// The bits a file has while nothing is stored for it: ".profile" gives 0x22, "A.TXT" gives 0x20.
// SetAttributes compares against the same rule to decide whether it must store anything.
uint16_t DefaultBits(const std::string& name) {
  return uint16_t((!name.empty() && name[0] == '.' ? kAttrHidden : 0) | kAttrArchive);
}

std::string LastComponent(const std::string& host) {
  const size_t slash = host.rfind('/');
  return slash == std::string::npos ? host : host.substr(slash + 1);
}

// Resolves a DOS name and stats it (following links); the DOS code when that fails.
IoResult StatDos(const std::string& path, std::string& host, struct stat& st) {
  internal::Resolved r;
  if (!internal::Resolve(path, r)) return kPathNotFound;
  // Set before the stat, so the caller has the host name even when the stat fails. EraseFile needs
  // it then to look for a dangling link.
  host = r.host;
  if (stat(host.c_str(), &st) != 0) return internal::ErrnoToDos(errno, host);
  return kOk;
}

// The I/O result of a failed write to the file, noted for ReportHostFailure.
IoResult WriteResult(int err, const std::string& hostPath) {
  internal::NoteHostFailure(hostPath, err, "write");
  return err == ENOSPC || err == EDQUOT ? kDiskFull : kWriteFault;
}

// A refusal by the DOS rules (no host error), noted for ReportHostFailure.
IoResult Refused(const std::string& hostPath, const char* operation, const char* cause) {
  internal::NoteHostFailure(hostPath, operation, cause);
  return kAccessDenied;
}

constexpr const char* kReadOnlyCause = "the file is read-only (its owner's write bit is clear)";

}  // namespace

namespace internal {

uint16_t AttributesOf(const std::string& hostPath, const std::string& name, const struct stat& st) {
  uint16_t attr = 0;
  if (S_ISDIR(st.st_mode)) attr |= kAttrDirectory;
  if (ReadOnlyMode(st)) attr |= kAttrReadOnly;
  uint16_t bits;
  if (!ReadDosAttrib(hostPath, bits)) bits = DefaultBits(name);
  // The mask keeps a stored value from claiming the bits the host decides: a stored 0x21 on a
  // writable file adds only 0x20.
  return uint16_t(attr | (bits & kXattrBits));
}

// Host ENOENT does not say which part of the path is missing, while DOS has two codes for it. The
// parent is tested: if it is a directory, only the last name is missing (2), otherwise the path is
// (3).
IoResult MissingCode(const std::string& hostPath) {
  const size_t slash = hostPath.rfind('/');
  // For a name directly under the root, the text before the slash would be empty, so "/" is put in
  // its place.
  const std::string parent = slash == 0 ? "/" : hostPath.substr(0, slash);
  struct stat st;
  return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? kFileNotFound : kPathNotFound;
}

// Notes the failure first, then maps the saved error. MissingCode makes a stat of its own that can
// overwrite errno, so the switch must work on the parameter. Errors without a case of their own
// become access denied.
IoResult ErrnoToDos(int err, const std::string& hostPath, const char* operation) {
  NoteHostFailure(hostPath, err, operation);
  switch (err) {
    case ENOENT: return MissingCode(hostPath);
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return kPathNotFound;
    case EMFILE: case ENFILE: return kTooManyOpenFiles;
    case ENOMEM: return kNotEnoughMemory;
    case EBADF: return kInvalidHandle;
    default: return kAccessDenied;
  }
}

}  // namespace internal

// ---- Attributes -----------------------------------------------------------------------------------

IoResult GetAttributes(const std::string& path, uint16_t& attr) {
  std::string host;
  struct stat st;
  if (IoResult rc = StatDos(path, host, st); rc != kOk) return rc;
  attr = internal::AttributesOf(host, LastComponent(host), st);
  return kOk;
}

// Works in up to three steps: lift the read-only state if a value must be stored, store it, then
// set the final mode. A failed store puts the old mode back.
IoResult SetAttributes(const std::string& path, uint16_t attr) {
  std::string host;
  struct stat st;
  if (IoResult rc = StatDos(path, host, st); rc != kOk) return rc;
  const mode_t mode = st.st_mode & 07777;
  // Read-only clears all three write bits, but taking it away sets only the owner's. Mode 0664
  // becomes 0444, and clearing the attribute then gives 0644.
  const mode_t wanted = (attr & kAttrReadOnly) ? mode_t(mode & ~0222) : mode_t(mode | S_IWUSR);
  const uint16_t bits = attr & kXattrBits;
  uint16_t stored;
  const bool hasValue = ReadDosAttrib(host, stored);
  // Nothing is written where the file already reads so: its stored bits, or (without a stored value)
  // the default bits of its name.
  const bool same = hasValue ? (stored & kXattrBits) == bits : bits == DefaultBits(LastComponent(host));
  // (So where the file system keeps no extended attributes the default bits can still be had.)
  bool lifted = false;
  if (!same) {
    // Setting a user attribute needs write permission: lift the read-only state for the moment.
    lifted = internal::ReadOnlyMode(st);
    if (lifted && chmod(host.c_str(), mode | S_IWUSR) != 0)
      return internal::ErrnoToDos(errno, host, "change the attributes of");
    char value[16];
    // The same form ReadDosAttrib parses, for example "0x22". The buffer is ample, since the mask
    // limits the number to two digits.
    std::snprintf(value, sizeof value, "0x%x", unsigned(bits));
    if (setxattr(host.c_str(), kDosAttribName, value, std::strlen(value), 0) != 0) {
      // Saved before the chmod below, which may overwrite errno.
      const int err = errno;
      chmod(host.c_str(), mode);
      internal::NoteHostFailure(host, err, "set the attributes of");
      return kAccessDenied;
    }
  }
  // After a lift the file on disk no longer has its old mode, so the chmod is needed even when the
  // wanted mode equals the old one. That is the case when a read-only file stays read-only and
  // only its other bits change.
  if ((lifted || wanted != mode) && chmod(host.c_str(), wanted) != 0) {
    internal::NoteHostFailure(host, errno, "change the attributes of");
    return kAccessDenied;
  }
  return kOk;
}

bool FileExists(const std::string& path) {
  const internal::QuestionScope question;
  uint16_t attr;
  return GetAttributes(path, attr) == kOk;
}

// ---- Open files -----------------------------------------------------------------------------------

IoResult OpenFile(const std::string& path, OpenMode mode, DosFile& file) {
  std::string host;
  struct stat st;
  if (IoResult rc = StatDos(path, host, st); rc != kOk) return rc;
  if (!S_ISREG(st.st_mode)) return Refused(host, "open", "not a regular file");
  // Tested here because the host's open does not hold root to the write bits.
  if (mode != OpenMode::Read && internal::ReadOnlyMode(st)) return Refused(host, "write", kReadOnlyCause);
  const int flags = mode == OpenMode::Read ? O_RDONLY : mode == OpenMode::Write ? O_WRONLY : O_RDWR;
  const int fd = open(host.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return internal::ErrnoToDos(errno, host, mode == OpenMode::Read ? "read" : "write");
  // The handle's previous file is closed only once the new one is open, so a failed open leaves
  // the handle as it was.
  CloseFile(file);
  file.fd = fd;
  file.hostPath = host;
  return kOk;
}

IoResult GetFileStamp(const DosFile& file, FileStamp& stamp) {
  struct stat st;
  // Asks the descriptor, not the path, so the answer is for the opened file even if its name has
  // since changed or gone.
  if (file.fd < 0 || fstat(file.fd, &st) != 0) return kInvalidHandle;
  stamp = StampFromHostTime(st.st_mtim);
  return kOk;
}

IoResult SetFileStamp(DosFile& file, const FileStamp& stamp) {
  if (file.fd < 0) return kInvalidHandle;
  struct timespec times[2];
  times[0].tv_sec = 0;
  // Leaves the access time alone; the seconds beside this marker are ignored. Only the
  // modification time, the second entry, is set.
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = HostTimeOfStamp(stamp);
  if (futimens(file.fd, times) != 0) {
    internal::NoteHostFailure(file.hostPath, errno, "set the time of");
    return kAccessDenied;
  }
  return kOk;
}

IoResult GetFileSize(const DosFile& file, uint64_t& size) {
  struct stat st;
  if (file.fd < 0 || fstat(file.fd, &st) != 0) return kInvalidHandle;
  size = uint64_t(st.st_size);
  return kOk;
}

IoResult CloseFile(DosFile& file) {
  if (file.fd < 0) return kOk;
  const int rc = close(file.fd);
  // The descriptor is given up whatever close returned. On Linux it is released even after EINTR,
  // so a retry could close a descriptor that another open has since received. A second CloseFile
  // then finds -1 and does nothing.
  file.fd = -1;
  file.hostPath.clear();
  return rc == 0 || errno == EINTR ? kOk : kInvalidHandle;
}

// ---- Text files -----------------------------------------------------------------------------------

namespace {

// The common path of TextCreate, TextOpenRead and TextOpenAppend. The checks come before fopen
// because a "w" mode empties the file at once, and because fopen can open a directory for reading
// and fail only at the first read.
IoResult OpenText(const std::string& path, const char* how, bool mustExist, bool writes, TextFile& file) {
  internal::Resolved r;
  if (!internal::Resolve(path, r)) return kPathNotFound;
  const char* operation = writes ? "write" : "read";
  struct stat st;
  if (stat(r.host.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Refused(r.host, operation, "it is a directory");
    if (writes && internal::ReadOnlyMode(st)) return Refused(r.host, operation, kReadOnlyCause);
  } else if (mustExist || errno != ENOENT) {
    // With mustExist false, ENOENT falls through to fopen, which creates the file, or fails if its
    // directory is missing too.
    return internal::ErrnoToDos(errno, r.host, operation);
  }
  FILE* fp = std::fopen(r.host.c_str(), how);
  if (fp == nullptr) return internal::ErrnoToDos(errno, r.host, operation);
  // Reached only after the new stream is open, so a failure above leaves the caller's stream
  // untouched.
  TextClose(file);
  file.fp = fp;
  file.hostPath = r.host;
  return kOk;
}

}  // namespace

IoResult TextCreate(const std::string& path, TextFile& file) { return OpenText(path, "wbe", false, true, file); }
IoResult TextCreateNew(const std::string& path, TextFile& file) {
  internal::Resolved r;
  if (!internal::Resolve(path, r)) return kPathNotFound;
  // O_EXCL refuses any existing name, a dangling link included; the resolution above already matched
  // a name that differs only in case.
  const int fd = open(r.host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    // A taken name is an ordinary answer here, so no host failure is noted for it.
    if (errno == EEXIST) return kFileExists;
    return internal::ErrnoToDos(errno, r.host, "create");
  }
  FILE* fp = fdopen(fd, "wb");
  if (fp == nullptr) {
    const int err = errno;
    close(fd);
    // Removes the empty file created above, so that a failed call does not leave the name taken.
    // The error was saved first because close and unlink may change it.
    unlink(r.host.c_str());
    return internal::ErrnoToDos(err, r.host, "create");
  }
  TextClose(file);
  file.fp = fp;
  file.hostPath = r.host;
  return kOk;
}
IoResult TextOpenRead(const std::string& path, TextFile& file) { return OpenText(path, "rbe", true, false, file); }
IoResult TextOpenAppend(const std::string& path, TextFile& file) { return OpenText(path, "abe", true, true, file); }

bool TextEof(TextFile& file) {
  if (file.fp == nullptr) return true;
  // Looks one byte ahead and puts it back, so the next TextReadLine still gets it. A read error
  // also gives EOF and so counts as the end, which keeps a reading loop from running forever.
  const int c = std::getc(file.fp);
  if (c == EOF) return true;
  std::ungetc(c, file.fp);
  return c == 0x1A;
}

// At the end of the text this returns kOk with an empty line, just as for a blank line, so callers
// must ask TextEof first. A last line without a line end is returned normally.
IoResult TextReadLine(TextFile& file, std::string& line) {
  line.clear();
  if (file.fp == nullptr) return kInvalidHandle;
  for (;;) {
    const int c = std::getc(file.fp);
    if (c == EOF) break;
    if (c == 0x1A) {
      std::ungetc(c, file.fp);  // DOS's end of text stays the end
      break;
    }
    if (c == '\n') break;
    line += char(c);
  }
  // Only one CR directly before the line end is dropped; a CR elsewhere stays in the line.
  // "AB\r\n" and "AB\n" both give "AB".
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!std::ferror(file.fp)) return kOk;
  internal::NoteHostFailure(file.hostPath, errno, "read");
  return kReadFault;
}

IoResult TextWriteLine(TextFile& file, const std::string& line) { return TextWrite(file, line + "\r\n"); }

IoResult TextWrite(TextFile& file, const std::string& bytes) {
  if (file.fp == nullptr) return kInvalidHandle;
  // Success means only that the stream took the bytes. They may still be in its buffer, so a full
  // disk may not show until TextCommit or TextClose.
  if (std::fwrite(bytes.data(), 1, bytes.size(), file.fp) != bytes.size()) return WriteResult(errno, file.hostPath);
  return kOk;
}

IoResult TextCommit(TextFile& file) {
  if (file.fp == nullptr) return kInvalidHandle;
  // The stream's buffer must go to the host before fsync, which can only push out what the host
  // already has.
  if (std::fflush(file.fp) != 0) return WriteResult(errno, file.hostPath);
  // EINVAL and EROFS mean the target does not support syncing, as with a pipe, so the flush alone
  // counts as success.
  if (fsync(fileno(file.fp)) != 0 && errno != EINVAL && errno != EROFS) return WriteResult(errno, file.hostPath);
  return kOk;
}

IoResult TextClose(TextFile& file) {
  if (file.fp == nullptr) return kOk;
  // The error flag must be read before fclose frees the stream. It catches a write that failed
  // earlier even when the close itself succeeds.
  const bool failed = std::ferror(file.fp) != 0;
  const int rc = std::fclose(file.fp);
  const int err = errno;
  // Copied because the handle is cleared before the failure is reported. The stream is gone even
  // when fclose fails, so the pointer must not be kept.
  const std::string hostPath = file.hostPath;
  file.fp = nullptr;
  file.hostPath.clear();
  if (rc != 0) return WriteResult(err, hostPath);
  if (failed) internal::NoteHostFailure(hostPath, "write", "an earlier write failed");
  return failed ? kWriteFault : kOk;
}

// ---- Whole files ----------------------------------------------------------------------------------

IoResult EraseFile(const std::string& path) {
  std::string host;
  struct stat st;
  if (IoResult rc = StatDos(path, host, st); rc != kOk) {
    // A dangling symbolic link is still a name that can go.
    struct stat link;
    if (!(rc == kFileNotFound && lstat(host.c_str(), &link) == 0 && S_ISLNK(link.st_mode))) return rc;
    // From here the checks look at the link itself, since there is no target to look at.
    st = link;
  }
  // A symbolic link to a directory is a name of its own: erasing it removes the link, never the
  // directory it points to.
  struct stat link;
  if (S_ISDIR(st.st_mode) && lstat(host.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) st = link;
  if (S_ISDIR(st.st_mode)) return Refused(host, "erase", "it is a directory");
  // The host's unlink asks for write permission on the directory, not on the file, so the DOS rule
  // has to be applied here. For a link to a regular file, the target's mode decides.
  if (internal::ReadOnlyMode(st)) return Refused(host, "erase", kReadOnlyCause);
  if (unlink(host.c_str()) != 0) return internal::ErrnoToDos(errno, host, "erase");
  return kOk;
}

IoResult RenameFile(const std::string& from, const std::string& to) {
  std::string source;
  struct stat st;
  if (IoResult rc = StatDos(from, source, st); rc != kOk) return rc;
  if (internal::ReadOnlyMode(st)) return Refused(source, "rename", kReadOnlyCause);
  internal::Resolved fromPath, target;
  internal::Resolve(from, fromPath);
  if (!internal::Resolve(to, target)) return kPathNotFound;
  if (target.drive != fromPath.drive) return kNotSameDevice;
  std::string dest = target.host;
  // Resolving ignores case, so both names can lead to one host file: with "readme.txt" on disk,
  // renaming it to "README.TXT" arrives here. Without this branch the new name would be refused as
  // already existing.
  if (dest == source) {
    // Only the case changes: the new name as written, in the same directory.
    const std::string written = NamePart(NormalizeSlashes(to));
    dest = source.substr(0, source.rfind('/') + 1) + written;
    if (dest == source) return kOk;
    if (rename(source.c_str(), dest.c_str()) != 0) return internal::ErrnoToDos(errno, dest, "rename to");
    return kOk;
  }
  // The target must not exist; renameat2 makes the test and the rename one step.
  if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, dest.c_str(), RENAME_NOREPLACE) == 0) return kOk;
  int err = errno;
  // The file system or the kernel does not know the no-replace flag, so the test is made
  // separately. lstat makes a dangling link count as an existing target.
  if (err == EINVAL || err == ENOSYS) {
    struct stat existing;
    if (lstat(dest.c_str(), &existing) == 0) return Refused(dest, "rename to", std::strerror(EEXIST));
    if (rename(source.c_str(), dest.c_str()) == 0) return kOk;
    err = errno;
  }
  internal::NoteHostFailure(dest, err, "rename to");
  if (err == EEXIST) return kAccessDenied;
  // One DOS drive can span several host file systems, so this can happen even though the drive
  // letters matched.
  if (err == EXDEV) return kNotSameDevice;
  // The source was found a moment ago, so a missing name is taken to be the target's directory.
  if (err == ENOENT) return kPathNotFound;
  return internal::ErrnoToDos(err, dest, "rename to");
}

IoResult ReadFileBytes(const std::string& path, uint64_t maxBytes, std::string& bytes) {
  DosFile file;
  if (IoResult rc = OpenFile(path, OpenMode::Read, file); rc != kOk) return rc;
  uint64_t size = 0;
  IoResult rc = GetFileSize(file, size);
  // Checked before the buffer is sized, so a file over the limit costs no memory.
  if (rc == kOk && size > maxBytes) rc = kNotEnoughMemory;
  std::string read;
  if (rc == kOk) {
    read.resize(size_t(size));
    size_t got = 0;
    // One read may return less than was asked for: a 10-byte file can arrive as 6 and then 4. An
    // interrupted read is repeated; an error or an early end leaves the count short, which is
    // reported below.
    while (got < read.size()) {
      const ssize_t n = ::read(file.fd, read.data() + got, read.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += size_t(n);
    }
    if (got != read.size()) {
      internal::NoteHostFailure(file.hostPath, "read", "the file was shorter than its size");
      rc = kReadFault;
    }
  }
  CloseFile(file);
  // The caller's string is replaced only on success.
  if (rc == kOk) bytes = std::move(read);
  return rc;
}

}  // namespace dos
