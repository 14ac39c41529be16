// The help component: topic list and topic window.
#include "help.h"

#include <algorithm>

namespace help {
namespace {

// Draws one line of topic text, the marks switching the attribute.
void DrawTextLine(const Help& help, int col, int row, int width, const std::string& line) {
  const Colours& c = help.colours;
  // Each line starts in the plain text colour, so a mark left open never runs on into the next
  // line.
  display::Attr attr = c.text;
  int x = 0;
  for (char ch : line) {
    if (ch == kMark1 || ch == kMark2 || ch == kMark3) {
      const display::Attr marked = ch == kMark1 ? c.mark1 : ch == kMark2 ? c.mark2 : c.mark3;
      // Marks don't nest: a second mark of the same colour returns to plain text, another one
      // replaces the colour at once. They take no column, so x counts only drawn characters.
      attr = attr == marked ? c.text : marked;
      continue;
    }
    if (x >= width) break;
    display::WriteAt(col + x++, row, std::string(1, ch), attr);
  }
  // Blanks to the window's edge wipe what a longer line left there before scrolling.
  if (x < width) display::WriteAt(col + x, row, std::string(size_t(width - x), ' '), c.text);
}

}  // namespace

// Only the address of data is kept, so data must outlive the help's use. The refusal of an empty
// list matters to ChooseTopic, whose last index would otherwise be -1.
bool OpenHelp(Help& help, const HelpData& data, int left, int top, int bottom, const Colours& colours) {
  if (data.topics.empty()) return false;
  help.data = &data;
  help.left = left;
  help.top = top;
  help.bottom = bottom;
  help.colours = colours;
  return true;
}

int ChooseTopic(Help& help, int left, int top, int bottom) {
  const int count = int(help.data->topics.size());
  // The frame takes two rows: top 5 and bottom 12 leave 6 for ten topics, while three topics
  // shrink the window to 3.
  const int rows = std::max(1, std::min(count, bottom - top - 1));
  const int right = left + kTopicNameWidth + 1;
  const Colours& c = help.colours;
  if (!display::OpenWindow(left, top, right, top + rows + 1, c.text, c.frame, c.header, " Topics "))
    return 0;
  int chosen = 0, first = 0;
  for (;;) {
    // Scrolls just enough to keep the choice visible: with 6 rows, moving to index 6 raises first
    // from 0 to 1.
    first = std::clamp(first, chosen - rows + 1, chosen);
    for (int r = 0; r < rows; ++r) {
      const int i = first + r;
      std::string name = i < count ? help.data->topics[i].name : "";
      name.resize(kTopicNameWidth, ' ');
      display::WriteAt(left + 1, top + 1 + r, name, i == chosen ? c.selectedXref : c.text);
    }
    switch (display::ReadKey()) {
      case display::kUp: chosen = std::max(0, chosen - 1); break;
      case display::kDown: chosen = std::min(count - 1, chosen + 1); break;
      case display::kHome: case display::kPageUp: chosen = 0; break;
      case display::kEnd: case display::kPageDown: chosen = count - 1; break;
      // The result counts from 1, as ShowTopic expects, which leaves 0 for a cancelled choice.
      case display::kEnter: display::CloseWindow(); return chosen + 1;
      case display::kEsc: display::CloseWindow(); return 0;
      default: break;
    }
  }
}

void ShowTopic(Help& help, int topic) {
  if (topic < 1 || topic > int(help.data->topics.size())) return;
  const Topic& t = help.data->topics[topic - 1];
  const Colours& c = help.colours;
  const int right = help.left + help.data->width - 1;
  if (!display::OpenWindow(help.left, help.top, right, help.bottom, c.text, c.frame, c.header,
                          " " + t.name + " "))
    return;
  const int rows = help.bottom - help.top - 1, width = right - help.left - 1;
  // The highest first line that still fills the window: 30 lines in 20 rows give 10, and a topic
  // that fits gives 0 and cannot scroll.
  const int last = std::max(0, int(t.lines.size()) - rows);
  int first = 0;
  for (;;) {
    for (int r = 0; r < rows; ++r) {
      const int i = first + r;
      DrawTextLine(help, help.left + 1, help.top + 1 + r, width, i < int(t.lines.size()) ? t.lines[i] : "");
    }
    switch (display::ReadKey()) {
      case display::kUp: first = std::max(0, first - 1); break;
      case display::kDown: first = std::min(last, first + 1); break;
      case display::kPageUp: first = std::max(0, first - rows); break;
      case display::kPageDown: first = std::min(last, first + rows); break;
      case display::kHome: first = 0; break;
      case display::kEnd: first = last; break;
      case display::kEsc: display::CloseWindow(); return;
      default: break;
    }
  }
}

// Nothing is freed here. ChooseTopic and ShowTopic dereference this pointer unchecked, so OpenHelp
// must succeed again before either is called.
void CloseHelp(Help& help) { help.data = nullptr; }

}  // namespace help
