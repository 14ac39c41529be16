// Program search, starting children, exit-code words, the command processor's line, Ctrl-Break.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "drive_fixture.h"

namespace {

class ProcessTest : public DriveTest {
 protected:
  void SetUp() override {
    DriveTest::SetUp();
    const char* path = std::getenv("PATH");
    savedPath_ = path ? path : "";
    unsetenv("COMSPEC");
  }
  void TearDown() override {
    setenv("PATH", savedPath_.c_str(), 1);
    unsetenv("COMSPEC");
    DriveTest::TearDown();
  }
  // Writes a script into the sandbox (relative to its root) and makes it executable.
  std::string Script(const std::string& relative, const std::string& body, mode_t mode = 0755) {
    const std::string host = box_.WriteFile(relative, body);
    chmod(host.c_str(), mode);
    return host;
  }
  // Runs the line and collects what the child wrote to standard output and standard error.
  int16_t RunCaptured(const std::string& line, bool useCommandProcessor, std::string& output) {
    output.clear();
    return dos::RunCommand(line, useCommandProcessor,
                           [&](const char* data, size_t size) { output.append(data, size); });
  }
  std::string savedPath_;
};

constexpr const char* kPrintArgs = "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n";

TEST_F(ProcessTest, StartStatusesAndExitCodeWords) {
  Script("C/BIN/exit3", "#!/bin/sh\nexit 3\n");
  Script("C/BIN/int.sh", "#!/bin/sh\nkill -INT $$\nsleep 5\n");
  Script("C/BIN/kill.sh", "#!/bin/sh\nkill -KILL $$\nsleep 5\n");
  Script("C/BIN/plain.txt", "not a program\n", 0644);
  Script("C/BIN/noshebang", "\x7f" "ELF garbage", 0755);
  box_.MakeDir("C/BIN/SUB.EXE");
  const struct {
    const char* line;
    int16_t status;
    uint16_t word;  // checked when the status is 0
  } cases[] = {
      {"\\BIN\\exit3", 0, 0x0003},
      {"\\BIN\\EXIT3.EXE", 0, 0x0003},    // NAME.EXE starts a file named NAME
      {"C:/bin/Exit3.com with args", 0, 0x0003},
      {"\\BIN\\int.sh", 0, 0x0100},       // ended by SIGINT: Ctrl-C
      {"\\BIN\\kill.sh", 0, 0x0209},      // ended by another signal (SIGKILL, 9)
      {"\\BIN\\missing.exe", 2, 0},
      {"\\NODIR\\exit3", 3, 0},
      {"Q:\\exit3", 3, 0},
      {"\\BIN\\plain.txt", 5, 0},         // not executable
      {"\\BIN\\noshebang", 5, 0},         // not a format the host can start
      {"\\BIN\\SUB.EXE", 5, 0},           // a directory
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dos::RunCommand(c.line, false), c.status) << c.line;
    if (c.status == 0) {
      EXPECT_EQ(dos::ExitCodeWord(), c.word) << c.line;
    }
  }
}

TEST_F(ProcessTest, ABareNameIsLookedForInTheCurrentDirectoryOnly) {
  Script("C/BIN/tool", "#!/bin/sh\nexit 7\n");
  setenv("PATH", (c_ + "/BIN:" + savedPath_).c_str(), 1);
  EXPECT_EQ(dos::RunCommand("tool", false), dos::kFileNotFound);  // DOS's EXEC searches no PATH
  EXPECT_EQ(dos::RunLine("tool", {}, false).execStatus, dos::kFileNotFound);
  const dos::ChildResult viaPath = dos::RunLine("TOOL.EXE", {}, true);  // the shell's search does
  EXPECT_EQ(viaPath.execStatus, 0);
  EXPECT_EQ(viaPath.exitWord, 7);
  std::string startName;
  EXPECT_TRUE(dos::FindProgram("TOOL.EXE", startName));
  EXPECT_EQ(startName, "C:\\BIN\\TOOL.EXE");
  EXPECT_FALSE(dos::FindProgram("NOSUCH.EXE", startName));
  EXPECT_EQ(startName, "NOSUCH.EXE");
  ASSERT_EQ(dos::ChangeDir("\\BIN"), 0);
  EXPECT_EQ(dos::RunCommand("tool", false), 0);
  EXPECT_EQ(dos::ExitCodeWord(), 7);
  EXPECT_TRUE(dos::FindProgram("tool.com", startName));
  EXPECT_EQ(startName, "tool.com");  // found in the current directory: unchanged
}

TEST_F(ProcessTest, ArgumentsAreSplitByTheQuotingRule) {
  Script("C/BIN/args", kPrintArgs);
  const std::string longWord(300, 'L');  // no 127-character limit
  const struct {
    std::string line;
    std::string output;
  } cases[] = {
      {"\\BIN\\args \"a b\" <in >out x\"\"y", "[a b]\n[<in]\n[>out]\n[xy]\n"},
      {"\\BIN\\args  \t one   \"say \"\"hi\"\"\" ", "[one]\n[say \"hi\"]\n"},
      {"\\BIN\\args " + longWord, "[" + longWord + "]\n"},
      {"\\BIN\\args", ""},
  };
  for (const auto& c : cases) {
    std::string output;
    EXPECT_EQ(RunCaptured(c.line, false, output), 0);
    EXPECT_EQ(output, c.output) << c.line;
  }
}

TEST_F(ProcessTest, ACommandProcessorReceivesItsLineWhole) {
  Script("C/BIN/command", kPrintArgs);
  Script("C/BIN/mixed", "#!/bin/sh\necho out1\necho err1 >&2\necho out2\n");
  std::string output;
  // Started directly with "/C": the rest of the line as one argument, quotes and redirections kept.
  EXPECT_EQ(RunCaptured("\\BIN\\COMMAND.COM /c COPY \"a b\"+c  \\x > nul /B", false, output), 0);
  EXPECT_EQ(output, "[/C]\n[COPY \"a b\"+c  \\x > nul /B]\n");
  EXPECT_EQ(RunCaptured("\\BIN\\command other words", false, output), 0);
  EXPECT_EQ(output, "[other]\n[words]\n");
  // Through COMSPEC, the line exactly as built.
  setenv("COMSPEC", "C:\\BIN\\COMMAND.COM", 1);
  const std::string line = "C:\\BIN\\PKZIP.EXE -z -q- \"my a.zip\" < \\comment.$$$";
  EXPECT_EQ(RunCaptured(line, true, output), 0);
  EXPECT_EQ(output, "[/C]\n[" + line + "]\n");
  EXPECT_EQ(RunCaptured("", false, output), 0);  // an empty line goes to the command processor
  EXPECT_EQ(output, "[/C]\n[]\n");
  // The sink gets standard output and standard error in the order written.
  EXPECT_EQ(RunCaptured("\\BIN\\mixed", false, output), 0);
  EXPECT_EQ(output, "out1\nerr1\nout2\n");
  setenv("COMSPEC", "C:\\BIN\\NONE.COM", 1);
  EXPECT_EQ(dos::RunCommand("x", true), dos::kFileNotFound);
}

TEST_F(ProcessTest, SpawnRedirectsSetsTheEnvironmentAndKeepsTheLimit) {
  box_.WriteFile("C/in.txt", "input line\n");
  box_.WriteFile("C/log.txt", "old\n");
  box_.MakeDir("C/WORK");
  setenv("MORVANE_TEST_GONE", "x", 1);
  dos::ChildSpec child;
  child.program = "/bin/sh";
  child.args = {"-c", "read l; echo \"$l|$MORVANE_TEST_SET|${MORVANE_TEST_GONE-unset}|$(pwd)\"; echo e >&2; "
                     "echo more >&3; exit 4"};
  child.redirections = {{0, dos::Redirection::Kind::ReadFile, c_ + "/in.txt", -1},
                       {1, dos::Redirection::Kind::WriteFile, c_ + "/out.txt", -1},
                       {2, dos::Redirection::Kind::Null, "", -1},
                       {3, dos::Redirection::Kind::AppendFile, c_ + "/log.txt", -1}};
  child.env = {{"MORVANE_TEST_SET", "yes"}};
  child.unsetEnv = {"MORVANE_TEST_GONE"};
  child.hostCwd = c_ + "/WORK";
  const dos::ChildResult result = dos::Spawn(child);
  unsetenv("MORVANE_TEST_GONE");
  EXPECT_EQ(result.execStatus, 0);
  EXPECT_EQ(result.exitWord, 4);
  EXPECT_EQ(box_.ReadFile("C/out.txt"), "input line|yes|unset|" + c_ + "/WORK\n");
  EXPECT_EQ(box_.ReadFile("C/log.txt"), "old\nmore\n");

  child = dos::ChildSpec{};
  child.program = "/bin/sleep";
  child.args = {"10"};
  child.timeLimitSeconds = 1;
  const auto start = std::chrono::steady_clock::now();
  const dos::ChildResult limited = dos::Spawn(child);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(limited.exitWord, 0x0209);  // killed by SIGKILL

  child = dos::ChildSpec{};
  child.program = c_ + "/none";
  EXPECT_EQ(dos::Spawn(child).execStatus, dos::kFileNotFound);
  child.program = "/bin/true";
  child.redirections = {{0, dos::Redirection::Kind::ReadFile, c_ + "/missing.txt", -1}};
  EXPECT_EQ(dos::Spawn(child).execStatus, dos::kFileNotFound);
}

// ---- A program of its own: search from its directory, Ctrl-Break ----------------------------------

class ProbeTest : public ProcessTest {
 protected:
  harness::RunOptions Probe(const std::vector<std::string>& args) {
    harness::RunOptions options;
    options.program = box_.Install("C/PROGS", {"platform_break_probe"}) + "/platform_break_probe";
    options.args = args;
    options.cwd = c_;
    options.timeoutSeconds = 30;
    return options;
  }
  // Starts the probe, waits for the text on its screen, sends the signal (to its group when asked).
  harness::RunResult SignalWhenShown(const harness::RunOptions& options, const std::string& text,
                                     int signo, bool group) {
    harness::Running running = harness::Start(options);
    std::string screen;
    for (int i = 0; i < 500 && screen.find(text) == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      harness::Poll(running, screen);
    }
    EXPECT_NE(screen.find(text), std::string::npos) << screen;
    kill(group ? -running.pid : running.pid, signo);
    return harness::Finish(running, screen);
  }
  std::string LogPath() { return c_ + "/exit.log"; }
};

TEST_F(ProbeTest, FindProgramLooksInTheProgramDirectoryFromDos3On) {
  Script("C/PROGS/pkzip", "#!/bin/sh\n");
  harness::RunResult result = harness::Run(Probe({"find", LogPath(), "PKZIP.EXE"}));
  EXPECT_EQ(result.Lines(), (std::vector<std::string>{"found C:\\PROGS\\PKZIP.EXE",
                                                      "COMSPEC C:\\PROGS\\COMMAND.COM",
                                                      "self C:\\PROGS\\platform_break_probe",
                                                      "not stopped", "exit procedure"}));
  harness::RunOptions old = Probe({"find", LogPath(), "PKZIP.EXE"});
  old.env["MORVANE_DOS_VERSION"] = "2.11";
  result = harness::Run(old);
  ASSERT_FALSE(result.Lines().empty());
  EXPECT_EQ(result.Lines()[0], "not found PKZIP.EXE");
}

TEST_F(ProbeTest, CtrlBreakDuringAWaitEndsWith255AfterTheNextLine) {
  const auto start = std::chrono::steady_clock::now();
  const harness::RunResult result = SignalWhenShown(Probe({"wait", LogPath()}), "waiting\n", SIGINT, false);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));  // waited fully
  EXPECT_EQ(result.exitCode, 255);
  EXPECT_EQ(result.Lines(), (std::vector<std::string>{"waiting", "after the wait", "exit procedure"}));
  EXPECT_EQ(box_.ReadFile("C/exit.log"), "exit procedure\r\n");  // ran exactly once
}

TEST_F(ProbeTest, SignalsWhileAChildRuns) {
  const std::string script = Script("C/child.sh", "#!/bin/sh\necho child running\nsleep 1\nexit 3\n");
  const struct {
    int signo;
    bool group;  // the terminal's Ctrl-C reaches the whole group
    int exitCode;
    const char* statusLine;
  } cases[] = {
      {SIGINT, true, 0, "status 0 word 0100"},    // Ctrl-C belonged to the child alone
      {SIGINT, false, 255, "status 0 word 0003"}, // sent to this program: a break after the child
      {SIGTERM, false, 255, "status 0 word 0003"},
      {SIGHUP, false, 255, "status 0 word 0003"},
  };
  for (const auto& c : cases) {
    std::remove(LogPath().c_str());
    const harness::RunResult result =
        SignalWhenShown(Probe({"child", LogPath(), script}), "child running\n", c.signo, c.group);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.signo << " " << result.screen;
    const std::vector<std::string> lines = result.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.statusLine), lines.end()) << result.screen;
    EXPECT_EQ(box_.ReadFile("C/exit.log"), "exit procedure\r\n");
  }
}

}  // namespace
