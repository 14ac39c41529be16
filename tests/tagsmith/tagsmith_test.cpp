// TAGSMITH end to end: the comment each archive holds afterwards, read back raw, from the words, from
// ZIPLINE and from a TAGSMITH file; the excluded names; date and attributes put back; the lines run
// through the command processor; and no comment file or work list left after any end.
#include <signal.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

const std::string kBanner = "TAGSMITH version 3.01 - PKZ101.EXE utility";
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
const std::vector<std::string> kStart = {"", kBanner, "", "Process all files"};

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The archive's comment as its bytes stand in the file (nullopt-like "<unreadable>" when it is no ZIP).
std::string CommentOf(const std::string& zipPath) {
  int error = 0;
  zip_t* archive = zip_open(zipPath.c_str(), ZIP_RDONLY, &error);
  if (!archive) return "<unreadable>";
  int length = 0;
  const char* comment = zip_get_archive_comment(archive, &length, ZIP_FL_ENC_RAW);
  std::string text = comment ? std::string(comment, size_t(length)) : std::string();
  zip_discard(archive);
  return text;
}

// The DOS bits kept in user.DOSATTRIB (hidden, system, archive; without it the archive bit alone),
// and read-only from the mode.
unsigned DosBits(const harness::HostStat& st) {
  unsigned bits =
      st.dosAttrib.empty() ? 0x20 : unsigned(std::strtoul(st.dosAttrib.c_str(), nullptr, 16)) & 0x26;
  if (!(st.mode & S_IWUSR)) bits |= 0x01;
  return bits;
}

// A sandbox with drive C: the programs in C:\BIN, archives in C:\ARC, TAGSMITH started in C:\.
class Tagsmith : public ::testing::Test {
 protected:
  harness::Sandbox sb;
  std::string c = sb.Drive('C');

  void SetUp() override { sb.MakeDir("C/ARC"); }

  // Installs TAGSMITH and the command processor, with the real pkzip or the recording stand-in.
  void InstallPrograms(bool realPkzip = true, bool withPkzip = true) {
    sb.Install("C/BIN", {"tagsmith", "command"});
    if (!withPkzip) return;
    if (realPkzip) sb.Install("C/BIN", {"pkzip"});
    else sb.InstallRecorder("C/BIN", "pkzip");
  }

  // Makes C:\ARC\NAME with one member (Info-ZIP zip) and returns its host path.
  std::string MakeZip(const std::string& name) {
    const std::string stage = sb.MakeDir("stage");
    sb.WriteFile("stage/MEMBER.TXT", "member of " + name + "\r\n");
    std::string output;
    EXPECT_EQ(harness::Shell("cd '" + stage + "' && zip -q -X '" + c + "/ARC/" + name + "' MEMBER.TXT",
                             &output),
              0)
        << output;
    fs::remove_all(stage);
    return c + "/ARC/" + name;
  }

  harness::RunResult Tag(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
    harness::RunOptions options;
    options.program = c + "/BIN/tagsmith";
    options.args = args;
    options.cwd = c;
    options.env = std::move(env);
    return harness::Run(options);
  }

  // The names in the root of C: besides the folders and the files a test put there (a comment
  // file or work list left behind).
  std::vector<std::string> RootLeftovers(const std::vector<std::string>& own = {"ARC", "BIN"}) const {
    std::vector<std::string> extra;
    for (const std::string& name : sb.List("C"))
      if (std::find(own.begin(), own.end(), name) == own.end()) extra.push_back(name);
    return extra;
  }
};

// The comment file as each way of making it gives it, byte for byte in the archive: two empty lines
// and the words, joined by one blank where they were separate arguments and as typed inside one
// argument; ZIPLINE=1 alone drops the empty lines; no words give an empty comment line; a TAGSMITH
// file named relative to the mask's directory is copied as it is and outweighs words and ZIPLINE.
TEST_F(Tagsmith, CommentsAsEachSourceGivesThem) {
  InstallPrograms();
  const std::string zip = MakeZip("A.ZIP");
  sb.WriteFile("C/ARC/NOTE.TXT", "From the file\r\n\r\n  second line \xE9\r\n");
  sb.WriteFile("C/NOTE.TXT", "the start directory's file\r\n");
  sb.WriteFile("C/ARC/MY+NOTE.TXT", "a name COPY must not split\r\n");
  struct Row {
    std::map<std::string, std::string> env;
    std::vector<std::string> words;
    std::string comment;
  };
  const std::vector<Row> rows = {
      {{}, {"Home", "Computer"}, "\r\n\r\nHome Computer\r\n"},
      {{{"ZIPLINE", "1"}}, {"Home", "Computer"}, "Home Computer\r\n"},
      {{{"ZIPLINE", "2"}}, {"Home", "Computer"}, "\r\n\r\nHome Computer\r\n"},
      {{{"zipline", "Y"}}, {"Home", "Computer"}, "\r\n\r\nHome Computer\r\n"},
      {{{"ZIPLINE", "1 "}}, {"Home"}, "\r\n\r\nHome\r\n"},
      {{}, {}, "\r\n\r\n\r\n"},
      {{{"ZIPLINE", "1"}}, {}, "\r\n"},
      {{}, {"Home   Computer\tBasement", "555-123-4567"}, "\r\n\r\nHome   Computer\tBasement 555-123-4567\r\n"},
      {{{"TAGSMITH", "NOTE.TXT"}, {"ZIPLINE", "1"}}, {"ignored", "words"},
       "From the file\r\n\r\n  second line \xE9\r\n"},
      {{{"tagsmith", "C:\\ARC\\note.txt"}}, {}, "From the file\r\n\r\n  second line \xE9\r\n"},
      {{{"TAGSMITH", "MY+NOTE.TXT"}}, {}, "a name COPY must not split\r\n"},
  };
  for (const Row& row : rows) {
    fs::remove(zip);
    MakeZip("A.ZIP");
    const harness::RunResult run = Tag(Concat({"C:\\ARC\\*"}, row.words), row.env);
    EXPECT_EQ(run.exitCode, 0) << run.screen;
    EXPECT_EQ(CommentOf(zip), row.comment) << run.screen;
    EXPECT_EQ(RootLeftovers({"ARC", "BIN", "NOTE.TXT"}), std::vector<std::string>{}) << run.screen;
  }
}

// Words typed in a UTF-8 locale are stored in the PC's character set when it has all their
// characters (as LARKSPUR stores what is typed), else as given; outside a UTF-8 locale, and from a
// TAGSMITH file, the bytes are stored as they are.
TEST_F(Tagsmith, StoresTypedWordsInThePcCharacterSet) {
  InstallPrograms();
  const std::string zip = MakeZip("A.ZIP");
  sb.WriteFile("C/ARC/UTF8.TXT", "Gr\xC3\xBC\xC3\x9F" "e\r\n");
  struct Row {
    std::map<std::string, std::string> env;
    std::vector<std::string> words;
    std::string stored;  // the comment's last line, without its CR LF
  };
  const std::vector<Row> rows = {
      {{}, {"Grüße"}, "Gr\x81\xE1" "e"},                        // LANG=C.UTF-8 from the harness
      {{{"LANG", "de_DE.utf8"}}, {"Köln", "±½°"}, "K\x94ln \xF1\xAB\xF8"},
      {{{"LANG", "C"}}, {"Grüße"}, "Grüße"},
      {{{"LC_ALL", "C"}}, {"Grüße"}, "Grüße"},                   // LC_ALL outweighs LANG
      {{{"LC_ALL", ""}, {"LC_CTYPE", "POSIX"}}, {"Grüße"}, "Grüße"},
      {{}, {"Grüße", "€5"}, "Grüße €5"},                         // no byte for the euro sign: all as given
      {{}, {"\xC3(bad"}, "\xC3(bad"},                           // no UTF-8 at all: as given
      {{}, {"plain ASCII"}, "plain ASCII"},
      {{{"TAGSMITH", "UTF8.TXT"}, {"ZIPLINE", "1"}}, {"ignored"}, "Gr\xC3\xBC\xC3\x9F" "e"},
  };
  for (const Row& row : rows) {
    fs::remove(zip);
    MakeZip("A.ZIP");
    const harness::RunResult run = Tag(Concat({"C:\\ARC\\*"}, row.words), row.env);
    EXPECT_EQ(run.exitCode, 0) << run.screen;
    const std::string comment = CommentOf(zip);
    const std::string lead = row.env.count("TAGSMITH") ? "" : "\r\n\r\n";
    EXPECT_EQ(comment, lead + row.stored + "\r\n") << row.words[0];
  }
}

// TAGSMITH may name its file as a Linux path inside a mapped drive; one outside them is refused
// with the path and the drive map, before any archive is touched.
TEST_F(Tagsmith, TakesACommentFileNamedAsALinuxPathInsideTheDrives) {
  InstallPrograms();
  const std::string zip = MakeZip("A.ZIP");
  sb.WriteFile("C/ARC/NOTE.TXT", "inside\r\n");
  sb.WriteFile("outside/NOTE.TXT", "outside\r\n");
  harness::RunResult run = Tag({sb.Path("C/ARC") + "/*"}, {{"TAGSMITH", sb.Path("C/ARC/NOTE.TXT")}});
  EXPECT_EQ(run.exitCode, 0) << run.screen;
  EXPECT_EQ(CommentOf(zip), "inside\r\n") << run.screen;

  fs::remove(zip);
  MakeZip("A.ZIP");
  const std::string outside = sb.Path("outside/NOTE.TXT");
  run = Tag({"C:\\ARC\\*"}, {{"TAGSMITH", outside}, {"MORVANE_EXIT_STATUS", "1"}});
  EXPECT_EQ(run.exitCode, 2) << run.screen;
  const std::vector<std::string> lines = run.Lines();
  ASSERT_GE(lines.size(), 2u) << run.screen;
  EXPECT_EQ(lines[lines.size() - 2], "Not on a mapped drive: " + outside) << run.screen;
  EXPECT_EQ(lines.back().rfind("morvane: tagsmith: " + outside + " lies outside the mapped drives (C=" + c, 0), 0u)
      << run.screen;
  EXPECT_EQ(CommentOf(zip), "") << run.screen;
  EXPECT_EQ(RootLeftovers(), std::vector<std::string>{}) << run.screen;
}

// Every selected archive gets the comment, PKERRORS.ZIP included; COMMENT.ZIP, ZIPSTODO.ZIP and a
// read-only archive are left alone; each commented archive keeps its time to the nanosecond and its
// attribute bits, the archive bit clear or set as before.
TEST_F(Tagsmith, CommentsSelectedArchivesAndKeepsTheirStamps) {
  InstallPrograms();
  const std::string a = MakeZip("A.ZIP"), b = MakeZip("B.ZIP"), log = MakeZip("PKERRORS.ZIP");
  const std::string skippedComment = MakeZip("COMMENT.ZIP"), skippedList = MakeZip("ZIPSTODO.ZIP");
  const std::string ro = MakeZip("R.ZIP");
  chmod(ro.c_str(), 0444);
  harness::SetMtime(a, 700000000, 123456789);
  harness::SetMtime(b, 800000000, 987654321);
  harness::SetMtime(log, 900000000, 1);
  harness::SetDosAttrib(b, "0x0");
  harness::SetDosAttrib(log, "0x20");  // A.ZIP has none: archive set
  const std::vector<std::pair<std::string, harness::HostStat>> before = {
      {a, harness::Stat(a)}, {b, harness::Stat(b)}, {log, harness::Stat(log)}};

  const harness::RunResult run = Tag({"C:\\ARC\\*.ZIP", "Home", "Computer"});
  EXPECT_EQ(run.exitCode, 0) << run.screen;

  for (const auto& [path, st] : before) {
    EXPECT_EQ(CommentOf(path), "\r\n\r\nHome Computer\r\n") << path;
    const harness::HostStat after = harness::Stat(path);
    EXPECT_EQ(after.mtimeSec, st.mtimeSec) << path;
    EXPECT_EQ(after.mtimeNsec, st.mtimeNsec) << path;
    EXPECT_EQ(DosBits(after), DosBits(st)) << path << " " << after.dosAttrib;
  }
  for (const std::string& path : {skippedComment, skippedList, ro}) EXPECT_EQ(CommentOf(path), "") << path;
  EXPECT_EQ(RootLeftovers(), std::vector<std::string>{});
}

// With the recording stand-in as PKZIP: exactly the mode line and one empty line per handled
// archive (none for a read-only one); PKZIP gets the comment file as standard input, and an archive
// whose name holds blanks, quotes and ">" arrives as one argument, making no other file.
TEST_F(Tagsmith, PkzipGetsEachArchiveWholeWithTheComment) {
  InstallPrograms(/*realPkzip=*/false);
  MakeZip("A.ZIP");
  const std::string odd = "my \"odd\" >x.ZIP";
  fs::copy_file(c + "/ARC/A.ZIP", c + "/ARC/" + odd);
  const std::string ro = MakeZip("R.ZIP");
  chmod(ro.c_str(), 0444);

  const harness::RunResult run = Tag({"C:\\ARC\\*", "a", "b"}, {{"MORVANE_RECORD_STDIN", "1"}});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.Lines(), Concat(kStart, {"", ""}));
  const std::vector<harness::RecordedCall> calls = harness::ReadRecord(sb.RecordPath());
  ASSERT_EQ(calls.size(), 2u) << run.screen;
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"-z", "-q-", "C:\\ARC\\A.ZIP"}));
  EXPECT_EQ(calls[1].args, (std::vector<std::string>{"-z", "-q-", "C:\\ARC\\" + odd}));
  EXPECT_EQ(calls[0].stdinBytes, "\r\n\r\na b\r\n");
  EXPECT_EQ(calls[1].stdinBytes, "\r\n\r\na b\r\n");
  EXPECT_EQ(calls[0].cwd, c + "/ARC");
  EXPECT_EQ(sb.List("C/ARC"), (std::vector<std::string>{"A.ZIP", "R.ZIP", odd}));
  EXPECT_EQ(RootLeftovers(), std::vector<std::string>{});

  // A TAGSMITH file of such a name is copied whole through the command processor's COPY.
  fs::remove(sb.RecordPath());
  const std::string note = "note \"1\" >y.txt";
  sb.WriteFile("C/ARC/" + note, "from the odd file\r\n");
  const harness::RunResult copied =
      Tag({"C:\\ARC\\A*"}, {{"MORVANE_RECORD_STDIN", "1"}, {"TAGSMITH", note}});
  EXPECT_EQ(copied.exitCode, 0);
  const std::vector<harness::RecordedCall> after = harness::ReadRecord(sb.RecordPath());
  ASSERT_EQ(after.size(), 1u) << copied.screen;
  EXPECT_EQ(after[0].stdinBytes, "from the odd file\r\n");
  EXPECT_EQ(sb.List("C/ARC"), (std::vector<std::string>{"A.ZIP", "R.ZIP", odd, note}));
  EXPECT_EQ(RootLeftovers(), std::vector<std::string>{});
}

// The command processor itself recorded: it gets "/C" and the PKZIP line with the redirection, and
// for a TAGSMITH file first the line that copies it through a second command processor.
TEST_F(Tagsmith, LinesThroughTheCommandProcessor) {
  sb.Install("C/BIN", {"tagsmith"});
  sb.InstallRecorder("C/BIN", "pkzip");
  sb.InstallRecorder("C/BIN", "command");
  MakeZip("A.ZIP");
  sb.WriteFile("C/ARC/NOTE.TXT", "note\r\n");
  const harness::RunResult run =
      Tag({"C:\\ARC\\*"}, {{"COMSPEC", "C:\\BIN\\COMMAND.COM"}, {"TAGSMITH", "NOTE.TXT"}});
  EXPECT_EQ(run.exitCode, 0) << run.screen;
  const std::vector<harness::RecordedCall> calls = harness::ReadRecord(sb.RecordPath());
  ASSERT_EQ(calls.size(), 2u) << run.screen;
  auto joined = [](const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& arg : args) text += (text.empty() ? "" : " ") + arg;
    return text;
  };
  EXPECT_EQ(joined(calls[0].args), "/C C:\\BIN\\COMMAND.COM /C COPY NOTE.TXT \\comment.$$$ > nul /B");
  EXPECT_EQ(joined(calls[1].args), "/C C:\\BIN\\PKZIP.EXE -z -q- C:\\ARC\\A.ZIP < \\comment.$$$");
  EXPECT_EQ(calls[0].args.front(), "/C");
  EXPECT_EQ(RootLeftovers(), std::vector<std::string>{});
}

// Every way TAGSMITH can end leaves neither the comment file nor the work list: the usage text, a
// missing PKZIP, a mask that matches nothing, a TAGSMITH file that cannot be opened, the normal end.
TEST_F(Tagsmith, EveryEndRemovesCommentFileAndWorkList) {
  MakeZip("A.ZIP");
  auto NotRead = [&](const std::string& relative) {
    return "morvane: tagsmith: cannot read " + sb.Path(relative) + ": No such file or directory";
  };
  struct Row {
    bool withPkzip;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::vector<std::string> tail;  // the last lines of the screen
  };
  const std::vector<Row> rows = {
      {true, {}, {}, kUsage},
      {false, {"C:\\ARC\\*", "x"}, {}, {"", "PKZIP not accessible on path...", "",
                                       "Check path and attribute of executable..."}},
      {true, {"C:\\ARC\\Q*", "x"}, {}, {"", "No ZIP files to process..."}},
      // The DOS text, then standard error's line naming the host file that could not be read.
      {true, {"C:\\ARC\\*", "x"}, {{"TAGSMITH", "MISSING.TXT"}},
       {"", "Comment file MISSING.TXT not accessable", NotRead("C/ARC/MISSING.TXT")}},
      {true, {"C:\\ARC\\*", "x"}, {{"TAGSMITH", "C:\\NOWHERE\\N.TXT"}},
       {"", "Comment file C:\\NOWHERE\\N.TXT not accessable", NotRead("C/NOWHERE/N.TXT")}},
      {true, {}, {{"TAGSMITH", "MISSING.TXT"}}, {"", "Comment file MISSING.TXT not accessable", NotRead("C/MISSING.TXT")}},
      {true, {"C:\\ARC\\*", "x"}, {}, {}},
  };
  for (const Row& row : rows) {
    fs::remove_all(c + "/BIN");
    InstallPrograms(/*realPkzip=*/false, row.withPkzip);
    const harness::RunResult run = Tag(row.args, row.env);
    EXPECT_EQ(run.exitCode, 0);
    const std::vector<std::string> lines = run.Lines();
    ASSERT_GE(lines.size(), kStart.size() + row.tail.size()) << run.screen;
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4), kStart) << run.screen;
    EXPECT_EQ(std::vector<std::string>(lines.end() - long(row.tail.size()), lines.end()), row.tail)
        << run.screen;
    EXPECT_EQ(RootLeftovers(), std::vector<std::string>{}) << run.screen;
  }
}

// Ctrl-Break (a SIGINT to TAGSMITH alone) while PKZIP runs: the archive in hand is finished, no
// further archive is taken, the program ends with 255, and its clean-up still removes both files.
TEST_F(Tagsmith, BreakDuringARunStillCleansUp) {
  InstallPrograms(/*realPkzip=*/false);
  MakeZip("A.ZIP");
  MakeZip("B.ZIP");
  harness::RunOptions options;
  options.program = c + "/BIN/tagsmith";
  options.args = {"C:\\ARC\\*", "x"};
  options.cwd = c;
  options.env = {{"MORVANE_RECORD_SLEEP_MS", "400"}};
  harness::Running running = harness::Start(options);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (harness::ReadRecord(sb.RecordPath()).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  kill(running.pid, SIGINT);
  const harness::RunResult run = harness::Finish(running);
  EXPECT_EQ(run.exitCode, 255) << run.screen;
  EXPECT_EQ(harness::ReadRecord(sb.RecordPath()).size(), 1u);
  EXPECT_EQ(RootLeftovers(), std::vector<std::string>{});
}

// A second run on the same drive is refused before it touches the first run's comment file, so every
// archive of the first run gets the first run's comment.
TEST_F(Tagsmith, SecondRunOnTheSameDriveLeavesTheFirstRunsComment) {
  InstallPrograms(/*realPkzip=*/false);
  MakeZip("A.ZIP");
  MakeZip("B.ZIP");
  harness::RunOptions options;
  options.program = c + "/BIN/tagsmith";
  options.args = {"C:\\ARC\\*", "first"};
  options.cwd = c;
  options.env = {{"MORVANE_RECORD_SLEEP_MS", "300"}, {"MORVANE_RECORD_STDIN", "1"}};
  harness::Running first = harness::Start(options);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (harness::ReadRecord(sb.RecordPath()).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const harness::RunResult second = Tag({"C:\\ARC\\*", "second"});
  EXPECT_EQ(second.Lines(), Concat(kStart, {"", "Work list \\ZIPSTODO.$$$ in use by another run..."}));
  const harness::RunResult run = harness::Finish(first);
  EXPECT_EQ(run.exitCode, 0) << run.screen;
  const auto calls = harness::ReadRecord(sb.RecordPath());
  ASSERT_EQ(calls.size(), 2u);
  for (const auto& call : calls) EXPECT_EQ(call.stdinBytes, "\r\n\r\nfirst\r\n");
  EXPECT_EQ(RootLeftovers(), std::vector<std::string>{});
}

// Under an old DOS the ZIPTIME lines come first, then the DOS message, and nothing is made.
TEST_F(Tagsmith, OldDosStopsAfterTheZiptimeLines) {
  InstallPrograms();
  MakeZip("A.ZIP");
  const harness::RunResult run =
      Tag({"C:\\ARC\\*", "x"}, {{"MORVANE_DOS_VERSION", "2.11"}, {"ZIPTIME", "1990"}});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.Lines(), (std::vector<std::string>{
                             "", kBanner, "", "Invalid ZIPTIME use SET ZIPTIME=YYYYMMDD or SET ZIPTIME=ARCHIVE",
                             "", "Process files dated >= 19800101", "", "DOS 3.++ or higher needed to operate..."}));
  EXPECT_EQ(CommentOf(c + "/ARC/A.ZIP"), "");
  EXPECT_EQ(RootLeftovers(), std::vector<std::string>{});
}

// A comment file that cannot be replaced (a read-only one left behind) stops TAGSMITH before any
// archive, from the words and from a TAGSMITH file alike, so no archive gets the old comment.
TEST_F(Tagsmith, StaleCommentFileThatCannotBeReplacedStopsTheRun) {
  InstallPrograms(/*realPkzip=*/false);
  MakeZip("A.ZIP");
  sb.WriteFile("C/ARC/NOTE.TXT", "new\r\n");
  const std::string stale = sb.WriteFile("C/comment.$$$", "old comment\r\n");
  chmod(stale.c_str(), 0444);
  for (const auto& env : std::vector<std::map<std::string, std::string>>{{}, {{"TAGSMITH", "NOTE.TXT"}}}) {
    const harness::RunResult run = Tag({"C:\\ARC\\*", "new"}, env);
    EXPECT_EQ(run.exitCode, 0);
    const std::vector<std::string> lines = run.Lines();
    ASSERT_EQ(lines.size(), kStart.size() + 3) << run.screen;
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end() - 1), Concat(kStart, {"", "File access denied..."}));
    EXPECT_EQ(lines.back().find("morvane: tagsmith: cannot "), 0u) << lines.back();
    EXPECT_NE(lines.back().find(sb.Path("C/comment.$$$")), std::string::npos) << lines.back();
    EXPECT_FALSE(sb.Exists("record.txt")) << run.screen;
    EXPECT_EQ(sb.ReadFile("C/comment.$$$"), "old comment\r\n");
    EXPECT_EQ(RootLeftovers({"ARC", "BIN", "comment.$$$"}), std::vector<std::string>{});
  }
}

}  // namespace
