// LARKSPUR's program state and the operations its command loop calls.
#pragma once

#include <string>

#include "memo.h"

namespace larkspur {

// The program state: one copy, for the whole run.
struct EditorState {
  std::string ZipName;        // full path of the ZIP file F2 and F3 work on; empty until known
  std::string PkzipPath;      // the name PKZIP was found under
  std::string CommentSource;  // the value of LARKSPUR; empty when unset
  std::string MemoFile;       // the file the memo is loaded from and saved to
  std::string MemoBuffer;     // the start comment as loaded: its bytes and the end byte
  memo::Memo CommentMemo;
  bool MonoScreen = false;    // the terminal shows no colours
  int EditCommand = 0;        // the command code the memo editor last returned
  std::string LeavingNote;    // a start-up error's detail for standard error, once the screen is left
};
extern EditorState Editor;

// The name of the memo's temporary file in the root of the current drive.
inline const std::string kCommentFile1 = "\\comment1.$$$";
inline const std::string kCommentFile2 = "\\comment2.$$$";
inline const std::string kCommentFile4 = "\\comment4.$$$";

// Writes the message of the code on the screen, waits three seconds and ends the program (code 0).
[[noreturn]] void StartupError(int code);

// Fills the memo buffer with the start comment (empty, or the file LARKSPUR names), or stops.
void LoadStartComment();
// F2: writes the memo text into the ZIP file as its comment, keeping its stamp and attributes.
void AddComment();
// F3: shows the comment the ZIP file holds now.
void ViewComment();
// F4: lets the user pick a ZIP file; changes ZipName and the current directory.
void PickZipFile();
// F5: lets the user pick the current drive.
void PickDrive();

}  // namespace larkspur
