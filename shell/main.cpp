// COMMAND: the command processor. "command /C LINE" carries out one line: its redirections, the
// device NUL, the built-in COPY, or the program its first token names, searched in the current
// directory and then PATH. It becomes that program (its redirections already in place), so the
// program's exit code, or the signal that ended it, reaches the caller as it is; COPY's exit code is
// its own.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "copy.h"
#include "platform_services.h"

static const char kUsage[] =
    "Usage: command /C LINE\n"
    "Carries out one command line: COPY, or a program with < > >> redirections.";
static const char kNoPipes[] = "Pipes are not offered: the line holds an unquoted |";
static const char kMissingName[] = "Syntax error: a redirection without a file name";
static const char kBadCommand[] = "Bad command or file name";
static const char kAccessDenied[] = "Access denied - ";
static const char kTooManyFiles[] = "Too many open files";
static const char kNoMemory[] = "Insufficient memory";
static const char kCannotStart[] = "Cannot start the program - DOS error ";
static const char kCannotRedirect[] = "Cannot redirect the standard input or output";

// The mark by which the programs know this file as their own command processor (and carry out the
// lines it would only hand to a program themselves).
[[gnu::section(".note.morvane"), gnu::used, gnu::retain, gnu::aligned(4)]] static const dos::CommandProcessorMark kOwnMark{};

static const dos::InfoText kInfo = {
    "command processor (MORVANE)",
    {"Usage: command /C LINE", "Carries out one command line: COPY, or a program with < > >> redirections."},
    {"Linux: the line's DOS paths are resolved through the drive map MORVANE_DRIVES (unset: C=/).",
     "A program named by the line is searched in the current directory, then in PATH; command becomes",
     "that program, so its exit status (or the signal that ended it) is the exit status of command.",
     "COPY exits with 0 when done, 1 when not; a line that cannot be carried out exits with 1, 255",
     "after a Ctrl-C. Pipes (|) are refused. No log is written."}};
// A message of the command processor itself: to standard error, so that it is seen past "> file".
static void Complain(const std::string& text) {
  std::fflush(stdout);
  std::fputs((text + "\n").c_str(), stderr);
}

// The line after /C: one argument is the whole line; several are tokens, quoted and joined.
static std::string LineOfArguments(int argc, char** argv) {
  if (argc == 3) return argv[2];
  std::string line;
  for (int i = 2; i < argc; ++i) {
    if (i > 2) line += ' ';
    line += dos::QuoteArg(argv[i]);
  }
  return line;
}

// Puts the opened file on the descriptor of this process, so that COPY and the started program both
// use it.
static bool Redirect(int opened, int fd) {
  if (opened < 0) return true;
  std::fflush(stdout);
  return dup2(opened, fd) >= 0;
}

// Applies "< FILE" and "> FILE" / ">> FILE"; false (with the message written) when one cannot be.
static bool ApplyRedirections(const dos::ParsedLine& parsed) {
  dos::LineFiles files;
  std::string message;
  if (!dos::OpenLineFiles(parsed, files, message)) {
    Complain(message);
    return false;
  }
  const bool applied = Redirect(files.input, 0) && Redirect(files.output, 1);
  dos::CloseLineFiles(files);
  if (!applied) Complain(kCannotRedirect);
  return applied;
}

// The message and exit code of a program that could not be started (the DOS code of the start).
static int CannotStart(int16_t status) {
  switch (status) {
    case dos::kFileNotFound:
    case dos::kPathNotFound: Complain(kBadCommand); return 1;
    case dos::kAccessDenied: Complain(std::string(kAccessDenied) + "the program cannot be run"); return 1;
    case dos::kTooManyOpenFiles: Complain(kTooManyFiles); return 1;
    case dos::kNotEnoughMemory: Complain(kNoMemory); return 1;
    default: Complain(kCannotStart + std::to_string(status)); return 1;
  }
}

int main(int argc, char** argv) {
  dos::AnswerInfoOption(argc, argv, kInfo);
  dos::InitPlatform(argc, argv);
  // A Ctrl-C during COPY lets it finish its file (then COPY's next line ends this processor with 255).
  dos::EnableBreakChecking();
  if (argc < 2 || !dos::EqualNoCase(argv[1], "/C")) {
    Complain(kUsage);
    return 1;
  }
  const dos::ParsedLine parsed = dos::ParseCommandLine(LineOfArguments(argc, argv));
  if (parsed.pipe) {
    Complain(kNoPipes);
    return 1;
  }
  if (parsed.missingName) {
    Complain(kMissingName);
    return 1;
  }
  if (!ApplyRedirections(parsed)) return 1;

  std::string copyArguments;
  if (dos::IsCopyCommand(parsed.command, copyArguments)) return shell::RunCopy(copyArguments);
  if (dos::SplitLine(parsed.command).empty()) return 0;
  // A break that came before the program started: the program is not started at all.
  if (dos::BreakPressed()) return 255;
  return CannotStart(dos::ExecLine(parsed.command, true));
}
