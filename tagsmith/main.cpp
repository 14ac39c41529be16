// TAGSMITH: writes one comment into every ZIP file the mask selects. The comment is made once, in
// \comment.$$$ on the mask's drive, from the words after the mask or as a copy of the file named by
// TAGSMITH; PKZIP reads it as standard input through the command processor for each archive, and
// each archive gets its date, time and attributes back.
#include <string>
#include <vector>

#include "archivers.h"
#include "batch.h"
#include "cp437.h"
#include "info_options.h"
#include "platform_services.h"
#include "run_mode.h"
#include "startup.h"

namespace {

// ---- Texts ----------------------------------------------------------------------------------------
const std::string kBanner = "TAGSMITH version 3.01 - PKZ101.EXE utility";
const std::string kPkzipMissing = "PKZIP not accessible on path...";
const std::vector<std::string> kUsage = {
    "",
    "Usage follows",
    "",
    "TAGSMITH file string",
    "",
    "Where file is desired ZIP file",
    "",
    "Example: TAGSMITH   *",
    "         TAGSMITH  A*",
    "         TAGSMITH AB*",
    "",
    "Where string is desired comment to add to all ZIP files",
    "",
    "Example: TAGSMITH * Home Computer - 555-123-4567",
    "",
    "See TAGSMITH --help for environment SETting options",
};
// The Linux section of --help; the frame's lines on the drive map, run modes and exit codes follow.
const std::vector<std::string> kLinuxLines = {
    "On Linux:",
    "  Reads ZIPTIME (YYYYMMDD or ARCHIVE), TAGSMITH (a file holding the comment), ZIPLINE (1: no",
    "  empty lines before the words), COMSPEC and PATH. The tool is pkzip beside TAGSMITH or on PATH;",
    "  each archive keeps its date and attributes. The comment is made in \\comment.$$$ in the root of",
    "  the mask's drive and removed at the end. No log.",
    "  In a UTF-8 locale (LC_ALL, LC_CTYPE or LANG) the words are stored in the PC's character set",
    "  (code page 437, as LARKSPUR reads and writes comments) when it has every one of their",
    "  characters, else as given. A TAGSMITH file is copied byte for byte.",    "  Each archive gets a JSON line in MORVANE-JOURNAL.jsonl beside the program (MORVANE_JOURNAL:",
    "  another file); a closing line on standard error counts the run and names the journal.",
};
// "Comment file " + name + " not accessable"
const std::string kCommentFileLead = "Comment file ";
const std::string kCommentFileTail = " not accessable";

const std::string kPkzip = "PKZIP.EXE";
const std::vector<std::string> kExcluded = {"COMMENT.ZIP", "ZIPSTODO.ZIP"};
// The comment as PKZIP reads it, in the root of the mask's drive.
const std::string kCommentFile = "\\comment.$$$";

// ---- Settings of the run ----------------------------------------------------------------------------
std::string CommentSource;  // TAGSMITH: a text file holding the comment; the words are ignored then
std::string LineSetting;    // ZIPLINE: "1" leaves out the two empty lines before the words

void ReadCommentVariables() {
  CommentSource = dos::GetEnv("TAGSMITH");
  if (CommentSource.empty()) LineSetting = dos::GetEnv("ZIPLINE");
}

// The words as the comment stores them: typed in a UTF-8 locale, in the PC's character set when it
// has every character, so that LARKSPUR and the DOS tools show them as typed; else as given.
std::string StoredWords(const std::string& words) {
  if (!cp437::Utf8Locale()) return words;
  const auto pc = cp437::FromUtf8(words);
  return pc ? *pc : words;
}

// The comment made from the words: two empty lines unless ZIPLINE is 1, then parameters 2 on joined
// by one blank (each parameter keeps its own characters), or one empty line when there are none.
dos::IoResult WriteCommentFromWords() {
  dos::TextFile file;
  dos::IoResult status = dos::TextCreate(kCommentFile, file);
  if (status != dos::kOk) return status;
  if (LineSetting != "1") {
    dos::TextWriteLine(file, "");
    dos::TextWriteLine(file, "");
  }
  std::string words;
  for (int i = 2; i <= dos::ParamCount(); ++i) {
    if (i > 2) words += " ";
    words += dos::ParamStr(i);
  }
  dos::TextWriteLine(file, StoredWords(words));
  return dos::TextClose(file);
}

// Makes \comment.$$$, from the TAGSMITH file or from the words; a TAGSMITH file that cannot be
// opened stops the program, and so does a comment file that cannot be made, so that no archive
// gets a comment left by an earlier run. A dry run makes nothing: it shows the copy it would run.
void PrepareComment() {
  if (!CommentSource.empty()) {
    const std::string source = frame::UserPathOrStop(CommentSource);
    dos::TextFile file;
    if (dos::TextOpenRead(source, file) != dos::kOk) {
      dos::WriteLn("");
      dos::WriteLn(kCommentFileLead + CommentSource + kCommentFileTail);
      dos::ReportHostFailure();
      dos::Halt(frame::StopCode());
    }
    dos::TextClose(file);
    // A dry run shows the copy and makes no comment file.
    if (frame::DryRun()) {
      frame::WriteWouldRun(archivers::CopyCommentLine(frame::ShownProgramPath(frame::Run.ComSpecPath), source));
      return;
    }
    // A comment file left by an earlier run must not stand in for a copy that fails.
    const dos::IoResult erased = dos::EraseFile(kCommentFile);
    if (erased != dos::kOk && erased != dos::kFileNotFound) frame::ReportExecStatus(erased);
    frame::Hooks.commentFile = kCommentFile;
    dos::RunCommand(archivers::CopyCommentLine(frame::Run.ComSpecPath, source), true);
    frame::ReinitScreen();
    return;
  }
  if (frame::DryRun()) return;
  frame::Hooks.commentFile = kCommentFile;
  const dos::IoResult status = WriteCommentFromWords();
  if (status != dos::kOk) frame::ReportExecStatus(status);
}

void SetHooks() {
  frame::Hooks.toolNames = {kPkzip};
  frame::Hooks.toolMissingLine = kPkzipMissing;
  frame::Hooks.excludedNames = kExcluded;
  frame::Hooks.commandLine = [](const std::string& toolPath, const std::string& entry) {
    return archivers::PkzipCommentLine(toolPath, entry, kCommentFile);
  };
  frame::Hooks.useCommandProcessor = true;
  frame::Hooks.keepDateAndAttributes = true;
  frame::Hooks.checkResults = false;
  frame::Hooks.fixityAroundTool = true;
  frame::Hooks.emptyLineAfterArchive = true;
  frame::Hooks.errorLog = false;
  frame::Hooks.cleanup = frame::CleanupForm::Reduced;
  // The comment file is named here only once this run makes it, so a stop before that leaves a
  // file of that name alone.
  frame::Hooks.commentFile.clear();
}

}  // namespace

int main(int argc, char** argv) {
  dos::AnswerProgramOptions(argc, argv, {kBanner, kUsage, frame::LinuxHelp(kLinuxLines)});
  dos::InitPlatform(argc, argv);
  SetHooks();

  frame::StartConsole(kBanner);
  // The journal lies beside the program.
  frame::FindProgramDir();
  frame::EnableBreakChecking();
  frame::ReadDateFilterValue();
  ReadCommentVariables();
  frame::ReadComSpec();
  frame::WriteModeMessage();
  frame::ReinitScreen();
  frame::CheckDosVersion();
  frame::InstallExitCleanup();
  frame::RecordStartDir();
  frame::EnterMaskDir();
  // The work list is made, and held for this run, before the comment file: a second run on this
  // drive is then refused before it can replace the comment file the first run is using.
  frame::CreateWorkList();
  PrepareComment();
  frame::ListFirstMatch();

  frame::RunBatch(dos::ParamCount() >= 1, kUsage);
}
