// pkzip -a -p- -r- OPTION ZIP \DIR\*.*: a new ZIP file of the directory's regular files, flat, through
// libzip. libzip writes the ZIP file into a new file beside its place that has no name yet (so a kill
// leaves nothing behind), it is read back member by member against the files' CRCs, and only then
// named, never over an existing file.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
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

struct WorkFile {
  std::string name;
  uint32_t crc = 0;
  uint64_t size = 0;
};

// A name that no DOS path can hold.
bool BadDosName(const std::string& name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return c == '\\' || (unsigned char)c < 32; });
}

// The regular files of the directory that match the pattern, sorted as the directory search sorts
// them; symbolic links and everything else are passed over.
int ListWorkFiles(const std::string& dirHost, const std::string& pattern, std::vector<std::string>& names) {
  DIR* dir = dirHost.empty() ? nullptr : opendir(dirHost.c_str());
  if (dir == nullptr) return kNothing;
  int code = kDone;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || !dos::WildcardMatch(pattern, name)) continue;
    struct stat st {};
    if (fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      Say(kCannotRead + Shown(name));
      code = kUnreadableFile;
    } else if (S_ISDIR(st.st_mode)) {
      Say(kSkipping + Shown(name));  // no recursion: a subdirectory is the caller's to notice
    } else if (!S_ISREG(st.st_mode)) {
      // A link or device would be missing from the new ZIP: no ZIP is made, so nothing is lost.
      Say(kSkipping + Shown(name));
      code = kUnreadableFile;
    } else if (BadDosName(name)) {
      Say(kBadName + Shown(name));
      code = kBadFileName;
    } else {
      names.push_back(name);
    }
  }
  closedir(dir);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const std::string ua = dos::UpperCase(a), ub = dos::UpperCase(b);
    return ua != ub ? ua < ub : a < b;
  });
  if (code == kDone && names.empty()) code = kNothing;
  return code;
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
  uint16_t dosTime = 0, dosDate = 0;
  zipstand::PackDosTimeUtc(st.st_mtime, dosTime, dosDate);
  uint16_t attr = dos::kAttrArchive;
  dos::GetAttributes(dos::DosPathOfHost(path), attr);
  attr &= dos::kAttrReadOnly | dos::kAttrHidden | dos::kAttrSystem | dos::kAttrArchive;
  zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, zip_uint32_t(level));
  zip_file_set_dostime(archive, zip_uint64_t(index), dosTime, dosDate, 0);
  zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_DOS, attr);
  added.push_back(file);
  return kDone;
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
    ok = zip_stat_index(archive, i, ZIP_FL_ENC_RAW, &st) == 0 && files[i].name == st.name &&
         st.size == files[i].size && st.crc == files[i].crc;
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

int AddFiles(const std::string& option, const std::string& zipName, const std::string& source) {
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
  std::vector<std::string> names;
  int code = ListWorkFiles(dirHost, pattern, names);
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
  for (const std::string& name : names) {
    if (zipstand::PendingSignal() != 0) zipstand::EndBySignal(zipstand::PendingSignal());
    code = AddFile(archive, dirHost, name, level, added);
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
