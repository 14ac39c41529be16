// What pkzip's commands share: the start and the command line, messages, the archive opened over the
// ZIP directory reader, and the rewrite that puts a new file in the archive's place as the same file.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "pkzip.h"
#include "platform_services.h"

namespace pkzip {

namespace {

// Opens a ZIP archive for the commands, checks that its members lie where its directory says, and
// carries a changed copy into its place. A change runs OpenArchive, CheckMembers and StartRewrite,
// then writes the new file front to back with CopyBytes and the like, and ends with FinishRewrite,
// which settles what becomes of that file. Archive carries the descriptor, the parsed directory
// and the target path between these steps. OpenArchive, StartRewrite and FinishRewrite print their
// own message on failure and return the exit code, so a caller just passes it on.
constexpr uint32_t kDescriptorSignature = 0x08074b50;

const unsigned char* Bytes(const std::string& s, size_t at = 0) {
  return reinterpret_cast<const unsigned char*>(s.data()) + at;
}

// True when the extra field holds a ZIP64 field: a data descriptor then gives 8-byte sizes.
bool HasZip64Field(const std::string& extra) {
  // Each field has a 4-byte header, id then data length, so one with 5 data bytes at 0 puts the
  // next at 9. A length that runs past the end just ends the loop.
  for (size_t at = 0; at + 4 <= extra.size(); at += 4 + zipdir::Get16(Bytes(extra, at + 2)))
    if (zipdir::Get16(Bytes(extra, at)) == 0x0001) return true;
  return false;
}

// The size of the data descriptor at the offset: with or without its signature, with 8-byte sizes
// when the local header has a ZIP64 field (else 4-byte ones, the other width tried second), holding
// the central record's CRC and sizes; 0 when none does.
uint64_t DescriptorSize(int fd, uint64_t offset, const zipdir::Entry& e, bool wideFirst) {
  // 24 bytes is the longest form: signature 4, CRC 4, two sizes of 8. Near the end of the file
  // fewer may come back, and holds then turns down the forms that no longer fit.
  std::string b(24, '\0');
  const ssize_t n = pread(fd, b.data(), b.size(), off_t(offset));
  if (n < 12) return 0;
  b.resize(size_t(n));
  const auto holds = [&](size_t at, bool wide) {
    const size_t need = at + 4 + (wide ? 16 : 8);
    if (need > b.size() || zipdir::Get32(Bytes(b, at)) != e.crc) return false;
    if (wide)
      return zipdir::Get64(Bytes(b, at + 4)) == e.compressedSize && zipdir::Get64(Bytes(b, at + 12)) == e.size;
    // The 32-bit compare drops the high half, so a size of 0x100000005 would pass as 5; the bounds
    // on the full sizes rule that out.
    return zipdir::Get32(Bytes(b, at + 4)) == uint32_t(e.compressedSize) &&
           zipdir::Get32(Bytes(b, at + 8)) == uint32_t(e.size) && e.compressedSize < 0xFFFFFFFFu &&
           e.size < 0xFFFFFFFFu;
  };
  const bool signature = zipdir::Get32(Bytes(b)) == kDescriptorSignature;
  // The order matters for an empty member: the zeros of 8-byte sizes also pass as 4-byte ones, so
  // the width the local header suggests goes first. The form without a signature is tried even
  // when the first four bytes look like one, since a CRC can have that value.
  for (const bool wide : {wideFirst, !wideFirst}) {
    if (signature && holds(4, wide)) return wide ? 24 : 16;
    if (holds(0, wide)) return wide ? 20 : 12;
  }
  return 0;
}

// Expects an empty list and leaves it sorted by file position, not directory order; Extent's entry
// index leads back to the directory. On false the list may be partly filled.
bool FindExtents(const Archive& archive, std::vector<Extent>& extents) {
  const zipdir::Directory& d = archive.directory;
  for (size_t i = 0; i < d.entries.size(); ++i) {
    // Offsets in the directory do not count the prefix bytes in front of the archive, so the
    // prefix is added to get a file position.
    const zipdir::Entry& e = d.entries[i];
    zipdir::LocalHeader h;
    if (zipdir::ReadLocalHeader(archive.fd, e.localOffset + d.prefix, h) != zipdir::Status::Ok ||
        h.name != e.name || h.method != e.method)
      return false;
    uint64_t end = h.dataOffset + e.compressedSize;
    // A huge compressed size can wrap the 64-bit sum round to a small end that would pass the
    // check against centralStart.
    if (end < h.dataOffset) return false;
    if (e.flags & 0x0008) {
      const uint64_t descriptor = DescriptorSize(archive.fd, end, e, HasZip64Field(h.extra));
      if (descriptor == 0) return false;
      end += descriptor;
    }
    if (end > d.centralStart) return false;
    extents.push_back({i, h.headerOffset, end});
  }
  std::sort(extents.begin(), extents.end(), [](const Extent& a, const Extent& b) { return a.start < b.start; });
  // Once sorted, comparing neighbours is enough. Extents 0-100 and 100-200 pass, 0-100 and 90-200
  // do not; gaps are allowed.
  for (size_t i = 1; i < extents.size(); ++i)
    if (extents[i].start < extents[i - 1].end) return false;  // members that share bytes
  return true;
}

}  // namespace

// ---- Start and command line -----------------------------------------------------------------------

bool StartUp(int argc, char** argv, std::vector<std::string>& args) {
  dos::InitCommandLine(argc, argv);
  if (!dos::InitDrives()) return false;
  // libzip turns DOS times into host times and back in local time. The zone is read on the first
  // conversion, so the commands that convert no time never load it.
  setenv("TZ", "UTC", 1);
  zipstand::CatchEndSignals();
  for (int i = 1; i <= dos::ParamCount(); ++i) args.push_back(dos::ParamStr(i));
  return true;
}

Command CommandOf(const std::vector<std::string>& args) {
  // The bounds check comes first, so a short command line matches nothing instead of reading past
  // args.
  const auto is = [&](size_t i, const char* word) { return i < args.size() && dos::EqualNoCase(args[i], word); };
  const bool flat = is(1, "-p-") && is(2, "-r-"), tree = is(1, "-p") && is(2, "-r");
  // The six are -a, the two path switches, the option, the ZIP name and the source. An unknown
  // option gives level -1 and so falls through to the usage text.
  if (is(0, "-a") && args.size() == 6 && (flat || tree) && LevelOfOption(args[3]) > 0)
    return Command::Add;
  if (is(0, "-d") && args.size() >= 3) return Command::Delete;
  if (is(0, "-z") && args.size() == 3 && is(1, "-q-")) return Command::Comment;
  if (is(0, "-v") && args.size() == 2) return Command::List;
  return Command::Usage;
}

int LevelOfOption(const std::string& option) {
  if (dos::EqualNoCase(option, "-ex")) return 9;
  if (dos::EqualNoCase(option, "-EA") || dos::EqualNoCase(option, "-EB")) return 6;
  if (dos::EqualNoCase(option, "-ES")) return 1;
  return -1;
}

int ShowUsage() {
  for (const std::string& line : kUsage) Say(line);
  return kBadParameters;
}

int EndWith(int code) {
  // Flushed first, because a process ended by a signal does not write out stdio's buffer.
  fflush(stdout);
  if (zipstand::PendingSignal() != 0) zipstand::EndBySignal(zipstand::PendingSignal());
  return code;
}

// ---- Screen ---------------------------------------------------------------------------------------

void Say(const std::string& line) {
  fwrite(line.data(), 1, line.size(), stdout);
  fputc('\n', stdout);
}

std::string Shown(const std::string& text) { return dos::VisibleText(text); }

// ---- The archive ----------------------------------------------------------------------------------

std::string HostOf(const std::string& dosName) {
  const auto host = dos::HostPath(dosName);
  return host ? *host : "";
}

// Owns the descriptor, so the early returns after a successful open need no close of their own.
Archive::~Archive() {
  if (fd >= 0) close(fd);
}

int OpenArchive(const std::string& dosName, bool forChange, Archive& archive) {
  archive.dosName = dosName;
  const std::string host = HostOf(dosName);
  struct stat st {};
  if (host.empty() || stat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
    Say(kNotFound + Shown(dosName));
    return kNoArchive;
  }
  // The attribute is tested only for commands that change the archive; listing a read-only one
  // goes on. If the attributes cannot be had, the archive does not count as read-only.
  uint16_t attr = 0;
  if (forChange && dos::GetAttributes(dosName, attr) == dos::kOk && (attr & dos::kAttrReadOnly)) {
    Say(kReadOnly + Shown(dosName));
    return kArchiveReadOnly;
  }
  archive.target = zipstand::FinalTarget(host);
  // The type test stands before open, which could block on a FIFO.
  if (!S_ISREG(st.st_mode) || archive.target.empty() ||
      (archive.fd = open(archive.target.c_str(), O_RDONLY | O_CLOEXEC)) < 0) {
    Say(kCannotOpen + Shown(dosName));
    return kNoArchive;
  }
  switch (zipdir::ReadDirectory(archive.fd, archive.directory)) {
    case zipdir::Status::Ok: break;
    case zipdir::Status::Damaged:
      Say(kDamaged + Shown(dosName) + kInconsistentText);
      return kInconsistent;
    case zipdir::Status::NotZip:
    case zipdir::Status::ReadError:
      Say(kDamaged + Shown(dosName) + kNotZipText);
      return kNotZip;
  }
  if (archive.directory.multiDisk) {
    Say(kDamaged + Shown(dosName) + kSplitText);
    return kNotZip;
  }
  return kDone;
}

// Run before StartRewrite, so an archive whose members overlap or do not match their records is
// refused before a new file is made.
bool CheckMembers(const Archive& archive, std::vector<Extent>& extents) {
  if (FindExtents(archive, extents)) return true;
  Say(kDamaged + Shown(archive.dosName) + kInconsistentText);
  return false;
}

// ---- Rewriting the archive ------------------------------------------------------------------------

int StartRewrite(const Archive& archive, zipstand::NewFile& file) {
  struct stat st {};
  // With a second hard link, a new file put in this name's place would leave the other name on the
  // old bytes.
  if (fstat(archive.fd, &st) == 0 && st.st_nlink > 1) {
    Say(kHardLinked + Shown(archive.dosName));
    return kNotSameFile;
  }
  if (!zipstand::OpenNewFile(zipstand::DirectoryOf(archive.target), file)) {
    Say(kCannotWrite + Shown(archive.dosName) + ": " + strerror(errno));
    return kWriteFailed;
  }
  return kDone;
}

bool CopyBytes(const Archive& archive, uint64_t offset, uint64_t length, const zipstand::NewFile& file) {
  // The buffer is static and shared by all calls, so two copies must not run at once. 150000 bytes
  // go in pieces of 65536, 65536 and 18928.
  static char buffer[1 << 16];
  while (length > 0) {
    if (zipstand::PendingSignal() != 0) return false;
    const ssize_t n = pread(archive.fd, buffer, size_t(std::min<uint64_t>(length, sizeof buffer)), off_t(offset));
    // Going round again also looks at the pending signal, so an interrupting end signal stops the
    // copy instead of restarting the read.
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes before the length is used up means the archive is shorter than expected, which
    // fails the copy.
    if (n <= 0 || !zipstand::WriteAll(file.fd, buffer, size_t(n))) return false;
    offset += uint64_t(n);
    length -= uint64_t(n);
  }
  return true;
}

int FinishRewrite(const Archive& archive, zipstand::NewFile& file, bool written) {
  // Tested before written, because CopyBytes also returns false on a signal and that would be
  // reported as a write error.
  if (zipstand::PendingSignal() != 0) {
    zipstand::DropNewFile(file);
    zipstand::EndBySignal(zipstand::PendingSignal());
  }
  if (!written) {
    // Kept before the new file is dropped, since the calls made there may overwrite errno.
    const int error = errno;
    zipstand::DropNewFile(file);
    Say(kCannotWrite + Shown(archive.dosName) + ": " + strerror(error));
    return kWriteFailed;
  }
  switch (zipstand::ReplaceWith(file, archive.fd, archive.target)) {
    case zipstand::Replaced::Done: return kDone;
    case zipstand::Replaced::OwnerNotKept:
      Say(kOwnerNotKept + Shown(archive.dosName) + ": " + strerror(errno));
      return kNotSameFile;
    case zipstand::Replaced::Failed: break;
  }
  Say(kCannotWrite + Shown(archive.dosName) + ": " + strerror(errno));
  return kWriteFailed;
}

}  // namespace pkzip
