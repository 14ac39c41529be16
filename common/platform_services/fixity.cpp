#include "fixity.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MORVANE_SHA_INSTRUCTIONS 1
#endif

#include "drives.h"

namespace dos {

namespace {

constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

inline uint32_t Rotate(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// One 64-byte block into the state.
void Compress(uint32_t state[8], const unsigned char* p) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i)
    w[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 | uint32_t(p[4 * i + 2]) << 8 | p[4 * i + 3];
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; ++i) {
    const uint32_t t1 = h + (Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
    const uint32_t t2 = (Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g; g = f; f = e; e = d + t1; d = c; c = b; b = a; a = t1 + t2;
  }
  state[0] += a; state[1] += b; state[2] += c; state[3] += d;
  state[4] += e; state[5] += f; state[6] += g; state[7] += h;
}

#ifdef MORVANE_SHA_INSTRUCTIONS
// The same work for whole blocks with the processor's SHA instructions: several times faster, which
// matters when every archive a run rewrites is hashed before and after. The message schedule runs
// in four registers, each four words of it, a group of four rounds at a time.
__attribute__((target("sha,sse4.1,ssse3"))) void CompressWithShaInstructions(uint32_t state[8],
                                                                           const unsigned char* p,
                                                                           size_t blocks) {
  const __m128i kByteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  // The state as the instructions hold it: ABEF and CDGH.
  __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0])), 0xB1);
  __m128i cdgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4])), 0x1B);
  __m128i abef = _mm_alignr_epi8(tmp, cdgh, 8);
  cdgh = _mm_blend_epi16(cdgh, tmp, 0xF0);
  for (; blocks > 0; --blocks, p += 64) {
    const __m128i abefSaved = abef, cdghSaved = cdgh;
    __m128i w[4];
    for (int g = 0; g < 16; ++g) {
      __m128i& now = w[g % 4];
      if (g < 4) now = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * g)), kByteSwap);
      __m128i message = _mm_add_epi32(now, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kRound[4 * g])));
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
      if (g >= 3 && g <= 14) {
        __m128i& next = w[(g + 1) % 4];
        next = _mm_add_epi32(next, _mm_alignr_epi8(now, w[(g + 3) % 4], 4));
        next = _mm_sha256msg2_epu32(next, now);
      }
      message = _mm_shuffle_epi32(message, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, message);
      if (g >= 1 && g <= 12) w[(g + 3) % 4] = _mm_sha256msg1_epu32(w[(g + 3) % 4], now);
    }
    abef = _mm_add_epi32(abef, abefSaved);
    cdgh = _mm_add_epi32(cdgh, cdghSaved);
  }
  tmp = _mm_shuffle_epi32(abef, 0x1B);
  cdgh = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), _mm_blend_epi16(tmp, cdgh, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), _mm_alignr_epi8(cdgh, tmp, 8));
}

bool HaveShaInstructions() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sha") && __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("ssse3");
}
#else
void CompressWithShaInstructions(uint32_t*, const unsigned char*, size_t) {}
bool HaveShaInstructions() { return false; }
#endif

// Whole blocks into the state, by the instructions when the digest may use them.
void CompressBlocks(const Sha256& digest, uint32_t state[8], const unsigned char* p, size_t blocks) {
  if (digest.accelerated) {
    CompressWithShaInstructions(state, p, blocks);
    return;
  }
  for (; blocks > 0; --blocks, p += 64) Compress(state, p);
}

}  // namespace

void Sha256Begin(Sha256& digest) {
  static constexpr uint32_t kStart[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  for (int i = 0; i < 8; ++i) digest.state[i] = kStart[i];
  digest.length = 0;
  digest.filled = 0;
  static const bool kAccelerated = HaveShaInstructions();
  digest.accelerated = kAccelerated;
}

void Sha256Add(Sha256& digest, const void* data, size_t size) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  digest.length += size;
  while (size > 0) {
    if (digest.filled == 0 && size >= 64) {
      const size_t blocks = size / 64;
      CompressBlocks(digest, digest.state, p, blocks);
      p += 64 * blocks;
      size -= 64 * blocks;
      continue;
    }
    const size_t take = std::min(size, 64 - digest.filled);
    for (size_t i = 0; i < take; ++i) digest.block[digest.filled + i] = p[i];
    digest.filled += take;
    p += take;
    size -= take;
    if (digest.filled == 64) {
      CompressBlocks(digest, digest.state, digest.block, 1);
      digest.filled = 0;
    }
  }
}

std::string Sha256End(Sha256& digest) {
  const uint64_t bits = digest.length * 8;
  const unsigned char one = 0x80, zero = 0;
  Sha256Add(digest, &one, 1);
  while (digest.filled != 56) Sha256Add(digest, &zero, 1);
  unsigned char tail[8];
  for (int i = 0; i < 8; ++i) tail[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
  Sha256Add(digest, tail, 8);
  static const char* const kHex = "0123456789abcdef";
  std::string hex;
  for (uint32_t word : digest.state)
    for (int shift = 28; shift >= 0; shift -= 4) hex += kHex[(word >> shift) & 0xF];
  return hex;
}

Fixity FixityOfHostFile(const std::string& hostPath) {
  Fixity fixity;
  const int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fixity;
  Sha256 digest;
  Sha256Begin(digest);
  static thread_local unsigned char buffer[1 << 16];
  uint64_t size = 0;
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return fixity;
    }
    Sha256Add(digest, buffer, size_t(n));
    size += uint64_t(n);
  }
  close(fd);
  fixity.known = true;
  fixity.size = size;
  fixity.sha256 = Sha256End(digest);
  return fixity;
}

Fixity FixityOfFile(const std::string& dosPath) {
  const auto host = HostPath(dosPath);
  return host ? FixityOfHostFile(*host) : Fixity();
}

}  // namespace dos
