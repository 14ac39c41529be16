// pkzip: the stand-in for the DOS ZIP archiver. It takes four command lines, by position, and does
// the work with libzip (and, for the comment, with a rewrite of the end record of its own):
//   pkzip -a -p- -r- OPTION ZIP \WORKDIR\*.*   a new ZIP of the directory's regular files, flat
//   pkzip -d ARCHIVE PATTERN...                 remove the members the patterns match
//   pkzip -z -q- ARCHIVE                        the archive comment becomes standard input's bytes
//   pkzip -v ARCHIVE                            verbose listing: six heading lines, the comment,
//                                               the column titles, one line per member
// An archive is only ever replaced whole: the new one is written beside it under a temporary name and
// renamed over it, so a failure or a kill at any moment leaves the old one intact. SIGINT, SIGTERM and
// SIGHUP stop the work at a safe point, remove the temporary file and end the program by that signal.
//
// Exit codes (the DOS archiver's errorlevels):
//   0   done
//   1   bad file name: a file to add has a name no DOS path can hold ("\" or a control character)
//   2   error in the ZIP file: its directory is inconsistent
//   3   error in the ZIP file: not a ZIP file (empty, truncated, another format) or unreadable
//   4   out of memory; also the drive map (MORVANE_DRIVES) cannot be used: the work could not be done
//   12  nothing to do: no member matched (-d), no file to add (-a)
//   13  the ZIP file was not found or cannot be opened
//   14  disk full, or the archive could not be written; for -a also a ZIP file of that name exists
//       (it is never updated) or the new archive failed its read-back check
//   15  the ZIP file is read-only
//   16  bad parameters; a comment longer than 65,535 bytes
//   18  a file to add could not be opened or read, or is neither a regular file nor a directory
//       (a symbolic link, a device): no ZIP file is made
//
// Compression options of -a (deflate levels): -ex 9 (best), -EA 6, -EB 6, -ES 1 (fastest).
// Member dates are packed from the file's modification time in UTC, the time zone the extracting
// stand-ins run their backends in; the listing shows them the same way.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform_services.h"
#include "zip_support.h"

namespace {

// ---- Texts ----------------------------------------------------------------------------------------
const char* const kUsage[] = {
    "pkzip stand-in: usage",
    "  pkzip -a -p- -r- -ex|-EA|-EB|-ES ZIPFILE \\DIR\\*.*   new ZIP file of DIR's files",
    "  pkzip -d ZIPFILE NAME...                            remove members",
    "  pkzip -z -q- ZIPFILE < COMMENTFILE                  set the ZIP file comment",
    "  pkzip -v ZIPFILE                                    verbose listing",
};
const char* const kNotFound = "ZIP file not found: ";
const char* const kCannotOpen = "ZIP file cannot be opened: ";
const char* const kDamaged = "Error in ZIP file ";
const char* const kReadOnly = "ZIP file is read-only: ";
const char* const kCannotWrite = "ZIP file could not be written: ";
const char* const kExists = "ZIP file exists and is not updated: ";
const char* const kNothingToDo = "Nothing to do";
const char* const kAdding = "Adding: ";
const char* const kSkipping = "Skipping (not a regular file): ";
const char* const kBadName = "Bad file name (no DOS name can hold it): ";
const char* const kCannotRead = "File cannot be read: ";
const char* const kCheckFailed = "New ZIP file failed its check: ";
const char* const kDeleting = "Deleting: ";
const char* const kCommentTooLong = "Comment longer than 65535 bytes: ZIP file left as it was";
const char* const kCommentSet = "Comment set: ";
const char* const kOutOfMemory = "Out of memory";
// The six heading lines of the listing: none holds a column title, since a reader takes the first line
// with one of them as the end of the comment.
const char* const kListHeading[] = {
    "ZIP file listing (pkzip stand-in)",
    "",
    "Members: %lld",
    "Comment: %d bytes",
    "",
    "Comment of the ZIP file follows:",
};
const char* const kListTitle = "  Length  Method     Size  Ratio   Date        Time   CRC-32    Name";
const char* const kListRule = "--------  -------  --------  -----  ----------  -----  --------  ----";
const char* const kListTotalRule = "--------           --------  -----                               ----";

enum ExitCode {
  kDone = 0,
  kBadFileName = 1,
  kInconsistent = 2,
  kNotZip = 3,
  kNoMemory = 4,
  kNothing = 12,
  kNoArchive = 13,
  kWriteFailed = 14,
  kArchiveReadOnly = 15,
  kBadParameters = 16,
  kUnreadableFile = 18,
};

constexpr size_t kMaxComment = 0xFFFF;
constexpr int kTailSearch = 22 + 0xFFFF;

void Say(const std::string& line) {
  fwrite(line.data(), 1, line.size(), stdout);
  fputc('\n', stdout);
}

// ---- Archives -------------------------------------------------------------------------------------

// The host path of a DOS name ("" when its drive is not mapped).
std::string HostOf(const std::string& dosName) {
  const auto host = dos::HostPath(dosName);
  return host ? *host : "";
}

// Checks that the archive exists as a file (13) and, for a change, that it is not read-only (15).
int CheckArchive(const std::string& dosName, const std::string& host, bool forChange) {
  struct stat st {};
  if (host.empty() || stat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
    Say(kNotFound + dosName);
    return kNoArchive;
  }
  uint16_t attr = 0;
  if (forChange && dos::GetAttributes(dosName, attr) == dos::kOk && (attr & dos::kAttrReadOnly)) {
    Say(kReadOnly + dosName);
    return kArchiveReadOnly;
  }
  return kDone;
}

// The exit code for a libzip error that concerns the archive's contents or its writing.
int CodeOfLibzipError(int error) {
  switch (error) {
    case ZIP_ER_MEMORY: return kNoMemory;
    case ZIP_ER_NOENT:
    case ZIP_ER_OPEN: return kNoArchive;
    case ZIP_ER_INCONS:
    case ZIP_ER_CRC: return kInconsistent;
    case ZIP_ER_NOZIP:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_EOF:
    case ZIP_ER_COMPNOTSUPP: return kNotZip;
    default: return kWriteFailed;
  }
}

// Opens the archive with libzip; on failure writes the reason and sets code.
zip_t* OpenArchive(const std::string& dosName, const std::string& host, int flags, int& code) {
  int error = 0;
  zip_t* archive = zip_open(host.c_str(), flags, &error);
  if (archive != nullptr) return archive;
  code = CodeOfLibzipError(error);
  if (code == kNoArchive) Say(kCannotOpen + dosName);
  else if (code == kNoMemory) Say(kOutOfMemory);
  else Say(kDamaged + dosName + ": " + zipstand::LibzipText(error));
  return nullptr;
}

// Writes the archive's changes (libzip writes a temporary file beside it and renames it over the
// archive); a signal cancels the write, which leaves the archive as it was.
int CloseArchive(zip_t* archive, const std::string& dosName, bool newArchive) {
  zip_register_cancel_callback_with_state(archive, zipstand::CancelOnSignal, nullptr, nullptr);
  if (zip_close(archive) == 0) return kDone;
  const int error = zip_error_code_zip(zip_get_error(archive));
  const std::string text = zip_strerror(archive);
  zip_discard(archive);
  if (error == ZIP_ER_CANCELLED || zipstand::PendingSignal() != 0)
    zipstand::EndBySignal(zipstand::PendingSignal() ? zipstand::PendingSignal() : SIGINT);
  const int code = newArchive && error != ZIP_ER_MEMORY ? kWriteFailed : CodeOfLibzipError(error);
  Say((code == kWriteFailed ? kCannotWrite : kDamaged) + dosName + ": " + text);
  return code;
}

// The archive's comment as stored.
std::string ArchiveComment(zip_t* archive) {
  int length = 0;
  const char* comment = zip_get_archive_comment(archive, &length, ZIP_FL_ENC_RAW);
  return comment && length > 0 ? std::string(comment, size_t(length)) : std::string();
}

// Copies the first length bytes of the open file to the file at path; false on an error or a signal.
bool CopyPrefix(int fromFd, const std::string& path, uint64_t length) {
  const int to = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (to < 0) return false;
  std::vector<char> buffer(1 << 20);
  bool ok = lseek(fromFd, 0, SEEK_SET) == 0;
  while (ok && length > 0 && zipstand::PendingSignal() == 0) {
    const ssize_t n = read(fromFd, buffer.data(), size_t(std::min<uint64_t>(length, buffer.size())));
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0 && write(to, buffer.data(), size_t(n)) == n;
    if (ok) length -= uint64_t(n);
  }
  return close(to) == 0 && ok && length == 0;
}

// Replaces the archive by one without members that keeps the comment.
int ReplaceByEmptyZip(const std::string& dosName, const std::string& host, const std::string& comment) {
  struct stat st {};
  stat(host.c_str(), &st);
  const std::string temp = zipstand::MakeTempBeside(host);
  if (temp.empty() || !zipstand::WriteEmptyZip(temp, comment) || zipstand::PendingSignal() != 0 ||
      !zipstand::CommitTemp(temp, host, st.st_mode, false)) {
    if (zipstand::PendingSignal() != 0) zipstand::EndBySignal(zipstand::PendingSignal());
    zipstand::DropTemp(temp);
    Say(kCannotWrite + dosName);
    return kWriteFailed;
  }
  return kDone;
}

// ---- -d: remove members ---------------------------------------------------------------------------

// The components of a path, split at "\" or "/", empty ones left out.
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path + "\\") {
    if (c == '\\' || c == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  return parts;
}

// True when the member name matches the pattern by the DOS wildcard rule, without regard to case. A
// pattern without a path matches the member's last component; one with a path (or a drive or a
// leading "\") matches component by component.
bool MemberMatches(const std::string& pattern, const std::string& member) {
  std::string text = pattern;
  bool withPath = false;
  if (text.size() >= 2 && text[1] == ':') {
    text.erase(0, 2);
    withPath = true;
  }
  const std::vector<std::string> want = Components(text);
  const std::vector<std::string> have = Components(member);
  if (want.empty() || have.empty()) return false;
  withPath = withPath || want.size() > 1 || text[0] == '\\' || text[0] == '/';
  if (!withPath) return dos::WildcardMatch(want[0], have.back());
  if (want.size() != have.size()) return false;
  for (size_t i = 0; i < want.size(); ++i)
    if (!dos::WildcardMatch(want[i], have[i])) return false;
  return true;
}

int DeleteMembers(const std::string& dosName, const std::vector<std::string>& patterns) {
  const std::string host = HostOf(dosName);
  int code = CheckArchive(dosName, host, true);
  if (code != kDone) return code;
  zip_t* archive = OpenArchive(dosName, host, ZIP_CHECKCONS, code);
  if (archive == nullptr) return code;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  std::vector<zip_uint64_t> doomed;
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_RAW);
    if (name == nullptr) continue;
    for (const std::string& pattern : patterns) {
      if (MemberMatches(pattern, name)) {
        doomed.push_back(zip_uint64_t(i));
        Say(kDeleting + std::string(name));
        break;
      }
    }
  }
  if (doomed.empty()) {
    zip_discard(archive);
    Say(kNothingToDo);
    return kNothing;
  }
  if (zip_int64_t(doomed.size()) == count) {
    // libzip would remove the file with its last member; a ZIP file without members stays instead.
    const std::string comment = ArchiveComment(archive);
    zip_discard(archive);
    return ReplaceByEmptyZip(dosName, host, comment);
  }
  for (zip_uint64_t index : doomed) zip_delete(archive, index);
  return CloseArchive(archive, dosName, false);
}

// ---- -z: set the comment --------------------------------------------------------------------------

// Reads standard input to its end; false when it holds more than limit bytes.
bool ReadStandardInput(size_t limit, std::string& bytes) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(0, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR && zipstand::PendingSignal() == 0) continue;
    if (n <= 0) return true;
    bytes.append(buffer, size_t(n));
    if (bytes.size() > limit) return false;
  }
}

// The offset of the end record whose comment is the one libzip found and runs to the file's end.
bool FindEndRecord(int fd, uint64_t size, const std::string& comment, uint64_t& offset) {
  const uint64_t start = size > uint64_t(kTailSearch) ? size - kTailSearch : 0;
  std::string tail(size_t(size - start), '\0');
  if (pread(fd, tail.data(), tail.size(), off_t(start)) != ssize_t(tail.size())) return false;
  for (size_t p = tail.size() >= 22 ? tail.size() - 22 + 1 : 0; p-- > 0;) {
    if (tail.compare(p, 4, "PK\x05\x06", 4) != 0) continue;
    const size_t length = size_t((unsigned char)tail[p + 20]) | size_t((unsigned char)tail[p + 21]) << 8;
    if (p + 22 + length == tail.size() && tail.compare(p + 22, length, comment) == 0) {
      offset = start + p;
      return true;
    }
  }
  return false;
}

// The comment lives in the end record alone, so the new archive is the old one's bytes up to the
// record's comment length, then the new length and comment: every member stays byte for byte, and
// any comment bytes are stored as given (libzip refuses comments it takes for code page 437).
int SetComment(const std::string& dosName) {
  const std::string host = HostOf(dosName);
  int code = CheckArchive(dosName, host, true);
  if (code != kDone) return code;
  zip_t* archive = OpenArchive(dosName, host, ZIP_CHECKCONS | ZIP_RDONLY, code);
  if (archive == nullptr) return code;
  const std::string oldComment = ArchiveComment(archive);
  zip_discard(archive);

  std::string comment;
  const bool fits = ReadStandardInput(kMaxComment, comment);
  if (zipstand::PendingSignal() != 0) zipstand::EndBySignal(zipstand::PendingSignal());
  if (!fits) {
    Say(kCommentTooLong);
    return kBadParameters;
  }
  const int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  uint64_t endRecord = 0;
  if (fd < 0 || fstat(fd, &st) != 0 || !FindEndRecord(fd, uint64_t(st.st_size), oldComment, endRecord)) {
    if (fd >= 0) close(fd);
    Say(kDamaged + dosName + ": end record not found");
    return kNotZip;
  }
  const std::string temp = zipstand::MakeTempBeside(host);
  std::string lengthField = {char(comment.size() & 0xFF), char(comment.size() >> 8)};
  bool ok = !temp.empty() && CopyPrefix(fd, temp, endRecord + 20);
  close(fd);
  if (ok) {
    const int out = open(temp.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    const std::string end = lengthField + comment;
    ok = out >= 0 && write(out, end.data(), end.size()) == ssize_t(end.size());
    if (out >= 0) ok = close(out) == 0 && ok;
  }
  if (zipstand::PendingSignal() != 0) zipstand::EndBySignal(zipstand::PendingSignal());
  if (!ok || !zipstand::CommitTemp(temp, host, st.st_mode, false)) {
    zipstand::DropTemp(temp);
    Say(kCannotWrite + dosName);
    return kWriteFailed;
  }
  Say(kCommentSet + std::to_string(comment.size()) + " bytes");
  return kDone;
}

// ---- -v: verbose listing --------------------------------------------------------------------------

const char* MethodName(zip_uint16_t method) {
  switch (method) {
    case 0: return "Stored";
    case 1: return "Shrunk";
    case 2: case 3: case 4: case 5: return "Reduced";
    case 6: return "Imploded";
    case 8: return "Deflated";
    case 9: return "Deflat64";
    case 12: return "BZip2";
    case 14: return "LZMA";
    default: return "Unknown";
  }
}

// Saved space in percent, as the DOS archiver showed it.
int Ratio(zip_uint64_t size, zip_uint64_t packed) {
  if (size == 0 || packed >= size) return 0;
  return int(100 - (packed * 100) / size);
}

int ListArchive(const std::string& dosName) {
  const std::string host = HostOf(dosName);
  int code = CheckArchive(dosName, host, false);
  if (code != kDone) return code;
  zip_t* archive = OpenArchive(dosName, host, ZIP_RDONLY, code);
  if (archive == nullptr) return code;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  const std::string comment = ArchiveComment(archive);

  printf("%s\n%s\n", kListHeading[0], kListHeading[1]);
  printf(kListHeading[2], (long long)count);
  printf("\n");
  printf(kListHeading[3], int(comment.size()));
  printf("\n%s\n%s\n", kListHeading[4], kListHeading[5]);
  // The comment line by line: a line ends at LF (a CR before it goes with the line end).
  size_t begin = 0;
  while (begin < comment.size()) {
    size_t end = comment.find('\n', begin);
    const size_t next = end == std::string::npos ? comment.size() : end + 1;
    if (end == std::string::npos) end = comment.size();
    if (end > begin && comment[end - 1] == '\r' && end < comment.size()) --end;
    Say(comment.substr(begin, end - begin));
    begin = next;
  }
  Say(kListTitle);
  Say(kListRule);
  zip_uint64_t totalSize = 0, totalPacked = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(archive, zip_uint64_t(i), ZIP_FL_ENC_RAW, &st) != 0) continue;
    struct tm t {};
    gmtime_r(&st.mtime, &t);
    printf("%8llu  %-7s  %8llu  %4d%%  %04d-%02d-%02d  %02d:%02d  %08x  %s\n",
           (unsigned long long)st.size, MethodName(st.comp_method), (unsigned long long)st.comp_size,
           Ratio(st.size, st.comp_size), t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
           unsigned(st.crc), st.name ? st.name : "");
    totalSize += st.size;
    totalPacked += st.comp_size;
  }
  Say(kListTotalRule);
  printf("%8llu           %8llu  %4d%%                               %lld\n",
         (unsigned long long)totalSize, (unsigned long long)totalPacked, Ratio(totalSize, totalPacked),
         (long long)count);
  zip_discard(archive);
  return kDone;
}

// ---- -a: a new ZIP file of a directory's files ----------------------------------------------------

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
      Say(kCannotRead + name);
      code = kUnreadableFile;
    } else if (S_ISDIR(st.st_mode)) {
      Say(kSkipping + name);  // no recursion: a subdirectory is the caller's to notice
    } else if (!S_ISREG(st.st_mode)) {
      // A link or device would be missing from the new ZIP: no ZIP is made, so nothing is lost.
      Say(kSkipping + name);
      code = kUnreadableFile;
    } else if (BadDosName(name)) {
      Say(kBadName + name);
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
    Say(kCannotRead + name);
    return kUnreadableFile;
  }
  Say(kAdding + name);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_file_create(path.c_str(), 0, -1, &error);
  zip_error_fini(&error);
  const zip_int64_t index = source ? zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_GUESS) : -1;
  if (index < 0) {
    if (source) zip_source_free(source);
    Say(kCannotRead + name);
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

int LevelOfOption(const std::string& option) {
  if (dos::EqualNoCase(option, "-ex")) return 9;
  if (dos::EqualNoCase(option, "-EA") || dos::EqualNoCase(option, "-EB")) return 6;
  if (dos::EqualNoCase(option, "-ES")) return 1;
  return -1;
}

int AddFiles(const std::string& option, const std::string& zipName, const std::string& source) {
  const int level = LevelOfOption(option);
  const std::string zipHost = HostOf(zipName);
  struct stat st {};
  if (zipHost.empty() || lstat(zipHost.c_str(), &st) == 0) {
    Say((zipHost.empty() ? kCannotWrite : kExists) + zipName);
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

  const std::string temp = zipstand::MakeTempBeside(zipHost);
  int error = 0;
  zip_t* archive = temp.empty() ? nullptr : zip_open(temp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    zipstand::DropTemp(temp);
    Say(kCannotWrite + zipName);
    return kWriteFailed;
  }
  std::vector<WorkFile> added;
  for (const std::string& name : names) {
    if (zipstand::PendingSignal() != 0) zipstand::EndBySignal(zipstand::PendingSignal());
    code = AddFile(archive, dirHost, name, level, added);
    if (code != kDone) {
      zip_discard(archive);
      zipstand::DropTemp(temp);
      return code;
    }
  }
  code = CloseArchive(archive, zipName, true);
  if (code == kDone && !CheckNewArchive(temp, added)) {
    Say(kCheckFailed + zipName);
    code = kWriteFailed;
  }
  if (zipstand::PendingSignal() != 0) zipstand::EndBySignal(zipstand::PendingSignal());
  const mode_t mask = umask(0);
  umask(mask);
  if (code == kDone && !zipstand::CommitTemp(temp, zipHost, 0666 & ~mask, true)) {
    Say((errno == EEXIST ? kExists : kCannotWrite) + zipName);
    code = kWriteFailed;
  }
  zipstand::DropTemp(temp);
  return code;
}

// ---- The command line -----------------------------------------------------------------------------

int ShowUsage() {
  for (const char* line : kUsage) Say(line);
  return kBadParameters;
}

// Carries out the command the parameters name, by position, as the DOS archiver took them.
int RunCommandLine(const std::vector<std::string>& args) {
  const auto is = [&](size_t i, const char* word) { return i < args.size() && dos::EqualNoCase(args[i], word); };
  if (is(0, "-a") && args.size() == 6 && is(1, "-p-") && is(2, "-r-") && LevelOfOption(args[3]) > 0)
    return AddFiles(args[3], args[4], args[5]);
  if (is(0, "-d") && args.size() >= 3)
    return DeleteMembers(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
  if (is(0, "-z") && args.size() == 3 && is(1, "-q-")) return SetComment(args[2]);
  if (is(0, "-v") && args.size() == 2) return ListArchive(args[1]);
  return ShowUsage();
}

}  // namespace

int main(int argc, char** argv) {
  // The platform's set-up, step by step: a drive map that cannot be used is "could not work" (4)
  // here, where InitPlatform's exit code 1 would read as a bad file name.
  dos::InitCommandLine(argc, argv);
  if (!dos::InitDrives()) return kNoMemory;
  setenv("TZ", "UTC", 1);  // libzip turns DOS times into host times and back in local time
  tzset();
  zipstand::CatchEndSignals();
  std::vector<std::string> args;
  for (int i = 1; i <= dos::ParamCount(); ++i) args.push_back(dos::ParamStr(i));
  const int code = RunCommandLine(args);
  fflush(stdout);
  if (zipstand::PendingSignal() != 0) zipstand::EndBySignal(zipstand::PendingSignal());
  return code;
}
