// pkzip's own ZIP writer for -a: local headers, data, central directory and end records, over libdeflate
// (whole files up to a bound) and zlib's stream (larger files).
#include "zip_writer.h"

#include <errno.h>
#include <libdeflate.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>

#include "zip_directory.h"
#include "zip_support.h"

namespace zipwrite {

namespace {

constexpr uint32_t kLocalSignature = 0x04034b50, kCentralSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint16_t kMadeBy = 63;  // the version of the format the writer follows (6.3)
constexpr uint16_t kMethodStored = 0, kMethodDeflated = 8;
constexpr uint16_t kFlagUtf8 = 0x0800;
constexpr uint32_t kAllOnes32 = 0xFFFFFFFFu;
constexpr size_t kPiece = 1 << 20;     // the stream's read size, and the most bytes held back unwritten
constexpr size_t kLocalFixed = 30;

// A buffer of raw bytes that keeps its memory from one member to the next (never zero-filled).
struct Buffer {
  unsigned char* data = nullptr;
  size_t capacity = 0;
};
Buffer inputBuffer, outputBuffer;
libdeflate_compressor* compressor = nullptr;
int compressorLevel = 0;

bool Reserve(Buffer& buffer, size_t size) {
  if (size <= buffer.capacity) return true;
  void* grown = realloc(buffer.data, std::max<size_t>(size, 1));
  if (grown == nullptr) return false;
  buffer.data = static_cast<unsigned char*>(grown);
  buffer.capacity = size;
  return true;
}

// The general purpose flags a deflated entry carries for its level (the speed hint readers show), as
// zlib-based writers set them: fast below 3, maximum above 7.
uint16_t DeflateFlags(int level) {
  if (level < 3) return 0x0004;
  if (level > 7) return 0x0002;
  return 0;
}

bool Flush(Writer& writer) {
  if (writer.pending.empty()) return true;
  const bool ok = zipstand::WriteAll(writer.fd, writer.pending.data(), writer.pending.size());
  writer.pending.clear();
  return ok;
}

// Appends bytes to the ZIP (held back until a piece has gathered).
bool Emit(Writer& writer, const void* data, size_t size) {
  writer.position += size;
  if (writer.pending.size() + size > kPiece) {
    if (!Flush(writer)) return false;
    if (size > kPiece) return zipstand::WriteAll(writer.fd, data, size);
  }
  writer.pending.append(static_cast<const char*>(data), size);
  return true;
}

// The local header of an entry; with zip64 its sizes stand in a ZIP64 extra field (both of them, as
// readers expect of a local header).
std::string LocalHeader(const Written& w, bool zip64) {
  std::string h;
  zipdir::Put32(h, kLocalSignature);
  zipdir::Put16(h, w.versionNeeded);
  zipdir::Put16(h, w.flags);
  zipdir::Put16(h, w.method);
  zipdir::Put16(h, w.info.dosTime);
  zipdir::Put16(h, w.info.dosDate);
  zipdir::Put32(h, w.crc);
  zipdir::Put32(h, zip64 ? kAllOnes32 : uint32_t(w.packedSize));
  zipdir::Put32(h, zip64 ? kAllOnes32 : uint32_t(w.size));
  zipdir::Put16(h, uint16_t(w.info.name.size()));
  zipdir::Put16(h, zip64 ? 20 : 0);
  h += w.info.name;
  if (zip64) {
    zipdir::Put16(h, kZip64ExtraId);
    zipdir::Put16(h, 16);
    zipdir::Put64(h, w.size);
    zipdir::Put64(h, w.packedSize);
  }
  return h;
}

// The entry's form before its data is known: the flags of its name, the version a reader needs.
Written Start(const Writer& writer, const EntryInfo& info, uint16_t method, bool zip64) {
  Written w{info};
  w.method = method;
  w.flags = (NameIsUtf8(info.name) ? kFlagUtf8 : 0) | (method == kMethodDeflated ? DeflateFlags(writer.level) : 0);
  w.versionNeeded = zip64 ? 45 : (method == kMethodDeflated || info.folder) ? 20 : 10;
  w.localOffset = writer.position;
  return w;
}

// Becomes a stored entry (the data did not shrink).
void MakeStored(Written& w, bool zip64) {
  w.method = kMethodStored;
  w.flags &= kFlagUtf8;
  w.versionNeeded = zip64 ? 45 : 10;
  w.packedSize = w.size;
}

// Reads the descriptor from its current place to its end into the buffer, which holds at most
// limit bytes: false when it cannot be read or holds more.
bool ReadWhole(int fd, Buffer& buffer, uint64_t limit, uint64_t& size) {
  size = 0;
  for (;;) {
    const ssize_t n = read(fd, buffer.data + size, size_t(limit + 1 - size));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    size += uint64_t(n);
    if (size > limit) return false;
  }
}

// A file up to the bound: read whole, deflated in one call into a buffer one byte shorter than the
// data, so a result that does not fit is data that does not shrink, and is stored.
Result AddWhole(Writer& writer, const EntryInfo& info, int sourceFd, uint64_t expectedSize) {
  if (!Reserve(inputBuffer, size_t(expectedSize) + 1) || !Reserve(outputBuffer, size_t(expectedSize) + 1))
    return Result::NoMemory;
  if (compressor == nullptr || compressorLevel != writer.level) {
    libdeflate_free_compressor(compressor);
    compressor = libdeflate_alloc_compressor(writer.level);
    compressorLevel = writer.level;
    if (compressor == nullptr) return Result::NoMemory;
  }
  uint64_t size = 0;
  if (!ReadWhole(sourceFd, inputBuffer, expectedSize, size) || size != expectedSize) return Result::ReadFailed;
  if (zipstand::PendingSignal() != 0) return Result::Stopped;
  Written w = Start(writer, info, kMethodDeflated, false);
  w.size = size;
  w.crc = uint32_t(libdeflate_crc32(0, inputBuffer.data, size_t(size)));
  w.packedSize = size == 0 ? 0
                           : libdeflate_deflate_compress(compressor, inputBuffer.data, size_t(size),
                                                         outputBuffer.data, size_t(size) - 1);
  if (w.packedSize == 0) MakeStored(w, false);
  const unsigned char* data = w.method == kMethodStored ? inputBuffer.data : outputBuffer.data;
  const std::string header = LocalHeader(w, false);
  if (!Emit(writer, header.data(), header.size()) || !Emit(writer, data, size_t(w.packedSize)))
    return Result::WriteFailed;
  writer.entries.push_back(w);
  return Result::Ok;
}

// Copies the file from its start to the ZIP's end, as stored data, its CRC taken again.
Result CopyStored(Writer& writer, int sourceFd, uint64_t size, uint32_t crc) {
  uint32_t again = 0;
  uint64_t copied = 0;
  while (copied < size) {
    if (zipstand::PendingSignal() != 0) return Result::Stopped;
    const ssize_t n = pread(sourceFd, inputBuffer.data, size_t(std::min<uint64_t>(kPiece, size - copied)), off_t(copied));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Result::ReadFailed;
    again = zipstand::Crc32(again, inputBuffer.data, size_t(n));
    if (!zipstand::WriteAll(writer.fd, inputBuffer.data, size_t(n))) return Result::WriteFailed;
    copied += uint64_t(n);
  }
  return again == crc ? Result::Ok : Result::ReadFailed;
}

// A file above the bound: deflated by zlib's stream a piece at a time, straight into the file, its
// local header written first and completed once the sizes are known. Should it not shrink, the data is
// written again stored.
Result AddStreamed(Writer& writer, const EntryInfo& info, int sourceFd, uint64_t expectedSize) {
  if (!Reserve(inputBuffer, kPiece) || !Reserve(outputBuffer, kPiece)) return Result::NoMemory;
  const bool zip64 = expectedSize >= kAllOnes32;
  Written w = Start(writer, info, kMethodDeflated, zip64);
  const std::string placeholder = LocalHeader(w, zip64);
  if (!Emit(writer, placeholder.data(), placeholder.size()) || !Flush(writer)) return Result::WriteFailed;
  const uint64_t dataStart = writer.position;
  z_stream z{};
  if (deflateInit2(&z, writer.level, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) return Result::NoMemory;
  Result result = Result::Ok;
  int status = Z_OK;
  while (result == Result::Ok && status != Z_STREAM_END) {
    if (zipstand::PendingSignal() != 0) {
      result = Result::Stopped;
      break;
    }
    const ssize_t n = read(sourceFd, inputBuffer.data, kPiece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = Result::ReadFailed;
      break;
    }
    w.crc = zipstand::Crc32(w.crc, inputBuffer.data, size_t(n));
    w.size += uint64_t(n);
    z.next_in = inputBuffer.data;
    z.avail_in = uInt(n);
    const int flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = outputBuffer.data;
      z.avail_out = uInt(kPiece);
      status = deflate(&z, flush);
      const size_t made = kPiece - z.avail_out;
      if (!zipstand::WriteAll(writer.fd, outputBuffer.data, made)) result = Result::WriteFailed;
      w.packedSize += made;
    } while (result == Result::Ok && z.avail_out == 0 && status != Z_STREAM_END);
  }
  deflateEnd(&z);
  if (result == Result::Ok && w.size != expectedSize) result = Result::ReadFailed;  // changed while read
  if (result == Result::Ok && w.packedSize >= w.size) {
    MakeStored(w, zip64);
    if (ftruncate(writer.fd, off_t(dataStart)) != 0 || lseek(writer.fd, off_t(dataStart), SEEK_SET) < 0)
      result = Result::WriteFailed;
    else
      result = CopyStored(writer, sourceFd, w.size, w.crc);
  }
  if (result != Result::Ok) return result;
  const std::string header = LocalHeader(w, zip64);
  if (pwrite(writer.fd, header.data(), header.size(), off_t(w.localOffset)) != ssize_t(header.size()))
    return Result::WriteFailed;
  writer.position = dataStart + w.packedSize;
  writer.entries.push_back(w);
  return Result::Ok;
}

// The central record of an entry; the sizes and offset that do not fit go into its ZIP64 extra field.
std::string CentralRecord(const Written& w) {
  std::string extra;
  if (w.size >= kAllOnes32) zipdir::Put64(extra, w.size);
  if (w.packedSize >= kAllOnes32) zipdir::Put64(extra, w.packedSize);
  if (w.localOffset >= kAllOnes32) zipdir::Put64(extra, w.localOffset);
  if (!extra.empty()) {
    std::string field;
    zipdir::Put16(field, kZip64ExtraId);
    zipdir::Put16(field, uint16_t(extra.size()));
    extra = field + extra;
  }
  const auto fit = [](uint64_t value) { return value >= kAllOnes32 ? kAllOnes32 : uint32_t(value); };
  std::string r;
  zipdir::Put32(r, kCentralSignature);
  zipdir::Put16(r, uint16_t(w.info.host << 8 | kMadeBy));
  zipdir::Put16(r, extra.empty() ? w.versionNeeded : 45);
  zipdir::Put16(r, w.flags);
  zipdir::Put16(r, w.method);
  zipdir::Put16(r, w.info.dosTime);
  zipdir::Put16(r, w.info.dosDate);
  zipdir::Put32(r, w.crc);
  zipdir::Put32(r, fit(w.packedSize));
  zipdir::Put32(r, fit(w.size));
  zipdir::Put16(r, uint16_t(w.info.name.size()));
  zipdir::Put16(r, uint16_t(extra.size()));
  zipdir::Put16(r, 0);  // comment
  zipdir::Put16(r, 0);  // disk
  zipdir::Put16(r, 0);  // internal attributes
  zipdir::Put32(r, w.info.attributes);
  zipdir::Put32(r, fit(w.localOffset));
  r += w.info.name;
  r += extra;
  return r;
}

// The end records: the ZIP64 end record and its locator first when the count, the directory's size or
// its offset does not fit the plain one, whose fields are all ones then.
std::string EndRecords(uint64_t count, uint64_t centralSize, uint64_t centralOffset) {
  std::string out;
  const bool zip64 = count >= 0xFFFF || centralSize >= kAllOnes32 || centralOffset >= kAllOnes32;
  if (zip64) zipdir::PutZip64End(out, 45, 45, count, centralSize, centralOffset, centralOffset + centralSize);
  const uint16_t count16 = count >= 0xFFFF ? 0xFFFF : uint16_t(count);
  zipdir::Put32(out, kEndSignature);
  zipdir::Put16(out, 0);
  zipdir::Put16(out, 0);
  zipdir::Put16(out, count16);
  zipdir::Put16(out, count16);
  zipdir::Put32(out, centralSize >= kAllOnes32 ? kAllOnes32 : uint32_t(centralSize));
  zipdir::Put32(out, centralOffset >= kAllOnes32 ? kAllOnes32 : uint32_t(centralOffset));
  zipdir::Put16(out, 0);  // comment
  return out;
}

}  // namespace

void Begin(Writer& writer, int fd, int level, uint64_t wholeBound) {
  writer.fd = fd;
  writer.level = std::clamp(level, 1, 9);
  writer.wholeBound = std::min(wholeBound, kWholeBound);
  writer.position = 0;
  writer.entries.clear();
  writer.pending.clear();
}

Result AddFile(Writer& writer, const EntryInfo& info, int sourceFd, uint64_t expectedSize) {
  if (zipstand::PendingSignal() != 0) return Result::Stopped;
  if (expectedSize <= writer.wholeBound) return AddWhole(writer, info, sourceFd, expectedSize);
  return AddStreamed(writer, info, sourceFd, expectedSize);
}

Result AddStored(Writer& writer, const EntryInfo& info, const std::string& data) {
  Written w = Start(writer, info, kMethodStored, false);
  w.size = w.packedSize = data.size();
  w.crc = zipstand::Crc32(0, data.data(), data.size());
  const std::string header = LocalHeader(w, false);
  if (!Emit(writer, header.data(), header.size()) || !Emit(writer, data.data(), data.size()))
    return Result::WriteFailed;
  writer.entries.push_back(w);
  return Result::Ok;
}

Result Finish(Writer& writer) {
  const uint64_t centralOffset = writer.position;
  for (const Written& w : writer.entries) {
    const std::string record = CentralRecord(w);
    if (!Emit(writer, record.data(), record.size())) return Result::WriteFailed;
  }
  const std::string end = EndRecords(writer.entries.size(), writer.position - centralOffset, centralOffset);
  if (!Emit(writer, end.data(), end.size()) || !Flush(writer)) return Result::WriteFailed;
  for (Buffer* buffer : {&inputBuffer, &outputBuffer}) {
    free(buffer->data);
    *buffer = Buffer();
  }
  return Result::Ok;
}

bool NameIsUtf8(const std::string& name) {
  bool high = false;
  for (size_t i = 0; i < name.size();) {
    const unsigned char c = (unsigned char)name[i];
    size_t follow = 0;
    if (c < 0x80) follow = 0;
    else if ((c & 0xE0) == 0xC0) follow = 1;
    else if ((c & 0xF0) == 0xE0) follow = 2;
    else if ((c & 0xF8) == 0xF0) follow = 3;
    else return false;
    if (i + follow >= name.size()) return false;  // cut short
    for (size_t k = 1; k <= follow; ++k)
      if (((unsigned char)name[i + k] & 0xC0) != 0x80) return false;
    high = high || follow > 0;
    i += follow + 1;
  }
  return high;
}

}  // namespace zipwrite
