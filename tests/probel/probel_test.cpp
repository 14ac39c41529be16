// PROBEL with the recording stand-in as its tester: the command lines it starts, the order and choice
// of archives, what each exit-code word leads to, the error log and its merge, the work list's hold,
// and Ctrl-Break.
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "probel_lines.h"

namespace {


// A sandbox with drive C, PROBEL and the command processor in C:\UTIL, C:\WORK as the start directory
// and the recorder as C:\UTIL\pkunzip.
class Probel : public ::testing::Test {
 protected:
  harness::Sandbox box;

  void SetUp() override {
    box.Drive('C');
    box.Install("C/UTIL", {"probel", "command"});
    box.MakeDir("C/WORK");
    box.InstallRecorder("C/UTIL", "pkunzip");
  }

  harness::RunOptions Options(const Lines& args, const Env& env = {}, const std::string& cwd = "C/WORK") {
    harness::RunOptions options;
    options.program = box.Path("C/UTIL/probel");
    options.args = args;
    options.cwd = box.Path(cwd);
    options.env = env;
    return options;
  }
  harness::RunResult RunProbel(const Lines& args, const Env& env = {}, const std::string& cwd = "C/WORK") {
    return harness::Run(Options(args, env, cwd));
  }

  // The archive named in each recorded tester call, in order.
  Lines Tested() {
    Lines names;
    for (const harness::RecordedCall& call : harness::ReadRecord(box.RecordPath())) {
      EXPECT_EQ(call.args.size(), 2u);
      EXPECT_EQ(call.args.empty() ? "" : call.args[0], "-T");
      names.push_back(call.args.size() > 1 ? call.args[1] : "");
    }
    return names;
  }

  // The lines of a CR LF text file relative to the sandbox; each must end in CR LF.
  Lines LogLines(const std::string& relative) {
    const std::string text = box.ReadFile(relative);
    Lines lines;
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = text.find("\r\n", start);
      if (end == std::string::npos) {
        ADD_FAILURE() << relative << " has a line without CR LF: " << text.substr(start);
        break;
      }
      lines.push_back(text.substr(start, end - start));
      start = end + 2;
    }
    return lines;
  }

  void Zips(const std::string& dir, const Lines& names) {
    for (const std::string& name : names) box.WriteFile(dir + "/" + name, "PK");
  }

  // The closing summary on standard error, naming the journal beside PROBEL when the run wrote to it.
  std::string Summary(const std::string& counts, bool journal = true, const std::string& programDir = "C/UTIL") {
    return "morvane: probel: " + counts +
           (journal ? "; journal: " + box.Path(programDir + "/MORVANE-JOURNAL.jsonl") : "");
  }
};

// ---- Command line, selection, order -----------------------------------------------------------------

TEST_F(Probel, StartsTheTesterOncePerArchiveInSearchOrder) {
  Zips("C/ARC", {"b.zip", "A.ZIP", "my file.zip", "C.Zip", "PKERRORS.ZIP", "zipstodo.zip", "D.ARC"});
  box.MakeDir("C/ARC/X.ZIP");
  const harness::RunResult result = RunProbel({"C:\\ARC\\*.*", "ignored", "words"});
  // A passing archive shows nothing of PROBEL's; the directory named like a ZIP file is passed over.
  // The words after the mask are not used, and standard error says so (a mask the shell expanded).
  EXPECT_EQ(result.Lines(),
            (Lines{"", "PROBEL version 3.01 - PKZ101.EXE utility",
                   "morvane: probel: 2 more word(s) after the mask not used: quote the mask so that the shell "
                   "does not expand it (probel '*')",
                   "", "Process all files", Summary("5 selected, 4 handled, 0 logged")}));
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(Tested(), (Lines{"C:\\ARC\\A.ZIP", "C:\\ARC\\b.zip", "C:\\ARC\\C.Zip", "C:\\ARC\\my file.zip"}));
  for (const harness::RecordedCall& call : harness::ReadRecord(box.RecordPath())) {
    EXPECT_EQ(call.program, "pkunzip");
    EXPECT_EQ(call.cwd, box.Path("C/ARC"));  // the tester runs in the mask's directory
  }
  EXPECT_FALSE(box.Exists("C/zipstodo.$$$"));
  EXPECT_FALSE(box.Exists("C/PKERRORS.LOG"));
  EXPECT_FALSE(box.Exists("C/UTIL/PKERRORS.LOG"));
}

TEST_F(Probel, MaskFormsSelectZipFiles) {
  Zips("C/WORK", {"AB.ZIP", "AC.ZIP", "B.ZIP"});
  Zips("C/WORK/ARC", {"A1.ZIP", "B1.ZIP"});
  struct Row {
    std::string mask;
    Lines tested;
  } rows[] = {
      {"A*", {"C:\\WORK\\AB.ZIP", "C:\\WORK\\AC.ZIP"}},
      {"A*.ARC", {"C:\\WORK\\AB.ZIP", "C:\\WORK\\AC.ZIP"}},  // the extension is always ZIP
      {"*", {"C:\\WORK\\AB.ZIP", "C:\\WORK\\AC.ZIP", "C:\\WORK\\B.ZIP"}},
      {"ARC\\A*", {"C:\\WORK\\ARC\\A1.ZIP"}},                // relative to the start directory
      {"arc/*", {"C:\\WORK\\ARC\\A1.ZIP", "C:\\WORK\\ARC\\B1.ZIP"}},
      {"\\WORK\\B*", {"C:\\WORK\\B.ZIP"}},
  };
  for (const Row& row : rows) {
    unlink(box.RecordPath().c_str());
    RunProbel({row.mask});
    EXPECT_EQ(Tested(), row.tested) << row.mask;
  }
}

TEST_F(Probel, FindsTheTesterInTheMaskDirectoryThenBesideItselfThenOnThePath) {
  Zips("C/ARC", {"A.ZIP"});
  // A tester that must not be chosen: it would fail every archive without a record.
  auto decoy = [&](const std::string& relative) {
    unlink(box.Path(relative).c_str());  // never write through a link to a built program
    box.WriteFile(relative, "#!/bin/sh\nexit 7\n");
    chmod(box.Path(relative).c_str(), 0755);
  };
  decoy("C/BIN/pkunzip");
  decoy("C/BIN/pkxzip");
  const Env onPath = {{"PATH", box.Path("C/BIN") + ":/usr/bin:/bin"}};

  // Beside PROBEL, before the PATH.
  EXPECT_EQ(RunProbel({"C:\\ARC\\*"}, onPath).Lines(), With(kHead, {Summary("1 selected, 1 handled, 0 logged")}));
  EXPECT_EQ(Tested().size(), 1u);

  // A tester among the archives, in the mask's directory, is never run: the one beside PROBEL is.
  unlink(box.RecordPath().c_str());
  decoy("C/ARC/pkunzip");
  EXPECT_EQ(RunProbel({"C:\\ARC\\*"}, onPath).Lines(), With(kHead, {Summary("1 selected, 1 handled, 0 logged")}));
  EXPECT_EQ(Tested(), Lines{"C:\\ARC\\A.ZIP"});
  unlink(box.Path("C/ARC/pkunzip").c_str());

  // Without any PKUNZIP.EXE, PKXZIP.EXE takes the same line.
  unlink(box.RecordPath().c_str());
  unlink(box.Path("C/ARC/pkunzip").c_str());
  unlink(box.Path("C/UTIL/pkunzip").c_str());
  unlink(box.Path("C/BIN/pkunzip").c_str());
  box.InstallRecorder("C/UTIL", "pkxzip");
  EXPECT_EQ(RunProbel({"C:\\ARC\\*"}, onPath).Lines(), With(kHead, {Summary("1 selected, 1 handled, 0 logged")}));
  const auto calls = harness::ReadRecord(box.RecordPath());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].program, "pkxzip");
  EXPECT_EQ(calls[0].args, (Lines{"-T", "C:\\ARC\\A.ZIP"}));
}

TEST_F(Probel, ZipTimeSelectsByDateOrArchiveBit) {
  auto localTime = [](int year, int month, int day, int hour, int minute) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    return static_cast<long long>(mktime(&t));
  };
  Zips("C/ARC", {"OLD.ZIP", "BOUND.ZIP", "NEW.ZIP"});
  harness::SetMtime(box.Path("C/ARC/OLD.ZIP"), localTime(1989, 12, 31, 23, 58), 0);
  harness::SetMtime(box.Path("C/ARC/BOUND.ZIP"), localTime(1990, 1, 1, 0, 0), 0);
  harness::SetMtime(box.Path("C/ARC/NEW.ZIP"), localTime(1995, 6, 1, 12, 0), 0);
  harness::SetDosAttrib(box.Path("C/ARC/OLD.ZIP"), "0x20");
  harness::SetDosAttrib(box.Path("C/ARC/BOUND.ZIP"), "0x0");
  harness::SetDosAttrib(box.Path("C/ARC/NEW.ZIP"), "0x20");

  // Date mode: the bound day is included, the day before is not; the lines carry full paths.
  harness::RunResult result = RunProbel({"C:\\ARC\\*"}, {{"ZIPTIME", "19900101"}, {"MORVANE_RECORD_EXITS", "1"}});
  EXPECT_EQ(Tested(), (Lines{"C:\\ARC\\BOUND.ZIP", "C:\\ARC\\NEW.ZIP"}));
  EXPECT_EQ(result.Lines(), (Lines{"", "PROBEL version 3.01 - PKZ101.EXE utility", "",
                                   "Process files dated >= 19900101", "Logging error...", "Logging error...",
                                   "", "See C:\\UTIL\\PKERRORS.LOG", Summary("2 selected, 2 handled, 2 logged")}));
  EXPECT_EQ(LogLines("C/UTIL/PKERRORS.LOG"),
            (Lines{"ERROR IN FILE - C:\\ARC\\BOUND.ZIP", "ERROR IN FILE - C:\\ARC\\NEW.ZIP"}));

  // Archive-bit mode: the archives with the bit, by their bare names, in the tester's line and the log.
  unlink(box.RecordPath().c_str());
  unlink(box.Path("C/UTIL/PKERRORS.LOG").c_str());
  result = RunProbel({"C:\\ARC\\*"}, {{"ZIPTIME", "Archive"}, {"MORVANE_RECORD_EXITS", "1"}});
  EXPECT_EQ(Tested(), (Lines{"NEW.ZIP", "OLD.ZIP"}));
  for (const harness::RecordedCall& call : harness::ReadRecord(box.RecordPath()))
    EXPECT_EQ(call.cwd, box.Path("C/ARC"));
  EXPECT_EQ(LogLines("C/UTIL/PKERRORS.LOG"), (Lines{"ERROR IN FILE - NEW.ZIP", "ERROR IN FILE - OLD.ZIP"}));
  ASSERT_GE(result.Lines().size(), 4u);
  EXPECT_EQ(result.Lines()[3], "Process files with archive bit set");
}

// ---- Results of the tester ------------------------------------------------------------------------

// Under ZIPKILL only a normal end with a code that blames the archive deletes it; every failure is
// logged, and the loop goes on after each.
TEST_F(Probel, ZipKillDeletesOnlyArchivesTheTesterFoundAtFault) {
  Zips("C/ARC", {"A.ZIP", "B.ZIP", "C.ZIP", "D.ZIP", "E.ZIP", "F.ZIP", "G.ZIP", "H.ZIP"});
  chmod(box.Path("C/ARC/H.ZIP").c_str(), 0444);  // read-only: never tested, so never deleted
  const harness::RunResult result =
      RunProbel({"C:\\ARC\\*"}, {{"ZIPKILL", "0"}, {"MORVANE_RECORD_EXITS", "2,51,9,10,0,1,3"}});
  EXPECT_EQ(Tested().size(), 7u);
  // Each deletion is shown after its archive's log line.
  EXPECT_EQ(result.Lines(),
            With(kHead, {"Logging error...", "Deleted: C:\\ARC\\A.ZIP", "Logging error...",
                         "Deleted: C:\\ARC\\B.ZIP", "Logging error...", "Logging error...", "Logging error...",
                         "Deleted: C:\\ARC\\F.ZIP", "Logging error...", "Deleted: C:\\ARC\\G.ZIP", "",
                         "See C:\\UTIL\\PKERRORS.LOG",
                         Summary("8 selected, 7 handled, 6 logged, 4 deleted, 2 kept")}));
  EXPECT_EQ(box.List("C/ARC"), (Lines{"C.ZIP", "D.ZIP", "E.ZIP", "H.ZIP"}));
  EXPECT_EQ(LogLines("C/UTIL/PKERRORS.LOG"),
            (Lines{"ERROR IN FILE - C:\\ARC\\A.ZIP", "ERROR IN FILE - C:\\ARC\\B.ZIP",
                   "ERROR IN FILE - C:\\ARC\\C.ZIP", "ERROR IN FILE - C:\\ARC\\D.ZIP",
                   "ERROR IN FILE - C:\\ARC\\F.ZIP", "ERROR IN FILE - C:\\ARC\\G.ZIP"}));
}

// A tester that ends by a signal (high byte 1 for SIGINT, 2 for any other) failed, but says nothing
// about the archive: logged, never deleted.
TEST_F(Probel, TesterEndedBySignalIsLoggedAndTheArchiveKept) {
  for (const char* signal : {"2", "15"}) {
    unlink(box.RecordPath().c_str());
    unlink(box.Path("C/UTIL/PKERRORS.LOG").c_str());
    Zips("C/ARC", {"A.ZIP", "B.ZIP"});
    const harness::RunResult result =
        RunProbel({"C:\\ARC\\*"}, {{"ZIPKILL", "yes"}, {"MORVANE_RECORD_SIGNAL", signal}});
    EXPECT_EQ(result.exitCode, 0) << signal;
    EXPECT_EQ(Tested().size(), 2u) << signal;
    EXPECT_EQ(box.List("C/ARC"), (Lines{"A.ZIP", "B.ZIP"})) << signal;
    EXPECT_EQ(LogLines("C/UTIL/PKERRORS.LOG"),
              (Lines{"ERROR IN FILE - C:\\ARC\\A.ZIP", "ERROR IN FILE - C:\\ARC\\B.ZIP"}))
        << signal;
  }
}

TEST_F(Probel, TesterThatCannotStartStopsTheRunWithItsDosError) {
  Zips("C/ARC", {"A.ZIP", "B.ZIP"});
  // Found by the lookup, but its interpreter is missing: the start fails with "file not found".
  unlink(box.Path("C/UTIL/pkunzip").c_str());  // never write through a link to a built program
  box.WriteFile("C/UTIL/pkunzip", "#!/nonexistent/interpreter\n");
  chmod(box.Path("C/UTIL/pkunzip").c_str(), 0755);
  const harness::RunResult result = RunProbel({"C:\\ARC\\*"}, {{"ZIPKILL", "1"}});
  // The DOS text, then standard error's line naming the host file that could not start.
  EXPECT_EQ(result.Lines(), With(kHead, {"", "DOS error - 2",
                                         "morvane: probel: cannot start " + box.Path("C/UTIL/pkunzip") +
                                             ": No such file or directory",
                                         Summary("2 selected, 0 handled, 0 logged")}));
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(box.List("C/ARC"), (Lines{"A.ZIP", "B.ZIP"}));
  EXPECT_FALSE(box.Exists("C/zipstodo.$$$"));
  EXPECT_FALSE(box.Exists("C/PKERRORS.LOG"));  // empty and merged away
}

// ---- Stops before the loop --------------------------------------------------------------------------

TEST_F(Probel, StopsWithItsMessagesAndLeavesNothingBehind) {
  Zips("C/ONLY", {"PKERRORS.ZIP"});
  struct Row {
    std::string name;
    Lines args;
    Env env;
    Lines lines;
  } rows[] = {
      {"no parameter", {}, {},
       {"", "Usage:", "", "PROBEL file", "", "Where file is desired ZIP", "", "Ex: * , A* , AB*  etc..."}},
      {"nothing matches", {"C:\\NONE\\*"}, {}, {"", "No ZIP files to process...", Summary("0 selected, 0 handled, 0 logged", false)}},
      {"only excluded names", {"C:\\ONLY\\*"}, {}, {Summary("0 selected, 0 handled, 0 logged", false)}},
      {"no tester", {"C:\\ONLY\\*"}, {{"PATH", "/usr/bin:/bin"}},
       {"", "PKUNZIP.EXE not accessible on path...", "", "Check path and attribute of executable..."}},
  };
  for (const Row& row : rows) {
    if (row.name == "no tester") unlink(box.Path("C/UTIL/pkunzip").c_str());
    const harness::RunResult result = RunProbel(row.args, row.env);
    EXPECT_EQ(result.Lines(), With(kHead, row.lines)) << row.name;
    EXPECT_EQ(result.exitCode, 0) << row.name;
    EXPECT_EQ(box.List("C"), (Lines{"ONLY", "UTIL", "WORK"})) << row.name;
    EXPECT_FALSE(box.Exists("C/UTIL/PKERRORS.LOG")) << row.name;
  }
  EXPECT_FALSE(box.Exists("record.txt"));  // no tester was started
}

// A work list that cannot be written stops the run before any archive is tested.
TEST_F(Probel, WorkListThatCannotBeCreatedStopsTheRun) {
  Zips("C/ARC", {"A.ZIP"});
  box.WriteFile("C/ZIPSTODO.$$$", "C:\\OLD.ZIP\r\n");
  chmod(box.Path("C/ZIPSTODO.$$$").c_str(), 0444);
  const harness::RunResult result = RunProbel({"C:\\ARC\\*"});
  const Lines lines = result.Lines();
  ASSERT_EQ(lines.size(), kHead.size() + 3) << result.screen;
  EXPECT_EQ(Lines(lines.begin(), lines.end() - 1), With(kHead, {"", "File access denied..."}));
  EXPECT_EQ(lines.back().rfind("morvane: probel: cannot write " + box.Path("C/ZIPSTODO.$$$") + ": ", 0), 0u)
      << lines.back();
  EXPECT_TRUE(harness::ReadRecord(box.RecordPath()).empty());
  EXPECT_EQ(box.ReadFile("C/ZIPSTODO.$$$"), "C:\\OLD.ZIP\r\n");
}

// ---- Drives -----------------------------------------------------------------------------------------

// Mask on drive D, started from C:\WORK: the work list lies in D's root, the run's log in C's root.
TEST_F(Probel, MaskOnAnotherDriveKeepsTheListThereAndTheLogOnTheStartDrive) {
  box.Drive('D');
  Zips("D/ARC", {"A.ZIP", "B.ZIP"});
  // The merge cannot run, so the run's log stays where the run kept it.
  harness::RunOptions options =
      Options({"D:\\ARC\\*"}, {{"MORVANE_RECORD_EXITS", "1"}, {"MORVANE_RECORD_SLEEP_MS", "300"},
                              {"COMSPEC", "C:\\NONE\\COMMAND.COM"}});
  harness::Running running = harness::Start(options);
  std::string screen;
  for (int i = 0; i < 500 && harness::ReadRecord(box.RecordPath()).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(box.Exists("D/zipstodo.$$$"));
  EXPECT_FALSE(box.Exists("C/zipstodo.$$$"));
  EXPECT_EQ(box.ReadFile("D/zipstodo.$$$"), "D:\\ARC\\A.ZIP\r\nD:\\ARC\\B.ZIP\r\n");
  const harness::RunResult result = harness::Finish(running);
  EXPECT_EQ(result.exitCode, 0);
  for (const harness::RecordedCall& call : harness::ReadRecord(box.RecordPath()))
    EXPECT_EQ(call.cwd, box.Path("D/ARC"));
  EXPECT_FALSE(box.Exists("D/zipstodo.$$$"));
  EXPECT_EQ(box.List("D"), Lines{"ARC"});
  EXPECT_EQ(LogLines("C/PKERRORS.LOG"), (Lines{"ERROR IN FILE - D:\\ARC\\A.ZIP", "ERROR IN FILE - D:\\ARC\\B.ZIP"}));
}

// ---- The error log and its merge ----------------------------------------------------------------------

TEST_F(Probel, RunsLogStaysWhenTheMergeCannotRunAndIsCarriedOverLater) {
  Zips("C/ARC", {"A.ZIP"});
  // COMSPEC names nothing: the run's log stays with its line.
  harness::RunResult result =
      RunProbel({"C:\\ARC\\*"}, {{"COMSPEC", "C:\\NONE\\COMMAND.COM"}, {"MORVANE_RECORD_EXITS", "1"}});
  // Standard error says why the merge did not happen and where the lines are kept.
  const std::string kept = "morvane: probel: The error lines could not be merged into C:\\UTIL\\PKERRORS.LOG (" +
                           box.Path("C/UTIL/PKERRORS.LOG") + "); they are kept in C:\\PKERRORS.LOG (" +
                           box.Path("C/PKERRORS.LOG") + ") for the next run to merge";
  EXPECT_EQ(result.Lines(),
            With(kHead, {"Logging error...", "", "See C:\\PKERRORS.LOG",
                         "morvane: probel: The command processor for the merge could not be started: C:\\NONE\\COMMAND.COM (DOS error 3)",
                         kept, Summary("1 selected, 1 handled, 1 logged")}));
  EXPECT_EQ(LogLines("C/PKERRORS.LOG"), Lines{"ERROR IN FILE - C:\\ARC\\A.ZIP"});
  EXPECT_FALSE(box.Exists("C/UTIL/PKERRORS.LOG"));

  // The merged log cannot be written: the run's log keeps both lines.
  box.WriteFile("C/UTIL/PKERRORS.LOG", "ERROR IN FILE - C:\\EARLIER.ZIP\r\n");
  chmod(box.Path("C/UTIL/PKERRORS.LOG").c_str(), 0444);
  result = RunProbel({"C:\\ARC\\*"}, {{"MORVANE_RECORD_EXITS", "1"}});
  ASSERT_GE(result.Lines().size(), 2u);
  EXPECT_EQ(result.Lines()[result.Lines().size() - 2], kept) << result.screen;
  EXPECT_EQ(LogLines("C/PKERRORS.LOG"), (Lines{"ERROR IN FILE - C:\\ARC\\A.ZIP", "ERROR IN FILE - C:\\ARC\\A.ZIP"}));
  EXPECT_EQ(LogLines("C/UTIL/PKERRORS.LOG"), Lines{"ERROR IN FILE - C:\\EARLIER.ZIP"});

  // A later run whose archives all pass still points to the log and carries the kept lines over.
  chmod(box.Path("C/UTIL/PKERRORS.LOG").c_str(), 0644);
  result = RunProbel({"C:\\ARC\\*"}, {{"MORVANE_RECORD_EXITS", "0"}});
  EXPECT_EQ(result.Lines(), With(kHead, {"", "See C:\\UTIL\\PKERRORS.LOG", Summary("1 selected, 1 handled, 0 logged")}));
  EXPECT_FALSE(box.Exists("C/PKERRORS.LOG"));
  EXPECT_EQ(LogLines("C/UTIL/PKERRORS.LOG"),
            (Lines{"ERROR IN FILE - C:\\EARLIER.ZIP", "ERROR IN FILE - C:\\ARC\\A.ZIP",
                   "ERROR IN FILE - C:\\ARC\\A.ZIP"}));
}

// In the root of the start drive the program directory is "C:", and the run's log is the merged log:
// its lines are kept once, never merged onto themselves.
TEST_F(Probel, ProgramInTheDriveRootKeepsOneLog) {
  box.Install("C", {"probel", "command"});
  box.InstallRecorder("C", "pkunzip");
  Zips("C/ARC", {"A.ZIP"});
  for (int run = 1; run <= 2; ++run) {
    harness::RunOptions options = Options({"C:\\ARC\\*"}, {{"MORVANE_RECORD_EXITS", "1"}});
    options.program = box.Path("C/probel");
    const harness::RunResult result = harness::Run(options);
    EXPECT_EQ(result.Lines(),
              With(kHead, {"Logging error...", "", "See C:\\PKERRORS.LOG", Summary("1 selected, 1 handled, 1 logged", true, "C")}));
  }
  EXPECT_EQ(LogLines("C/PKERRORS.LOG"), (Lines{"ERROR IN FILE - C:\\ARC\\A.ZIP", "ERROR IN FILE - C:\\ARC\\A.ZIP"}));
}

// ---- Two runs, and Ctrl-Break -------------------------------------------------------------------------

// Waits until the recorder has been called count times.
void WaitForCalls(const harness::Sandbox& box, size_t count) {
  for (int i = 0; i < 1000 && harness::ReadRecord(box.RecordPath()).size() < count; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(harness::ReadRecord(box.RecordPath()).size(), count);
}

TEST_F(Probel, SecondRunOnTheSameDriveIsRefusedWhileTheFirstRuns) {
  Zips("C/ARC", {"A.ZIP", "B.ZIP"});
  Zips("C/OTHER", {"X.ZIP"});
  harness::Running first = harness::Start(
      Options({"C:\\ARC\\*"}, {{"MORVANE_RECORD_SLEEP_MS", "300"}, {"MORVANE_RECORD_EXITS", "1"}}));
  WaitForCalls(box, 1);
  const harness::RunResult second = RunProbel({"C:\\OTHER\\*"});
  EXPECT_EQ(second.Lines(), With(kHead, {"", "Work list \\ZIPSTODO.$$$ in use by another run..."}));
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(box.ReadFile("C/zipstodo.$$$"), "C:\\ARC\\A.ZIP\r\nC:\\ARC\\B.ZIP\r\n");  // left alone
  const harness::RunResult result = harness::Finish(first);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(Tested(), (Lines{"C:\\ARC\\A.ZIP", "C:\\ARC\\B.ZIP"}));
  EXPECT_FALSE(box.Exists("C/zipstodo.$$$"));
  EXPECT_EQ(LogLines("C/UTIL/PKERRORS.LOG"), (Lines{"ERROR IN FILE - C:\\ARC\\A.ZIP", "ERROR IN FILE - C:\\ARC\\B.ZIP"}));
}

// Two runs started from one drive share its run's log: the one that ends first merges it away, and
// the other's later lines are not lost.
TEST_F(Probel, RunsFromOneStartDriveLoseNoLogLine) {
  box.Drive('D');
  Zips("C/ARC", {"A.ZIP", "B.ZIP"});
  Zips("D/X", {"Y.ZIP"});
  harness::Running first = harness::Start(
      Options({"C:\\ARC\\*"}, {{"MORVANE_RECORD_SLEEP_MS", "300"}, {"MORVANE_RECORD_EXITS", "1"}}));
  WaitForCalls(box, 1);
  const harness::RunResult second = RunProbel({"D:\\X\\*"}, {{"MORVANE_RECORD_EXITS", "0"}});
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(harness::Finish(first).exitCode, 0);
  EXPECT_FALSE(box.Exists("C/PKERRORS.LOG"));
  EXPECT_EQ(LogLines("C/UTIL/PKERRORS.LOG"), (Lines{"ERROR IN FILE - C:\\ARC\\A.ZIP", "ERROR IN FILE - C:\\ARC\\B.ZIP"}));
}

// A signal for PROBEL alone while the third of five archives is tested: that test ends, no fourth
// starts, the program ends with 255, the list is gone and the run's log merged.
TEST_F(Probel, BreakSentToProbelEndsTheRunAfterTheRunningTest) {
  for (int signal : {SIGINT, SIGTERM}) {
    unlink(box.RecordPath().c_str());
    unlink(box.Path("C/UTIL/PKERRORS.LOG").c_str());
    Zips("C/ARC", {"A.ZIP", "B.ZIP", "C.ZIP", "D.ZIP", "E.ZIP"});
    harness::Running running = harness::Start(Options(
        {"C:\\ARC\\*"}, {{"MORVANE_RECORD_SLEEP_MS", "300"}, {"MORVANE_RECORD_EXITS", "1"}, {"ZIPKILL", "1"}}));
    WaitForCalls(box, 3);
    kill(running.pid, signal);
    const harness::RunResult result = harness::Finish(running);
    EXPECT_EQ(result.exitCode, 255) << signal;
    EXPECT_EQ(Tested().size(), 3u) << signal;
    EXPECT_FALSE(box.Exists("C/zipstodo.$$$")) << signal;
    EXPECT_FALSE(box.Exists("C/PKERRORS.LOG")) << signal;
    EXPECT_EQ(LogLines("C/UTIL/PKERRORS.LOG"),
              (Lines{"ERROR IN FILE - C:\\ARC\\A.ZIP", "ERROR IN FILE - C:\\ARC\\B.ZIP",
                     "ERROR IN FILE - C:\\ARC\\C.ZIP"}))
        << signal;
    EXPECT_FALSE(box.Exists("C/ARC/A.ZIP")) << signal;
    EXPECT_TRUE(box.Exists("C/ARC/D.ZIP")) << signal;
  }
}

// The terminal's Ctrl-C reaches the whole process group: it ends the running tester, whose archive is
// logged and kept even under ZIPKILL, and then stops the run as a Ctrl-Break does: no fourth test,
// exit code 255, the list gone and the log merged.
TEST_F(Probel, CtrlCAtTheTerminalStopsTheRun) {
  Zips("C/ARC", {"A.ZIP", "B.ZIP", "C.ZIP", "D.ZIP", "E.ZIP"});
  harness::Running running =
      harness::Start(Options({"C:\\ARC\\*"}, {{"MORVANE_RECORD_SLEEP_MS", "300"}, {"ZIPKILL", "1"}}));
  WaitForCalls(box, 3);
  kill(-running.pid, SIGINT);
  const harness::RunResult result = harness::Finish(running);
  EXPECT_EQ(result.exitCode, 255);
  EXPECT_EQ(result.Lines(), With(kHead, {"Logging error...", Summary("5 selected, 3 handled, 1 logged, 1 kept")}));
  EXPECT_EQ(Tested().size(), 3u);
  EXPECT_EQ(box.List("C/ARC"), (Lines{"A.ZIP", "B.ZIP", "C.ZIP", "D.ZIP", "E.ZIP"}));
  EXPECT_FALSE(box.Exists("C/zipstodo.$$$"));
  EXPECT_FALSE(box.Exists("C/PKERRORS.LOG"));
  EXPECT_EQ(LogLines("C/UTIL/PKERRORS.LOG"), Lines{"ERROR IN FILE - C:\\ARC\\C.ZIP"});
}

}  // namespace

namespace {

// An unprivileged user with the default drive map (C: is /) cannot make the work list in the root:
// the DOS text stays "File access denied...", and standard error names the host file, the cause and
// how to map a writable folder as the drive.
TEST(ProbelAsUser, RootThatCannotBeWrittenIsNamedOnStandardError) {
  if (!harness::RunningAsRoot()) GTEST_SKIP() << "needs root to run PROBEL as the user nobody";
  struct stat root;
  ASSERT_EQ(stat("/", &root), 0);
  if (root.st_uid != 0 || (root.st_mode & S_IWOTH)) GTEST_SKIP() << "/ is writable by others";
  struct stat leftover;
  if (lstat("/zipstodo.$$$", &leftover) == 0) GTEST_SKIP() << "/zipstodo.$$$ exists already";
  harness::Sandbox box;  // no drive mapped: MORVANE_DRIVES is empty, so C: is /
  chmod(box.Root().c_str(), 0755);
  box.Install("UTIL", {"probel", "command", "pkunzip"});
  box.WriteFile("ARC/A.ZIP", "PK");
  harness::RunOptions options;
  options.program = box.Path("UTIL/probel");
  options.args = {"*"};
  options.cwd = box.Path("ARC");
  options.asNobody = true;
  const harness::RunResult result = harness::Run(options);
  const Lines lines = result.Lines();
  ASSERT_EQ(lines.size(), kHead.size() + 3) << result.screen;
  EXPECT_EQ(Lines(lines.begin(), lines.end() - 1), With(kHead, {"", "File access denied..."}));
  const std::string& notice = lines.back();
  EXPECT_EQ(notice.rfind("morvane: probel: cannot ", 0), 0u) << notice;
  EXPECT_NE(notice.find(" /zipstodo.$$$: Permission denied"), std::string::npos) << notice;
  EXPECT_NE(notice.find("the root of drive C: must be writable"), std::string::npos) << notice;
  EXPECT_NE(notice.find("MORVANE_DRIVES="), std::string::npos) << notice;
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(lstat("/zipstodo.$$$", &leftover), 0);
}

}  // namespace
