// Help windows over help data held in memory: a framed list of topic names to choose from, and a
// framed window that shows one topic's text and pages through it.
#pragma once

#include <string>
#include <vector>

#include "screen.h"

namespace help {

// Width of the field a topic name is stored in.
constexpr int kTopicNameWidth = 16;
// Marks in a topic's text: each switches one kind of marked text on or off.
constexpr char kMark1 = '\x01', kMark2 = '\x02', kMark3 = '\x03';

struct Topic {
  std::string name;                // at most kTopicNameWidth characters
  std::vector<std::string> lines;  // the text, one entry a line
};
// Help data: the topics in their order, and the width of the text with its frame.
struct HelpData {
  int width = 70;
  std::vector<Topic> topics;
};

// The eight attributes of a help window, in their order.
struct Colours {
  display::Attr frame, text, header, selectedXref, otherXref, mark1, mark2, mark3;
};

// An open help: where its window goes and how it is coloured.
struct Help {
  const HelpData* data = nullptr;
  int left = 1, top = 1, bottom = 25;
  Colours colours{};
};

// Opens a help over the data; false when the data holds no topics (it is not help data).
bool OpenHelp(Help& help, const HelpData& data, int left, int top, int bottom, const Colours& colours);
// Lets the user choose a topic from a framed list headed " Topics " (Enter chooses, Esc leaves);
// returns the topic number from 1, or 0 when the user left without choosing.
int ChooseTopic(Help& help, int left, int top, int bottom);
// Shows the topic (number from 1) in the help window until the user leaves it with Esc.
void ShowTopic(Help& help, int topic);
// Closes the help.
void CloseHelp(Help& help);

}  // namespace help
