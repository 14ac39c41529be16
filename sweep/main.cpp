// SWEEP: runs one program, with its arguments as given, in the current directory and then in every
// directory below it, depth first, in the order of the directory search; or lists those directories
// as host paths, for a tool that spreads the runs over several processes or hosts.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <cstring>
#include <string>
#include <vector>

#include "host_failure.h"
#include "links.h"
#include "platform_services.h"
#include "records.h"
#include "run_mode.h"

namespace {

// ---- Texts ----------------------------------------------------------------------------------------
const char* const kBanner = "SWEEP - runs a program in every directory of a tree";
const std::vector<std::string> kUsage = {
    "", "Usage follows:", "", "SWEEP program [arguments...]", "",
    "Runs the program in the current directory and in every directory below it", "",
    "Example: SWEEP FERRY * , SWEEP PROBEL * , SWEEP PRUNEL * *.BAK , etc...",
};
const char* const kFoldersOption = "--folders";
const char* const kNulOption = "-0";
const std::vector<std::string> kLinuxSection = {
    "On Linux:",
    "  The program is searched as the MORVANE programs search their tools: the current directory",
    "  only when it is the programs' own directory, then the programs' directory, then PATH. It is",
    "  started directly (no shell) with the arguments as given; quote a mask: sweep ferry '*'.",
    "  Before each run SWEEP writes the directory's DOS path on the drive map MORVANE_DRIVES",
    "  (LETTER=DIR;..., unset: C=/). Symbolic links to directories, hidden and system directories",
    "  are not entered; a directory that cannot be entered is reported and passed over. No log.",
    "  MORVANE_EXIT_STATUS=1: exit code 0 when every run ended with 0, else the highest exit status",
    "  of the runs (128+N for a run ended by signal N; 1 for a directory passed over); 2 when the",
    "  program is missing or cannot be started. Unset: 0. Ctrl-C (also a closed output pipe) ends",
    "  SWEEP after the running program with exit code 255.",
    "  sweep --folders [-0]: runs nothing; lists the same directories, in the same order, as host",
    "  paths, one per line (-0: each ended by a NUL byte), for GNU parallel and the like, one job",
    "  at a time per host (a second run with the same drive root is refused):",
    "    sweep --folders | parallel --sshlogin 1/host1,1/host2 'cd {} && probel \"*\"'",
    "  A directory that cannot be entered is then reported on standard error.",
    "  At the end SWEEP writes on standard error the total of its runs' closing lines (PROBEL, PRUNEL,",
    "  TAGSMITH: selected, handled, logged, deleted, kept), counted through a private file in TMPDIR",
    "  named in MORVANE_SWEEP_TALLY; on a terminal it shows there which folder of how many each run is",
    "  in (\"[12/133] C:\\COLLECTION\\GAMES\").",
};
const char* const kNotFound = "Program not found: ";
const char* const kCannotStart = "Cannot start ";
const char* const kCannotEnter = "Cannot enter ";
const char* const kCannotSearch = "Cannot search ";
const char* const kPassedOver = " - passed over";
// The variable that tells each run where to add its counts, and the stem of that file.
const char* const kTallyVariable = "MORVANE_SWEEP_TALLY";
const char* const kTallyStem = "morvane-sweep-tally";

// ---- Run settings ---------------------------------------------------------------------------------
std::string ProgramLine;  // the program's start name and the arguments, each quoted for the line
int HighestStatus = 0;    // the highest exit status of the runs so far
bool ListFolders = false; // --folders: the directories are listed, no program is run
char FolderEnd = '\n';    // what ends each listed directory: a line end, or a NUL byte with -0
std::string TallyFile;    // the host file the runs add their counts to (empty: none)
std::string OuterTally;   // an enclosing sweep's tally file, which gets this sweep's total
bool Counting = false;    // the walk only counts the directories (nothing run, shown or reported)
long FolderCount = 0;     // the directories of the tree, counted before the runs (progress only)
long FolderNumber = 0;    // the directory being run in

// ---- Stops ----------------------------------------------------------------------------------------
// The end of the sweep: 0, or under MORVANE_EXIT_STATUS=1 the highest status seen (at least code).
[[noreturn]] void EndSweep(int code) {
  dos::Halt(frame::ExitStatusMode() ? std::max(HighestStatus, code) : 0);
}

void NoteStatus(int status) { HighestStatus = std::max(HighestStatus, status); }

// A directory passed over: on the screen in a sweep; on standard error when the directories are
// listed, so that the list stays a list of directories.
void ReportPassedOver(const std::string& line) {
  if (Counting) return;
  if (ListFolders) dos::WriteErrorLine(line);
  else dos::WriteLn(line);
  NoteStatus(1);
}

std::string ReasonOf(int code) {
  switch (code) {
    case dos::kFileNotFound: return "file not found";
    case dos::kPathNotFound: return "path not found";
    case dos::kTooManyOpenFiles: return "too many open files";
    case dos::kAccessDenied: return "access denied";
    case dos::kNotEnoughMemory: return "not enough memory";
    default: return "DOS error " + std::to_string(code);
  }
}

// ---- The settings ---------------------------------------------------------------------------------
// --folders, alone or with -0, asks for the list of directories; any other first word is the program.
bool ReadFoldersOption() {
  if (dos::ParamCount() < 1 || dos::ParamStr(1) != kFoldersOption) return false;
  if (dos::ParamCount() > 2 || (dos::ParamCount() == 2 && dos::ParamStr(2) != kNulOption)) {
    for (const std::string& line : kUsage) dos::WriteLn(line);
    EndSweep(frame::StopCode());
  }
  if (dos::ParamCount() == 2) FolderEnd = '\0';
  return true;
}

// ---- The program ----------------------------------------------------------------------------------
// Finds the program once, as the programs find their tools, and builds the line every run starts.
// The start name is made a full path, so that it names the same file from every directory.
void FindSweptProgram() {
  const std::string name = dos::ParamStr(1);
  std::string startName;
  if (!dos::FindProgram(name, startName)) {
    dos::WriteLn(kNotFound + dos::VisibleText(name));
    EndSweep(frame::StopCode());
  }
  ProgramLine = dos::QuoteArg(dos::FullPathName(dos::NormalizeSlashes(startName)));
  for (int i = 2; i <= dos::ParamCount(); ++i) ProgramLine += " " + dos::QuoteArg(dos::ParamStr(i));
}

// Runs the program in the current directory, after a line with that directory's DOS path. A
// Ctrl-Break during the run (or a run ended by Ctrl-C) ends the sweep once the program has ended.
void RunHere() {
  ++FolderNumber;
  if (Counting) return;
  if (ListFolders) {
    // The host path as the host names it (a cd takes it as it stands); the raw bytes, since a NUL
    // or a line end between paths is the only separator a reader of the list needs.
    const std::optional<std::string> host = dos::HostPath(dos::CurrentDir());
    if (host) dos::WriteChildOutput(*host + FolderEnd);
    return;
  }
  dos::WriteLn(dos::VisibleText(dos::CurrentDir()));
  // Someone watching standard error sees how far the sweep has come.
  if (FolderCount > 0)
    dos::WriteErrorLine("[" + std::to_string(FolderNumber) + "/" + std::to_string(FolderCount) + "] " +
                        dos::VisibleText(dos::CurrentDir()));
  const int16_t execStatus = dos::RunCommand(ProgramLine, false);
  if (execStatus != 0) {
    dos::WriteLn(kCannotStart + dos::VisibleText(dos::ParamStr(1)) + ": " + ReasonOf(execStatus));
    EndSweep(frame::StopCode());
  }
  const uint16_t word = dos::ExitCodeWord();
  const int how = word >> 8;
  if (how == 1 || dos::BreakPressed()) dos::Halt(255);
  // A run ended by a signal counts as the shell counts it: 128 and the signal's number.
  NoteStatus(how == 0 ? (word & 0xFF) : 128 + (word & 0xFF));
}

// ---- The walk -------------------------------------------------------------------------------------
std::string Below(const std::string& dir, const std::string& name) {
  return dir + (dir.back() == '\\' ? "" : "\\") + name;
}

// Runs the program in dir and then in each directory below it, depth first, in search order. Links
// to directories are not followed (a link loop would never end); a directory that cannot be entered
// or searched is reported, counted as a failed run, and passed over.
void Sweep(const std::string& dir) {
  RunHere();
  dos::DirSearch search;
  dos::SearchEntry entry;
  dos::IoResult rc = dos::FindFirst(Below(dir, "*.*"), dos::kAttrDirectory, search, entry);
  if (rc != dos::kOk && rc != dos::kNoMoreFiles) {
    ReportPassedOver(kCannotSearch + dos::VisibleText(dir) + " (" + ReasonOf(rc) + ")" + kPassedOver);
  }
  for (; rc == dos::kOk; rc = dos::FindNext(search, entry)) {
    if ((entry.attr & dos::kAttrDirectory) == 0 || entry.name == "." || entry.name == "..") continue;
    const std::string sub = Below(dir, entry.name);
    if (dos::IsSymbolicLink(sub)) continue;
    if (dos::IoResult entered = dos::ChangeDir(sub); entered != dos::kOk) {
      ReportPassedOver(kCannotEnter + dos::VisibleText(sub) + " (" + ReasonOf(entered) + ")" + kPassedOver);
      continue;
    }
    Sweep(sub);
    dos::ChangeDir(dir);
  }
}

// ---- The total ------------------------------------------------------------------------------------
// Each run of a batch program adds one line of counts to the tally file ("selected handled logged
// erased deleted kept"); the sweep's total is their sum, written as one line on standard error at
// its end, and added to an enclosing sweep's tally. The file is removed.
void StartTally() {
  OuterTally = dos::GetEnv(kTallyVariable);
  TallyFile = dos::MakePrivateFile(kTallyStem);
  if (TallyFile.empty()) {
    dos::ReportHostFailure();
    return;
  }
  dos::SetEnv(kTallyVariable, TallyFile);
}

void WriteTotal() {
  if (TallyFile.empty()) return;
  std::string text;
  const bool read = dos::ReadHostFile(TallyFile, text);
  dos::RemoveHostFile(TallyFile);
  TallyFile.clear();
  if (!read || text.empty()) return;
  long sum[6] = {0, 0, 0, 0, 0, 0};
  long runs = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    long n[6] = {0, 0, 0, 0, 0, 0};
    if (std::sscanf(text.substr(start, end - start).c_str(), "%ld %ld %ld %ld %ld %ld", &n[0], &n[1], &n[2],
                    &n[3], &n[4], &n[5]) == 6) {
      for (int i = 0; i < 6; ++i) sum[i] += n[i];
      ++runs;
    }
    start = end + 1;
  }
  std::string line = "total of " + std::to_string(runs) + (runs == 1 ? " run: " : " runs: ") +
                     std::to_string(sum[0]) + " selected, " + std::to_string(sum[1]) + " handled, " +
                     std::to_string(sum[2]) + " logged";
  const char* const names[] = {"erased", "deleted", "kept"};
  for (int i = 0; i < 3; ++i)
    if (sum[3 + i] != 0) line += ", " + std::to_string(sum[3 + i]) + " " + names[i];
  dos::WriteErrorLine(line);
  if (!OuterTally.empty()) {
    std::string counts;
    for (int i = 0; i < 6; ++i) counts += (i ? " " : "") + std::to_string(sum[i]);
    dos::AppendLocked(OuterTally, counts + "\n");
  }
}

// Counts the directories the walk will enter, when standard error is a terminal to show progress on.
void CountFolders() {
  if (!dos::ErrorIsTerminal()) return;
  Counting = true;
  FolderNumber = 0;
  Sweep(dos::CurrentDir());
  Counting = false;
  FolderCount = FolderNumber;
  FolderNumber = 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The short help words mean --help here too, as for the five programs.
  char help[] = "--help";
  if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "-?") == 0 || std::strcmp(argv[1], "/?") == 0))
    argv[1] = help;
  dos::AnswerInfoOption(argc, argv, {kBanner, kUsage, kLinuxSection});
  dos::InitPlatform(argc, argv);
  dos::EnableBreakChecking();
  if (dos::ParamCount() < 1) {
    for (const std::string& line : kUsage) dos::WriteLn(line);
    EndSweep(frame::StopCode());
  }
  ListFolders = ReadFoldersOption();
  if (!ListFolders) {
    FindSweptProgram();
    CountFolders();
    StartTally();
    // The total is written at every end after this, a Ctrl-Break's included.
    dos::InstallExitProc(&WriteTotal);
  }
  Sweep(dos::CurrentDir());
  EndSweep(0);
}
