// The memo's editing rules (wrap, line and byte limits) and its files (end byte, load limit).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "drives.h"
#include "files.h"
#include "harness.h"
#include "memo.h"

namespace {

memo::Memo NewMemo(const std::string& buffer = std::string(1, memo::kEndByte),
                   memo::Settings settings = {}) {
  memo::Memo m;
  memo::SetUp(m, settings, true, buffer);
  return m;
}

// Types the text; returns how many characters were taken.
int Type(memo::Memo& m, const std::string& text) {
  int taken = 0;
  for (char c : text) taken += memo::TypeChar(m, uint8_t(c)) ? 1 : 0;
  return taken;
}

TEST(Memo, WordWrapAtColumn74MovesTheLastWordToANewLine) {
  memo::Memo m = NewMemo();
  std::string words;
  for (int i = 0; i < 14; ++i) words += "abcd ";  // 70 characters, a blank at the end
  Type(m, words + "efgh");                        // 74 characters: still one line
  ASSERT_EQ(m.lines.size(), 1u);
  Type(m, "ij");                                  // the 75th character wraps the word
  ASSERT_EQ(m.lines.size(), 2u);
  EXPECT_EQ(m.lines[0], words.substr(0, 69));     // the blank before the word is gone
  EXPECT_EQ(m.lines[1], "efghij");
  EXPECT_EQ(m.line, 1);
  EXPECT_EQ(m.column, 6);
}

TEST(Memo, TypingInTheMiddleWrapsTheLineEndAndKeepsTheCursor) {
  memo::Memo m = NewMemo(std::string(10, 'a') + " " + std::string(63, 'b') + memo::kEndByte);
  m.column = 2;
  ASSERT_TRUE(memo::TypeChar(m, 'X'));
  EXPECT_EQ(m.lines, (std::vector<std::string>{"aaXaaaaaaaa", std::string(63, 'b')}));
  EXPECT_EQ(m.line, 0);
  EXPECT_EQ(m.column, 3);
}

TEST(Memo, ALineWithoutBlanksStopsAt75Characters) {
  memo::Memo m = NewMemo();
  EXPECT_EQ(Type(m, std::string(80, 'x')), 75);
  EXPECT_EQ(m.lines, std::vector<std::string>{std::string(75, 'x')});
  m.column = 10;
  EXPECT_FALSE(memo::TypeChar(m, 'y'));  // refused in the middle too
  EXPECT_FALSE(memo::Tab(m));
}

TEST(Memo, TheThirteenthLineIsRefused) {
  memo::Memo m = NewMemo();
  for (int i = 0; i < 11; ++i) ASSERT_TRUE(memo::NewLine(m));
  EXPECT_FALSE(memo::NewLine(m));
  EXPECT_EQ(m.lines.size(), 12u);
  // On the twelfth line a wrap has no line to go to: the line grows to 75 and no further.
  std::string words;
  for (int i = 0; i < 16; ++i) words += "abcd ";
  EXPECT_EQ(Type(m, words), 75);
  EXPECT_EQ(m.lines.size(), 12u);
  EXPECT_EQ(m.lines[11].size(), 75u);
}

TEST(Memo, AFullBufferRefusesEveryGrowthButNotDeletion) {
  memo::Settings small;
  small.bufferSize = 10;  // 9 text bytes and the end byte
  memo::Memo m = NewMemo(std::string(1, memo::kEndByte), small);
  EXPECT_EQ(Type(m, "abcdefghijk"), 9);
  EXPECT_EQ(memo::TextBytes(m), 9);
  EXPECT_FALSE(memo::NewLine(m));
  EXPECT_FALSE(memo::Tab(m));
  EXPECT_TRUE(memo::Backspace(m));
  EXPECT_TRUE(memo::TypeChar(m, 'z'));
  EXPECT_EQ(memo::StatusLine(m).substr(30, 4), "100%");
}

TEST(Memo, JoiningLinesKeepsTheLineLimit) {
  memo::Memo m = NewMemo(std::string(40, 'a') + "\r\n" + std::string(40, 'b') + memo::kEndByte);
  m.line = 1;
  EXPECT_FALSE(memo::Backspace(m));  // 80 characters would be one line
  memo::MoveCursor(m, memo::Move::Up, 12);
  memo::MoveCursor(m, memo::Move::End, 12);
  EXPECT_FALSE(memo::DeleteChar(m));
  memo::Memo short_ = NewMemo(std::string("ab\r\ncd") + memo::kEndByte);
  short_.line = 1;
  ASSERT_TRUE(memo::Backspace(short_));
  EXPECT_EQ(short_.lines, std::vector<std::string>{"abcd"});
  EXPECT_EQ(short_.column, 2);
}

TEST(Memo, TabStopsEveryEightColumnsAndOverwriteMode) {
  memo::Memo m = NewMemo();
  Type(m, "abc");
  ASSERT_TRUE(memo::Tab(m));
  EXPECT_EQ(m.lines[0], "abc     ");
  EXPECT_EQ(m.column, 8);
  memo::MoveCursor(m, memo::Move::Home, 12);
  memo::ToggleInsert(m);
  Type(m, "XY");
  EXPECT_EQ(m.lines[0], "XYc     ");
}

TEST(Memo, TextEndsAtTheFirstEndByteAndTheStatusLineShowsTheSwitches) {
  const memo::Memo m = NewMemo(std::string("AB\r\nCD\x1A" "EF\r\n") + memo::kEndByte);
  EXPECT_EQ(m.lines, (std::vector<std::string>{"AB", "CD"}));
  EXPECT_EQ(memo::Text(m), "AB\r\nCD");
  const std::string status = memo::StatusLine(m);
  EXPECT_EQ(status, "      Line:     1 Column:   1   0% Insert:  On Indent: Off Word wrap:  On      ");
  EXPECT_EQ(status.size(), 79u);
  const memo::Memo empty = NewMemo();
  EXPECT_EQ(empty.lines, std::vector<std::string>{""});
  EXPECT_EQ(memo::TextBytes(empty), 0);
}

// Loading and saving through the platform's files, on a sandbox drive C:.
class MemoFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox_.Drive('C');
    setenv("MORVANE_DRIVES", sandbox_.DrivesValue().c_str(), 1);
    ASSERT_TRUE(dos::InitDrives());
  }
  harness::Sandbox sandbox_;
};

TEST_F(MemoFiles, LoadTakesUpTo943BytesAndRefusesMoreOrAReadOnlyFile) {
  sandbox_.WriteFile("C/fits.txt", std::string(943, 'a'));
  sandbox_.WriteFile("C/over.txt", std::string(944, 'a'));
  sandbox_.WriteFile("C/locked.txt", "text");
  ASSERT_EQ(dos::SetAttributes("C:\\locked.txt", dos::kAttrReadOnly), dos::kOk);
  std::string buffer;
  ASSERT_EQ(memo::LoadFile("C:\\fits.txt", 946, buffer), dos::kOk);
  EXPECT_EQ(buffer, std::string(943, 'a') + memo::kEndByte);
  EXPECT_NE(memo::LoadFile("C:\\over.txt", 946, buffer), dos::kOk);
  EXPECT_NE(memo::LoadFile("C:\\locked.txt", 946, buffer), dos::kOk);
  EXPECT_NE(memo::LoadFile("C:\\missing.txt", 946, buffer), dos::kOk);
}

// A Linux text file's lone LF loads as CR LF, the line end the memo shows and F2 writes; the
// 943-byte limit holds for the text in that form, so a text loads whatever its line ends.
struct LineEndCase {
  const char* name;
  std::string file;
  bool loads;
  std::string buffer;  // what a load gives, end byte included
};

std::string Lines(int count, int length, const std::string& end) {
  std::string text;
  for (int i = 0; i < count; ++i) text += std::string(size_t(length), 'a' + i % 26) + end;
  return text;
}

TEST_F(MemoFiles, LoneLineFeedsLoadAsCrLfWhenThatFormFits) {
  const std::string z(1, memo::kEndByte);
  const LineEndCase cases[] = {
      {"LinuxLines", "one\ntwo\n", true, "one\r\ntwo\r\n" + z},
      {"Mixed", "a\r\nb\nc", true, "a\r\nb\r\nc" + z},
      {"FirstByte", "\nx", true, "\r\nx" + z},
      {"LoneCarriageReturnStays", "a\rb\n", true, "a\rb\r\n" + z},
      {"AfterTheEndByteNotText", "a\nb" + z + "\nc", true, "a\r\nb" + z + "\nc" + z},
      // 41 lines of 21 bytes and LF: 943 bytes as CR LF (902 in the file) load ...
      {"CrLfFormOf943", Lines(41, 21, "\n"), true, Lines(41, 21, "\r\n") + z},
      // ... one byte more does not, though the file itself has only 903 ...
      {"CrLfFormOf944", Lines(41, 21, "\n") + "x", false, ""},
      // ... and neither does a file of 943 bytes with one LF in it.
      {"943WithOneLineFeed", std::string(900, 'a') + "\n" + std::string(42, 'b'), false, ""},
  };
  for (const LineEndCase& c : cases) {
    SCOPED_TRACE(c.name);
    sandbox_.WriteFile("C/start.txt", c.file);
    std::string buffer = "untouched";
    const dos::IoResult result = memo::LoadFile("C:\\start.txt", 946, buffer);
    if (c.loads) {
      ASSERT_EQ(result, dos::kOk);
      EXPECT_EQ(buffer, c.buffer);
    } else {
      EXPECT_NE(result, dos::kOk);
      EXPECT_EQ(buffer, "untouched");
    }
  }
  // What loads is what is saved: the memo's lines and, back in a file, CR LF line ends.
  sandbox_.WriteFile("C/start.txt", "first\nsecond\n\nlast");
  std::string buffer;
  ASSERT_EQ(memo::LoadFile("C:\\start.txt", 946, buffer), dos::kOk);
  const memo::Memo m = NewMemo(buffer);
  EXPECT_EQ(m.lines, (std::vector<std::string>{"first", "second", "", "last"}));
  ASSERT_EQ(memo::SaveFile(m, "C:\\saved.$$$"), dos::kOk);
  EXPECT_EQ(sandbox_.ReadFile("C/saved.$$$"), "first\r\nsecond\r\n\r\nlast\x1A");
}

TEST_F(MemoFiles, SaveWritesTheTextBytesAndTheEndByte) {
  memo::Memo m = NewMemo(std::string("one\r\ntwo\r\n") + memo::kEndByte);
  ASSERT_EQ(memo::SaveFile(m, "C:\\saved.$$$"), dos::kOk);
  EXPECT_EQ(sandbox_.ReadFile("C/saved.$$$"), "one\r\ntwo\r\n\x1A");
  std::string buffer;
  ASSERT_EQ(memo::LoadFile("C:\\saved.$$$", 946, buffer), dos::kOk);
  EXPECT_EQ(buffer, "one\r\ntwo\r\n\x1A\x1A");
}

}  // namespace
