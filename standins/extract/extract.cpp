// The extracting stand-ins' shared work (see extract.h for the rules and the exit codes).
#include "extract.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive_bytes.h"
#include "json.h"
#include "platform_services.h"

namespace extract {

namespace {

// ---- Texts ----------------------------------------------------------------------------------------
const char* const kExtracting = "Extracting: ";
const char* const kArchiveNotFound = "Archive not found: ";
const char* const kBackendMissing = "Cannot work: the program %s is not installed (Debian package %s)";
const char* const kBackendNoStart = "Cannot work: %s could not be started (DOS error %s)";
const char* const kBackendAbnormal = "Cannot work: %s ended abnormally (a crash, or past its time limit)";
const char* const kPrivateDirFailed = "Cannot work: no private directory can be made here (%s)";
const char* const kReadFailed = "Cannot work: %s cannot be read (%s)";
const char* const kRefusedLink = "Refused: %s is a link or a special file, not a regular file";
const char* const kRefusedInFolder = "Refused: \"%s\" is stored in a folder, which a flat extraction would lose";
const char* const kRefusedFolder = "Refused: the archive holds the folder \"%s\", which a flat extraction would lose";
const char* const kRefusedSameName = "Refused: two members are named %s (case aside)";
const char* const kRefusedCount = "Refused: the archive lists %zu file(s), %zu were extracted";
const char* const kRefusedDosName = "Refused: \"%s\" cannot be a DOS file name";
const char* const kRefusedUnlisted = "Refused: the backend wrote %s, which the archive does not list";
const char* const kRefusedExists = "Refused: %s exists in this directory already";
const char* const kMoveFailed = "Cannot work: %s cannot be moved into this directory (%s)";
const char* const kRecordFailed = "Cannot work: the extraction record %s cannot be written (%s)";
const char* const kCutShort = "Damaged: %s came out with %s bytes, the archive lists %s";
const char* const kCountsDiffer = "Damaged: the archive's headers hold %s member(s), its listing %s";
const char* const kNotToTheEnd = "Damaged: the archive does not end after its last member (offset %s of %s)";
const char* const kNoRoom = "Disk full: drive %s has no room for %s (host folder %s)";
const char* const kRecordHeading = "MORVANE-EXTRACT-RECORD 1";

// The Linux section of --help, after the line naming the backend.
const char* const kLinuxSection[] = {
    "ARCHIVE is a DOS path on the drives of MORVANE_DRIVES (LETTER=DIR;..., default C=/); the backend",
    "is searched in PATH. The files go flat into the current directory; an archive with folders is",
    "refused. When <current directory>.rec exists beside it, the files moved are recorded in it.",
    "Exit statuses: 0 done, 1 damaged, 2 archive not found, 3 refused content (links, folders, names",
    "that clash), 4 could not work, 10 bad parameters, 50 disk full; a backend ended by Ctrl-C ends it",
    "by SIGINT.",
};

// A backend that has not ended after this long is killed.
constexpr int kBackendTimeLimitSeconds = 120;

// The Debian package that brings each backend, for the message when it is missing.
std::string PackageOf(const std::string& tool) {
  return tool == "lsar" ? "unar" : tool;
}

std::string g_privateDir;   // empty until made
bool g_interrupted = false;
bool g_recordAsked = false;  // the command line was taken: a failure from here on empties the record

std::string Format(const char* pattern, const std::string& a, const std::string& b = "",
                   const std::string& c = "") {
  char buffer[4096];
  std::snprintf(buffer, sizeof buffer, pattern, a.c_str(), b.c_str(), c.c_str());
  return buffer;
}

std::string CurrentHostDir() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string(".");
}

// Removes a file or a whole directory tree without following links; directories are made writable
// first, so that a read-only directory a backend made does not stop the removal.
void RemoveTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    unlink(path.c_str());
    return;
  }
  chmod(path.c_str(), 0700);
  if (DIR* dir = opendir(path.c_str())) {
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir))
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
        names.push_back(entry->d_name);
    closedir(dir);
    for (const auto& name : names) RemoveTree(path + "/" + name);
  }
  rmdir(path.c_str());
}

// The names in a host directory, "." and ".." left out.
std::vector<std::string> NamesIn(const std::string& hostDir) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(hostDir.c_str())) {
    while (dirent* entry = readdir(dir))
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
        names.push_back(entry->d_name);
    closedir(dir);
  }
  return names;
}

// The whole content of a descriptor, read from its start.
std::string ReadWholeFd(int fd) {
  std::string text;
  if (lseek(fd, 0, SEEK_SET) != 0) return text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, size_t(got));
  }
  return text;
}

// A name DOS can hold as a file of the current directory: not empty, not "." or "..", no "\" and no
// character below 32 (the directory search does not return such names, so the member would be lost).
bool IsDosFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c < 32 || c == '\\') return false;
  return true;
}

// The parts of a stored path that name something: "." and ".." parts, empty parts (a leading root,
// doubled separators) left out. "foo/../../x" gives foo and x: it still names the folder foo.
std::vector<std::string> NamingParts(const std::string& storedPath) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t cut = storedPath.find_first_of("/\\", start);
    const std::string part = storedPath.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
    if (!part.empty() && part != "." && part != "..") parts.push_back(part);
    if (cut == std::string::npos) break;
    start = cut + 1;
  }
  return parts;
}

// The DOS path of the root of the current directory's drive ("C:\"), for the disk-full message.
std::string WorkDriveRoot() {
  const std::string dos = dos::DosPathOfHost(CurrentHostDir());
  return dos.size() >= 2 ? dos.substr(0, 2) + "\\" : std::string("the work directory's drive");
}

std::string DiskFullText(const std::string& what) {
  return Format(kNoRoom, WorkDriveRoot(), what, CurrentHostDir());
}

bool IsNoSpace(int error) { return error == ENOSPC || error == EDQUOT; }

// The bytes still free on the current directory's file system for this process (root may use the
// reserved blocks), and whether no file can be made there any more.
void FreeRoom(uint64_t& bytes, bool& noInodes) {
  struct statvfs fs;
  bytes = UINT64_MAX;
  noInodes = false;
  if (statvfs(".", &fs) != 0) return;
  const uint64_t blocks = geteuid() == 0 ? fs.f_bfree : fs.f_bavail;
  bytes = blocks * uint64_t(fs.f_frsize);
  // Some file systems give no inode counts at all (f_files 0).
  noInodes = fs.f_files != 0 && fs.f_favail == 0;
}

// The bytes of the regular files below a directory.
uint64_t BytesBelow(const std::string& dir) {
  uint64_t total = 0;
  for (const auto& name : NamesIn(dir)) {
    const std::string path = dir + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) total += BytesBelow(path);
    else if (S_ISREG(st.st_mode)) total += uint64_t(st.st_size);
  }
  return total;
}

// ---- The extraction record ------------------------------------------------------------------------

// "<parent of the current directory>/<its last component>.rec"; empty in the root.
std::string RecordPath() {
  const std::string here = CurrentHostDir();
  const size_t cut = here.find_last_of('/');
  if (cut == std::string::npos || cut + 1 >= here.size()) return "";
  return here.substr(0, cut) + "/" + here.substr(cut + 1) + ".rec";
}

// True when the record was asked for: the file exists as a regular file (a link is never followed).
bool RecordAsked(const std::string& path) {
  struct stat st;
  return !path.empty() && lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int OpenRecord(const std::string& path) {
  return open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
}

// Empties the record when there is one.
void ClearRecord() {
  const std::string path = RecordPath();
  if (!RecordAsked(path)) return;
  const int fd = OpenRecord(path);
  if (fd >= 0) close(fd);
}

// One file moved into the current directory, as the record names it.
struct RecordLine {
  uint32_t crc = 0;
  uint64_t size = 0;
  std::string name;
};

// Writes the record whole when it was asked for; on a failure it is left empty and the line said.
int WriteRecord(const std::vector<RecordLine>& lines) {
  const std::string path = RecordPath();
  if (!RecordAsked(path)) return kDone;
  std::string text = std::string(kRecordHeading) + "\n";
  for (const RecordLine& line : lines) {
    char head[64];
    std::snprintf(head, sizeof head, "%08lx %llu ", static_cast<unsigned long>(line.crc),
                  static_cast<unsigned long long>(line.size));
    text += head + line.name + "\n";
  }
  text += "END " + std::to_string(lines.size()) + "\n";

  int error = 0;
  const int fd = OpenRecord(path);
  struct stat st;
  if (fd < 0) error = errno;
  else if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) error = EINVAL;
  for (size_t done = 0; error == 0 && done < text.size();) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) error = wrote < 0 ? errno : EIO;
    else done += size_t(wrote);
  }
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (fd >= 0) {
    if (error != 0 && ftruncate(fd, 0) != 0) {
      // Nothing more can be done: the record is not whole, and FERRY treats it as no proof.
    }
    if (close(fd) != 0 && error == 0) error = errno;
  }
  if (error == 0) return kDone;
  if (IsNoSpace(error)) {
    Say(DiskFullText("the extraction record " + path));
    return kDiskFull;
  }
  Say(Format(kRecordFailed, path, std::strerror(error)));
  return kCouldNotWork;
}

// zlib's CRC-32 and the size of a file; false (errno set) when it cannot be read.
bool CrcOfFile(const std::string& path, uint32_t& crc, uint64_t& size) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  uLong sum = crc32(0L, Z_NULL, 0);
  size = 0;
  unsigned char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      close(fd);
      errno = error;
      return false;
    }
    if (got == 0) break;
    sum = crc32(sum, buffer, uInt(got));
    size += uint64_t(got);
  }
  close(fd);
  crc = uint32_t(sum);
  return true;
}

// ---- Files the backend wrote ----------------------------------------------------------------------

// One file the backend wrote.
struct Extracted {
  std::string hostPath;  // inside the extraction directory
  std::string name;      // the name it gets in the current directory
  uint64_t listedSize = 0;  // the size its member lists
};

void CollectBelow(const std::string& dir, std::vector<Extracted>& files, std::string& refused) {
  for (const auto& name : NamesIn(dir)) {
    const std::string path = dir + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) CollectBelow(path, files, refused);
    else if (S_ISREG(st.st_mode)) files.push_back({path, name});
    else if (refused.empty()) refused = name;
  }
}

// Collects the files below the extraction directory, each named by its last component. Refuses
// anything that is not a regular file or a directory (links above all).
int CollectExtracted(const std::string& extractDir, std::vector<Extracted>& files) {
  std::string refused;
  CollectBelow(extractDir, files, refused);
  if (!refused.empty()) {
    Say(Format(kRefusedLink, refused));
    return kRefused;
  }
  return kDone;
}

// Gives each file the stored name of the member it is (each member taken once); refuses a file that
// is no listed member's.
int GiveStoredNames(std::vector<Extracted>& files, const Listing& listing, const NameMatch& match) {
  std::vector<bool> taken(listing.members.size(), false);
  for (Extracted& file : files) {
    size_t i = 0;
    for (; i < listing.members.size(); ++i) {
      const Member& m = listing.members[i];
      if (!taken[i] && !m.isDirectory && !m.isDeleted && match(m, file.name)) break;
    }
    if (i == listing.members.size()) {
      Say(Format(kRefusedUnlisted, file.name));
      return kRefused;
    }
    taken[i] = true;
    file.name = listing.members[i].name;
    file.listedSize = listing.members[i].size;
  }
  std::sort(files.begin(), files.end(), [](const Extracted& a, const Extracted& b) {
    const std::string ua = dos::UpperCase(a.name), ub = dos::UpperCase(b.name);
    return ua != ub ? ua < ub : a.name < b.name;
  });
  return kDone;
}

// A backend fails the same way on a full disk as on damaged data (unar even ends with 0 having written
// part of a file): the disk was full when no file can be made any more, or when less room is left than
// one large write of a backend and what it wrote and that room together fall short of what the archive
// lists (a damaged header that lists a huge size on a disk with room is still damage).
bool DiskWasFull(const Job& job, const Listing& listing) {
  constexpr uint64_t kLargeWrite = 1 << 20;
  uint64_t needed = 0;
  for (const Member& m : listing.members)
    if (!m.isDirectory && !m.isDeleted) needed += m.size;
  uint64_t room = 0;
  bool noInodes = false;
  FreeRoom(room, noInodes);
  return noInodes || (room < kLargeWrite && (room == 0 || BytesBelow(job.extractDir) + room < needed));
}

// Every file came out, and whole: as many files as listed, each as long as its member lists. A file
// missing or cut short is a full disk, else damage (a size) or a refusal (the count).
int CheckWhole(const Job& job, const Listing& listing, const std::vector<Extracted>& files, size_t expectedCount) {
  if (files.size() != expectedCount) {
    if (DiskWasFull(job, listing)) {
      Say(DiskFullText("the files of " + job.archive));
      return kDiskFull;
    }
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, kRefusedCount, expectedCount, files.size());
    Say(buffer);
    return kRefused;
  }
  for (const Extracted& file : files) {
    struct stat st {};
    if (lstat(file.hostPath.c_str(), &st) != 0 || uint64_t(st.st_size) != file.listedSize) {
      if (DiskWasFull(job, listing)) {
        Say(DiskFullText("the files of " + job.archive));
        return kDiskFull;
      }
      Say(Format(kCutShort, file.name, std::to_string(st.st_size), std::to_string(file.listedSize)));
      return kDamaged;
    }
  }
  return kDone;
}

// Checks the files (names DOS can hold, no two equal without regard to case, none present in the
// current directory), moves them into the current directory and writes the record, then one line for
// each file. On any failure nothing is left in the current directory.
int MoveIntoCurrentDir(const std::vector<Extracted>& files) {
  const std::string here = CurrentHostDir();
  const std::vector<std::string> present = NamesIn(here);
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& name = files[i].name;
    if (!IsDosFileName(name)) {
      Say(Format(kRefusedDosName, name));
      return kRefused;
    }
    for (size_t j = 0; j < i; ++j)
      if (dos::EqualNoCase(files[j].name, name)) {
        Say(Format(kRefusedSameName, name));
        return kRefused;
      }
    for (const auto& other : present)
      if (dos::EqualNoCase(other, name)) {
        Say(Format(kRefusedExists, name));
        return kRefused;
      }
  }
  // The record's sums come from the files as the backend wrote them, before they move.
  std::vector<RecordLine> lines;
  for (const Extracted& file : files) {
    RecordLine line;
    line.name = file.name;
    if (!CrcOfFile(file.hostPath, line.crc, line.size)) {
      Say(Format(kReadFailed, file.name, std::strerror(errno)));
      return kCouldNotWork;
    }
    lines.push_back(line);
  }
  if (dos::BreakPressed()) {
    g_interrupted = true;
    Finish(kCouldNotWork);
  }
  // A rename within one file system: the data and the member's date stay as the backend wrote them.
  // RENAME_NOREPLACE keeps a file that appeared meanwhile; what was moved is taken back on a failure.
  std::vector<std::string> moved;
  auto takeBack = [&moved] {
    for (const auto& path : moved) unlink(path.c_str());
  };
  for (const Extracted& file : files) {
    const std::string target = here + "/" + file.name;
    if (renameat2(AT_FDCWD, file.hostPath.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
      const int error = errno;
      takeBack();
      if (IsNoSpace(error)) {
        Say(DiskFullText("the files of the archive"));
        return kDiskFull;
      }
      Say(Format(kMoveFailed, file.name, std::strerror(error)));
      return kCouldNotWork;
    }
    moved.push_back(target);
  }
  if (int code = WriteRecord(lines)) {
    takeBack();
    return code;
  }
  for (const Extracted& file : files) Say(kExtracting + file.name);
  return kDone;
}

// Maps the archive read only; an empty file gives an empty view.
bool MapArchive(const std::string& host, std::string_view& bytes) {
  const int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  if (ok && st.st_size > 0) {
    void* view = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ok = view != MAP_FAILED;
    if (ok) bytes = std::string_view(static_cast<const char*>(view), size_t(st.st_size));
  }
  close(fd);
  return ok;
}

// The last component of a stored path, in the raw bytes lsar gives for the member's name when it
// gives them (name data without a path), else as lsar writes the path.
std::string StoredNameOf(const JsonValue& item, const std::string& path) {
  for (const char* field : {"LHAExtFileNameData", "LHAHeaderFileNameData", "ZooLongNameData", "ZooShortnameData"})
    if (auto raw = item.BytesOf(field)) {
      std::string name = FlatName(*raw);
      // A ZOO generation number ("name;2") is part of the name unar writes.
      const double generation = item.NumberOf("ZooGeneration", 0);
      if (generation > 0) name += ";" + std::to_string(long(generation));
      return name;
    }
  return FlatName(path);
}

}  // namespace

// ---- The steps every extractor takes --------------------------------------------------------------

dos::InfoText InfoOf(const std::string& standin, const std::string& usage, const std::string& backend) {
  dos::InfoText info;
  info.banner = standin + " stand-in extractor (MORVANE)";
  info.usage = {usage};
  info.linuxSection = {backend};
  for (const char* line : kLinuxSection) info.linuxSection.push_back(line);
  return info;
}

Job BeginJob(int argc, char** argv, const dos::InfoText& info, const std::vector<std::string>& pattern) {
  dos::AnswerInfoOption(argc, argv, info);
  dos::InitPlatform(argc, argv);
  dos::EnableBreakChecking();
  Job job;
  // The words as given: switches without regard to case, the archive in the place of "ARCHIVE".
  bool fits = dos::ParamCount() == int(pattern.size());
  for (size_t i = 0; fits && i < pattern.size(); ++i) {
    const std::string word = dos::ParamStr(int(i) + 1);
    if (pattern[i] == "ARCHIVE") job.archive = word;
    else fits = dos::EqualNoCase(word, pattern[i]);
  }
  if (!fits || job.archive.empty()) {
    Say(info.usage.front());
    Finish(kBadParameters);
  }
  g_recordAsked = true;
  const auto host = dos::HostPath(dos::NormalizeSlashes(job.archive));
  struct stat st;
  if (!host || stat(host->c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(host->c_str(), R_OK) != 0) {
    Say(kArchiveNotFound + job.archive);
    Finish(kNotFound);
  }
  // An absolute path, so that no backend can take the name for an option.
  job.host = (*host)[0] == '/' ? *host : CurrentHostDir() + "/" + *host;
  if (!MapArchive(job.host, job.bytes)) {
    Say(Format(kReadFailed, job.archive, std::strerror(errno)));
    Finish(kCouldNotWork);
  }
  std::string privateDir = CurrentHostDir() + "/.extract-XXXXXX";
  if (!mkdtemp(privateDir.data())) {
    const int error = errno;
    Say(IsNoSpace(error) ? DiskFullText("the files of " + job.archive) : Format(kPrivateDirFailed, std::strerror(error)));
    Finish(IsNoSpace(error) ? kDiskFull : kCouldNotWork);
  }
  g_privateDir = privateDir;
  job.extractDir = g_privateDir + "/files";
  if (mkdir(job.extractDir.c_str(), 0700) != 0) {
    const int error = errno;
    Say(IsNoSpace(error) ? DiskFullText("the files of " + job.archive) : Format(kPrivateDirFailed, std::strerror(error)));
    Finish(IsNoSpace(error) ? kDiskFull : kCouldNotWork);
  }
  return job;
}

void EndJob(const Job& job, int code, const char* damagedText, const Listing& listing, size_t fileCount,
            const NameMatch& match) {
  if (code == kDamaged) Say(damagedText + job.archive);
  if (code != kDone) Finish(code);
  std::vector<Extracted> files;
  if (int collected = CollectExtracted(job.extractDir, files)) Finish(collected);
  if (int named = GiveStoredNames(files, listing, match)) Finish(named);
  if (int whole = CheckWhole(job, listing, files, fileCount)) {
    if (whole == kDamaged) Say(damagedText + job.archive);
    Finish(whole);
  }
  Finish(MoveIntoCurrentDir(files));
}

// ---- Listings -------------------------------------------------------------------------------------

int ListWithLsar(const Job& job, const std::string& expectedFormat, Listing& listing) {
  // The listing goes to memory, not to the disk, which may be full.
  const int out = memfd_create("lsar-listing", MFD_CLOEXEC);
  if (out < 0) {
    Say(Format(kBackendNoStart, "lsar", std::to_string(errno)));
    return kCouldNotWork;
  }
  const int code = RunBackend("lsar", {"-j", "-nr", "--", job.host}, "", out);
  const std::string text = code == kCouldNotWork ? std::string() : ReadWholeFd(out);
  close(out);
  if (code == kCouldNotWork) return code;
  JsonValue root;
  const bool parsed = ParseJson(text, root);
  listing.format = root.TextOf("lsarFormatName");
  if (code != kDone || !parsed || !dos::EqualNoCase(listing.format, expectedFormat)) return kDamaged;
  if (const JsonValue* contents = root.Field("lsarContents")) {
    for (const JsonValue& item : contents->items) {
      Member m;
      m.path = item.TextOf("XADFileName");
      m.name = StoredNameOf(item, m.path);
      m.listedName = FlatName(m.path);
      m.isDirectory = item.NumberOf("XADIsDirectory", 0) != 0;
      m.isLink = item.NumberOf("XADIsLink", 0) != 0;
      m.isDeleted = item.NumberOf("ZooIsDeleted", 0) != 0;
      m.index = long(item.NumberOf("XADIndex", -1));
      m.size = uint64_t(std::max(0.0, item.NumberOf("XADFileSize", 0)));
      m.dataOffset = int64_t(item.NumberOf("XADDataOffset", -1));
      m.dataLength = int64_t(item.NumberOf("XADDataLength", -1));
      listing.members.push_back(m);
    }
  }
  return kDone;
}

int ListArcHeaders(const Job& job, Listing& listing) {
  std::vector<ArcHeader> headers;
  uint64_t end = 0;
  const bool whole = WalkArcHeaders(job.bytes, headers, end);
  if (!whole) {
    Say(Format(kNotToTheEnd, std::to_string(end), std::to_string(job.bytes.size())));
    return kDamaged;
  }
  long index = 0;
  for (const ArcHeader& h : headers) {
    Member m;
    m.path = h.name;
    m.name = m.listedName = FlatName(h.name);
    // An ARC subdirectory entry (method 30) holds the folder's members as an archive of their own.
    m.isDirectory = h.method == 30;
    m.index = index++;
    m.size = h.size;
    m.dataOffset = int64_t(h.dataOffset);
    m.dataLength = int64_t(h.dataLength);
    listing.members.push_back(m);
  }
  return kDone;
}

int TakeArcNames(const Job& job, Listing& listing) {
  Listing own;
  if (int code = ListArcHeaders(job, own)) return code;
  if (own.members.size() != listing.members.size()) {
    Say(Format(kCountsDiffer, std::to_string(own.members.size()), std::to_string(listing.members.size())));
    return kDamaged;
  }
  for (size_t i = 0; i < own.members.size(); ++i) listing.members[i].name = own.members[i].name;
  return kDone;
}

// ---- Checks of the archive ------------------------------------------------------------------------

int CheckDataRunsToEnd(const Job& job, const Listing& listing) {
  uint64_t end = 0;
  for (const Member& m : listing.members) {
    if (m.dataOffset < 0 || m.dataLength < 0) {
      Say(Format(kNotToTheEnd, "unknown", std::to_string(job.bytes.size())));
      return kDamaged;
    }
    end = std::max(end, uint64_t(m.dataOffset) + uint64_t(m.dataLength));
  }
  // LZH ends with one 0x00, itself a padding byte.
  if (!OnlyPaddingFrom(job.bytes, end)) {
    Say(Format(kNotToTheEnd, std::to_string(end), std::to_string(job.bytes.size())));
    return kDamaged;
  }
  return kDone;
}

int CheckZooChain(const Job& job, const Listing& listing) {
  size_t entries = 0;
  uint64_t end = 0;
  if (!WalkZooChain(job.bytes, entries, end) || entries != listing.members.size()) {
    Say(Format(kNotToTheEnd, std::to_string(end), std::to_string(job.bytes.size())));
    return kDamaged;
  }
  return kDone;
}

std::string FlatName(const std::string& storedPath) {
  const size_t cut = storedPath.find_last_of("/\\");
  return cut == std::string::npos ? storedPath : storedPath.substr(cut + 1);
}

int CheckListing(const Listing& listing, bool skipDeleted, size_t& fileCount) {
  fileCount = 0;
  std::vector<std::string> seen;
  for (const Member& m : listing.members) {
    if (skipDeleted && m.isDeleted) continue;
    if (m.isLink) {
      Say(Format(kRefusedLink, m.path));
      return kRefused;
    }
    const size_t parts = NamingParts(m.path).size();
    if (m.isDirectory) {
      // A directory entry such as "." or "/" names no folder.
      if (parts == 0) continue;
      Say(Format(kRefusedFolder, m.path));
      return kRefused;
    }
    if (parts > 1) {
      Say(Format(kRefusedInFolder, m.path));
      return kRefused;
    }
    if (!IsDosFileName(m.name)) {
      Say(Format(kRefusedDosName, m.name));
      return kRefused;
    }
    for (const auto& other : seen)
      if (dos::EqualNoCase(other, m.name)) {
        Say(Format(kRefusedSameName, m.name));
        return kRefused;
      }
    seen.push_back(m.name);
    ++fileCount;
  }
  return kDone;
}

// ---- Backends -------------------------------------------------------------------------------------

int RunBackend(const std::string& tool, const std::vector<std::string>& args, const std::string& hostCwd,
               int outputFd) {
  dos::ChildSpec child;
  child.program = dos::FindHostExecutable(tool);
  if (child.program.empty()) {
    Say(Format(kBackendMissing, tool, PackageOf(tool)));
    return kCouldNotWork;
  }
  child.args = args;
  child.hostCwd = hostCwd;
  child.env = {{"TZ", "UTC"}};
  child.timeLimitSeconds = kBackendTimeLimitSeconds;
  using Kind = dos::Redirection::Kind;
  child.redirections.push_back({0, Kind::Null, "", -1});
  if (outputFd < 0) child.redirections.push_back({1, Kind::Null, "", -1});
  else child.redirections.push_back({1, Kind::Descriptor, "", outputFd});
  child.redirections.push_back({2, Kind::Null, "", -1});

  const dos::ChildResult result = dos::Spawn(child);
  if (result.execStatus != 0) {
    Say(Format(kBackendNoStart, tool, std::to_string(result.execStatus)));
    return kCouldNotWork;
  }
  const int how = result.exitWord >> 8, status = result.exitWord & 0xFF;
  if (how == 1 || dos::BreakPressed()) {
    g_interrupted = true;
    Finish(kCouldNotWork);
  }
  if (how != 0) {
    Say(Format(kBackendAbnormal, tool));
    return kCouldNotWork;
  }
  return status == 0 ? kDone : kDamaged;
}

int RunExtraction(const std::string& tool, const std::vector<std::string>& args, const std::string& hostCwd,
                  const Job& job, const Listing& listing) {
  const int code = RunBackend(tool, args, hostCwd, -1);
  if (code == kDamaged && DiskWasFull(job, listing)) {
    Say(DiskFullText("the files of " + job.archive));
    return kDiskFull;
  }
  return code;
}

// ---- End ------------------------------------------------------------------------------------------

void Say(const std::string& line) {
  std::fputs((dos::VisibleText(line) + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void Finish(int code) {
  if (!g_privateDir.empty()) RemoveTree(g_privateDir);
  if (code != kDone && g_recordAsked) ClearRecord();
  std::fflush(stdout);
  if (g_interrupted) {
    // The backend ended by Ctrl-C: end the same way, so the caller sees an interrupted run.
    signal(SIGINT, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGINT);
  }
  std::exit(code);
}

}  // namespace extract
