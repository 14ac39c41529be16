// LARKSPUR in a real terminal: tmux at 80x25 runs it in a sandbox, keys are sent, and the screen,
// the archives and the files left are compared with what they should be.
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace {

using Screen = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

const std::string kKeyLine = " Esc-Quit, F1-Help, F2-Add, F3-View, F4-File, F5-Drive ";
const std::string kTitle = " [ MORVANE - LARKSPUR v4.00 - PKZ101.EXE ] ";
const std::string kExitLine = "LARKSPUR-EXIT 0";
const std::string kTemporaryFiles[] = {"comment1.$$$", "comment2.$$$", "comment4.$$$"};

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// One name of the picker as it stands in its 11-column cell.
std::string PickerCell(const std::string& name) {
  std::string cell = " " + name;
  cell.resize(11, ' ');
  return cell;
}

// The text without its blanks: a line the terminal wrapped compares whole whatever the width cut.
std::string WithoutBlanks(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  return text;
}

std::string RightTrim(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The characters of a UTF-8 text.
int Characters(const std::string& text) {
  int count = 0;
  for (char c : text) count += (uint8_t(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

// The editor's screen: the frame with the key line from column 13 and the title from column 20, the
// memo's lines, the status line on row 15, nothing below.
Screen EditorScreen(const std::vector<std::string>& memoLines, const std::string& status) {
  Screen rows;
  rows.push_back("  ╒" + Repeat("═", 9) + kKeyLine + Repeat("═", 10) + "╕");
  for (int i = 0; i < 12; ++i) {
    std::string text = i < int(memoLines.size()) ? memoLines[i] : "";
    text.append(size_t(74 - Characters(text)), ' ');
    rows.push_back("  │" + text + "│");
  }
  rows.push_back("  ╘" + Repeat("═", 16) + kTitle + Repeat("═", 15) + "╛");
  rows.push_back(RightTrim(status));
  while (rows.size() < 25) rows.push_back("");
  return rows;
}

std::string Status(int line, int column, int percent) {
  char text[96];
  std::snprintf(text, sizeof text, "      Line: %5d Column: %3d %3d%% Insert:  On Indent: Off Word wrap:  On",
                line, column, percent);
  return text;
}

std::string Dump(const Screen& screen) {
  std::string text;
  for (size_t i = 0; i < screen.size(); ++i) text += std::to_string(i + 1) + "|" + screen[i] + "\n";
  return text;
}

// A ZIP file with one member and the comment given (none when empty), made with libzip.
void MakeZip(const std::string& hostPath, const std::string& comment = "") {
  int error = 0;
  zip_t* z = zip_open(hostPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(z, nullptr) << hostPath;
  static const char kData[] = "member text\n";
  zip_source_t* source = zip_source_buffer(z, kData, sizeof kData - 1, 0);
  ASSERT_GE(zip_file_add(z, "member.txt", source, ZIP_FL_ENC_GUESS), 0);
  if (!comment.empty()) zip_set_archive_comment(z, comment.data(), zip_uint16_t(comment.size()));
  ASSERT_EQ(zip_close(z), 0);
}

// Gives a ZIP file made without a comment the comment's bytes as they are, in its end record (the
// last 22 bytes), where libzip refuses bytes it takes for another code page.
void SetRawComment(harness::Sandbox& sandbox, const std::string& relative, const std::string& comment) {
  std::string bytes = sandbox.ReadFile(relative);
  ASSERT_GE(bytes.size(), 22u);
  ASSERT_EQ(bytes.substr(bytes.size() - 22, 4), "PK\x05\x06");
  bytes[bytes.size() - 2] = char(comment.size() & 0xFF);
  bytes[bytes.size() - 1] = char(comment.size() >> 8);
  sandbox.WriteFile(relative, bytes + comment);
}

// The archive's comment as stored, byte for byte.
std::string ZipComment(const std::string& hostPath) {
  int error = 0;
  zip_t* z = zip_open(hostPath.c_str(), ZIP_RDONLY, &error);
  if (z == nullptr) return "<cannot open>";
  int length = 0;
  const char* comment = zip_get_archive_comment(z, &length, ZIP_FL_ENC_RAW);
  std::string text = comment != nullptr ? std::string(comment, size_t(length)) : "";
  zip_discard(z);
  return text;
}

// The description of tmux's own terminal where the system has it, else xterm's.
std::string TerminalType() {
  for (const char* dir : {"/usr/share/terminfo/t/", "/lib/terminfo/t/", "/etc/terminfo/t/"})
    if (harness::Stat(std::string(dir) + "tmux-256color").exists) return "tmux-256color";
  return "xterm-256color";
}

// What a run is given: its drives, the directory it starts in, the program folder, the environment.
struct Launch {
  Launch(std::string cwdDir, std::string programs, std::vector<std::string> arguments)
      : cwd(std::move(cwdDir)), programDir(std::move(programs)), args(std::move(arguments)) {}
  std::string cwd;                // host directory to start in
  std::string programDir;         // host folder with larkspur (and what was installed beside it)
  std::vector<std::string> args;
  std::string term = TerminalType();
  std::string lang = "C.UTF-8";
  std::string larkspurVariable;   // the LARKSPUR variable; unset when empty
  std::vector<std::string> exports;  // further variables, NAME=value
  bool gated = false;             // the program starts only once OpenGate has been called
};

// One tmux server of its own (socket in the sandbox) with one 80x25 window running LARKSPUR.
class Terminal {
 public:
  explicit Terminal(harness::Sandbox& sandbox)
      : sandbox_(sandbox), socket_(sandbox.Path("tmux" + std::to_string(++count_) + ".sock")) {}
  ~Terminal() { Tmux("kill-server"); }

  void Start(const Launch& launch) {
    std::string args;
    for (const auto& a : launch.args) args += " " + Quote(a);
    std::string script = "cd " + Quote(launch.cwd) + " || exit 1\n";
    script += "export MORVANE_DRIVES=" + Quote(sandbox_.DrivesValue()) + " PATH=/usr/bin:/bin TERM=" +
              Quote(launch.term) + " LANG=" + Quote(launch.lang) + " LC_ALL=" + Quote(launch.lang) + "\n";
    script += "unset COMSPEC LARKSPUR\n";
    if (!launch.larkspurVariable.empty()) script += "export LARKSPUR=" + Quote(launch.larkspurVariable) + "\n";
    for (const auto& variable : launch.exports) script += "export " + Quote(variable) + "\n";
    if (launch.gated) script += "while [ ! -e " + Quote(GatePath()) + " ]; do sleep 0.02; done\n";
    script += "stty -a > " + Quote(sandbox_.Path("stty.before")) + "\n";
    script += Quote(launch.programDir + "/larkspur") + args + "\n";
    script += "rc=$?\n";
    script += "stty -a > " + Quote(sandbox_.Path("stty.after")) + "\n";
    script += "echo \"LARKSPUR-EXIT $rc\"\n";
    script += "exec sleep 600\n";
    sandbox_.WriteFile("run.sh", script);
    sandbox_.WriteFile("tmux.conf", "set -g status off\n");
    ASSERT_EQ(harness::Shell("tmux -S " + Quote(socket_) + " -f " + Quote(sandbox_.Path("tmux.conf")) +
                             " new-session -d -x 80 -y 25 -s lark " + Quote("sh " + sandbox_.Path("run.sh"))),
              0);
  }

  Screen Capture() {
    std::string text;
    harness::Shell("tmux -S " + Quote(socket_) + " capture-pane -p -t lark", &text);
    Screen rows;
    size_t start = 0;
    while (start < text.size() && rows.size() < 25) {
      const size_t end = text.find('\n', start);
      rows.push_back(RightTrim(text.substr(start, end == std::string::npos ? std::string::npos : end - start)));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    while (rows.size() < 25) rows.push_back("");
    return rows;
  }

  // One row (from 1) with tmux's colour sequences in it.
  std::string RowWithColours(int row) {
    std::string text;
    harness::Shell("tmux -S " + Quote(socket_) + " capture-pane -e -p -t lark -S " + std::to_string(row - 1) +
                       " -E " + std::to_string(row - 1),
                   &text);
    return text;
  }

  // Polls the screen until the condition holds; fails with the last screen after ten seconds.
  Screen WaitFor(const std::function<bool(const Screen&)>& condition, const std::string& what) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    Screen screen = Capture();
    while (!condition(screen)) {
      if (Clock::now() > deadline) {
        ADD_FAILURE() << "timed out waiting for " << what << "; the screen:\n" << Dump(screen);
        return screen;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      screen = Capture();
    }
    return screen;
  }
  // Waits for a row (from 1) to hold the text.
  Screen WaitForText(int row, const std::string& text) {
    return WaitFor([&](const Screen& s) { return s[row - 1].find(text) != std::string::npos; },
                   "\"" + text + "\" on row " + std::to_string(row));
  }
  Screen WaitForScreen(const Screen& expected, const std::string& what) {
    return WaitFor([&](const Screen& s) { return s == expected; }, what);
  }
  Screen WaitForExit() {
    return WaitFor([](const Screen& s) {
      for (const auto& row : s)
        if (row.find("LARKSPUR-EXIT") != std::string::npos) return true;
      return false;
    }, "the end of the program");
  }

  // Every byte the pane's program writes to the terminal from now on is appended to the file.
  void RecordOutput(const std::string& hostPath) {
    Tmux("pipe-pane -O -t lark " + Quote("cat >> " + Quote(hostPath)));
  }
  // Lets a gated program start.
  void OpenGate() { sandbox_.WriteFile(GateName(), ""); }
  // The pane's title, which a program can set with an OSC sequence.
  std::string PaneTitle() {
    std::string title;
    harness::Shell("tmux -S " + Quote(socket_) + " display-message -p -t lark '#{pane_title}'", &title);
    return title;
  }

  // Named keys (F2, Escape, Enter, Home, ...), one or more separated by blanks.
  void Keys(const std::string& keys) { Tmux("send-keys -t lark " + keys); }
  // Literal text.
  void Type(const std::string& text) { Tmux("send-keys -t lark -l " + Quote(text)); }

 private:
  void Tmux(const std::string& command) { harness::Shell("tmux -S " + Quote(socket_) + " " + command); }
  std::string GateName() const { return "gate" + socket_.substr(socket_.rfind('/') + 1); }
  std::string GatePath() const { return sandbox_.Path(GateName()); }
  static inline int count_ = 0;
  harness::Sandbox& sandbox_;
  std::string socket_;
};

class Larkspur : public ::testing::Test {
 protected:
  void SetUp() override {
    if (harness::Shell("command -v tmux > /dev/null") != 0) GTEST_SKIP() << "tmux is not installed";
    c_ = sandbox_.Drive('C');
  }
  // Installs LARKSPUR, the command processor and (unless left out) PKZIP into C:\BIN.
  std::string InstallPrograms(bool withPkzip = true) {
    std::vector<std::string> programs = {"larkspur", "command"};
    if (withPkzip) programs.push_back("pkzip");
    return sandbox_.Install("C/BIN", programs);
  }
  std::vector<std::string> TemporaryFilesIn(const std::string& relativeDir) {
    std::vector<std::string> found;
    for (const auto& name : kTemporaryFiles)
      if (sandbox_.Exists(relativeDir + "/" + name)) found.push_back(name);
    return found;
  }

  harness::Sandbox sandbox_;
  std::string c_;
};

TEST_F(Larkspur, DrawsTheScreenWritesTheTypedCommentAndShowsIt) {
  const std::string zip = sandbox_.Path("C/ARC/FOO.zip");
  sandbox_.MakeDir("C/ARC");
  MakeZip(zip, "old comment");
  harness::SetMtime(zip, 1600000000, 123456789);
  harness::SetDosAttrib(zip, "0x6");  // hidden and system, archive bit clear: all three must survive
  const harness::HostStat before = harness::Stat(zip);

  Terminal t(sandbox_);
  t.Start({sandbox_.Path("C/ARC"), InstallPrograms(), {"FOO"}});
  const Screen empty = EditorScreen({}, Status(1, 1, 0));
  t.WaitForScreen(empty, "the editor's screen");
  // Frame black on light grey; memo light cyan on blue; status line bright white.
  EXPECT_NE(t.RowWithColours(1).find("\x1b[30m\x1b[47m"), std::string::npos) << t.RowWithColours(1);
  EXPECT_NE(t.RowWithColours(2).find("\x1b[96m\x1b[44m"), std::string::npos) << t.RowWithColours(2);
  EXPECT_NE(t.RowWithColours(15).find("\x1b[97m"), std::string::npos) << t.RowWithColours(15);

  // F1 is LARKSPUR's help: the topic list, then a topic; both give the screen back.
  t.Keys("F1");
  Screen s = t.WaitForText(4, " Topics ");
  EXPECT_NE(s[4].find("│General Help    │"), std::string::npos) << Dump(s);
  EXPECT_NE(s[5].find("│Edit Commands   │"), std::string::npos) << Dump(s);
  EXPECT_NE(s[6].find("│Files to comment│"), std::string::npos) << Dump(s);
  t.Keys("Down Enter");
  s = t.WaitForText(2, " Edit Commands ");
  EXPECT_TRUE(StartsWith(s[1], "  │  ╒══")) << Dump(s);  // the help window starts in column 6
  t.Keys("Escape");
  t.WaitForScreen(empty, "the screen after the help");

  t.Type("First line");
  t.Keys("Enter");
  t.Type("Second line");
  const Screen typed = EditorScreen({"First line", "Second line"}, Status(2, 12, 2));
  t.WaitForScreen(typed, "the typed lines");

  // F2 writes the comment; F3 (after it) shows it in the listing window.
  t.Keys("F2 F3");
  s = t.WaitForText(20, " Any key to continue");
  EXPECT_EQ(ZipComment(zip), "\r\n\r\nFirst line\r\nSecond line\r\n");
  const harness::HostStat after = harness::Stat(zip);
  EXPECT_EQ(after.mtimeSec, before.mtimeSec);
  EXPECT_EQ(after.mtimeNsec, before.mtimeNsec);
  EXPECT_EQ(after.dosAttrib, before.dosAttrib);
  EXPECT_EQ(after.mode, before.mode);
  EXPECT_EQ(s[3], "╒" + Repeat("═", 78) + "╕");
  EXPECT_EQ(s[4], "│" + std::string(78, ' ') + "│");
  EXPECT_EQ(s[5], "│" + std::string(78, ' ') + "│");
  EXPECT_EQ(s[6], "│ First line" + std::string(67, ' ') + "│");
  EXPECT_EQ(s[7], "│ Second line" + std::string(66, ' ') + "│");
  EXPECT_EQ(s[8], "│" + std::string(78, ' ') + "│");
  EXPECT_EQ(s[19], "╘" + Repeat("═", 28) + " Any key to continue " + Repeat("═", 29) + "╛");
  t.Keys("Space");
  t.WaitForScreen(typed, "the screen after the listing");

  // F3 leaves the saved memo in the drive's root until the end; the listing file goes at once.
  t.Keys("F3");
  t.WaitForText(20, " Any key to continue");
  t.Keys("Space");
  t.WaitForScreen(typed, "the screen after the second listing");
  EXPECT_EQ(TemporaryFilesIn("C"), std::vector<std::string>{"comment1.$$$"});

  t.Keys("Escape");
  s = t.WaitForExit();
  EXPECT_EQ(s[0], kExitLine) << Dump(s);  // the terminal's own screen is back
  EXPECT_EQ(TemporaryFilesIn("C"), std::vector<std::string>{});
  EXPECT_EQ(sandbox_.ReadFile("stty.before"), sandbox_.ReadFile("stty.after"));
}

TEST_F(Larkspur, ShowsTheCommentUpToTheColumnTitlesAndNothingWithoutAZipName) {
  sandbox_.MakeDir("C/ARC");
  MakeZip(sandbox_.Path("C/ARC/NOTE.ZIP"), "kept line\r\nthe Date of it\r\nnever shown\r\n");
  {
  Terminal t(sandbox_);
  t.Start({sandbox_.Path("C/ARC"), InstallPrograms(), {"note.arc"}});
  t.WaitForText(15, "Line:");
  t.Keys("F3");
  const Screen s = t.WaitForText(20, " Any key to continue");
  EXPECT_EQ(s[4], "│ kept line" + std::string(68, ' ') + "│") << Dump(s);
  for (int row = 5; row < 19; ++row) EXPECT_EQ(s[row], "│" + std::string(78, ' ') + "│") << Dump(s);
  t.Keys("Space Escape");
  t.WaitForExit();
  }

  // Without a parameter F2 and F3 do nothing at all: no PKZIP run, no file written.
  sandbox_.WriteFile("C/ARC/typed.txt", "");
  Terminal bare(sandbox_);
  bare.Start({sandbox_.Path("C/ARC"), sandbox_.Path("C/BIN"), {}});
  bare.WaitForText(15, "Line:");
  bare.Keys("F2 F3");
  // A full line then wraps its last word; the view stands at the left edge again on the new line.
  const std::string full = Repeat("word ", 14) + "word";  // 74 characters
  bare.Type(full + " x");
  bare.WaitForScreen(EditorScreen({full, "x"}, Status(2, 2, 8)), "the wrapped text after F2 and F3");
  EXPECT_EQ(TemporaryFilesIn("C"), std::vector<std::string>{});
  EXPECT_EQ(ZipComment(sandbox_.Path("C/ARC/NOTE.ZIP")), "kept line\r\nthe Date of it\r\nnever shown\r\n");
  bare.Keys("Escape");
  bare.WaitForExit();
}

// One comment encoding: words TAGSMITH is given in a UTF-8 locale are stored in the PC's character
// set, and LARKSPUR's F3 shows them as they were typed (LARKSPUR given the archive as a Linux path).
TEST_F(Larkspur, ShowsTheWordsTagsmithStoredAsTyped) {
  const std::string bin = InstallPrograms();
  sandbox_.Install("C/BIN", {"tagsmith"});
  sandbox_.MakeDir("C/ARC");
  MakeZip(sandbox_.Path("C/ARC/NOTE.ZIP"));
  harness::RunOptions options;
  options.program = bin + "/tagsmith";
  options.args = {"C:\\ARC\\*", "Grüße", "aus", "Köln"};
  options.cwd = sandbox_.Path("C");
  options.env = {{"LANG", "de_DE.UTF-8"}};
  const harness::RunResult run = harness::Run(options);
  ASSERT_EQ(run.exitCode, 0) << run.screen;
  EXPECT_EQ(ZipComment(sandbox_.Path("C/ARC/NOTE.ZIP")), "\r\n\r\nGr\x81\xE1" "e aus K\x94ln\r\n");
  Terminal t(sandbox_);
  t.Start({sandbox_.Path("C"), bin, {sandbox_.Path("C/ARC/note")}});
  t.WaitForText(15, "Line:");
  t.Keys("F3");
  const Screen s = t.WaitForText(20, " Any key to continue");
  EXPECT_EQ(s[6], "│ Grüße aus Köln" + std::string(63, ' ') + "│") << Dump(s);
  t.Keys("Space Escape");
  t.WaitForExit();
}

TEST_F(Larkspur, PicksZipFilesAndDrives) {
  sandbox_.MakeDir("C/WORK/SUB1");
  sandbox_.MakeDir("C/WORK/SUB2");
  MakeZip(sandbox_.Path("C/WORK/a.zip"));
  MakeZip(sandbox_.Path("C/WORK/b.zip"));
  MakeZip(sandbox_.Path("C/WORK/SUB1/inner.zip"));
  sandbox_.WriteFile("C/WORK/notes.txt", "not an archive\n");
  sandbox_.Drive('D');
  MakeZip(sandbox_.Path("D/d.zip"));

  Terminal t(sandbox_);
  t.Start({sandbox_.Path("C/WORK"), InstallPrograms(), {}});
  t.WaitForText(15, "Line:");
  t.Type("Hello!");
  t.WaitForText(2, "Hello!");

  // The picker: directories first with "\", then the ZIP files without their extension, five columns.
  t.Keys("F4");
  Screen s = t.WaitForText(2, " C:\\WORK\\*.ZIP ");
  EXPECT_EQ(s[1], "  │Hello!   ╒" + Repeat("═", 20) + " C:\\WORK\\*.ZIP " + Repeat("═", 20) + "╕" +
                      std::string(8, ' ') + "│") << Dump(s);
  EXPECT_EQ(s[2], "  │" + std::string(9, ' ') + "│" + PickerCell("..\\") + PickerCell("SUB1\\") +
                      PickerCell("SUB2\\") + PickerCell("a") + PickerCell("b") + "│" + std::string(8, ' ') + "│")
      << Dump(s);
  EXPECT_TRUE(StartsWith(s[3], "  │" + std::string(9, ' ') + "╘═══")) << Dump(s);
  t.Type("b");
  t.Keys("Enter");
  t.WaitForScreen(EditorScreen({"Hello!"}, Status(1, 7, 0)), "the screen after the picker");
  t.Keys("F2 F3");
  s = t.WaitForText(20, " Any key to continue");
  EXPECT_EQ(s[6], "│ Hello!" + std::string(71, ' ') + "│") << Dump(s);
  EXPECT_EQ(ZipComment(sandbox_.Path("C/WORK/b.zip")), "\r\n\r\nHello!\r\n");
  EXPECT_EQ(ZipComment(sandbox_.Path("C/WORK/a.zip")), "");
  t.Keys("Space");

  // Into a subdirectory: its listing has ".." and its file; the pick enters its directory.
  t.Keys("F4");
  t.WaitForText(2, " C:\\WORK\\*.ZIP ");
  t.Keys("Home Right Enter");
  s = t.WaitForText(2, " C:\\WORK\\SUB1\\*.ZIP ");
  EXPECT_NE(s[2].find("│" + PickerCell("..\\") + PickerCell("inner") + PickerCell("")), std::string::npos) << Dump(s);
  t.Keys("Enter F2 F3");
  t.WaitForText(20, " Any key to continue");
  EXPECT_EQ(ZipComment(sandbox_.Path("C/WORK/SUB1/inner.zip")), "\r\n\r\nHello!\r\n");
  t.Keys("Space");

  // F5 with a drive that is mapped, then one that is not: the root of D:, then still D:.
  t.Keys("F5");
  s = t.WaitForText(6, " Select drive : ");
  EXPECT_TRUE(StartsWith(s[5], "  │" + std::string(26, ' ') + "│  Select drive : ")) << Dump(s);
  t.Type("d");
  t.WaitForScreen(EditorScreen({"Hello!"}, Status(1, 7, 0)), "the screen after F5");
  t.Keys("F5");
  t.WaitForText(6, " Select drive : ");
  t.Type("q");
  t.WaitForScreen(EditorScreen({"Hello!"}, Status(1, 7, 0)), "the screen after F5 with Q");
  // F4 on D:\ lists its file (no ".." in a root); Esc picks nothing.
  t.Keys("F4");
  s = t.WaitForText(2, " D:\\*.ZIP ");
  EXPECT_NE(s[2].find("│" + PickerCell("d") + PickerCell("")), std::string::npos) << Dump(s);
  t.Keys("Escape");
  // Leaving the picker changes to the directory of the ZIP file named: C:\WORK\SUB1 again.
  t.WaitForScreen(EditorScreen({"Hello!"}, Status(1, 7, 0)), "the screen after the picker");
  // A letter without a drive keeps the current drive and goes to its root: C:\ lists its directories.
  t.Keys("F5");
  t.WaitForText(6, " Select drive : ");
  t.Type("q");
  t.WaitForScreen(EditorScreen({"Hello!"}, Status(1, 7, 0)), "the screen after F5 with Q on C:");
  t.Keys("F4");
  s = t.WaitForText(2, " C:\\*.ZIP ");
  EXPECT_NE(s[2].find("│" + PickerCell("BIN\\") + PickerCell("WORK\\") + PickerCell("")), std::string::npos)
      << Dump(s);
  t.Keys("Escape");
  t.WaitForScreen(EditorScreen({"Hello!"}, Status(1, 7, 0)), "the screen after the picker on C:");
  t.Keys("F5");
  t.WaitForText(6, " Select drive : ");
  t.Type("D");
  t.WaitForScreen(EditorScreen({"Hello!"}, Status(1, 7, 0)), "the screen after F5 with D");
  t.Keys("Escape");
  t.WaitForExit();
  // The end clears the root of the drive current then (D:). The last F3 saved the memo in C:'s
  // root, which is a different drive by then, so that file is left where it was written.
  EXPECT_EQ(TemporaryFilesIn("D"), std::vector<std::string>{});
  EXPECT_EQ(TemporaryFilesIn("C"), std::vector<std::string>{"comment1.$$$"});
}

// The start: a start-up error shows its message on row 2 for three seconds, ends with code 0 and
// leaves the message on the terminal's own screen, with the file LARKSPUR names and what is wrong
// with it on standard error; a start comment of 943 bytes loads, named as a DOS path or as a Linux
// path inside the drive; a Linux path outside the mapped drives is refused.
enum class Naming { kDos, kLinuxInside, kLinuxOutside };

struct StartCase {
  const char* name;
  bool withPkzip;
  int commentBytes;       // the LARKSPUR file's size; 0 for no file
  bool readOnly;
  Naming naming;          // how LARKSPUR names the file (C:/start.txt, its host path, or one outside C)
  const char* message;    // the error shown, or empty when the editor starts
  const char* note;       // what standard error adds after the message, or empty for nothing
};

// The case's name in test listings, in place of its raw bytes.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class LarkspurStart : public Larkspur, public ::testing::WithParamInterface<StartCase> {};

TEST_P(LarkspurStart, ShowsTheErrorOrTheStartComment) {
  const StartCase& c = GetParam();
  const std::string bin = InstallPrograms(c.withPkzip);
  Launch launch{sandbox_.Path("C"), bin, {}};
  std::string comment;
  if (c.commentBytes > 0) {
    comment = "Start text\r\n" + std::string(size_t(c.commentBytes - 12), 'x');
    const std::string file = c.naming == Naming::kLinuxOutside ? "start.txt" : "C/start.txt";
    sandbox_.WriteFile(file, comment);
    if (c.readOnly) harness::Shell("chmod a-w " + Quote(sandbox_.Path(file)));
    launch.larkspurVariable = c.naming == Naming::kDos ? "C:/start.txt" : sandbox_.Path(file);
  }
  Terminal t(sandbox_);
  const auto started = Clock::now();
  t.Start(launch);
  if (std::string(c.message).empty()) {
    Screen s = t.WaitForText(15, "Line:");
    EXPECT_EQ(s[1], "  │Start text" + std::string(64, ' ') + "│") << Dump(s);
    EXPECT_EQ(s[2], "  │" + std::string(74, 'x') + "│") << Dump(s);
    EXPECT_EQ(s[14], RightTrim(Status(1, 1, 99))) << Dump(s);  // 944 of 946 bytes in use
    t.Keys("Escape");
    t.WaitForExit();
    return;
  }
  Screen s = t.WaitForText(2, c.message);
  EXPECT_EQ(s[0], "");
  EXPECT_EQ(s[1], c.message);
  s = t.WaitForExit();
  EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(3000));
  // The end clears the full screen, message and all; the message is written again on the
  // terminal's own screen, so that the user still reads why the editor ended.
  EXPECT_EQ(s[0], c.message) << Dump(s);
  // Then the detail from standard error, wrapped at the terminal's width, up to the exit line.
  std::string detail;
  size_t row = 1;
  for (; row < s.size() && s[row] != kExitLine; ++row) detail += s[row];
  ASSERT_LT(row, s.size()) << Dump(s);
  if (std::string(c.note).empty()) {
    EXPECT_EQ(detail, "") << Dump(s);
  } else {
    const std::string file = c.naming == Naming::kLinuxOutside ? "start.txt" : "C/start.txt";
    EXPECT_EQ(detail.rfind("morvane: larkspur: ", 0), 0u) << Dump(s);
    EXPECT_NE(WithoutBlanks(detail).find(WithoutBlanks(sandbox_.Path(file) + c.note)), std::string::npos)
        << Dump(s);
  }
  EXPECT_EQ(TemporaryFilesIn("C"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LarkspurStart,
    ::testing::Values(
        StartCase{"NoPkzip", false, 0, false, Naming::kDos, "PKZIP.EXE not accessable", ""},
        StartCase{"Comment943Loads", true, 943, false, Naming::kDos, "", ""},
        StartCase{"Comment943NamedAsALinuxPathLoads", true, 943, false, Naming::kLinuxInside, "", ""},
        StartCase{"Comment944", true, 944, false, Naming::kDos, "SET LARKSPUR file not found",
                  " holds more than 943 bytes"},
        StartCase{"CommentReadOnly", true, 100, true, Naming::kDos, "SET LARKSPUR file not found",
                  " cannot be opened for reading and writing"},
        StartCase{"CommentOutsideTheDrives", true, 100, false, Naming::kLinuxOutside,
                  "SET LARKSPUR file not found", " lies outside the mapped drives"}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// A LARKSPUR variable naming a file that does not exist, as a Linux path inside the drive: the
// message, then the file as the host knows it.
TEST_F(Larkspur, AMissingStartFileIsNamedOnStandardError) {
  const std::string bin = InstallPrograms();
  Launch launch{sandbox_.Path("C"), bin, {}};
  launch.larkspurVariable = sandbox_.Path("C/none.txt");
  Terminal t(sandbox_);
  t.Start(launch);
  Screen s = t.WaitForExit();
  EXPECT_EQ(s[0], "SET LARKSPUR file not found") << Dump(s);
  std::string detail;
  for (size_t row = 1; row < s.size() && s[row] != kExitLine; ++row) detail += s[row];
  EXPECT_NE(WithoutBlanks(detail).find(WithoutBlanks(sandbox_.Path("C/none.txt") + " does not exist")),
            std::string::npos)
      << Dump(s);
}

TEST_F(Larkspur, AMonoTerminalInTheCLocaleDrawsWithTheLineDrawingSet) {
  Terminal t(sandbox_);
  Launch launch{sandbox_.Path("C"), InstallPrograms(), {}};
  launch.term = "vt100";
  launch.lang = "C";
  t.Start(launch);
  Screen s = t.WaitForText(15, "Line:");
  // The terminal holds line-drawing characters; tmux shows them as the VT100 set's letters (l q k x
  // m j), or, when it translates them, as light box characters.
  const auto frame = [](const std::string& l, const std::string& q, const std::string& k,
                        const std::string& header, int before, int after) {
    return "  " + l + Repeat(q, before) + header + Repeat(q, after) + k;
  };
  const bool letters = StartsWith(s[0], "  l");
  const std::string q = letters ? "q" : "─", x = letters ? "x" : "│";
  EXPECT_EQ(s[0], frame(letters ? "l" : "┌", q, letters ? "k" : "┐", kKeyLine, 9, 10)) << Dump(s);
  EXPECT_EQ(s[1], "  " + x + std::string(74, ' ') + x) << Dump(s);
  EXPECT_EQ(s[13], frame(letters ? "m" : "└", q, letters ? "j" : "┘", kTitle, 16, 15)) << Dump(s);
  // No colours: the frame is in reverse video, the memo has no blue background.
  EXPECT_NE(t.RowWithColours(2).find("\x1b[7m"), std::string::npos) << t.RowWithColours(2);
  EXPECT_EQ(t.RowWithColours(2).find("44m"), std::string::npos) << t.RowWithColours(2);
  t.Type("mono");
  t.WaitForText(2, x + "mono");
  t.Keys("Escape");
  s = t.WaitForExit();
  for (const auto& row : s) EXPECT_TRUE(row.empty() || row == kExitLine) << Dump(s);  // all cleared
}

// NO_COLOR asks for no colours on a terminal that has them: the screen is drawn as on a monochrome one.
TEST_F(Larkspur, NoColorDrawsWithoutColours) {
  Terminal t(sandbox_);
  Launch launch{sandbox_.Path("C"), InstallPrograms(), {}};
  launch.exports.push_back("NO_COLOR=1");
  t.Start(launch);
  t.WaitForScreen(EditorScreen({}, Status(1, 1, 0)), "the editor's screen");
  EXPECT_NE(t.RowWithColours(1).find("\x1b[7m"), std::string::npos) << t.RowWithColours(1);
  for (int row : {1, 2, 15}) {
    const std::string coloured = t.RowWithColours(row);
    // The colours the frame, the memo and the status line have otherwise.
    for (const char* colour : {"[30m", "[47m", "[96m", "[44m", "[97m"})
      EXPECT_EQ(coloured.find(colour), std::string::npos) << colour << " in " << coloured;
  }
  t.Keys("Escape");
  t.WaitForExit();
}

// A terminal that cannot place its cursor: TERM=dumb, and a description that is xterm's without
// cursor addressing. Nothing is drawn; LARKSPUR says what it needs and ends with code 0.
struct DumbCase {
  const char* name;
  const char* term;
  bool ownDescription;  // the description is compiled into the sandbox (TERMINFO)
};
void PrintTo(const DumbCase& c, std::ostream* os) { *os << c.name; }

class LarkspurDumb : public Larkspur, public ::testing::WithParamInterface<DumbCase> {};

TEST_P(LarkspurDumb, StopsWithAMessageAboutTheTerminal) {
  const DumbCase& c = GetParam();
  Launch launch{sandbox_.Path("C"), InstallPrograms(), {}};
  launch.term = c.term;
  if (c.ownDescription) {
    if (harness::Shell("command -v tic > /dev/null") != 0) GTEST_SKIP() << "tic is not installed";
    sandbox_.WriteFile("nocup.src", std::string(c.term) + "|xterm without cursor addressing,\n"
                                    "\tcup@, use=xterm-256color,\n");
    ASSERT_EQ(harness::Shell("tic -x -o " + Quote(sandbox_.Path("terminfo")) + " " +
                             Quote(sandbox_.Path("nocup.src")) + " 2>&1"),
              0);
    launch.exports.push_back("TERMINFO=" + sandbox_.Path("terminfo"));
  }
  Terminal t(sandbox_);
  t.Start(launch);
  Screen s = t.WaitForExit();
  Screen expected(25, "");
  expected[0] = "LARKSPUR needs a terminal that can place its cursor anywhere on the screen;";
  expected[1] = "TERM=" + std::string(c.term) + " names one that cannot. Set TERM to the terminal's own type,";
  expected[2] = "for example TERM=xterm-256color.";
  expected[3] = kExitLine;
  EXPECT_EQ(s, expected) << Dump(s);
  EXPECT_EQ(sandbox_.List("C"), std::vector<std::string>{"BIN"});
  EXPECT_EQ(sandbox_.ReadFile("stty.before"), sandbox_.ReadFile("stty.after"));
}

INSTANTIATE_TEST_SUITE_P(Cases, LarkspurDumb,
                         ::testing::Values(DumbCase{"Dumb", "dumb", false},
                                           DumbCase{"DescriptionWithoutCup", "nocup-test", true}),
                         [](const ::testing::TestParamInfo<DumbCase>& info) { return std::string(info.param.name); });

// A LARKSPUR file with Linux line ends shows as lines, and F2 writes those lines, each with CR LF.
TEST_F(Larkspur, AStartFileWithLinuxLineEndsLoadsAsLines) {
  sandbox_.MakeDir("C/ARC");
  const std::string zip = sandbox_.Path("C/ARC/LF.ZIP");
  MakeZip(zip);
  sandbox_.WriteFile("C/lf.txt", "First line\nSecond line\n\nAfter an empty one");
  Launch launch{sandbox_.Path("C/ARC"), InstallPrograms(), {"lf"}};
  launch.larkspurVariable = "C:\\lf.txt";
  Terminal t(sandbox_);
  t.Start(launch);
  // 46 bytes as CR LF and the end byte: 4% of the buffer.
  const Screen shown =
      EditorScreen({"First line", "Second line", "", "After an empty one"}, Status(1, 1, 4));
  t.WaitForScreen(shown, "the start file as four lines");
  t.Keys("F2 F3");
  Screen s = t.WaitForText(20, " Any key to continue");
  EXPECT_EQ(ZipComment(zip), "\r\n\r\nFirst line\r\nSecond line\r\n\r\nAfter an empty one\r\n");
  EXPECT_EQ(s[6], "│ First line" + std::string(67, ' ') + "│") << Dump(s);
  EXPECT_EQ(s[7], "│ Second line" + std::string(66, ' ') + "│") << Dump(s);
  EXPECT_EQ(s[8], "│ " + std::string(77, ' ') + "│") << Dump(s);
  EXPECT_EQ(s[9], "│ After an empty one" + std::string(59, ' ') + "│") << Dump(s);
  t.Keys("Space");
  t.WaitForScreen(shown, "the screen after the listing");
  t.Keys("Escape");
  t.WaitForExit();
  EXPECT_EQ(sandbox_.ReadFile("C/lf.txt"), "First line\nSecond line\n\nAfter an empty one");  // not changed
}

// A comment made to drive the terminal (an OSC title, screen clears, colours, a full reset, C0 and C1
// controls raw and in UTF-8, DEL), as the start file in the memo and as the archive's comment in F3,
// in a UTF-8 locale and in the C locale. Every byte LARKSPUR sends to the terminal is recorded: none
// of the comment's controls is among them.
struct HostileCase {
  const char* name;
  const char* lang;
  const char* drawn;  // the comment's first line as the memo draws it
};
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class LarkspurHostile : public Larkspur, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(LarkspurHostile, ControlBytesInACommentNeverReachTheTerminal) {
  const HostileCase& c = GetParam();
  const std::string hostile = "A\x1b]0;PWNED\x07" "B\x1b[2J" "C\x9b" "31mD\x9d" "0;X\x07" "E\xc2\x9b"
                              "5mF\x7f" "\x1b" "cG\x1b[?1049l";
  sandbox_.MakeDir("C/ARC");
  sandbox_.WriteFile("C/hostile.txt", hostile + "\r\nsecond");
  MakeZip(sandbox_.Path("C/ARC/HOSTILE.ZIP"));
  SetRawComment(sandbox_, "C/ARC/HOSTILE.ZIP", hostile + "\r\n");
  ASSERT_EQ(ZipComment(sandbox_.Path("C/ARC/HOSTILE.ZIP")), hostile + "\r\n");
  Launch launch{sandbox_.Path("C/ARC"), InstallPrograms(), {"hostile"}};
  launch.larkspurVariable = "C:\\hostile.txt";
  launch.lang = c.lang;
  launch.gated = true;
  Terminal t(sandbox_);
  t.Start(launch);
  const std::string output = sandbox_.Path("output.bin");
  t.RecordOutput(output);
  t.OpenGate();

  const std::string drawn = c.drawn;
  const std::string row2 = drawn + std::string(size_t(74 - Characters(drawn)), ' ');
  const auto memoDrawn = [&](const Screen& screen) {
    return screen[1].find(row2) != std::string::npos && screen[14].find("Line:") != std::string::npos;
  };
  Screen s = t.WaitFor(memoDrawn, "the hostile start comment drawn");
  EXPECT_NE(s[2].find("second" + std::string(68, ' ')), std::string::npos) << Dump(s);
  if (std::string(c.lang) == "C.UTF-8") {
    EXPECT_EQ(s, EditorScreen({drawn, "second"}, Status(1, 1, 5))) << Dump(s);
  }
  const Screen shown = s;
  t.Keys("F3");
  s = t.WaitForText(20, " Any key to continue");
  EXPECT_NE(s[4].find("PWNED"), std::string::npos) << Dump(s);
  // The listing window stands whole around the comment's line: its left border is on every row
  // (the line-drawing set shows in tmux as "x", or as a light box character).
  const std::string border = StartsWith(s[3], "l") ? "x" : "│";
  EXPECT_TRUE(StartsWith(s[3], "╒") || StartsWith(s[3], "┌") || StartsWith(s[3], "l")) << Dump(s);
  for (int row = 4; row < 19; ++row) EXPECT_TRUE(StartsWith(s[row], border)) << Dump(s);
  t.Keys("Space");
  t.WaitForScreen(shown, "the screen after the listing");
  t.Keys("Escape");
  t.WaitForExit();
  EXPECT_NE(t.PaneTitle(), "PWNED\n");

  // The recording ends with the shell's exit line, which follows everything LARKSPUR wrote.
  std::string bytes;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while ((bytes = sandbox_.ReadFile("output.bin")).find("LARKSPUR-EXIT") == std::string::npos &&
         Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_NE(bytes.find("LARKSPUR-EXIT"), std::string::npos) << "nothing recorded";
  bytes = bytes.substr(0, bytes.find("LARKSPUR-EXIT"));
  EXPECT_NE(bytes.find("PWNED"), std::string::npos);  // the recording holds the drawn comment
  EXPECT_EQ(bytes.find('\x07'), std::string::npos);
  for (const char* sequence : {"\x1b]", "\x1b" "c", "\x1b[2J"})
    EXPECT_EQ(bytes.find(sequence), std::string::npos) << "ESC " << (sequence + 1);
  // As UTF-8: every character well formed, and none of them a C1 control.
  for (size_t i = 0; i < bytes.size();) {
    const auto lead = uint8_t(bytes[i]);
    const int length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    ASSERT_NE(length, 0) << "a raw byte " << int(lead) << " at " << i;
    ASSERT_LE(i + size_t(length), bytes.size());
    uint32_t code = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (int k = 1; k < length; ++k) {
      const auto next = uint8_t(bytes[i + size_t(k)]);
      ASSERT_EQ(next & 0xC0, 0x80) << "a raw byte " << int(next) << " at " << i + size_t(k);
      code = (code << 6) | (next & 0x3F);
    }
    EXPECT_FALSE(code >= 0x80 && code <= 0x9F) << "a C1 control " << code << " at " << i;
    i += size_t(length);
  }
}

// The memo draws a control byte as its letter (in its own colour); in a UTF-8 locale the other
// bytes are the PC's glyphs, in the C locale a "?" stands for each byte outside ASCII.
INSTANTIATE_TEST_SUITE_P(
    Locales, LarkspurHostile,
    ::testing::Values(HostileCase{"Utf8", "C.UTF-8", "A[]0;PWNEDGB[[2JC¢31mD¥0;XGE┬¢5mF⌂[cG[[?1049l"},
                      HostileCase{"C", "C", "A[]0;PWNEDGB[[2JC?31mD?0;XGE??5mF?[cG[[?1049l"}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

}  // namespace
