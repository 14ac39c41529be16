// Directory search: DOS first/next over a wildcard pattern and an attribute mask.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dos_types.h"

namespace dos {

// One entry the search returns.
struct SearchEntry {
  std::string name;    // as the host stores it (case kept), no path
  uint16_t attr = 0;   // DOS attribute word
  uint32_t packed = 0; // packed DOS date and time of the entry
  uint64_t size = 0;
};

// The find record that carries a search from its first step to the next ones. It holds the matching
// names of the directory, sorted without regard to case (then by bytes), "." and ".." first.
struct DirSearch {
  std::string hostDir;
  std::string names;             // the matching names, each ended by a NUL byte
  std::vector<uint32_t> offsets; // where each name starts in names, in search order
  size_t next = 0;
  uint16_t attrMask = 0;
};

// Starts a search. The pattern's directory part resolves as a DOS path; its last component is a DOS
// wildcard. Entries that are hidden, system or directories are returned only when attrMask has that
// bit; volume labels never. Returns 0 with the first entry, 18 (no more files) when nothing matches,
// 3 when the directory does not exist.
IoResult FindFirst(const std::string& pattern, uint16_t attrMask, DirSearch& search, SearchEntry& entry);
// The next entry of the search; 18 at its end. An entry removed since the first step is passed over.
IoResult FindNext(DirSearch& search, SearchEntry& entry);

// DOS wildcard match of one name: name part and extension part (split at the last dot) are matched
// separately; "*" matches any run, "?" one character or nothing at the end of the part; ASCII case is
// ignored. "*.*" matches every name, "X.*" matches X and X.anything, "*.ZIP" matches a.b.zip.
bool WildcardMatch(const std::string& pattern, const std::string& name);

}  // namespace dos
