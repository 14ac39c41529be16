// A ZIP file's directory, read without changing anything: the end record (ZIP64 included), every
// central record, and a member's local header. For the stand-ins that rewrite or test a ZIP file, and
// for FERRY's check that a new ZIP holds exactly what was extracted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zipdir {

// ---- Results --------------------------------------------------------------------------------------
enum class Status {
  Ok,
  NotZip,     // no end record at all: empty, cut short before its end, or another kind of file
  Damaged,    // an end record, but the directory it points to does not hold together
  ReadError,  // the file could not be read
};

// ---- The directory --------------------------------------------------------------------------------
// One member as its central record gives it; sizes and offsets with their ZIP64 values applied.
struct Entry {
  std::string name;  // the name bytes as stored
  uint16_t versionMadeBy = 0, versionNeeded = 0, flags = 0, method = 0, dosTime = 0, dosDate = 0;
  uint32_t crc = 0;
  uint64_t compressedSize = 0, size = 0, localOffset = 0;  // localOffset as stored (add prefix)
  uint32_t diskStart = 0;
  uint16_t internalAttributes = 0;
  uint32_t externalAttributes = 0;
  std::string extra, comment;
  uint64_t recordOffset = 0, recordSize = 0;  // where the central record stands in the file
  bool zip64 = false;                         // some field came from a ZIP64 extra field
};

struct Directory {
  std::vector<Entry> entries;
  std::string comment;             // the archive comment, as stored
  uint64_t fileSize = 0;
  uint64_t centralStart = 0;       // where the central directory really begins in the file
  uint64_t centralSize = 0;
  uint64_t storedCentralOffset = 0;  // the offset the end record gives
  uint64_t prefix = 0;             // bytes in front the offsets do not count (a stub): centralStart
                                   // minus storedCentralOffset
  uint64_t endOffset = 0;          // the end record
  uint64_t zip64EndOffset = 0;     // the ZIP64 end record, when there is one (else 0)
  bool zip64 = false;              // a ZIP64 end record was used
  bool multiDisk = false;          // the end record names another disk: a part of a split set
};

// Reads the directory of the file open on fd. Ok only when the end record's comment runs exactly to
// the end of the file, the central directory lies where the end record says (allowing a prefix) and
// holds exactly the number of records the end record gives.
Status ReadDirectory(int fd, Directory& directory);

// ---- Local headers --------------------------------------------------------------------------------
struct LocalHeader {
  uint16_t versionNeeded = 0, flags = 0, method = 0, dosTime = 0, dosDate = 0;
  uint32_t crc = 0;
  uint64_t compressedSize = 0, size = 0;  // ZIP64 values applied when the extra field holds them
  std::string name, extra;
  uint64_t headerOffset = 0;  // where the header stands in the file
  uint64_t dataOffset = 0;    // where the member's data begins
};
// Reads the local header at the file offset (the entry's localOffset plus the directory's prefix).
Status ReadLocalHeader(int fd, uint64_t offset, LocalHeader& header);

// ---- Reading ---------------------------------------------------------------------------------------
// Reads exactly size bytes at the file offset; false on a short read or an error.
bool ReadAt(int fd, uint64_t offset, size_t size, std::string& out);

// ---- Little-endian fields -------------------------------------------------------------------------
uint16_t Get16(const unsigned char* p);
uint32_t Get32(const unsigned char* p);
uint64_t Get64(const unsigned char* p);
void Put16(std::string& out, uint16_t value);
void Put32(std::string& out, uint32_t value);
void Put64(std::string& out, uint64_t value);

// ---- Writing --------------------------------------------------------------------------------------
// Appends a ZIP64 end record (the versions made by and needed to extract, the member count, the central
// directory's size and offset, one disk) and its locator, which points at zip64Offset.
void PutZip64End(std::string& out, uint16_t madeBy, uint16_t needed, uint64_t count, uint64_t centralSize,
                 uint64_t centralOffset, uint64_t zip64Offset);

}  // namespace zipdir
