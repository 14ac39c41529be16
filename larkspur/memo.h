// The memo: a multi-line text of a fixed byte budget with its cursor and switches, the editing
// operations the keys stand for, the standard status line, and loading and saving the text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dos_types.h"

namespace memo {

// The byte that ends a memo's text in its buffer and in the files it is saved to (Ctrl-Z).
constexpr char kEndByte = 26;

// What a memo is set up with; unchanged afterwards.
struct Settings {
  int maxLines = 12;       // lines the text may hold
  int maxLineLength = 75;  // longest line, in characters
  int margin = 74;         // word-wrap column
  int tabSize = 8;         // tab stops every tabSize columns
  int bufferSize = 946;    // text and end byte together
  bool wordWrap = true;
  bool autoIndent = false;
};

// A memo's text as lines (without their CR LF), its cursor and its insert switch.
struct Memo {
  Settings settings;
  std::vector<std::string> lines{std::string()};
  int line = 0;    // cursor line, from 0
  int column = 0;  // cursor column, from 0; at most the line's length
  bool insertMode = true;
};

// ---- Set-up and text ------------------------------------------------------------------------------
// Sets the memo up over a buffer: its text is everything before the first end byte, split at CR LF.
// The cursor goes to the start; the insert switch is set as given.
void SetUp(Memo& memo, const Settings& settings, bool insertMode, const std::string& buffer);
// The text: the lines joined by CR LF, the last one without.
std::string Text(const Memo& memo);
// The bytes the text takes in the buffer (without the end byte).
int TextBytes(const Memo& memo);

// ---- Editing (each returns false and changes nothing when the memo refuses the key) -----------------
// Types one character at the cursor (inserting or overwriting); wraps the line at its last blank when
// it grows past the margin and a line is free; refuses a line past the longest line, a full buffer.
bool TypeChar(Memo& memo, uint8_t ch);
// Splits the line at the cursor; refused when every line is used or the buffer is full.
bool NewLine(Memo& memo);
// Moves to the next tab stop: blanks inserted in insert mode (or past the line's end).
bool Tab(Memo& memo);
// Deletes the character left of the cursor; at a line's start joins the line to the one above.
bool Backspace(Memo& memo);
// Deletes the character at the cursor; at a line's end joins the next line to it.
bool DeleteChar(Memo& memo);
// Switches between insert and overwrite mode.
void ToggleInsert(Memo& memo);

// ---- Cursor movement ------------------------------------------------------------------------------
enum class Move { Left, Right, Up, Down, Home, End, PageUp, PageDown };
// Moves the cursor; a page is the given number of rows.
void MoveCursor(Memo& memo, Move move, int pageRows);

// ---- Status line ----------------------------------------------------------------------------------
// The 79-character standard status line: line, column, share of the buffer in use, the switches.
std::string StatusLine(const Memo& memo);

// ---- Files ----------------------------------------------------------------------------------------
// Loads a whole file into a buffer, followed by the end byte; in its text (up to its first end byte)
// a line feed without a carriage return before it becomes CR LF. The file is opened for reading and
// writing; one of more than bufferSize - 3 bytes, counted after that change, is refused (8), not cut
// short. 0 on success.
dos::IoResult LoadFile(const std::string& path, int bufferSize, std::string& buffer);
// Creates or replaces the file with the text bytes and the end byte (no backup copy).
dos::IoResult SaveFile(const Memo& memo, const std::string& path);

}  // namespace memo
