// Archives for the ZIP stand-ins' tests: made with libzip (a raw comment patched in), read back raw.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace zipfiles {

// One member as the archive stores it.
struct Member {
  std::string name;
  uint16_t method = 0;
  uint32_t crc = 0;
  uint64_t size = 0;
  std::string packed;     // the compressed bytes as stored
  std::string contents;   // the bytes after decompression (empty when the method cannot be read)
  uint16_t dosTime = 0, dosDate = 0;
  uint8_t opsys = 0;      // the "made by" host
  uint32_t attributes = 0;
  bool operator==(const Member&) const = default;
};

// Makes a ZIP file of the named contents (deflated, or stored with store) and then gives it the comment
// byte for byte (libzip itself refuses comments it takes for code page 437).
void MakeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members,
             const std::string& comment = "", bool store = false);
// The members, in order; empty (with a test failure) when libzip cannot open the file.
std::vector<Member> ReadMembers(const std::string& path);
// The names of the members, in order.
std::vector<std::string> Names(const std::string& path);
// The archive comment as stored.
std::string Comment(const std::string& path);
// The packed DOS date and time of a host time taken in UTC.
void DosTimeOfUtc(time_t when, uint16_t& dosTime, uint16_t& dosDate);
// The whole file's bytes.
std::string Bytes(const std::string& path);

}  // namespace zipfiles
