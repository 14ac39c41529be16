// FERRY: converts every ARC, LZH, PAK, ZOO and DWC archive that the mask selects into a ZIP file of
// the same base name, with the archive's date, time and attributes, and erases the archive once its
// ZIP is known to hold all of it. Usage: FERRY mask [ignore-date]
#include <cstdio>
#include <string>

#include "archivers.h"
#include "error_log.h"
#include "platform_services.h"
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
// that ExitCleanup never touches a file of the user's.
std::string ArchiveListPath, WorkFileListPath, WorkDirPath;
dos::TextFile ArchiveList;
dos::DirSearch Collection;

// ---- Screen ---------------------------------------------------------------------------------------
// An empty line, then the message.
void Message(const std::string& line) {
  dos::WriteLn("");
  dos::WriteLn(line);
}

// ---- Stops ----------------------------------------------------------------------------------------
// The text for a DOS error code after an empty line, then a stop with exit code 0.
[[noreturn]] void DosErrorExit(int code) {
  const char* text = DosErrorText(code);
  Message(text ? std::string(text) : kDosError + std::to_string(code));
  dos::Halt(0);
}

// The text for a failed start after an empty line, then a stop with exit code 0.
[[noreturn]] void ExecStatusExit(int status) {
  const char* text = ExecStatusText(status);
  Message(text ? std::string(text) : kExecError + std::to_string(status));
  dos::Halt(0);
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

// True when the name may not be used in the current drive's root: something of that name exists
// there, or it is one of this run's other names.
bool NameTaken(const std::string& name) {
  return dos::FileExists(CurrentRoot() + name) || name == ArchiveListName ||
         name == WorkFileListName || name == WorkDirName;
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
  dos::Halt(0);
}

// The current drive and directory become the mask's; a failure stops the program with its DOS error.
void EnterArchivesDir() {
  if (const int status = frame::EnterDirOf(frame::Run.ZipMask); status != 0) DosErrorExit(status);
}

// The usage text, back to the start directory, stop.
[[noreturn]] void UsageExit() {
  for (const char* line : kUsageLines) dos::WriteLn(line);
  dos::ChangeDir(frame::Run.StartDir);
  dos::Halt(0);
}

// The ArchiveList, created empty under a fresh time name in the root of the archives' drive. The
// WorkFileList's name, made before the change of drive, is made anew when it is taken in this root.
void CreateArchiveList() {
  frame::Run.MatchFound = false;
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
      dos::Halt(0);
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
  dos::TextWriteLine(ArchiveList, dos::FullPathName(entry.name));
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

// Into the WorkDir: the root of the current drive first, then the WorkDir's name. False when the
// WorkDir cannot be entered (it was removed meanwhile).
bool EnterWorkDir() {
  dos::ChangeDir("\\");
  return dos::ChangeDir(WorkDirName) == 0;
}

// True when the WorkDir holds a subdirectory. PKZIP adds the WorkDir's files without recursing, so
// the files of a subdirectory would be missing from the ZIP.
bool WorkDirHoldsSubdirectory() {
  dos::DirSearch search;
  dos::SearchEntry entry;
  for (int status = dos::FindFirst(WorkDirPath + "\\*.*", dos::kAttrAll, search, entry); status == 0;
       status = dos::FindNext(search, entry))
    if ((entry.attr & dos::kAttrDirectory) && entry.name != "." && entry.name != "..") return true;
  return false;
}

// Erases one work file. An extractor may give a member the read-only attribute (lhasa keeps a Unix
// mode of 0444): the attribute is cleared first, since a work file left behind would be zipped into
// the next archive's ZIP. An empty subdirectory goes too; anything else is passed over silently.
void EraseWorkFile(const std::string& name) {
  uint16_t attr = 0;
  if (dos::GetAttributes(name, attr) == 0 && (attr & dos::kAttrReadOnly) && !(attr & dos::kAttrDirectory))
    dos::SetAttributes(name, attr & ~dos::kAttrReadOnly);
  if (dos::EraseFile(name) != 0) dos::RemoveDir(name);
}

// Lists every WorkDir entry in the WorkFileList, then erases each listed one, writing its name.
// An entry that cannot be erased (a subdirectory that is not empty) is passed over silently.
void DeleteWorkFiles(int status) {
  dos::TextFile list;
  const std::string listPath = CurrentRoot() + WorkFileListName;
  dos::TextCreate(listPath, list);
  WorkFileListPath = listPath;
  EnterWorkDir();
  // The WorkDir is searched by its full path: were it gone, the current directory would be the
  // root, whose files must never be taken for work files.
  dos::DirSearch search;
  dos::SearchEntry entry;
  for (int found = dos::FindFirst(WorkDirPath + "\\*.*", dos::kAttrAll, search, entry); found == 0;
       found = dos::FindNext(search, entry))
    if (entry.name != "." && entry.name != "..") dos::TextWriteLine(list, WorkDirPath + "\\" + entry.name);
  dos::TextClose(list);
  dos::TextOpenRead(listPath, list);
  Message(kDeletePass);
  if (status == 0) dos::WriteLn("");
  while (dos::TextIsOpen(list) && !dos::TextEof(list) && !dos::BreakPressed()) {
    std::string name;
    if (dos::TextReadLine(list, name) != 0) break;
    dos::WriteLn(name);
    EraseWorkFile(name);
  }
  dos::TextClose(list);
  if (!dos::TextEof(ArchiveList)) dos::ChangeDir(dos::DirectoryPart(frame::Run.ZipMask));
}

// PKZIP over the WorkDir into the ZIP name, then the archive's date and attributes on the ZIP. The
// result is 0 only when PKZIP, passed on by the command processor, ended with exit code 0 and the
// ZIP file is there; a ZIP that a failed PKZIP left behind is erased (none existed before this
// turn) and never dated.
int ZipWorkDir(const std::string& zipName, const dos::FileStamp& archiveDate, uint16_t archiveAttr) {
  Message(kFerryPass);
  const std::string line = archivers::PkzipAddLine(Pkzip.path, ZipOption, zipName, WorkDirName);
  if (const int exec = dos::RunCommand(line, true); exec != 0) ExecStatusExit(exec);
  if (dos::ExitCodeWord() != 0) {
    dos::EraseFile(zipName);
    return 1;
  }
  dos::DosFile zip;
  if (dos::OpenFile(zipName, dos::OpenMode::ReadWrite, zip) != 0) return 1;
  dos::SetFileStamp(zip, archiveDate);
  dos::CloseFile(zip);
  dos::SetAttributes(zipName, archiveAttr);
  return 0;
}

// One turn: extract the archive into the WorkDir, zip it, date the ZIP, erase the work files, and
// erase the archive when all went well. An archive passed over stays and is not logged.
void ConvertOne(const std::string& archive) {
  const std::string zipName = ZipNameOf(archive);
  if (dos::FileExists(zipName)) return;
  uint16_t attr = 0;
  dos::GetAttributes(archive, attr);
  if (attr & (dos::kAttrReadOnly | dos::kAttrHidden | dos::kAttrSystem)) return;
  dos::DosFile file;
  if (dos::OpenFile(archive, dos::OpenMode::ReadWrite, file) != 0) return;
  dos::FileStamp date;
  dos::GetFileStamp(file, date);
  dos::CloseFile(file);

  if (!EnterWorkDir()) return;
  const Extractor* row = ExtractorFor(archive);
  if (row == nullptr || !row->tool->present) return;
  if (row->extraEmptyLine) dos::WriteLn("");
  const int exec = dos::RunCommand(row->line(row->tool->path, archive), false);
  EnterWorkDir();
  if (exec != 0) ExecStatusExit(exec);
  int status = dos::ExitCodeWord();
  if (status == 0 && WorkDirHoldsSubdirectory()) status = 1;
  if (status == 0) status = ZipWorkDir(zipName, date, attr);
  if (status != 0) frame::LogFailedArchive(archive);
  DeleteWorkFiles(status);
  if (status == 0) dos::EraseFile(archive);
}

// The conversion pass over the ArchiveList.
void ConvertArchives() {
  dos::TextOpenRead(ArchiveListPath, ArchiveList);
  while (dos::TextIsOpen(ArchiveList) && !dos::TextEof(ArchiveList) && !dos::BreakPressed()) {
    Message(kCollectionPass);
    std::string archive;
    if (dos::TextReadLine(ArchiveList, archive) != 0) break;
    Message(kNextFile + archive);
    ConvertOne(archive);
  }
  dos::TextClose(ArchiveList);
}

// After start-up: the WorkDir, the rest of the search, the count, the error log, the pass, the report.
void RunConversion() {
  if (!frame::Run.MatchFound) {
    Message(CountLine());
    return;
  }
  WorkDirName = MakeUnusedTimeName();
  const std::string workDir = CurrentRoot() + WorkDirName;
  if (const int status = dos::MakeDir(workDir); status != 0) DosErrorExit(status);
  WorkDirPath = workDir;
  CollectRest();
  dos::TextClose(ArchiveList);
  Message(CountLine());
  if (const int status = frame::CreateRunLog(); status != 0) DosErrorExit(status);
  ConvertArchives();
  frame::ReportErrorLog();
}

// ---- Exit clean-up --------------------------------------------------------------------------------
// At every end after start-up: this run's list files and WorkDir go (a WorkDir that still holds files
// stays), the start directory is current again, the run's error log is merged, the colour restored.
void ExitCleanup() {
  if (!WorkFileListPath.empty()) dos::EraseFile(WorkFileListPath);
  dos::TextClose(ArchiveList);
  if (!ArchiveListPath.empty()) dos::EraseFile(ArchiveListPath);
  if (!WorkDirPath.empty()) {
    dos::ChangeDir(WorkDirPath.substr(0, 3));
    dos::RemoveDir(WorkDirPath);
  }
  dos::ChangeDir(frame::Run.StartRoot);
  dos::ChangeDir(frame::Run.StartDir);
  if (!frame::Run.StartRoot.empty() && dos::FileExists(frame::RunLogName())) {
    frame::MergeErrorLog();
    frame::ReinitScreen();
  }
  dos::RestoreScreenAttribute();
}

}  // namespace

int main(int argc, char** argv) {
  dos::InitPlatform(argc, argv);
  IgnoreDate = dos::ParamStr(2) == kIgnoreDate;
  frame::StartConsole(IgnoreDate ? std::string(kBanner) + kRecurrence : kBanner);
  frame::FindProgramDir();
  frame::EnableBreakChecking();
  WorkFileListName = MakeUnusedTimeName();
  frame::ReadDateFilterValue(IgnoreDate);
  ReadCompression();
  frame::WriteModeMessage();
  frame::ReinitScreen();
  dos::InstallExitProc(ExitCleanup);

  const bool haveMask = dos::ParamCount() > 0;
  if (haveMask) frame::Run.ZipMask = dos::FullPathName(dos::NormalizeSlashes(dos::ParamStr(1)));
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
  dos::Halt(0);
}
