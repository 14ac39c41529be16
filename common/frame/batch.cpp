// The batch frame's work list, run loop and exit clean-up.
#include "batch.h"

#include <cstdint>
#include <string>
#include <vector>

#include "error_log.h"
#include "platform_services.h"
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

const char* const kWorkListName = "\\zipstodo.$$$";
const char* const kZipExtension = "ZIP";
constexpr uint16_t kSkippedAttributes = dos::kAttrReadOnly | dos::kAttrHidden | dos::kAttrSystem;
constexpr int kBreakExitCode = 255;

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

// The directory search, carried from ListFirstMatch to ListNextMatches.
dos::DirSearch Search;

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

// Lists the entry when it is not excluded and passes the date rule.
void Qualify(const dos::SearchEntry& entry) {
  if (Excluded(entry.name) || !DateFilterPasses(entry.name, entry.packed)) return;
  const int status = dos::TextWriteLine(List.file, ListLine(entry.name));
  if (List.writeStatus == dos::kOk) List.writeStatus = status;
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

// One archive of the run loop: the skip rules, the tool, its result, the saved stamp put back.
void HandleArchive(const std::string& toolPath, const std::string& entry) {
  uint16_t attr = 0;
  if (dos::GetAttributes(entry, attr) != dos::kOk) attr = 0;
  if (attr & kSkippedAttributes) return;
  dos::DosFile file;
  if (dos::OpenFile(entry, dos::OpenMode::ReadWrite, file) != dos::kOk) return;
  dos::FileStamp stamp;
  const bool haveStamp =
      Hooks.keepDateAndAttributes && dos::GetFileStamp(file, stamp) == dos::kOk;
  dos::CloseFile(file);

  const int16_t status = dos::RunCommand(Hooks.commandLine(toolPath, entry), Hooks.useCommandProcessor);
  if (Hooks.checkResults) {
    if (status != 0) ReportExecStatus(status);
    const uint16_t exitWord = dos::ExitCodeWord();
    if (exitWord != 0) {
      LogFailedArchive(entry);
      if (Hooks.afterFailure) Hooks.afterFailure(entry, exitWord);
    }
  }

  if (Hooks.keepDateAndAttributes) {
    if (haveStamp && dos::OpenFile(entry, dos::OpenMode::ReadWrite, file) == dos::kOk) {
      dos::SetFileStamp(file, stamp);
      dos::CloseFile(file);
    }
    dos::SetAttributes(entry, attr);
  }
  if (Hooks.emptyLineAfterArchive) dos::WriteLn("");
}

// ExitCleanup in the form the hooks name.
void ExitCleanup() {
  if (Hooks.cleanup == CleanupForm::Reduced) {
    if (!Hooks.commentFile.empty()) dos::EraseFile(Hooks.commentFile);
    DeleteWorkList();
    dos::ChangeDir(Run.StartDir);
  } else {
    DeleteWorkList();
    dos::ChangeDir(Run.StartRoot);
    dos::ChangeDir(Run.StartDir);
    // A run refused for a list in use leaves the run's log to the run that holds the list.
    if (Hooks.errorLog && !List.refused) MergeErrorLog();
  }
  dos::RestoreScreenAttribute();
}

}  // namespace

BatchHooks Hooks;

// ---- Exit clean-up --------------------------------------------------------------------------------

void InstallExitCleanup() { dos::InstallExitProc(&ExitCleanup); }

// ---- Work list ------------------------------------------------------------------------------------

void CreateWorkList() {
  List.name = std::string(1, dos::CurrentDrive()) + ":" + kWorkListName;
  List.writeStatus = dos::kOk;
  // The hold comes first, so that a list another run is working through is never emptied.
  int status = dos::HoldFile(List.name, List.hold);
  if (status == dos::kLockViolation) {
    List.refused = true;
    dos::WriteLn("");
    dos::WriteLn(kWorkListInUse);
    dos::Halt(0);
  }
  if (status == dos::kOk) status = dos::TextCreate(List.name, List.file);
  if (status != dos::kOk) ReportExecStatus(status);
}

void ListFirstMatch() {
  dos::SearchEntry entry;
  const std::string pattern = dos::ForceExtension(Run.SearchMask, kZipExtension);
  Run.MatchFound = dos::FindFirst(pattern, dos::kAttrAll, Search, entry) == dos::kOk;
  if (Run.MatchFound) Qualify(entry);
}

void ListNextMatches() {
  dos::SearchEntry entry;
  while ((Run.MatchFound = dos::FindNext(Search, entry) == dos::kOk)) Qualify(entry);
  Search = dos::DirSearch();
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
  dos::Halt(0);
}

void RunArchives(const std::string& toolPath) {
  int status = dos::TextOpenRead(List.name, List.file);
  if (status != dos::kOk) ReportExecStatus(status);
  while (!dos::TextEof(List.file) && !dos::BreakPressed()) {
    std::string entry;
    status = dos::TextReadLine(List.file, entry);
    if (status != dos::kOk) ReportExecStatus(status);
    HandleArchive(toolPath, entry);
  }
  dos::TextClose(List.file);
}

void ReportExecStatus(int status) {
  dos::WriteLn("");
  switch (status) {
    case dos::kPathNotFound:
      dos::WriteLn(kPathNotFound);
      break;
    case dos::kTooManyOpenFiles:
      dos::WriteLn(kTooManyOpenFiles);
      break;
    case dos::kAccessDenied:
      dos::WriteLn(kAccessDenied);
      break;
    default:
      dos::WriteLn(kDosError + std::to_string(status));
      break;
  }
  dos::Halt(0);
}

void RunBatch(bool usageOk, const std::vector<std::string>& usageLines) {
  if (!usageOk) {
    for (const std::string& line : usageLines) dos::WriteLn(line);
    dos::Halt(0);
  }
  const std::string toolPath = FindTool();
  if (Run.MatchFound) {
    ListNextMatches();
    if (Hooks.errorLog) OpenErrorLog();
    RunArchives(toolPath);
    if (Hooks.errorLog) ReportErrorLog();
  } else {
    dos::WriteLn("");
    dos::WriteLn(kNoZipFiles);
  }
  // A run whose loop a Ctrl-Break stopped ends with the break's code even when nothing more was
  // written after it.
  dos::Halt(dos::BreakPressed() ? kBreakExitCode : 0);
}

}  // namespace frame
