// Hand-made ZIP files of the structural oddities unzip refuses.
#include "odd_zips.h"

#include <cstdint>

namespace oddzips {

namespace {

void Put(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xFF);
}

struct Member {
  std::string name, data;
  uint16_t method;  // 0 stored, 8 deflated (one stored deflate block)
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
  uint32_t localCrcXor = 0;     // the first local header's CRC changed
  bool localStored = false;     // the first local header says "stored"
  bool zip64Disagrees = false;  // a ZIP64 end record whose directory offset is wrong
};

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
    if (damaged && i == 0) data[data.size() / 2] ^= 0x04;
    out += data;
  }
  size_t count = 0;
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
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::vector<Odd> Oddities(bool damaged) {
  Shape overlap, high, low, extra, crc, method, zip64;
  overlap.overlap = true;
  high.countDelta = 1;
  low.countDelta = -1;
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

}  // namespace oddzips
