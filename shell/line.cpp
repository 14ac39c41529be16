// The redirections of a command line.
#include "line.h"

namespace shell {

static bool IsBlank(char c) { return c == ' ' || c == '\t'; }
static bool EndsName(char c) { return IsBlank(c) || c == '<' || c == '>' || c == '|'; }

// Reads the file name of a redirection from pos on (blanks before it skipped); pos ends after it.
// Returns false when there is no name (or only "").
static bool ReadName(const std::string& line, size_t& pos, std::string& name) {
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  bool inQuote = false;
  name.clear();
  while (pos < line.size()) {
    const char c = line[pos];
    if (c == '"') {
      if (inQuote && pos + 1 < line.size() && line[pos + 1] == '"') {
        name += '"';
        pos += 2;
        continue;
      }
      inQuote = !inQuote;
      ++pos;
      continue;
    }
    if (!inQuote && EndsName(c)) break;
    name += c;
    ++pos;
  }
  return !name.empty();
}

ParsedLine ParseLine(const std::string& line) {
  ParsedLine parsed;
  bool inQuote = false;
  size_t pos = 0;
  while (pos < line.size()) {
    const char c = line[pos];
    if (c == '"') {
      // Inside a quoted run "" is one '"' and the run goes on.
      if (inQuote && pos + 1 < line.size() && line[pos + 1] == '"') {
        parsed.command += "\"\"";
        pos += 2;
        continue;
      }
      inQuote = !inQuote;
    } else if (!inQuote && c == '|') {
      parsed.pipe = true;
    } else if (!inQuote && (c == '<' || c == '>')) {
      const bool append = c == '>' && pos + 1 < line.size() && line[pos + 1] == '>';
      pos += append ? 2 : 1;
      std::string name;
      if (!ReadName(line, pos, name)) parsed.missingName = true;
      if (c == '<') {
        parsed.input = name;
      } else {
        parsed.output = name;
        parsed.append = append;
      }
      parsed.command += ' ';
      continue;
    }
    parsed.command += c;
    ++pos;
  }
  return parsed;
}

}  // namespace shell
