// The windowed command runner's window and character rules.
#include "output_window.h"

#include "process.h"

namespace larkspur {

OutputWindowState OutputWindow;

namespace {

void MoveTo(CellScreen& screen, int row, int col) {
  OutputWindow.row = uint8_t(row);
  OutputWindow.col = uint8_t(col);
  screen.SetCursor(row, col);
}

void ScrollWindow(CellScreen& screen) {
  const OutputWindowState& w = OutputWindow;
  screen.ScrollUp(w.top, w.left, w.bottom, w.right, w.attribute);
}

void LineFeed(CellScreen& screen) {
  const OutputWindowState& w = OutputWindow;
  if (w.row < w.bottom)
    MoveTo(screen, w.row + 1, w.col);
  else
    ScrollWindow(screen);  // row and column stay, the cursor is not moved
}

void OrdinaryChar(CellScreen& screen, uint8_t ch) {
  const OutputWindowState& w = OutputWindow;
  screen.PutChar(w.row, w.col, ch, w.attribute);
  int row = w.row, col = w.col;
  if (col < w.right) {
    col += 1;
  } else {
    col = w.left;
    if (row < w.bottom)
      row += 1;
    else
      ScrollWindow(screen);
  }
  MoveTo(screen, row, col);
}

}  // namespace

bool OpenOutputWindow(CellScreen& screen, int left, int top, int right, int bottom, uint8_t attribute) {
  if (left > right || top > bottom || left < 1 || top < 1) return false;
  OutputWindow.left = uint8_t(left - 1);
  OutputWindow.top = uint8_t(top - 1);
  OutputWindow.right = uint8_t(right - 1);
  OutputWindow.bottom = uint8_t(bottom - 1);
  OutputWindow.attribute = attribute;
  int row = 0, col = 0;
  screen.GetCursor(row, col);
  if (row < OutputWindow.top) row = OutputWindow.top;
  if (col < OutputWindow.left) col = OutputWindow.left;
  if (row > OutputWindow.bottom) row = OutputWindow.bottom;
  if (col > OutputWindow.right) col = OutputWindow.right;
  MoveTo(screen, row, col);
  return true;
}

void WriteWindowChar(CellScreen& screen, uint8_t ch) {
  const OutputWindowState& w = OutputWindow;
  switch (ch) {
    case 0x07:  // bell: no sound, nothing written
      return;
    case 0x08:  // backspace: one place left, blanked; nothing at the left edge
      if (w.col > w.left) {
        MoveTo(screen, w.row, w.col - 1);
        screen.PutChar(w.row, w.col, ' ', w.attribute);
      }
      return;
    case 0x09: {  // tab: blanks up to the next multiple of 8 from the window's left edge
      const int blanks = 8 - (w.col - w.left) % 8;
      for (int i = 0; i < blanks; ++i) OrdinaryChar(screen, ' ');
      return;
    }
    case 0x0A:
      LineFeed(screen);
      return;
    case 0x0D:
      MoveTo(screen, w.row, w.left);
      return;
    default:
      OrdinaryChar(screen, ch);
  }
}

void WriteWindowText(CellScreen& screen, const std::string& text) {
  for (char c : text) WriteWindowChar(screen, uint8_t(c));
}

int16_t RunInWindow(CellScreen& screen, const std::string& command, bool useCommandProcessor,
                    int left, int top, int right, int bottom, uint8_t attribute) {
  if (!OpenOutputWindow(screen, left, top, right, bottom, attribute)) return kInvalidWindow;
  // The child's standard output and standard error arrive through a pipe while it runs; they are
  // drawn as they come, so the rest of the screen is never written by the command.
  const dos::OutputSink sink = [&screen](const char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) WriteWindowChar(screen, uint8_t(data[i]));
    screen.Flush();
  };
  return dos::RunCommand(command, useCommandProcessor, sink);
}

}  // namespace larkspur
