// The platform's rules seen through a whole program: PROBEL over the recording stand-in and over the
// real tester, stopped by the terminal's Ctrl-C, by a closed screen, and never starting a program
// found among the archives.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

using Lines = std::vector<std::string>;

// A sandbox with drive C: PROBEL and the command processor in C:\UTIL, the start directory C:\WORK,
// the archives in C:\ARC.
class ProbelRun : public ::testing::Test {
 protected:
  harness::Sandbox box;

  void SetUp() override {
    box.Drive('C');
    box.Install("C/UTIL", {"probel", "command"});
    box.MakeDir("C/WORK");
    box.MakeDir("C/ARC");
  }
  harness::RunOptions Options(const std::map<std::string, std::string>& env, const std::string& cwd = "C/WORK") {
    harness::RunOptions options;
    options.program = box.Path("C/UTIL/probel");
    options.args = {"C:\\ARC\\*"};
    options.cwd = box.Path(cwd);
    options.env = env;
    options.timeoutSeconds = 60;
    return options;
  }
  // Sound ZIPs made by Info-ZIP zip.
  void SoundZips(const Lines& names) {
    box.WriteFile("member.txt", "a member of a sound archive\n");
    for (const std::string& name : names)
      ASSERT_EQ(harness::Shell("cd '" + box.Root() + "' && zip -q 'C/ARC/" + name + "' member.txt"), 0);
  }
  Lines Tested() {
    Lines names;
    for (const harness::RecordedCall& call : harness::ReadRecord(box.RecordPath()))
      names.push_back(call.args.size() > 1 ? call.args[1] : "");
    return names;
  }
  // What is left in the drive root besides the folders the test made.
  Lines RootLeftovers() {
    Lines left;
    for (const std::string& name : box.List("C"))
      if (name != "UTIL" && name != "WORK" && name != "ARC") left.push_back(name);
    return left;
  }
};

// The terminal's Ctrl-C reaches the whole foreground group: it ends the third of five tests, and then
// the run stops. The interrupted archive is logged and kept under ZIPKILL, no fourth test starts, and
// the program ends with 255 after its clean-up.
TEST_F(ProbelRun, CtrlCAtTheTerminalStopsTheRun) {
  box.InstallRecorder("C/UTIL", "pkunzip");
  for (const char* name : {"A.ZIP", "B.ZIP", "C.ZIP", "D.ZIP", "E.ZIP"}) box.WriteFile(std::string("C/ARC/") + name, "PK");
  harness::Running running =
      harness::Start(Options({{"MORVANE_RECORD_SLEEP_MS", "300"}, {"MORVANE_RECORD_EXITS", "0"}, {"ZIPKILL", "1"}}));
  for (int i = 0; i < 1000 && harness::ReadRecord(box.RecordPath()).size() < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(Tested().size(), 3u);
  kill(-running.pid, SIGINT);  // as the terminal sends it
  const harness::RunResult result = harness::Finish(running);
  EXPECT_EQ(result.exitCode, 255) << result.screen;
  EXPECT_EQ(Tested(), (Lines{"C:\\ARC\\A.ZIP", "C:\\ARC\\B.ZIP", "C:\\ARC\\C.ZIP"}));
  EXPECT_EQ(box.List("C/ARC"), (Lines{"A.ZIP", "B.ZIP", "C.ZIP", "D.ZIP", "E.ZIP"}));
  EXPECT_EQ(box.ReadFile("C/UTIL/PKERRORS.LOG"), "ERROR IN FILE - C:\\ARC\\C.ZIP\r\n");
  EXPECT_EQ(RootLeftovers(), Lines{});
}

// A downloaded collection that holds an executable named pkunzip: it is never run, from the
// archives' directory as the current directory or from elsewhere; the real tester beside PROBEL is.
TEST_F(ProbelRun, AProgramAmongTheArchivesIsNotRun) {
  box.Install("C/UTIL", {"pkunzip"});
  SoundZips({"GOOD.ZIP"});
  box.WriteFile("C/ARC/BAD.ZIP", "not an archive at all");
  const std::string fake = box.WriteFile("C/ARC/pkunzip", "#!/bin/sh\necho ran >> '" + box.Path("fake-ran") + "'\nexit 2\n");
  chmod(fake.c_str(), 0755);
  for (const char* cwd : {"C/ARC", "C/WORK"}) {
    SCOPED_TRACE(cwd);
    const harness::RunResult result = harness::Run(Options({{"ZIPKILL", "1"}}, cwd));
    EXPECT_EQ(result.exitCode, 0) << result.screen;
    EXPECT_FALSE(box.Exists("fake-ran"));
    EXPECT_TRUE(box.Exists("C/ARC/GOOD.ZIP"));
    EXPECT_EQ(box.ReadFile("C/UTIL/PKERRORS.LOG"), "ERROR IN FILE - C:\\ARC\\BAD.ZIP\r\n");  // the real verdict
    std::remove(box.Path("C/UTIL/PKERRORS.LOG").c_str());
    box.WriteFile("C/ARC/BAD.ZIP", "not an archive at all");
  }
}

// "probel '*' | head": a screen pipe whose reader goes away early stops the run as a Ctrl-Break: exit
// 255, the work list and the run's log removed from the drive root, no sound ZIP logged or deleted.
TEST_F(ProbelRun, AScreenClosedEarlyStopsTheRunCleanly) {
  box.Install("C/UTIL", {"pkunzip"});
  Lines names;
  for (int i = 0; i < 60; ++i) names.push_back("Z" + std::to_string(100 + i) + ".ZIP");
  SoundZips(names);
  for (const char* reader : {"head -1", "head -4", "true"}) {
    SCOPED_TRACE(reader);
    const std::string line = "cd '" + box.Path("C/WORK") + "' && { MORVANE_DRIVES='" + box.DrivesValue() +
                             "' ZIPKILL=1 '" + box.Path("C/UTIL/probel") + "' 'C:\\ARC\\*' 2>/dev/null; echo $? > '" +
                             box.Path("rc") + "'; } | " + reader + " >/dev/null";
    harness::Shell(line);
    EXPECT_EQ(box.ReadFile("rc"), "255\n");
    EXPECT_EQ(RootLeftovers(), Lines{});
    EXPECT_FALSE(box.Exists("C/UTIL/PKERRORS.LOG"));
    EXPECT_EQ(box.List("C/ARC").size(), names.size());
  }
}

}  // namespace
