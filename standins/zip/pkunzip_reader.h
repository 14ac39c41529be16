// pkunzip's second reader: reads every member's data in full, independent of unzip, and tolerant of
// the structural oddities that unzip refuses but that do not touch the data (overlapping members, a
// wrong member count, a local extra field of a wrong size, local headers that disagree with the
// central records, a ZIP64 end record that disagrees). A fault verdict needs it to fail as well.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pkunzip {

// What the second reader made of an archive.
enum class Reading {
  AllRead,       // every member's data read in full, giving its central size and CRC-32
  NoDirectory,   // no central directory could be found and walked
  MemberFailed,  // a member it can decode did not give its central size and CRC-32
  Undecodable,   // every member it can decode was read in full, but some use a method (or
                 // encryption) it cannot decode
};

// One member as the reader saw it.
struct Seen {
  std::string name;             // as its central record gives it
  uint32_t crc = 0;             // its central CRC-32
  bool read = false;            // read in full, giving its central size and CRC-32
  bool localDisagrees = false;  // left unread, and its local header gives another method, CRC or size
                                // (or none is found)
};

// The second reader's verdict and what it saw of the members.
struct Outcome {
  Reading reading = Reading::NoDirectory;
  size_t members = 0;             // the central records walked
  size_t encrypted = 0;           // members left unread because they are encrypted
  std::vector<uint16_t> methods;  // the methods of the other members left unread, each once
  std::vector<Seen> seen;         // every member, in the directory's order (not when MemberFailed)
};

// Reads the archive open on fd with the reader of its own. With bytes in front, the offsets may
// count them or not.
Outcome ReadEveryMember(int fd);

// True when the file holds no ZIP structure at all: no local header (nor a split marker) at its
// start and no end record signature in its last 64 KiB and 22 bytes (an empty file, text, a gzip
// file).
bool NoZipStructure(int fd);

}  // namespace pkunzip
