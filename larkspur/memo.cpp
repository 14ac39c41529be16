// The memo's text, its editing rules and its files.
#include "memo.h"

#include <algorithm>
#include <cstdio>

#include "files.h"

namespace memo {
namespace {

// Keeps the memo's text as lines and applies the editing rules to it. An operation that changes
// text edits a copy of the lines and hands it to Commit, which checks the line count and the byte
// budget and only then replaces text and cursor together, so a refused key leaves the memo as it
// was. Where a line can grow, its length is dealt with before that, by TooLong or by wrapping.
// SetUp and Text convert between lines and CR LF text, which LoadFile and SaveFile exchange with
// the disk.
int BytesOf(const std::vector<std::string>& lines) {
  int bytes = 0;
  for (const auto& l : lines) bytes += int(l.size());
  return bytes + 2 * (int(lines.size()) - 1);
}

// Takes a changed set of lines when it keeps within the memo's limits. A limit already broken by a
// loaded text refuses only changes that make it worse.
bool Commit(Memo& memo, std::vector<std::string> lines, int line, int column) {
  const Settings& s = memo.settings;
  const int lineCount = int(lines.size()), oldCount = int(memo.lines.size());
  // With 15 loaded lines and a limit of 12, Enter (16 lines) is refused, while joining two lines
  // (14) or typing within one (15) passes.
  if (lineCount > s.maxLines && lineCount > oldCount) return false;
  const int bytes = BytesOf(lines), oldBytes = TextBytes(memo);
  // The 1 is the end byte: a buffer of 946 holds 945 bytes of text.
  if (bytes + 1 > s.bufferSize && bytes > oldBytes) return false;
  memo.lines = std::move(lines);
  memo.line = line;
  memo.column = column;
  return true;
}

// The second test lets an over-long loaded line be shortened: at a limit of 75, a line of 90 may
// go to 89 but not to 91.
bool TooLong(const Memo& memo, const std::string& changed, const std::string& before) {
  return int(changed.size()) > memo.settings.maxLineLength && changed.size() > before.size();
}

// Breaks an over-long line at its last blank that leaves at most margin characters before it; the
// blank goes, the rest becomes the next line. False when there is no such blank or no free line.
bool WrapLine(Memo& memo, std::vector<std::string>& lines, int& line, int& column) {
  const Settings& s = memo.settings;
  const std::string full = lines[line];
  const size_t blank = full.rfind(' ', size_t(s.margin));
  if (blank == std::string::npos || blank == 0) return false;
  if (int(lines.size()) >= s.maxLines) return false;
  lines[line] = full.substr(0, blank);
  lines.insert(lines.begin() + line + 1, full.substr(blank + 1));
  // A cursor right of the blank moves with its text: column 75 with the blank at 70 becomes column
  // 4 of the next line. A cursor on the blank stays, at the end of the upper line.
  if (column > int(blank)) {
    column -= int(blank) + 1;
    line += 1;
  }
  return true;
}

// The text with each line feed that follows no carriage return made a CR LF; what follows the first
// end byte is not text and stays as it is.
std::string WithCrLf(const std::string& bytes) {
  const size_t textEnd = std::min(bytes.find(kEndByte), bytes.size());
  std::string converted;
  converted.reserve(bytes.size());
  for (size_t i = 0; i < textEnd; ++i) {
    // Looks at the input, not the output: "a\n\nb" gets a carriage return before both line feeds,
    // while "a\r\nb" stays as it is.
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) converted += '\r';
    converted += bytes[i];
  }
  return converted + bytes.substr(textEnd);
}

}  // namespace

void SetUp(Memo& memo, const Settings& settings, bool insertMode, const std::string& buffer) {
  memo.settings = settings;
  memo.insertMode = insertMode;
  const std::string text = buffer.substr(0, buffer.find(kEndByte));
  memo.lines.clear();
  size_t start = 0;
  for (;;) {
    const size_t end = text.find("\r\n", start);
    if (end == std::string::npos) break;
    memo.lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  // What follows the last CR LF is a line too, even when empty, so there is at least one line;
  // BytesOf and the cursor depend on that.
  memo.lines.push_back(text.substr(start));
  memo.line = 0;
  memo.column = 0;
}

std::string Text(const Memo& memo) {
  std::string text;
  for (size_t i = 0; i < memo.lines.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += memo.lines[i];
  }
  return text;
}

int TextBytes(const Memo& memo) { return BytesOf(memo.lines); }

bool TypeChar(Memo& memo, uint8_t ch) {
  std::vector<std::string> lines = memo.lines;
  int line = memo.line, column = memo.column;
  std::string& text = lines[line];
  if (!memo.insertMode && column < int(text.size()))
    text[column] = char(ch);
  else
    text.insert(size_t(column), 1, char(ch));
  column += 1;
  // A blank typed past the margin does not wrap the line; the next character can. When no wrap is
  // possible, the line may still grow to maxLineLength.
  const bool overMargin = int(lines[line].size()) > memo.settings.margin;
  if (memo.settings.wordWrap && overMargin && ch != ' ' && WrapLine(memo, lines, line, column))
    return Commit(memo, std::move(lines), line, column);
  if (TooLong(memo, lines[memo.line], memo.lines[memo.line])) return false;
  return Commit(memo, std::move(lines), line, column);
}

bool NewLine(Memo& memo) {
  std::vector<std::string> lines = memo.lines;
  const std::string text = lines[memo.line];
  lines[memo.line] = text.substr(0, size_t(memo.column));
  lines.insert(lines.begin() + memo.line + 1, text.substr(size_t(memo.column)));
  return Commit(memo, std::move(lines), memo.line + 1, 0);
}

bool Tab(Memo& memo) {
  const int size = memo.settings.tabSize;
  // Column 5 with tab size 8 gives 5 + 8 - 5 = 8, and column 8 gives 16, so the cursor moves on
  // even from a tab stop.
  const int target = memo.column + size - memo.column % size;
  std::vector<std::string> lines = memo.lines;
  std::string& text = lines[memo.line];
  // Overwrite mode leaves existing text alone and pads only as far as the target, since the cursor
  // may not stand past the line's end.
  if (memo.insertMode)
    text.insert(size_t(memo.column), size_t(target - memo.column), ' ');
  else if (target > int(text.size()))
    text.append(size_t(target - int(text.size())), ' ');
  if (TooLong(memo, text, memo.lines[memo.line])) return false;
  return Commit(memo, std::move(lines), memo.line, target);
}

bool Backspace(Memo& memo) {
  std::vector<std::string> lines = memo.lines;
  if (memo.column > 0) {
    lines[memo.line].erase(size_t(memo.column - 1), 1);
    return Commit(memo, std::move(lines), memo.line, memo.column - 1);
  }
  if (memo.line == 0) return false;
  // Taken before the join, so the cursor lands where the two lines meet.
  const int column = int(lines[memo.line - 1].size());
  lines[memo.line - 1] += lines[memo.line];
  if (TooLong(memo, lines[memo.line - 1], memo.lines[memo.line - 1])) return false;
  lines.erase(lines.begin() + memo.line);
  return Commit(memo, std::move(lines), memo.line - 1, column);
}

bool DeleteChar(Memo& memo) {
  std::vector<std::string> lines = memo.lines;
  std::string& text = lines[memo.line];
  if (memo.column < int(text.size())) {
    text.erase(size_t(memo.column), 1);
    return Commit(memo, std::move(lines), memo.line, memo.column);
  }
  if (memo.line + 1 >= int(lines.size())) return false;
  text += lines[memo.line + 1];
  // The joined line must fit whole; the join is refused, not wrapped.
  if (TooLong(memo, text, memo.lines[memo.line])) return false;
  lines.erase(lines.begin() + memo.line + 1);
  return Commit(memo, std::move(lines), memo.line, memo.column);
}

void ToggleInsert(Memo& memo) { memo.insertMode = !memo.insertMode; }

void MoveCursor(Memo& memo, Move move, int pageRows) {
  const int last = int(memo.lines.size()) - 1;
  auto length = [&](int line) { return int(memo.lines[line].size()); };
  switch (move) {
    case Move::Left:
      if (memo.column > 0) {
        memo.column -= 1;
      } else if (memo.line > 0) {
        memo.line -= 1;
        memo.column = length(memo.line);
      }
      return;
    case Move::Right:
      if (memo.column < length(memo.line)) {
        memo.column += 1;
      } else if (memo.line < last) {
        memo.line += 1;
        memo.column = 0;
      }
      return;
    case Move::Up: memo.line = std::max(0, memo.line - 1); break;
    case Move::Down: memo.line = std::min(last, memo.line + 1); break;
    case Move::PageUp: memo.line = std::max(0, memo.line - pageRows); break;
    case Move::PageDown: memo.line = std::min(last, memo.line + pageRows); break;
    case Move::Home: memo.column = 0; return;
    case Move::End: memo.column = length(memo.line); return;
  }
  // Reached by the vertical moves only: column 40 on a line of 10 characters becomes 10, and the
  // old column is not remembered.
  memo.column = std::min(memo.column, length(memo.line));
}

std::string StatusLine(const Memo& memo) {
  auto onOff = [](bool on) { return on ? " On" : "Off"; };
  // Counts the end byte, as Commit does: with a buffer of 946, 472 bytes of text give 473 * 100 /
  // 946 = 50.
  const int percent = (TextBytes(memo) + 1) * 100 / memo.settings.bufferSize;
  char line[128];
  std::snprintf(line, sizeof line,
                "      Line: %5d Column: %3d %3d%% Insert: %s Indent: %s Word wrap: %s      ",
                memo.line + 1, memo.column + 1, percent, onOff(memo.insertMode),
                onOff(memo.settings.autoIndent), onOff(memo.settings.wordWrap));
  return line;
}

dos::IoResult LoadFile(const std::string& path, int bufferSize, std::string& buffer) {
  dos::DosFile file;
  dos::IoResult result = dos::OpenFile(path, dos::OpenMode::ReadWrite, file);
  if (result != dos::kOk) return result;
  uint64_t size = 0;
  result = dos::GetFileSize(file, size);
  // Closed before either result is judged, so a failure to get the size does not skip the close.
  const dos::IoResult closed = dos::CloseFile(file);
  if (result != dos::kOk) return result;
  if (closed != dos::kOk) return closed;
  // Refuses a big file before reading it. With a bufferSize of 946 the limit is 943; the
  // subtraction needs bufferSize to be at least 3.
  if (size > uint64_t(bufferSize - 3)) return dos::kNotEnoughMemory;

  std::string bytes;
  result = dos::ReadFileBytes(path, size, bytes);
  if (result == dos::kNotEnoughMemory) return dos::kReadFault;  // it grew since its size was taken
  if (result != dos::kOk) return result;
  // A text with Linux line ends is taken as the same text with CR LF, the form the memo shows and
  // saves; it must fit as that form does.
  const std::string text = WithCrLf(bytes);
  // Added carriage returns count: 900 bytes with 50 bare line feeds become 950 and are refused.
  if (text.size() > size_t(bufferSize - 3)) return dos::kNotEnoughMemory;
  // Set only on success, so a failure leaves the caller's buffer as it was. An end byte already in
  // the file comes first, and SetUp cuts there.
  buffer = text + kEndByte;
  return dos::kOk;
}

dos::IoResult SaveFile(const Memo& memo, const std::string& path) {
  dos::TextFile file;
  dos::IoResult result = dos::TextCreate(path, file);
  if (result != dos::kOk) return result;
  result = dos::TextWrite(file, Text(memo) + kEndByte);
  // Closes even after a failed write; the write error is then the one returned.
  const dos::IoResult closed = dos::TextClose(file);
  return result != dos::kOk ? result : closed;
}

}  // namespace memo
