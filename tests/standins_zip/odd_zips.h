// Hand-made ZIP files of the structural oddities that Info-ZIP unzip refuses although every member's
// data reads in full (with its central size and CRC-32) by other readers: for the tests of pkunzip's
// second reader, alone and under PROBEL with ZIPKILL.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace oddzips {

struct Odd {
  std::string name;   // an 8.3 file name that says the class
  std::string bytes;  // the whole file
};

// One archive of each class: overlapping members, a member count too high or too low,
// a local extra field of a wrong size, a local CRC or method that differs from the central record, a
// ZIP64 end record that disagrees. With damaged, one byte of the first member's data is changed, so
// that no reader can read it in full.
std::vector<Odd> Oddities(bool damaged);

// The CRC-32 of the bytes, as ZIP stores it.
uint32_t Crc32(const std::string& data);

// The ZIP with both member counts of its end record changed by delta.
std::string WithCountChanged(const std::string& zip, int delta);

// The ZIP with one byte in the middle of its first member's packed data changed.
std::string WithFirstMemberDamaged(const std::string& zip);

// An archive whose members pkunzip's own reader does not decode (bzip2, imploded, shrunk,
// encrypted), with a fault of its structure or its data, and the tester's code and the start of its
// verdict line.
struct Undecoded {
  std::string name, bytes;
  int code;
  std::string verdict;
};

// Made with Info-ZIP zip in the folder stage (bzip2 and encrypted members) and from the shared
// fixtures (imploded and shrunk; left out when absent). Empty when zip fails.
std::vector<Undecoded> UndecodedOddities(const std::string& stage);

}  // namespace oddzips
