// Directory search: DOS first/next over a wildcard pattern and an attribute mask.
#include "dir_search.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>

#include "drives.h"
#include "platform_internal.h"

namespace dos {
namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// One part (name or extension) against its pattern part: "*" any run, "?" one character or, once the
// name is used up, nothing. Greedy with a return to the last "*", so no allocation per name.
bool PartMatch(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && (pattern[p] == '?' || Upper(pattern[p]) == Upper(text[t]))) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && (pattern[p] == '*' || pattern[p] == '?')) ++p;
  return p == pattern.size();
}

// Splits a name at its last dot; "." and ".." are all name.
void SplitName(std::string_view name, std::string_view& base, std::string_view& ext) {
  const size_t dot = name.rfind('.');
  if (name == "." || name == ".." || dot == std::string_view::npos) {
    base = name;
    ext = {};
  } else {
    base = name.substr(0, dot);
    ext = name.substr(dot + 1);
  }
}

// Names a DOS path cannot express are not returned.
bool Expressible(const char* name) {
  for (const char* c = name; *c; ++c)
    if (*c == '\\' || static_cast<unsigned char>(*c) < 32) return false;
  return true;
}

// Case-insensitive order, then bytes.
bool NameLess(const char* a, const char* b) {
  const int folded = strcasecmp(a, b);
  if (folded != 0) return folded < 0;
  return std::strcmp(a, b) < 0;
}

// A wildcard split once into its name and extension parts, for matching every name of a directory.
struct Wildcard {
  std::string_view base, ext;
  explicit Wildcard(std::string_view pattern) {
    const size_t dot = pattern.rfind('.');
    base = dot == std::string_view::npos ? pattern : pattern.substr(0, dot);
    ext = dot == std::string_view::npos ? std::string_view() : pattern.substr(dot + 1);
  }
  bool Matches(std::string_view name) const {
    std::string_view nBase, nExt;
    SplitName(name, nBase, nExt);
    return PartMatch(base, nBase) && PartMatch(ext, nExt);
  }
};

}  // namespace

bool WildcardMatch(const std::string& pattern, const std::string& name) { return Wildcard(pattern).Matches(name); }

namespace {

// The offsets of the names in a packed buffer are kept in 32 bits while the names are sorted.
constexpr size_t kMaxNameBytes = 0xFFFFFFFFu;

// Reads the directory once into the search's snapshot: "." and ".." first where the pattern matches
// them (not in a drive root), then every other matching name, sorted. Each name is stored once, in
// the one buffer; the index that sorts them (four bytes a name) lives only while they are sorted.
IoResult ReadSnapshot(DirSearch& search, const std::string& wildcard, bool root) {
  DIR* d = opendir(search.hostDir.c_str());
  if (d == nullptr) {
    const int err = errno;
    internal::NoteHostFailure(search.hostDir, err, "read the directory");
    return err == EACCES ? kAccessDenied : kPathNotFound;
  }
  const Wildcard pattern(wildcard);
  std::string read;
  std::vector<uint32_t> order;
  bool tooMany = false;
  errno = 0;
  for (struct dirent* e; (e = readdir(d)) != nullptr; errno = 0) {
    const char* name = e->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (!Expressible(name) || !pattern.Matches(name)) continue;
    const size_t length = std::strlen(name) + 1;
    if (read.size() + length > kMaxNameBytes) {
      tooMany = true;
      break;
    }
    order.push_back(uint32_t(read.size()));
    read.append(name, length);
  }
  const int readError = errno;  // a folder that could not be read to its end is no snapshot of it
  closedir(d);
  if (tooMany) {
    internal::NoteHostFailure(search.hostDir, "read the directory", "it holds more names than a search can keep");
    return kNotEnoughMemory;
  }
  if (readError != 0) {
    internal::NoteHostFailure(search.hostDir, readError, "read the directory");
    return kAccessDenied;
  }
  const char* base = read.data();
  std::sort(order.begin(), order.end(), [base](uint32_t a, uint32_t b) { return NameLess(base + a, base + b); });
  std::string& names = search.names;
  names.clear();
  names.reserve(read.size() + 5);
  if (!root) {
    for (const char* dot : {".", ".."})
      if (pattern.Matches(dot)) names.append(dot, std::strlen(dot) + 1);
  }
  for (const uint32_t at : order) names.append(base + at, std::strlen(base + at) + 1);
  search.count = order.size();
  return kOk;
}

// From this many names on, each batch's entries are read ahead at once.
constexpr size_t kReadAheadFrom = 4096;
constexpr unsigned kReadAheadThreads = 8;

// The host path of a name of the search.
void HostPathOf(const DirSearch& search, const char* name, std::string& host) {
  host.assign(search.hostDir);
  if (search.hostDir != "/") host += '/';
  host += name;
}

// What an entry is now: false when it is gone, or is no file or directory (devices, pipes).
bool LookAt(const DirSearch& search, const char* name, std::string& host, SearchLook& look) {
  HostPathOf(search, name, host);
  struct stat st;
  look.found = false;
  if (stat(host.c_str(), &st) != 0) return false;  // removed since it was read
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return false;
  const bool dotEntry = std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
  look.attr = dotEntry ? kAttrDirectory : internal::AttributesOf(host, name, st);
  look.packed = PackedFromHostTime(st.st_mtim);
  look.size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
  look.found = true;
  return true;
}

// Reads every entry of the batch in hand at once, a share of it per thread. The threads start with
// every signal blocked, so a Ctrl-Break is still taken by the program's own thread, and all of them
// have ended when this returns.
void ReadBatchAhead(DirSearch& search) {
  search.ahead.assign(search.offsets.size(), SearchLook{});
  const unsigned threads = std::max(1u, std::min(kReadAheadThreads, std::thread::hardware_concurrency()));
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  std::vector<std::thread> workers;
  const size_t share = (search.offsets.size() + threads - 1) / threads;
  for (size_t first = 0; first < search.offsets.size(); first += share) {
    const size_t last = std::min(search.offsets.size(), first + share);
    workers.emplace_back([&search, first, last] {
      std::string host;
      for (size_t i = first; i < last; ++i) LookAt(search, search.names.data() + search.offsets[i], host, search.ahead[i]);
    });
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  for (std::thread& worker : workers) worker.join();
}

// Takes the next batch of names from the snapshot (read ahead in a large one); false when none is left.
bool NextBatch(DirSearch& search) {
  search.offsets.clear();
  search.ahead.clear();
  search.next = 0;
  while (search.rest < search.names.size() && search.offsets.size() < kSearchBatch) {
    search.offsets.push_back(search.rest);
    search.rest = search.names.find('\0', search.rest) + 1;
  }
  if (search.count >= kReadAheadFrom && !search.offsets.empty()) ReadBatchAhead(search);
  return !search.offsets.empty();
}

}  // namespace

IoResult FindFirst(const std::string& pattern, uint16_t attrMask, DirSearch& search, SearchEntry& entry) {
  search = DirSearch{};
  const std::string p = NormalizeSlashes(pattern);
  internal::Resolved r;
  if (!internal::Resolve(DirectoryPart(p), r)) return kPathNotFound;
  struct stat st;
  const int found = stat(r.host.c_str(), &st);
  if (found != 0 || !S_ISDIR(st.st_mode)) {
    internal::NoteHostFailure(r.host, found != 0 ? errno : ENOTDIR, "read the directory");
    return kPathNotFound;
  }
  const std::string wildcard = NamePart(p);
  if (wildcard.empty()) return kNoMoreFiles;
  search.hostDir = r.host;
  search.attrMask = attrMask;
  if (IoResult rc = ReadSnapshot(search, wildcard, r.comps.empty()); rc != kOk) {
    search = DirSearch{};
    return rc;
  }
  return FindNext(search, entry);
}

IoResult FindNext(DirSearch& search, SearchEntry& entry) {
  constexpr uint16_t kGuarded = kAttrHidden | kAttrSystem | kAttrDirectory;
  std::string host;
  for (;;) {
    if (search.next >= search.offsets.size() && !NextBatch(search)) return kNoMoreFiles;
    const size_t index = search.next++;
    const char* name = search.names.data() + search.offsets[index];
    SearchLook look;
    if (!search.ahead.empty()) look = search.ahead[index];
    else LookAt(search, name, host, look);
    if (!look.found) continue;
    if ((look.attr & kGuarded & ~search.attrMask) != 0) continue;
    entry.name = name;
    entry.attr = look.attr;
    entry.packed = look.packed;
    entry.size = look.size;
    return kOk;
  }
}

}  // namespace dos
