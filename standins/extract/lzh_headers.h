// The LZH headers read from the archive's own bytes: levels 0 to 3, their extended headers, each
// member's stored path (folders joined by "/"), kind, time and where its data lies.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace extract {

// One member header of an LZH file.
struct LzhHeader {
  std::string method;      // "-lh5-", "-lhd-" (a folder or a link), "-lzs-", "-pm0-", ...
  int level = 0;
  std::string path;        // the stored bytes, folders separated by "/" (from "\", 0xFF, or the folder header)
  std::string linkTarget;  // a symbolic link's target as stored ("name|target"), else empty
  bool isDirectory = false, isLink = false;
  uint64_t headerOffset = 0, dataOffset = 0, dataLength = 0, size = 0;
  int64_t unixTime = -1;   // seconds since 1970 from the header (level 2 and 3, or its Unix extension)
  uint32_t dosTime = 0;    // the packed DOS date and time of level 0 and 1 headers
};

// How a walk of the headers ended.
enum class LzhWalk {
  kWhole,    // the headers ran to the end marker (or the end of the file)
  kDamaged,  // a header is cut short, fails its checksum or CRC, or its data runs past the end
  kNotLzh,   // the first bytes are no LZH header
};

// Walks the member headers from the start of the file to the end marker (a 0x00 where a header would
// begin) or to the end of the file. `endOffset` is where the archive's own bytes end (after the end
// marker), or, on a failure, where the bad header begins.
LzhWalk WalkLzhHeaders(std::string_view bytes, std::vector<LzhHeader>& headers, uint64_t& endOffset);

// True when an LZH member header ("-lh?-", "-lz?-" or "-pm?-" two bytes into it) begins anywhere in the
// bytes from `from` on: a member a reader would have skipped.
bool HoldsLzhHeader(std::string_view bytes, uint64_t from);

// The CRC-16 of LZH files (polynomial 0xA001, reflected, starting at 0).
uint16_t LzhCrc16(std::string_view data, uint16_t crc = 0);

}  // namespace extract
