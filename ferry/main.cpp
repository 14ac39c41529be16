// FERRY: converts every ARC, LZH, PAK, ZOO and DWC archive that the mask selects into a ZIP file of
// the same base name, with the archive's date, time, attributes, owner, group and mode, and erases the
// archive only on proof that its ZIP holds exactly what the extractor gave, path by path (proof.h).
// Folders and symbolic links are kept; an archive with bytes after its end stays beside its ZIP. Its
// time-named files are made by exclusive creation without waits and named in a run file, so a later
// run clears what a killed one left (run_file.h); MORVANE_JOBS converts several archives at once
// through turn processes of FERRY itself (parallel.h). Usage: FERRY mask [ignore-date]
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "archivers.h"
#include "batch.h"
#include "error_log.h"
#include "fixity.h"
#include "journal.h"
#include "links.h"
#include "platform_services.h"
#include "parallel.h"
#include "proof.h"
#include "run_file.h"
#include "run_holds.h"
#include "run_mode.h"
#include "startup.h"
#include "time_names.h"
#include "work_dir.h"

namespace {

// ---- Texts ----------------------------------------------------------------------------------------
const char* const kBanner = "FERRY version 5.00 - PKZ101.EXE utility";
const char* const kRecurrence = " - Recurrence...";
const char* const kIgnoreDate = "ignore-date";
const char* const kUsageLines[] = {
    "", "Usage follows:", "", "FERRY file", "", "Where file is desired ARC", "",
    "Example: FERRY * , FERRY A* , FERRY AB*  , SWEEP FERRY * , etc..."};
const char* const kDosVersion = "DOS 3.++ required";
const char* const kImplodeAll = "IMPLODING all files";
const char* const kImplodeAscii = "IMPLODING Ascii files - SHRINKING Binary files";
const char* const kImplodeBinary = "IMPLODING Binary files - SHRINKING Ascii files";
const char* const kShrinkAll = "SHRINKING all files";
const char* const kPkzipMissing = "PKZIP.EXE not accessible on path...";
const char* const kCheckPath = "Check path and attribute of executable...";
const char* const kCountLine = " convertible file collections found";
const char* const kCollectionPass = "Get collection pass...";
const char* const kNextFile = "Next file to process is ";
const char* const kFerryPass = "Ferry pass...";
const char* const kDeletePass = "Delete work files pass...";
const char* const kDosError = "DOS error - ";
const char* const kExecError = "Exec error - ";
// Lines of the Linux port: why an archive is kept or passed over, a full disk, a vanished WorkDir.
const char* const kZipFromElsewhere = "ZIP file made elsewhere meanwhile, archive passed over: ";
const char* const kExtractDiskFull = "Disk full on drive ";
const char* const kExtractDiskFullEnd = " while extracting, archive kept: ";
const char* const kZipDiskFull = "Disk full or write error, ZIP file not written: ";
const char* const kSubdirectoryKept = "Extraction made a folder, archive kept: ";
const char* const kZipNotThisTurns = "ZIP file changed or replaced meanwhile, archive kept: ";
const char* const kZipNotDressed = "Date, attributes, owner or mode not given to the ZIP file, archive kept: ";
const char* const kNoRecord = "No whole record of the extracted files, archive kept: ";
const char* const kMemberMissing = "ZIP file lacks extracted file ";
const char* const kMemberAdded = "ZIP file holds a file not extracted ";
const char* const kMemberDifferent = "ZIP file holds another ";
const char* const kMembersEnd = ", archive kept: ";
const char* const kZipUnreadable = "ZIP file cannot be read back, archive kept: ";
const char* const kArchiveChanged = "Archive changed, replaced or removed meanwhile, not erased: ";
const char* const kArchiveNotErased = "Archive cannot be erased, kept beside its ZIP file: ";
const char* const kTailKept = " bytes follow the archive's end, kept beside its ZIP file: ";
const char* const kWorkDirGone = "Work directory vanished, run stopped: ";
const char* const kNoFreeName = "No free time name in the root of drive ";
const char* const kTurnDied = "Conversion process ended abnormally, archive kept: ";
const char* const kDryRunLines[] = {
    "Dry run: FERRY would run the lines below for each archive; nothing is changed, created or erased.",
    "PKZIP runs through the command processor; WORKDIR stands for the work directory's time name."};
const char* const kDryRunWorkDir = "WORKDIR";

// What --help adds for Linux.
const char* const kLinuxSection[] = {
    "On Linux: quote the mask in the shell (ferry '*', ferry 'D:\\IN\\A*' ignore-date).",
    "  MORVANE_DRIVES    the drive map, LETTER=DIR entries separated by ';' (unset: C=/)",
    "  ZIPTIME           YYYYMMDD or ARCHIVE: which archives are converted",
    "  ZIPLEV            EA, EB or ES: PKZIP's compression (else the best)",
    "  COMSPEC, PATH     the command processor; where PKZIP and the extractors are searched",
    "  MORVANE_EXIT_STATUS=1  exit status 0 all converted, 1 an archive logged as failed,",
    "                    2 stopped before its work, 255 Ctrl-Break (unset: 0, or 255)",
    "  MORVANE_DRY_RUN=1 show each archive with the lines that would run; change nothing",
    "  MORVANE_JOBS=N|auto  convert up to N archives at once (auto: one per core); the screen,",
    "                    the log and the files are those of a serial run",
    "Work files go in the root of the archives' drive, which must be writable; what a killed run",
    "left there is cleared by the next run, with a line that says so. Failed archives are",
    "logged in PKERRORS.LOG beside the program (the run's log is made in the start drive's root).",
    "An archive is erased only when its ZIP holds exactly what the extractor wrote, path by path;",
    "folders and symbolic links are kept. An archive with bytes after its end stays beside its ZIP."};

// The extractors' exit code for a full disk; PKZIP's for a ZIP not written (disk full among others).
constexpr int kExtractorDiskFull = 50;
constexpr int kPkzipNotWritten = 14;

// The text DosErrorExit writes for a DOS error code (other codes: "DOS error - " and the code).
const char* DosErrorText(int code) {
  switch (code) {
    case 2: return "File not found";
    case 3: return "Path not found";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    default: return nullptr;
  }
}

// The text ExecStatusExit writes for a failed start (other statuses: "Exec error - " and the status).
const char* ExecStatusText(int status) {
  switch (status) {
    case -1: return "Insufficient memory to store TURBO free list";
    case -2: return "DOS setblock error before EXEC call";
    case -3: return "DOS setblock error after EXEC call";
    case -4: return "Insufficient memory to run DOS command";
    default: return nullptr;
  }
}

// ---- Outside programs -----------------------------------------------------------------------------
// One row of the ToolTable: the name looked up, the line written when it is missing, and what the
// lookup found.
struct Tool {
  const char* lookupName;
  const char* missingLine;
  std::string path;
  bool present = false;
};

Tool Pkzip{"pkzip.exe", kPkzipMissing, "", false};
Tool Pkunpak{"pkunpak.exe", "PKUNPAK.EXE not on path,  skipping .ARC files", "", false};
Tool Dwc{"dwc.exe", "DWC.EXE not on path,    skipping .DWC files", "", false};
Tool Lharc{"lharc.exe", "LHARC.EXE not on path,  skipping .LHZ files", "", false};
Tool Zoo{"zoo.exe", "ZOO.EXE not on path,    skipping .ZOO files", "", false};
Tool Pak{"pak.exe", "PAK.EXE not on path,    skipping .PAK files", "", false};

// The extractor for each archive kind, in the order the kinds are tried, with its command line and
// whether an extra empty line stands before its start.
struct Extractor {
  const char* kind;
  Tool* tool;
  bool extraEmptyLine;
  std::string (*line)(const std::string& path, const std::string& archive);
};
const Extractor kExtractors[] = {
    {"ARC", &Pkunpak, false, archivers::PkunpakLine}, {"LZH", &Lharc, false, archivers::LharcLine},
    {"PAK", &Pak, true, archivers::PakLine},           {"ZOO", &Zoo, true, archivers::ZooLine},
    {"DWC", &Dwc, true, archivers::DwcLine}};

// ---- Run settings ---------------------------------------------------------------------------------
bool IgnoreDate = false;
std::string ZipOption;
std::string ArchiveListName, WorkFileListName, WorkDirName;
dos::TimeOfDay WorkFileListTime;  // the time WorkFileListName was made from
int ArchiveCount = 0;

// Full DOS paths of the temporary files and directory, set only once this run has made them, so
// that ExitCleanup never touches a file of the user's. The WorkDir's identity tells it from anything
// that might take its name after it vanished.
std::string ArchiveListPath, WorkFileListPath;
ferry::WorkArea Work;
dos::TextFile ArchiveList;
dos::DirSearch Collection;
// A dry run holds its selection here instead of in the ArchiveList, and the ZIP names it would make
// (upper-cased: a name is found without regard to case).
std::vector<std::string> PlannedArchives;
std::set<std::string> PlannedZips;
// The turn in hand, for the proof and for ExitCleanup's undo of a turn a stop cut short.
ferry::Turn ThisTurn;

// The run file (held while the run and its turn processes live) and this process's turn file.
std::string RunFilePath, TurnFilePath;
dos::FileHold RunHold;
// The time names this run holds, so that none is taken twice.
std::set<std::string> OwnNames;
// A turn process of a parallel run: it converts the one archive its parent names and reports
// through its turn file.
bool TurnMode = false;
// The conversion pass began: the run's end writes the closing summary.
bool PassBegun = false;
// The reason line the screen gave for keeping the turn's archive (its journal line's reason), and the
// archive the tally last counted as handled.
std::string TurnReason;
std::string LastHandled;

// ---- Screen ---------------------------------------------------------------------------------------
// An empty line, then the message.
void Message(const std::string& line) {
  dos::WriteLn("");
  dos::WriteLn(line);
}

// A message that says why the archive of the turn is kept: also the reason its journal line gives.
void SayReason(const std::string& line) {
  TurnReason = line;
  Message(line);
}

// ---- Stops ----------------------------------------------------------------------------------------
// A stop before the rest of the run's work; a turn process first tells its parent that the run stops.
[[noreturn]] void Stop() {
  if (TurnMode) ferry::AppendRunLine(TurnFilePath, ferry::kTurnStop);
  dos::Halt(frame::StopCode());
}

// The text for a DOS error code after an empty line, the host path and cause on standard error,
// then a stop before the run's work.
[[noreturn]] void DosErrorExit(int code) {
  const char* text = DosErrorText(code);
  Message(text ? std::string(text) : kDosError + std::to_string(code));
  dos::ReportHostFailure();
  Stop();
}

// The text for a failed start after an empty line, the host path and cause, then a stop.
[[noreturn]] void ExecStatusExit(int status) {
  const char* text = ExecStatusText(status);
  Message(text ? std::string(text) : kExecError + std::to_string(status));
  dos::ReportHostFailure();
  Stop();
}

// The WorkDir is gone (or something else took its name): no later archive could be converted, so the
// run stops and says so rather than passing them over one by one.
[[noreturn]] void WorkDirGoneExit() {
  Message(kWorkDirGone + Work.path);
  Stop();
}

// The archive goes to the error log, and the run's end counts it as failed. A turn process leaves the
// log line to its parent, which writes the lines in list order: it says so in its turn file before
// its screen line (after a Ctrl-Break the screen line ends it).
void LogFailure(const std::string& archive) {
  frame::NoteFailedArchive();
  if (TurnMode) {
    ferry::AppendRunLine(TurnFilePath, ferry::kTurnLogDue);
    frame::WriteLoggingError();
    return;
  }
  ++frame::RunTally.logged;
  frame::LogFailedArchive(archive);
}

// ---- Journal --------------------------------------------------------------------------------------
// One journal line of the run, counted in the closing summary: an archive is handled once it reached
// its extraction (converted, or kept), and erased once its erase is journaled.
void TakeJournal(const frame::JournalEntry& entry) {
  frame::WriteJournal(entry);
  if (entry.action == "erased") ++frame::RunTally.erased;
  if (entry.action != "passed-over" && entry.archive != LastHandled) {
    ++frame::RunTally.handled;
    LastHandled = entry.archive;
  }
}

// What became of the turn's archive: journaled at once, or (in a turn process) handed to the parent
// through the turn file.
void Journal(const std::string& action, int code, const std::string& reason, const dos::Fixity& before = {},
             const dos::Fixity& after = {}) {
  frame::JournalEntry entry;
  entry.archive = ThisTurn.archive;
  entry.action = action;
  entry.code = code;
  entry.reason = reason;
  if (action == "converted") entry.zip = ThisTurn.zipName;
  entry.before = before;
  entry.after = after;
  if (TurnMode) ferry::AppendRunLine(TurnFilePath, ferry::JournalTurnLine(entry));
  else if (!frame::DryRun()) TakeJournal(entry);
}

// ---- Time names -----------------------------------------------------------------------------------
// The root of the current drive ("D:\").
std::string CurrentRoot() { return std::string(1, dos::CurrentDrive()) + ":\\"; }

// True when the name may not be used in the current drive's root: something of that name, or of the
// record, run file or turn file that may go with it, exists there, or this run holds it already.
bool NameTaken(const std::string& name) {
  if (OwnNames.count(name) != 0) return true;
  for (const std::string& suffix : {std::string(), std::string(".rec"), std::string(".") + ferry::kRunFileExtension,
                                    std::string(".") + ferry::kTurnFileExtension})
    if (dos::FileExists(CurrentRoot() + name + suffix) || dos::IsSymbolicLink(CurrentRoot() + name + suffix))
      return true;
  return false;
}

// A time name for something made in the current drive's root by exclusive creation (make takes the
// path and returns 0, 80 when the name was taken meanwhile, or the DOS error). From the given time
// on, a name that is taken gives way to the next hundredth's, so two runs never share one and no
// file of the user's is ever emptied or erased; no wait is made. A failure stops the run.
std::string ReserveTimeName(dos::TimeOfDay from, const std::function<int(const std::string& path)>& make) {
  std::string name;
  const int status = ferry::ReserveTimeName(from, NameTaken, [&](const std::string& candidate) {
    return make(CurrentRoot() + candidate);
  }, name);
  if (status == dos::kFileExists) {
    Message(kNoFreeName + CurrentRoot().substr(0, 2));
    Stop();
  }
  if (status != dos::kOk) DosErrorExit(status);
  OwnNames.insert(name);
  return name;
}

// Makes a text file by exclusive creation (80 when the name is taken) and closes it, or keeps it open
// in file when given.
int CreateNewFile(const std::string& path, dos::TextFile* file) {
  dos::TextFile made;
  const int status = dos::TextCreateNew(path, file ? *file : made);
  if (status == 0 && file == nullptr) dos::TextClose(made);
  return status;
}

// Makes a directory; 80 when its name is taken.
int CreateNewDir(const std::string& path) {
  const int status = dos::MakeDir(path);
  if (status != 0 && (dos::FileExists(path) || dos::IsSymbolicLink(path))) return dos::kFileExists;
  return status;
}

// Notes in the run file a name this run made, with its identity.
void NoteName(const char* word, const std::string& path) {
  if (!RunFilePath.empty()) ferry::AppendRunLine(RunFilePath, ferry::NameLine(word, path));
}

// The run file: made and held before any other name, so that whatever this run makes in the root
// is named in it; a later run clears it all should this one be killed.
void CreateRunFile() {
  const std::string extension = std::string(".") + ferry::kRunFileExtension;
  const std::string name = ReserveTimeName(dos::GetTimeOfDay(), [&](const std::string& path) {
    return dos::HoldNewRunFile(path + extension, RunHold);
  });
  RunFilePath = CurrentRoot() + name + extension;
  ferry::AppendRunLine(RunFilePath, ferry::kRunHeader);
}

// One work directory with its turn file beside it, both named in the run file.
ferry::WorkArea MakeWorkArea(std::string& name) {
  name = ReserveTimeName(dos::GetTimeOfDay(), CreateNewDir);
  ferry::WorkArea work;
  work.path = CurrentRoot() + name;
  dos::GetFileIdentity(work.path, work.identity);
  work.recordPath = work.path + ".rec";
  NoteName("DIR", work.path);
  const std::string turnFile = work.path + "." + ferry::kTurnFileExtension;
  if (const int status = CreateNewFile(turnFile, nullptr); status != 0) DosErrorExit(status);
  NoteName("TURNS", turnFile);
  return work;
}

// A WorkFileList named in the run file, made empty by exclusive creation from the given time on.
std::string MakeWorkFileList(const dos::TimeOfDay& from) {
  const std::string name = ReserveTimeName(from, [](const std::string& path) { return CreateNewFile(path, nullptr); });
  NoteName("FILES", CurrentRoot() + name);
  return name;
}

// ---- Start-up -------------------------------------------------------------------------------------
// ZIPLEV upper-cased without any "-" chooses the compression option; its line after an empty line.
void ReadCompression() {
  std::string zipLev;
  for (char c : dos::UpperCase(dos::GetEnv("ZIPLEV")))
    if (c != '-') zipLev += c;
  const char* message = kImplodeAll;
  ZipOption = "-ex";
  if (zipLev == "EA") message = kImplodeAscii;
  if (zipLev == "EB") message = kImplodeBinary;
  if (zipLev == "ES") message = kShrinkAll;
  if (message != kImplodeAll) ZipOption = "-" + zipLev;
  Message(message);
}

// Below DOS 3.0: its line and a stop.
void CheckDosVersion() {
  if (dos::DosVersion() >= 0x0300) return;
  Message(kDosVersion);
  dos::Halt(frame::StopCode());
}

// The current drive and directory become the mask's; a failure stops the program with its DOS error.
void EnterArchivesDir() {
  const int status = frame::EnterDirOf(frame::Run.ZipMask);
  if (status == dos::kInvalidDrive)
    dos::WriteErrorLine("drive " + frame::Run.ZipMask.substr(0, 2) + " is not mapped (" + dos::DriveMapText() + ")");
  if (status != 0) DosErrorExit(status);
}

// The usage text, back to the start directory, stop.
[[noreturn]] void UsageExit() {
  for (const char* line : kUsageLines) dos::WriteLn(line);
  dos::ChangeDir(frame::Run.StartDir);
  dos::Halt(frame::StopCode());
}

// In the root of the archives' drive: what ended runs left is cleared first; then this run's run
// file, the ArchiveList (created empty, kept open for writing) and the WorkFileList, each under a
// time name of its own made by exclusive creation. A dry run keeps its selection in memory and makes
// no names.
void CreateArchiveList() {
  frame::Run.MatchFound = false;
  if (frame::DryRun()) return;
  ferry::ClearEndedRuns(Message);
  CreateRunFile();
  ArchiveListName = ReserveTimeName(dos::GetTimeOfDay(), [](const std::string& path) {
    return CreateNewFile(path, &ArchiveList);
  });
  ArchiveListPath = CurrentRoot() + ArchiveListName;
  NoteName("LIST", ArchiveListPath);
  WorkFileListName = MakeWorkFileList(WorkFileListTime);
  WorkFileListPath = CurrentRoot() + WorkFileListName;
}

// The program search for every row of the ToolTable; a missing PKZIP stops the program, a missing
// extractor is reported and its kind passed over later.
void FindTools() {
  for (Tool* tool : {&Pkzip, &Pkunpak, &Dwc, &Lharc, &Zoo, &Pak}) {
    tool->present = dos::FindProgram(tool->lookupName, tool->path);
    if (!tool->present) tool->path.clear();
    if (tool == &Pkzip && !tool->present) {
      Message(kPkzipMissing);
      Message(kCheckPath);
      dos::Halt(frame::StopCode());
    }
    if (!tool->present) Message(tool->missingLine);
  }
}

// ---- Collection -----------------------------------------------------------------------------------
// The extractor row for an archive name's kind (the whole extension, compared without regard to
// case), or nullptr when the name is of no convertible kind.
const Extractor* ExtractorFor(const std::string& name) {
  const std::string kind = dos::ExtensionOf(name);
  for (const Extractor& row : kExtractors)
    if (kind == row.kind) return &row;
  return nullptr;
}

// Lists the entry of the last search step when it is of a convertible kind and passes the date rule.
void JudgeEntry(int searchStatus, const dos::SearchEntry& entry) {
  frame::Run.MatchFound = searchStatus == 0;
  if (!frame::Run.MatchFound || entry.name.empty() || entry.name[0] == '.') return;
  if (ExtractorFor(entry.name) == nullptr) return;
  if (!frame::DateFilterPasses(entry.name, entry.packed)) return;
  ++ArchiveCount;
  if (frame::DryRun()) PlannedArchives.push_back(dos::FullPathName(entry.name));
  else dos::TextWriteLine(ArchiveList, dos::FullPathName(entry.name));
}

// The first step of the search over the mask with its extension forced to "*".
void CollectFirst() {
  dos::SearchEntry entry;
  const std::string pattern = dos::ForceExtension(frame::Run.ZipMask, "*");
  JudgeEntry(dos::FindFirst(pattern, dos::kAttrAll, Collection, entry), entry);
}

// The remaining steps of the search.
void CollectRest() {
  dos::SearchEntry entry;
  while (frame::Run.MatchFound) JudgeEntry(dos::FindNext(Collection, entry), entry);
}

// "00003 convertible file collections found"
std::string CountLine() {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%05d", ArchiveCount);
  return digits + std::string(kCountLine);
}

// ---- The work directory ---------------------------------------------------------------------------
// Into the WorkDir: the root of the current drive first, then the WorkDir's name. False when the
// WorkDir cannot be entered or is no longer the one this run made.
bool EnterWorkDir() {
  dos::ChangeDir("\\");
  return dos::ChangeDir(WorkDirName) == 0 && ferry::IsOurs(Work);
}

// Lists every WorkDir entry in the WorkFileList, then erases each listed one, writing its name.
void DeleteWorkFiles(int status) {
  dos::TextFile list;
  const std::string listPath = CurrentRoot() + WorkFileListName;
  dos::TextCreate(listPath, list);
  WorkFileListPath = listPath;
  // The WorkDir is searched by its full path, and only while it is the one this run made: were it
  // gone, the current directory would be the root, whose files must never be taken for work files.
  if (EnterWorkDir()) {
    ferry::EraseDanglingLinks(Work);
    for (const std::string& name : ferry::EntriesOf(Work.path)) dos::TextWriteLine(list, Work.path + "\\" + name);
  }
  dos::TextClose(list);
  dos::TextOpenRead(listPath, list);
  Message(kDeletePass);
  if (status == 0) dos::WriteLn("");
  while (dos::TextIsOpen(list) && !dos::TextEof(list) && !dos::BreakPressed()) {
    std::string name;
    if (dos::TextReadLine(list, name) != 0) break;
    dos::WriteLn(dos::VisibleText(name));
    ferry::EraseWorkEntry(name);
  }
  dos::TextClose(list);
  if (!dos::TextEof(ArchiveList)) dos::ChangeDir(dos::DirectoryPart(frame::Run.ZipMask));
}

// ---- Conversion -----------------------------------------------------------------------------------
// The archive name with everything from the last "." of its last component on replaced by ".zip".
std::string ZipNameOf(const std::string& archive) {
  const size_t start = archive.find_last_of("\\:") == std::string::npos
                           ? 0
                           : archive.find_last_of("\\:") + 1;
  const size_t dot = archive.rfind('.');
  if (dot == std::string::npos || dot < start) return archive + ".zip";
  return archive.substr(0, dot) + ".zip";
}

// PKZIP's line for a ZIP of the work directory: the path-keeping, recursing form for a tree of folders
// or links, else the flat one.
std::string PkzipLine(bool keepsPaths, const std::string& zipName, const std::string& workDirName) {
  return keepsPaths ? archivers::PkzipAddTreeLine(Pkzip.path, ZipOption, zipName, workDirName)
                    : archivers::PkzipAddLine(Pkzip.path, ZipOption, zipName, workDirName);
}

// The result of one step of a turn: done, failed (the archive is logged), or passed over.
enum class Step { Done, Failed, PassedOver };

// The ZIP takes the archive's date and time, its owner, group, mode and extended attributes, and its
// DOS attributes. The identity of the dated ZIP marks it as this turn's, in the turn file too.
Step DressZip(ferry::Turn& turn, const dos::FileStamp& archiveDate, uint16_t archiveAttr) {
  dos::DosFile zip;
  if (dos::OpenFile(turn.zipName, dos::OpenMode::ReadWrite, zip) != 0) return Step::Failed;
  bool dressed = dos::SetFileStamp(zip, archiveDate) == 0;
  turn.zipAsMade = dos::IdentityOfDescriptor(zip.fd);
  turn.zipMade = turn.zipAsMade.valid;
  dos::CloseFile(zip);
  if (turn.zipMade) ferry::AppendRunLine(TurnFilePath, ferry::ZipLine(turn.zipName, turn.zipAsMade));
  dressed = dos::CopyOwnership(turn.archive, turn.zipName) == 0 && dressed;
  dressed = dos::SetAttributes(turn.zipName, archiveAttr) == 0 && dressed;
  turn.zipDressed = dressed;
  return Step::Done;
}

// PKZIP over the WorkDir into the ZIP name, then the archive's date and attributes on the ZIP. A ZIP
// name that another run or program took meanwhile passes the archive over; a failed PKZIP leaves no
// ZIP of its own (it writes a temporary file and renames it without replacing), so nothing is erased.
Step ZipWorkDir(ferry::Turn& turn, const dos::FileStamp& archiveDate, uint16_t archiveAttr, int& code) {
  Message(kFerryPass);
  if (dos::FileExists(turn.zipName)) {
    SayReason(kZipFromElsewhere + dos::VisibleText(turn.zipName));
    return Step::PassedOver;
  }
  const std::string line = PkzipLine(turn.keepsPaths, turn.zipName, WorkDirName);
  if (const int exec = dos::RunCommand(line, true); exec != 0) ExecStatusExit(exec);
  const uint16_t word = dos::ExitCodeWord();
  if (word != 0) {
    code = frame::ToolCode(word);
    if (dos::FileExists(turn.zipName)) {
      SayReason(kZipFromElsewhere + dos::VisibleText(turn.zipName));
      return Step::PassedOver;
    }
    if (word == kPkzipNotWritten) SayReason(kZipDiskFull + dos::VisibleText(turn.zipName));
    return Step::Failed;
  }
  turn.zipped = true;
  return DressZip(turn, archiveDate, archiveAttr);
}

// The line that says why the proof keeps the archive.
std::string ProofFailureLine(ferry::Proof proof, const ferry::Finding& finding, const ferry::Turn& turn) {
  const std::string zip = dos::VisibleText(turn.zipName), archive = dos::VisibleText(turn.archive);
  const std::string member = dos::VisibleText(finding.name);
  const ferry::MemberMatch match = finding.match;
  switch (proof) {
    case ferry::Proof::Subdirectory: return kSubdirectoryKept + archive;
    case ferry::Proof::ZipNotThisTurns: return kZipNotThisTurns + zip;
    case ferry::Proof::ZipNotDressed: return kZipNotDressed + zip;
    case ferry::Proof::NoRecord: return kNoRecord + archive;
    case ferry::Proof::ArchiveChanged: return kArchiveChanged + archive;
    case ferry::Proof::MembersDiffer:
      if (match == ferry::MemberMatch::Missing) return kMemberMissing + member + kMembersEnd + zip;
      if (match == ferry::MemberMatch::Added) return kMemberAdded + member + kMembersEnd + zip;
      if (match == ferry::MemberMatch::Different) return kMemberDifferent + member + kMembersEnd + zip;
      return kZipUnreadable + zip;
    default: return "";
  }
}

// The turn's ZIP stays whatever comes now (proven, or the archive erased): no undo, here or by a
// later run, may take it.
void KeepTurnZip() {
  ThisTurn.zipMade = false;
  ferry::AppendRunLine(TurnFilePath, ferry::kTurnEnded);
}

// Erases this turn's ZIP when it may go (its proof failed, or a stop cut the turn short), so that
// the collection is as the turn found it.
void UndoTurnZip() {
  if (ferry::TurnZipMayBeErased(ThisTurn)) dos::EraseFile(ThisTurn.zipName);
  KeepTurnZip();
}

// The journal line of the new ZIP: its size and SHA-256.
void JournalConverted() { Journal("converted", 0, "", {}, dos::FixityOfFile(ThisTurn.zipName)); }

// The end of a successful turn: the archive is erased only on proof; otherwise the line that says
// why, the log, and this turn's ZIP goes.
void FinishTurn() {
  ferry::Finding finding;
  const ferry::Proof proof = ferry::ArchiveMayBeErased(ThisTurn, finding);
  if (proof == ferry::Proof::TailFollows) {
    // The ZIP is proven and stays; the archive too, for the bytes after its end that no member holds.
    KeepTurnZip();
    JournalConverted();
    SayReason(std::to_string(finding.tailBytes) + kTailKept + dos::VisibleText(ThisTurn.archive));
    Journal("kept", -1, TurnReason);
    LogFailure(ThisTurn.archive);
    return;
  }
  if (proof == ferry::Proof::Proven) {
    // The archive's size and SHA-256 are taken before the erase, from the file the proof held.
    const dos::Fixity before = dos::FixityOfFile(ThisTurn.archive);
    ThisTurn.archiveErased = dos::EraseFile(ThisTurn.archive) == 0;
    KeepTurnZip();
    JournalConverted();
    if (ThisTurn.archiveErased) {
      Journal("erased", -1, "", before);
      return;
    }
    // Both files hold the same: the ZIP stays, and the log tells of the archive beside it.
    SayReason(kArchiveNotErased + dos::VisibleText(ThisTurn.archive));
    dos::ReportHostFailure();
    Journal("kept", -1, TurnReason);
    LogFailure(ThisTurn.archive);
    return;
  }
  SayReason(ProofFailureLine(proof, finding, ThisTurn));
  Journal("kept", -1, TurnReason);
  LogFailure(ThisTurn.archive);
  UndoTurnZip();
}

// The turn's own files go: the extraction record beside the WorkDir. Nothing of the turn is left to
// undo.
void EndTurn() {
  if (Work.recordMade) dos::EraseFile(Work.recordPath);
  Work.recordMade = false;
  if (ThisTurn.open) ferry::AppendRunLine(TurnFilePath, ferry::kTurnEnded);
  ThisTurn.open = false;
}

// The extraction: the turn file names the archive, an empty record first (the extractor fills it
// only when it exists), the extractor started directly in the WorkDir, then back into the WorkDir.
int Extract(const Extractor& row, const std::string& archive) {
  ferry::BeginTurnFile(TurnFilePath, archive, ThisTurn.archiveAtStart);
  dos::TextFile record;
  Work.recordMade = dos::TextCreate(Work.recordPath, record) == 0;
  dos::TextClose(record);
  if (Work.recordMade) ferry::AppendRunLine(TurnFilePath, ferry::RecordLine(Work.recordPath));
  ThisTurn.open = true;
  const int exec = dos::RunCommand(row.line(row.tool->path, archive), false);
  if (!EnterWorkDir()) {
    LogFailure(archive);
    WorkDirGoneExit();
  }
  if (exec != 0) ExecStatusExit(exec);
  return dos::ExitCodeWord();
}

// The extractor's answer, from the archive's headers alone, whether the archive holds folders or
// links (exit code 20) or only flat regular files (0); any other answer, or none, counts as flat. Its
// output is not shown.
bool LayoutKeepsPaths(const Extractor& row, const std::string& archive) {
  constexpr uint16_t kTreeLayout = 20;
  const int exec = dos::RunCommand(archivers::LayoutLine(row.tool->path, archive), false,
                                   [](const char*, size_t) {});
  return exec == 0 && dos::ExitCodeWord() == kTreeLayout;
}

// After a successful extraction, its record: without a whole one nothing says what the archive held,
// and a folder it does not list (a backend's stray one) would be missing from the ZIP; either keeps
// the archive, with its line, before PKZIP runs. The record decides PKZIP's form: a tree of folders or
// links keeps its paths.
Step JudgeExtraction(const std::string& archive, const std::set<std::string>& before) {
  ferry::Record record;
  if (!ferry::ReadRecord(Work.recordPath, record)) {
    SayReason(kNoRecord + dos::VisibleText(archive));
    return Step::Failed;
  }
  ThisTurn.keepsPaths = ferry::KeepsPaths(record);
  ThisTurn.subdirectory = ferry::ExtractionMadeSubdirectory(Work, before, record);
  if (!ThisTurn.subdirectory) return Step::Done;
  SayReason(kSubdirectoryKept + dos::VisibleText(archive));
  return Step::Failed;
}

// A dry run's turn: the lines a real turn would run, after the same checks that pass an archive over.
void ShowPlannedTurn(const std::string& archive, const std::string& zipName, const Extractor* row) {
  if (row == nullptr || !row->tool->present || PlannedZips.count(dos::UpperCase(zipName)) != 0) return;
  PlannedZips.insert(dos::UpperCase(zipName));
  Message(kNextFile + dos::VisibleText(archive));
  // Each tool named by the file that would run.
  dos::WriteLn(dos::VisibleText(row->line(frame::ShownProgramPath(row->tool->path), archive)));
  const std::string zipLine = PkzipLine(LayoutKeepsPaths(*row, archive), zipName, kDryRunWorkDir);
  dos::WriteLn(dos::VisibleText(frame::ShownProgramPath(Pkzip.path) + zipLine.substr(Pkzip.path.size())));
}

// One turn: extract the archive into the WorkDir, zip it, date the ZIP, erase the work files, and
// erase the archive on proof. An archive passed over stays and is not logged.
void ConvertOne(const std::string& archive) {
  ThisTurn = ferry::Turn();
  ThisTurn.archive = archive;
  ThisTurn.zipName = ZipNameOf(archive);
  ThisTurn.recordPath = Work.recordPath;
  TurnReason.clear();
  if (dos::FileExists(ThisTurn.zipName)) return Journal("passed-over", -1, "");
  uint16_t attr = 0;
  dos::GetAttributes(archive, attr);
  if (attr & (dos::kAttrReadOnly | dos::kAttrHidden | dos::kAttrSystem)) return Journal("passed-over", -1, "");
  dos::DosFile file;
  if (dos::OpenFile(archive, dos::OpenMode::ReadWrite, file) != 0) return Journal("passed-over", -1, "");
  dos::FileStamp date;
  dos::GetFileStamp(file, date);
  ThisTurn.archiveAtStart = dos::IdentityOfDescriptor(file.fd);
  dos::CloseFile(file);
  const Extractor* row = ExtractorFor(archive);
  if (frame::DryRun()) return ShowPlannedTurn(archive, ThisTurn.zipName, row);

  if (!EnterWorkDir()) WorkDirGoneExit();
  if (row == nullptr || !row->tool->present) return Journal("passed-over", -1, "");
  if (row->extraEmptyLine) dos::WriteLn("");
  const std::vector<std::string> left = ferry::EntriesOf(Work.path);
  const int word = Extract(*row, archive);
  int code = frame::ToolCode(uint16_t(word));
  ThisTurn.extracted = word == 0;
  Step step = ThisTurn.extracted ? Step::Done : Step::Failed;
  if (word == kExtractorDiskFull)
    SayReason(kExtractDiskFull + Work.path.substr(0, 2) + kExtractDiskFullEnd + dos::VisibleText(archive));
  if (step == Step::Done) step = JudgeExtraction(archive, std::set<std::string>(left.begin(), left.end()));
  if (step == Step::Done) step = ZipWorkDir(ThisTurn, date, attr, code);
  if (step == Step::Failed) {
    Journal("kept", code, TurnReason);
    LogFailure(archive);
  }
  if (step == Step::PassedOver) Journal("passed-over", code, TurnReason);
  DeleteWorkFiles(step == Step::Done ? 0 : 1);
  if (step == Step::Done) FinishTurn();
  EndTurn();
}

// ---- The parallel run (MORVANE_JOBS above 1) ------------------------------------------------------
// A work directory with what goes with it, for one turn at a time; slot 0 is the run's own.
struct Slot {
  std::string workDirName, workFileListName;
  ferry::WorkArea work;
};
std::vector<Slot> Slots;

// True when the run is parallel: MORVANE_JOBS above 1, and not a dry run.
bool ParallelRun() { return !TurnMode && !frame::DryRun() && frame::Jobs() > 1; }

std::string SlotTurnFile(size_t slot) { return Slots[slot].work.path + "." + ferry::kTurnFileExtension; }

// The turn variable for one archive in one slot: what a turn process needs, tab-separated.
std::string TurnValue(const std::string& archive, size_t index) {
  const Slot& slot = Slots[index];
  std::string value = archive + "\t" + slot.workDirName + "\t" + slot.workFileListName + "\t" + RunFilePath + "\t" +
                      std::to_string(slot.work.identity.device) + "\t" + std::to_string(slot.work.identity.inode) +
                      "\t" + ZipOption;
  for (const Tool* tool : {&Pkzip, &Pkunpak, &Dwc, &Lharc, &Zoo, &Pak}) value += "\t" + tool->path;
  return value;
}

// The slot's record when it is the one its last turn made (the turn file names it).
void EraseSlotRecord(size_t slot) {
  ferry::TurnReport report;
  dos::FileIdentity now;
  const std::string record = Slots[slot].work.recordPath;
  if (ferry::ReadTurnFile(SlotTurnFile(slot), report) && report.recordMade &&
      dos::GetFileIdentity(record, now) == dos::kOk && now.device == report.record.device &&
      now.inode == report.record.inode)
    dos::EraseFile(record);
}

// Before a turn starts in a slot: whatever a turn process that was killed left there goes (its work
// files, its record), and the turn file starts empty, so that nothing of the last turn is taken for
// this one.
void PrepareSlot(size_t slot) {
  ferry::EmptyWorkDir(Slots[slot].work);
  EraseSlotRecord(slot);
  dos::TextFile turnFile;
  if (dos::TextCreate(SlotTurnFile(slot), turnFile) == 0) dos::TextClose(turnFile);
}

// The log and journal lines of an ended turn, once, in list order. A turn whose process died before
// it ended its turn (killed) is undone here: its ZIP goes when it may, as in a serial run's stop.
void AccountTurn(ferry::PendingTurn& turn) {
  if (turn.accounted) return;
  turn.accounted = true;
  ferry::TurnReport& report = turn.report;
  if (report.begun && report.turn.zipMade && !report.ended && ferry::TurnZipMayBeErased(report.turn))
    dos::EraseFile(report.turn.zipName);
  // A process that neither ended its turn nor stopped for the run or a Ctrl-Break was killed: its
  // archive stays and is logged, with a line that says so.
  if (turn.status == 0 && !report.done && !report.stop && !dos::BreakPressed() && turn.exitWord != 0) {
    const std::string line = kTurnDied + dos::VisibleText(turn.archive);
    turn.output += "\n" + line + "\nLogging error...\n";  // as a logged turn shows it
    frame::JournalEntry entry;
    entry.action = "kept";
    entry.code = frame::ToolCode(turn.exitWord);
    entry.reason = line;
    report.journal.push_back(entry);
    report.logDue = true;
  }
  if (turn.report.logDue) {
    ++frame::RunTally.logged;
    frame::AppendLogLine(turn.archive);
  }
  for (frame::JournalEntry& entry : turn.report.journal) {
    entry.archive = turn.archive;
    TakeJournal(entry);
  }
}

// The screen lines of an ended turn, as a serial run writes them: the headings, then what the turn
// process wrote (its own lines and its tools' output). Each line is marked shown before it is
// written, since a write after a Ctrl-Break ends the program, whose clean-up then shows the rest from
// there. A start that failed stops the run as in a serial run; so does a stop the turn reported.
void ShowTurn(ferry::PendingTurn& turn, bool ending) {
  const std::string headings[] = {"", kCollectionPass, "", kNextFile + dos::VisibleText(turn.archive)};
  while (turn.linesShown < 4) dos::WriteLn(headings[turn.linesShown++]);
  if (turn.linesShown > 4) return;
  ++turn.linesShown;
  if (turn.status != 0 && !ending) ExecStatusExit(turn.status);
  if (turn.status != 0) return;
  if (!turn.output.empty()) dos::WriteChildOutput(turn.output);
  if (turn.report.stop && !ending) dos::Halt(frame::StopCode());
}

// The parallel pass over the ArchiveList.
void ConvertInParallel() {
  ferry::ParallelHooks hooks;
  hooks.slots = Slots.size();
  hooks.turnFile = SlotTurnFile;
  hooks.prepareSlot = PrepareSlot;
  hooks.turnValue = TurnValue;
  hooks.zipKey = [](const std::string& archive) { return dos::UpperCase(ZipNameOf(archive)); };
  hooks.account = AccountTurn;
  hooks.show = ShowTurn;
  dos::TextOpenRead(ArchiveListPath, ArchiveList);
  ferry::ConvertInParallel(ArchiveList, hooks);
  dos::TextClose(ArchiveList);
}

// ---- The conversion pass --------------------------------------------------------------------------
// The conversion pass over the ArchiveList (a dry run's selection in memory).
void ConvertArchives() {
  if (frame::DryRun()) {
    dos::WriteLn("");
    for (const char* line : kDryRunLines) dos::WriteLn(line);
    for (const std::string& archive : PlannedArchives) {
      if (dos::BreakPressed()) break;
      ConvertOne(archive);
    }
    return;
  }
  if (ParallelRun()) return ConvertInParallel();
  dos::TextOpenRead(ArchiveListPath, ArchiveList);
  while (dos::TextIsOpen(ArchiveList) && !dos::TextEof(ArchiveList) && !dos::BreakPressed()) {
    Message(kCollectionPass);
    std::string archive;
    if (dos::TextReadLine(ArchiveList, archive) != 0) break;
    Message(kNextFile + dos::VisibleText(archive));
    ConvertOne(archive);
  }
  dos::TextClose(ArchiveList);
}

// After start-up: the WorkDir (one per job in a parallel run), the rest of the search, the count,
// the error log, the pass, the report. A dry run makes no WorkDir and no log.
void RunConversion() {
  if (!frame::Run.MatchFound) {
    Message(CountLine());
    return;
  }
  if (!frame::DryRun()) {
    Work = MakeWorkArea(WorkDirName);
    TurnFilePath = Work.path + "." + ferry::kTurnFileExtension;
    Slots.push_back({WorkDirName, WorkFileListName, Work});
  }
  CollectRest();
  dos::TextClose(ArchiveList);
  // A parallel run has one slot per job, and no more than it has archives.
  for (size_t job = 1; ParallelRun() && job < frame::Jobs() && job < size_t(ArchiveCount); ++job) {
    Slot slot;
    slot.work = MakeWorkArea(slot.workDirName);
    slot.workFileListName = MakeWorkFileList(dos::GetTimeOfDay());
    Slots.push_back(slot);
  }
  Message(CountLine());
  frame::RunTally.selected = ArchiveCount;
  if (!frame::DryRun())
    if (const int status = frame::CreateRunLog(); status != 0) DosErrorExit(status);
  PassBegun = true;
  ConvertArchives();
  if (!frame::DryRun()) frame::ReportErrorLog();
}

// ---- Exit clean-up --------------------------------------------------------------------------------
// At every end after start-up: the turns of a parallel run are stopped and take their results; a turn
// that a stop cut short is undone (its ZIP erased when it may go); this run's list files, records,
// turn files and WorkDirs go with everything in them, and the run file last; the start directory is
// current again, the run's error log is merged, the summary written, the colour restored. A dry run
// made nothing.
void ExitCleanup() {
  ferry::EndParallelRun();
  if (ThisTurn.open) UndoTurnZip();
  if (!WorkFileListPath.empty()) dos::EraseFile(WorkFileListPath);
  dos::TextClose(ArchiveList);
  if (!ArchiveListPath.empty()) dos::EraseFile(ArchiveListPath);
  if (Work.recordMade) dos::EraseFile(Work.recordPath);
  for (size_t index = 0; index < Slots.size(); ++index) {
    const Slot& slot = Slots[index];
    if (slot.workFileListName != WorkFileListName) dos::EraseFile(CurrentRoot() + slot.workFileListName);
    if (ParallelRun()) EraseSlotRecord(index);
    dos::ChangeDir(slot.work.path.substr(0, 3));
    ferry::EmptyWorkDir(slot.work);
    if (ferry::IsOurs(slot.work)) dos::RemoveDir(slot.work.path);
    dos::EraseFile(slot.work.path + "." + ferry::kTurnFileExtension);
  }
  if (!RunFilePath.empty()) dos::EraseFile(RunFilePath);
  dos::ReleaseFile(RunHold);
  dos::ChangeDir(frame::Run.StartRoot);
  dos::ChangeDir(frame::Run.StartDir);
  if (!frame::DryRun() && !frame::Run.StartRoot.empty() && dos::FileExists(frame::RunLogName())) {
    frame::MergeErrorLog();
    frame::ReinitScreen();
  }
  if (PassBegun) frame::WriteSummary();
  dos::RestoreScreenAttribute();
}

// ---- Turn mode ------------------------------------------------------------------------------------
// A turn process's end: its turn undone when a stop cut it short, its work directory emptied and
// its record erased; the rest belongs to the parent.
void TurnCleanup() {
  if (ThisTurn.open) UndoTurnZip();
  ferry::EmptyWorkDir(Work);
  if (Work.recordMade) dos::EraseFile(Work.recordPath);
  dos::ReleaseFile(RunHold);
}

// The settings a turn process takes from its parent's turn variable; false when it is not whole.
bool ReadTurnValue(std::string& archive) {
  std::vector<std::string> fields;
  std::string value = dos::GetEnv(ferry::kTurnVariable), field;
  for (size_t at = 0;;) {
    const size_t tab = value.find('\t', at);
    fields.push_back(value.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
    if (tab == std::string::npos) break;
    at = tab + 1;
  }
  if (fields.size() != 13) return false;
  archive = fields[0];
  WorkDirName = fields[1];
  WorkFileListName = fields[2];
  RunFilePath = fields[3];
  Work.identity.device = std::strtoull(fields[4].c_str(), nullptr, 10);
  Work.identity.inode = std::strtoull(fields[5].c_str(), nullptr, 10);
  Work.identity.valid = true;
  ZipOption = fields[6];
  size_t i = 7;
  for (Tool* tool : {&Pkzip, &Pkunpak, &Dwc, &Lharc, &Zoo, &Pak}) {
    tool->path = fields[i++];
    tool->present = !tool->path.empty();
  }
  return !archive.empty() && !WorkDirName.empty() && !RunFilePath.empty();
}

// A turn process: the one archive its parent names, converted in its slot's work directory while it
// holds the run file with its parent, reported through the turn file (its screen output is caught by
// the parent). Its exit code is the parent's to ignore: the turn file says everything.
[[noreturn]] void TurnMain() {
  TurnMode = true;
  frame::FindProgramDir();
  frame::EnableBreakChecking();
  std::string archive;
  // A run file no longer held by its run is being cleared by a later run: nothing is touched.
  if (!ReadTurnValue(archive) || dos::JoinRunFile(RunFilePath, RunHold) != dos::kOk) dos::Halt(2);
  Work.path = CurrentRoot() + WorkDirName;
  Work.recordPath = Work.path + ".rec";
  TurnFilePath = Work.path + "." + ferry::kTurnFileExtension;
  if (!ferry::IsOurs(Work)) dos::Halt(2);
  dos::InstallExitProc(TurnCleanup);
  ConvertOne(archive);
  ferry::AppendRunLine(TurnFilePath, ferry::kTurnDone);
  dos::Halt(0);
}

// The words --help and --version answer with.
dos::InfoText InfoText() {
  dos::InfoText info;
  info.banner = kBanner;
  for (const char* line : kUsageLines) info.usage.push_back(line);
  for (const char* line : kLinuxSection) info.linuxSection.push_back(line);
  return info;
}

}  // namespace

int main(int argc, char** argv) {
  dos::AnswerProgramOptions(argc, argv, InfoText());
  dos::InitPlatform(argc, argv);
  if (dos::EnvExists(ferry::kTurnVariable)) TurnMain();
  IgnoreDate = dos::ParamStr(2) == kIgnoreDate;
  frame::StartConsole(IgnoreDate ? std::string(kBanner) + kRecurrence : kBanner);
  frame::FindProgramDir();
  frame::EnableBreakChecking();
  WorkFileListTime = dos::GetTimeOfDay();
  if (!frame::DryRun()) WorkFileListName = ferry::TimeNameOf(WorkFileListTime);
  frame::ReadDateFilterValue(IgnoreDate);
  ReadCompression();
  frame::WriteModeMessage();
  frame::ReinitScreen();
  dos::InstallExitProc(ExitCleanup);

  const bool haveMask = dos::ParamCount() > 0;
  if (haveMask) frame::Run.ZipMask = dos::FullPathName(frame::UserPathOrStop(dos::ParamStr(1)));
  CheckDosVersion();
  frame::RecordStartDir();
  if (haveMask) EnterArchivesDir();
  if (!haveMask) UsageExit();

  frame::ReadComSpec();
  CreateArchiveList();
  ArchiveCount = 0;
  CollectFirst();
  FindTools();
  RunConversion();
  dos::Halt(frame::EndCode());
}
