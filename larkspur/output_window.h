// The windowed command runner: runs a command with its console output drawn into a rectangle of the
// screen, with the rectangle's own cursor, wrapping and scrolling.
#pragma once

#include <cstdint>
#include <string>

namespace larkspur {

// The cells the runner draws on, addressed from 0 as the video BIOS addresses them. Cells outside
// the visible screen are accepted and dropped.
class CellScreen {
 public:
  virtual ~CellScreen() = default;
  // Writes one character in the attribute at the cell; the cursor does not move.
  virtual void PutChar(int row, int col, uint8_t ch, uint8_t attr) = 0;
  // Scrolls the rectangle up one line; its last line is cleared in the attribute.
  virtual void ScrollUp(int top, int left, int bottom, int right, uint8_t attr) = 0;
  // The cursor's place.
  virtual void GetCursor(int& row, int& col) = 0;
  // Moves the cursor.
  virtual void SetCursor(int row, int col) = 0;
  // Shows what has been drawn so far.
  virtual void Flush() {}
};

// The rectangle output goes to, its attribute and its cursor, all counted from 0.
struct OutputWindowState {
  uint8_t left = 0, top = 0, right = 0, bottom = 0;
  uint8_t attribute = 0;
  uint8_t row = 0, col = 0;  // the cursor
};
// The one output window: valid from the start of a run to its end, kept afterwards.
extern OutputWindowState OutputWindow;

// The status for a window with left > right, top > bottom, or a corner 0.
constexpr int16_t kInvalidWindow = 99;

// Sets OutputWindow from corners counted from 1 and pulls the screen's cursor into it (row, then
// column, each to the nearest edge). False, with nothing changed, for an invalid window.
bool OpenOutputWindow(CellScreen& screen, int left, int top, int right, int bottom, uint8_t attribute);
// Places one character of output by the window's rules: bell ignored, backspace, tab, line feed,
// carriage return, ordinary characters with wrap at the right edge and scrolling at the bottom.
void WriteWindowChar(CellScreen& screen, uint8_t ch);
// Places each byte of the text with WriteWindowChar.
void WriteWindowText(CellScreen& screen, const std::string& text);

// Runs the command line (through the command processor when asked) with everything it writes to its
// standard output and standard error placed in the window. 99 for an invalid window, without
// running anything; else the ExecStatus of the run.
int16_t RunInWindow(CellScreen& screen, const std::string& command, bool useCommandProcessor,
                    int left, int top, int right, int bottom, uint8_t attribute);

}  // namespace larkspur
