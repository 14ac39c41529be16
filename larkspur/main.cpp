// LARKSPUR: a full-screen editor for the comment of one ZIP file. The comment is typed into a framed
// memo; F2 writes it into the archive, F3 shows the archive's comment, F4 picks the archive, F5 the
// drive, F1 is help, Esc ends.
#include "drives.h"
#include "environment.h"
#include "files.h"
#include "help.h"
#include "help_data.h"
#include "larkspur.h"
#include "memo_view.h"
#include "platform_services.h"
#include "process.h"
#include "screen.h"

namespace larkspur {

EditorState Editor;

namespace {

// ---- Texts ----------------------------------------------------------------------------------------
const std::string kKeyLine = " Esc-Quit, F1-Help, F2-Add, F3-View, F4-File, F5-Drive ";
const std::string kTitle = " [ MORVANE - LARKSPUR v4.00 - PKZ101.EXE ] ";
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
const std::string kPkzipName = "pkzip.exe";
const std::string kCommentVariable = "LARKSPUR";

// ---- Commands -------------------------------------------------------------------------------------
constexpr int kCmdQuit = memoview::kCmdQuit;
constexpr int kCmdHelp = 35, kCmdAdd = 36, kCmdView = 37, kCmdFile = 38, kCmdDrive = 39;

// ---- The screen -----------------------------------------------------------------------------------
constexpr int kFrameLeft = 3, kFrameTop = 1, kFrameRight = 78, kFrameBottom = 14;
constexpr display::Attr kFrameAttr = 0x70;
constexpr memo::Settings kMemoSettings = {12, 75, 74, 8, 946, true, false};
// Colour and mono attributes of the memo text, its control characters and its status line.
constexpr display::Attr kMemoText[2] = {0x1B, 0x07};
constexpr display::Attr kMemoControl[2] = {0x1C, 0x0F};
constexpr display::Attr kMemoStatus[2] = {0x0F, 0x03};
constexpr int kStatusRow = 15;

// ---- Help -----------------------------------------------------------------------------------------
constexpr help::Colours kHelpColours = {0x0F, 0x03, 0x0E, 0x0F, 0x01, 0x05, 0x70, 0x70};

memoview::View MemoView;

void EditorCleanup() {
  dos::EraseFile(kCommentFile1);
  dos::EraseFile(kCommentFile2);
  dos::EraseFile(kCommentFile4);
  display::ClearRect(1, 1, 80, 25, display::kStartAttr);
  display::Refresh();
  display::Close();
}

// Parameter 1, with its extension forced to zip, as a full path; the file is not looked for.
void ReadZipName() {
  const std::string parameter = dos::ParamStr(1);
  if (!parameter.empty())
    Editor.ZipName = dos::FullPathName(dos::ForceExtension(dos::NormalizeSlashes(parameter), "zip"));
}

void DrawEditorScreen() {
  const int mono = Editor.MonoScreen ? 1 : 0;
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

void StartupError(int code) {
  display::WriteLn("");
  if (code >= 1 && code <= 7) display::WriteLn(kStartupMessages[code]);
  display::Refresh();
  dos::Delay(3000);
  dos::Halt(0);
}

int Main(int argc, char** argv) {
  dos::InitPlatform(argc, argv);
  dos::EnableBreakChecking();
  if (!display::Open()) {
    dos::WriteLn(kNoTerminal);
    dos::Halt(0);
  }
  display::ClearScreen();
  dos::InstallExitProc(EditorCleanup);
  Editor.ZipName.clear();
  ReadZipName();
  if (!dos::FindProgram(kPkzipName, Editor.PkzipPath)) StartupError(2);
  Editor.MemoFile = kCommentFile1;
  Editor.MonoScreen = !display::HasColours();
  Editor.CommentSource = dos::GetEnv(kCommentVariable);
  LoadStartComment();
  for (int command = kCmdHelp; command <= kCmdDrive; ++command)
    memoview::AddCommandKey(display::kF1 + command - kCmdHelp, command);
  DrawEditorScreen();

  RunCommandLoop();

  Editor.MemoBuffer.clear();
  dos::Halt(0);
}

}  // namespace larkspur

int main(int argc, char** argv) { return larkspur::Main(argc, argv); }
