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
#include <map>

#include "archive_bytes.h"
#include "json.h"
#include "lzh_headers.h"
#include "record.h"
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
const char* const kRefusedLeaves = "Refused: \"%s\" leaves the work directory and still names a folder";
const char* const kRefusedSameName = "Refused: two members are named %s (case aside)";
const char* const kRefusedFileAndFolder = "Refused: the archive holds both a file and a folder named %s";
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
const char* const kNotLzh = "Damaged: the file holds no LZH header at its start";
const char* const kBadLzhHeader = "Damaged: the member header at offset %s fails its check or runs past the end";

// The Linux section of --help, after the line naming the backend.
const char* const kLinuxSection[] = {
    "ARCHIVE is a DOS path on the drives of MORVANE_DRIVES (LETTER=DIR;..., default C=/); the backend",
    "is searched in PATH. The files go into the current directory; lharc keeps clean relative folders,",
    "directory entries and symbolic links, zoo and pak clean relative folders; pkunpak extracts flat",
    "and refuses an archive with folders.",
    "When <current directory>.rec exists beside it, what was moved is recorded in it.",
    "%s --layout ARCHIVE reads the listing only and writes nothing: 0 when every member would land",
    "as a flat file, 20 when folders, directory entries or links would be kept, else the codes below.",
    "Exit statuses: 0 done, 1 damaged, 2 archive not found, 3 refused content (special files, names",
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

// True when a stored path begins at a root or a drive ("C:\DOS\X.COM") or holds a ".." part: it
// would leave the directory.
bool ClimbsOrIsAbsolute(const std::string& storedPath) {
  if (!storedPath.empty() && (storedPath[0] == '/' || storedPath[0] == '\\')) return true;
  if (storedPath.size() >= 2 && storedPath[1] == ':') return true;
  size_t start = 0;
  for (;;) {
    const size_t cut = storedPath.find_first_of("/\\", start);
    if (storedPath.compare(start, cut == std::string::npos ? std::string::npos : cut - start, "..") == 0) return true;
    if (cut == std::string::npos) return false;
    start = cut + 1;
  }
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

// ---- The extraction record (record.h) -------------------------------------------------------------

// Writes the record whole when it was asked for; on a failure it is left empty and the line said.
int WriteRecord(const std::string& text) {
  std::string path;
  const int error = WriteRecordText(text, path);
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

// ---- What the backend wrote, and the tree it becomes ----------------------------------------------

// One file or link the backend wrote.
struct Written {
  std::string hostPath;  // inside the extraction directory
  std::string relPath;   // relative to it, "/"-separated
  bool isLink = false;
  bool taken = false;
};

void CollectBelow(const std::string& dir, const std::string& rel, std::vector<Written>& written,
                  std::string& refused) {
  for (const auto& name : NamesIn(dir)) {
    const std::string path = dir + "/" + name, relPath = rel.empty() ? name : rel + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) CollectBelow(path, relPath, written, refused);
    else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) written.push_back({path, relPath, S_ISLNK(st.st_mode)});
    else if (refused.empty()) refused = relPath;
  }
}

// Collects the files and links below the extraction directory (folders are made anew from the
// listing). Refuses anything else (a FIFO, a device), and a link where the listing places none.
int CollectWritten(const std::string& extractDir, const Listing& listing, std::vector<Written>& written) {
  std::string refused;
  CollectBelow(extractDir, "", written, refused);
  const bool linksListed = std::any_of(listing.placed.begin(), listing.placed.end(),
                                       [](const Placed& p) { return p.kind == 'L'; });
  for (const Written& w : written)
    if (w.isLink && !linksListed && refused.empty()) refused = w.relPath;
  if (!refused.empty()) {
    Say(Format(kRefusedLink, refused));
    return kRefused;
  }
  return kDone;
}

// Gives each placed file and link the entry the backend wrote for it: of its kind, its member's by the
// name, and, for a path with folders, at that path (or the one lsar lists, where unar writes it)
// without regard to case (the backend may change the case of names). A file the backend wrote that no
// member claims is refused; `found` pairs each placed entry with its written one (-1: missing).
int MatchWritten(std::vector<Written>& written, const Listing& listing, const NameMatch& match,
                 std::vector<long>& found) {
  found.assign(listing.placed.size(), -1);
  for (int pass = 0; pass < 2; ++pass) {
    // First the entries whose whole path matches, then the flat ones by name alone.
    for (size_t i = 0; i < listing.placed.size(); ++i) {
      const Placed& p = listing.placed[i];
      if (p.kind == 'D' || found[i] >= 0) continue;
      const bool inFolder = p.path.find('/') != std::string::npos;
      if (pass == 1 && inFolder) continue;
      const Member& m = listing.members[size_t(p.member)];
      for (size_t j = 0; j < written.size(); ++j) {
        Written& w = written[j];
        if (w.taken || w.isLink != (p.kind == 'L') || !match(m, FlatName(w.relPath))) continue;
        if (pass == 0 && !dos::EqualNoCase(w.relPath, m.listedPath.empty() ? p.path : m.listedPath)) continue;
        w.taken = true;
        found[i] = long(j);
        break;
      }
    }
  }
  for (const Written& w : written)
    if (!w.taken) {
      Say(Format(kRefusedUnlisted, w.relPath));
      return kRefused;
    }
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

// Everything came out, and whole: every placed file and link written, each file as long as its member
// lists. One missing or cut short is a full disk, else a refusal (the count) or damage (a size).
int CheckWhole(const Job& job, const Listing& listing, const std::vector<Written>& written,
               const std::vector<long>& found, size_t expectedCount) {
  size_t count = 0;
  for (long j : found) count += j >= 0;
  if (count != expectedCount) {
    if (DiskWasFull(job, listing)) {
      Say(DiskFullText("the files of " + job.archive));
      return kDiskFull;
    }
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, kRefusedCount, expectedCount, count);
    Say(buffer);
    return kRefused;
  }
  for (size_t i = 0; i < found.size(); ++i) {
    if (found[i] < 0 || listing.placed[i].kind != 'F') continue;
    const uint64_t listed = listing.members[size_t(listing.placed[i].member)].size;
    struct stat st {};
    if (lstat(written[size_t(found[i])].hostPath.c_str(), &st) != 0 || uint64_t(st.st_size) != listed) {
      if (DiskWasFull(job, listing)) {
        Say(DiskFullText("the files of " + job.archive));
        return kDiskFull;
      }
      Say(Format(kCutShort, listing.placed[i].path, std::to_string(st.st_size), std::to_string(listed)));
      return kDamaged;
    }
  }
  return kDone;
}

// The first component of a relative path.
std::string TopOf(const std::string& path) { return path.substr(0, path.find('/')); }

// Builds the tree in `stage` from what was written: folders made, files renamed into place (their data
// and dates as the backend wrote them), links made with their stored targets; then the dates of the
// directory entries, deepest first. The record's lines come from the tree as it stands.
int BuildTree(const std::string& stage, const Listing& listing, const std::vector<Written>& written,
              const std::vector<long>& found, std::vector<RecordLine>& lines) {
  if (mkdir(stage.c_str(), 0700) != 0) {
    const int error = errno;
    Say(IsNoSpace(error) ? DiskFullText("the files of the archive") : Format(kPrivateDirFailed, std::strerror(error)));
    return IsNoSpace(error) ? kDiskFull : kCouldNotWork;
  }
  for (size_t i = 0; i < listing.placed.size(); ++i) {
    const Placed& p = listing.placed[i];
    const std::string target = stage + "/" + p.path;
    RecordLine line;
    line.kind = p.kind;
    line.name = p.path;
    int ok = 0;
    if (p.kind == 'D') {
      ok = mkdir(target.c_str(), 0777);
      line.name += "/";
    } else if (p.kind == 'F') {
      ok = rename(written[size_t(found[i])].hostPath.c_str(), target.c_str());
      if (ok == 0 && !CrcOfFile(target, line.crc, line.size)) {
        Say(Format(kReadFailed, p.path, std::strerror(errno)));
        return kCouldNotWork;
      }
    } else {
      const std::string& text = listing.members[size_t(p.member)].linkTarget;
      ok = symlink(text.c_str(), target.c_str());
      line.crc = uint32_t(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(text.data()), uInt(text.size())));
      line.size = text.size();
    }
    if (ok != 0) {
      const int error = errno;
      Say(IsNoSpace(error) ? DiskFullText("the files of the archive") : Format(kMoveFailed, p.path, std::strerror(error)));
      return IsNoSpace(error) ? kDiskFull : kCouldNotWork;
    }
    lines.push_back(line);
  }
  // Folders are dated last, the deepest first. A folder the archive dates takes that time; one it does
  // not (it exists only as part of its members' paths) takes the newest time of what it holds, so that
  // the same archive always gives the same tree, and its ZIP the same bytes, whenever it is converted.
  for (size_t i = listing.placed.size(); i-- > 0;) {
    const Placed& p = listing.placed[i];
    if (p.kind != 'D') continue;
    struct timespec when {0, 0};
    if (p.member >= 0 && listing.members[size_t(p.member)].mtime >= 0) {
      when.tv_sec = time_t(listing.members[size_t(p.member)].mtime);
    } else {
      bool any = false;
      const std::string inside = p.path + "/";
      for (const Placed& q : listing.placed) {
        struct stat st;
        if (q.path.compare(0, inside.size(), inside) != 0 ||
            lstat((stage + "/" + q.path).c_str(), &st) != 0)
          continue;
        if (!any || st.st_mtim.tv_sec > when.tv_sec ||
            (st.st_mtim.tv_sec == when.tv_sec && st.st_mtim.tv_nsec > when.tv_nsec))
          when = st.st_mtim;
        any = true;
      }
      if (!any) continue;
    }
    const struct timespec times[2] = {{0, UTIME_OMIT}, when};
    utimensat(AT_FDCWD, (stage + "/" + p.path).c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
  return kDone;
}

// Checks that no top-level name of the tree is in the current directory already (without regard to
// case), moves the top-level entries into it and writes the record, then one line for each entry.
// On any failure nothing is left in the current directory.
int MoveIntoCurrentDir(const Listing& listing, const std::vector<Written>& written, const std::vector<long>& found) {
  const std::string here = CurrentHostDir();
  const std::vector<std::string> present = NamesIn(here);
  std::vector<std::string> tops;
  for (const Placed& p : listing.placed) {
    const std::string top = TopOf(p.path);
    if (std::find(tops.begin(), tops.end(), top) != tops.end()) continue;
    for (const auto& other : present)
      if (dos::EqualNoCase(other, top)) {
        Say(Format(kRefusedExists, top));
        return kRefused;
      }
    tops.push_back(top);
  }
  const std::string stage = g_privateDir + "/tree";
  std::vector<RecordLine> lines;
  if (int code = BuildTree(stage, listing, written, found, lines)) return code;
  if (dos::BreakPressed()) {
    g_interrupted = true;
    Finish(kCouldNotWork);
  }
  // A rename within one file system: the data and the dates stay as they are. RENAME_NOREPLACE keeps
  // a file that appeared meanwhile; what was moved is taken back on a failure.
  std::vector<std::string> moved;
  auto takeBack = [&moved] {
    for (const auto& path : moved) RemoveTree(path);
  };
  for (const std::string& top : tops) {
    const std::string target = here + "/" + top;
    if (renameat2(AT_FDCWD, (stage + "/" + top).c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
      const int error = errno;
      takeBack();
      if (IsNoSpace(error)) {
        Say(DiskFullText("the files of the archive"));
        return kDiskFull;
      }
      Say(Format(kMoveFailed, top, std::strerror(error)));
      return kCouldNotWork;
    }
    moved.push_back(target);
  }
  const bool version2 = KeepsFolders(listing) || listing.tail > 0;
  if (int code = WriteRecord(RecordText(lines, version2, listing.tail))) {
    takeBack();
    return code;
  }
  for (const RecordLine& line : lines) Say(kExtracting + line.name);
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
  // The query's line names the stand-in itself.
  for (const char* line : kLinuxSection) info.linuxSection.push_back(Format(line, standin));
  return info;
}

Job BeginJob(int argc, char** argv, const dos::InfoText& info, const std::vector<std::string>& pattern) {
  dos::AnswerInfoOption(argc, argv, info);
  dos::InitPlatform(argc, argv);
  dos::EnableBreakChecking();
  Job job;
  // The words as given: switches without regard to case, the archive in the place of "ARCHIVE"; or
  // the read-only query "--layout ARCHIVE".
  bool fits = dos::ParamCount() == int(pattern.size());
  for (size_t i = 0; fits && i < pattern.size(); ++i) {
    const std::string word = dos::ParamStr(int(i) + 1);
    if (pattern[i] == "ARCHIVE") job.archive = word;
    else fits = dos::EqualNoCase(word, pattern[i]);
  }
  if (dos::ParamCount() == 2 && dos::ParamStr(1) == "--layout") {
    fits = true;
    job.layoutOnly = true;
    job.archive = dos::ParamStr(2);
  }
  if (!fits || job.archive.empty()) {
    Say(info.usage.front());
    Finish(kBadParameters);
  }
  g_recordAsked = !job.layoutOnly;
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
  if (job.layoutOnly) return job;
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
  std::vector<Written> written;
  std::vector<long> found;
  if (int collected = CollectWritten(job.extractDir, listing, written)) Finish(collected);
  if (int matched = MatchWritten(written, listing, match, found)) Finish(matched);
  if (int whole = CheckWhole(job, listing, written, found, fileCount)) {
    if (whole == kDamaged) Say(damagedText + job.archive);
    Finish(whole);
  }
  Finish(MoveIntoCurrentDir(listing, written, found));
}

bool KeepsFolders(const Listing& listing) {
  return std::any_of(listing.placed.begin(), listing.placed.end(), [](const Placed& p) {
    return p.kind != 'F' || p.path.find('/') != std::string::npos;
  });
}

void EndLayout(int code, const Listing& listing) {
  if (code == kDone && KeepsFolders(listing)) code = kKeepsFolders;
  Finish(code);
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
      m.listedPath = m.path;
      m.generation = long(item.NumberOf("ZooGeneration", 0));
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

namespace {

// Notes the bytes after the archive's end `end` as a tail unless they are padding; kDamaged (with a
// line) when they hold a member header.
int SettleTail(const Job& job, uint64_t end, bool holdsHeader, Listing& listing) {
  listing.tail = 0;
  if (OnlyPaddingFrom(job.bytes, end)) return kDone;
  if (holdsHeader) {
    Say(Format(kNotToTheEnd, std::to_string(end), std::to_string(job.bytes.size())));
    return kDamaged;
  }
  listing.tail = job.bytes.size() - end;
  return kDone;
}

}  // namespace

int ListArcHeaders(const Job& job, Listing& listing) {
  std::vector<ArcHeader> headers;
  uint64_t end = 0;
  const bool whole = WalkArcHeaders(job.bytes, headers, end);
  if (!whole) {
    Say(Format(kNotToTheEnd, std::to_string(end), std::to_string(job.bytes.size())));
    return kDamaged;
  }
  if (int code = SettleTail(job, end, HoldsArcHeader(job.bytes, end), listing)) return code;
  long index = 0;
  for (const ArcHeader& h : headers) {
    Member m;
    const bool separated = h.folder.empty() || h.folder.back() == '\\' || h.folder.back() == '/';
    m.path = h.folder + (separated ? "" : "\\") + h.name;
    // The folder a PAK path record names, in the form the backend is given it.
    for (const std::string& part : NamingParts(h.folder)) m.backendDir += (m.backendDir.empty() ? "" : "/") + part;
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
  // unar writes each member under the name it lists, below the folder it is given for it: one
  // numbered folder for each folder the path records name (unar takes no path that is not UTF-8).
  std::vector<std::string> folders;
  for (size_t i = 0; i < own.members.size(); ++i) {
    Member& m = listing.members[i];
    m.name = own.members[i].name;
    m.path = own.members[i].path;
    const std::string& folder = own.members[i].backendDir;
    m.backendDir.clear();
    if (folder.empty()) continue;
    const auto it = std::find(folders.begin(), folders.end(), folder);
    m.backendDir = std::to_string(it - folders.begin() + 1);
    if (it == folders.end()) folders.push_back(folder);
    m.listedPath = m.backendDir + "/" + m.listedPath;
  }
  listing.tail = own.tail;
  return kDone;
}

namespace {

// A packed DOS date and time (date in the high word) as seconds since 1970, read as UTC, the zone the
// backends run in.
int64_t SecondsOfDosTime(uint32_t packed) {
  struct tm t {};
  t.tm_year = 80 + int(packed >> 25);
  t.tm_mon = int((packed >> 21) & 15) - 1;
  t.tm_mday = int((packed >> 16) & 31);
  t.tm_hour = int((packed >> 11) & 31);
  t.tm_min = int((packed >> 5) & 63);
  t.tm_sec = int(packed & 31) * 2;
  return int64_t(timegm(&t));
}

}  // namespace

int ListLzhHeaders(const Job& job, Listing& listing) {
  std::vector<LzhHeader> headers;
  uint64_t end = 0;
  const LzhWalk walk = WalkLzhHeaders(job.bytes, headers, end);
  if (walk == LzhWalk::kNotLzh) {
    Say(kNotLzh);
    return kDamaged;
  }
  if (walk == LzhWalk::kDamaged) {
    Say(Format(kBadLzhHeader, std::to_string(end)));
    return kDamaged;
  }
  // A header whose size byte was lost reads as the end marker: the search starts at that byte.
  if (int code = SettleTail(job, end, HoldsLzhHeader(job.bytes, end > 0 ? end - 1 : 0), listing)) return code;
  listing.format = "LZH";
  long index = 0;
  for (const LzhHeader& h : headers) {
    Member m;
    m.path = h.path;
    m.name = m.listedName = FlatName(h.path);
    m.isDirectory = h.isDirectory;
    m.isLink = h.isLink;
    m.linkTarget = h.linkTarget;
    m.index = index++;
    m.size = h.isDirectory || h.isLink ? 0 : h.size;
    m.dataOffset = int64_t(h.dataOffset);
    m.dataLength = int64_t(h.dataLength);
    if (h.isDirectory) m.mtime = h.unixTime >= 0 ? h.unixTime : SecondsOfDosTime(h.dosTime);
    listing.members.push_back(m);
  }
  return kDone;
}

// ---- Checks of the archive ------------------------------------------------------------------------

int CheckZooChain(const Job& job, Listing& listing) {
  std::vector<ZooEntry> entries;
  uint64_t end = 0;
  if (!WalkZooChain(job.bytes, entries, end) || entries.size() != listing.members.size()) {
    Say(Format(kNotToTheEnd, std::to_string(end), std::to_string(job.bytes.size())));
    return kDamaged;
  }
  // lsar lists the entries in chain order; the stored bytes come from the chain.
  for (size_t i = 0; i < entries.size(); ++i) {
    Member& m = listing.members[i];
    m.name = entries[i].name;
    if (m.generation > 0) m.name += ";" + std::to_string(m.generation);
    m.path = entries[i].dir.empty() ? m.name : entries[i].dir + "/" + m.name;
  }
  return SettleTail(job, end, HoldsZooEntry(job.bytes, end), listing);
}

std::string FlatName(const std::string& storedPath) {
  const size_t cut = storedPath.find_last_of("/\\");
  return cut == std::string::npos ? storedPath : storedPath.substr(cut + 1);
}

int CheckListing(Listing& listing, bool skipDeleted, bool keepsFolders, size_t& fileCount) {
  fileCount = 0;
  listing.placed.clear();
  // Every path of the tree by its upper-case form: its stored bytes and kind, so that two paths equal
  // without regard to case, or a file and a folder of one name, are found wherever they meet.
  std::map<std::string, std::pair<std::string, char>> seen;
  auto place = [&](char kind, const std::string& path, long member) -> int {
    const std::string key = dos::UpperCase(path);
    const auto it = seen.find(key);
    if (it != seen.end()) {
      if (kind == 'D' && it->second.second == 'D' && it->second.first == path) return kDone;
      Say(Format(kind != it->second.second && (kind == 'D' || it->second.second == 'D') ? kRefusedFileAndFolder
                                                                                           : kRefusedSameName,
                 path));
      return int(kRefused);
    }
    seen[key] = {path, kind};
    listing.placed.push_back({kind, path, member});
    return int(kDone);
  };
  for (size_t i = 0; i < listing.members.size(); ++i) {
    const Member& m = listing.members[i];
    if (skipDeleted && m.isDeleted) continue;
    if (m.isLink && (!keepsFolders || m.linkTarget.empty())) {
      Say(Format(kRefusedLink, m.path));
      return kRefused;
    }
    const std::vector<std::string> parts = NamingParts(m.path);
    // Only a clean relative path keeps its folders: one that is absolute or climbs with ".." lands
    // flat when it names no folder, else the archive is refused.
    const bool clean = keepsFolders && !ClimbsOrIsAbsolute(m.path);
    if (m.isDirectory && parts.empty()) continue;  // "." or "/" names no folder
    if ((m.isDirectory || parts.size() > 1) && !clean) {
      Say(Format(keepsFolders ? kRefusedLeaves : m.isDirectory ? kRefusedFolder : kRefusedInFolder, m.path));
      return kRefused;
    }
    for (size_t p = 0; p + 1 < parts.size(); ++p)
      if (!IsDosFileName(parts[p])) {
        Say(Format(kRefusedDosName, parts[p]));
        return kRefused;
      }
    const std::string last = m.isDirectory || parts.size() > 1 ? parts.back() : m.name;
    if (!IsDosFileName(last)) {
      Say(Format(kRefusedDosName, last));
      return kRefused;
    }
    // The folders above it, parents first, then the member itself.
    std::string path;
    for (size_t p = 0; p + 1 < parts.size(); ++p) {
      path += (p ? "/" : "") + parts[p];
      if (int code = place('D', path, -1)) return code;
    }
    path += (path.empty() ? "" : "/") + last;
    if (int code = place(m.isDirectory ? 'D' : m.isLink ? 'L' : 'F', path, long(i))) return code;
    if (!m.isDirectory) ++fileCount;
  }
  // A folder that its directory entry names after its contents still carries that entry's date.
  for (Placed& p : listing.placed)
    if (p.kind == 'D' && p.member < 0)
      for (size_t i = 0; i < listing.members.size(); ++i) {
        const Member& m = listing.members[i];
        if (m.isDirectory && !(skipDeleted && m.isDeleted) && NamingParts(m.path).size() > 0 &&
            dos::UpperCase(m.path) == dos::UpperCase(p.path))
          p.member = long(i);
      }
  // A flat tree without a tail (the record's first form) is listed by name, as the files of a folder
  // are; any other keeps the archive's order.
  if (!KeepsFolders(listing) && listing.tail == 0)
    std::sort(listing.placed.begin(), listing.placed.end(), [](const Placed& a, const Placed& b) {
      const std::string ua = dos::UpperCase(a.path), ub = dos::UpperCase(b.path);
      return ua != ub ? ua < ub : a.path < b.path;
    });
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
  child.env = {{"TZ", "UTC"}, {"LC_ALL", "C.UTF-8"}};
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

int MakeFoldersBelow(const Job& job, const std::string& relative) {
  std::string path = job.extractDir;
  for (const std::string& part : NamingParts(relative)) {
    path += "/" + part;
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
      const int error = errno;
      Say(IsNoSpace(error) ? DiskFullText("the files of " + job.archive) : Format(kPrivateDirFailed, std::strerror(error)));
      return IsNoSpace(error) ? kDiskFull : kCouldNotWork;
    }
  }
  return kDone;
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
