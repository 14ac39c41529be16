// Quoting of command lines: how a word goes into a line and how a line splits into words.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace dos {

// A name or word for a command line: unchanged unless it holds a blank, tab, '"', '<', '>' or '|';
// otherwise wrapped in '"' with each inner '"' doubled. No name can thus change what a line does.
std::string QuoteArg(const std::string& word);
// One token of a split command line: its text with quotes removed, where it stands in the line, and
// whether any part of it was quoted (a quoted "<", ">" or "|" is an ordinary character).
struct LineToken {
  std::string text;
  size_t begin = 0, end = 0;  // [begin, end) in the line
  bool quoted = false;
};
// Splits a line: blanks and tabs separate tokens; '"' opens and closes a quoted run in which '""' is
// one '"'. The backslash is ordinary.
std::vector<LineToken> SplitLine(const std::string& line);
// The texts of SplitLine.
std::vector<std::string> SplitArgs(const std::string& line);

}  // namespace dos
