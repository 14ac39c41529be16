// A ZOO archive built byte by byte for the tests: the archive header, one directory entry of type 2
// per member (short name, long name and directory name in the variable part), its data stored
// (method 0) behind the data marker, the CRC-16 of the data and of the entry, the chain of next links,
// and the end entry.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zootest {

struct Member {
  Member(std::string name, std::string data, std::string dir = "", std::string longName = "", bool deleted = false)
      : name(std::move(name)), data(std::move(data)), dir(std::move(dir)), longName(std::move(longName)),
        deleted(deleted) {}
  std::string name;      // the 13-byte short name (up to 12 bytes used)
  std::string data;
  std::string dir;       // the stored directory name, "/"-separated; "" for none
  std::string longName;  // "" for none
  bool deleted = false;
};

// The entries' date and time: 2010-01-01 00:00:00 (packed DOS date 0x3C21, time 0), read as UTC.
constexpr uint16_t kDosDate = 0x3C21, kDosTime = 0;
constexpr long long kMtime = 1262304000;

// The CRC-16 (polynomial 0xA001) that ZOO keeps of each member's data and of each entry.
inline uint16_t Crc16(const std::string& data) {
  uint16_t crc = 0;
  for (unsigned char b : data) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
  }
  return crc;
}

inline void Put(std::string& out, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out += char((value >> (8 * i)) & 0xFF);
}

// A directory entry of type 2: 56 fixed bytes, then the variable part; `next` links the following
// entry (0 ends the chain), `dataOffset` is where the member's data lies.
inline std::string ZooEntryOf(const Member& m, uint64_t next, uint64_t dataOffset) {
  std::string variable;
  const std::string longName = m.longName.empty() ? "" : m.longName + '\0';
  const std::string dir = m.dir.empty() ? "" : m.dir + '\0';
  variable += char(longName.size());
  variable += char(dir.size());
  variable += longName + dir;
  Put(variable, 0, 2);  // system: Unix
  Put(variable, 0, 3);  // attributes: none given
  Put(variable, 0, 1);  // no generations
  Put(variable, 0, 2);
  std::string e;
  Put(e, 0xFDC4A7DC, 4);
  e += char(2);  // entry type
  e += char(0);  // method: stored
  Put(e, next, 4);
  Put(e, dataOffset, 4);
  Put(e, kDosDate, 2);
  Put(e, kDosTime, 2);
  Put(e, Crc16(m.data), 2);
  Put(e, m.data.size(), 4);  // original size
  Put(e, m.data.size(), 4);  // size now
  e += char(1);              // made by version 1.0
  e += char(0);
  e += char(m.deleted ? 1 : 0);
  e += char(0);   // structure
  Put(e, 0, 4);   // no comment
  Put(e, 0, 2);
  e += (m.name + std::string(13, '\0')).substr(0, 13);
  Put(e, variable.size(), 2);
  e += char(0x7F);  // time zone unknown
  Put(e, 0, 2);     // the entry's CRC, over the entry with this field zero
  e += variable;
  const uint16_t crc = Crc16(e);
  e[54] = char(crc & 0xFF), e[55] = char(crc >> 8);
  return e;
}

inline std::string MakeZoo(const std::vector<Member>& members) {
  const std::string marker("@)#(\0", 5);  // what zoo writes before each member's data
  std::string out = std::string("ZOO 2.10 Archive.\x1a", 18) + std::string(2, '\0');
  Put(out, 0xFDC4A7DC, 4);
  Put(out, 42, 4);                   // the first entry
  Put(out, uint32_t(-42), 4);        // its negation, a consistency check
  out += char(2), out += char(0);    // needs version 2.0 to extract
  out += char(1);                    // header type 1: archive comment fields follow
  Put(out, 0, 4), Put(out, 0, 2);    // no archive comment
  out += char(3);
  for (const Member& m : members) {
    const uint64_t at = out.size();
    const uint64_t entrySize = ZooEntryOf(m, 0, 0).size();
    const uint64_t dataOffset = at + entrySize + marker.size();
    out += ZooEntryOf(m, dataOffset + m.data.size(), dataOffset) + marker + m.data;
  }
  // The end entry: a type-2 entry of zeros whose link is 0.
  std::string end;
  Put(end, 0xFDC4A7DC, 4);
  end += char(2);
  end += std::string(51, '\0');
  const uint16_t crc = Crc16(end);
  end[54] = char(crc & 0xFF), end[55] = char(crc >> 8);
  return out + end;
}

}  // namespace zootest
