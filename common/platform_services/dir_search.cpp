// Directory search: DOS first/next over a wildcard pattern and an attribute mask.
#include "dir_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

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

}  // namespace

bool WildcardMatch(const std::string& pattern, const std::string& name) {
  const std::string_view p(pattern);
  const size_t dot = p.rfind('.');
  const std::string_view pBase = dot == std::string_view::npos ? p : p.substr(0, dot);
  const std::string_view pExt = dot == std::string_view::npos ? std::string_view() : p.substr(dot + 1);
  std::string_view nBase, nExt;
  SplitName(name, nBase, nExt);
  return PartMatch(pBase, nBase) && PartMatch(pExt, nExt);
}

namespace {

// Reads the next batch: the kSearchBatch smallest matching names after search.after (all of them from
// the start on the first batch), with "." and ".." in front on the first batch of a non-root directory.
IoResult ReadBatch(DirSearch& search, bool first, bool root) {
  DIR* d = opendir(search.hostDir.c_str());
  if (d == nullptr) {
    const int err = errno;
    internal::NoteHostFailure(search.hostDir, err, "read the directory");
    return err == EACCES ? kAccessDenied : kPathNotFound;
  }
  auto less = [](const std::string& a, const std::string& b) { return NameLess(a.c_str(), b.c_str()); };
  std::vector<std::string> batch;  // a max-heap while reading
  size_t candidates = 0;
  while (struct dirent* e = readdir(d)) {
    const char* name = e->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (!Expressible(name) || !WildcardMatch(search.wildcard, name)) continue;
    if (!first && !NameLess(search.after.c_str(), name)) continue;
    ++candidates;
    if (batch.size() < kSearchBatch) {
      batch.emplace_back(name);
      std::push_heap(batch.begin(), batch.end(), less);
    } else if (NameLess(name, batch.front().c_str())) {
      std::pop_heap(batch.begin(), batch.end(), less);
      batch.back() = name;
      std::push_heap(batch.begin(), batch.end(), less);
    }
  }
  closedir(d);
  std::sort_heap(batch.begin(), batch.end(), less);
  search.names.clear();
  search.offsets.clear();
  search.next = 0;
  if (first && !root) {
    for (const char* dot : {".", ".."}) {
      if (!WildcardMatch(search.wildcard, dot)) continue;
      search.offsets.push_back(uint32_t(search.names.size()));
      search.names.append(dot, std::strlen(dot) + 1);
    }
  }
  for (const std::string& name : batch) {
    search.offsets.push_back(uint32_t(search.names.size()));
    search.names.append(name.c_str(), name.size() + 1);
  }
  search.complete = candidates <= kSearchBatch;
  if (!batch.empty()) search.after = batch.back();
  return kOk;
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
  search.wildcard = NamePart(p);
  search.complete = true;
  if (search.wildcard.empty()) return kNoMoreFiles;
  search.hostDir = r.host;
  search.attrMask = attrMask;
  if (IoResult rc = ReadBatch(search, true, r.comps.empty()); rc != kOk) return rc;
  return FindNext(search, entry);
}

IoResult FindNext(DirSearch& search, SearchEntry& entry) {
  constexpr uint16_t kGuarded = kAttrHidden | kAttrSystem | kAttrDirectory;
  for (;;) {
    if (search.next >= search.offsets.size()) {
      if (search.complete || search.hostDir.empty()) return kNoMoreFiles;
      if (ReadBatch(search, false, false) != kOk || search.offsets.empty()) {
        search.complete = true;
        return kNoMoreFiles;
      }
    }
    const char* name = search.names.data() + search.offsets[search.next++];
    const bool dotEntry = std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
    const std::string host = search.hostDir + (search.hostDir == "/" ? "" : "/") + name;
    struct stat st;
    if (stat(host.c_str(), &st) != 0) continue;  // removed since it was read
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;  // devices, pipes: no DOS files
    const uint16_t attr = dotEntry ? kAttrDirectory : internal::AttributesOf(host, name, st);
    if ((attr & kGuarded & ~search.attrMask) != 0) continue;
    entry.name = name;
    entry.attr = attr;
    entry.packed = PackedFromHostTime(st.st_mtim);
    entry.size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
    return kOk;
  }
}

}  // namespace dos
