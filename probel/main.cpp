// PROBEL: tests every selected ZIP file and, under ZIPKILL, deletes the damaged ones.
#include <cstdint>
#include <string>
#include <vector>

#include "archivers.h"
#include "batch.h"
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
    "  damaged), COMSPEC and PATH. The tester is pkunzip beside PROBEL or on PATH.",
    "  Failed archives are logged in PKERRORS.LOG in the root of the start drive, merged at the end",
    "  into PKERRORS.LOG beside the program (the \"See\" line names it).",
};
const char* const kTesterMissing = "PKUNZIP.EXE not accessible on path...";
// Added to each line of a dry run under ZIPKILL.
const char* const kDryRunKillNote = "  (ZIPKILL: deleted if the test finds it damaged)";

// The tester's return codes that say the archive itself is at fault (a bad CRC or data, a damaged
// or cut-short archive, an archive that is no ZIP). Only these, with a normal end of the tester, let
// ZIPKILL delete it: a tester stopped by Ctrl-C, unable to work, or given bad parameters says nothing
// about the archive.
const std::vector<uint8_t> kArchiveFaultCodes = {1, 2, 3, 51};

bool KillOnFailure = false;

bool ArchiveAtFault(uint16_t exitWord) {
  if ((exitWord >> 8) != 0) return false;
  for (uint8_t code : kArchiveFaultCodes)
    if ((exitWord & 0xFF) == code) return true;
  return false;
}

// Under ZIPKILL an archive that failed its test is deleted after its log line, without a message.
void DeleteFailedArchive(const std::string& entry, uint16_t exitWord) {
  if (KillOnFailure && ArchiveAtFault(exitWord)) dos::EraseFile(entry);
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
  frame::FindProgramDir();
  frame::PrepareScreen();
  frame::CheckDosVersion();
  frame::InstallExitCleanup();
  frame::ReadDateFilter();
  frame::ReadComSpec();
  KillOnFailure = !dos::GetEnv("ZIPKILL").empty();
  if (KillOnFailure) frame::Hooks.dryRunNote = kDryRunKillNote;
  frame::RecordStartDir();
  frame::EnterMaskDir();
  frame::CreateWorkList();
  frame::ListFirstMatch();

  frame::RunBatch(dos::ParamCount() >= 1, kUsage);
}
