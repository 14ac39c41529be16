// A ZIP file's directory, read without changing anything.
#include "zip_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zipdir {

namespace {

// Turns the tail of a ZIP file into a Directory and reads single members' local headers, with byte
// helpers for reading and writing the fields. ReadDirectory works backwards: FindEnd locates the
// end record, a ZIP64 locator and record in front of it may replace its values, and the central
// directory is then read whole and cut into entries by ParseCentral. Offsets stay as stored, so a
// caller adds the directory's prefix before passing one to ReadLocalHeader. The functions share no
// state beyond the descriptor and the structures passed in.
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kEndSize = 22, kZip64EndSize = 56, kZip64LocatorSize = 20;
constexpr size_t kCentralSize = 46, kLocalSize = 30;
constexpr uint16_t kZip64ExtraId = 0x0001;
// The comment length is a 16-bit field, so an end record starts at most 22 + 65535 = 65557 bytes
// before the end of the file; FindEnd reads no more than that.
constexpr uint64_t kMaxComment = 0xFFFF;


// Unsigned, so that bytes from 0x80 up do not sign-extend in the Get functions. Nothing is
// bounds-checked here: callers test the length first, and the pointer lasts only while the string
// is unchanged.
const unsigned char* Bytes(const std::string& s, size_t at = 0) {
  return reinterpret_cast<const unsigned char*>(s.data()) + at;
}

// Applies the ZIP64 extra field: each field that is all ones is taken from it, in the fixed order
// size, compressed size, offset, disk. False when the field is missing or too short for them.
bool ApplyZip64(const std::string& extra, bool wantSize, bool wantCompressed, bool wantOffset,
                bool wantDisk, uint64_t& size, uint64_t& compressed, uint64_t* offset, uint32_t* disk) {
  // Walks the extra data as blocks of a 2-byte id, a 2-byte length and that many bytes. Offset and
  // disk may be null when their want flags are false, as ReadLocalHeader passes them.
  size_t at = 0;
  while (at + 4 <= extra.size()) {
    const uint16_t id = Get16(Bytes(extra, at)), length = Get16(Bytes(extra, at + 2));
    if (at + 4 + length > extra.size()) return false;
    if (id == kZip64ExtraId) {
      size_t field = at + 4;
      const size_t end = at + 4 + length;
      auto take64 = [&](uint64_t& value) {
        if (field + 8 > end) return false;
        value = Get64(Bytes(extra, field));
        field += 8;
        return true;
      };
      // Values that are not wanted take no room in the field: when just the offset is all ones,
      // the first 8 bytes are the offset, not the size.
      if (wantSize && !take64(size)) return false;
      if (wantCompressed && !take64(compressed)) return false;
      if (wantOffset && !take64(*offset)) return false;
      if (wantDisk) {
        if (field + 4 > end) return false;
        *disk = Get32(Bytes(extra, field));
      }
      return true;
    }
    at += 4 + length;
  }
  // Without a ZIP64 block the result is true only when nothing was wanted from it.
  return !(wantSize || wantCompressed || wantOffset || wantDisk);
}

// Finds the end record whose comment runs exactly to the end of the file.
Status FindEnd(int fd, uint64_t fileSize, Directory& d, std::string& end) {
  if (fileSize < kEndSize) return Status::NotZip;
  const uint64_t span = std::min<uint64_t>(fileSize, kEndSize + kMaxComment);
  std::string tail;
  if (!ReadAt(fd, fileSize - span, size_t(span), tail)) return Status::ReadError;
  bool anySignature = false;
  // Starts one past the last possible position because the test decrements p before the body runs:
  // a 22-byte tail starts at 1 and tries p = 0.
  for (size_t p = tail.size() - kEndSize + 1; p-- > 0;) {
    if (Get32(Bytes(tail, p)) != kEndSignature) continue;
    anySignature = true;
    const uint16_t commentLength = Get16(Bytes(tail, p + 20));
    // Signature bytes may also occur by chance, for instance inside the comment. With a 5-byte
    // comment only the position 27 bytes before the end fits; other hits are skipped but
    // remembered, which turns NotZip into Damaged.
    if (p + kEndSize + commentLength != tail.size()) continue;
    d.endOffset = fileSize - span + p;
    d.comment = tail.substr(p + kEndSize, commentLength);
    end = tail.substr(p, kEndSize);
    return Status::Ok;
  }
  return anySignature ? Status::Damaged : Status::NotZip;
}

// Parses one central record at the position; false when it does not hold together.
bool ParseCentral(const std::string& cd, size_t& at, uint64_t base, Entry& e) {
  // The length test must come first, since Get32 would otherwise read past the buffer. The
  // position advances only when the whole record is accepted.
  if (at + kCentralSize > cd.size() || Get32(Bytes(cd, at)) != kCentralSignature) return false;
  const unsigned char* p = Bytes(cd, at);
  e.versionMadeBy = Get16(p + 4);
  e.versionNeeded = Get16(p + 6);
  e.flags = Get16(p + 8);
  e.method = Get16(p + 10);
  e.dosTime = Get16(p + 12);
  e.dosDate = Get16(p + 14);
  e.crc = Get32(p + 16);
  e.compressedSize = Get32(p + 20);
  e.size = Get32(p + 24);
  const uint16_t nameLength = Get16(p + 28), extraLength = Get16(p + 30), commentLength = Get16(p + 32);
  e.diskStart = Get16(p + 34);
  e.internalAttributes = Get16(p + 36);
  e.externalAttributes = Get32(p + 38);
  e.localOffset = Get32(p + 42);
  const size_t total = kCentralSize + nameLength + extraLength + commentLength;
  if (at + total > cd.size()) return false;
  e.name = cd.substr(at + kCentralSize, nameLength);
  e.extra = cd.substr(at + kCentralSize + nameLength, extraLength);
  e.comment = cd.substr(at + kCentralSize + nameLength + extraLength, commentLength);
  // All ones marks a value too large for its field, with the real one in the ZIP64 extra data. The
  // disk number is a 16-bit field, hence its shorter mark.
  const bool wantSize = e.size == 0xFFFFFFFFu, wantCompressed = e.compressedSize == 0xFFFFFFFFu;
  const bool wantOffset = e.localOffset == 0xFFFFFFFFu, wantDisk = e.diskStart == 0xFFFF;
  if (wantSize || wantCompressed || wantOffset || wantDisk) {
    if (!ApplyZip64(e.extra, wantSize, wantCompressed, wantOffset, wantDisk, e.size, e.compressedSize,
                    &e.localOffset, &e.diskStart))
      return false;
    e.zip64 = true;
  }
  e.recordOffset = base + at;
  e.recordSize = total;
  at += total;
  return true;
}

}  // namespace

Status ReadDirectory(int fd, Directory& d) {
  // Clears results of an earlier call. After a failure the structure may be partly filled, so only
  // the status tells whether it can be used.
  d = Directory();
  struct stat st;
  if (fstat(fd, &st) != 0) return Status::ReadError;
  d.fileSize = uint64_t(st.st_size);
  std::string end;
  if (const Status found = FindEnd(fd, d.fileSize, d, end); found != Status::Ok) return found;

  const unsigned char* e = Bytes(end);
  const uint16_t disk = Get16(e + 4), centralDisk = Get16(e + 6);
  // Held in 64 bits so that the ZIP64 record's values can replace them below.
  uint64_t entriesHere = Get16(e + 8), entries = Get16(e + 10);
  uint64_t centralSize = Get32(e + 12), centralOffset = Get32(e + 16);
  uint64_t recordsEnd = d.endOffset;  // where the central directory must end

  // A ZIP64 end record stands before its locator, which stands right before the end record.
  std::string locator;
  if (d.endOffset >= kZip64LocatorSize &&
      ReadAt(fd, d.endOffset - kZip64LocatorSize, kZip64LocatorSize, locator) &&
      Get32(Bytes(locator)) == kZip64LocatorSignature) {
    const uint64_t stored = Get64(Bytes(locator, 8));
    // The locator's offset, like every other, does not count bytes in front: find the record just
    // before the locator and take the difference as a check.
    const uint64_t zip64End = d.endOffset - kZip64LocatorSize - kZip64EndSize;
    // The subtraction above wraps when fewer than 76 bytes precede the end record, so the
    // condition tests that size before it uses zip64End.
    std::string record;
    if (d.endOffset < kZip64LocatorSize + kZip64EndSize ||
        !ReadAt(fd, zip64End, kZip64EndSize, record) || Get32(Bytes(record)) != kZip64EndSignature ||
        stored > zip64End)
      return Status::Damaged;
    if (Get32(Bytes(locator, 16)) > 1) d.multiDisk = true;
    const unsigned char* z = Bytes(record);
    if (Get32(z + 16) != 0 || Get32(z + 20) != 0) d.multiDisk = true;
    entriesHere = Get64(z + 24);
    entries = Get64(z + 32);
    centralSize = Get64(z + 40);
    centralOffset = Get64(z + 48);
    d.zip64EndOffset = zip64End;
    d.zip64 = true;
    recordsEnd = zip64End;
  } else if (entries == 0xFFFF || centralSize == 0xFFFFFFFFu || centralOffset == 0xFFFFFFFFu) {
    return Status::Damaged;  // the end record points to a ZIP64 record that is not there
  }
  if (disk != 0 || centralDisk != 0) d.multiDisk = true;
  // Ok with no entries: a caller has to look at multiDisk before relying on the list.
  if (d.multiDisk) return Status::Ok;  // a part of a split set: its directory is not all here
  // The size test also keeps the subtraction below from wrapping.
  if (entriesHere != entries || centralSize > recordsEnd) return Status::Damaged;

  d.centralSize = centralSize;
  // Counted back from the records that follow it, not taken from the stored offset. With
  // recordsEnd 10000, size 600 and stored offset 8900, the directory starts at 9400 and the prefix
  // is 500.
  d.centralStart = recordsEnd - centralSize;
  d.storedCentralOffset = centralOffset;
  if (d.centralStart < centralOffset) return Status::Damaged;
  d.prefix = d.centralStart - centralOffset;

  std::string cd;
  if (!ReadAt(fd, d.centralStart, size_t(centralSize), cd)) return Status::ReadError;
  size_t at = 0;
  // The count comes from the file, so the reservation is capped at 1048576 entries; a longer list
  // still grows as records are parsed.
  d.entries.reserve(size_t(std::min<uint64_t>(entries, 1u << 20)));
  for (uint64_t i = 0; i < entries; ++i) {
    Entry entry;
    if (!ParseCentral(cd, at, d.centralStart, entry)) return Status::Damaged;
    // A member's local header has to lie in front of the central directory.
    if (entry.localOffset + d.prefix >= d.centralStart) return Status::Damaged;
    d.entries.push_back(std::move(entry));
  }
  // Bytes left over after the stated number of records mean that count and size disagree.
  return at == cd.size() ? Status::Ok : Status::Damaged;
}

// A failed or short read counts as Damaged here, not as ReadError.
Status ReadLocalHeader(int fd, uint64_t offset, LocalHeader& h) {
  h = LocalHeader();
  std::string fixed;
  if (!ReadAt(fd, offset, kLocalSize, fixed)) return Status::Damaged;
  const unsigned char* p = Bytes(fixed);
  if (Get32(p) != kLocalSignature) return Status::Damaged;
  h.versionNeeded = Get16(p + 4);
  h.flags = Get16(p + 6);
  h.method = Get16(p + 8);
  h.dosTime = Get16(p + 10);
  h.dosDate = Get16(p + 12);
  h.crc = Get32(p + 14);
  h.compressedSize = Get32(p + 18);
  h.size = Get32(p + 22);
  const uint16_t nameLength = Get16(p + 26), extraLength = Get16(p + 28);
  std::string rest;
  if (!ReadAt(fd, offset + kLocalSize, size_t(nameLength) + extraLength, rest)) return Status::Damaged;
  h.name = rest.substr(0, nameLength);
  h.extra = rest.substr(nameLength);
  const bool wantSize = h.size == 0xFFFFFFFFu, wantCompressed = h.compressedSize == 0xFFFFFFFFu;
  if ((wantSize || wantCompressed) &&
      !ApplyZip64(h.extra, wantSize, wantCompressed, false, false, h.size, h.compressedSize, nullptr, nullptr)) {
    // In a local header the ZIP64 field holds both sizes whenever either is all ones.
    if (!ApplyZip64(h.extra, true, true, false, false, h.size, h.compressedSize, nullptr, nullptr))
      return Status::Damaged;
  }
  h.headerOffset = offset;
  // Uses the local header's own name and extra lengths, which can differ from the central
  // record's. A header at 1000 with an 8-byte name and 20 extra bytes puts the data at 1058.
  h.dataOffset = offset + kLocalSize + nameLength + extraLength;
  return Status::Ok;
}

// ---- Little-endian fields -------------------------------------------------------------------------

uint16_t Get16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
// The high half is widened before the shift, since a promoted int could overflow. Bytes 50 4B 05
// 06 give 0x06054b50.
uint32_t Get32(const unsigned char* p) { return uint32_t(Get16(p)) | (uint32_t(Get16(p + 2)) << 16); }
uint64_t Get64(const unsigned char* p) { return uint64_t(Get32(p)) | (uint64_t(Get32(p + 4)) << 32); }
void Put16(std::string& out, uint16_t v) {
  out += char(v & 0xFF);
  out += char(v >> 8);
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, uint16_t(v & 0xFFFF));
  Put16(out, uint16_t(v >> 16));
}
void Put64(std::string& out, uint64_t v) {
  Put32(out, uint32_t(v & 0xFFFFFFFFu));
  Put32(out, uint32_t(v >> 32));
}

// Appends 56 + 20 = 76 bytes. ReadDirectory finds them only when the end record follows directly.
void PutZip64End(std::string& out, uint16_t madeBy, uint16_t needed, uint64_t count, uint64_t centralSize,
                 uint64_t centralOffset, uint64_t zip64Offset) {
  Put32(out, kZip64EndSignature);
  // 56 bytes less the 4-byte signature and this 8-byte field.
  Put64(out, 44);  // the size of the rest of the record
  Put16(out, madeBy);
  Put16(out, needed);
  Put32(out, 0);  // this disk
  Put32(out, 0);  // the disk of the central directory
  // Written twice, for this disk and in all; ReadDirectory rejects a single-disk file where the
  // two differ.
  Put64(out, count);
  Put64(out, count);
  Put64(out, centralSize);
  Put64(out, centralOffset);
  Put32(out, kZip64LocatorSignature);
  Put32(out, 0);  // the disk of the ZIP64 end record
  Put64(out, zip64Offset);
  Put32(out, 1);  // disks in all
}

// Uses pread, so the descriptor's own position does not move. Partial reads are continued and
// interrupted ones repeated; the end of the file before size bytes gives false, and a size of 0
// succeeds without reading.
bool ReadAt(int fd, uint64_t offset, size_t size, std::string& out) {
  out.resize(size);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, out.data() + done, size - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

}  // namespace zipdir
