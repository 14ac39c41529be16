// The text screen over the terminal: DOS attributes in terminal colours, the frame characters of the
// PC, framed windows that restore what they cover, the keyboard, the one-key prompt, and the cells
// the windowed command runner draws on. Coordinates are 1-based columns and rows of the screen.
#pragma once

#include <cstdint>
#include <string>

#include "output_window.h"

namespace display {

// A DOS text attribute: background in the high half, foreground in the low half.
using Attr = uint8_t;
// The attribute the screen had at start (the terminal's own colours).
constexpr Attr kStartAttr = 0x07;

// ---- The terminal ---------------------------------------------------------------------------------
// What taking over the terminal came to.
enum class OpenResult {
  kOpened,
  kNoTerminal,          // no terminal, or one of a type the terminal database does not know
  kNoCursorAddressing,  // a terminal that cannot place its cursor (TERM=dumb): nothing was drawn
};
// Takes over the terminal: full screen, keys unbuffered, no echo, colours when it has them and they
// are wanted, the PC's frame characters in Unicode under a UTF-8 locale. Nothing is written to the
// terminal unless it is taken over.
OpenResult Open(bool coloursWanted);
// Gives the terminal back as it was (nothing happens when it was not taken).
void Close();
// True when the screen is drawn in colours (else attributes become bold, reverse and underline).
bool HasColours();
// The screen's width and height.
int Width();
int Height();

// ---- Drawing on the screen itself -----------------------------------------------------------------
// Clears the whole screen in the start attribute and puts the cursor at its top left.
void ClearScreen();
// Clears the rectangle in the attribute; the cursor stays where it was.
void ClearRect(int left, int top, int right, int bottom, Attr attr);
// Writes the bytes (code page 437) from the place on, cut at the screen's edge. The place belongs to
// the topmost open window that covers it, else to the screen.
void WriteAt(int col, int row, const std::string& bytes, Attr attr);
// Writes one byte; a control character is drawn as its letter (1 as A, 26 as Z).
void WriteControlAt(int col, int row, uint8_t byte, Attr attr);
// Draws a frame from corner to corner, with the header centred in its top border.
void DrawFrame(int left, int top, int right, int bottom, Attr frame, Attr header,
               const std::string& headerText);
// Writes the text centred on the screen's width, on the row.
void WriteCentred(int row, const std::string& text, Attr attr);
// Shows everything drawn so far.
void Refresh();

// ---- Cursor ---------------------------------------------------------------------------------------
void HideCursor();
void NormalCursor();
// The block cursor (overwrite mode).
void BlockCursor();
// Moves the cursor to the place on the screen.
void PlaceCursor(int col, int row);

// ---- Text at the active window's cursor ----------------------------------------------------------
// Writes the bytes and a line end in the active window (the top window's interior, or the whole
// screen), in its text attribute, wrapping at its right edge and scrolling at its bottom.
void WriteLn(const std::string& bytes);
// Moves the active window's cursor (1-based within its interior).
void GotoXY(int col, int row);

// ---- Framed windows -------------------------------------------------------------------------------
// Makes and shows a framed window, cleared in the text attribute; its interior becomes the active
// window. False when it cannot be made.
bool OpenWindow(int left, int top, int right, int bottom, Attr text, Attr frame, Attr header,
                const std::string& headerText);
// Takes the top window down: the covered screen comes back, the previous active window returns.
void CloseWindow();

// ---- Keys -----------------------------------------------------------------------------------------
// Key codes: a character as its code page 437 byte (Enter 13, Backspace 8, Tab 9, Esc 27), the
// others as below; kUnknown for a character code page 437 cannot hold.
enum Key : int {
  kUnknown = -1,
  kEnter = 13,
  kBackspace = 8,
  kTab = 9,
  kEsc = 27,
  kUp = 0x100, kDown, kLeft, kRight, kHome, kEnd, kPageUp, kPageDown, kInsert, kDelete,
  kF1 = 0x130,  // kF1 + n - 1 for Fn
};
// Waits for a key. A Ctrl-Break (a signal) meanwhile ends the program with exit code 255.
int ReadKey();
// Sounds the terminal's bell (a refused key).
void Beep();

// ---- One-key prompt -------------------------------------------------------------------------------
// Writes the text and one blank at the place, waits (the cursor hidden) for an accepted key (every
// key, or only letters, a lower-case one counting as its capital), writes it after the text and
// returns it.
int PromptKey(const std::string& text, int row, int col, Attr attr, bool lettersOnly);

// ---- The runner's cells ---------------------------------------------------------------------------
// The screen as cells for the windowed command runner; places below or beside the screen are dropped.
larkspur::CellScreen& Cells();

}  // namespace display
