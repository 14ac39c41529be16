// The batch programs' Linux run modes, run as programs in sandbox drives: the exit codes for scripts
// (MORVANE_EXIT_STATUS=1), the dry run (MORVANE_DRY_RUN=1) that leaves every file, date and attribute
// of the drive as it was, and a run's log that cannot be written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace {

using Lines = std::vector<std::string>;
using Env = std::map<std::string, std::string>;

Lines With(Lines head, const Lines& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

Lines Head(const std::string& program) {
  return {"", program + " version 3.01 - PKZ101.EXE utility", "", "Process all files"};
}

// A dry run's closing summary: what it selected, and that nothing ran (no journal).
std::string DrySummary(const std::string& program, int selected) {
  return "morvane: " + program + ": " + std::to_string(selected) +
         " selected, 0 handled, 0 logged (dry run: nothing was run)";
}

// Drive C with the programs, the command processor and the real stand-ins in C:\UTIL, the archives in
// C:\ARC, started from C:\WORK.
class RunModes : public ::testing::Test {
 protected:
  harness::Sandbox box;

  void SetUp() override {
    box.Drive('C');
    box.Install("C/UTIL", {"probel", "prunel", "tagsmith", "command", "pkunzip", "pkzip"});
    box.MakeDir("C/WORK");
    box.MakeDir("C/ARC");
    box.WriteFile("src/member.txt", std::string(3000, 'A') + "the member's data\n");
    box.WriteFile("src/old.bak", "an old copy\n");
  }

  bool HaveZip() { return access("/usr/bin/zip", X_OK) == 0 && access("/usr/bin/unzip", X_OK) == 0; }

  // A stored ZIP in C:\ARC holding member.txt and old.bak.
  void Zip(const std::string& name) {
    std::string output;
    ASSERT_EQ(harness::Shell("cd '" + box.Path("src") + "' && /usr/bin/zip -q -0 -X '" +
                                 box.Path("C/ARC/" + name) + "' member.txt old.bak",
                             &output),
              0)
        << output;
  }
  // A ZIP whose member data has one flipped byte (a CRC failure).
  void DamagedZip(const std::string& name) {
    Zip(name);
    std::string bytes = box.ReadFile("C/ARC/" + name);
    bytes[bytes.find("AAAA") + 50] ^= 0x01;
    box.WriteFile("C/ARC/" + name, bytes);
  }

  harness::RunOptions Options(const std::string& program, const Lines& args, const Env& env = {}) {
    harness::RunOptions options;
    options.program = box.Path("C/UTIL/" + program);
    options.args = args;
    options.cwd = box.Path("C/WORK");
    options.env = env;
    return options;
  }
  harness::RunResult Run(const std::string& program, const Lines& args, const Env& env = {}) {
    return harness::Run(Options(program, args, env));
  }

  // The lines of a CR LF text file relative to the sandbox.
  Lines LogLines(const std::string& relative) {
    const std::string text = box.ReadFile(relative);
    Lines lines;
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = text.find("\r\n", start);
      if (end == std::string::npos) break;
      lines.push_back(text.substr(start, end - start));
      start = end + 2;
    }
    return lines;
  }
};

// ---- Exit codes for scripts -----------------------------------------------------------------------

// Each end of a real run with its code: 0 when every archive was handled without a failure, 1 when one
// was logged as failed, 2 for every stop before the work. Without the variable every end gives 0.
TEST_F(RunModes, ExitStatusTellsHowTheRunWent) {
  if (!HaveZip()) GTEST_SKIP() << "Info-ZIP zip and unzip are not installed";
  Zip("GOOD.ZIP");
  box.MakeDir("C/BAD");
  DamagedZip("FLIP.ZIP");
  ASSERT_EQ(rename(box.Path("C/ARC/FLIP.ZIP").c_str(), box.Path("C/BAD/FLIP.ZIP").c_str()), 0);
  box.MakeDir("C/EMPTY");
  box.WriteFile("C/UTIL/ro-comment.txt", "");
  const Env on = {{"MORVANE_EXIT_STATUS", "1"}};
  struct Row {
    std::string name, program;
    Lines args;
    Env env;
    int code;
  } rows[] = {
      {"every archive sound", "probel", {"C:\\ARC\\*"}, on, 0},
      {"nothing matches", "probel", {"C:\\EMPTY\\*"}, on, 0},
      {"a damaged archive", "probel", {"C:\\BAD\\*"}, on, 1},
      {"a damaged archive, variable unset", "probel", {"C:\\BAD\\*"}, {}, 0},
      {"a damaged archive, variable not 1", "probel", {"C:\\BAD\\*"}, {{"MORVANE_EXIT_STATUS", "yes"}}, 0},
      {"PKZIP fails on an archive", "prunel", {"C:\\BAD\\*", "NOSUCH.TXT"}, on, 1},
      {"PKZIP removes members", "prunel", {"C:\\ARC\\*", "*.bak"}, on, 0},
      {"TAGSMITH comments", "tagsmith", {"C:\\ARC\\*", "hello"}, on, 0},
      {"PROBEL usage", "probel", {}, on, 2},
      {"PRUNEL usage", "prunel", {"C:\\ARC\\*"}, on, 2},
      {"TAGSMITH usage", "tagsmith", {}, on, 2},
      {"PRUNEL refused pattern", "prunel", {"C:\\ARC\\*", "*.*"}, on, 2},
      {"TAGSMITH comment file missing",
       "tagsmith",
       {"C:\\ARC\\*"},
       {{"MORVANE_EXIT_STATUS", "1"}, {"TAGSMITH", "NONE.TXT"}},
       2},
      {"old DOS",
       "probel",
       {"C:\\ARC\\*"},
       {{"MORVANE_EXIT_STATUS", "1"}, {"MORVANE_DOS_VERSION", "2.11"}},
       2},
  };
  for (const Row& row : rows) {
    const harness::RunResult result = Run(row.program, row.args, row.env);
    EXPECT_EQ(result.exitCode, row.code) << row.name << "\n" << result.screen;
  }
  // Stops on a missing tool, a work list that cannot be made, and a tool that cannot start.
  unlink(box.Path("C/UTIL/pkunzip").c_str());
  EXPECT_EQ(Run("probel", {"C:\\ARC\\*"}, {{"MORVANE_EXIT_STATUS", "1"}, {"PATH", "/usr/bin:/bin"}}).exitCode,
            2);
  box.WriteFile("C/UTIL/pkunzip", "#!/nonexistent/interpreter\n");
  chmod(box.Path("C/UTIL/pkunzip").c_str(), 0755);
  harness::RunResult result = Run("probel", {"C:\\ARC\\*"}, on);
  EXPECT_EQ(result.exitCode, 2) << result.screen;
  EXPECT_EQ(result.Lines()[5], "DOS error - 2") << result.screen;
  box.WriteFile("C/ZIPSTODO.$$$", "");
  chmod(box.Path("C/ZIPSTODO.$$$").c_str(), 0444);
  result = Run("prunel", {"C:\\ARC\\*", "*.bak"}, on);
  EXPECT_EQ(result.exitCode, 2) << result.screen;
  EXPECT_EQ(result.Lines()[5], "File access denied...") << result.screen;
}

// TAGSMITH logs nothing and looks at no result, but a script asking for the outcome learns that PKZIP
// failed on an archive.
TEST_F(RunModes, ExitStatusOfTagsmithCountsAFailedPkzip) {
  box.InstallRecorder("C/UTIL", "pkzip");
  box.WriteFile("C/ARC/A.ZIP", "PK");
  box.WriteFile("C/ARC/B.ZIP", "PK");
  const harness::RunResult result =
      Run("tagsmith", {"C:\\ARC\\*", "hi"}, {{"MORVANE_EXIT_STATUS", "1"}, {"MORVANE_RECORD_EXITS", "0,16"}});
  EXPECT_EQ(result.Lines(), With(Head("TAGSMITH"), {"", "", "morvane: tagsmith: 2 selected, 2 handled, 0 logged, 1 kept; journal: " +
                                                                  box.Path("C/UTIL/MORVANE-JOURNAL.jsonl")}));
  EXPECT_EQ(result.exitCode, 1);
}

// A Ctrl-Break in exit-status mode ends with 255, as without it.
TEST_F(RunModes, ExitStatusAfterCtrlBreakIs255) {
  box.InstallRecorder("C/UTIL", "pkunzip");
  for (const char* name : {"A.ZIP", "B.ZIP", "C.ZIP"}) box.WriteFile(std::string("C/ARC/") + name, "PK");
  harness::Running running = harness::Start(
      Options("probel", {"C:\\ARC\\*"}, {{"MORVANE_EXIT_STATUS", "1"}, {"MORVANE_RECORD_SLEEP_MS", "300"}}));
  for (int i = 0; i < 1000 && harness::ReadRecord(box.RecordPath()).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  kill(running.pid, SIGTERM);
  const harness::RunResult result = harness::Finish(running);
  EXPECT_EQ(result.exitCode, 255);
  EXPECT_EQ(harness::ReadRecord(box.RecordPath()).size(), 1u);
  EXPECT_FALSE(box.Exists("C/zipstodo.$$$"));
}

// ---- Dry run --------------------------------------------------------------------------------------

// The selection of a dry run is that of a real one (mask, exclusions, skipped attributes, ZIPTIME),
// each archive is shown with the exact line its tool would get, and nothing on the drive changes:
// no work list, no log, no merge of an earlier run's log, no comment file, no archive touched, not
// even a directory's date.
TEST_F(RunModes, DryRunShowsEachLineAndChangesNothing) {
  if (!HaveZip()) GTEST_SKIP() << "Info-ZIP zip and unzip are not installed";
  Zip("A.ZIP");
  Zip("my file.zip");
  DamagedZip("FLIP.ZIP");
  Zip("READONLY.ZIP");
  chmod(box.Path("C/ARC/READONLY.ZIP").c_str(), 0444);
  Zip("HIDDEN.ZIP");
  harness::SetDosAttrib(box.Path("C/ARC/HIDDEN.ZIP"), "0x22");
  Zip("PKERRORS.ZIP");
  Zip("COMMENT.ZIP");
  Zip("OLD.ZIP");
  harness::SetMtime(box.Path("C/ARC/OLD.ZIP"), 315532800 + 86400 * 30, 0);  // 1980
  box.WriteFile("C/ARC/NOTES.TXT", "not selected\n");
  box.WriteFile("C/ARC/COMMENT.TXT", "a comment from a file\r\n");
  // An earlier run's log that a real run would merge, and an earlier comment file.
  box.WriteFile("C/PKERRORS.LOG", "ERROR IN FILE - C:\\EARLIER.ZIP\r\n");
  box.WriteFile("C/comment.$$$", "an earlier comment\r\n");
  for (const std::string dir : {"C", "C/ARC", "C/UTIL", "C/WORK"})
    harness::SetMtime(box.Path(dir), 1000000000, 42);

  // Each tool is named by the file that would run.
  const std::string probel = "Would run: C:\\UTIL\\pkunzip -T ";
  const std::string kill = "  (ZIPKILL: deleted if the test finds it damaged)";
  const std::string prunel = "Would run: C:\\UTIL\\pkzip -d ";
  const std::string tagsmith = "Would run: C:\\UTIL\\pkzip -z -q- ";
  const Env dry = {{"MORVANE_DRY_RUN", "1"}};
  struct Row {
    std::string program;
    Lines args;
    Env env;
    Lines lines;
  } rows[] = {
      {"probel",
       {"C:\\ARC\\*"},
       {{"MORVANE_DRY_RUN", "1"}, {"ZIPKILL", "1"}},
       With(Head("PROBEL"), {probel + "C:\\ARC\\A.ZIP" + kill, probel + "C:\\ARC\\COMMENT.ZIP" + kill,
                             probel + "C:\\ARC\\FLIP.ZIP" + kill, probel + "\"C:\\ARC\\my file.zip\"" + kill,
                             probel + "C:\\ARC\\OLD.ZIP" + kill, DrySummary("probel", 7)})},
      {"probel",
       {"C:\\ARC\\*"},
       {{"MORVANE_DRY_RUN", "1"}, {"ZIPTIME", "19900101"}},
       {"", "PROBEL version 3.01 - PKZ101.EXE utility", "", "Process files dated >= 19900101",
        probel + "C:\\ARC\\A.ZIP", probel + "C:\\ARC\\COMMENT.ZIP", probel + "C:\\ARC\\FLIP.ZIP",
        probel + "\"C:\\ARC\\my file.zip\"", DrySummary("probel", 6)}},
      {"prunel",
       {"C:\\ARC\\*", "*.bak", "a b.txt"},
       dry,
       With(Head("PRUNEL"), {prunel + "C:\\ARC\\A.ZIP   *.bak \"a b.txt\"",
                             prunel + "C:\\ARC\\COMMENT.ZIP   *.bak \"a b.txt\"",
                             prunel + "C:\\ARC\\FLIP.ZIP   *.bak \"a b.txt\"",
                             prunel + "\"C:\\ARC\\my file.zip\"   *.bak \"a b.txt\"",
                             prunel + "C:\\ARC\\OLD.ZIP   *.bak \"a b.txt\"", DrySummary("prunel", 7)})},
      {"tagsmith",
       {"C:\\ARC\\*", "Home", "Computer"},
       dry,
       With(Head("TAGSMITH"),
            {tagsmith + "C:\\ARC\\A.ZIP < \\comment.$$$", tagsmith + "C:\\ARC\\FLIP.ZIP < \\comment.$$$",
             tagsmith + "\"C:\\ARC\\my file.zip\" < \\comment.$$$",
             tagsmith + "C:\\ARC\\OLD.ZIP < \\comment.$$$",
             tagsmith + "C:\\ARC\\PKERRORS.ZIP < \\comment.$$$", DrySummary("tagsmith", 7)})},
      {"tagsmith",
       {"C:\\ARC\\O*"},
       {{"MORVANE_DRY_RUN", "1"}, {"TAGSMITH", "COMMENT.TXT"}},
       With(Head("TAGSMITH"), {"Would run: C:\\UTIL\\command /C COPY COMMENT.TXT \\comment.$$$ > nul /B",
                               tagsmith + "C:\\ARC\\OLD.ZIP < \\comment.$$$", DrySummary("tagsmith", 1)})},
      {"probel", {"C:\\NONE\\*"}, dry, With(Head("PROBEL"), {"", "No ZIP files to process...", DrySummary("probel", 0)})},
  };
  for (const Row& row : rows) {
    const std::map<std::string, std::string> before = harness::Snapshot(box.Path("C"));
    const harness::RunResult result = Run(row.program, row.args, row.env);
    EXPECT_EQ(result.Lines(), row.lines) << row.program;
    EXPECT_EQ(result.exitCode, 0) << row.program;
    EXPECT_EQ(harness::Snapshot(box.Path("C")), before) << row.program;
  }
}

// ---- A run's log that cannot be written -----------------------------------------------------------

// A read-only run's log in the start root: each run says so on standard error and writes its lines to
// the merged log directly; the old lines are merged once, not again by the second run.
TEST_F(RunModes, ReadOnlyRunsLogLosesNoLineAndIsMergedOnce) {
  box.InstallRecorder("C/UTIL", "pkunzip");
  box.WriteFile("C/ARC/A.ZIP", "PK");
  box.WriteFile("C/ARC/B.ZIP", "PK");
  box.WriteFile("C/PKERRORS.LOG", "ERROR IN FILE - C:\\EARLIER.ZIP\r\n");
  chmod(box.Path("C/PKERRORS.LOG").c_str(), 0444);
  const std::string notice = "morvane: probel: C:\\PKERRORS.LOG (" + box.Path("C/PKERRORS.LOG") +
                             ") cannot be written: this run's error lines go to C:\\UTIL\\PKERRORS.LOG (" +
                             box.Path("C/UTIL/PKERRORS.LOG") + ")";
  for (const char* exits : {"1,0", "0,1"}) {
    unlink(box.RecordPath().c_str());
    const harness::RunResult result = Run("probel", {"C:\\ARC\\*"}, {{"MORVANE_RECORD_EXITS", exits}});
    const Lines lines = result.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), notice), 1) << result.screen;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Logging error..."), 1) << result.screen;
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "See C:\\UTIL\\PKERRORS.LOG") << result.screen;
    EXPECT_EQ(lines.back(), "morvane: probel: 2 selected, 2 handled, 1 logged; journal: " +
                                box.Path("C/UTIL/MORVANE-JOURNAL.jsonl"));
  }
  EXPECT_EQ(LogLines("C/UTIL/PKERRORS.LOG"),
            (Lines{"ERROR IN FILE - C:\\ARC\\A.ZIP", "ERROR IN FILE - C:\\EARLIER.ZIP",
                   "ERROR IN FILE - C:\\ARC\\B.ZIP"}));
  EXPECT_EQ(box.ReadFile("C/PKERRORS.LOG"), "ERROR IN FILE - C:\\EARLIER.ZIP\r\n");
}

// When neither log can take a line, standard error holds it.
TEST_F(RunModes, LineNoLogCanTakeGoesToStandardError) {
  box.InstallRecorder("C/UTIL", "pkunzip");
  box.WriteFile("C/ARC/A.ZIP", "PK");
  box.WriteFile("C/PKERRORS.LOG", "");
  chmod(box.Path("C/PKERRORS.LOG").c_str(), 0444);
  box.WriteFile("C/UTIL/PKERRORS.LOG", "");
  chmod(box.Path("C/UTIL/PKERRORS.LOG").c_str(), 0444);
  const harness::RunResult result = Run("probel", {"C:\\ARC\\*"}, {{"MORVANE_RECORD_EXITS", "1"}});
  const Lines lines = result.Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "morvane: probel: No log can take this error line: ERROR IN FILE - C:\\ARC\\A.ZIP"),
            1)
      << result.screen;
  EXPECT_EQ(box.ReadFile("C/UTIL/PKERRORS.LOG"), "");
}

}  // namespace

namespace {

// Runs as the user nobody need a test running as root; their sandbox is opened for that user.
class RunModesAsUser : public RunModes {
 protected:
  void SetUp() override {
    if (!harness::RunningAsRoot()) GTEST_SKIP() << "needs root to run the programs as the user nobody";
    RunModes::SetUp();
    box.InstallRecorder("C/UTIL", "pkunzip");
    chmod(box.Root().c_str(), 0755);
  }
  harness::RunResult RunAsNobody(const Lines& args, Env env) {
    env["MORVANE_RECORD"] = box.Path("C/WORK/record.txt");
    harness::RunOptions options = Options("probel", args, env);
    options.asNobody = true;
    return harness::Run(options);
  }
};

// An install whose program directory the user cannot write: the merge cannot be made, and standard
// error says why (the host failure) and where the lines are kept; the next run merges nothing twice.
TEST_F(RunModesAsUser, UnwritableProgramDirectoryKeepsTheLinesAndSaysWhere) {
  for (const char* dir : {"C", "C/WORK", "C/ARC"}) chmod(box.Path(dir).c_str(), 0777);
  box.WriteFile("C/ARC/A.ZIP", "PK");
  chmod(box.Path("C/ARC/A.ZIP").c_str(), 0666);
  const harness::RunResult result = RunAsNobody({"C:\\ARC\\*"}, {{"MORVANE_RECORD_EXITS", "1"}});
  const Lines lines = result.Lines();
  ASSERT_GE(lines.size(), 4u) << result.screen;
  // The merge cannot be made: the "See " line names the log that holds the lines.
  EXPECT_EQ(lines[lines.size() - 4], "See C:\\PKERRORS.LOG") << result.screen;
  EXPECT_EQ(lines[lines.size() - 3],
            "morvane: probel: cannot write " + box.Path("C/UTIL/PKERRORS.LOG") + ": Permission denied")
      << result.screen;
  EXPECT_EQ(lines[lines.size() - 2],
            "morvane: probel: The error lines could not be merged into C:\\UTIL\\PKERRORS.LOG (" +
                box.Path("C/UTIL/PKERRORS.LOG") + "); they are kept in C:\\PKERRORS.LOG (" +
                box.Path("C/PKERRORS.LOG") + ") for the next run to merge");
  // The journal beside the program cannot be written either: its line went to the start drive's root,
  // which the summary names.
  EXPECT_EQ(lines.back(), "morvane: probel: 1 selected, 1 handled, 1 logged; journal: " +
                              box.Path("C/MORVANE-JOURNAL.jsonl"));
  EXPECT_NE(box.ReadFile("C/MORVANE-JOURNAL.jsonl").find("\"action\":\"tested\",\"code\":1"), std::string::npos);
  EXPECT_EQ(LogLines("C/PKERRORS.LOG"), Lines{"ERROR IN FILE - C:\\ARC\\A.ZIP"});
  EXPECT_FALSE(box.Exists("C/UTIL/PKERRORS.LOG"));
}

// A start root the user cannot write, holding a run's log the user can: after its merge the log
// cannot be deleted, so it is emptied, and a second run merges none of its lines again.
TEST_F(RunModesAsUser, RunsLogInAnUnwritableRootIsMergedOnce) {
  box.Drive('D');
  chmod(box.Path("D").c_str(), 0777);
  box.Install("D/UTIL", {"probel", "command"});
  box.InstallRecorder("D/UTIL", "pkunzip");
  chmod(box.Path("D/UTIL").c_str(), 0777);
  box.MakeDir("D/ARC");
  chmod(box.Path("D/ARC").c_str(), 0777);
  box.WriteFile("D/ARC/A.ZIP", "PK");
  chmod(box.Path("D/ARC/A.ZIP").c_str(), 0666);
  box.WriteFile("C/PKERRORS.LOG", "ERROR IN FILE - C:\\EARLIER.ZIP\r\n");
  chmod(box.Path("C/PKERRORS.LOG").c_str(), 0666);
  chmod(box.Path("C/WORK").c_str(), 0777);
  for (int run = 1; run <= 2; ++run) {
    unlink(box.Path("C/WORK/record.txt").c_str());
    harness::RunOptions options =
        Options("probel", {"D:\\ARC\\*"},
                {{"MORVANE_RECORD_EXITS", "1"}, {"MORVANE_RECORD", box.Path("C/WORK/record.txt")}});
    options.program = box.Path("D/UTIL/probel");
    options.asNobody = true;
    const harness::RunResult result = harness::Run(options);
    const Lines lines = result.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "See D:\\UTIL\\PKERRORS.LOG") << result.screen;
    EXPECT_EQ(lines.back(), "morvane: probel: 1 selected, 1 handled, 1 logged; journal: " +
                                box.Path("D/UTIL/MORVANE-JOURNAL.jsonl"));
  }
  EXPECT_EQ(LogLines("D/UTIL/PKERRORS.LOG"),
            (Lines{"ERROR IN FILE - C:\\EARLIER.ZIP", "ERROR IN FILE - D:\\ARC\\A.ZIP",
                   "ERROR IN FILE - D:\\ARC\\A.ZIP"}));
  EXPECT_EQ(box.ReadFile("C/PKERRORS.LOG"), "");
}

}  // namespace
