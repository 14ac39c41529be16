// The PC character set: the glyphs of code page 437 as Unicode, for drawing comment bytes on a
// Unicode terminal and for turning typed or given characters back into comment bytes. One table for
// every program, so that a comment one program stores reads the same in the other.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace cp437 {

// The Unicode character that code page 437 draws for the byte (0 gives a blank).
char32_t Glyph(uint8_t byte);
// The byte whose glyph is the character; false when code page 437 has no such character. Control
// glyphs (the faces, arrows and so on drawn for bytes 1 to 31) are not taken back.
bool ByteOf(char32_t ch, uint8_t& byte);
// The code page 437 bytes of a UTF-8 text, when it is valid UTF-8 and every character has a byte
// (as ByteOf takes them back; tab, CR and LF pass as themselves); nullopt otherwise.
std::optional<std::string> FromUtf8(const std::string& text);
// True when the locale's character type is UTF-8: the first of LC_ALL, LC_CTYPE and LANG that is set
// and not empty names UTF-8 (or utf8, any case).
bool Utf8Locale();

}  // namespace cp437
