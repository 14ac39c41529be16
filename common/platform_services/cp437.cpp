// Code page 437 and Unicode, both ways.
#include "cp437.h"

#include <cstdlib>

namespace cp437 {
namespace {

// Bytes 0 to 31 and 127 as the PC draws them.
constexpr char32_t kLow[32] = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC'};
// Byte 127 has its own constant because it lies outside both tables: kLow ends at 31 and kHigh
// starts at 128.
constexpr char32_t kDelete = U'\u2302';

// Bytes 128 to 255.
constexpr char32_t kHigh[128] = {
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0'};

}  // namespace

// Every byte value has a glyph: each test narrows the range for the next, so the last line sees
// only 128 to 255 and its index stays within 0 to 127.
char32_t Glyph(uint8_t byte) {
  if (byte < 32) return kLow[byte];
  if (byte == 127) return kDelete;
  if (byte < 128) return char32_t(byte);
  return kHigh[byte - 128];
}

// Printable ASCII maps to itself and the rest is looked up in kHigh alone, so U+2302, the glyph of
// byte 127, is refused just as the glyphs of kLow are. The output byte is written only on success.
bool ByteOf(char32_t ch, uint8_t& byte) {
  if (ch >= 32 && ch < 127) {
    byte = uint8_t(ch);
    return true;
  }
  // The position in the table gives the byte: U+00E9 stands at index 2, so it becomes 128 + 2 =
  // 130.
  for (int i = 0; i < 128; ++i) {
    if (kHigh[i] == ch) {
      byte = uint8_t(128 + i);
      return true;
    }
  }
  return false;
}

namespace {

// One character of a UTF-8 text from position i (moved past it); false for a malformed sequence
// (a stray continuation byte, a cut-short or overlong sequence, a surrogate, beyond U+10FFFF).
bool NextCharacter(const std::string& text, size_t& i, char32_t& ch) {
  // Plain char may be signed; without the cast a lead byte such as 0xC3 could compare as negative
  // and pass for ASCII.
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  size_t length = 0;
  if (lead < 0x80) {
    ch = lead;
    ++i;
    return true;
  }
  // 0xC0 and 0xC1 are left out because they could only begin an overlong form of an ASCII
  // character. The mask keeps the payload bits of the lead byte.
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, ch = lead & 0x1F;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, ch = lead & 0x0F;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, ch = lead & 0x07;
  else return false;
  // This must come before the loop, which reads up to i + length - 1.
  if (i + length > text.size()) return false;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return false;
    // Each continuation byte adds six bits: C3 A9 starts as 3, then 3 * 64 + 0x29 = 233, which is
    // U+00E9.
    ch = (ch << 6) | (byte(i + k) & 0x3F);
  }
  // The smallest value that needs this length; E0 80 80 decodes to 0, below 0x800, and is refused
  // as overlong.
  const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (ch < least || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return false;
  i += length;
  return true;
}

bool NamesUtf8(const std::string& value) {
  std::string lower;
  for (char c : value) lower += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

}  // namespace

std::optional<std::string> FromUtf8(const std::string& text) {
  std::string bytes;
  for (size_t i = 0; i < text.size();) {
    char32_t ch = 0;
    if (!NextCharacter(text, i, ch)) return std::nullopt;
    uint8_t byte = 0;
    // ByteOf refuses everything below 32, so these three are let through here; other control
    // characters, such as escape, still fail the whole text.
    if (ch == U'\t' || ch == U'\r' || ch == U'\n') byte = uint8_t(ch);
    else if (!ByteOf(ch, byte)) return std::nullopt;
    bytes += char(byte);
  }
  return bytes;
}

bool Utf8Locale() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    // The first variable with a value decides even when it does not name UTF-8: LC_ALL=C gives
    // false although LANG may be en_US.UTF-8.
    if (value != nullptr && *value != 0) return NamesUtf8(value);
  }
  return false;
}

}  // namespace cp437
