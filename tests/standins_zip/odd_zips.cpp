// Hand-made ZIP files of the structural oddities unzip refuses.
#include "odd_zips.h"

#include <cstdint>
#include <fstream>
#include <iterator>

#include "harness.h"

namespace oddzips {

namespace {

// Appends the low bytes of value in little-endian order, as ZIP fields need. Higher bytes are
// dropped silently, so a value must fit the width given.
void Put(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xFF);
}

struct Member {
  std::string name, data;
  uint16_t method;  // 0 stored, 8 deflated (one stored deflate block)
  // Method 8 gets a single final, uncompressed deflate block: the byte 01, the length, its one's
  // complement, then the data. A.TXT has 50 * 13 = 650 bytes (0x028A), so its block starts 01 8A
  // 02 75 FD and takes 655 bytes. The length field has 16 bits, which limits data to 65535 bytes.
  std::string Packed() const {
    if (method == 0) return data;
    std::string block = "\x01";
    Put(block, data.size(), 2);
    Put(block, uint16_t(~data.size()), 2);
    return block + data;
  }
};

// How one archive departs from a plain one.
struct Shape {
  std::string localExtra;       // every local header's extra field
  int countDelta = 0;           // added to the member count in the end record
  bool overlap = false;         // a second central record for the first member
  // XORed in, so 0 keeps the true CRC and any other value is sure to differ from it.
  uint32_t localCrcXor = 0;     // the first local header's CRC changed
  bool localStored = false;     // the first local header says "stored"
  bool zip64Disagrees = false;  // a ZIP64 end record whose directory offset is wrong
};

// Writes the local headers with their data, then the central directory, then the end records. Each
// later part states offsets or sizes of the earlier ones, so this order must stay.
std::string Build(const Shape& shape, bool damaged) {
  const std::vector<Member> members = {
      {"A.TXT", [] { std::string s; for (int i = 0; i < 50; ++i) s += "hello there\r\n"; return s; }(), 8},
      {"B.TXT", "second one\r\nsecond one\r\n", 0}};
  std::string out, central;
  std::vector<uint64_t> offsets;
  for (size_t i = 0; i < members.size(); ++i) {
    const Member& m = members[i];
    const std::string packed = m.Packed();
    const uint32_t crc = Crc32(m.data);
    offsets.push_back(out.size());
    Put(out, 0x04034b50, 4); Put(out, 20, 2); Put(out, 0, 2);
    Put(out, i == 0 && shape.localStored ? 0 : m.method, 2); Put(out, 0, 2); Put(out, 0x21, 2);
    Put(out, i == 0 ? crc ^ shape.localCrcXor : crc, 4); Put(out, packed.size(), 4); Put(out, m.data.size(), 4);
    Put(out, m.name.size(), 2); Put(out, shape.localExtra.size(), 2);
    out += m.name + shape.localExtra;
    std::string data = packed;
    // Flipped after the CRC and sizes were taken, so the headers still describe the intact data.
    // For A.TXT this is byte 327 of 655, well past the 5-byte block header: the block still
    // parses, but an "e" of the text becomes "a".
    if (damaged && i == 0) data[data.size() / 2] ^= 0x04;
    out += data;
  }
  size_t count = 0;
  // Needs offsets filled by the loop above. Each call also raises count, so a repeated record is
  // counted too, and with overlap the end record states 3 for two members.
  auto record = [&](size_t i) {
    const Member& m = members[i];
    Put(central, 0x02014b50, 4); Put(central, 20, 2); Put(central, 20, 2); Put(central, 0, 2);
    Put(central, m.method, 2); Put(central, 0, 2); Put(central, 0x21, 2); Put(central, Crc32(m.data), 4);
    Put(central, m.Packed().size(), 4); Put(central, m.data.size(), 4); Put(central, m.name.size(), 2);
    Put(central, 0, 2); Put(central, 0, 2); Put(central, 0, 2); Put(central, 0, 2); Put(central, 0, 4);
    Put(central, offsets[i], 4);
    central += m.name;
    ++count;
  };
  for (size_t i = 0; i < members.size(); ++i) record(i);
  if (shape.overlap) record(0);
  const uint64_t centralOffset = out.size();
  out += central;
  if (shape.zip64Disagrees) {
    const uint64_t at = out.size();
    // The 44 is the size of the rest of this record, without the signature and the size field
    // itself. The directory offset is 7 too high here, while the ordinary end record below keeps
    // the right one.
    Put(out, 0x06064b50, 4); Put(out, 44, 8); Put(out, 45, 2); Put(out, 45, 2); Put(out, 0, 4); Put(out, 0, 4);
    Put(out, count, 8); Put(out, count, 8); Put(out, central.size(), 8); Put(out, centralOffset + 7, 8);
    Put(out, 0x07064b50, 4); Put(out, 0, 4); Put(out, at, 8); Put(out, 1, 4);
  }
  const uint64_t stated = uint64_t(int64_t(count) + shape.countDelta) & 0xFFFF;
  Put(out, 0x06054b50, 4); Put(out, 0, 2); Put(out, 0, 2); Put(out, stated, 2); Put(out, stated, 2);
  Put(out, central.size(), 4); Put(out, centralOffset, 4); Put(out, 0, 2);
  return out;
}

}  // namespace

uint32_t Crc32(const std::string& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : data) {
    crc ^= c;
    // The subtraction yields all ones when the low bit is set and zero otherwise, so the
    // polynomial is applied without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::vector<Odd> Oddities(bool damaged) {
  Shape overlap, high, low, extra, crc, method, zip64;
  overlap.overlap = true;
  high.countDelta = 1;
  low.countDelta = -1;
  // The explicit length keeps the zero bytes, at which a plain literal would end. The header's
  // extra length is also 9, so the member's data is still found in the right place; just the block
  // inside overruns.
  extra.localExtra = std::string("UT\x09\x00\x01\x00\x00\x00\x00", 9);  // a block of 9 over 5 bytes
  crc.localCrcXor = 1;
  method.localStored = true;
  zip64.zip64Disagrees = true;
  return {
      {"OVERLAP.ZIP", Build(overlap, damaged)},   {"CNTHIGH.ZIP", Build(high, damaged)},
      {"CNTLOW.ZIP", Build(low, damaged)},        {"LEXTRA.ZIP", Build(extra, damaged)},
      {"LCRC.ZIP", Build(crc, damaged)},          {"LMETHOD.ZIP", Build(method, damaged)},
      {"ZIP64BAD.ZIP", Build(zip64, damaged)},
  };
}

namespace {

uint32_t Get(const std::string& bytes, size_t at, int size) {
  uint32_t value = 0;
  // Runs from the highest byte down to undo Put's order. The cast stops bytes above 0x7F from
  // being sign-extended. The range must lie within bytes, and size is at most 4.
  for (int i = size - 1; i >= 0; --i) value = value << 8 | (unsigned char)bytes[at + i];
  return value;
}

std::string HostBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// "1\n2\n...count\n", the text of a member.
std::string Numbers(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += std::to_string(i) + "\n";
  return text;
}

}  // namespace

std::string WithCountChanged(const std::string& zip, int delta) {
  std::string out = zip;
  // Searches from the back because the end record comes last. Without one, or if it is cut short
  // before its counts end, the archive is returned unchanged.
  const size_t end = out.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos || end + 12 > out.size()) return out;
  const uint32_t count = uint32_t(int64_t(Get(out, end + 8, 2)) + delta) & 0xFFFF;
  // Both the count for this disk and the total are set from the first one, so they agree with each
  // other and differ just from the directory.
  for (const size_t at : {end + 8, end + 10}) {
    out[at] = char(count & 0xFF);
    out[at + 1] = char(count >> 8);
  }
  return out;
}

std::string WithFirstMemberDamaged(const std::string& zip) {
  std::string out = zip;
  // The zip must start with a local header. Its data follows 30 fixed bytes, the name and the
  // extra field: for a.txt without an extra field, at 35. A packed size of 0 in that header leaves
  // the archive unchanged.
  const size_t data = 30 + Get(out, 26, 2) + Get(out, 28, 2), packed = Get(out, 18, 4);
  if (packed > 0 && data + packed <= out.size()) out[data + packed / 2] ^= 0x10;
  return out;
}

std::vector<Undecoded> UndecodedOddities(const std::string& stage) {
  // The expected messages below depend on this exact text: 18 + 270 + 3600 + 10005 = 13893 bytes
  // for 1 to 3000. The temporary stream closes at the end of the statement, before zip reads the
  // file.
  std::ofstream(stage + "/a.txt", std::ios::binary) << Numbers(3000);
  std::ofstream(stage + "/b.txt", std::ios::binary) << Numbers(500);
  std::string output;
  // Old archives are removed first because zip adds to an existing one. MX.ZIP relies on that: its
  // second call adds an encrypted b.txt beside the bzip2 a.txt. If any step fails, no cases are
  // returned.
  if (harness::Shell("cd '" + stage + "' && rm -f BZ.ZIP EN.ZIP MX.ZIP && zip -q -X -Z bzip2 BZ.ZIP a.txt b.txt && "
                     "zip -q -X -P pw EN.ZIP a.txt b.txt && zip -q -X -Z bzip2 MX.ZIP a.txt && zip -q -X -P pw MX.ZIP b.txt",
                     &output) != 0)
    return {};
  const std::string bzip2 = HostBytes(stage + "/BZ.ZIP");
  std::string localCrc = bzip2, localMethod = bzip2;
  // Byte 14 is the CRC's lowest, so e3 becomes e2, as in the "should be" value expected below.
  localCrc[14] ^= 0x01;  // the first local header's CRC-32
  localMethod[8] = 0;    // the first local header says "stored"
  const std::string kept = "Readable despite damage, kept: unzip: ";
  // Left open at the file number, which each case appends.
  const std::string noDirectoryRecord = "error: expected central file header signature not found (file #";
  std::vector<Undecoded> odd = {
      {"ENCCNT.ZIP", WithCountChanged(HostBytes(stage + "/EN.ZIP"), 1), 11,
       "No files to test (none, encrypted, or an unsupported method)"},
      {"BZCNTHI.ZIP", WithCountChanged(bzip2, 1), 13, kept + noDirectoryRecord + "3)."},
      {"BZCNTLO.ZIP", WithCountChanged(bzip2, -1), 13, kept + noDirectoryRecord + "3)."},
      // unzip checks the data against the local CRC-32; the central one is what it computes.
      {"BZLCRC.ZIP", localCrc, 13, kept + "a.txt bad CRC 2d054fe3 (should be 2d054fe2)"},
      // unzip reads the member as stored; no reader checks it by its central record.
      {"BZLMETH.ZIP", localMethod, 8, "Cannot test: no second reader for bzip2; unzip: a.txt: ucsize 13893 <> csize"},
      {"BZBAD.ZIP", WithFirstMemberDamaged(bzip2), 2, "Error in ZIP file: damaged data"},
      {"BZBADCNT.ZIP", WithCountChanged(WithFirstMemberDamaged(bzip2), 1), 3, "Error in ZIP file: not a sound ZIP file"},
      {"MIXCNT.ZIP", WithCountChanged(HostBytes(stage + "/MX.ZIP"), 1), 8,
       "Cannot test: no second reader for bzip2; unzip: " + noDirectoryRecord + "3)."},
  };
  const std::string imploded = harness::Fixture("zip/libarchive_test_compat_zip_implode.zip");
  const std::string shrunk = harness::Fixture("zip/commons-compress_SHRUNK.ZIP");
  // An empty path leaves out that archive's two cases, so the list has 8 to 12 entries.
  if (!imploded.empty()) {
    odd.push_back({"IMPCNT.ZIP", WithCountChanged(HostBytes(imploded), 1), 13, kept + noDirectoryRecord + "6)."});
    odd.push_back({"IMPBADC.ZIP", WithCountChanged(WithFirstMemberDamaged(HostBytes(imploded)), 1), 3,
                   "Error in ZIP file: not a sound ZIP file"});
  }
  if (!shrunk.empty()) {
    odd.push_back({"SHRCNT.ZIP", WithCountChanged(HostBytes(shrunk), 1), 13, kept + noDirectoryRecord + "3)."});
    odd.push_back({"SHRLO.ZIP", WithCountChanged(HostBytes(shrunk), -1), 13, kept + noDirectoryRecord + "3)."});
  }
  return odd;
}

}  // namespace oddzips
