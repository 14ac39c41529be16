// Fixity: the size and SHA-256 of a file, the record a preservation workflow keeps of every file it
// changes or removes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace dos {

// ---- SHA-256 --------------------------------------------------------------------------------------
// A SHA-256 computed piece by piece.
struct Sha256 {
  uint32_t state[8];
  uint64_t length = 0;      // bytes taken so far
  unsigned char block[64];  // the bytes of the block in hand
  size_t filled = 0;
};
// A new digest.
void Sha256Begin(Sha256& digest);
// Takes the next bytes.
void Sha256Add(Sha256& digest, const void* data, size_t size);
// The digest of everything taken, as 64 lower-case hex digits.
std::string Sha256End(Sha256& digest);

// ---- Fixity of a file -----------------------------------------------------------------------------
// What a file held at one moment: its size and SHA-256 (known false when it could not be read whole).
struct Fixity {
  bool known = false;
  uint64_t size = 0;
  std::string sha256;
};
// The fixity of the file a DOS path names, read through one open descriptor.
Fixity FixityOfFile(const std::string& dosPath);
// The fixity of a host file.
Fixity FixityOfHostFile(const std::string& hostPath);

}  // namespace dos
