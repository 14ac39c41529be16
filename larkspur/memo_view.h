// The memo editor on the screen: draws a memo into its window with its status line and edits it
// from the keyboard until a command key.
#pragma once

#include "memo.h"
#include "screen.h"

namespace memoview {

// Command codes the editor itself gives.
constexpr int kCmdQuit = 4;        // Esc
constexpr int kCmdOwnHelp = 3;     // F1, until a caller binds F1 to a command of its own

// Where and how the memo is shown.
struct View {
  int left = 1, top = 1, right = 80, bottom = 12;  // the memo's window on the screen
  display::Attr text = 0x07;                        // the text
  display::Attr control = 0x0F;                     // control characters in the text
  int statusCol = 1, statusRow = 15;               // the standard status line
  display::Attr status = 0x0F;
  int firstLine = 0, firstColumn = 0;              // the part of the text in view
};

// Binds a key (a display::Key code) to a command code; a key already bound is re-bound.
void AddCommandKey(int key, int command);
// Edits the memo until the user gives a command key; returns its code. The text, the switches and
// the cursor are kept from one call to the next; the text and status line are drawn anew.
int Edit(memo::Memo& memo, View& view);

}  // namespace memoview
