// pkzip -a -p- -r- OPTION ZIP \DIR\*.*: a new ZIP file of the directory's regular files, flat;
// pkzip -a -p -r OPTION ZIP \DIR\*.*: of the directory's whole tree, with relative "/" paths, an entry
// for every folder and each symbolic link stored as a link (never followed). The project's writer
// (zip_writer.h) puts the ZIP file into a new file beside its place that has no name yet (so a kill
// leaves nothing behind); it is read back through the ZIP directory reader and inflated member by
// member against the entries' CRCs, sizes and attributes, and only then named, never over an existing
// file.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <libdeflate.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pkzip.h"
#include "platform_services.h"
#include "zip_writer.h"

namespace pkzip {

namespace {

// ---- Texts ----------------------------------------------------------------------------------------
const char* const kExists = "ZIP file exists and is not updated: ";
const char* const kAdding = "Adding: ";
const char* const kSkipping = "Skipping (not a regular file): ";
const char* const kBadName = "Bad file name (no DOS name can hold it): ";
const char* const kCannotRead = "File cannot be read: ";
const char* const kCheckFailed = "New ZIP file failed its check: ";

// What one name of the directory is: the kind of entry it makes, or a reason to make no ZIP.
enum class Kind { File, Folder, Link, Other, Unreadable };

// One name found in the work directory: its path relative to it ("/"-separated) and what it is.
struct Found {
  std::string path;
  Kind kind = Kind::Other;
};

// The Unix file types in the high 16 bits of a ZIP entry's external attributes.
constexpr uint32_t kUnixDirectory = 0040000, kUnixLink = 0120000;
constexpr uint32_t kDosDirectoryBit = 0x10;

// A name that no DOS path can hold.
bool BadDosName(const std::string& name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return c == '\\' || (unsigned char)c < 32; });
}

// Sorted as the directory search sorts: without regard to case, then by bytes.
bool DirectoryOrder(const std::string& a, const std::string& b) {
  const std::string ua = dos::UpperCase(a), ub = dos::UpperCase(b);
  return ua != ub ? ua < ub : a < b;
}

// The kind of a name in the directory open on dirFd, never following a symbolic link.
Kind KindOf(int dirFd, const std::string& name) {
  struct stat st {};
  if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Kind::Unreadable;
  if (S_ISREG(st.st_mode)) return Kind::File;
  if (S_ISDIR(st.st_mode)) return Kind::Folder;
  if (S_ISLNK(st.st_mode)) return Kind::Link;
  return Kind::Other;
}

// The names of the directory open on dirFd (closed here), sorted, "." and ".." left out.
std::vector<std::string> NamesIn(int dirFd) {
  std::vector<std::string> names;
  DIR* dir = fdopendir(dirFd);
  if (dir == nullptr) {
    close(dirFd);
    return names;
  }
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end(), DirectoryOrder);
  return names;
}

// Everything below the directory open on dirFd (closed here), each folder before its contents: with
// keepPaths every folder (entered by descriptor, never through a link), symbolic link and matching file;
// without it the matching names of the directory itself.
void ListTree(int dirFd, const std::string& prefix, const std::string& pattern, bool keepPaths,
              std::vector<Found>& found) {
  const int fd = dup(dirFd);
  for (const std::string& name : NamesIn(dirFd)) {
    const Kind kind = KindOf(fd, name);
    if (keepPaths && kind == Kind::Folder) {
      found.push_back({prefix + name + "/", kind});
      const int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) found.back().kind = Kind::Unreadable;
      else ListTree(sub, prefix + name + "/", pattern, keepPaths, found);
      continue;
    }
    if (dos::WildcardMatch(pattern, name)) found.push_back({prefix + name, kind});
  }
  if (fd >= 0) close(fd);
}

// The entries to add from the directory, in the order of the archive. Flat, a folder is passed over
// with a line (a subdirectory is the caller's to notice); anything that would be missing from the new
// ZIP (a link in the flat form, a device, an unreadable name, a name no DOS path holds) makes no ZIP, so
// nothing is lost.
int ListWorkFiles(const std::string& dirHost, const std::string& pattern, bool keepPaths,
                  std::vector<Found>& entries) {
  const int dirFd = dirHost.empty() ? -1 : open(dirHost.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return kNothing;
  std::vector<Found> found;
  ListTree(dirFd, "", pattern, keepPaths, found);
  int code = kDone;
  for (const Found& entry : found) {
    const bool linkKept = entry.kind == Kind::Link && keepPaths;
    if (entry.kind == Kind::Unreadable) {
      Say(kCannotRead + Shown(entry.path));
      code = kUnreadableFile;
    } else if (entry.kind == Kind::Folder && !keepPaths) {
      Say(kSkipping + Shown(entry.path));
    } else if (entry.kind == Kind::Other || (entry.kind == Kind::Link && !linkKept)) {
      Say(kSkipping + Shown(entry.path));
      code = kUnreadableFile;
    } else if (BadDosName(entry.path)) {
      Say(kBadName + Shown(entry.path));
      code = kBadFileName;
    } else {
      entries.push_back(entry);
    }
  }
  if (code == kDone && entries.empty()) code = kNothing;
  return code;
}

// The entry's name, date from the host time (UTC packed, as the extractors wrote it) and the external
// attributes for the host that made it.
zipwrite::EntryInfo InfoOf(const std::string& name, time_t mtime, uint8_t host, uint32_t attributes) {
  zipwrite::EntryInfo info;
  info.name = name;
  zipstand::PackDosTimeUtc(mtime, info.dosTime, info.dosDate);
  info.host = host;
  info.attributes = attributes;
  return info;
}

// The DOS attributes of a host file that go into an entry: read-only, hidden, system, archive.
uint32_t DosAttributesOf(const std::string& path, uint16_t fallback) {
  uint16_t attr = fallback;
  dos::GetAttributes(dos::DosPathOfHost(path), attr);
  return attr & (dos::kAttrReadOnly | dos::kAttrHidden | dos::kAttrSystem | dos::kAttrArchive);
}

// The exit code of what the writer gave, its message written; -1 when a signal stopped it (the caller
// then drops the new file and ends by the signal).
int CodeOf(zipwrite::Result result, const std::string& name, const std::string& zipName) {
  switch (result) {
    case zipwrite::Result::Ok: return kDone;
    case zipwrite::Result::ReadFailed: Say(kCannotRead + Shown(name)); return kUnreadableFile;
    case zipwrite::Result::NoMemory: Say(kOutOfMemory); return kNoMemory;
    case zipwrite::Result::WriteFailed:
      Say(kCannotWrite + Shown(zipName) + ": " + strerror(errno));
      return kWriteFailed;
    case zipwrite::Result::Stopped: break;
  }
  return -1;  // a signal: the caller drops the new file and ends by it
}

// Adds one file, deflated (or stored where that does not shrink it), with its date and DOS attributes
// and MS-DOS as the host that made it.
zipwrite::Result AddFile(zipwrite::Writer& writer, const std::string& dirHost, const std::string& name) {
  const std::string path = dirHost + "/" + name;
  struct stat st {};
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) close(fd);
    return zipwrite::Result::ReadFailed;
  }
  Say(kAdding + Shown(name));
  const zipwrite::EntryInfo info = InfoOf(name, st.st_mtime, zipwrite::kHostDos, DosAttributesOf(path, dos::kAttrArchive));
  const zipwrite::Result result = zipwrite::AddFile(writer, info, fd, uint64_t(st.st_size));
  close(fd);
  return result;
}

// Adds a folder entry ("NAME/", no data) as a Unix archiver writes it: the directory bit of DOS and the
// folder's Unix type and mode, dated from the folder.
zipwrite::Result AddFolder(zipwrite::Writer& writer, const std::string& dirHost, const std::string& name) {
  const std::string path = dirHost + "/" + name.substr(0, name.size() - 1);
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return zipwrite::Result::ReadFailed;
  Say(kAdding + Shown(name));
  const uint32_t dosBits = DosAttributesOf(path, 0) & (dos::kAttrReadOnly | dos::kAttrHidden | dos::kAttrSystem);
  const uint32_t unixMode = kUnixDirectory | (st.st_mode & 07777);
  zipwrite::EntryInfo info = InfoOf(name, st.st_mtime, zipwrite::kHostUnix, (unixMode << 16) | kDosDirectoryBit | dosBits);
  info.folder = true;
  return zipwrite::AddStored(writer, info, "");
}

// Adds a symbolic link as a Unix archiver stores one: the target text as the entry's data, stored, with
// the Unix type and mode of a link; the link is never followed, wherever it points.
zipwrite::Result AddLink(zipwrite::Writer& writer, const std::string& dirHost, const std::string& name) {
  const std::string path = dirHost + "/" + name;
  struct stat st {};
  std::string target(PATH_MAX, '\0');
  const ssize_t n = lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)
                        ? readlink(path.c_str(), target.data(), target.size())
                        : -1;
  if (n < 0 || size_t(n) >= target.size()) return zipwrite::Result::ReadFailed;
  target.resize(size_t(n));
  Say(kAdding + Shown(name));
  return zipwrite::AddStored(writer, InfoOf(name, st.st_mtime, zipwrite::kHostUnix, (kUnixLink | 0777) << 16), target);
}

// Adds one listed entry by its kind.
zipwrite::Result AddEntry(zipwrite::Writer& writer, const std::string& dirHost, const Found& entry) {
  if (entry.kind == Kind::Folder) return AddFolder(writer, dirHost, entry.path);
  if (entry.kind == Kind::Link) return AddLink(writer, dirHost, entry.path);
  return AddFile(writer, dirHost, entry.path);
}

// Inflates a deflated member whole with libdeflate: its data must fill exactly size bytes from exactly
// packedSize; false otherwise, or when memory is short (the stream form then decides).
bool InflateWhole(int fd, uint64_t offset, uint64_t packedSize, uint64_t size, uint32_t& crc) {
  void* in = malloc(size_t(std::max<uint64_t>(packedSize, 1)));
  void* out = malloc(size_t(std::max<uint64_t>(size, 1)));
  libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
  size_t used = 0;
  const bool ok = in != nullptr && out != nullptr && inflater != nullptr &&
                  pread(fd, in, size_t(packedSize), off_t(offset)) == ssize_t(packedSize) &&
                  libdeflate_deflate_decompress_ex(inflater, in, size_t(packedSize), out, size_t(size), &used,
                                                   nullptr) == LIBDEFLATE_SUCCESS &&
                  used == packedSize;
  if (ok) crc = uint32_t(libdeflate_crc32(0, out, size_t(size)));
  libdeflate_free_decompressor(inflater);
  free(in);
  free(out);
  return ok;
}

// The CRC-32 and size of a member's data as a reader gets them: stored bytes copied, deflated ones
// inflated; false when the data cannot be read or does not end where its packed size says.
bool ReadMemberData(int fd, uint64_t offset, uint64_t packedSize, uint16_t method, uint32_t& crc, uint64_t& size) {
  static std::vector<unsigned char> in(1 << 20), out(1 << 20);
  crc = 0;
  size = 0;
  z_stream z{};
  if (method != 0 && (method != 8 || inflateInit2(&z, -MAX_WBITS) != Z_OK)) return false;
  int status = Z_OK;
  bool ok = true;
  for (uint64_t done = 0; ok && done < packedSize;) {
    const ssize_t n = pread(fd, in.data(), size_t(std::min<uint64_t>(in.size(), packedSize - done)), off_t(offset + done));
    if (n <= 0) {
      ok = false;
      break;
    }
    done += uint64_t(n);
    if (method == 0) {
      crc = zipstand::Crc32(crc, in.data(), size_t(n));
      size += uint64_t(n);
      continue;
    }
    z.next_in = in.data();
    z.avail_in = uInt(n);
    do {
      z.next_out = out.data();
      z.avail_out = uInt(out.size());
      status = inflate(&z, Z_NO_FLUSH);
      if (status == Z_BUF_ERROR) status = Z_OK;  // wants more input
      else ok = status == Z_OK || status == Z_STREAM_END;
      crc = zipstand::Crc32(crc, out.data(), out.size() - z.avail_out);
      size += out.size() - z.avail_out;
    } while (ok && status != Z_STREAM_END && (z.avail_in > 0 || z.avail_out == 0));
    // The stream ends exactly where the packed size says.
    if (status == Z_STREAM_END && (z.avail_in > 0 || done < packedSize)) ok = false;
  }
  if (method == 8) {
    ok = ok && status == Z_STREAM_END;
    inflateEnd(&z);
  }
  return ok;
}

// Reads the new archive back as a reader would, through the ZIP directory reader: the same entries in
// the same order (names, methods, sizes, CRCs, dates, hosts and attributes), each local header where
// its record says, and each member's data giving back its size and CRC.
bool CheckNewArchive(const std::string& host, const zipwrite::Writer& writer) {
  const std::vector<zipwrite::Written>& written = writer.entries;
  const int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  zipdir::Directory d;
  bool ok = fd >= 0 && zipdir::ReadDirectory(fd, d) == zipdir::Status::Ok && d.prefix == 0 &&
            d.entries.size() == written.size();
  for (size_t i = 0; ok && i < written.size(); ++i) {
    if (zipstand::PendingSignal() != 0) return close(fd), false;
    const zipdir::Entry& e = d.entries[i];
    const zipwrite::Written& w = written[i];
    zipdir::LocalHeader h;
    ok = e.name == w.info.name && e.method == w.method && e.size == w.size && e.compressedSize == w.packedSize &&
         e.crc == w.crc && e.dosTime == w.info.dosTime && e.dosDate == w.info.dosDate &&
         (e.versionMadeBy >> 8) == w.info.host && e.externalAttributes == w.info.attributes &&
         zipdir::ReadLocalHeader(fd, e.localOffset, h) == zipdir::Status::Ok && h.name == e.name &&
         h.method == e.method && h.crc == e.crc;
    uint32_t crc = 0;
    uint64_t size = e.size;
    // Whole where the file was deflated whole; by zlib's stream otherwise (or should that fail).
    const bool whole = e.method == 8 && e.size <= writer.wholeBound &&
                       InflateWhole(fd, h.dataOffset, e.compressedSize, e.size, crc);
    ok = ok && (whole || ReadMemberData(fd, h.dataOffset, e.compressedSize, e.method, crc, size)) &&
         crc == w.crc && size == w.size;
  }
  if (fd >= 0) close(fd);
  return ok;
}

// The bound of whole-file deflating: the writer's own, or a smaller one in bytes from
// MORVANE_PKZIP_WHOLE_BOUND, so that tests and measurements reach the streamed form with small files.
uint64_t WholeBound() {
  const char* value = getenv("MORVANE_PKZIP_WHOLE_BOUND");
  char* end = nullptr;
  const unsigned long long bound = value != nullptr ? strtoull(value, &end, 10) : 0;
  if (value == nullptr || *value == '\0' || *end != '\0') return zipwrite::kWholeBound;
  return std::min<uint64_t>(bound, zipwrite::kWholeBound);
}

// Drops the new file and ends the program by the signal that came.
[[noreturn]] void StopBySignal(zipstand::NewFile& file) {
  zipstand::DropNewFile(file);
  zipstand::EndBySignal(zipstand::PendingSignal() ? zipstand::PendingSignal() : SIGINT);
}

}  // namespace

int AddFiles(const std::string& option, const std::string& zipName, const std::string& source, bool keepPaths) {
  const int level = LevelOfOption(option);
  const std::string zipHost = HostOf(zipName);
  struct stat st {};
  if (zipHost.empty() || lstat(zipHost.c_str(), &st) == 0) {
    Say((zipHost.empty() ? kCannotWrite : kExists) + Shown(zipName));
    return kWriteFailed;
  }
  const std::string given = dos::NormalizeSlashes(source);
  std::string pattern = dos::NamePart(given);
  if (pattern.empty()) pattern = "*.*";
  const std::string dirDos = dos::DirectoryPart(given);
  const std::string dirHost = HostOf(dirDos.empty() ? "." : dirDos);
  std::vector<Found> entries;
  int code = ListWorkFiles(dirHost, pattern, keepPaths, entries);
  if (code == kNothing) Say(kNothingToDo);
  if (code != kDone) return code;

  zipstand::NewFile file;
  if (!zipstand::OpenNewFile(zipstand::DirectoryOf(zipHost), file)) {
    Say(kCannotWrite + Shown(zipName) + ": " + strerror(errno));
    return kWriteFailed;
  }
  zipwrite::Writer writer;
  zipwrite::Begin(writer, file.fd, level, WholeBound());
  for (const Found& entry : entries) {
    code = CodeOf(AddEntry(writer, dirHost, entry), entry.path, zipName);
    if (code != kDone) break;
  }
  if (code == kDone) code = CodeOf(zipwrite::Finish(writer), zipName, zipName);
  if (code < 0 || zipstand::PendingSignal() != 0) StopBySignal(file);
  if (code == kDone && !CheckNewArchive(zipstand::PathOfNewFile(file), writer)) {
    if (zipstand::PendingSignal() != 0) StopBySignal(file);
    Say(kCheckFailed + Shown(zipName));
    code = kWriteFailed;
  }
  const mode_t mask = umask(0);
  umask(mask);
  if (code == kDone && !zipstand::NameNewFile(file, zipHost, 0666 & ~mask)) {
    Say((errno == EEXIST ? kExists : kCannotWrite) + Shown(zipName));
    code = kWriteFailed;
  }
  zipstand::DropNewFile(file);
  return code;
}

}  // namespace pkzip
