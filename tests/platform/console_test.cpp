// The visible form of text from archives and backends.
#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <string>

#include "platform_services.h"

namespace {

TEST(VisibleText, ControlBytesShowAndLettersStay) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"PLAIN.ZIP ok", "PLAIN.ZIP ok"},
      {"\x1b]0;title\x07\x1b[2J", "^[]0;title^G^[[2J"},  // OSC with BEL, then CSI
      {std::string("a\0b", 3), "a^@b"},
      {"tab\there\r\nend\x7f", "tab^Ihere^M^Jend^?"},
      {"\x1f", "^_"},
      {"x\x9b" "31m", "xM-^[31m"},                   // a lone C1 byte (CSI in an 8-bit terminal)
      {"\xc2\x9b" "31m", "M-^[31m"},                 // U+009B, the same in UTF-8
      {"\xc2\x85\xc2\x9f", "M-^EM-^_"},
      {"\xc2\xa0\xc3\xa9", "\xc2\xa0\xc3\xa9"},      // no-break space, e acute
      {"\xc4\x80 \xe2\x82\xac \xe0\xa0\x80 \xf0\x9f\x98\x80",  // continuation bytes 0x80..0x9F
       "\xc4\x80 \xe2\x82\xac \xe0\xa0\x80 \xf0\x9f\x98\x80"},
      {"\xe0\x80\x9b", "\xe0M-^@M-^["},              // an overlong form is no letter
      {"\xed\xa0\x80", "\xed\xa0M-^@"},              // nor a surrogate: lone bytes again
      {"\x8e" "RGER.TXT", "M-^NRGER.TXT"},           // a CP437 name byte in the C1 range
      {"\xb0\xb1\xdb", "\xb0\xb1\xdb"},              // CP437 blocks: high bytes outside C1 stay
      {"\xc2", "\xc2"},                              // cut short at the end
  };
  for (const auto& c : cases) EXPECT_EQ(dos::VisibleText(c.text), c.shown) << c.shown;
}

// Nothing that VisibleText gives holds a control, read as UTF-8 (C0, DEL, C1) or as bytes of an 8-bit
// terminal outside a well-formed letter.
TEST(VisibleText, NoControlSurvivesAnyPairOfBytes) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) {
      const std::string shown = dos::VisibleText(std::string{char(a), char(b), '\x80', '\x9b', 'x'});
      std::mbstate_t state{};
      for (size_t i = 0; i < shown.size();) {
        wchar_t wc = 0;
        const size_t n = std::mbrtowc(&wc, shown.data() + i, shown.size() - i, &state);
        if (n == size_t(-1) || n == size_t(-2)) {  // a byte that is no letter
          const unsigned char c = static_cast<unsigned char>(shown[i]);
          ASSERT_FALSE(c < 32 || (c >= 0x7F && c <= 0x9F)) << a << " " << b;
          state = std::mbstate_t{};
          ++i;
          continue;
        }
        ASSERT_FALSE(wc < 32 || (wc >= 0x7F && wc <= 0x9F)) << a << " " << b;
        i += n == 0 ? 1 : n;
      }
    }
}

}  // namespace
