// One command line of the command processor: its redirections taken out, the rest left as written.
#pragma once

#include <string>

namespace shell {

// What a line asks for.
struct ParsedLine {
  std::string command;      // the line with each redirection replaced by one blank, quotes intact
  std::string input;        // the "<" file, empty when none (the last one counts)
  std::string output;       // the ">" or ">>" file, empty when none (the last one counts)
  bool append = false;      // the output was given with ">>"
  bool pipe = false;        // an unquoted "|" stands in the line
  bool missingName = false; // a "<", ">" or ">>" without a file name after it
};

// Finds the redirections "< FILE", "> FILE" and ">> FILE" outside quotes, attached or not. The file
// name is read by the quoting rule of command lines: it ends at a blank, tab, "<", ">" or "|" outside
// quotes; a quoted run may hold any of them, and "" inside it is one '"'.
ParsedLine ParseLine(const std::string& line);

}  // namespace shell
