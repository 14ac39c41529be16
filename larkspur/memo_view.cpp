// The memo editor's screen and keys.
#include "memo_view.h"

#include <map>

namespace memoview {
namespace {

// The command keys: the editor's own (Esc quits, F1 is its help) and those bound by the caller.
std::map<int, int> commandKeys = {{display::kEsc, kCmdQuit}, {display::kF1, kCmdOwnHelp}};

void KeepCursorInView(const memo::Memo& memo, View& view) {
  const int rows = view.bottom - view.top + 1, cols = view.right - view.left + 1;
  // The text stands at the window's left edge whenever the cursor fits there: a full line that
  // wrapped pushes the view right only while the cursor is past the window's last column.
  if (memo.column < cols) view.firstColumn = 0;
  if (memo.line < view.firstLine) view.firstLine = memo.line;
  if (memo.line >= view.firstLine + rows) view.firstLine = memo.line - rows + 1;
  if (memo.column < view.firstColumn) view.firstColumn = memo.column;
  if (memo.column >= view.firstColumn + cols) view.firstColumn = memo.column - cols + 1;
}

void Draw(const memo::Memo& memo, View& view) {
  KeepCursorInView(memo, view);
  for (int row = view.top; row <= view.bottom; ++row) {
    const int line = view.firstLine + row - view.top;
    const std::string* text = line < int(memo.lines.size()) ? &memo.lines[line] : nullptr;
    for (int col = view.left; col <= view.right; ++col) {
      const int at = view.firstColumn + col - view.left;
      const uint8_t byte = (text != nullptr && at < int(text->size())) ? uint8_t((*text)[at]) : ' ';
      if (byte < 32)
        display::WriteControlAt(col, row, byte, view.control);
      else
        display::WriteAt(col, row, std::string(1, char(byte)), view.text);
    }
  }
  display::WriteAt(view.statusCol, view.statusRow, memo::StatusLine(memo), view.status);
  display::PlaceCursor(view.left + memo.column - view.firstColumn, view.top + memo.line - view.firstLine);
  if (memo.insertMode)
    display::NormalCursor();
  else
    display::BlockCursor();
}

// Carries out an editing key; false when the memo refuses it.
bool EditKey(memo::Memo& memo, const View& view, int key) {
  const int page = view.bottom - view.top + 1;
  switch (key) {
    case display::kLeft: memo::MoveCursor(memo, memo::Move::Left, page); return true;
    case display::kRight: memo::MoveCursor(memo, memo::Move::Right, page); return true;
    case display::kUp: memo::MoveCursor(memo, memo::Move::Up, page); return true;
    case display::kDown: memo::MoveCursor(memo, memo::Move::Down, page); return true;
    case display::kHome: memo::MoveCursor(memo, memo::Move::Home, page); return true;
    case display::kEnd: memo::MoveCursor(memo, memo::Move::End, page); return true;
    case display::kPageUp: memo::MoveCursor(memo, memo::Move::PageUp, page); return true;
    case display::kPageDown: memo::MoveCursor(memo, memo::Move::PageDown, page); return true;
    case display::kInsert: memo::ToggleInsert(memo); return true;
    case display::kEnter: return memo::NewLine(memo);
    case display::kBackspace: return memo::Backspace(memo);
    case display::kDelete: return memo::DeleteChar(memo);
    case display::kTab: return memo::Tab(memo);
    case display::kUnknown: return false;
    default:
      if (key >= 32 && key < 256 && key != 127) return memo::TypeChar(memo, uint8_t(key));
      return true;  // other control keys have no meaning here
  }
}

}  // namespace

void AddCommandKey(int key, int command) { commandKeys[key] = command; }

int Edit(memo::Memo& memo, View& view) {
  for (;;) {
    Draw(memo, view);
    const int key = display::ReadKey();
    const auto bound = commandKeys.find(key);
    if (bound != commandKeys.end()) return bound->second;
    if (!EditKey(memo, view, key)) display::Beep();
  }
}

}  // namespace memoview
