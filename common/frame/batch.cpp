// The batch frame's work list, run loop and exit clean-up.
#include "batch.h"

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "error_log.h"
#include "fixity.h"
#include "journal.h"
#include "platform_services.h"
#include "run_mode.h"
#include "startup.h"
#include "file_lock.h"

namespace frame {

namespace {

const char* const kPathNotFound = "Path not found...";
const char* const kTooManyOpenFiles = "Too many open files...";
const char* const kAccessDenied = "File access denied...";
const char* const kDosError = "DOS error - ";
const char* const kCheckPath = "Check path and attribute of executable...";
const char* const kNoZipFiles = "No ZIP files to process...";
const char* const kWorkListInUse = "Work list \\ZIPSTODO.$$$ in use by another run...";
const char* const kWouldRun = "Would run: ";

const char* const kWorkListName = "\\zipstodo.$$$";
const char* const kZipExtension = "ZIP";
constexpr uint16_t kSkippedAttributes = dos::kAttrReadOnly | dos::kAttrHidden | dos::kAttrSystem;
constexpr int kBreakExitCode = 255;

// The journal's actions and the reasons of archives passed over without their tool.
const char* const kTested = "tested";
const char* const kRewritten = "rewritten";
const char* const kKept = "kept";
const char* const kPassedOver = "passed-over";
const char* const kDeletedAction = "deleted";
const char* const kReadOnlyReason = "read-only";
const char* const kHiddenReason = "hidden";
const char* const kSystemReason = "system";
const char* const kNotOpenedReason = "cannot be opened for reading and writing";
// The most of a serial tool's output kept for its last line, and what is kept when it grows past.
constexpr size_t kOutputTailMax = 65536, kOutputTailKeep = 16384;

// The work list of this run: its full DOS name, the file while it is written or read, the hold that
// keeps other runs off it, and the first write failure met while listing.
struct WorkList {
  std::string name;
  dos::TextFile file;
  dos::FileHold hold;
  int writeStatus = dos::kOk;
  bool refused = false;  // another run holds it: this run made nothing and merges nothing
};
WorkList List;

// The directory search, carried from ListFirstMatch to ListNextMatches (in a dry run, on into the
// run loop, which then takes its entries from the search itself: no work list is made).
dos::DirSearch Search;
bool SearchOpen = false;
// A dry run's first qualifying entry, found by ListFirstMatch before the run loop.
std::string PendingEntry;
bool HavePending = false;

// The line of one qualifying entry: the full path in the mask's directory, or the bare name.
std::string ListLine(const std::string& name) {
  if (Hooks.bareNamesInArchiveMode && ArchiveBitMode()) return name;
  std::string dir = dos::CurrentDir();
  if (dir.empty() || dir.back() != '\\') dir += '\\';
  return dir + name;
}

bool Excluded(const std::string& name) {
  for (const std::string& excluded : Hooks.excludedNames)
    if (dos::EqualNoCase(name, excluded)) return true;
  return false;
}

bool Qualifies(const dos::SearchEntry& entry) {
  return !Excluded(entry.name) && DateFilterPasses(entry.name, entry.packed);
}

// Lists the entry when it is not excluded and passes the date rule.
void Qualify(const dos::SearchEntry& entry) {
  if (!Qualifies(entry)) return;
  ++RunTally.selected;
  const int status = dos::TextWriteLine(List.file, ListLine(entry.name));
  if (List.writeStatus == dos::kOk) List.writeStatus = status;
}

// The next entry of a dry run: the one ListFirstMatch found, then the qualifying rest of the search.
bool NextSearchEntry(std::string& line) {
  if (HavePending) {
    HavePending = false;
    line = PendingEntry;
    return true;
  }
  dos::SearchEntry entry;
  while (SearchOpen && dos::FindNext(Search, entry) == dos::kOk) {
    if (!Qualifies(entry)) continue;
    ++RunTally.selected;
    line = ListLine(entry.name);
    return true;
  }
  SearchOpen = false;
  return false;
}

// Closes the list (when open); the first failure of its writing or closing, or 0.
int CloseWorkList() {
  if (!dos::TextIsOpen(List.file)) return List.writeStatus;
  const int status = dos::TextClose(List.file);
  if (List.writeStatus == dos::kOk) List.writeStatus = status;
  return List.writeStatus;
}

// Deletes the list when this run holds it; a list held by another run is left alone.
void DeleteWorkList() {
  dos::TextClose(List.file);
  if (!dos::IsHeld(List.hold)) return;
  dos::EraseFile(List.name);
  dos::ReleaseFile(List.hold);
}

// One archive's turn in the run loop: the entry, what was saved of it before its tool ran, and what
// the tool gave.
struct Turn {
  std::string entry;
  dos::FileIdentity file;  // the file the entry reached when it was opened before its tool ran
  uint16_t attr = 0;
  bool haveStamp = false;
  dos::FileStamp stamp;
  int16_t status = 0;     // the ExecStatus of the tool's start
  uint16_t exitWord = 0;  // the tool's exit-code word
  bool logged = false;    // its log line is written
  bool outputShown = false;  // a parallel run's caught output is on the screen
  bool lineShown = false;    // its "Logging error..." line is on the screen
  std::string passedOver;    // why the entry was passed over without its tool (empty: it was not)
  std::string reason;        // the tool's last non-empty output line, as the screen showed it
  dos::Fixity before, after;  // the archive right before its tool ran and after (fixityAroundTool)
  bool haveVerdict = false;  // the afterFailure hook has had (and may have changed) verdict
  JournalEntry verdict;
  bool journaled = false;    // its journal line is written
  bool held = false;         // the entry's resolution is held for the turn's own steps
};

// The turn's steps on its archive (identity, attributes, open, fixity, put-back, journal) resolve the
// entry's path once between these two.
void HoldPath(Turn& turn) {
  dos::HoldResolution(turn.entry);
  turn.held = true;
}
void ReleasePath(Turn& turn) {
  if (turn.held) dos::ForgetResolution(turn.entry);
  turn.held = false;
}

// The serial run's turn while its tool runs and its result is taken: an end of the program meanwhile
// (a Ctrl-Break at its "Logging error..." line) still journals it.
Turn* SerialTurn = nullptr;


// The last non-empty line of a tool's output, as the screen shows it: the text after the line's last
// carriage return (what a terminal leaves of an overwritten line), without trailing blanks.
std::string LastLine(const std::string& output) {
  size_t end = output.size();
  while (end > 0) {
    const size_t newline = output.rfind('\n', end - 1);
    const size_t start = newline == std::string::npos ? 0 : newline + 1;
    std::string line = output.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    const size_t cr = line.rfind('\r');
    if (cr != std::string::npos) line.erase(0, cr + 1);
    if (!line.empty()) return line;
    if (newline == std::string::npos) break;
    end = newline;
  }
  return "";
}

// Keeps the end of a serial tool's output, enough for its last line, in bounded memory.
void KeepTail(std::string& tail, const char* data, size_t size) {
  tail.append(data, size);
  if (tail.size() > kOutputTailMax) tail.erase(0, tail.size() - kOutputTailKeep);
}

bool SameBytes(const dos::Fixity& a, const dos::Fixity& b) {
  return a.known == b.known && a.size == b.size && a.sha256 == b.sha256;
}

// What the journal says of a turn by the frame's rules: passed over (with why), or the tool's code
// and last line with the action the program's hooks give it.
JournalEntry EntryOf(const Turn& turn) {
  JournalEntry entry;
  entry.archive = dos::FullPathName(turn.entry);
  if (!turn.passedOver.empty() || turn.status != 0) {
    entry.action = kPassedOver;
    entry.reason = turn.passedOver.empty() ? StatusLine(turn.status) : turn.passedOver;
    return entry;
  }
  entry.code = ToolCode(turn.exitWord);
  entry.reason = turn.reason;
  if ((turn.exitWord >> 8) != 0 && entry.reason.empty())
    entry.reason = "ended by signal " + std::to_string(entry.code - 128);
  if (Hooks.fixityAroundTool) {
    if (turn.exitWord == 0 || !SameBytes(turn.before, turn.after)) {
      entry.action = kRewritten;
      entry.before = turn.before;
      entry.after = turn.after;
    } else {
      entry.action = entry.code == Hooks.nothingToDoCode ? kPassedOver : kKept;
    }
    return entry;
  }
  entry.action = turn.exitWord == 0 ? kTested : Hooks.failedAction;
  return entry;
}

// Writes the turn's journal line once (none in a dry run) and counts it for the closing summary.
void JournalTurn(Turn& turn) {
  if (turn.journaled) return;
  turn.journaled = true;
  const JournalEntry entry = turn.haveVerdict ? turn.verdict : EntryOf(turn);
  if (entry.code >= 0) ++RunTally.handled;
  if (entry.action == kDeletedAction) ++RunTally.deleted;
  if (entry.action == kKept) ++RunTally.kept;
  if (!DryRun()) WriteJournal(entry);
}

// The log line of a failed turn, counted.
void LogTurn(Turn& turn) {
  AppendLogLine(turn.entry);
  ++RunTally.logged;
  turn.logged = true;
}

// The skip rules (read-only, hidden or system; an entry that cannot be opened for reading and
// writing) and the stamp saved for the put-back; false when the entry is skipped.
bool BeginTurn(const std::string& entry, Turn& turn) {
  turn.entry = entry;
  if (dos::GetAttributes(entry, turn.attr) != dos::kOk) turn.attr = 0;
  if (turn.attr & kSkippedAttributes) {
    turn.passedOver = (turn.attr & dos::kAttrReadOnly) ? kReadOnlyReason
                      : (turn.attr & dos::kAttrHidden) ? kHiddenReason
                                                       : kSystemReason;
    return false;
  }
  dos::DosFile file;
  if (dos::OpenFile(entry, dos::OpenMode::ReadWrite, file) != dos::kOk) {
    turn.passedOver = kNotOpenedReason;
    return false;
  }
  turn.file = dos::IdentityOfDescriptor(file.fd);
  turn.haveStamp = Hooks.keepDateAndAttributes && dos::GetFileStamp(file, turn.stamp) == dos::kOk;
  dos::CloseFile(file);
  return true;
}

// Right after the archive's own tool ended: its date, time and attributes put back. A tool that could
// not start for a program that checks results changed nothing, and its archive is left untouched.
void EndTool(Turn& turn) {
  if (!Hooks.keepDateAndAttributes || (Hooks.checkResults && turn.status != 0)) return;
  dos::DosFile file;
  if (turn.haveStamp && dos::OpenFile(turn.entry, dos::OpenMode::ReadWrite, file) == dos::kOk) {
    dos::SetFileStamp(file, turn.stamp);
    dos::CloseFile(file);
  }
  dos::SetAttributes(turn.entry, turn.attr);
}

// The turn's result, in work-list order: a start failure stops the run; a failed tool is logged
// (and handed to the program's afterFailure hook); then its journal line, and TAGSMITH's empty line.
// A turn the program ends in the middle of (a Ctrl-Break at its screen line) is journaled by the exit
// clean-up.
void EndTurn(Turn& turn) {
  if (Hooks.checkResults) {
    if (turn.status != 0) {
      JournalTurn(turn);
      ReportExecStatus(turn.status);
    }
    if (turn.exitWord != 0) {
      // The log line goes before the screen line: after a Ctrl-Break the screen line ends the program.
      if (!turn.logged) LogTurn(turn);
      turn.lineShown = true;
      WriteLoggingError();
      if (Hooks.afterFailure) {
        // The hook may delete the archive: from here on its path is resolved afresh.
        ReleasePath(turn);
        turn.verdict = EntryOf(turn);
        turn.haveVerdict = true;
        Hooks.afterFailure(turn.entry, turn.exitWord, turn.file, turn.verdict);
      }
    }
  } else if (turn.status != 0 || turn.exitWord != 0) {
    // Nothing is logged, but a script asking for the run's outcome learns of the failure.
    NoteFailedArchive();
  }
  JournalTurn(turn);
  if (Hooks.emptyLineAfterArchive) dos::WriteLn("");
}

// The tool for one turn, its output to the screen as it comes (and its end kept for the journal).
void RunTool(const std::string& toolPath, Turn& turn) {
  if (Hooks.fixityAroundTool) turn.before = dos::FixityOfFile(turn.entry);
  std::string tail;
  const dos::OutputSink sink = [&tail](const char* data, size_t size) {
    dos::WriteChildPiece(data, size);
    KeepTail(tail, data, size);
  };
  SerialTurn = &turn;
  turn.status = dos::RunCommand(Hooks.commandLine(toolPath, turn.entry), Hooks.useCommandProcessor, sink);
  turn.exitWord = turn.status == 0 ? dos::ExitCodeWord() : 0;
  EndTool(turn);
  turn.reason = LastLine(tail);
  if (Hooks.fixityAroundTool && turn.status == 0) turn.after = dos::FixityOfFile(turn.entry);
  EndTurn(turn);
  SerialTurn = nullptr;
}

// ---- The parallel run (MORVANE_JOBS above 1) ------------------------------------------------------
// Up to Jobs() tools run at once, each with its output caught. The turns stand in a window in
// work-list order; each archive's date and attributes are put back as soon as its own tool ends, and
// a turn takes its result (its caught output on the screen, its log line, a ZIPKILL deletion, a
// start failure's stop) only when every turn before it has, so the screen, the log and the files are
// those of a serial run. An entry that reaches the same file as a turn still in the window (another
// symbolic or hard link to it) begins only once that turn has taken its result, as it would in a
// serial run: two tools never work on one file at once, and the later one sees what the earlier one
// left (a rewritten archive, or none after a deletion). The window holds at most kWindowPerJob turns
// per job, so memory stays flat whatever the length of the list.
constexpr size_t kWindowPerJob = 4;

struct Parallel {
  std::deque<Turn> window;                 // the turns not yet ended or taken, in list order
  std::deque<std::string> outputs;         // beside window: each turn's caught output
  std::vector<dos::StartedChild> children;  // Jobs() entries; pid -1 where none runs
  std::vector<Turn*> childTurn;            // the turn of each running child
  std::vector<std::string*> childOutput;
  size_t running = 0;
  bool stopStarting = false;  // a tool could not start: the run stops when that turn comes
};
Parallel Pool;

// Waits for one running tool to end and puts its archive back.
void WaitForOneTool() {
  uint16_t exitWord = 0;
  std::string output;
  const size_t index = dos::WaitAnyChild(Pool.children, exitWord, output);
  if (index >= Pool.children.size()) {
    Pool.running = 0;
    return;
  }
  Turn& turn = *Pool.childTurn[index];
  turn.exitWord = exitWord;
  turn.reason = LastLine(output);
  *Pool.childOutput[index] = std::move(output);
  Pool.childTurn[index] = nullptr;
  --Pool.running;
  EndTool(turn);
  if (Hooks.fixityAroundTool) turn.after = dos::FixityOfFile(turn.entry);
}

// The turn at the head of the window takes its result.
void TakeFirstTurn() {
  Turn& turn = Pool.window.front();
  if (!turn.passedOver.empty()) {
    JournalTurn(turn);
    ReleasePath(turn);
    Pool.window.pop_front();
    Pool.outputs.pop_front();
    return;
  }
  // The tool's screen output as it wrote it: the tools show text from archives in its visible form.
  turn.outputShown = true;
  if (!Pool.outputs.front().empty()) dos::WriteChildOutput(Pool.outputs.front());
  EndTurn(turn);
  ReleasePath(turn);
  Pool.window.pop_front();
  Pool.outputs.pop_front();
}

bool Ended(const Turn& turn) {
  for (const Turn* running : Pool.childTurn)
    if (running == &turn) return false;
  return true;
}

// True when a turn still in the window reached the same file (device and inode) as the identity.
bool SameFileInWindow(const dos::FileIdentity& file) {
  if (!file.valid) return false;
  for (const Turn& turn : Pool.window)
    if (turn.file.valid && turn.file.device == file.device && turn.file.inode == file.inode) return true;
  return false;
}

// After a stop (a Ctrl-Break, an end of the program): waits for every running tool, each archive put
// back, then writes the log and journal lines of the turns in list order, before any screen line can
// end the program.
void StopParallelRun() {
  while (Pool.running > 0) WaitForOneTool();
  for (Turn& turn : Pool.window) {
    if (Hooks.checkResults && turn.passedOver.empty() && turn.status == 0 && turn.exitWord != 0 && !turn.logged)
      LogTurn(turn);
    JournalTurn(turn);
  }
}

// At the end of the program, after StopParallelRun: the screen catches up with the log. Each started
// turn left in the window shows, in list order, the output its tool wrote and, when it was logged, its
// "Logging error..." line, unless they are on the screen already; nothing after a tool that could not
// start. (The program is ending: no screen line can end it again, and no turn takes a deletion.)
void ShowStoppedTurns() {
  for (size_t i = 0; i < Pool.window.size(); ++i) {
    Turn& turn = Pool.window[i];
    if (!turn.passedOver.empty()) continue;
    if (turn.status != 0) break;
    if (turn.outputShown && (turn.lineShown || !turn.logged)) continue;  // taken before the end
    if (!turn.outputShown && !Pool.outputs[i].empty()) dos::WriteChildOutput(Pool.outputs[i]);
    turn.outputShown = true;
    if (turn.logged && !turn.lineShown) WriteLoggingError();
    turn.lineShown = turn.logged;
    if (Hooks.emptyLineAfterArchive) dos::WriteLn("");
  }
}

// Takes the results of the ended turns at the head of the window; then waits for a tool while the
// window is full, while a turn on the same file as sameFile (when given) is still in the window, or,
// with drain, until every tool has ended and every turn is taken. After a Ctrl-Break the run ends as a
// serial one: the running tools are waited for and the failed ones logged, and the turns take their
// results in order until the first screen line ends the program (whose clean-up shows the rest).
void Settle(bool drain, const dos::FileIdentity* sameFile = nullptr) {
  for (;;) {
    while (!Pool.window.empty() && !dos::BreakPressed() && Ended(Pool.window.front())) TakeFirstTurn();
    const bool full = Pool.running >= Pool.children.size() ||
                      Pool.window.size() >= kWindowPerJob * Pool.children.size();
    const bool sameFileBusy = sameFile != nullptr && SameFileInWindow(*sameFile);
    if (Pool.running == 0 || !(drain || full || sameFileBusy || dos::BreakPressed())) break;
    WaitForOneTool();
  }
  if (!dos::BreakPressed()) return;
  StopParallelRun();
  while (!Pool.window.empty()) TakeFirstTurn();
}

// Starts the turn's tool beside the running ones.
void StartTool(const std::string& toolPath, Turn&& begun) {
  if (Pool.children.empty()) {
    Pool.children.resize(Jobs());
    Pool.childTurn.assign(Pool.children.size(), nullptr);
    Pool.childOutput.assign(Pool.children.size(), nullptr);
  }
  if (Hooks.fixityAroundTool) begun.before = dos::FixityOfFile(begun.entry);
  Pool.window.push_back(std::move(begun));
  Pool.outputs.emplace_back();
  Turn& turn = Pool.window.back();
  size_t slot = 0;
  while (Pool.childTurn[slot] != nullptr) ++slot;
  turn.status = dos::StartCommand(Hooks.commandLine(toolPath, turn.entry), Hooks.useCommandProcessor,
                                  Pool.children[slot]);
  if (turn.status == 0) {
    Pool.childTurn[slot] = &turn;
    Pool.childOutput[slot] = &Pool.outputs.back();
    ++Pool.running;
  } else {
    EndTool(turn);
    // As in a serial run, no archive after one whose tool could not start is handled.
    if (Hooks.checkResults) Pool.stopStarting = true;
  }
  Settle(false);
}

// An entry passed over without its tool, journaled in list order: at once in a serial run, in its
// place in the window in a parallel one. A dry run shows nothing for it.
void PassOver(Turn&& turn, bool parallel) {
  turn.file = dos::FileIdentity();
  if (!parallel) {
    JournalTurn(turn);
    return;
  }
  Pool.window.push_back(std::move(turn));
  Pool.outputs.emplace_back();
  Settle(false);
}

// A dry run's turn: the line the tool would get, the tool named by the file that would really run,
// and nothing run.
void ShowTurn(const std::string& toolPath, const Turn& turn) {
  WriteWouldRun(Hooks.commandLine(ShownProgramPath(toolPath), turn.entry) + Hooks.dryRunNote);
}

// Set once the tool lookup has found the tool: every end after it writes the closing summary.
bool Summarize = false;

// ExitCleanup in the form the hooks name.
void ExitCleanup() {
  // An end in the middle of a parallel run (a Ctrl-Break, a closed screen) still waits for the
  // running tools, puts their archives back and logs the failed ones, and shows what it logged.
  StopParallelRun();
  // A serial turn the program ended in the middle of (a Ctrl-Break at its screen line) is journaled.
  if (SerialTurn != nullptr) JournalTurn(*SerialTurn);
  ShowStoppedTurns();
  if (Hooks.cleanup == CleanupForm::Reduced) {
    if (!Hooks.commentFile.empty()) dos::EraseFile(Hooks.commentFile);
    DeleteWorkList();
    dos::ChangeDir(Run.StartDir);
  } else {
    DeleteWorkList();
    dos::ChangeDir(Run.StartRoot);
    dos::ChangeDir(Run.StartDir);
    // A run refused for a list in use leaves the run's log to the run that holds the list; a dry run
    // merges nothing.
    if (Hooks.errorLog && !List.refused && !DryRun()) MergeErrorLog();
  }
  dos::RestoreScreenAttribute();
  if (Summarize) WriteSummary();
}

}  // namespace

BatchHooks Hooks;

// ---- Exit clean-up --------------------------------------------------------------------------------

void InstallExitCleanup() { dos::InstallExitProc(&ExitCleanup); }

// ---- Work list ------------------------------------------------------------------------------------

void CreateWorkList() {
  // A dry run makes no list: its run loop takes the entries from the search.
  if (DryRun()) return;
  List.name = std::string(1, dos::CurrentDrive()) + ":" + kWorkListName;
  List.writeStatus = dos::kOk;
  // The hold comes first, so that a list another run is working through is never emptied.
  int status = dos::HoldFile(List.name, List.hold);
  if (status == dos::kLockViolation) {
    List.refused = true;
    dos::WriteLn("");
    dos::WriteLn(kWorkListInUse);
    dos::Halt(StopCode());
  }
  if (status == dos::kOk) status = dos::TextCreate(List.name, List.file);
  if (status != dos::kOk) ReportExecStatus(status);
}

void ListFirstMatch() {
  dos::SearchEntry entry;
  const std::string pattern = dos::ForceExtension(Run.SearchMask, kZipExtension);
  Run.MatchFound = dos::FindFirst(pattern, dos::kAttrAll, Search, entry) == dos::kOk;
  SearchOpen = Run.MatchFound;
  if (!Run.MatchFound) return;
  if (!DryRun()) {
    Qualify(entry);
  } else if (Qualifies(entry)) {
    ++RunTally.selected;
    PendingEntry = ListLine(entry.name);
    HavePending = true;
  }
}

void ListNextMatches() {
  if (DryRun()) return;
  dos::SearchEntry entry;
  while ((Run.MatchFound = dos::FindNext(Search, entry) == dos::kOk)) Qualify(entry);
  Search = dos::DirSearch();
  SearchOpen = false;
  // A list that could not be written whole is never worked through.
  const int status = CloseWorkList();
  if (status != dos::kOk) ReportExecStatus(status);
}

// ---- Run --------------------------------------------------------------------------------------------

std::string FindTool() {
  std::string toolPath;
  for (const std::string& name : Hooks.toolNames)
    if (dos::FindProgram(name, toolPath)) return toolPath;
  dos::WriteLn("");
  dos::WriteLn(Hooks.toolMissingLine);
  dos::WriteLn("");
  dos::WriteLn(kCheckPath);
  dos::Halt(StopCode());
}

void RunArchives(const std::string& toolPath) {
  const bool dryRun = DryRun();
  if (!dryRun) {
    const int status = dos::TextOpenRead(List.name, List.file);
    if (status != dos::kOk) ReportExecStatus(status);
  }
  const bool parallel = !dryRun && frame::Jobs() > 1;
  while (!dos::BreakPressed() && !Pool.stopStarting) {
    std::string entry;
    if (dryRun) {
      if (!NextSearchEntry(entry)) break;
    } else {
      if (dos::TextEof(List.file)) break;
      const int status = dos::TextReadLine(List.file, entry);
      if (status != dos::kOk) ReportExecStatus(status);
    }
    Turn turn;
    turn.entry = entry;
    HoldPath(turn);
    if (parallel) {
      // Another name of a file a running or waiting turn works on waits for that turn's end.
      if (dos::GetFileIdentity(entry, turn.file) == dos::kOk) Settle(false, &turn.file);
      if (dos::BreakPressed() || Pool.stopStarting) {
        ReleasePath(turn);
        break;
      }
    }
    if (!BeginTurn(entry, turn)) {
      if (!dryRun) PassOver(std::move(turn), parallel);
      if (!parallel) ReleasePath(turn);
      continue;
    }
    if (dryRun) ShowTurn(toolPath, turn);
    else if (parallel) StartTool(toolPath, std::move(turn));
    else RunTool(toolPath, turn);
    if (!parallel) ReleasePath(turn);
  }
  if (parallel) Settle(true);
  dos::TextClose(List.file);
}

void WriteWouldRun(const std::string& line) { dos::WriteLn(kWouldRun + dos::VisibleText(line)); }

std::string ShownProgramPath(const std::string& startName) {
  const std::string name = dos::NormalizeSlashes(startName);
  const size_t cut = name.find_last_of("\\:");
  const std::string dir = cut == std::string::npos ? std::string(".") : name.substr(0, cut + 1);
  const auto hostDir = dos::HostPath(dir);
  if (!hostDir) return startName;
  const std::string hostFile = dos::ProgramFileIn(*hostDir, name.substr(cut == std::string::npos ? 0 : cut + 1));
  if (hostFile.empty()) return startName;
  return dos::DosPathOfHost(hostFile);
}

std::string StatusLine(int status) {
  switch (status) {
    case dos::kPathNotFound: return kPathNotFound;
    case dos::kTooManyOpenFiles: return kTooManyOpenFiles;
    case dos::kAccessDenied: return kAccessDenied;
    default: return kDosError + std::to_string(status);
  }
}

void ReportExecStatus(int status) {
  dos::WriteLn("");
  dos::WriteLn(StatusLine(status));
  dos::ReportHostFailure();
  dos::Halt(StopCode());
}

void RunBatch(bool usageOk, const std::vector<std::string>& usageLines) {
  if (!usageOk) {
    for (const std::string& line : usageLines) dos::WriteLn(line);
    dos::Halt(StopCode());
  }
  const std::string toolPath = FindTool();
  Summarize = true;
  // A dry run has no log of its own: it neither makes one nor points to one.
  const bool errorLog = Hooks.errorLog && !DryRun();
  if (Run.MatchFound) {
    ListNextMatches();
    if (errorLog) OpenErrorLog();
    RunArchives(toolPath);
    if (errorLog) ReportErrorLog();
  } else {
    dos::WriteLn("");
    dos::WriteLn(kNoZipFiles);
  }
  // A run whose loop a Ctrl-Break stopped ends with the break's code even when nothing more was
  // written after it.
  dos::Halt(dos::BreakPressed() ? kBreakExitCode : EndCode());
}

}  // namespace frame
