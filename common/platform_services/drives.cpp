// Drives and paths: the drive map, one current directory per drive, DOS path resolution and the
// kit's path-text routines.
#include "drives.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "platform_internal.h"

namespace dos {
namespace {

// One slot of the drive map. The current directory is kept as components in the host's own
// spelling, so joining them to the root gives a host path without another lookup; an empty list
// means the drive's root.
struct Drive {
  bool mapped = false;
  bool automatic = false;         // added for "/" because no entry of the map names it
  std::string root;               // canonical host directory
  std::vector<std::string> cur;   // host components of the current directory below the root
};

// Indexed by letter, A at 0 to Z at 25; a slot counts only while its mapped flag is set.
Drive gDrives[26];
// Index of the current drive, or -1 while there is none; code that indexes gDrives with it has to
// test for that first.
int gCurrent = -1;
bool gInitialized = false;

// Held resolutions by the DOS path's text: how many holds, and the resolution once one was made.
struct HeldResolution {
  int holds = 0;
  bool known = false;
  internal::Resolved resolved;
};
// The key is the exact text passed in, so "A/B" and "A\B" are separate entries. The whole table,
// holds included, is emptied whenever the map or the current directory is set, because a relative
// path then means another place.
std::unordered_map<std::string, HeldResolution> gHeld;

int DriveIndex(char letter) {
  if (letter >= 'a' && letter <= 'z') return letter - 'a';
  if (letter >= 'A' && letter <= 'Z') return letter - 'A';
  return -1;
}

std::vector<std::string> SplitOn(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (c == separator) {
      // Empty parts are dropped, so leading, trailing and doubled separators make no difference:
      // "\A\\B\" gives A and B.
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

std::string JoinHost(const std::string& root, const std::vector<std::string>& comps) {
  std::string host = root;
  for (const std::string& c : comps) {
    // A root of "/" already ends in a slash: "/" with A gives "/A", while "/srv" with A gives
    // "/srv/A".
    if (host.empty() || host.back() != '/') host += '/';
    host += c;
  }
  return host;
}

// The host name of one component in a host directory: the exact name when it exists, else the first
// (in byte order) name equal to it without regard to case, else the component as written.
std::string MatchComponent(const std::string& dir, const std::string& comp) {
  struct stat st;
  const std::string exact = JoinHost(dir, {comp});
  // lstat rather than stat, so a symbolic link whose target is missing still counts as an existing
  // name.
  if (lstat(exact.c_str(), &st) == 0) return comp;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return comp;
  std::string best;
  bool found = false;
  while (struct dirent* e = readdir(d)) {
    // readdir promises no order, so the smallest name is kept; with "Readme" and "readme" present,
    // "README" finds "Readme" every time.
    if (EqualNoCase(e->d_name, comp) && (!found || std::strcmp(e->d_name, best.c_str()) < 0)) {
      best = e->d_name;
      found = true;
    }
  }
  closedir(d);
  return found ? best : comp;
}

// Lexical normalisation of an absolute host path into components ("." dropped, ".." pops).
std::vector<std::string> HostComponents(const std::string& path) {
  std::vector<std::string> comps;
  for (const std::string& c : SplitOn(path, '/')) {
    if (c == ".") continue;
    if (c == "..") {
      // At the host root there is nothing to pop, so "/.." stays "/".
      if (!comps.empty()) comps.pop_back();
      continue;
    }
    comps.push_back(c);
  }
  return comps;
}

// The drive whose root is the longest leading match of the host components; -1 when none.
int DriveOfHost(const std::vector<std::string>& comps, size_t& rootLength) {
  int best = -1;
  size_t bestLength = 0;
  for (int i = 0; i < 26; ++i) {
    if (!gDrives[i].mapped) continue;
    const std::vector<std::string> root = HostComponents(gDrives[i].root);
    // Whole components are compared, not text, so a root of /home does not claim /home2.
    if (root.size() > comps.size()) continue;
    bool match = true;
    for (size_t k = 0; k < root.size() && match; ++k) match = root[k] == comps[k];
    // The test for best < 0 lets a root of "/", which has no components, match at all. Of two
    // drives with the same root the lower letter wins, since a later one must be strictly longer.
    if (match && (best < 0 || root.size() > bestLength)) {
      best = i;
      bestLength = root.size();
    }
  }
  rootLength = bestLength;
  return best;
}

bool IsDirectory(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Keeps the host working directory on the current drive's current directory, so children start there.
void SyncHostCwd() {
  // Held resolutions go first, even with no current drive, because they may have been built on the
  // previous current directory.
  gHeld.clear();
  if (gCurrent < 0) return;
  const std::string host = JoinHost(gDrives[gCurrent].root, gDrives[gCurrent].cur);
  if (chdir(host.c_str()) != 0) {
    // The directory went away: fall back to the drive root, as the nearest place that exists.
    if (chdir(gDrives[gCurrent].root.c_str()) == 0) gDrives[gCurrent].cur.clear();
  }
}

bool Fail(const std::string& message) {
  std::fprintf(stderr, "MORVANE_DRIVES: %s\n", message.c_str());
  return false;
}

}  // namespace

namespace internal {

void EnsureDrives() {
  if (!gInitialized) InitDrives();
}

bool Resolve(const std::string& dosPath, Resolved& out) {
  EnsureDrives();
  HeldResolution* held = nullptr;
  if (!gHeld.empty()) {
    const auto found = gHeld.find(dosPath);
    if (found != gHeld.end()) {
      // The entry is remembered even when it has no answer yet, so that the result worked out
      // below can be stored in it.
      held = &found->second;
      if (held->known) {
        out = held->resolved;
        return true;
      }
    }
  }
  const std::string path = NormalizeSlashes(dosPath);
  // Without a letter the path belongs to the current drive. Failure means only that the drive is
  // missing or not mapped; whether the file or directory exists is left to the caller.
  int drive = gCurrent;
  size_t pos = 0;
  if (path.size() >= 2 && path[1] == ':') {
    drive = DriveIndex(path[0]);
    if (drive < 0) return false;
    pos = 2;
  }
  if (drive < 0 || !gDrives[drive].mapped) return false;
  const std::string rest = path.substr(pos);
  std::vector<std::string> comps;
  // A path that does not start with a backslash continues from that drive's own current directory,
  // so "D:X" depends on where D stands, not on the current drive.
  if (rest.empty() || rest[0] != '\\') comps = gDrives[drive].cur;
  for (const std::string& c : SplitOn(rest, '\\')) {
    if (c == ".") continue;
    if (c == "..") {
      // ".." is taken off the component list and never reaches the host, so it leaves a symbolic
      // link by the way it was entered, and at the drive root it does nothing.
      if (!comps.empty()) comps.pop_back();
      continue;
    }
    // Components are matched from left to right, since each is looked up in the directory the
    // earlier ones led to. A name that does not exist keeps its typed spelling, which lets a new
    // file or directory be created through the same call.
    comps.push_back(MatchComponent(JoinHost(gDrives[drive].root, comps), c));
  }
  out.drive = drive;
  out.comps = comps;
  out.host = JoinHost(gDrives[drive].root, comps);
  // Only a successful resolution is stored. From then on it is returned without looking at the
  // disk, even if names in the directories change.
  if (held != nullptr) {
    held->resolved = out;
    held->known = true;
  }
  return true;
}

std::vector<std::string> CurrentHostDirs() {
  std::vector<std::string> dirs;
  for (const Drive& d : gDrives)
    if (d.mapped) dirs.push_back(JoinHost(d.root, d.cur));
  return dirs;
}

std::string RootOf(int drive) { return drive >= 0 && drive < 26 ? gDrives[drive].root : ""; }

}  // namespace internal

// ---- The drive map --------------------------------------------------------------------------------

bool InitDrives() {
  // Everything tied to the old map is dropped before a new one is read, so this can be called
  // again to reread the environment.
  gHeld.clear();
  internal::ForgetPrograms();  // programs remembered by DOS name belong to the old map
  internal::ForgetProgramName();
  for (Drive& d : gDrives) d = Drive{};
  gCurrent = -1;
  // Set before the map is parsed, so EnsureDrives does not parse a faulty map again at each call.
  gInitialized = true;
  const char* value = std::getenv("MORVANE_DRIVES");
  const std::string map = value ? value : "";
  std::vector<std::string> entries = SplitOn(map, ';');
  if (entries.empty()) entries.push_back("C=/");
  bool rootMapped = false;
  for (const std::string& entry : entries) {
    const size_t eq = entry.find('=');
    // The equals sign must be the second character, so "CD=/x" is refused. When there is none,
    // drive is -1 and the next test stops before it uses eq.
    const int drive = eq == 1 ? DriveIndex(entry[0]) : -1;
    if (drive < 0 || eq + 1 >= entry.size())
      return Fail("\"" + entry + "\" is not of the form LETTER=DIRECTORY");
    if (gDrives[drive].mapped) return Fail("drive " + entry.substr(0, 1) + " is mapped twice");
    char canonical[PATH_MAX];
    const std::string dir = entry.substr(eq + 1);
    // The root is stored with its symbolic links resolved, because DriveOfHost compares it
    // component by component with paths from getcwd and realpath.
    if (realpath(dir.c_str(), canonical) == nullptr || !IsDirectory(canonical))
      return Fail("\"" + dir + "\" is not a directory");
    gDrives[drive].mapped = true;
    gDrives[drive].root = canonical;
    if (gDrives[drive].root == "/") rootMapped = true;
  }
  if (!rootMapped) {
    // The search runs from Z downwards, so the added drive takes the highest free letter. If all
    // 26 are mapped, none is added.
    for (int i = 25; i >= 0; --i) {
      if (!gDrives[i].mapped) {
        gDrives[i].mapped = true;
        gDrives[i].automatic = true;
        gDrives[i].root = "/";
        break;
      }
    }
  }
  char cwd[PATH_MAX];
  size_t rootLength = 0;
  if (getcwd(cwd, sizeof cwd) != nullptr) {
    const std::vector<std::string> comps = HostComponents(cwd);
    gCurrent = DriveOfHost(comps, rootLength);
    // What lies below the root becomes the current directory: root /srv/data and working directory
    // /srv/data/a/b give a rootLength of 2 and the components a and b. The process is already
    // there, so no chdir is needed.
    if (gCurrent >= 0) gDrives[gCurrent].cur.assign(comps.begin() + long(rootLength), comps.end());
  }
  if (gCurrent < 0) {
    // Reached when the working directory is unknown or under no drive; the first mapped drive is
    // taken and the process moved to its root.
    for (int i = 0; i < 26 && gCurrent < 0; ++i)
      if (gDrives[i].mapped) gCurrent = i;
    SyncHostCwd();
  }
  return true;
}

bool DriveExists(char letter) {
  internal::EnsureDrives();
  const int i = DriveIndex(letter);
  return i >= 0 && gDrives[i].mapped;
}

std::optional<std::string> DriveRoot(char letter) {
  if (!DriveExists(letter)) return std::nullopt;
  // DriveExists has already set up the map and checked the letter, so the index is valid here.
  return gDrives[DriveIndex(letter)].root;
}

// ---- Current drive and directories ----------------------------------------------------------------

char CurrentDrive() {
  internal::EnsureDrives();
  return gCurrent < 0 ? 'C' : char('A' + gCurrent);
}

std::string CurrentDir() { return CurrentDirOf(0); }

std::string CurrentDirOf(char letter) {
  internal::EnsureDrives();
  // Letter 0 stands for the current drive. The result is empty for a drive that is not mapped.
  const int i = letter == 0 ? gCurrent : DriveIndex(letter);
  if (i < 0 || !gDrives[i].mapped) return "";
  std::string dir = std::string(1, char('A' + i)) + ":";
  // A root keeps its backslash, as "C:\", while a deeper directory has none at its end, as "C:\A";
  // code that appends a name has to look at the last character.
  if (gDrives[i].cur.empty()) return dir + "\\";
  for (const std::string& c : gDrives[i].cur) dir += "\\" + c;
  return dir;
}

bool SelectDrive(char letter) {
  if (!DriveExists(letter)) return false;
  // The drive returns to the directory it was last left in, since each slot keeps its own;
  // SyncHostCwd then moves the process there.
  gCurrent = DriveIndex(letter);
  SyncHostCwd();
  return true;
}

IoResult ChangeDir(const std::string& path) {
  internal::EnsureDrives();
  // An empty path succeeds and changes nothing.
  if (path.empty()) return kOk;
  const std::string p = NormalizeSlashes(path);
  if (p.size() >= 2 && p[1] == ':' && !DriveExists(p[0])) return kInvalidDrive;
  internal::Resolved r;
  if (!internal::Resolve(p, r)) return kInvalidDrive;
  struct stat st;
  const int found = stat(r.host.c_str(), &st);
  if (found != 0 || !S_ISDIR(st.st_mode)) {
    internal::NoteHostFailure(r.host, found != 0 ? errno : ENOTDIR, "enter");
    return kPathNotFound;
  }
  // Tested before any state changes: otherwise the chdir in SyncHostCwd would fail and drop to the
  // drive root while this call still reported success.
  if (access(r.host.c_str(), X_OK) != 0) return internal::ErrnoToDos(errno, r.host, "enter");
  gDrives[r.drive].cur = r.comps;
  // A path with a letter also makes that drive current. Both fields must be set before
  // SyncHostCwd, which reads them to find its target.
  gCurrent = r.drive;
  SyncHostCwd();
  return kOk;
}

// ---- Resolution -----------------------------------------------------------------------------------

std::optional<std::string> HostPath(const std::string& dosPath) {
  internal::Resolved r;
  if (!internal::Resolve(dosPath, r)) return std::nullopt;
  return r.host;
}

// This only counts the hold; the next Resolve with the same text fills in the answer. Each hold is
// meant to be paired with one ForgetResolution.
void HoldResolution(const std::string& dosPath) { ++gHeld[dosPath].holds; }

void ForgetResolution(const std::string& dosPath) {
  const auto found = gHeld.find(dosPath);
  // A missing entry is normal here, since a change of directory or drive may have emptied the
  // table in between.
  if (found != gHeld.end() && --found->second.holds <= 0) gHeld.erase(found);
}

std::string DosPathOfHost(const std::string& hostPath) {
  internal::EnsureDrives();
  std::string absolute = hostPath;
  if (absolute.empty() || absolute[0] != '/') {
    char cwd[PATH_MAX];
    absolute = std::string(getcwd(cwd, sizeof cwd) ? cwd : "/") + "/" + absolute;
  }
  // Symbolic links in the directory part are resolved so that the drive roots (canonical) match;
  // the last component stays as named.
  char canonical[PATH_MAX];
  // A directory is resolved whole, so a link to a directory is named by its target; for anything
  // else only the parent is resolved. If realpath fails, the path is used as written.
  if (IsDirectory(absolute)) {
    if (realpath(absolute.c_str(), canonical) != nullptr) absolute = canonical;
  } else {
    std::vector<std::string> comps = HostComponents(absolute);
    if (!comps.empty()) {
      const std::string last = comps.back();
      comps.pop_back();
      const std::string parent = JoinHost("/", comps);
      if (realpath(parent.c_str(), canonical) != nullptr) absolute = JoinHost(canonical, {last});
    }
  }
  const std::vector<std::string> comps = HostComponents(absolute);
  size_t rootLength = 0;
  const int drive = DriveOfHost(comps, rootLength);
  // An empty result means that no drive's root contains the path.
  if (drive < 0) return "";
  std::string dos = std::string(1, char('A' + drive)) + ":";
  if (rootLength == comps.size()) return dos + "\\";
  for (size_t i = rootLength; i < comps.size(); ++i) dos += "\\" + comps[i];
  return dos;
}

bool ReadsAsHostPath(const std::string& path) {
  internal::EnsureDrives();
  if (path.empty() || path[0] != '/') return false;
  const std::vector<std::string> comps = SplitOn(NormalizeSlashes(path), '\\');
  // A bare "/" has no components and is read as the DOS root.
  if (comps.empty() || comps[0] == "." || comps[0] == "..") return false;
  struct stat st;
  // The first component must exist in the host's root in exactly this case; otherwise the path is
  // taken as DOS text with forward slashes.
  if (lstat(("/" + comps[0]).c_str(), &st) != 0) return false;
  // With the current drive's root at "/" (a user working outside the drives, where the drive added for
  // "/" is current) both readings name the same place: the host reading then names it by the drive
  // that holds it most closely, so that the work files go to the root of a drive the user mapped.
  if (gCurrent >= 0 && gDrives[gCurrent].root == "/") return true;
  // Found (in any case) in the current drive's root: the DOS reading names something that exists,
  // and it keeps working as it always has.
  internal::Resolved r;
  if (!internal::Resolve("\\" + comps[0], r)) return true;
  // With the current drive at /srv, "/home/a" is a host path if /home exists and /srv has no entry
  // called home in any case.
  return lstat(r.host.c_str(), &st) != 0;
}

std::optional<std::string> DosPathOfUserPath(const std::string& path) {
  if (!ReadsAsHostPath(path)) return NormalizeSlashes(path);
  const std::string dos = DosPathOfHost(path);
  if (dos.empty()) return std::nullopt;
  // Only the drive added for "/" holds it while the user mapped drives of their own: the work files
  // and comment files would then go to the host's root, which the user never mapped.
  const int drive = DriveIndex(dos[0]);
  // If the added drive is the current one, the user is already working there and the path is
  // accepted.
  if (drive >= 0 && gDrives[drive].automatic && drive != gCurrent) return std::nullopt;
  return dos;
}

std::string DriveMapText() {
  internal::EnsureDrives();
  std::string map;
  for (int i = 0; i < 26; ++i) {
    if (!gDrives[i].mapped) continue;
    // Drives are listed by letter, for example "C=/srv;Z=/ (added for /)".
    map += (map.empty() ? "" : ";") + std::string(1, char('A' + i)) + "=" + gDrives[i].root;
    if (gDrives[i].automatic) map += " (added for /)";
  }
  return map;
}

std::string OutsideDrivesLine(const std::string& path) {
  std::string line = path + " lies outside the mapped drives (" + DriveMapText() + "): map a drive for it in MORVANE_DRIVES";
  const std::string dos = DosPathOfHost(path);
  if (!dos.empty()) line += ", or name it " + dos;
  return line;
}

bool IsNulDevice(const std::string& dosPath) {
  std::string path = NormalizeSlashes(dosPath);
  // The colon of "NUL:" must go first, because NamePart cuts after the last colon and would return
  // nothing.
  if (!path.empty() && path.back() == ':') path.pop_back();
  std::string name = NamePart(path);
  // The name is cut at its first dot and the directory is ignored, so "C:\X\nul.tar.gz" also
  // counts as the device.
  const size_t dot = name.find('.');
  if (dot != std::string::npos) name = name.substr(0, dot);
  return EqualNoCase(name, "NUL");
}

// ---- Directories ----------------------------------------------------------------------------------

IoResult MakeDir(const std::string& path) {
  internal::Resolved r;
  if (!internal::Resolve(path, r)) return kPathNotFound;
  // No components means the drive root itself, which can be neither made nor removed.
  if (r.comps.empty()) return kAccessDenied;
  if (mkdir(r.host.c_str(), 0777) == 0) return kOk;
  // Saved at once, since later calls may overwrite errno.
  const int err = errno;
  if (err == ENOENT || err == ENOTDIR) internal::NoteHostFailure(r.host, err, "make the directory");
  if (err == ENOENT || err == ENOTDIR) return kPathNotFound;
  return internal::ErrnoToDos(err, r.host, "make the directory");
}

IoResult RemoveDir(const std::string& path) {
  internal::Resolved r;
  if (!internal::Resolve(path, r)) return kPathNotFound;
  if (r.comps.empty()) return kAccessDenied;
  struct stat st;
  // lstat makes a symbolic link to a directory fail here, so the link is not treated as the
  // directory.
  if (lstat(r.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kPathNotFound;
  // The current directory of every mapped drive is protected, not only that of the current one,
  // because each slot would otherwise point at a place that is gone.
  for (const std::string& dir : internal::CurrentHostDirs())
    if (dir == r.host) return kAccessDenied;
  if (rmdir(r.host.c_str()) == 0) return kOk;
  const int err = errno;
  internal::NoteHostFailure(r.host, err, "remove the directory");
  if (err == ENOENT || err == ENOTDIR) return kPathNotFound;
  return kAccessDenied;
}

// ---- Path text ------------------------------------------------------------------------------------

std::string NormalizeSlashes(const std::string& path) {
  std::string out = path;
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

std::string FullPathName(const std::string& name) {
  // This works on text alone: "." and ".." stay in the result and the case of the names is kept.
  // Only the drive letter is raised.
  const std::string n = NormalizeSlashes(name);
  if (n.size() >= 2 && n[1] == ':') {
    const char letter = char(std::toupper(static_cast<unsigned char>(n[0])));
    if (n.size() >= 3 && n[2] == '\\') return std::string(1, letter) + n.substr(1);
    // With D standing in D:\BAR, "d:foo" becomes "D:\BAR\foo". An unmapped drive is treated as
    // standing in its root.
    std::string dir = CurrentDirOf(letter);
    if (dir.empty()) dir = std::string(1, letter) + ":\\";
    if (n.size() == 2) return dir;
    return dir + (dir.back() == '\\' ? "" : "\\") + n.substr(2);
  }
  if (!n.empty() && n[0] == '\\') return std::string(1, CurrentDrive()) + ":" + n;
  const std::string dir = CurrentDir();
  if (n.empty()) return dir;
  return dir + (dir.back() == '\\' ? "" : "\\") + n;
}

std::string DirectoryPart(const std::string& path) {
  // Expects backslashes, so callers normalise first. "C:\A\B" gives "C:\A" and "C:B" gives "C:".
  const size_t p = path.find_last_of("\\:");
  if (p == std::string::npos) return "";
  if (path[p] == ':') return path.substr(0, p + 1);
  // The root keeps its backslash: "C:\B" gives "C:\", because "C:" alone would mean the drive's
  // current directory.
  if (p == 0 || path[p - 1] == ':') return path.substr(0, p + 1);
  return path.substr(0, p);
}

std::string NamePart(const std::string& path) {
  const size_t p = path.find_last_of("\\:");
  return p == std::string::npos ? path : path.substr(p + 1);
}

std::string ForceExtension(const std::string& name, const std::string& ext) {
  const size_t start = name.find_last_of("\\:");
  const size_t dot = name.rfind('.');
  // A dot counts only after the last separator: "A.B\C" with ZIP becomes "A.B\C.ZIP", while
  // "A\C.TXT" becomes "A\C.ZIP".
  if (dot != std::string::npos && (start == std::string::npos || dot > start))
    return name.substr(0, dot + 1) + ext;
  return name + "." + ext;
}

std::string ExtensionOf(const std::string& name) {
  const std::string last = NamePart(name);
  const size_t dot = last.rfind('.');
  // A name without a dot and one that ends in a dot both give an empty extension.
  return dot == std::string::npos ? "" : UpperCase(last.substr(dot + 1));
}

std::string UpperCase(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  // Folding ASCII never changes the length, so names of different lengths cannot be equal.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = char(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace dos
