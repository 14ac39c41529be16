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

// The find record that carries a search from its first step to the next ones. The first step reads
// the directory once and keeps every matching name, sorted once without regard to case (then by
// bytes), "." and ".." first, in one buffer: a snapshot that later changes of the directory leave
// valid (a name removed since is passed over, one added since is not returned). The record costs the
// names' bytes and a NUL each; the names are handed out kSearchBatch at a time, and each entry's
// attributes, date and size are read only when the entry is returned, or, in a folder of thousands of
// names, for the whole batch at once by a few threads when the batch is taken (a stat and an extended
// attribute a name cost more than the rest of the search together).
constexpr size_t kSearchBatch = 1024;
// What a search read ahead of one entry of the batch in hand (a large snapshot only).
struct SearchLook {
  bool found = false;  // still there, a file or a directory
  uint16_t attr = 0;
  uint32_t packed = 0;
  uint64_t size = 0;
};
struct DirSearch {
  std::string hostDir;
  std::string names;           // every matching name, in search order, each ended by a NUL byte
  std::vector<size_t> offsets; // where each name of the batch in hand starts in names
  size_t next = 0;             // the next name of the batch
  size_t rest = 0;             // where the names after the batch begin in names
  size_t count = 0;            // how many names the snapshot holds
  std::vector<SearchLook> ahead;  // the batch's entries read ahead (empty: read as each is returned)
  uint16_t attrMask = 0;
};

// Starts a search. The pattern's directory part resolves as a DOS path; its last component is a DOS
// wildcard. Entries that are hidden, system or directories are returned only when attrMask has that
// bit; volume labels never. Returns 0 with the first entry, 18 (no more files) when nothing matches,
// 3 when the directory does not exist, 5 when it cannot be read to its end, 8 when its matching names
// pass 4 GiB.
IoResult FindFirst(const std::string& pattern, uint16_t attrMask, DirSearch& search, SearchEntry& entry);
// The next entry of the search; 18 at its end. An entry removed since the first step is passed over.
IoResult FindNext(DirSearch& search, SearchEntry& entry);

// DOS wildcard match of one name: name part and extension part (split at the last dot) are matched
// separately; "*" matches any run, "?" one character or nothing at the end of the part; ASCII case is
// ignored. "*.*" matches every name, "X.*" matches X and X.anything, "*.ZIP" matches a.b.zip.
bool WildcardMatch(const std::string& pattern, const std::string& name);

}  // namespace dos
