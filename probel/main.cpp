// PROBEL: tests every selected ZIP file and, under ZIPKILL, deletes the damaged ones.
#include <cstdint>
#include <string>
#include <vector>

#include "archivers.h"
#include "batch.h"
#include "fixity.h"
#include "info_options.h"
#include "platform_services.h"
#include "run_mode.h"
#include "startup.h"

namespace {

const char* const kBanner = "PROBEL version 3.01 - PKZ101.EXE utility";
const std::vector<std::string> kUsage = {
    "", "Usage:", "", "PROBEL file", "", "Where file is desired ZIP", "", "Ex: * , A* , AB*  etc...",
};
// The Linux section of --help; the frame's lines on the drive map, run modes and exit codes follow.
const std::vector<std::string> kLinuxLines = {
    "On Linux:",
    "  Reads ZIPTIME (YYYYMMDD or ARCHIVE), ZIPKILL (any value: delete an archive the test finds",
    "  damaged, shown as \"Deleted: NAME\"; one changed or replaced during its test is kept),",
    "  COMSPEC and PATH. The tester is pkunzip beside PROBEL or on PATH.",
    "  Failed archives are logged in PKERRORS.LOG in the root of the start drive, merged at the end",
    "  into PKERRORS.LOG beside the program (the \"See\" line names it).",    "  Each archive gets a JSON line in MORVANE-JOURNAL.jsonl beside the program (MORVANE_JOURNAL:",
    "  another file); a closing line on standard error counts the run and names the journal.",
};
const char* const kTesterMissing = "PKUNZIP.EXE not accessible on path...";
// Standard error, when the shell gave more than the mask (an unquoted mask it expanded).
const char* const kExtraWords = " more word(s) after the mask not used: quote the mask so that the shell does not expand it (probel '*')";
// Added to each line of a dry run under ZIPKILL.
const char* const kDryRunKillNote = "  (ZIPKILL: deleted if the test finds it damaged)";
// The screen lines of a ZIPKILL deletion, each followed by the archive's DOS path.
const char* const kDeleted = "Deleted: ";
const char* const kNotDeleted = "Could not delete, kept: ";
const char* const kChangedDuringTest = "Archive changed or replaced during its test, kept: ";

// The tester's return codes that say the archive itself is at fault (a bad CRC or data, a damaged
// or cut-short archive, an archive that is no ZIP). Only these, with a normal end of the tester, let
// ZIPKILL delete it: a tester stopped by Ctrl-C, unable to work, or given bad parameters says nothing
// about the archive.
const std::vector<uint8_t> kArchiveFaultCodes = {1, 2, 3, 51};

bool KillOnFailure = false;

bool IsArchiveFaultCode(uint8_t code) {
  for (uint8_t fault : kArchiveFaultCodes)
    if (code == fault) return true;
  return false;
}

// What becomes of an archive that failed its test.
enum class Fate { Keep, KeepChanged, Delete };

// The deletion decision, every condition in order; the archive is deleted only when all hold.
Fate FateOfFailedArchive(const std::string& entry, uint16_t exitWord, const dos::FileIdentity& tested) {
  // The user asked for deletions: without ZIPKILL a failed archive is only logged.
  if (!KillOnFailure) return Fate::Keep;
  // The tester ended by itself: one stopped by a signal (a Ctrl-C, a time limit) has no verdict.
  if ((exitWord >> 8) != 0) return Fate::Keep;
  // Its code says the archive itself is at fault; any other code (cannot work, bad parameters, not a
  // ZIP file, readable despite damage) says nothing against the archive, or not enough to lose it.
  if (!IsArchiveFaultCode(uint8_t(exitWord & 0xFF))) return Fate::Keep;
  // No Ctrl-Break: after one the run stops, and nothing is deleted on the way out.
  if (dos::BreakPressed()) return Fate::Keep;
  // The name still reaches the very file that was tested, unchanged since it was opened before the
  // test: a file renamed over it or written meanwhile is not the one the verdict is about.
  dos::FileIdentity now;
  if (dos::GetFileIdentity(entry, now) != dos::kOk || !dos::SameFileUnchanged(tested, now))
    return Fate::KeepChanged;
  return Fate::Delete;
}

// The journal's reason for a kept archive: the tester's, then why PROBEL kept it.
std::string KeptReason(const std::string& toolReason, const std::string& line) {
  const std::string why = line.substr(0, line.size() - 2);  // without ": "
  return toolReason.empty() ? why : toolReason + "; " + why;
}

// Under ZIPKILL an archive whose test found it damaged is deleted after its log line, and the screen
// says so; one kept by the decision above, or that cannot be erased, is named with the reason. The
// journal has the deleted archive's size and SHA-256, taken right before the deletion.
void DeleteFailedArchive(const std::string& entry, uint16_t exitWord, const dos::FileIdentity& tested,
                         frame::JournalEntry& journal) {
  Fate fate = FateOfFailedArchive(entry, exitWord, tested);
  if (fate == Fate::Keep) return;
  // The fixity is taken right before the deletion, and the file must still be the tested one after it.
  dos::Fixity before;
  if (fate == Fate::Delete) {
    before = dos::FixityOfFile(entry);
    dos::FileIdentity now;
    if (dos::GetFileIdentity(entry, now) != dos::kOk || !dos::SameFileUnchanged(tested, now))
      fate = Fate::KeepChanged;
  }
  const std::string name = dos::VisibleText(dos::FullPathName(entry));
  if (fate == Fate::KeepChanged) {
    journal.reason = KeptReason(journal.reason, kChangedDuringTest);
    dos::WriteLn(kChangedDuringTest + name);
    return;
  }
  if (dos::EraseFile(entry) == dos::kOk) {
    journal.action = "deleted";
    journal.before = before;
    dos::WriteLn(kDeleted + name);
  } else {
    journal.reason = KeptReason(journal.reason, kNotDeleted);
    dos::WriteLn(kNotDeleted + name);
    dos::ReportHostFailure();
  }
}

frame::BatchHooks ProbelHooks() {
  frame::BatchHooks hooks;
  hooks.toolNames = {"PKUNZIP.EXE", "PKXZIP.EXE"};
  hooks.toolMissingLine = kTesterMissing;
  hooks.excludedNames = {"PKERRORS.ZIP", "ZIPSTODO.ZIP"};
  hooks.bareNamesInArchiveMode = true;
  hooks.commandLine = archivers::TesterLine;
  hooks.useCommandProcessor = false;
  hooks.keepDateAndAttributes = false;
  hooks.checkResults = true;
  hooks.afterFailure = DeleteFailedArchive;
  hooks.errorLog = true;
  hooks.cleanup = frame::CleanupForm::Full;
  return hooks;
}

}  // namespace

int main(int argc, char** argv) {
  dos::AnswerProgramOptions(argc, argv, {kBanner, kUsage, frame::LinuxHelp(kLinuxLines)});
  dos::InitPlatform(argc, argv);
  frame::Hooks = ProbelHooks();

  frame::StartConsole(kBanner);
  if (dos::ParamCount() > 1) dos::WriteErrorLine(std::to_string(dos::ParamCount() - 1) + kExtraWords);
  frame::FindProgramDir();
  frame::PrepareScreen();
  frame::CheckDosVersion();
  frame::InstallExitCleanup();
  frame::ReadDateFilter();
  frame::ReadComSpec();
  KillOnFailure = !dos::GetEnv("ZIPKILL").empty();
  if (KillOnFailure) {
    frame::Hooks.dryRunNote = kDryRunKillNote;
    // Under ZIPKILL a failed archive that is not deleted was kept on purpose.
    frame::Hooks.failedAction = "kept";
  }
  frame::RecordStartDir();
  frame::EnterMaskDir();
  frame::CreateWorkList();
  frame::ListFirstMatch();

  frame::RunBatch(dos::ParamCount() >= 1, kUsage);
}
