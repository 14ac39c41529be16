// pkunzip's second reader, over zlib. It takes from the central records only what the data needs
// (method, flags, sizes, CRC-32, where the local header stands) and reads each member's data where its
// local header says it starts; the member count, the local header's other fields, the extra fields'
// inner structure and the order or overlap of members are not its concern. Stored and deflated members
// are decoded; anything else is left undecided (Undecodable), never taken as read.
#include "pkunzip_reader.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "zip_directory.h"

namespace pkunzip {

namespace {

constexpr uint32_t kEndSignature = 0x06054b50, kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50, kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50, kSplitMarker = 0x08074b50;
constexpr size_t kEndSize = 22, kCentralSize = 46, kLocalSize = 30, kZip64EndSize = 56, kLocatorSize = 20;
constexpr size_t kPiece = 64 * 1024;
constexpr uint16_t kStored = 0, kDeflated = 8, kEncrypted = 0x0001, kDataDescriptor = 0x0008;


// Reads up to size bytes at the offset, fewer at the end of the file; what was read.
size_t ReadSome(int fd, uint64_t offset, size_t size, std::string& out) {
  out.resize(size);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, out.data() + done, size - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  out.resize(done);
  return done;
}

const unsigned char* At(const std::string& s, size_t at) { return reinterpret_cast<const unsigned char*>(s.data()) + at; }

// What the data of one member needs.
struct Member {
  std::string name;
  uint16_t flags = 0, method = 0;
  uint32_t crc = 0;
  uint64_t compressedSize = 0, size = 0, localOffset = 0;
};

// Takes the all-ones fields from the ZIP64 extra block (size, compressed size, offset, in that
// order); false when the block is missing or too short for them.
bool ApplyZip64(const std::string& extra, Member& m, bool wantSize, bool wantCompressed, bool wantOffset) {
  for (size_t at = 0; at + 4 <= extra.size();) {
    const uint16_t id = zipdir::Get16(At(extra, at)), length = zipdir::Get16(At(extra, at + 2));
    const size_t end = std::min(extra.size(), at + 4 + length);
    if (id == 0x0001) {
      size_t field = at + 4;
      for (auto [want, value] : {std::pair{wantSize, &m.size}, std::pair{wantCompressed, &m.compressedSize},
                                 std::pair{wantOffset, &m.localOffset}}) {
        if (!want) continue;
        if (field + 8 > end) return false;
        *value = zipdir::Get64(At(extra, field));
        field += 8;
      }
      return true;
    }
    at += 4 + length;
  }
  return !(wantSize || wantCompressed || wantOffset);
}

// The central records that fill [start, start + size) back to back, at least one; false when any
// byte of the range is not part of a record. The last record's name, extra field and comment may run
// past the end (a wrong length there loses no member).
bool WalkCentral(int fd, uint64_t start, uint64_t size, uint64_t fileSize, std::vector<Member>& members) {
  members.clear();
  std::string cd;
  if (size == 0 || start > fileSize || size > fileSize - start || !zipdir::ReadAt(fd, start, size_t(size), cd)) return false;
  size_t at = 0;
  while (at < cd.size()) {
    if (at + kCentralSize > cd.size() || zipdir::Get32(At(cd, at)) != kCentralSignature) return false;
    const unsigned char* p = At(cd, at);
    Member m;
    m.flags = zipdir::Get16(p + 8);
    m.method = zipdir::Get16(p + 10);
    m.crc = zipdir::Get32(p + 16);
    m.compressedSize = zipdir::Get32(p + 20);
    m.size = zipdir::Get32(p + 24);
    m.localOffset = zipdir::Get32(p + 42);
    const size_t nameLength = zipdir::Get16(p + 28), extraLength = zipdir::Get16(p + 30);
    const size_t total = kCentralSize + nameLength + extraLength + zipdir::Get16(p + 32);
    const std::string extra = cd.substr(std::min(cd.size(), at + kCentralSize + nameLength), extraLength);
    m.name = cd.substr(std::min(cd.size(), at + kCentralSize), nameLength);
    if (!ApplyZip64(extra, m, m.size == 0xFFFFFFFFu, m.compressedSize == 0xFFFFFFFFu, m.localOffset == 0xFFFFFFFFu))
      return false;
    members.push_back(m);
    at += total;
  }
  return true;
}

// A stored member: its bytes, as many as both sizes allow, give its CRC-32.
bool StoredReads(int fd, const Member& m, uint64_t data) {
  const uint64_t size = std::min(m.size, m.compressedSize);
  std::string piece;
  uLong crc = crc32(0L, Z_NULL, 0);
  for (uint64_t done = 0; done < size;) {
    const size_t n = size_t(std::min<uint64_t>(kPiece, size - done));
    if (!zipdir::ReadAt(fd, data + done, n, piece)) return false;
    crc = crc32(crc, At(piece, 0), uInt(n));
    done += n;
  }
  return crc == m.crc;
}

// A deflated member: its first size bytes of output give its CRC-32 (what follows them in the stream
// is no part of the member), or, where the size is wrong, the whole stream, ended within its packed
// bytes (or the file's end, where the packed size is too large), gives it.
bool DeflatedReads(int fd, const Member& m, uint64_t data) {
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
  static unsigned char output[kPiece];
  std::string input;
  uLong crc = crc32(0L, Z_NULL, 0), crcAtSize = 0;
  uint64_t read = 0, produced = 0;
  bool atSize = m.size == 0, ended = false;
  if (atSize) crcAtSize = crc;
  for (;;) {
    if (z.avail_in == 0 && read < m.compressedSize) {
      const size_t n = ReadSome(fd, data + read, size_t(std::min<uint64_t>(kPiece, m.compressedSize - read)), input);
      if (n == 0) break;
      read += n;
      z.next_in = reinterpret_cast<Bytef*>(input.data());
      z.avail_in = uInt(n);
    }
    z.next_out = output;
    z.avail_out = uInt(kPiece);
    const int status = inflate(&z, Z_NO_FLUSH);
    const size_t got = kPiece - z.avail_out;
    if (!atSize && produced + got >= m.size) {
      crcAtSize = crc32(crc, output, uInt(m.size - produced));
      atSize = true;
    }
    crc = crc32(crc, output, uInt(got));
    produced += got;
    if (status == Z_STREAM_END) {
      ended = true;
      break;
    }
    if (status != Z_OK && status != Z_BUF_ERROR) break;
    if (got == 0 && z.avail_in == 0 && read == m.compressedSize) break;  // the stream is cut short
  }
  inflateEnd(&z);
  return (atSize && crcAtSize == m.crc) || (ended && crc == m.crc);
}

// Where the member's data begins: after the local header found at the stored offset, with or
// without the bytes in front counted; 0 when there is none. The header's fixed part goes to fixed.
uint64_t DataOffset(int fd, const Member& m, int64_t prefix, std::string& fixed) {
  for (const int64_t shift : {prefix, int64_t(0)}) {
    if (shift < 0 && uint64_t(-shift) > m.localOffset) continue;
    const uint64_t header = uint64_t(int64_t(m.localOffset) + shift);
    if (zipdir::ReadAt(fd, header, kLocalSize, fixed) && zipdir::Get32(At(fixed, 0)) == kLocalSignature)
      return header + kLocalSize + zipdir::Get16(At(fixed, 26)) + zipdir::Get16(At(fixed, 28));
    if (shift == 0) break;
  }
  return 0;
}

// True when the local header (its fixed part) gives the member another method, or, where it has no
// data descriptor, another CRC-32 or size than the central record (a ZIP64 size is not compared).
bool LocalDisagrees(const std::string& fixed, const Member& m) {
  if (zipdir::Get16(At(fixed, 8)) != m.method) return true;
  if ((zipdir::Get16(At(fixed, 6)) & kDataDescriptor) != 0) return false;
  const uint32_t compressed = zipdir::Get32(At(fixed, 18)), size = zipdir::Get32(At(fixed, 22));
  return zipdir::Get32(At(fixed, 14)) != m.crc || (compressed != 0xFFFFFFFFu && compressed != m.compressedSize) ||
         (size != 0xFFFFFFFFu && size != m.size);
}

Outcome ReadMembers(int fd, const std::vector<Member>& members, int64_t prefix) {
  Outcome outcome;
  outcome.members = members.size();
  std::string fixed;
  for (const Member& m : members) {
    const bool encrypted = (m.flags & kEncrypted) != 0;
    if (encrypted || (m.method != kStored && m.method != kDeflated)) {
      if (encrypted) ++outcome.encrypted;
      else if (std::find(outcome.methods.begin(), outcome.methods.end(), m.method) == outcome.methods.end())
        outcome.methods.push_back(m.method);
      const bool found = DataOffset(fd, m, prefix, fixed) != 0;
      outcome.seen.push_back({m.name, m.crc, false, !found || LocalDisagrees(fixed, m)});
      continue;
    }
    const uint64_t data = DataOffset(fd, m, prefix, fixed);
    if (data == 0 || !(m.method == kStored ? StoredReads(fd, m, data) : DeflatedReads(fd, m, data))) {
      outcome.reading = Reading::MemberFailed;
      return outcome;
    }
    outcome.seen.push_back({m.name, m.crc, true, false});
  }
  outcome.reading = outcome.encrypted == 0 && outcome.methods.empty() ? Reading::AllRead : Reading::Undecodable;
  return outcome;
}

// A place the central directory may stand, and the offset the records give for it.
struct Place {
  uint64_t start, size, storedOffset;
};

// The places an end record at endOffset points to: its ZIP64 record's values (where the locator
// says and right before the locator) and its own 32-bit values, each as the offset says and as
// ending right before the end records.
std::vector<Place> PlacesOf(int fd, uint64_t endOffset, const std::string& end) {
  std::vector<Place> places;
  const uint64_t size32 = zipdir::Get32(At(end, 12)), offset32 = zipdir::Get32(At(end, 16));
  uint64_t recordsEnd = endOffset;
  std::string locator, record;
  if (endOffset >= kLocatorSize && zipdir::ReadAt(fd, endOffset - kLocatorSize, kLocatorSize, locator) &&
      zipdir::Get32(At(locator, 0)) == kZip64LocatorSignature) {
    for (const uint64_t at : {endOffset - kLocatorSize - std::min<uint64_t>(endOffset - kLocatorSize, kZip64EndSize),
                              zipdir::Get64(At(locator, 8))}) {
      if (!zipdir::ReadAt(fd, at, kZip64EndSize, record) || zipdir::Get32(At(record, 0)) != kZip64EndSignature) continue;
      const uint64_t size = zipdir::Get64(At(record, 40)), offset = zipdir::Get64(At(record, 48));
      if (size <= at) places.push_back({at - size, size, offset});
      places.push_back({offset, size, offset});
      recordsEnd = std::min(recordsEnd, at);
    }
  }
  if (size32 != 0xFFFFFFFFu && offset32 != 0xFFFFFFFFu) {
    for (const uint64_t before : {recordsEnd, endOffset})
      if (size32 <= before) places.push_back({before - size32, size32, offset32});
    places.push_back({offset32, size32, offset32});
  }
  return places;
}

}  // namespace

Outcome ReadEveryMember(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size < off_t(kEndSize)) return {};
  const uint64_t fileSize = uint64_t(st.st_size);
  const uint64_t span = std::min<uint64_t>(fileSize, kEndSize + 0xFFFF);
  std::string tail;
  if (!zipdir::ReadAt(fd, fileSize - span, size_t(span), tail)) return {};
  // The end records from the last one back: the first whose directory can be walked is used.
  for (size_t p = tail.size() - kEndSize + 1; p-- > 0;) {
    if (zipdir::Get32(At(tail, p)) != kEndSignature) continue;
    const uint64_t endOffset = fileSize - span + p;
    std::vector<Member> members;
    for (const Place& place : PlacesOf(fd, endOffset, tail.substr(p, kEndSize)))
      if (WalkCentral(fd, place.start, place.size, endOffset, members))
        return ReadMembers(fd, members, int64_t(place.start) - int64_t(place.storedOffset));
  }
  return {};
}

bool NoZipStructure(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  const uint64_t fileSize = uint64_t(st.st_size);
  std::string head;
  if (fileSize >= 4 && zipdir::ReadAt(fd, 0, 4, head)) {
    const uint32_t first = zipdir::Get32(At(head, 0));
    if (first == kLocalSignature || first == kSplitMarker) return false;
  }
  const uint64_t span = std::min<uint64_t>(fileSize, kEndSize + 0xFFFF);
  std::string tail;
  if (!zipdir::ReadAt(fd, fileSize - span, size_t(span), tail)) return false;
  for (size_t p = 0; p + 4 <= tail.size(); ++p)
    if (zipdir::Get32(At(tail, p)) == kEndSignature) return false;
  return true;
}

}  // namespace pkunzip
