// pkunzip's second reader: reads every member's data in full, independent of unzip, and tolerant of
// the structural oddities that unzip refuses but that do not touch the data (overlapping members, a
// wrong member count, a local extra field of a wrong size, local headers that disagree with the
// central records, a ZIP64 end record that disagrees). A fault verdict needs it to fail as well.
#pragma once

#include <string>

namespace pkunzip {

// What the second reader made of an archive.
enum class Reading {
  AllRead,       // every member's data read in full, giving its central size and CRC-32
  Failed,        // no directory could be walked, or a member it can decode did not give them
  Undecodable,   // every member it can decode was read in full, but some use a method (or
                 // encryption) it cannot decode
};

// Reads the archive open on fd with the reader of its own. With bytes in front, the offsets may
// count them or not.
Reading ReadEveryMember(int fd);

// True when the file holds no ZIP structure at all: no local header (nor a split marker) at its
// start and no end record signature in its last 64 KiB and 22 bytes (an empty file, text, a gzip
// file).
bool NoZipStructure(int fd);

}  // namespace pkunzip
