// The command processor's line: its redirections, the files they open, the built-in COPY. Shared by
// the command processor and by the start of a line the platform carries out in its place.
#pragma once

#include <cstdint>
#include <string>

namespace dos {

// The mark this system's command processor carries in its file, an ELF note near the file's start:
// how the platform tells it from a program of the same name (a wrapper, a stand-in), whose lines it
// must never carry out in its place.
struct CommandProcessorMark {
  uint32_t nameSize = 8;
  uint32_t descSize = 24;
  uint32_t type = 0x434D4431;
  char name[8] = "MORVANE";
  char desc[24] = "own command processor";
};
// True when the host file carries the mark within its first pages.
bool CarriesCommandProcessorMark(const std::string& hostFile);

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
ParsedLine ParseCommandLine(const std::string& line);

// The descriptors of a line's redirections (-1: none), opened with close-on-exec.
struct LineFiles {
  int input = -1;
  int output = -1;
};
// Opens the line's files as the command processor does: the "<" file must exist and not be a
// directory; the ">" or ">>" file must not be read-only or a directory, and is created, emptied or
// appended to; NUL (any case, extension or colon) is /dev/null. On failure nothing stays open and
// message holds the command processor's line for it ("File not found - NAME").
bool OpenLineFiles(const ParsedLine& parsed, LineFiles& files, std::string& message);
// Closes what OpenLineFiles opened.
void CloseLineFiles(LineFiles& files);

// True when the command (redirections taken out) is the built-in COPY ("COPY a b", "copy/b a+b c");
// arguments is then the text after the word COPY.
bool IsCopyCommand(const std::string& command, std::string& arguments);

}  // namespace dos
