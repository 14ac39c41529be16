// The comment files and the four file commands: F2 writes the comment, F3 shows it, F4 picks the
// ZIP file, F5 the drive.
#include <cstdint>

#include "archivers.h"
#include "drives.h"
#include "files.h"
#include "larkspur.h"
#include "picker.h"
#include "process.h"
#include "screen.h"

namespace larkspur {
namespace {

// Screen texts of the commands.
const std::string kAnyKeyPrompt = " Any key to continue";
const std::string kDrivePrompt = " Select drive : ";
// The texts of the listing's column-title line, which ends the comment.
const char* const kHeadingTexts[] = {"Length", "Method", "Size", "Ratio", "Date"};

constexpr int kMemoBufferSize = 946;

// The listing window (F3) and the drive window (F5): left, top, right, bottom.
constexpr int kListLeft = 1, kListTop = 4, kListRight = 80, kListBottom = 20;
constexpr int kDriveLeft = 30, kDriveTop = 5, kDriveRight = 50, kDriveBottom = 7;
constexpr display::Attr kWindowText = 0x0F, kWindowFrame = 0x0E, kPromptAttr = 0x0F;
constexpr display::Attr kRunnerAttr = 0x0F;

// The directory picker (F4).
const std::string kZipMask = "*.zip";
constexpr int kPickerLeft = 13, kPickerTop = 2, kPickerBottom = 24, kPickerColumns = 5;
constexpr picker::Colours kPickerColours = {0x03, 0x0F, 0x0E, 0x70, 0x0F, 0x78};

bool IsHeadingLine(const std::string& line) {
  for (const char* text : kHeadingTexts)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// What the child writes to the screen beside its redirected listing is dropped, so that the
// editor's screen is never written over.
void DropOutput(const char*, size_t) {}

// Why the LARKSPUR file could not become the start comment, naming it as the host knows it.
std::string StartFileNote(dos::IoResult status) {
  const auto host = dos::HostPath(Editor.MemoFile);
  std::string note = "LARKSPUR=" + Editor.CommentSource + ": " + (host ? *host : Editor.MemoFile);
  switch (status) {
    case dos::kFileNotFound:
    case dos::kPathNotFound: return note + " does not exist";
    case dos::kNotEnoughMemory: return note + " holds more than " + std::to_string(kMemoBufferSize - 3) + " bytes";
    case dos::kAccessDenied: return note + " cannot be opened for reading and writing";
    default: return note + " cannot be read (DOS error " + std::to_string(status) + ")";
  }
}

}  // namespace

void LoadStartComment() {
  if (Editor.CommentSource.empty()) {
    dos::TextFile file;
    if (dos::TextCreate(kCommentFile1, file) != dos::kOk) StartupError(3);
    if (dos::TextClose(file) != dos::kOk) StartupError(3);
    Editor.MemoFile = kCommentFile1;
    if (memo::LoadFile(Editor.MemoFile, kMemoBufferSize, Editor.MemoBuffer) != dos::kOk) StartupError(6);
    if (dos::EraseFile(kCommentFile1) != dos::kOk) StartupError(3);
    return;
  }
  // The variable may name a Linux path inside a mapped drive; the screen's message names no file,
  // so the file is named on standard error once the screen is left.
  const auto source = dos::DosPathOfUserPath(Editor.CommentSource);
  if (!source) {
    Editor.LeavingNote = dos::OutsideDrivesLine(Editor.CommentSource);
    StartupError(6);
  }
  Editor.MemoFile = *source;
  if (const dos::IoResult status = memo::LoadFile(Editor.MemoFile, kMemoBufferSize, Editor.MemoBuffer);
      status != dos::kOk) {
    Editor.LeavingNote = StartFileNote(status);
    StartupError(6);
  }
  Editor.MemoFile = kCommentFile1;
}

void AddComment() {
  display::HideCursor();
  memo::SaveFile(Editor.CommentMemo, Editor.MemoFile);

  // The comment as PKZIP reads it: two empty lines, then the memo's lines.
  dos::TextFile memoText, comment;
  dos::TextOpenRead(kCommentFile1, memoText);
  dos::TextCreate(kCommentFile2, comment);
  dos::TextWriteLine(comment, "");
  dos::TextWriteLine(comment, "");
  while (dos::TextIsOpen(memoText) && !dos::TextEof(memoText)) {
    std::string line;
    if (dos::TextReadLine(memoText, line) != dos::kOk) break;
    dos::TextWriteLine(comment, line);
  }
  dos::TextCommit(comment);
  dos::TextClose(comment);
  dos::TextClose(memoText);

  // The archive's attributes and stamp, put back after PKZIP has run.
  uint16_t zipAttr = 0;
  const bool attrKept = dos::GetAttributes(Editor.ZipName, zipAttr) == dos::kOk;
  dos::FileStamp zipStamp;
  dos::DosFile zip;
  bool stampKept = false;
  if (dos::OpenFile(Editor.ZipName, dos::OpenMode::ReadWrite, zip) == dos::kOk) {
    stampKept = dos::GetFileStamp(zip, zipStamp) == dos::kOk;
    dos::CloseFile(zip);
  }

  // PKZIP's messages go to a window on the row below the screen, out of sight.
  const int belowScreen = display::Height() + 1;
  RunInWindow(display::Cells(), archivers::PkzipCommentLine(Editor.PkzipPath, Editor.ZipName, kCommentFile2),
              true, 1, belowScreen, 80, belowScreen, kRunnerAttr);

  if (stampKept && dos::OpenFile(Editor.ZipName, dos::OpenMode::ReadWrite, zip) == dos::kOk) {
    dos::SetFileStamp(zip, zipStamp);
    dos::CloseFile(zip);
  }
  if (attrKept) dos::SetAttributes(Editor.ZipName, zipAttr);
  dos::EraseFile(kCommentFile1);
  dos::EraseFile(kCommentFile2);
  display::NormalCursor();
}

void ViewComment() {
  display::HideCursor();
  memo::SaveFile(Editor.CommentMemo, Editor.MemoFile);
  dos::RunCommand(archivers::PkzipListLine(Editor.PkzipPath, Editor.ZipName, kCommentFile4), true, DropOutput);

  dos::TextFile listing;
  if (dos::TextOpenRead(kCommentFile4, listing) != dos::kOk) return;
  std::string line;
  for (int i = 0; i < 6; ++i) dos::TextReadLine(listing, line);

  // The lines between the listing's head and its column titles are the archive's comment.
  std::string listLine;
  const bool shown = display::OpenWindow(kListLeft, kListTop, kListRight, kListBottom, kWindowText,
                                        kWindowFrame, 0, "");
  if (shown) {
    display::GotoXY(1, 1);
    while (!dos::TextEof(listing) && !IsHeadingLine(listLine)) {
      if (dos::TextReadLine(listing, listLine) != dos::kOk) break;
      if (IsHeadingLine(listLine)) continue;
      display::WriteLn(" " + listLine);
    }
  }
  dos::TextClose(listing);

  display::PromptKey(kAnyKeyPrompt, kListBottom, 30, kPromptAttr, false);
  if (shown)
    display::CloseWindow();
  else
    display::ClearRect(30, kListBottom, 30 + int(kAnyKeyPrompt.size()) + 1, kListBottom, display::kStartAttr);
  dos::EraseFile(kCommentFile4);
  display::NormalCursor();
}

void PickZipFile() {
  display::HideCursor();
  const picker::Settings settings;  // letter search of 16, no extensions, no detail columns
  std::string chosen;
  const dos::IoResult status = picker::PickFile(kZipMask, dos::kAttrDirectory, kPickerLeft, kPickerTop,
                                                kPickerBottom, kPickerColumns, kPickerColours, settings, chosen);
  if (status == dos::kOk && !chosen.empty()) Editor.ZipName = chosen;
  dos::ChangeDir(dos::DirectoryPart(Editor.ZipName));
  display::NormalCursor();
}

void PickDrive() {
  display::HideCursor();
  if (display::OpenWindow(kDriveLeft, kDriveTop, kDriveRight, kDriveBottom, kWindowText, kWindowFrame, 0, "")) {
    const int letter = display::PromptKey(kDrivePrompt, 6, 32, kPromptAttr, true);
    dos::SelectDrive(char(letter));
    dos::ChangeDir("\\");
    display::CloseWindow();
  }
  display::NormalCursor();
}

}  // namespace larkspur
