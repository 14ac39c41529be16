// Programs: quoting of command lines, the program search, starting children, exit codes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dos_types.h"

namespace dos {

// ---- Quoting --------------------------------------------------------------------------------------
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

// ---- Program search -------------------------------------------------------------------------------
// The host file of a DOS program name in a host directory: NAME.EXT without regard to case, or NAME
// alone when EXT is EXE or COM. Empty when there is none.
std::string ProgramFileIn(const std::string& hostDir, const std::string& name);
// The program search: the name unchanged when it exists in the current directory and that directory
// is the running program's own one (never among the user's files) or the name is a full path; else
// the program's own directory and the name; else each PATH entry (a "\" added when missing). Returns
// false and leaves startName as name when nothing is found.
bool FindProgram(const std::string& name, std::string& startName);

// The host path of an executable named by a plain name, searched in the host PATH ("" when absent):
// how the stand-ins find their Debian backends.
std::string FindHostExecutable(const std::string& name);

// ---- Starting children ----------------------------------------------------------------------------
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
  std::vector<Redirection> redirections;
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
// a redirection of descriptor 0 gives it another. The child gets the default signal dispositions and an empty signal mask; signals that
// reach this program meanwhile are only noted, and once the child has ended every one of them sets the
// break flag (the terminal's Ctrl-C, which reached the child too, included). So does a standard output
// that is a pipe whose reader has gone.
ChildResult Spawn(const ChildSpec& child);

// Called with each piece of output a child writes to its standard output or standard error.
using OutputSink = std::function<void(const char* data, size_t size)>;

// RunCommand: with useCommandProcessor off, the first token is the program (a bare name resolves in
// the current directory only) and the rest its arguments; with it on (or an empty line) COMSPEC runs
// "/C " and the line, which it receives whole. A program that is a command processor (file name
// "command" or "command.com") always receives "/C" and the rest of the line whole. With a sink, the
// child's standard output and standard error are a pipe whose data goes to the sink. Returns the
// ExecStatus; the exit-code word is kept for ExitCodeWord.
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

// ---- Several children at once ---------------------------------------------------------------------
// A child started by StartCommand and not yet waited for (pid -1: none).
struct StartedChild { int pid = -1; int captureFd = -1; int pidFd = -1; };
// Starts the line as RunCommand does (same program resolution, same command-processor rule) without
// waiting; the child's standard output and standard error go into a capture in memory (a memory file,
// so the child never blocks on it). Returns the ExecStatus (0 when started).
int16_t StartCommand(const std::string& line, bool useCommandProcessor, StartedChild& child);
// Waits until one of the started children (entries with pid != -1) ends and returns its index; gives
// back its exit-code word and everything it wrote, and resets its entry. While any child runs, signals
// are only noted; when a wait returns, the noted signals set the break flag (the other children go on
// running). Returns children.size() at once when no entry holds a child.
size_t WaitAnyChild(std::vector<StartedChild>& children, uint16_t& exitWord, std::string& output);

}  // namespace dos
