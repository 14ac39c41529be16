// The extracting stand-ins' shared work (see extract.h for the exit codes).
#include "extract.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "json.h"
#include "platform_services.h"

namespace extract {

namespace {

// ---- Texts ----------------------------------------------------------------------------------------
const char* const kExtracting = "Extracting: ";
const char* const kArchiveNotFound = "Archive not found: ";
const char* const kBackendMissing = "Cannot work: the program %s is not installed (Debian package %s)";
const char* const kBackendNoStart = "Cannot work: %s could not be started (DOS error %d)";
const char* const kBackendAbnormal = "Cannot work: %s ended abnormally (a crash, or past its time limit)";
const char* const kPrivateDirFailed = "Cannot work: no private directory can be made here (%s)";
const char* const kRefusedLink = "Refused: %s is a link or a special file, not a regular file";
const char* const kRefusedSameName = "Refused: two members are named %s (case aside)";
const char* const kRefusedCount = "Refused: the archive lists %zu file(s), %zu were extracted";
const char* const kRefusedDosName = "Refused: \"%s\" cannot be a DOS file name";
const char* const kRefusedExists = "Refused: %s exists in this directory already";
const char* const kMoveFailed = "Cannot work: %s cannot be moved into this directory (%s)";

// A backend that has not ended after this long is killed.
constexpr int kBackendTimeLimitSeconds = 120;

// The Debian package that brings each backend, for the message when it is missing.
std::string PackageOf(const std::string& tool) {
  return tool == "lsar" ? "unar" : tool;
}

std::string g_privateDir;   // empty until made
bool g_interrupted = false;

std::string Format(const char* pattern, const std::string& a, const std::string& b = "") {
  char buffer[2048];
  std::snprintf(buffer, sizeof buffer, pattern, a.c_str(), b.c_str());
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

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A name DOS can hold as a file of the current directory: not empty, not "." or "..", no "\" and no
// character below 32 (the directory search does not return such names, so the member would be lost).
bool IsDosFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c < 32 || c == '\\') return false;
  return true;
}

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

}  // namespace

// ---- Start ----------------------------------------------------------------------------------------

void Start(int argc, char** argv) {
  dos::InitPlatform(argc, argv);
  dos::EnableBreakChecking();
}

bool ParseParameters(const std::vector<std::string>& pattern, std::string& archiveDosPath) {
  if (dos::ParamCount() != int(pattern.size())) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const std::string word = dos::ParamStr(int(i) + 1);
    if (pattern[i] == "ARCHIVE") archiveDosPath = word;
    else if (!dos::EqualNoCase(word, pattern[i])) return false;
  }
  return !archiveDosPath.empty();
}

int FindArchive(const std::string& archiveDosPath, std::string& archiveHostPath) {
  const auto host = dos::HostPath(dos::NormalizeSlashes(archiveDosPath));
  struct stat st;
  if (!host || stat(host->c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(host->c_str(), R_OK) != 0) {
    Say(kArchiveNotFound + archiveDosPath);
    return kNotFound;
  }
  // An absolute path, so that no backend can take the name for an option.
  archiveHostPath = (*host)[0] == '/' ? *host : CurrentHostDir() + "/" + *host;
  return kDone;
}

// ---- Private directory ----------------------------------------------------------------------------

int MakePrivateDir(std::string& extractDir) {
  std::string pattern = CurrentHostDir() + "/.extract-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    Say(Format(kPrivateDirFailed, std::strerror(errno)));
    return kCouldNotWork;
  }
  g_privateDir = pattern;
  extractDir = g_privateDir + "/files";
  if (mkdir(extractDir.c_str(), 0700) != 0) {
    Say(Format(kPrivateDirFailed, std::strerror(errno)));
    return kCouldNotWork;
  }
  return kDone;
}

std::string ScratchFile(const std::string& name) { return g_privateDir + "/" + name; }

// ---- Backends -------------------------------------------------------------------------------------

int RunBackend(const std::string& tool, const std::vector<std::string>& args, const std::string& hostCwd,
               const std::string& outputFile) {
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
  if (outputFile.empty()) child.redirections.push_back({1, Kind::Null, "", -1});
  else child.redirections.push_back({1, Kind::WriteFile, outputFile, -1});
  child.redirections.push_back({2, Kind::Null, "", -1});

  const dos::ChildResult result = dos::Spawn(child);
  if (result.execStatus != 0) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, kBackendNoStart, tool.c_str(), int(result.execStatus));
    Say(buffer);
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

int ListWithLsar(const std::string& archiveHostPath, const std::string& expectedFormat, Listing& listing) {
  const std::string out = ScratchFile("listing.json");
  const int code = RunBackend("lsar", {"-j", "-nr", "--", archiveHostPath}, "", out);
  if (code == kCouldNotWork) return code;
  JsonValue root;
  const bool parsed = ParseJson(ReadWholeFile(out), root);
  std::remove(out.c_str());
  listing.format = root.TextOf("lsarFormatName");
  if (code != kDone || !parsed || !dos::EqualNoCase(listing.format, expectedFormat)) return kDamaged;
  if (const JsonValue* contents = root.Field("lsarContents")) {
    for (const JsonValue& item : contents->items) {
      Member m;
      m.name = item.TextOf("XADFileName");
      m.isDirectory = item.NumberOf("XADIsDirectory", 0) != 0;
      m.isLink = item.NumberOf("XADIsLink", 0) != 0;
      m.isDeleted = item.NumberOf("ZooIsDeleted", 0) != 0;
      m.index = long(item.NumberOf("XADIndex", -1));
      listing.members.push_back(m);
    }
  }
  return kDone;
}

int ListWithNomarch(const std::string& archiveHostPath, Listing& listing) {
  const std::string out = ScratchFile("listing.txt");
  const int code = RunBackend("nomarch", {"-lU", "--", archiveHostPath}, "", out);
  if (code != kDone) return code;
  // One line per member: the name padded with blanks, a tab, the size and the date.
  std::istringstream lines(ReadWholeFile(out));
  std::remove(out.c_str());
  std::string line;
  long index = 0;
  while (std::getline(lines, line)) {
    std::string name = line.substr(0, line.find('\t'));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.empty()) continue;
    Member m;
    m.name = name;
    m.index = index++;
    listing.members.push_back(m);
  }
  return kDone;
}

// ---- Checks and the move --------------------------------------------------------------------------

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
      Say(Format(kRefusedLink, m.name));
      return kRefused;
    }
    if (m.isDirectory) continue;
    const std::string flat = FlatName(m.name);
    for (const auto& other : seen)
      if (dos::EqualNoCase(other, flat)) {
        Say(Format(kRefusedSameName, flat));
        return kRefused;
      }
    seen.push_back(flat);
    ++fileCount;
  }
  return kDone;
}

int CollectExtracted(const std::string& extractDir, std::vector<Extracted>& files) {
  std::string refused;
  CollectBelow(extractDir, files, refused);
  if (!refused.empty()) {
    Say(Format(kRefusedLink, refused));
    return kRefused;
  }
  std::sort(files.begin(), files.end(), [](const Extracted& a, const Extracted& b) {
    const std::string ua = dos::UpperCase(a.name), ub = dos::UpperCase(b.name);
    return ua != ub ? ua < ub : a.name < b.name;
  });
  return kDone;
}

int MoveIntoCurrentDir(const std::vector<Extracted>& files, size_t expectedCount) {
  if (files.size() != expectedCount) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, kRefusedCount, expectedCount, files.size());
    Say(buffer);
    return kRefused;
  }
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
  if (dos::BreakPressed()) {
    g_interrupted = true;
    Finish(kCouldNotWork);
  }
  // A rename within one file system: the data and the member's date stay as the backend wrote them.
  // RENAME_NOREPLACE keeps a file that appeared meanwhile; what was moved is taken back on a failure.
  std::vector<std::string> moved;
  for (const Extracted& file : files) {
    const std::string target = here + "/" + file.name;
    if (renameat2(AT_FDCWD, file.hostPath.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
      Say(Format(kMoveFailed, file.name, std::strerror(errno)));
      for (const auto& path : moved) unlink(path.c_str());
      return kCouldNotWork;
    }
    moved.push_back(target);
  }
  for (const Extracted& file : files) Say(kExtracting + file.name);
  return kDone;
}

// ---- End ------------------------------------------------------------------------------------------

void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

Job BeginJob(int argc, char** argv, const std::vector<std::string>& pattern, const char* usage) {
  Start(argc, argv);
  Job job;
  if (!ParseParameters(pattern, job.archive)) {
    Say(usage);
    Finish(kBadParameters);
  }
  if (int code = FindArchive(job.archive, job.host)) Finish(code);
  if (int code = MakePrivateDir(job.extractDir)) Finish(code);
  return job;
}

void EndJob(const Job& job, int code, const char* damagedText, const Listing& listing, size_t fileCount,
            const Rename& rename) {
  if (code == kDamaged) Say(damagedText + job.archive);
  if (code != kDone) Finish(code);
  std::vector<Extracted> files;
  if (int collected = CollectExtracted(job.extractDir, files)) Finish(collected);
  if (rename) rename(files, listing);
  Finish(MoveIntoCurrentDir(files, fileCount));
}

void Finish(int code) {
  if (!g_privateDir.empty()) RemoveTree(g_privateDir);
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
