// The program search.
#include "program_search.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "drives.h"
#include "environment.h"
#include "platform_internal.h"
#include "process_internal.h"

namespace dos {
namespace {

bool IsRegularFile(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string JoinHost(const std::string& dir, const std::string& name) {
  return dir + (!dir.empty() && dir.back() == '/' ? "" : "/") + name;
}

// The regular file named exactly so in a host directory, else the first (in byte order) entry equal to
// the name without regard to case, found in one scan of the directory for both names given (the
// second may be empty: none).
void NamesIn(const std::string& hostDir, const std::string& first, const std::string& second,
             std::string& firstFound, std::string& secondFound) {
  firstFound.clear();
  secondFound.clear();
  DIR* d = opendir(hostDir.c_str());
  if (d == nullptr) return;
  while (struct dirent* e = readdir(d)) {
    auto consider = [&](const std::string& name, std::string& best) {
      if (name.empty() || !EqualNoCase(e->d_name, name)) return;
      if (!best.empty() && std::strcmp(e->d_name, best.c_str()) >= 0) return;
      if (IsRegularFile(JoinHost(hostDir, e->d_name))) best = e->d_name;
    };
    consider(first, firstFound);
    consider(second, secondFound);
  }
  closedir(d);
}

// True when the DOS candidate names a program by the ProgramFileIn rule.
bool ProgramExists(const std::string& dosCandidate) {
  std::string host;
  return internal::ResolveProgram(dosCandidate, host) == kOk;
}

// The entries of the DOS PATH in order, each ending in "\\"; empty entries left out.
std::vector<std::string> DosPathEntries() {
  std::vector<std::string> entries;
  const std::string path = GetEnv("PATH");
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find(';', start);
    if (end == std::string::npos) end = path.size();
    std::string entry = path.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;
    if (entry.back() != '\\') entry += '\\';
    entries.push_back(entry);
  }
  return entries;
}

// True when the DOS path names its directory from a root ("\X", "C:\X"), not from a current one.
bool IsAbsoluteDos(const std::string& name) {
  const std::string n = NormalizeSlashes(name);
  return (!n.empty() && n[0] == '\\') || (n.size() >= 3 && n[1] == ':' && n[2] == '\\');
}

// True when the current directory is the running program's own directory: the same host directory
// (device and inode), however either is named.
bool CurrentDirIsProgramDir() {
  internal::Resolved here;
  if (!internal::Resolve(CurrentDir(), here)) return false;
  const std::string self = ProgramHostPath();
  const size_t slash = self.rfind('/');
  if (slash == std::string::npos) return false;
  const std::string dir = slash == 0 ? "/" : self.substr(0, slash);
  struct stat a, b;
  return stat(here.host.c_str(), &a) == 0 && stat(dir.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

bool IsBareName(const std::string& name) { return name.find_first_of("\\/:") == std::string::npos; }

}  // namespace

int16_t internal::ResolveProgram(const std::string& dosName, std::string& hostFile) {
  const std::string name = NormalizeSlashes(dosName);
  internal::Resolved dir;
  if (!internal::Resolve(DirectoryPart(name), dir)) return kPathNotFound;
  if (!IsDirectory(dir.host)) {
    internal::NoteHostFailure(dir.host, ENOENT, "find programs in");
    return kPathNotFound;
  }
  hostFile = ProgramFileIn(dir.host, NamePart(name));
  if (!hostFile.empty()) return kOk;
  const std::string asNamed = JoinHost(dir.host, NamePart(name));
  const bool directory = IsDirectory(asNamed);
  internal::NoteHostFailure(asNamed, directory ? EISDIR : ENOENT, "start");
  return directory ? kAccessDenied : kFileNotFound;
}

int16_t internal::ResolveShellProgram(const std::string& program, bool searchPath, std::string& hostFile) {
  int16_t rc = ResolveProgram(program, hostFile);
  if (rc == kFileNotFound && searchPath && IsBareName(program)) {
    for (const std::string& entry : DosPathEntries())
      if (ResolveProgram(entry + program, hostFile) == kOk) return kOk;
  }
  return rc;
}

std::string ProgramFileIn(const std::string& hostDir, const std::string& name) {
  if (name.empty()) return "";
  if (IsRegularFile(JoinHost(hostDir, name))) return JoinHost(hostDir, name);
  // Then the name without regard to case; then, for a .EXE or .COM, the name without its extension,
  // exact and then without regard to case. One scan of the directory serves both.
  const std::string ext = ExtensionOf(name);
  const std::string stem = ext == "EXE" || ext == "COM" ? name.substr(0, name.rfind('.')) : "";
  std::string named, stemNamed;
  NamesIn(hostDir, name, stem, named, stemNamed);
  if (!named.empty()) return JoinHost(hostDir, named);
  if (stem.empty()) return "";
  if (IsRegularFile(JoinHost(hostDir, stem))) return JoinHost(hostDir, stem);
  return stemNamed.empty() ? "" : JoinHost(hostDir, stemNamed);
}

bool FindProgram(const std::string& name, std::string& startName) {
  const internal::QuestionScope question;
  startName = name;
  if (name.empty()) return false;
  // The current directory holds the user's archives: a program found among them (a downloaded
  // collection with an executable "pkunzip") must never run in place of the tools. So it is
  // searched only when it is the programs' own directory.
  if ((IsAbsoluteDos(name) || CurrentDirIsProgramDir()) && ProgramExists(name)) return true;
  if (DosVersion() >= 0x0300) {
    const std::string self = ParamStr(0);
    const size_t slash = self.rfind('\\');
    std::string dir = slash == std::string::npos ? self : self.substr(0, slash);
    const std::string candidate = dir + "\\" + name;
    if (ProgramExists(candidate)) {
      startName = candidate;
      return true;
    }
  }
  for (const std::string& entry : DosPathEntries()) {
    if (ProgramExists(entry + name)) {
      startName = entry + name;
      return true;
    }
  }
  return false;
}

std::string FindHostExecutable(const std::string& name) {
  auto executable = [](const std::string& path) {
    return IsRegularFile(path) && access(path.c_str(), X_OK) == 0;
  };
  if (name.empty()) return "";
  if (name.find('/') != std::string::npos) return executable(name) ? name : "";
  const char* value = std::getenv("PATH");
  const std::string path = value ? value : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string dir = path.substr(start, end - start);
    start = end + 1;
    if (dir.empty()) continue;  // an empty entry (the working directory) is not searched
    const std::string candidate = JoinHost(dir, name);
    if (executable(candidate)) return candidate;
  }
  return "";
}

}  // namespace dos
