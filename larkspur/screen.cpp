// The text screen over ncurses (wide-character build) and its panel library.
#include "screen.h"

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <map>
#include <vector>

#include <curses.h>
#include <panel.h>
#include <term.h>

#include "console.h"
#include "cp437.h"

namespace display {
namespace {

// Frame characters of the PC's code page 437: top left, top right, bottom left, bottom right,
// horizontal, vertical.
constexpr uint8_t kFrameBytes[6] = {0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xB3};

bool opened = false;
bool unicode = false;   // the locale takes Unicode characters
bool colours = false;
WINDOW* keyWindow = nullptr;  // never drawn: reading keys through it leaves the screen untouched
std::map<int, short> pairs;   // curses colour pair of each foreground and background

// One open framed window: its whole rectangle (frame included) and its interior.
struct Window {
  int left, top, right, bottom;
  WINDOW* frame;
  WINDOW* inner;
  PANEL* panel;
  Attr text;
};
std::vector<Window> windows;

short PairFor(short fg, short bg) {
  const int key = fg * 256 + bg;
  auto found = pairs.find(key);
  if (found != pairs.end()) return found->second;
  const short pair = short(pairs.size() + 1);
  if (pair >= COLOR_PAIRS) return 0;
  init_pair(pair, fg, bg);
  pairs[key] = pair;
  return pair;
}

// The terminal rendition of a DOS attribute: its colours (16 where the terminal has them, else
// bold for the bright half), or bold, reverse and underline on a terminal without colours.
void Rendition(Attr attr, attr_t& attrs, short& pair) {
  attrs = A_NORMAL;
  pair = 0;
  if (!colours) {
    if ((attr & 0x70) != 0) attrs |= A_REVERSE;
    if ((attr & 0x08) != 0) attrs |= A_BOLD;
    if ((attr & 0x77) == 0x01) attrs |= A_UNDERLINE;
    return;
  }
  if (attr == kStartAttr) return;  // the terminal's own colours stand for the start attribute
  static const short kColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
  short fg = kColour[attr & 0x07];
  const short bg = kColour[(attr >> 4) & 0x07];
  if ((attr & 0x08) != 0) {
    if (COLORS >= 16)
      fg = short(fg + 8);
    else
      attrs |= A_BOLD;
  }
  pair = PairFor(fg, bg);
}

void MakeCell(cchar_t& cell, char32_t ch, Attr attr) {
  attr_t attrs;
  short pair;
  Rendition(attr, attrs, pair);
  const wchar_t text[2] = {wchar_t(ch), 0};
  setcchar(&cell, text, attrs, pair, nullptr);
}

chtype NarrowCell(chtype ch, Attr attr) {
  attr_t attrs;
  short pair;
  Rendition(attr, attrs, pair);
  return ch | attrs | COLOR_PAIR(pair);
}

// Draws the glyph of a code page 437 byte.
void PutByte(WINDOW* w, int y, int x, uint8_t byte, Attr attr) {
  if (unicode) {
    cchar_t cell;
    MakeCell(cell, cp437::Glyph(byte), attr);
    mvwadd_wch(w, y, x, &cell);
  } else {
    const chtype ch = (byte >= 32 && byte < 127) ? byte : (byte == 0 ? ' ' : '?');
    mvwaddch(w, y, x, NarrowCell(ch, attr));
  }
}

// Appends the glyph at the window's cursor (wrapping and, where allowed, scrolling).
void AddByte(WINDOW* w, uint8_t byte, Attr attr) {
  if (unicode) {
    cchar_t cell;
    MakeCell(cell, cp437::Glyph(byte), attr);
    wadd_wch(w, &cell);
  } else {
    const chtype ch = (byte >= 32 && byte < 127) ? byte : (byte == 0 ? ' ' : '?');
    waddch(w, NarrowCell(ch, attr));
  }
}

// Draws a frame character: the PC's in Unicode, else the terminal's line-drawing set.
void PutFrame(WINDOW* w, int y, int x, int which, Attr attr) {
  if (unicode) {
    PutByte(w, y, x, kFrameBytes[which], attr);
    return;
  }
  static const chtype* const kLineDrawing[6] = {&ACS_ULCORNER, &ACS_URCORNER, &ACS_LLCORNER,
                                                &ACS_LRCORNER, &ACS_HLINE,    &ACS_VLINE};
  mvwaddch(w, y, x, NarrowCell(*kLineDrawing[which], attr));
}

void SetBackground(WINDOW* w, Attr attr) {
  cchar_t cell;
  MakeCell(cell, U' ', attr);
  wbkgrndset(w, &cell);
}

// A frame on a window, corners given in the window's own 0-based coordinates.
void FrameOn(WINDOW* w, int x0, int y0, int x1, int y1, Attr frame, Attr header,
             const std::string& headerText) {
  for (int x = x0 + 1; x < x1; ++x) {
    PutFrame(w, y0, x, 4, frame);
    PutFrame(w, y1, x, 4, frame);
  }
  for (int y = y0 + 1; y < y1; ++y) {
    PutFrame(w, y, x0, 5, frame);
    PutFrame(w, y, x1, 5, frame);
  }
  PutFrame(w, y0, x0, 0, frame);
  PutFrame(w, y0, x1, 1, frame);
  PutFrame(w, y1, x0, 2, frame);
  PutFrame(w, y1, x1, 3, frame);
  if (headerText.empty()) return;
  const int width = x1 - x0 + 1;
  const std::string shown = headerText.substr(0, size_t(std::max(0, width - 2)));
  const int start = x0 + (width - int(shown.size())) / 2;
  for (size_t i = 0; i < shown.size(); ++i) PutByte(w, y0, start + int(i), uint8_t(shown[i]), header);
}

// The window that shows the place (1-based), topmost first; null for the screen itself.
const Window* WindowAt(int col, int row) {
  for (auto it = windows.rbegin(); it != windows.rend(); ++it)
    if (col >= it->left && col <= it->right && row >= it->top && row <= it->bottom) return &*it;
  return nullptr;
}

// The cells of the screen, for the runner: drawn into the screen's own window, dropped when they
// lie outside it.
class TerminalCells : public larkspur::CellScreen {
 public:
  void PutChar(int row, int col, uint8_t ch, uint8_t attr) override {
    if (Visible(row, col)) PutByte(stdscr, row, col, ch, attr);
  }
  void ScrollUp(int top, int left, int bottom, int right, uint8_t attr) override {
    for (int row = top; row <= bottom; ++row) {
      for (int col = left; col <= right; ++col) {
        if (!Visible(row, col)) continue;
        cchar_t cell;
        if (row < bottom && Visible(row + 1, col))
          mvwin_wch(stdscr, row + 1, col, &cell);
        else
          MakeCell(cell, U' ', attr);
        mvwadd_wch(stdscr, row, col, &cell);
      }
    }
  }
  void GetCursor(int& row, int& col) override { getyx(stdscr, row, col); }
  void SetCursor(int row, int col) override {
    if (Visible(row, col)) wmove(stdscr, row, col);
  }
  void Flush() override { Refresh(); }

 private:
  static bool Visible(int row, int col) { return row >= 0 && col >= 0 && row < LINES && col < COLS; }
};

}  // namespace

OpenResult Open(bool coloursWanted) {
  if (opened) return OpenResult::kOpened;
  std::setlocale(LC_ALL, "");
  unicode = MB_CUR_MAX > 1;
  // The terminal's description is looked at before anything is drawn: on a terminal that cannot
  // place its cursor every row would land on its last line.
  int found = 0;
  if (setupterm(nullptr, fileno(stdout), &found) != OK) return OpenResult::kNoTerminal;
  const char* cursorAddress = tigetstr("cup");
  const bool addressable = cursorAddress != nullptr && cursorAddress != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  if (!addressable) return OpenResult::kNoCursorAddressing;
  if (newterm(nullptr, stdout, stdin) == nullptr) return OpenResult::kNoTerminal;
  opened = true;
  raw();
  noecho();
  nonl();
  set_escdelay(25);
  colours = coloursWanted && has_colors();
  if (colours) start_color();
  keyWindow = newwin(1, 1, LINES - 1, COLS - 1);
  keypad(keyWindow, TRUE);
  // Home and End as terminals send them whatever their description says (VT220 and xterm forms).
  for (const char* home : {"\033[1~", "\033[7~", "\033[H", "\033OH"}) define_key(home, KEY_HOME);
  for (const char* end : {"\033[4~", "\033[8~", "\033[F", "\033OF"}) define_key(end, KEY_END);
  wtimeout(keyWindow, 100);
  wnoutrefresh(keyWindow);
  return OpenResult::kOpened;
}

void Close() {
  if (!opened) return;
  while (!windows.empty()) CloseWindow();
  curs_set(1);
  endwin();
  opened = false;
}

bool HasColours() { return colours; }
int Width() { return opened ? COLS : 80; }
int Height() { return opened ? LINES : 25; }

void ClearScreen() {
  ClearRect(1, 1, COLS, LINES, kStartAttr);
  wmove(stdscr, 0, 0);
}

void ClearRect(int left, int top, int right, int bottom, Attr attr) {
  int y = 0, x = 0;
  getyx(stdscr, y, x);
  for (int row = top; row <= bottom && row <= LINES; ++row)
    for (int col = left; col <= right && col <= COLS; ++col) PutByte(stdscr, row - 1, col - 1, ' ', attr);
  wmove(stdscr, y, x);
}

void WriteAt(int col, int row, const std::string& bytes, Attr attr) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int x = col + int(i);
    if (x > COLS || row > LINES) break;
    const Window* w = WindowAt(x, row);
    if (w != nullptr)
      PutByte(w->frame, row - w->top, x - w->left, uint8_t(bytes[i]), attr);
    else
      PutByte(stdscr, row - 1, x - 1, uint8_t(bytes[i]), attr);
  }
}

void WriteControlAt(int col, int row, uint8_t byte, Attr attr) {
  WriteAt(col, row, std::string(1, char(byte < 32 ? byte + 64 : byte)), attr);
}

void DrawFrame(int left, int top, int right, int bottom, Attr frame, Attr header,
               const std::string& headerText) {
  FrameOn(stdscr, left - 1, top - 1, right - 1, bottom - 1, frame, header, headerText);
}

void WriteCentred(int row, const std::string& text, Attr attr) {
  WriteAt(Width() / 2 - int(text.size()) / 2 + 1, row, text, attr);
}

void Refresh() {
  wnoutrefresh(stdscr);
  update_panels();
  doupdate();
}

void HideCursor() { curs_set(0); }
void NormalCursor() { curs_set(1); }
void BlockCursor() { curs_set(2); }
void PlaceCursor(int col, int row) { wmove(stdscr, row - 1, col - 1); }

void WriteLn(const std::string& bytes) {
  WINDOW* w = windows.empty() ? stdscr : windows.back().inner;
  const Attr attr = windows.empty() ? kStartAttr : windows.back().text;
  for (char c : bytes) AddByte(w, uint8_t(c), attr);
  waddch(w, '\n');
}

void GotoXY(int col, int row) {
  WINDOW* w = windows.empty() ? stdscr : windows.back().inner;
  wmove(w, row - 1, col - 1);
}

bool OpenWindow(int left, int top, int right, int bottom, Attr text, Attr frame, Attr header,
                const std::string& headerText) {
  if (right - left < 2 || bottom - top < 2) return false;
  WINDOW* w = newwin(bottom - top + 1, right - left + 1, top - 1, left - 1);
  if (w == nullptr) return false;
  WINDOW* inner = derwin(w, bottom - top - 1, right - left - 1, 1, 1);
  PANEL* panel = inner != nullptr ? new_panel(w) : nullptr;
  if (panel == nullptr) {
    if (inner != nullptr) delwin(inner);
    delwin(w);
    return false;
  }
  SetBackground(w, text);
  SetBackground(inner, text);
  werase(w);
  scrollok(inner, TRUE);
  FrameOn(w, 0, 0, right - left, bottom - top, frame, header, header == 0 ? "" : headerText);
  windows.push_back(Window{left, top, right, bottom, w, inner, panel, text});
  return true;
}

void CloseWindow() {
  if (windows.empty()) return;
  Window w = windows.back();
  windows.pop_back();
  del_panel(w.panel);
  delwin(w.inner);
  delwin(w.frame);
  touchwin(stdscr);
  Refresh();
}

int ReadKey() {
  Refresh();
  int quickFailures = 0;
  for (;;) {
    wint_t ch = 0;
    const auto asked = std::chrono::steady_clock::now();
    const int got = wget_wch(keyWindow, &ch);
    if (dos::BreakPressed()) dos::Halt(255);
    if (got == ERR) {
      // A wait that ends at once, again and again, means the terminal's input is gone: end as the
      // terminal hanging up would.
      const bool quick = std::chrono::steady_clock::now() - asked < std::chrono::milliseconds(10);
      quickFailures = quick ? quickFailures + 1 : 0;
      if (quickFailures > 100) dos::Halt(255);
      continue;
    }
    if (got == KEY_CODE_YES) {
      if (ch >= wint_t(KEY_F(1)) && ch <= wint_t(KEY_F(12))) return kF1 + int(ch - KEY_F(1));
      switch (ch) {
        case KEY_UP: return kUp;
        case KEY_DOWN: return kDown;
        case KEY_LEFT: return kLeft;
        case KEY_RIGHT: return kRight;
        case KEY_HOME: return kHome;
        case KEY_END: return kEnd;
        case KEY_PPAGE: return kPageUp;
        case KEY_NPAGE: return kPageDown;
        case KEY_IC: return kInsert;
        case KEY_DC: return kDelete;
        case KEY_BACKSPACE: return kBackspace;
        case KEY_ENTER: return kEnter;
        default: continue;  // a resize or a key without meaning here
      }
    }
    if (ch == '\n' || ch == '\r') return kEnter;
    if (ch == 127 || ch == 8) return kBackspace;
    if (ch < 32) return int(ch);
    uint8_t byte = 0;
    return cp437::ByteOf(char32_t(ch), byte) ? int(byte) : kUnknown;
  }
}

void Beep() { beep(); }

int PromptKey(const std::string& text, int row, int col, Attr attr, bool lettersOnly) {
  WriteAt(col, row, text + " ", attr);
  HideCursor();
  for (;;) {
    int key = ReadKey();
    if (lettersOnly) {
      if (key >= 'a' && key <= 'z') key -= 32;
      if (key < 'A' || key > 'Z') continue;
    }
    if (key >= 32 && key < 256) WriteAt(col + int(text.size()), row, std::string(1, char(key)), attr);
    Refresh();
    return key;
  }
}

larkspur::CellScreen& Cells() {
  static TerminalCells cells;
  return cells;
}

}  // namespace display
