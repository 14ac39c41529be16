// LARKSPUR: a full-screen editor for the comment of one ZIP file. The comment is typed into a framed
// memo; F2 writes it into the archive, F3 shows the archive's comment, F4 picks the archive, F5 the
// drive, F1 is help, Esc ends.
#include "drives.h"
#include "environment.h"
#include "files.h"
#include "help.h"
#include "help_data.h"
#include "info_options.h"
#include "larkspur.h"
#include "memo_view.h"
#include "platform_services.h"
#include "process.h"
#include "screen.h"

namespace larkspur {

// Runs the editor from start to exit. Main takes over the terminal, installs the cleanup, fills
// Editor with the archive name, the PKZIP path and the start comment, and draws the frame. Then it
// loops: the memo editor handles typing and returns a command code, which RunCommandLoop carries
// out. Editor is the state shared with the command functions, so it is filled before the loop
// starts. Start-up errors and the normal end both leave through dos::Halt, which runs
// EditorCleanup once that is installed.
EditorState Editor;

namespace {

// ---- Texts ----------------------------------------------------------------------------------------
const std::string kKeyLine = " Esc-Quit, F1-Help, F2-Add, F3-View, F4-File, F5-Drive ";
const std::string kTitle = " [ MORVANE - LARKSPUR v4.00 - PKZ101.EXE ] ";
// Indexed by the code passed to StartupError; the empty entry 0 lets codes start at 1. A new
// message also needs the upper bound 7 in StartupError raised.
const char* const kStartupMessages[] = {
    "",
    "COMMAND.COM not accessable",
    "PKZIP.EXE not accessable",
    "Unable to create temporary comment file",
    "ZIP file name not specified",
    "ZIP file name not found",
    "SET LARKSPUR file not found",
    "Dos error",
};
const std::string kNoTerminal = "LARKSPUR needs a terminal it can draw on (check TERM).";
// The second line names the value of TERM in place of %s.
const std::string kNoCursorAddressing[] = {
    "LARKSPUR needs a terminal that can place its cursor anywhere on the screen;",
    "TERM=%s names one that cannot. Set TERM to the terminal's own type,",
    "for example TERM=xterm-256color.",
};
const std::string kPkzipName = "pkzip.exe";
const std::string kCommentVariable = "LARKSPUR";
const std::string kNoColourVariable = "NO_COLOR";
const std::string kTerminalVariable = "TERM";

// --help and --version.
const dos::InfoText kInfo = {
    "LARKSPUR v4.00 - PKZ101.EXE",
    {
        "Usage: LARKSPUR [ZIPFILE]",
        "Edits the comment of ZIPFILE (its extension becomes .zip) in a framed memo.",
        "Keys: Esc quit, F1 help, F2 write the memo into the ZIP file as its comment,",
        "      F3 show the ZIP file's comment, F4 pick the ZIP file, F5 pick the drive.",
    },
    {
        "On Linux:",
        "  LARKSPUR=FILE   the memo's start text: at most 943 bytes, each line end",
        "                  counted as CR LF (LF line ends load as CR LF); unset: empty.",
        "                  FILE (and ZIPFILE) may be a Linux path inside a mapped drive",
        "  TERM            the terminal's type; it must place the cursor (not dumb)",
        "  LANG, LC_ALL    a UTF-8 locale shows the PC's characters, others line drawing",
        "  NO_COLOR        set and not empty: no colours, as on a monochrome screen",
        "  MORVANE_DRIVES  the drive map, LETTER=DIR;... (unset: C=/)",
        "  COMSPEC         the command processor of F2 and F3 (unset: command beside it)",
        "  PATH            pkzip is looked for beside larkspur, then in PATH",
        "  Work files: \\comment1.$$$, \\comment2.$$$, \\comment4.$$$ in the drive's root",
        "  -h, -? or /? gives this help; another ZIPFILE that begins with - and names no",
        "  file is refused with the usage.",
        "  Exit status: 0 for every end LARKSPUR makes itself, start-up errors included",
        "  (2 for a refused option when MORVANE_EXIT_STATUS=1); 255 after SIGINT, SIGTERM",
        "  or SIGHUP, or when the terminal goes away.",
    },
};

// ---- Commands -------------------------------------------------------------------------------------
constexpr int kCmdQuit = memoview::kCmdQuit;
// In the order of the keys F1 to F5 and without gaps: Main computes each key from its code, so 38
// becomes kF1 + 3, which is F4.
constexpr int kCmdHelp = 35, kCmdAdd = 36, kCmdView = 37, kCmdFile = 38, kCmdDrive = 39;

// ---- The screen -----------------------------------------------------------------------------------
constexpr int kFrameLeft = 3, kFrameTop = 1, kFrameRight = 78, kFrameBottom = 14;
constexpr display::Attr kFrameAttr = 0x70;
// In field order: 12 lines, 75 characters, margin 74, tab size 8, 946 bytes, word wrap on,
// auto-indent off. The frame leaves 12 rows (2 to 13) and 74 columns (4 to 77), so the view
// scrolls sideways once the cursor stands past the 74th character.
constexpr memo::Settings kMemoSettings = {12, 75, 74, 8, 946, true, false};
// Colour and mono attributes of the memo text, its control characters and its status line.
constexpr display::Attr kMemoText[2] = {0x1B, 0x07};
constexpr display::Attr kMemoControl[2] = {0x1C, 0x0F};
constexpr display::Attr kMemoStatus[2] = {0x0F, 0x03};
constexpr int kStatusRow = 15;

// ---- Help -----------------------------------------------------------------------------------------
constexpr help::Colours kHelpColours = {0x0F, 0x03, 0x0E, 0x0F, 0x01, 0x05, 0x70, 0x70};

memoview::View MemoView;
// A start-up error's message: the clearing of the screen takes it away, so it is written again on
// the terminal's own screen once the full screen has been left.
std::string LeavingMessage;

// Exit procedure for each Halt after its installation. The two messages must come after Close,
// because text written earlier would vanish with the full screen.
void EditorCleanup() {
  dos::EraseFile(kCommentFile1);
  dos::EraseFile(kCommentFile2);
  dos::EraseFile(kCommentFile4);
  display::ClearRect(1, 1, 80, 25, display::kStartAttr);
  display::Refresh();
  display::Close();
  if (!LeavingMessage.empty()) dos::WriteLn(LeavingMessage);
  if (!Editor.LeavingNote.empty()) dos::WriteErrorLine(dos::VisibleText(Editor.LeavingNote));
}

// Takes over the terminal, or ends the program (code 0) with a line that says what it lacks.
void OpenScreen() {
  const bool coloursWanted = dos::GetEnv(kNoColourVariable).empty();
  switch (display::Open(coloursWanted)) {
    case display::OpenResult::kOpened:
      return;
    case display::OpenResult::kNoCursorAddressing: {
      for (std::string line : kNoCursorAddressing) {
        const size_t value = line.find("%s");
        if (value != std::string::npos)
          line.replace(value, 2, dos::VisibleText(dos::GetEnv(kTerminalVariable)));
        dos::WriteLn(line);
      }
      // The cleanup is not installed yet, so it does not run for this exit. Halt does not return,
      // so the next case is not entered.
      dos::Halt(0);
    }
    case display::OpenResult::kNoTerminal:
      dos::WriteLn(kNoTerminal);
      dos::Halt(0);
  }
}

// Parameter 1, with its extension forced to zip, as a full path; the file is not looked for.
void ReadZipName() {
  const std::string parameter = dos::ParamStr(1);
  // Leaves ZipName empty, which makes F2 and F3 do nothing until F4 has picked a file.
  if (parameter.empty()) return;
  const auto name = dos::DosPathOfUserPath(parameter);
  if (!name) {
    // Set before StartupError, which does not return; EditorCleanup writes it to standard error.
    Editor.LeavingNote = dos::OutsideDrivesLine(parameter);
    StartupError(5);
  }
  Editor.ZipName = dos::FullPathName(dos::ForceExtension(*name, "zip"));
}

void DrawEditorScreen() {
  const int mono = Editor.MonoScreen ? 1 : 0;
  // Needs MemoBuffer loaded. It replaces the memo's text and puts the cursor at the start, so it
  // runs once, before the loop.
  memo::SetUp(Editor.CommentMemo, kMemoSettings, true, Editor.MemoBuffer);
  MemoView.left = kFrameLeft + 1;
  MemoView.top = kFrameTop + 1;
  MemoView.right = kFrameRight - 1;
  MemoView.bottom = kFrameBottom - 1;
  MemoView.text = kMemoText[mono];
  MemoView.control = kMemoControl[mono];
  MemoView.status = kMemoStatus[mono];
  MemoView.statusCol = 1;
  MemoView.statusRow = kStatusRow;
  display::DrawFrame(kFrameLeft, kFrameTop, kFrameRight, kFrameBottom, kFrameAttr, kFrameAttr, kKeyLine);
  display::WriteCentred(kFrameBottom, kTitle, kFrameAttr);
}

void ShowHelpTopics() {
  display::HideCursor();
  help::Help help;
  if (help::OpenHelp(help, HelpData, 6, 2, 22, kHelpColours)) {
    const int topic = help::ChooseTopic(help, 32, 4, 10);
    // Leaving the list gives 0 and skips the text. Either way the help is closed, and leaving a
    // topic returns to the memo, not to the list.
    if (topic != 0) help::ShowTopic(help, topic);
    help::CloseHelp(help);
  }
  display::NormalCursor();
}

void RunCommandLoop() {
  do {
    Editor.EditCommand = memoview::Edit(Editor.CommentMemo, MemoView);
    switch (Editor.EditCommand) {
      case kCmdHelp: ShowHelpTopics(); break;
      case kCmdAdd: if (!Editor.ZipName.empty()) AddComment(); break;
      case kCmdView: if (!Editor.ZipName.empty()) ViewComment(); break;
      case kCmdFile: PickZipFile(); break;
      case kCmdDrive: PickDrive(); break;
      default: break;
    }
  } while (Editor.EditCommand != kCmdQuit);
}

}  // namespace

// Shows the message twice: now on the full screen and, through LeavingMessage, again once
// EditorCleanup has left it. A code outside 1 to 7 gives a blank line and no message.
void StartupError(int code) {
  display::WriteLn("");
  if (code >= 1 && code <= 7) {
    display::WriteLn(kStartupMessages[code]);
    LeavingMessage = kStartupMessages[code];
  }
  // Brings the message to the terminal before the wait, or the three seconds would pass without
  // it.
  display::Refresh();
  dos::Delay(3000);
  dos::Halt(0);
}

int Main(int argc, char** argv) {
  // Comes before the screen is taken over, so the answers to options appear as plain terminal
  // output.
  dos::AnswerProgramOptions(argc, argv, kInfo);
  dos::InitPlatform(argc, argv);
  dos::EnableBreakChecking();
  OpenScreen();
  display::ClearScreen();
  // After OpenScreen, because the cleanup closes the screen; before ReadZipName, because
  // StartupError relies on the cleanup to restore the terminal and repeat its message.
  dos::InstallExitProc(EditorCleanup);
  Editor.ZipName.clear();
  ReadZipName();
  if (!dos::FindProgram(kPkzipName, Editor.PkzipPath)) StartupError(2);
  Editor.MemoFile = kCommentFile1;
  Editor.MonoScreen = !display::HasColours();
  Editor.CommentSource = dos::GetEnv(kCommentVariable);
  LoadStartComment();
  // Binding F1 here replaces the memo editor's own help command.
  for (int command = kCmdHelp; command <= kCmdDrive; ++command)
    memoview::AddCommandKey(display::kF1 + command - kCmdHelp, command);
  DrawEditorScreen();

  RunCommandLoop();

  Editor.MemoBuffer.clear();
  dos::Halt(0);
}

}  // namespace larkspur

int main(int argc, char** argv) { return larkspur::Main(argc, argv); }
