// What the extractors read from an archive's own bytes: the ARC (and PAK) headers with their member
// names exactly as stored, the ZOO directory chain, and the rule for what may follow the last member.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace extract {

// ---- The end of an archive ------------------------------------------------------------------------
// True when the bytes from `from` to the end are only padding: fewer than 1024 bytes (the largest
// block of the old file transfers, which filled the last block), each 0x00 or 0x1A.
bool OnlyPaddingFrom(std::string_view bytes, uint64_t from);
// True when an ARC or PAK member header (0x1A and a method of 1 to 11, or 30 for a folder) begins
// anywhere from `from` on.
bool HoldsArcHeader(std::string_view bytes, uint64_t from);
// True when a ZOO directory entry's tag (0xFDC4A7DC) lies anywhere from `from` on.
bool HoldsZooEntry(std::string_view bytes, uint64_t from);

// ---- ARC and PAK ----------------------------------------------------------------------------------
// One header of an ARC file: marker 0x1A, method, 13-byte name ending in NUL, compressed size, date,
// time, CRC-16 and, for methods above 1, the original size; the compressed data follows.
struct ArcHeader {
  int method = 0;
  std::string name;       // the stored bytes up to the NUL, unchanged
  uint64_t dataOffset = 0, dataLength = 0, size = 0;
};
// Walks the headers from the start to the end marker (method 0), then past the extended records PAK
// writes there (0xFE, type, member number, length, data; type 0 ends them). False when a header is
// not where the previous member's data ends, or the data or a record runs past the end of the file.
// `endOffset` is where the archive's own bytes end, or where the walk stopped on a failure.
bool WalkArcHeaders(std::string_view bytes, std::vector<ArcHeader>& headers, uint64_t& endOffset);

// ---- ZOO ------------------------------------------------------------------------------------------
// Walks the ZOO directory chain from the archive header to its end entry (the entry whose link to the
// next is 0), each entry's link pointing further on, and takes the furthest byte that the header, the
// entries, their data and their comments reach. False when an entry is missing or cut short, a link
// points backwards. `endOffset` is that furthest byte. `entries` counts the entries before the end
// entry (deleted ones included).
bool WalkZooChain(std::string_view bytes, size_t& entries, uint64_t& endOffset);

}  // namespace extract
