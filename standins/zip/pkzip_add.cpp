// pkzip -a -p- -r- OPTION ZIP \DIR\*.*: a new ZIP file of the directory's regular files, flat, through
// libzip; pkzip -a -p -r OPTION ZIP \DIR\*.*: of the directory's whole tree, with relative "/" paths,
// an entry for every folder and each symbolic link stored as a link (never followed). libzip writes the
// ZIP file into a new file beside its place that has no name yet (so a kill leaves nothing behind), it
// is read back member by member against the entries' CRCs and attributes, and only then named, never
// over an existing file.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pkzip.h"
#include "pkzip_libzip.h"
#include "platform_services.h"

namespace pkzip {

namespace {

// ---- Texts ----------------------------------------------------------------------------------------
const char* const kExists = "ZIP file exists and is not updated: ";
const char* const kAdding = "Adding: ";
const char* const kSkipping = "Skipping (not a regular file): ";
const char* const kBadName = "Bad file name (no DOS name can hold it): ";
const char* const kCannotRead = "File cannot be read: ";
const char* const kCheckFailed = "New ZIP file failed its check: ";

// One entry of the new archive, as it is to be read back: its name, data size and CRC-32, and the host
// and attributes its central record carries.
struct WorkFile {
  std::string name;
  uint32_t crc = 0;
  uint64_t size = 0;
  uint8_t opsys = ZIP_OPSYS_DOS;
  uint32_t attributes = 0;
};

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

// The entry's date from the host time (UTC packed, as the extractors wrote it) and its external
// attributes for the host that made it.
void DateAndAttributes(zip_t* archive, zip_int64_t index, time_t mtime, uint8_t opsys, uint32_t attributes) {
  uint16_t dosTime = 0, dosDate = 0;
  zipstand::PackDosTimeUtc(mtime, dosTime, dosDate);
  zip_file_set_dostime(archive, zip_uint64_t(index), dosTime, dosDate, 0);
  zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, opsys, attributes);
}

// The DOS attributes of a host file that go into an entry: read-only, hidden, system, archive.
uint32_t DosAttributesOf(const std::string& path, uint16_t fallback) {
  uint16_t attr = fallback;
  dos::GetAttributes(dos::DosPathOfHost(path), attr);
  return attr & (dos::kAttrReadOnly | dos::kAttrHidden | dos::kAttrSystem | dos::kAttrArchive);
}

// Adds one file: its CRC is taken first, for the read-back check; its date and DOS attributes go into
// the entry, with MS-DOS as the host that made it.
int AddFile(zip_t* archive, const std::string& dirHost, const std::string& name, int level,
            std::vector<WorkFile>& added) {
  const std::string path = dirHost + "/" + name;
  WorkFile file{name};
  struct stat st {};
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  const bool read = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                    zipstand::CrcOfDescriptor(fd, file.crc, file.size);
  if (fd >= 0) close(fd);
  if (!read) {
    Say(kCannotRead + Shown(name));
    return kUnreadableFile;
  }
  Say(kAdding + Shown(name));
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_file_create(path.c_str(), 0, -1, &error);
  zip_error_fini(&error);
  const zip_int64_t index = source ? zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_GUESS) : -1;
  if (index < 0) {
    if (source) zip_source_free(source);
    Say(kCannotRead + Shown(name));
    return kUnreadableFile;
  }
  file.attributes = DosAttributesOf(path, dos::kAttrArchive);
  zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, zip_uint32_t(level));
  DateAndAttributes(archive, index, st.st_mtime, ZIP_OPSYS_DOS, file.attributes);
  added.push_back(file);
  return kDone;
}

// Adds a folder entry ("NAME/", no data) as a Unix archiver writes it: the directory bit of DOS and the
// folder's Unix type and mode, dated from the folder.
int AddFolder(zip_t* archive, const std::string& dirHost, const std::string& name, std::vector<WorkFile>& added) {
  const std::string path = dirHost + "/" + name.substr(0, name.size() - 1);
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    Say(kCannotRead + Shown(name));
    return kUnreadableFile;
  }
  Say(kAdding + Shown(name));
  const zip_int64_t index = zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_GUESS);
  if (index < 0) {
    Say(kCannotRead + Shown(name));
    return kUnreadableFile;
  }
  const uint32_t dosBits = DosAttributesOf(path, 0) & (dos::kAttrReadOnly | dos::kAttrHidden | dos::kAttrSystem);
  const uint32_t unixMode = kUnixDirectory | (st.st_mode & 07777);
  WorkFile folder{name, 0, 0, ZIP_OPSYS_UNIX, (unixMode << 16) | kDosDirectoryBit | dosBits};
  DateAndAttributes(archive, index, st.st_mtime, folder.opsys, folder.attributes);
  added.push_back(folder);
  return kDone;
}

// Adds a symbolic link as a Unix archiver stores one: the target text as the entry's data, stored, with
// the Unix type and mode of a link; the link is never followed, wherever it points.
int AddLink(zip_t* archive, const std::string& dirHost, const std::string& name, std::vector<WorkFile>& added) {
  const std::string path = dirHost + "/" + name;
  struct stat st {};
  std::string target(PATH_MAX, '\0');
  const ssize_t n = lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)
                        ? readlink(path.c_str(), target.data(), target.size())
                        : -1;
  if (n < 0 || size_t(n) >= target.size()) {
    Say(kCannotRead + Shown(name));
    return kUnreadableFile;
  }
  target.resize(size_t(n));
  Say(kAdding + Shown(name));
  zip_error_t error;
  zip_error_init(&error);
  void* data = target.empty() ? nullptr : malloc(target.size());
  if (data != nullptr) memcpy(data, target.data(), target.size());
  zip_source_t* source = zip_source_buffer_create(data, target.size(), 1, &error);
  zip_error_fini(&error);
  const zip_int64_t index = source ? zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_GUESS) : -1;
  if (index < 0) {
    if (source) zip_source_free(source);
    else free(data);
    Say(kCannotRead + Shown(name));
    return kUnreadableFile;
  }
  WorkFile link{name, zipstand::Crc32(0, target.data(), target.size()), target.size(), ZIP_OPSYS_UNIX,
                (kUnixLink | 0777) << 16};
  zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
  DateAndAttributes(archive, index, st.st_mtime, link.opsys, link.attributes);
  added.push_back(link);
  return kDone;
}

// Adds one listed entry by its kind.
int AddEntry(zip_t* archive, const std::string& dirHost, const Found& entry, int level, std::vector<WorkFile>& added) {
  if (entry.kind == Kind::Folder) return AddFolder(archive, dirHost, entry.path, added);
  if (entry.kind == Kind::Link) return AddLink(archive, dirHost, entry.path, added);
  return AddFile(archive, dirHost, entry.path, level, added);
}

// libzip's view of the new file: libzip writes the ZIP file through it (and may read it back).
struct NewFileSource {
  zipstand::NewFile* file = nullptr;
  zip_uint64_t readAt = 0;
  zip_error_t error;
};

zip_int64_t Failed(NewFileSource& source, int code) {
  zip_error_set(&source.error, code, errno);
  return -1;
}

zip_int64_t UseNewFile(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  NewFileSource& source = *static_cast<NewFileSource*>(state);
  const int fd = source.file->fd;
  switch (command) {
    case ZIP_SOURCE_SUPPORTS: return ZIP_SOURCE_SUPPORTS_WRITABLE;
    case ZIP_SOURCE_STAT: {
      zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &source.error);
      struct stat host {};
      if (st == nullptr) return -1;
      if (fstat(fd, &host) != 0) return Failed(source, ZIP_ER_READ);
      zip_stat_init(st);
      st->size = zip_uint64_t(host.st_size);
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_OPEN: source.readAt = 0; return 0;
    case ZIP_SOURCE_READ: {
      const ssize_t n = pread(fd, data, size_t(length), off_t(source.readAt));
      if (n < 0) return Failed(source, ZIP_ER_READ);
      source.readAt += zip_uint64_t(n);
      return n;
    }
    case ZIP_SOURCE_SEEK: {
      struct stat host {};
      if (fstat(fd, &host) != 0) return Failed(source, ZIP_ER_SEEK);
      const zip_int64_t at = zip_source_seek_compute_offset(source.readAt, zip_uint64_t(host.st_size), data,
                                                            length, &source.error);
      if (at < 0) return -1;
      source.readAt = zip_uint64_t(at);
      return 0;
    }
    case ZIP_SOURCE_TELL: return zip_int64_t(source.readAt);
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_BEGIN_WRITE:
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_REMOVE:
      if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) return Failed(source, ZIP_ER_WRITE);
      return 0;
    case ZIP_SOURCE_WRITE:
      if (!zipstand::WriteAll(fd, data, size_t(length))) return Failed(source, ZIP_ER_WRITE);
      return zip_int64_t(length);
    case ZIP_SOURCE_SEEK_WRITE: {
      const zip_source_args_seek_t* seek = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &source.error);
      if (seek == nullptr) return -1;
      if (lseek(fd, off_t(seek->offset), seek->whence) < 0) return Failed(source, ZIP_ER_SEEK);
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE: {
      const off_t at = lseek(fd, 0, SEEK_CUR);
      return at < 0 ? Failed(source, ZIP_ER_TELL) : zip_int64_t(at);
    }
    case ZIP_SOURCE_COMMIT_WRITE: return 0;  // flushed when the file is named
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&source.error, data, length);
    case ZIP_SOURCE_FREE: return 0;
    default:
      zip_error_set(&source.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// Writes the new archive into the new file; a signal cancels the write and ends the program.
int CloseNewArchive(zip_t* archive, const std::string& dosName) {
  zip_register_cancel_callback_with_state(archive, CancelOnSignal, nullptr, nullptr);
  if (zip_close(archive) == 0) return kDone;
  const int error = zip_error_code_zip(zip_get_error(archive));
  const std::string text = zip_strerror(archive);
  zip_discard(archive);
  if (error == ZIP_ER_CANCELLED || zipstand::PendingSignal() != 0)
    zipstand::EndBySignal(zipstand::PendingSignal() ? zipstand::PendingSignal() : SIGINT);
  if (error == ZIP_ER_MEMORY) {
    Say(kOutOfMemory);
    return kNoMemory;
  }
  Say(kCannotWrite + Shown(dosName) + ": " + text);
  return kWriteFailed;
}

// Reads every member of the new archive back: names, sizes and CRCs must be those of the files.
bool CheckNewArchive(const std::string& host, const std::vector<WorkFile>& files) {
  int error = 0;
  zip_t* archive = zip_open(host.c_str(), ZIP_CHECKCONS | ZIP_RDONLY, &error);
  if (archive == nullptr) return false;
  bool ok = zip_get_num_entries(archive, 0) == zip_int64_t(files.size());
  std::vector<char> buffer(1 << 16);
  for (size_t i = 0; ok && i < files.size(); ++i) {
    zip_stat_t st;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    ok = zip_stat_index(archive, i, ZIP_FL_ENC_RAW, &st) == 0 && files[i].name == st.name &&
         st.size == files[i].size && st.crc == files[i].crc &&
         zip_file_get_external_attributes(archive, i, 0, &opsys, &attributes) == 0 &&
         opsys == files[i].opsys && attributes == files[i].attributes;
    zip_file_t* member = ok ? zip_fopen_index(archive, i, 0) : nullptr;
    ok = member != nullptr;
    uint32_t crc = 0;
    uint64_t size = 0;
    zip_int64_t n = 0;
    while (ok && (n = zip_fread(member, buffer.data(), buffer.size())) > 0) {
      crc = zipstand::Crc32(crc, buffer.data(), size_t(n));
      size += uint64_t(n);
    }
    if (member != nullptr) ok = zip_fclose(member) == 0 && ok;
    ok = ok && n == 0 && crc == files[i].crc && size == files[i].size;
  }
  zip_discard(archive);
  return ok;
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
  NewFileSource view;
  view.file = &file;
  zip_error_init(&view.error);
  zip_t* archive = nullptr;
  if (zipstand::OpenNewFile(zipstand::DirectoryOf(zipHost), file)) {
    zip_error_t error;
    zip_error_init(&error);
    if (zip_source_t* target = zip_source_function_create(UseNewFile, &view, &error)) {
      archive = zip_open_from_source(target, ZIP_CREATE | ZIP_TRUNCATE, &error);
      if (archive == nullptr) zip_source_free(target);
    }
    zip_error_fini(&error);
  }
  if (archive == nullptr) {
    zipstand::DropNewFile(file);
    zip_error_fini(&view.error);
    Say(kCannotWrite + Shown(zipName));
    return kWriteFailed;
  }
  std::vector<WorkFile> added;
  for (const Found& entry : entries) {
    if (zipstand::PendingSignal() != 0) zipstand::EndBySignal(zipstand::PendingSignal());
    code = AddEntry(archive, dirHost, entry, level, added);
    if (code != kDone) break;
  }
  if (code != kDone) zip_discard(archive);
  else code = CloseNewArchive(archive, zipName);
  zip_error_fini(&view.error);
  if (code == kDone && !CheckNewArchive(zipstand::PathOfNewFile(file), added)) {
    Say(kCheckFailed + Shown(zipName));
    code = kWriteFailed;
  }
  if (zipstand::PendingSignal() != 0) zipstand::EndBySignal(zipstand::PendingSignal());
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
