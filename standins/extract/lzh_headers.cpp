// The LZH headers read from the archive's own bytes (see lzh_headers.h).
#include "lzh_headers.h"

#include <algorithm>

namespace extract {

namespace {

uint64_t Le(std::string_view bytes, uint64_t at, int width) {
  uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

bool Fits(std::string_view bytes, uint64_t at, uint64_t width) {
  return at <= bytes.size() && width <= bytes.size() - at;
}

// A method field: "-", three letters or digits, "-".
bool IsMethod(std::string_view bytes, uint64_t at) {
  if (!Fits(bytes, at, 5) || bytes[at] != '-' || bytes[at + 4] != '-') return false;
  const std::string_view kind = bytes.substr(at + 1, 2);
  return kind == "lh" || kind == "lz" || kind == "pm";
}

// Stored separators ("\" of DOS, 0xFF of the folder header) as "/".
std::string WithSlashes(std::string_view stored) {
  std::string path(stored);
  for (char& c : path)
    if (c == '\\' || c == '\xff') c = '/';
  return path;
}

// What the extended headers add to a member: name, folder, Unix mode and time, 64-bit sizes.
struct Extensions {
  std::string name, folder;
  bool hasName = false, hasFolder = false;
  int mode = -1;
  uint64_t crcField = 0;  // offset of the header CRC's two bytes, 0 when there is none
};

// Reads the chain of extended headers from `at`, the first one `size` bytes long, each size field
// `width` bytes; false when one runs past `limit`. `total` is the bytes the chain takes.
bool ReadExtensions(std::string_view bytes, uint64_t at, uint64_t size, int width, uint64_t limit,
                    LzhHeader& h, Extensions& ext, uint64_t& total) {
  total = 0;
  while (size != 0) {
    if (size < uint64_t(1 + width) || at + size > limit || !Fits(bytes, at, size)) return false;
    const int type = static_cast<unsigned char>(bytes[at]);
    const uint64_t dataAt = at + 1, dataLength = size - 1 - width;
    const std::string_view data = bytes.substr(dataAt, dataLength);
    switch (type) {
      case 0x00: if (dataLength >= 2) ext.crcField = dataAt; break;
      case 0x01: ext.name = std::string(data), ext.hasName = true; break;
      case 0x02: ext.folder = WithSlashes(data), ext.hasFolder = true; break;
      case 0x42:
        if (dataLength >= 16) h.dataLength = Le(bytes, dataAt, 8), h.size = Le(bytes, dataAt + 8, 8);
        break;
      case 0x50: if (dataLength >= 2) ext.mode = int(Le(bytes, dataAt, 2)); break;
      case 0x54: if (dataLength >= 4) h.unixTime = int64_t(Le(bytes, dataAt, 4)); break;
      default: break;
    }
    total += size;
    const uint64_t nextSizeAt = at + size - width;
    at += size;
    size = Le(bytes, nextSizeAt, width);
  }
  return true;
}

// The member's path and kind from its name, folder and mode. A Unix symbolic link is a folder entry
// whose path reads "name|target".
void SettlePath(LzhHeader& h, std::string name, const Extensions& ext) {
  if (ext.hasName) name = ext.name;
  std::string path = ext.hasFolder ? ext.folder : std::string();
  if (!path.empty() && path.back() != '/' && !name.empty()) path += '/';
  path += name;
  const bool folderEntry = h.method == "-lhd-";
  const size_t bar = path.find('|');
  const bool modeLink = ext.mode >= 0 && (ext.mode & 0170000) == 0120000;
  if (folderEntry && (bar != std::string::npos || modeLink)) {
    h.isLink = true;
    if (bar != std::string::npos) {
      h.linkTarget = path.substr(bar + 1);
      path.resize(bar);
    }
  } else {
    h.isDirectory = folderEntry;
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  h.path = path;
}

// Reads one header at `at`; false when it is not sound.
bool ReadHeader(std::string_view bytes, uint64_t at, LzhHeader& h, uint64_t& next) {
  if (!Fits(bytes, at, 22) || !IsMethod(bytes, at + 2)) return false;
  h.headerOffset = at;
  h.method = std::string(bytes.substr(at + 2, 5));
  h.level = static_cast<unsigned char>(bytes[at + 20]);
  h.dataLength = Le(bytes, at + 7, 4);
  h.size = Le(bytes, at + 11, 4);
  Extensions ext;
  std::string name;
  uint64_t headerEnd = 0, extTotal = 0;
  if (h.level == 0 || h.level == 1) {
    const uint64_t base = static_cast<unsigned char>(bytes[at]);
    const uint64_t nameLength = static_cast<unsigned char>(bytes[at + 21]);
    if (base < 22 + nameLength || !Fits(bytes, at, base + 2)) return false;
    unsigned sum = 0;
    for (uint64_t i = 0; i < base; ++i) sum += static_cast<unsigned char>(bytes[at + 2 + i]);
    if ((sum & 0xFF) != static_cast<unsigned char>(bytes[at + 1])) return false;
    h.dosTime = uint32_t(Le(bytes, at + 15, 4));
    name = WithSlashes(bytes.substr(at + 22, nameLength));
    headerEnd = at + base + 2;
    const uint64_t extra = base - 22 - nameLength;  // after the CRC-16
    if (h.level == 0) {
      // The Unix extension of level 0: OS 'U', version, time, mode, user and group.
      if (extra >= 12 && bytes[at + 24 + nameLength] == 'U') {
        h.unixTime = int64_t(Le(bytes, at + 26 + nameLength, 4));
        ext.mode = int(Le(bytes, at + 30 + nameLength, 2));
      }
    } else {
      if (extra < 3) return false;
      const uint64_t first = Le(bytes, headerEnd - 2, 2);
      if (!ReadExtensions(bytes, headerEnd, first, 2, bytes.size(), h, ext, extTotal)) return false;
      // The level-1 size field counts the extended headers with the data.
      if (extTotal > h.dataLength) return false;
      h.dataLength -= extTotal;
      headerEnd += extTotal;
    }
  } else if (h.level == 2 || h.level == 3) {
    const int width = h.level == 2 ? 2 : 4;
    const uint64_t baseSize = h.level == 2 ? 26 : 32;
    const uint64_t total = h.level == 2 ? Le(bytes, at, 2) : Le(bytes, at + 24, 4);
    if (h.level == 3 && Le(bytes, at, 2) != 4) return false;
    if (total < baseSize || !Fits(bytes, at, total)) return false;
    h.unixTime = int64_t(Le(bytes, at + 15, 4));
    const uint64_t first = Le(bytes, at + baseSize - width, width);
    // OS-K's archiver counts its level-2 header without the last extended header's size field: the
    // chain may run those two bytes past the stated size, and the data follows the chain.
    const uint64_t slack = h.level == 2 ? 2 : 0;
    if (!ReadExtensions(bytes, at + baseSize, first, width, at + total + slack, h, ext, extTotal)) return false;
    headerEnd = std::max(at + total, at + baseSize + extTotal);
    if (ext.crcField != 0) {
      // The header CRC covers the whole header with its own field taken as zero.
      std::string header(bytes.substr(at, headerEnd - at));
      header[ext.crcField - at] = header[ext.crcField - at + 1] = '\0';
      if (LzhCrc16(header) != Le(bytes, ext.crcField, 2)) return false;
    }
  } else {
    return false;
  }
  h.dataOffset = headerEnd;
  if (!Fits(bytes, h.dataOffset, h.dataLength)) return false;
  SettlePath(h, name, ext);
  next = h.dataOffset + h.dataLength;
  return true;
}

}  // namespace

uint16_t LzhCrc16(std::string_view data, uint16_t crc) {
  for (unsigned char b : data) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
  }
  return crc;
}

LzhWalk WalkLzhHeaders(std::string_view bytes, std::vector<LzhHeader>& headers, uint64_t& endOffset) {
  uint64_t at = 0;
  for (;;) {
    endOffset = at;
    if (at == bytes.size()) return headers.empty() ? LzhWalk::kNotLzh : LzhWalk::kWhole;
    if (bytes[at] == '\0') {
      endOffset = at + 1;
      return headers.empty() && !IsMethod(bytes, at + 2) ? LzhWalk::kNotLzh : LzhWalk::kWhole;
    }
    LzhHeader h;
    uint64_t next = 0;
    if (!ReadHeader(bytes, at, h, next))
      return headers.empty() && !IsMethod(bytes, at + 2) ? LzhWalk::kNotLzh : LzhWalk::kDamaged;
    headers.push_back(h);
    at = next;
  }
}

bool HoldsLzhHeader(std::string_view bytes, uint64_t from) {
  for (uint64_t at = from; at + 7 <= bytes.size(); ++at)
    if (IsMethod(bytes, at + 2)) return true;
  return false;
}

}  // namespace extract
