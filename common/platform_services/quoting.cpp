// Quoting of command lines.
#include "quoting.h"

namespace dos {

static bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string QuoteArg(const std::string& word) {
  if (word.find_first_of(" \t\"<>|") == std::string::npos) return word;
  std::string quoted = "\"";
  for (char c : word) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::vector<LineToken> SplitLine(const std::string& line) {
  std::vector<LineToken> tokens;
  size_t i = 0;
  const size_t n = line.size();
  while (i < n) {
    while (i < n && IsBlank(line[i])) ++i;
    // Trailing blanks end the scan here, so they add no empty token.
    if (i >= n) break;
    LineToken token;
    token.begin = i;
    bool inQuote = false;
    // A blank ends the token only outside quotes; an unclosed quote therefore runs to the end of
    // the line.
    while (i < n && (inQuote || !IsBlank(line[i]))) {
      if (line[i] == '"') {
        token.quoted = true;
        // Doubling counts only inside a run: "a""b" gives a"b, while "" on its own opens and
        // closes, leaving an empty token marked quoted.
        if (inQuote && i + 1 < n && line[i + 1] == '"') {
          token.text += '"';
          i += 2;
        } else {
          inQuote = !inQuote;
          ++i;
        }
      } else {
        token.text += line[i++];
      }
    }
    token.end = i;
    tokens.push_back(token);
  }
  return tokens;
}

// Drops the quoted flag, so a quoted < looks like a bare one here.
std::vector<std::string> SplitArgs(const std::string& line) {
  std::vector<std::string> args;
  for (const LineToken& t : SplitLine(line)) args.push_back(t.text);
  return args;
}

}  // namespace dos
