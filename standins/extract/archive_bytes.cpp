// What the extractors read from an archive's own bytes (see archive_bytes.h).
#include "archive_bytes.h"

#include <algorithm>

namespace extract {

namespace {

// The largest run of padding accepted after an archive's end.
constexpr uint64_t kMaxPadding = 1024;

uint64_t Le(std::string_view bytes, uint64_t at, int width) {
  uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// True when `width` bytes can be read at `at`.
bool Fits(std::string_view bytes, uint64_t at, uint64_t width) {
  return at <= bytes.size() && width <= bytes.size() - at;
}

}  // namespace

bool OnlyPaddingFrom(std::string_view bytes, uint64_t from) {
  if (from > bytes.size()) return false;
  if (bytes.size() - from >= kMaxPadding) return false;
  return std::all_of(bytes.begin() + from, bytes.end(), [](char c) { return c == '\0' || c == '\x1a'; });
}

bool WalkArcHeaders(std::string_view bytes, std::vector<ArcHeader>& headers, uint64_t& endOffset) {
  uint64_t at = 0;
  endOffset = 0;
  for (;;) {
    endOffset = at;
    if (!Fits(bytes, at, 2) || bytes[at] != '\x1a') return false;
    const int method = static_cast<unsigned char>(bytes[at + 1]);
    if (method == 0) break;
    // Method 1 (the oldest, stored) has no original-size field.
    const uint64_t headerSize = method == 1 ? 25 : 29;
    if (!Fits(bytes, at, headerSize)) return false;
    ArcHeader h;
    h.method = method;
    const std::string_view field = bytes.substr(at + 2, 13);
    h.name = std::string(field.substr(0, field.find('\0')));
    h.dataLength = Le(bytes, at + 15, 4);
    h.size = method == 1 ? h.dataLength : Le(bytes, at + 25, 4);
    h.dataOffset = at + headerSize;
    if (!Fits(bytes, h.dataOffset, h.dataLength)) return false;
    headers.push_back(h);
    at = h.dataOffset + h.dataLength;
  }
  at += 2;
  // PAK's extended records (comments, paths) after the end marker, ended by a record of type 0.
  if (Fits(bytes, at, 1) && bytes[at] == '\xfe') {
    for (;;) {
      endOffset = at;
      if (!Fits(bytes, at, 2) || bytes[at] != '\xfe') return false;
      if (bytes[at + 1] == '\0') break;
      if (!Fits(bytes, at, 8)) return false;
      const uint64_t length = Le(bytes, at + 4, 4);
      if (!Fits(bytes, at + 8, length)) return false;
      at += 8 + length;
    }
    at += 2;
  }
  endOffset = at;
  return true;
}

bool WalkZooChain(std::string_view bytes, size_t& entries, uint64_t& endOffset) {
  constexpr uint32_t kEntryTag = 0xFDC4A7DC;
  constexpr uint64_t kFixedEntry = 51, kEntryType2 = 56, kLinkEnd = 10;
  entries = 0;
  endOffset = 0;
  if (!Fits(bytes, 0, 34) || Le(bytes, 20, 4) != kEntryTag) return false;
  uint64_t at = Le(bytes, 24, 4);
  uint64_t furthest = at;
  // The archive comment of the later header form (type byte, comment position and length).
  if (at >= 42 && Le(bytes, 35, 4) != 0 && Le(bytes, 39, 2) != 0)
    furthest = std::max(furthest, Le(bytes, 35, 4) + Le(bytes, 39, 2));
  for (;;) {
    endOffset = at;
    if (!Fits(bytes, at, kLinkEnd) || Le(bytes, at, 4) != kEntryTag) return false;
    const uint64_t next = Le(bytes, at + 6, 4);
    const int type = static_cast<unsigned char>(bytes[at + 4]);
    if (next == 0) {
      // The end entry: as long as any entry of its type, cut short only by the end of the file.
      const uint64_t size = type == 2 ? kEntryType2 : kFixedEntry;
      furthest = std::max(furthest, std::min<uint64_t>(at + size, bytes.size()));
      break;
    }
    if (next <= at || !Fits(bytes, at, kFixedEntry)) return false;
    uint64_t entryEnd = at + kFixedEntry;
    if (type == 2) {
      if (!Fits(bytes, at, kEntryType2)) return false;
      entryEnd = at + kEntryType2 + Le(bytes, at + 51, 2);
    }
    const uint64_t dataOffset = Le(bytes, at + 10, 4), dataLength = Le(bytes, at + 24, 4);
    const uint64_t comment = Le(bytes, at + 32, 4), commentLength = Le(bytes, at + 36, 2);
    if (!Fits(bytes, at, entryEnd - at) || !Fits(bytes, dataOffset, dataLength)) return false;
    if (commentLength != 0 && !Fits(bytes, comment, commentLength)) return false;
    furthest = std::max({furthest, entryEnd, dataOffset + dataLength, commentLength ? comment + commentLength : 0});
    ++entries;
    at = next;
  }
  endOffset = furthest;
  return true;
}

bool HoldsArcHeader(std::string_view bytes, uint64_t from) {
  for (uint64_t at = from; at + 1 < bytes.size(); ++at) {
    const int method = static_cast<unsigned char>(bytes[at + 1]);
    if (bytes[at] == '\x1a' && ((method >= 1 && method <= 11) || method == 30)) return true;
  }
  return false;
}

bool HoldsZooEntry(std::string_view bytes, uint64_t from) {
  for (uint64_t at = from; at + 4 <= bytes.size(); ++at)
    if (Le(bytes, at, 4) == 0xFDC4A7DC) return true;
  return false;
}

}  // namespace extract
