// pkunzip's own test of a plain ZIP file, over zlib. It answers only "sound": whatever it does not
// know for certain (a defect, or any structure it does not expect) makes it give up, and unzip decides.
// Each member's data is read in 64 KiB pieces, so memory stays the same for members of any size.
#include "pkunzip_fast.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "zip_directory.h"

namespace pkunzip {

namespace {

constexpr size_t kPiece = 64 * 1024;
constexpr uint16_t kStored = 0, kDeflated = 8;
// Flags a plain member may carry: deflate options (bits 1 and 2), a data descriptor (bit 3), UTF-8
// names (bit 11). Encryption, patched data, masked headers and the reserved bits are for unzip.
constexpr uint16_t kPlainFlags = 0x0002 | 0x0004 | 0x0008 | 0x0800;
constexpr uint16_t kDescriptorFlag = 0x0008;
// The version needed to extract, host byte included: at most 4.5 (ZIP64) for any host unzip takes as
// its own; unzip skips members that need a newer version or another host.
constexpr unsigned kHighestVersionNeeded = 45;
constexpr uint32_t kDescriptorSignature = 0x08074b50;
constexpr uint16_t kUnicodePathId = 0x7075;

unsigned char gInput[kPiece];
unsigned char gOutput[kPiece];

// Reads exactly size bytes at the offset; false on a short read or an error.
bool ReadAt(int fd, uint64_t offset, unsigned char* into, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, into + done, size - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// An extra field is a chain of blocks (id, length, data) that fills it exactly.
bool WellFormedExtra(const std::string& extra) {
  size_t at = 0;
  while (at + 4 <= extra.size()) {
    const auto* p = reinterpret_cast<const unsigned char*>(extra.data()) + at;
    at += 4 + zipdir::Get16(p + 2);
  }
  return at == extra.size();
}

// The extra field holds an Info-ZIP Unicode Path block (0x7075), which unzip weighs against the name
// (its version, the CRC-32 of the header's name, the UTF-8 name): unzip decides such a member.
bool HasUnicodePath(const std::string& extra) {
  for (size_t at = 0; at + 4 <= extra.size();) {
    const auto* p = reinterpret_cast<const unsigned char*>(extra.data()) + at;
    if (zipdir::Get16(p) == kUnicodePathId) return true;
    at += 4 + zipdir::Get16(p + 2);
  }
  return false;
}

// The central record alone describes a member this test can read.
bool PlainEntry(const zipdir::Entry& e) {
  return (e.method == kStored || e.method == kDeflated) && (e.flags & ~kPlainFlags) == 0 &&
         e.versionNeeded <= kHighestVersionNeeded && e.diskStart == 0 && !e.name.empty() &&
         e.name.find('\0') == std::string::npos && WellFormedExtra(e.extra) && !HasUnicodePath(e.extra) &&
         (e.method != kStored || e.compressedSize == e.size);
}

// A local field that the central record repeats: equal, or zero when a data descriptor carries it.
bool Agrees(uint64_t local, uint64_t central, bool deferred) {
  return local == central || (deferred && local == 0);
}

// The local header agrees with the central record: the same name bytes (unzip warns of a local name
// that differs), method, flags, CRC-32 and sizes.
bool HeaderAgrees(const zipdir::LocalHeader& h, const zipdir::Entry& e) {
  const bool deferred = (e.flags & kDescriptorFlag) != 0;
  return h.name == e.name && h.method == e.method && h.flags == e.flags &&
         h.versionNeeded <= kHighestVersionNeeded && WellFormedExtra(h.extra) && !HasUnicodePath(h.extra) &&
         Agrees(h.crc, e.crc, deferred) && Agrees(h.compressedSize, e.compressedSize, deferred) &&
         Agrees(h.size, e.size, deferred);
}

// Where the member ends: right after its data, or after the data descriptor that follows it. The
// descriptor may have its signature or not and 4- or 8-byte sizes; only the form that repeats the
// central record's values and ends exactly at next counts. 0 when there is none.
uint64_t MemberEnd(int fd, const zipdir::Entry& e, uint64_t dataEnd, uint64_t next) {
  if ((e.flags & kDescriptorFlag) == 0) return dataEnd;
  if (next < dataEnd) return 0;
  const uint64_t room = next - dataEnd;
  unsigned char d[24];
  if (room != 12 && room != 16 && room != 20 && room != 24) return 0;
  if (!ReadAt(fd, dataEnd, d, size_t(room))) return 0;
  const bool signed_ = zipdir::Get32(d) == kDescriptorSignature;
  const unsigned char* p = d;
  size_t fields = room;
  if (room == 16 || room == 24) {
    if (!signed_) return 0;
    p += 4;
    fields -= 4;
  }
  bool match = zipdir::Get32(p) == e.crc;
  if (fields == 12)
    match = match && zipdir::Get32(p + 4) == e.compressedSize && zipdir::Get32(p + 8) == e.size;
  else
    match = match && zipdir::Get64(p + 4) == e.compressedSize && zipdir::Get64(p + 12) == e.size;
  return match ? next : 0;
}

// A stored member: its bytes give the CRC-32.
bool StoredSound(int fd, const zipdir::Entry& e, uint64_t dataOffset) {
  uLong crc = crc32(0L, Z_NULL, 0);
  for (uint64_t done = 0; done < e.size;) {
    const size_t piece = size_t(std::min<uint64_t>(kPiece, e.size - done));
    if (!ReadAt(fd, dataOffset + done, gInput, piece)) return false;
    crc = crc32(crc, gInput, uInt(piece));
    done += piece;
  }
  return crc == e.crc;
}

// A deflated member: the stream ends exactly at the end of its packed bytes and gives the size and
// the CRC-32.
bool DeflatedSound(int fd, const zipdir::Entry& e, uint64_t dataOffset) {
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
  uLong crc = crc32(0L, Z_NULL, 0);
  uint64_t read = 0, produced = 0;
  int status = Z_OK;
  bool sound = false;
  while (true) {
    if (z.avail_in == 0 && read < e.compressedSize) {
      const size_t piece = size_t(std::min<uint64_t>(kPiece, e.compressedSize - read));
      if (!ReadAt(fd, dataOffset + read, gInput, piece)) break;
      read += piece;
      z.next_in = gInput;
      z.avail_in = uInt(piece);
    }
    z.next_out = gOutput;
    z.avail_out = uInt(kPiece);
    status = inflate(&z, Z_NO_FLUSH);
    const size_t got = kPiece - z.avail_out;
    produced += got;
    if (produced > e.size) break;
    crc = crc32(crc, gOutput, uInt(got));
    if (status == Z_STREAM_END) {
      sound = z.avail_in == 0 && read == e.compressedSize && produced == e.size && crc == e.crc;
      break;
    }
    if (status != Z_OK && status != Z_BUF_ERROR) break;
    if (got == 0 && z.avail_in == 0 && read == e.compressedSize) break;  // the stream is cut short
  }
  inflateEnd(&z);
  return sound;
}

// The end record (and the ZIP64 records, when the directory uses them) say the same as the directory
// read: a 32-bit field is the value itself, or all ones where the ZIP64 record holds it; the locator
// points exactly at the ZIP64 record.
bool EndRecordsAgree(int fd, const zipdir::Directory& d) {
  unsigned char end[22];
  if (!ReadAt(fd, d.endOffset, end, sizeof end)) return false;
  const uint64_t count = d.entries.size();
  auto agrees16 = [&](const unsigned char* p, uint64_t value) {
    return zipdir::Get16(p) == value || (d.zip64 && zipdir::Get16(p) == 0xFFFF);
  };
  auto agrees32 = [&](const unsigned char* p, uint64_t value) {
    return zipdir::Get32(p) == value || (d.zip64 && zipdir::Get32(p) == 0xFFFFFFFFu);
  };
  if (zipdir::Get16(end + 4) != 0 || zipdir::Get16(end + 6) != 0 || !agrees16(end + 8, count) ||
      !agrees16(end + 10, count) || !agrees32(end + 12, d.centralSize) || !agrees32(end + 16, d.centralStart))
    return false;
  if (!d.zip64) return true;
  unsigned char locator[20], record[56];
  if (d.endOffset < sizeof locator || !ReadAt(fd, d.endOffset - sizeof locator, locator, sizeof locator) ||
      !ReadAt(fd, d.zip64EndOffset, record, sizeof record))
    return false;
  return zipdir::Get32(locator + 4) == 0 && zipdir::Get64(locator + 8) == d.zip64EndOffset &&
         zipdir::Get32(locator + 16) == 1 && zipdir::Get64(record + 4) == sizeof record - 12 &&
         zipdir::Get32(record + 16) == 0 && zipdir::Get32(record + 20) == 0 && zipdir::Get64(record + 24) == count &&
         zipdir::Get64(record + 32) == count && zipdir::Get64(record + 40) == d.centralSize &&
         zipdir::Get64(record + 48) == d.centralStart;
}

}  // namespace

bool ProvenSound(int fd) {
  zipdir::Directory d;
  if (zipdir::ReadDirectory(fd, d) != zipdir::Status::Ok || d.multiDisk || d.prefix != 0 ||
      d.entries.empty() || !EndRecordsAgree(fd, d))
    return false;
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  // The members in file order, back to back from the first byte to the central directory.
  std::vector<const zipdir::Entry*> order;
  order.reserve(d.entries.size());
  for (const zipdir::Entry& e : d.entries) {
    if (!PlainEntry(e)) return false;
    order.push_back(&e);
  }
  std::sort(order.begin(), order.end(),
            [](const zipdir::Entry* a, const zipdir::Entry* b) { return a->localOffset < b->localOffset; });
  uint64_t expected = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    const zipdir::Entry& e = *order[i];
    if (e.localOffset != expected) return false;
    zipdir::LocalHeader h;
    if (zipdir::ReadLocalHeader(fd, e.localOffset, h) != zipdir::Status::Ok || !HeaderAgrees(h, e))
      return false;
    const uint64_t next = i + 1 < order.size() ? order[i + 1]->localOffset : d.centralStart;
    if (h.dataOffset > next || e.compressedSize > next - h.dataOffset) return false;
    const uint64_t end = MemberEnd(fd, e, h.dataOffset + e.compressedSize, next);
    if (end == 0 || end != next) return false;
    const bool sound = e.method == kStored ? StoredSound(fd, e, h.dataOffset) : DeflatedSound(fd, e, h.dataOffset);
    if (!sound) return false;
    expected = next;
  }
  return expected == d.centralStart;
}

}  // namespace pkunzip
