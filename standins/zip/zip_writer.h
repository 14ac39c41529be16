// pkzip's own ZIP writer for -a: members written one after another into an open file (local header,
// data, no data descriptor), then the central directory and the end records, ZIP64 where a size, an
// offset or the count needs it. A file's data is deflated whole by libdeflate up to a bound, and by
// zlib's stream above it, so memory stays bounded; data that does not shrink is stored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zipwrite {

// ---- Members --------------------------------------------------------------------------------------
// The hosts a central record names as the one that made an entry.
constexpr uint8_t kHostDos = 0, kHostUnix = 3;
// Whole files up to this size are deflated in one call (in memory, twice over); larger ones stream.
constexpr uint64_t kWholeBound = 128ull << 20;

// What an entry is, apart from its data: name bytes, packed DOS date, host and external attributes.
struct EntryInfo {
  std::string name;
  uint16_t dosTime = 0, dosDate = 0;
  uint8_t host = kHostDos;
  uint32_t attributes = 0;
  bool folder = false;  // a folder entry ("NAME/", no data)
};

// An entry as written: what its central record holds.
struct Written {
  EntryInfo info;
  uint16_t versionNeeded = 10, flags = 0, method = 0;
  uint32_t crc = 0;
  uint64_t size = 0, packedSize = 0, localOffset = 0;
};

// The outcome of writing a member.
enum class Result { Ok, ReadFailed, WriteFailed, NoMemory, Stopped };

// The ZIP being written: the descriptor, where its end stands, and the entries so far.
struct Writer {
  int fd = -1;
  int level = 9;  // the deflate level, 1..9
  uint64_t wholeBound = kWholeBound;  // at most kWholeBound
  uint64_t position = 0;
  std::vector<Written> entries;
  std::string pending;  // bytes not yet written to fd
};

// Starts a ZIP at the start of the empty file open on fd, with the deflate level for files and the
// bound of whole-file deflating (kWholeBound at most).
void Begin(Writer& writer, int fd, int level, uint64_t wholeBound = kWholeBound);
// Adds a file's data read from the descriptor (at its start) to its end, deflated, or stored where
// deflating does not make it smaller. Stopped once a signal came; ReadFailed when the file cannot be
// read or grows past the size the header could hold.
Result AddFile(Writer& writer, const EntryInfo& info, int sourceFd, uint64_t expectedSize);
// Adds an entry whose data is given (a link's target text; empty for a folder), stored.
Result AddStored(Writer& writer, const EntryInfo& info, const std::string& data);
// Writes the central directory and the end records and flushes every byte to the file; the memory
// kept for whole files is given back.
Result Finish(Writer& writer);

// ---- Names ----------------------------------------------------------------------------------------
// True when the name has a byte above 127 and reads as UTF-8: its entry is flagged as UTF-8.
bool NameIsUtf8(const std::string& name);

}  // namespace zipwrite
