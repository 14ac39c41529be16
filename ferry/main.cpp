// FERRY: converts every ARC, LZH, PAK, ZOO and DWC archive that the mask selects into a ZIP file of
// the same base name, with the archive's date, time, attributes, owner, group and mode, and erases the
// archive only on proof that its ZIP holds exactly what the extractor gave, path by path (proof.h).
// Folders and symbolic links are kept; an archive with bytes after its end stays beside its ZIP. Usage:
// FERRY mask [ignore-date]
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "archivers.h"
#include "batch.h"
#include "error_log.h"
#include "links.h"
#include "platform_services.h"
#include "proof.h"
#include "run_mode.h"
#include "startup.h"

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
    "Work files go in the root of the archives' drive, which must be writable. Failed archives are",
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
int ArchiveCount = 0;

// Full DOS paths of the temporary files and directory, set only once this run has made them, so
// that ExitCleanup never touches a file of the user's. The WorkDir's identity tells it from anything
// that might take its name after it vanished.
std::string ArchiveListPath, WorkFileListPath, WorkDirPath, RecordPath;
dos::FileIdentity WorkDirIdentity;
bool RecordMade = false;
dos::TextFile ArchiveList;
dos::DirSearch Collection;
// A dry run holds its selection here instead of in the ArchiveList, and the ZIP names it would make
// (upper-cased: a name is found without regard to case).
std::vector<std::string> PlannedArchives;
std::set<std::string> PlannedZips;
// The turn in hand, for the proof and for ExitCleanup's undo of a turn a stop cut short.
ferry::Turn ThisTurn;

// ---- Screen ---------------------------------------------------------------------------------------
// An empty line, then the message.
void Message(const std::string& line) {
  dos::WriteLn("");
  dos::WriteLn(line);
}

// ---- Stops ----------------------------------------------------------------------------------------
// The text for a DOS error code after an empty line, the host path and cause on standard error,
// then a stop before the run's work.
[[noreturn]] void DosErrorExit(int code) {
  const char* text = DosErrorText(code);
  Message(text ? std::string(text) : kDosError + std::to_string(code));
  dos::ReportHostFailure();
  dos::Halt(frame::StopCode());
}

// The text for a failed start after an empty line, the host path and cause, then a stop.
[[noreturn]] void ExecStatusExit(int status) {
  const char* text = ExecStatusText(status);
  Message(text ? std::string(text) : kExecError + std::to_string(status));
  dos::ReportHostFailure();
  dos::Halt(frame::StopCode());
}

// The WorkDir is gone (or something else took its name): no later archive could be converted, so the
// run stops and says so rather than passing them over one by one.
[[noreturn]] void WorkDirGoneExit() {
  Message(kWorkDirGone + WorkDirPath);
  dos::Halt(frame::StopCode());
}

// The archive goes to the error log, and the run's end counts it as failed.
void LogFailure(const std::string& archive) {
  frame::NoteFailedArchive();
  frame::LogFailedArchive(archive);
}

// ---- Time names -----------------------------------------------------------------------------------
// Hours, minutes and seconds without leading zeros, "t", the hundredths; the first 8 characters.
std::string MakeTimeName() {
  const dos::TimeOfDay t = dos::GetTimeOfDay();
  const std::string name = std::to_string(t.hours) + std::to_string(t.minutes) +
                           std::to_string(t.seconds) + "t" + std::to_string(t.hundredths);
  return name.substr(0, 8);
}

// The root of the current drive ("D:\").
std::string CurrentRoot() { return std::string(1, dos::CurrentDrive()) + ":\\"; }

// True when the name may not be used in the current drive's root: something of that name, or of the
// extraction record that goes with a WorkDir of that name, exists there, or it is one of this run's
// other names.
bool NameTaken(const std::string& name) {
  return dos::FileExists(CurrentRoot() + name) || dos::FileExists(CurrentRoot() + name + ".rec") ||
         name == ArchiveListName || name == WorkFileListName || name == WorkDirName;
}

// A time name, each after a wait of 1000 ms, taken anew while a file or directory of that name lies
// in the root of the current drive, so that no file of the user's is ever emptied or erased.
std::string MakeUnusedTimeName() {
  std::string name;
  do {
    dos::Delay(1000);
    name = MakeTimeName();
  } while (NameTaken(name));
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
  if (const int status = frame::EnterDirOf(frame::Run.ZipMask); status != 0) DosErrorExit(status);
}

// The usage text, back to the start directory, stop.
[[noreturn]] void UsageExit() {
  for (const char* line : kUsageLines) dos::WriteLn(line);
  dos::ChangeDir(frame::Run.StartDir);
  dos::Halt(frame::StopCode());
}

// The ArchiveList, created empty under a fresh time name in the root of the archives' drive. The
// WorkFileList's name, made before the change of drive, is made anew when it is taken in this root.
// A dry run keeps its selection in memory and makes no names.
void CreateArchiveList() {
  frame::Run.MatchFound = false;
  if (frame::DryRun()) return;
  ArchiveListName = MakeUnusedTimeName();
  if (dos::FileExists(CurrentRoot() + WorkFileListName)) {
    WorkFileListName.clear();
    WorkFileListName = MakeUnusedTimeName();
  }
  const std::string path = CurrentRoot() + ArchiveListName;
  if (const int status = dos::TextCreate(path, ArchiveList); status != 0) DosErrorExit(status);
  ArchiveListPath = path;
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
// True when the WorkDir's name still leads to the directory this run made.
bool WorkDirIsOurs() {
  dos::FileIdentity now;
  return !WorkDirPath.empty() && dos::GetFileIdentity(WorkDirPath, now) == dos::kOk &&
         now.device == WorkDirIdentity.device && now.inode == WorkDirIdentity.inode;
}

// Into the WorkDir: the root of the current drive first, then the WorkDir's name. False when the
// WorkDir cannot be entered or is no longer the one this run made.
bool EnterWorkDir() {
  dos::ChangeDir("\\");
  return dos::ChangeDir(WorkDirName) == 0 && WorkDirIsOurs();
}

// The names in a directory, "." and ".." left out, every entry included (hidden, system, folders).
std::vector<std::string> EntriesOf(const std::string& dir) {
  std::vector<std::string> names;
  dos::DirSearch search;
  dos::SearchEntry entry;
  for (int status = dos::FindFirst(dir + "\\*.*", dos::kAttrAll, search, entry); status == 0;
       status = dos::FindNext(search, entry))
    if (entry.name != "." && entry.name != "..") names.push_back(entry.name);
  return names;
}

void EraseWorkEntry(const std::string& path);

// Erases a folder of the WorkDir with everything in it. RemoveDir looks at the name itself: a
// symbolic link is no directory to it (3), so a link is never followed out of the WorkDir; only a real
// directory that is not empty (5) is entered. A read-only folder is made writable first.
void EraseWorkTree(const std::string& path) {
  if (dos::RemoveDir(path) != dos::kAccessDenied) return;
  uint16_t attr = 0;
  if (dos::GetAttributes(path, attr) == 0 && (attr & dos::kAttrReadOnly))
    dos::SetAttributes(path, attr & ~dos::kAttrReadOnly);
  for (const std::string& name : EntriesOf(path)) EraseWorkEntry(path + "\\" + name);
  dos::RemoveDir(path);
}

// Erases one entry of the WorkDir, whatever it is: a folder with its contents (a private extraction
// directory a killed extractor left, say), a file, a link. An extractor may give a member the
// read-only attribute (lhasa keeps a Unix mode of 0444): the attribute is cleared when the erase is
// refused, since a work file left behind would be zipped into the next archive's ZIP.
void EraseWorkEntry(const std::string& path) {
  // A link goes as a name: the attributes read and set below would be its target's, perhaps a file of
  // the user's outside the WorkDir.
  if (dos::IsSymbolicLink(path)) {
    dos::EraseLink(path);
    return;
  }
  uint16_t attr = 0;
  const bool known = dos::GetAttributes(path, attr) == 0;
  if (known && (attr & dos::kAttrDirectory)) {
    EraseWorkTree(path);
    if (!dos::FileExists(path)) return;
  }
  if (dos::EraseFile(path) == 0 || !known || !(attr & dos::kAttrReadOnly) || (attr & dos::kAttrDirectory))
    return;
  dos::SetAttributes(path, attr & ~dos::kAttrReadOnly);
  dos::EraseFile(path);
}

// Erases the links of the record that point nowhere: the directory search does not show them, so they
// would stay and keep their folders and the WorkDir. Each goes by its own name, and only below real
// folders of the WorkDir, so that nothing outside it is ever reached.
void EraseDanglingLinks() {
  ferry::Record record;
  if (!WorkDirIsOurs() || !RecordMade || !ferry::ReadRecord(RecordPath, record)) return;
  for (const ferry::RecordedFile& entry : record.entries) {
    if (entry.kind != ferry::EntryKind::Link) continue;
    std::string path = WorkDirPath;
    bool belowALink = false;
    for (size_t at = 0;;) {
      const size_t slash = entry.name.find('/', at);
      path += "\\" + entry.name.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
      if (slash == std::string::npos) break;
      belowALink = belowALink || dos::IsSymbolicLink(path);
      at = slash + 1;
    }
    if (!belowALink && !dos::FileExists(path)) dos::EraseLink(path);
  }
}

// Everything in the WorkDir goes, without a word on the screen (ExitCleanup's form).
void EmptyWorkDir() {
  if (!WorkDirIsOurs()) return;
  EraseDanglingLinks();
  for (const std::string& name : EntriesOf(WorkDirPath)) EraseWorkEntry(WorkDirPath + "\\" + name);
}

// True when the WorkDir holds a folder that was not there before the extraction and that the record
// does not list (a backend's stray folder): PKZIP adds only what the record names, flat or as a tree,
// so the files of such a folder would be missing from the ZIP. A link to a folder (the search follows
// it) is no folder here: PKZIP keeps it as a link, and the proof holds it against the record.
bool ExtractionMadeSubdirectory(const std::set<std::string>& before, const ferry::Record& record) {
  dos::DirSearch search;
  dos::SearchEntry entry;
  for (int status = dos::FindFirst(WorkDirPath + "\\*.*", dos::kAttrAll, search, entry); status == 0;
       status = dos::FindNext(search, entry))
    if ((entry.attr & dos::kAttrDirectory) && entry.name != "." && entry.name != ".." &&
        before.count(entry.name) == 0 && !ferry::ListsFolder(record, entry.name) &&
        !dos::IsSymbolicLink(WorkDirPath + "\\" + entry.name))
      return true;
  return false;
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
    EraseDanglingLinks();
    for (const std::string& name : EntriesOf(WorkDirPath)) dos::TextWriteLine(list, WorkDirPath + "\\" + name);
  }
  dos::TextClose(list);
  dos::TextOpenRead(listPath, list);
  Message(kDeletePass);
  if (status == 0) dos::WriteLn("");
  while (dos::TextIsOpen(list) && !dos::TextEof(list) && !dos::BreakPressed()) {
    std::string name;
    if (dos::TextReadLine(list, name) != 0) break;
    dos::WriteLn(dos::VisibleText(name));
    EraseWorkEntry(name);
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
// DOS attributes. The identity of the dated ZIP marks it as this turn's.
Step DressZip(ferry::Turn& turn, const dos::FileStamp& archiveDate, uint16_t archiveAttr) {
  dos::DosFile zip;
  if (dos::OpenFile(turn.zipName, dos::OpenMode::ReadWrite, zip) != 0) return Step::Failed;
  bool dressed = dos::SetFileStamp(zip, archiveDate) == 0;
  turn.zipAsMade = dos::IdentityOfDescriptor(zip.fd);
  turn.zipMade = turn.zipAsMade.valid;
  dos::CloseFile(zip);
  dressed = dos::CopyOwnership(turn.archive, turn.zipName) == 0 && dressed;
  dressed = dos::SetAttributes(turn.zipName, archiveAttr) == 0 && dressed;
  turn.zipDressed = dressed;
  return Step::Done;
}

// PKZIP over the WorkDir into the ZIP name, then the archive's date and attributes on the ZIP. A ZIP
// name that another run or program took meanwhile passes the archive over; a failed PKZIP leaves no
// ZIP of its own (it writes a temporary file and renames it without replacing), so nothing is erased.
Step ZipWorkDir(ferry::Turn& turn, const dos::FileStamp& archiveDate, uint16_t archiveAttr) {
  Message(kFerryPass);
  if (dos::FileExists(turn.zipName)) {
    Message(kZipFromElsewhere + dos::VisibleText(turn.zipName));
    return Step::PassedOver;
  }
  const std::string line = PkzipLine(turn.keepsPaths, turn.zipName, WorkDirName);
  if (const int exec = dos::RunCommand(line, true); exec != 0) ExecStatusExit(exec);
  const uint16_t word = dos::ExitCodeWord();
  if (word != 0) {
    if (dos::FileExists(turn.zipName)) {
      Message(kZipFromElsewhere + dos::VisibleText(turn.zipName));
      return Step::PassedOver;
    }
    if (word == kPkzipNotWritten) Message(kZipDiskFull + dos::VisibleText(turn.zipName));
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

// Erases this turn's ZIP when it may go (its proof failed, or a stop cut the turn short), so that
// the collection is as the turn found it.
void UndoTurnZip() {
  if (ferry::TurnZipMayBeErased(ThisTurn)) dos::EraseFile(ThisTurn.zipName);
  ThisTurn.zipMade = false;
}

// The end of a successful turn: the archive is erased only on proof; otherwise the line that says
// why, the log, and this turn's ZIP goes.
void FinishTurn() {
  ferry::Finding finding;
  const ferry::Proof proof = ferry::ArchiveMayBeErased(ThisTurn, finding);
  if (proof == ferry::Proof::TailFollows) {
    // The ZIP is proven and stays; the archive too, for the bytes after its end that no member holds.
    Message(std::to_string(finding.tailBytes) + kTailKept + dos::VisibleText(ThisTurn.archive));
    ThisTurn.zipMade = false;
    LogFailure(ThisTurn.archive);
    return;
  }
  if (proof == ferry::Proof::Proven) {
    ThisTurn.archiveErased = dos::EraseFile(ThisTurn.archive) == 0;
    if (ThisTurn.archiveErased) return;
    // Both files hold the same: the ZIP stays, and the log tells of the archive beside it.
    Message(kArchiveNotErased + dos::VisibleText(ThisTurn.archive));
    dos::ReportHostFailure();
    ThisTurn.zipMade = false;
    LogFailure(ThisTurn.archive);
    return;
  }
  Message(ProofFailureLine(proof, finding, ThisTurn));
  LogFailure(ThisTurn.archive);
  UndoTurnZip();
}

// The turn's own files go: the extraction record beside the WorkDir.
void EndTurn() {
  if (RecordMade) dos::EraseFile(RecordPath);
  RecordMade = false;
  ThisTurn.open = false;
}

// The extraction: an empty record first (the extractor fills it only when it exists), the extractor
// started directly in the WorkDir, then back into the WorkDir.
int Extract(const Extractor& row, const std::string& archive) {
  dos::TextFile record;
  RecordMade = dos::TextCreate(RecordPath, record) == 0;
  dos::TextClose(record);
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
  if (!ferry::ReadRecord(RecordPath, record)) {
    Message(kNoRecord + dos::VisibleText(archive));
    return Step::Failed;
  }
  ThisTurn.keepsPaths = ferry::KeepsPaths(record);
  ThisTurn.subdirectory = ExtractionMadeSubdirectory(before, record);
  if (!ThisTurn.subdirectory) return Step::Done;
  Message(kSubdirectoryKept + dos::VisibleText(archive));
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
  ThisTurn.recordPath = RecordPath;
  if (dos::FileExists(ThisTurn.zipName)) return;
  uint16_t attr = 0;
  dos::GetAttributes(archive, attr);
  if (attr & (dos::kAttrReadOnly | dos::kAttrHidden | dos::kAttrSystem)) return;
  dos::DosFile file;
  if (dos::OpenFile(archive, dos::OpenMode::ReadWrite, file) != 0) return;
  dos::FileStamp date;
  dos::GetFileStamp(file, date);
  ThisTurn.archiveAtStart = dos::IdentityOfDescriptor(file.fd);
  dos::CloseFile(file);
  const Extractor* row = ExtractorFor(archive);
  if (frame::DryRun()) return ShowPlannedTurn(archive, ThisTurn.zipName, row);

  if (!EnterWorkDir()) WorkDirGoneExit();
  if (row == nullptr || !row->tool->present) return;
  if (row->extraEmptyLine) dos::WriteLn("");
  const std::vector<std::string> left = EntriesOf(WorkDirPath);
  const int word = Extract(*row, archive);
  ThisTurn.extracted = word == 0;
  Step step = ThisTurn.extracted ? Step::Done : Step::Failed;
  if (word == kExtractorDiskFull)
    Message(kExtractDiskFull + WorkDirPath.substr(0, 2) + kExtractDiskFullEnd + dos::VisibleText(archive));
  if (step == Step::Done) step = JudgeExtraction(archive, std::set<std::string>(left.begin(), left.end()));
  if (step == Step::Done) step = ZipWorkDir(ThisTurn, date, attr);
  if (step == Step::Failed) LogFailure(archive);
  DeleteWorkFiles(step == Step::Done ? 0 : 1);
  if (step == Step::Done) FinishTurn();
  EndTurn();
}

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

// After start-up: the WorkDir, the rest of the search, the count, the error log, the pass, the report.
// A dry run makes no WorkDir and no log.
void RunConversion() {
  if (!frame::Run.MatchFound) {
    Message(CountLine());
    return;
  }
  if (!frame::DryRun()) {
    WorkDirName = MakeUnusedTimeName();
    const std::string workDir = CurrentRoot() + WorkDirName;
    if (const int status = dos::MakeDir(workDir); status != 0) DosErrorExit(status);
    WorkDirPath = workDir;
    dos::GetFileIdentity(WorkDirPath, WorkDirIdentity);
    RecordPath = WorkDirPath + ".rec";
  }
  CollectRest();
  dos::TextClose(ArchiveList);
  Message(CountLine());
  if (!frame::DryRun())
    if (const int status = frame::CreateRunLog(); status != 0) DosErrorExit(status);
  ConvertArchives();
  if (!frame::DryRun()) frame::ReportErrorLog();
}

// ---- Exit clean-up --------------------------------------------------------------------------------
// At every end after start-up: a turn that a stop cut short is undone (its ZIP erased when it may
// go), this run's list files, record and WorkDir go with everything in it, the start directory is
// current again, the run's error log is merged, the colour restored. A dry run made nothing.
void ExitCleanup() {
  if (ThisTurn.open) UndoTurnZip();
  if (!WorkFileListPath.empty()) dos::EraseFile(WorkFileListPath);
  dos::TextClose(ArchiveList);
  if (!ArchiveListPath.empty()) dos::EraseFile(ArchiveListPath);
  if (!WorkDirPath.empty()) {
    dos::ChangeDir(WorkDirPath.substr(0, 3));
    EmptyWorkDir();
    if (WorkDirIsOurs()) dos::RemoveDir(WorkDirPath);
  }
  if (RecordMade) dos::EraseFile(RecordPath);
  dos::ChangeDir(frame::Run.StartRoot);
  dos::ChangeDir(frame::Run.StartDir);
  if (!frame::DryRun() && !frame::Run.StartRoot.empty() && dos::FileExists(frame::RunLogName())) {
    frame::MergeErrorLog();
    frame::ReinitScreen();
  }
  dos::RestoreScreenAttribute();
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
  IgnoreDate = dos::ParamStr(2) == kIgnoreDate;
  frame::StartConsole(IgnoreDate ? std::string(kBanner) + kRecurrence : kBanner);
  frame::FindProgramDir();
  frame::EnableBreakChecking();
  if (!frame::DryRun()) WorkFileListName = MakeUnusedTimeName();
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
