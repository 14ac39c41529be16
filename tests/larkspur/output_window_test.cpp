// The windowed command runner's character rules on an in-memory 80x25 screen, and its run of a real
// command through the platform.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "drives.h"
#include "output_window.h"

namespace {

// An 80x25 screen of characters; places outside it are dropped, as on the real screen.
class MemoryScreen : public larkspur::CellScreen {
 public:
  MemoryScreen() : rows_(25, std::string(80, '.')) {}
  void PutChar(int row, int col, uint8_t ch, uint8_t) override {
    if (Inside(row, col)) rows_[row][col] = char(ch);
  }
  void ScrollUp(int top, int left, int bottom, int right, uint8_t) override {
    for (int row = top; row <= bottom; ++row)
      for (int col = left; col <= right; ++col)
        if (Inside(row, col)) rows_[row][col] = (row < bottom && Inside(row + 1, col)) ? rows_[row + 1][col] : ' ';
  }
  void GetCursor(int& row, int& col) override { row = cursorRow, col = cursorCol; }
  void SetCursor(int row, int col) override { cursorRow = row, cursorCol = col; }

  // Row r from 0, columns [from, from + n).
  std::string Row(int r, int from = 0, int n = 80) const { return rows_[r].substr(from, n); }
  int cursorRow = 0, cursorCol = 0;

 private:
  static bool Inside(int row, int col) { return row >= 0 && row < 25 && col >= 0 && col < 80; }
  std::vector<std::string> rows_;
};

// Opens the window (corners from 1) with the screen's cursor at (row, col) from 0 and writes text.
void Write(MemoryScreen& s, int left, int top, int right, int bottom, const std::string& text,
           int row = 0, int col = 0) {
  s.cursorRow = row;
  s.cursorCol = col;
  ASSERT_TRUE(larkspur::OpenOutputWindow(s, left, top, right, bottom, 0x0F));
  larkspur::WriteWindowText(s, text);
}

TEST(OutputWindow, CarriageReturnAndLineFeed) {
  MemoryScreen s;
  Write(s, 1, 1, 80, 25, "AB\r\nCD");
  EXPECT_EQ(s.Row(0, 0, 3), "AB.");
  EXPECT_EQ(s.Row(1, 0, 3), "CD.");

  MemoryScreen lf;  // a line feed alone moves down and keeps the column
  Write(lf, 1, 1, 80, 25, "AB\nCD");
  EXPECT_EQ(lf.Row(1, 0, 5), "..CD.");
  EXPECT_EQ(lf.cursorRow, 1);
  EXPECT_EQ(lf.cursorCol, 4);
}

TEST(OutputWindow, ALineFeedInAOneRowWindowClearsItAndKeepsTheColumn) {
  MemoryScreen s;
  Write(s, 11, 5, 30, 5, "XY\nZ");
  EXPECT_EQ(s.Row(4, 10, 4), "  Z ");
  EXPECT_EQ(s.Row(3, 10, 4), "....");  // nothing above the window moved
  EXPECT_EQ(s.Row(5, 10, 4), "....");
}

TEST(OutputWindow, TabsCountFromTheWindowsLeftEdge) {
  struct Case {
    std::string text;
    int cursorCol;  // from 0, after the text
  };
  const Case cases[] = {{"\t", 18}, {"a\t", 18}, {"abcdefgh\t", 26}, {"abcdefg\t", 18}};
  for (const Case& c : cases) {
    MemoryScreen s;
    Write(s, 11, 1, 80, 25, c.text);
    EXPECT_EQ(s.cursorCol, c.cursorCol) << c.text;
    EXPECT_EQ(s.Row(0, c.cursorCol - 1, 2), " .") << c.text;  // blanks were written up to the stop
  }
}

TEST(OutputWindow, BackspaceErasesToTheLeftButNotPastTheEdge) {
  MemoryScreen s;
  Write(s, 11, 1, 80, 25, "\bAB\bC");
  EXPECT_EQ(s.Row(0, 9, 4), ".AC.");
  EXPECT_EQ(s.cursorCol, 12);
  MemoryScreen edge;
  Write(edge, 11, 1, 80, 25, "\b\b\a");
  EXPECT_EQ(edge.Row(0, 9, 3), "...");  // neither the backspaces nor the bell wrote anything
  EXPECT_EQ(edge.cursorCol, 10);
}

TEST(OutputWindow, The81stCharacterWrapsAndTheBottomRowScrollsFirst) {
  MemoryScreen s;
  Write(s, 1, 1, 80, 25, std::string(80, 'x') + "y");
  EXPECT_EQ(s.Row(0), std::string(80, 'x'));
  EXPECT_EQ(s.Row(1, 0, 2), "y.");

  MemoryScreen bottom;  // a two-row window, writing on its bottom row
  Write(bottom, 1, 3, 80, 4, std::string(80, 'x') + "y", 3, 0);
  EXPECT_EQ(bottom.Row(2), std::string(80, 'x'));
  EXPECT_EQ(bottom.Row(3), "y" + std::string(79, ' '));
  EXPECT_EQ(bottom.Row(4, 0, 1), ".");
}

TEST(OutputWindow, AnEightyCharacterLineThenCrLfLeavesAnEmptyRow) {
  MemoryScreen s;
  Write(s, 1, 1, 80, 25, std::string(80, 'x') + "\r\nY");
  EXPECT_EQ(s.Row(1, 0, 1), ".");
  EXPECT_EQ(s.Row(2, 0, 2), "Y.");
}

TEST(OutputWindow, TheStartCursorIsPulledIntoTheWindowInEachDirection) {
  struct Case {
    int row, col, wantRow, wantCol;
  };
  // The window spans columns 11 to 20 and rows 6 to 10, from 1; the cursor counts from 0.
  const Case cases[] = {{0, 0, 5, 10}, {24, 79, 9, 19}, {0, 79, 5, 19}, {7, 3, 7, 10}, {7, 12, 7, 12}};
  for (const Case& c : cases) {
    MemoryScreen s;
    Write(s, 11, 6, 20, 10, "", c.row, c.col);
    EXPECT_EQ(s.cursorRow, c.wantRow) << c.row << "," << c.col;
    EXPECT_EQ(s.cursorCol, c.wantCol) << c.row << "," << c.col;
  }
}

TEST(OutputWindow, OutputBelowTheScreenChangesNothingVisible) {
  MemoryScreen s;
  s.cursorRow = 3;
  s.cursorCol = 7;
  ASSERT_TRUE(larkspur::OpenOutputWindow(s, 1, 26, 80, 26, 0x0F));
  larkspur::WriteWindowText(s, "pkzip: comment set\r\n" + std::string(200, 'z') + "\t\b\n");
  for (int r = 0; r < 25; ++r) EXPECT_EQ(s.Row(r), std::string(80, '.')) << r;
  EXPECT_EQ(larkspur::OutputWindow.row, 25);
}

TEST(OutputWindow, AnInvalidWindowGives99AndRunsNothing) {
  struct Case {
    int left, top, right, bottom;
  };
  const Case cases[] = {{10, 1, 9, 1}, {1, 5, 80, 4}, {0, 1, 80, 1}, {1, 0, 80, 1}};
  for (const Case& c : cases) {
    MemoryScreen s;
    s.cursorRow = 3;
    s.cursorCol = 4;
    EXPECT_EQ(larkspur::RunInWindow(s, "no-such-program", false, c.left, c.top, c.right, c.bottom, 0x0F),
              larkspur::kInvalidWindow);
    EXPECT_EQ(s.cursorRow, 3);  // the window was not even set up
    EXPECT_EQ(s.cursorCol, 4);
  }
}

TEST(OutputWindow, ACommandsOutputLandsInTheWindow) {
  setenv("MORVANE_DRIVES", "", 1);  // C: is the host's root
  ASSERT_TRUE(dos::InitDrives());
  MemoryScreen s;
  const int16_t status =
      larkspur::RunInWindow(s, "\\usr\\bin\\printf AB\\r\\nCD\\t#", false, 11, 3, 30, 4, 0x0F);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(s.Row(2, 10, 20), "AB..................");
  EXPECT_EQ(s.Row(3, 10, 20), "CD      #...........");
  EXPECT_EQ(s.Row(0), std::string(80, '.'));
}

}  // namespace
