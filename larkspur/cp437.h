// The PC character set: the glyphs of code page 437 as Unicode, for drawing comment bytes on a
// Unicode terminal and for turning typed characters back into comment bytes.
#pragma once

#include <cstdint>

namespace cp437 {

// The Unicode character that code page 437 draws for the byte (0 gives a blank).
char32_t Glyph(uint8_t byte);
// The byte whose glyph is the character; false when code page 437 has no such character. Control
// glyphs (the faces, arrows and so on drawn for bytes 1 to 31) are not taken back.
bool ByteOf(char32_t ch, uint8_t& byte);

}  // namespace cp437
