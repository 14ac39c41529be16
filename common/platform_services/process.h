// Programs: starting children, the command processor's lines, exit codes. (Quoting, the program
// search and several children at once have their own headers, included here.)
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dos_types.h"
#include "parallel.h"
#include "program_search.h"
#include "quoting.h"

namespace dos {

// One redirection of a child's descriptor.
struct Redirection {
  enum class Kind { ReadFile, WriteFile, AppendFile, Null, Descriptor };
  int fd = 1;            // the child's descriptor
  Kind kind = Kind::Null;
  std::string hostPath;  // for the file kinds
  int sourceFd = -1;     // for Descriptor: the parent's descriptor to give the child
};

// A child, as data: the host program, its arguments, redirections, extra environment, and limits.
struct ChildSpec {
  std::string program;                                   // host path of the executable
  std::vector<std::string> args;                         // argv[1] on
  std::vector<Redirection> redirections;                 // a later one for the same fd wins
  std::vector<std::pair<std::string, std::string>> env;  // set in the child (an empty value stays set)
  std::vector<std::string> unsetEnv;                     // removed in the child
  std::string hostCwd;                                   // empty: the current directory
  int timeLimitSeconds = 0;                              // 0: none; past it the child is killed (SIGKILL)
};

// What became of a child.
struct ChildResult {
  int16_t execStatus = 0;  // 0 started and ended; else the DOS code: 2, 3, 4, 5, 8
  uint16_t exitWord = 0;   // low byte exit status; high byte 0 normal, 1 SIGINT, 2 any other signal
                           // (its number in the low byte)
};

// Starts the child directly (no shell), waits for it, and returns its result. Standard output is
// flushed first. Every child (here and in RunCommand, StartCommand, RunLine) starts without a
// controlling terminal, in this program's process group, with standard input from /dev/null unless
// a redirection of descriptor 0 gives it another. The child gets the default signal dispositions and
// an empty signal mask; signals that reach this program meanwhile are only noted, and once the child
// has ended every one of them sets the break flag (the terminal's Ctrl-C, which reached the child
// too, included). So does a standard output that is a pipe whose reader has gone.
ChildResult Spawn(const ChildSpec& child);

// Called with each piece of output a child writes to its standard output or standard error.
using OutputSink = std::function<void(const char* data, size_t size)>;

// RunCommand: with useCommandProcessor off, the first token is the program (a bare name resolves in
// the current directory only) and the rest its arguments; with it on (or an empty line) COMSPEC runs
// "/C " and the line, which it receives whole. A program that is a command processor (file name
// "command" or "command.com") always receives "/C" and the rest of the line whole. When COMSPEC is
// this system's own command processor (the program directory's command, or the same file, carrying
// the command processor's mark: see command_line.h), a line
// that only starts a program with its redirections is carried out here in its place, exactly as it
// would carry it out, without its start; every other line (COPY, a pipe, a missing file or program)
// goes to it. With a sink, the child's standard output and standard error are a pipe whose data goes
// to the sink. Returns the ExecStatus; the exit-code word is kept for ExitCodeWord.
int16_t RunCommand(const std::string& line, bool useCommandProcessor, const OutputSink& sink = nullptr);
// The exit-code word of the last child started by RunCommand.
uint16_t ExitCodeWord();
// The start of one line as RunCommand does it with the flag off, with extra redirections: the shell's
// way in. Resolves the program by the DOS rule from the given candidates (the current directory only
// when searchPath is false, then PATH when true).
ChildResult RunLine(const std::string& line, const std::vector<Redirection>& redirections, bool searchPath);
// Carries out the line as RunLine would, but in place of this program (the command processor's way to
// become its program): the program replaces this process, with the default dispositions of the
// signals this program handles or ignores and an empty signal mask, so its exit code and the signal
// that ends it reach the caller directly. Returns only when it cannot be started: the DOS code.
int16_t ExecLine(const std::string& line, bool searchPath);

}  // namespace dos
