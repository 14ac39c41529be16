// PRUNEL: removes the named members from every ZIP file the mask selects, through PKZIP's delete
// switch, and gives each archive back its date, time and attributes. Archives PKZIP fails on are
// noted in the error log.
#include <string>
#include <vector>

#include "archivers.h"
#include "batch.h"
#include "info_options.h"
#include "member_list.h"
#include "platform_services.h"
#include "run_mode.h"
#include "startup.h"

namespace {

// ---- Texts ----------------------------------------------------------------------------------------
const std::string kBanner = "PRUNEL version 3.01 - PKZ101.EXE utility";
const std::string kRefusedWarning = "WARNING do not use *.* etc...";
const std::string kPkzipMissing = "PKZIP not accessible on path...";
const std::vector<std::string> kUsage = {
    "",
    "Usage:",
    "",
    "PRUNEL file file_to_delete",
    "",
    "Where file is desired ZIP",
    "",
    "Ex: * , A* , AB*  etc...",
    "",
    "Where file_to_delete is desired file/s to remove from ZIP",
    "",
    "Ex: *.bak command.com autoexec.bat etc...",
    "",
    "WARNING - do not use *.* - ????????.??? - *.??? etc...",
};
// The Linux section of --help; the frame's lines on the drive map, run modes and exit codes follow.
const std::vector<std::string> kLinuxLines = {
    "On Linux:",
    "  Reads ZIPTIME (YYYYMMDD or ARCHIVE), COMSPEC and PATH. The tool is pkzip beside PRUNEL or on",
    "  PATH; each archive keeps its date and attributes.",
    "  Failed archives are logged in PKERRORS.LOG in the root of the start drive, merged at the end",
    "  into PKERRORS.LOG beside the program (the \"See\" line names it).",    "  Each archive gets a JSON line in MORVANE-JOURNAL.jsonl beside the program (MORVANE_JOURNAL:",
    "  another file); a closing line on standard error counts the run and names the journal.",
};

const std::string kPkzip = "PKZIP.EXE";
// PKZIP's exit code when no member matched: the archive is passed over.
constexpr int kPkzipNothingToDo = 12;
const std::vector<std::string> kExcluded = {"PKERRORS.ZIP", "ZIPSTODO.ZIP"};

// The member words after the archive on every PKZIP line: one blank, then each word behind a blank.
std::string MemberList;

// Builds MemberList from parameters 2 on; a refused word stops the program before anything is made.
void ReadMemberList() {
  MemberList.assign(1, ' ');
  for (int i = 2; i <= dos::ParamCount(); ++i) {
    const std::string word = dos::ParamStr(i);
    if (prunel::RefusedMember(word)) {
      dos::WriteLn("");
      dos::WriteLn(kRefusedWarning);
      dos::Halt(frame::StopCode());
    }
    MemberList = prunel::AddMember(MemberList, word);
  }
}

void SetHooks() {
  frame::Hooks.toolNames = {kPkzip};
  frame::Hooks.toolMissingLine = kPkzipMissing;
  frame::Hooks.excludedNames = kExcluded;
  frame::Hooks.commandLine = [](const std::string& toolPath, const std::string& entry) {
    return archivers::PkzipDeleteLine(toolPath, entry, MemberList);
  };
  frame::Hooks.useCommandProcessor = false;
  frame::Hooks.keepDateAndAttributes = true;
  frame::Hooks.checkResults = true;
  frame::Hooks.fixityAroundTool = true;
  frame::Hooks.nothingToDoCode = kPkzipNothingToDo;
  frame::Hooks.emptyLineAfterArchive = false;
  frame::Hooks.errorLog = true;
  frame::Hooks.cleanup = frame::CleanupForm::Full;
}

}  // namespace

int main(int argc, char** argv) {
  dos::AnswerProgramOptions(argc, argv, {kBanner, kUsage, frame::LinuxHelp(kLinuxLines)});
  dos::InitPlatform(argc, argv);
  SetHooks();

  frame::StartConsole(kBanner);
  frame::FindProgramDir();
  frame::PrepareScreen();
  frame::CheckDosVersion();
  ReadMemberList();
  frame::InstallExitCleanup();
  frame::ReadComSpec();
  frame::ReadDateFilter();
  frame::RecordStartDir();
  frame::EnterMaskDir();
  frame::CreateWorkList();
  frame::ListFirstMatch();

  const bool usageOk = MemberList.size() > 1 && dos::ParamCount() >= 2;
  frame::RunBatch(usageOk, kUsage);
}
