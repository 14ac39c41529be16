// Program search, starting children, exit-code words, the command processor's line, Ctrl-Break.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <map>
#include <thread>
#include <tuple>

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
  // The program search passes over the current directory (it is not this program's own): found
  // through PATH instead, by its full name.
  EXPECT_TRUE(dos::FindProgram("tool.com", startName));
  EXPECT_EQ(startName, "C:\\BIN\\tool.com");
  unsetenv("PATH");
  EXPECT_FALSE(dos::FindProgram("tool.com", startName));
  EXPECT_TRUE(dos::FindProgram("C:\\BIN\\TOOL", startName));  // a full path is taken as given
  EXPECT_EQ(startName, "C:\\BIN\\TOOL");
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
  // Runs the probe's program search from the host directory cwd (PATH: /usr/bin and /bin only).
  std::string FoundFrom(const std::string& cwd, const std::string& name) {
    harness::RunOptions options = Probe({"find", LogPath(), name});
    options.cwd = cwd;
    options.env["PATH"] = "/usr/bin:/bin";
    const harness::RunResult result = harness::Run(options);
    return result.Lines().empty() ? "" : result.Lines()[0];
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

// A program among the user's files never runs in place of a tool: the current directory is searched
// only when it is the program's own directory (the same host directory, by whatever path).
TEST_F(ProbeTest, TheCurrentDirectoryIsSearchedOnlyWhenItIsTheProgramsOwn) {
  Probe({});  // installs the probe in C:\PROGS
  Script("C/ARC/pkunzip", "#!/bin/sh\nexit 2\n");
  ASSERT_EQ(symlink(box_.Path("C/PROGS").c_str(), box_.Path("C/LINK").c_str()), 0);
  const struct {
    const char* cwd;
    bool besideProgram;  // a pkunzip in C:\PROGS too
    const char* name;
    const char* line;
  } cases[] = {
      {"C/ARC", false, "PKUNZIP.EXE", "not found PKUNZIP.EXE"},
      {"C/ARC", true, "PKUNZIP.EXE", "found C:\\PROGS\\PKUNZIP.EXE"},
      {"C/ARC", false, "C:\\ARC\\PKUNZIP.EXE", "found C:\\ARC\\PKUNZIP.EXE"},  // a full path as given
      {"C/PROGS", true, "PKUNZIP.EXE", "found PKUNZIP.EXE"},
      {"C/LINK", true, "PKUNZIP.EXE", "found PKUNZIP.EXE"},  // the same directory by another path
  };
  for (const auto& c : cases) {
    unlink(box_.Path("C/PROGS/pkunzip").c_str());
    if (c.besideProgram) Script("C/PROGS/pkunzip", "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(FoundFrom(box_.Path(c.cwd), c.name), c.line) << c.cwd << " " << c.name;
  }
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
      {SIGINT, true, 255, "status 0 word 0100"},  // the terminal's Ctrl-C: child and run both end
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

namespace {

// ---- Several children at once ---------------------------------------------------------------------

TEST_F(ProcessTest, StartedChildrenRunTogetherAndKeepTheirOutputApart) {
  // Each writes to standard output and standard error, the big one far more than a pipe holds.
  Script("C/BIN/slow", "#!/bin/sh\necho slow out\nsleep 0.4\necho slow err >&2\nexit 3\n");
  Script("C/BIN/fast", "#!/bin/sh\necho fast out\necho fast err >&2\nexit 0\n");
  Script("C/BIN/big", "#!/bin/sh\nhead -c 300000 /dev/zero | tr '\\0' x\nsleep 0.2\nkill -TERM $$\n");
  std::vector<dos::StartedChild> children(4);
  ASSERT_EQ(dos::StartCommand("\\BIN\\slow", false, children[0]), 0);
  ASSERT_EQ(dos::StartCommand("\\BIN\\fast", false, children[1]), 0);
  EXPECT_EQ(dos::StartCommand("\\BIN\\none", false, children[2]), dos::kFileNotFound);
  EXPECT_EQ(children[2].pid, -1);
  ASSERT_EQ(dos::StartCommand("\\BIN\\big", false, children[3]), 0);
  std::map<size_t, std::pair<uint16_t, std::string>> ended;
  std::vector<size_t> order;
  uint16_t word = 0;
  std::string output;
  for (size_t i; (i = dos::WaitAnyChild(children, word, output)) < children.size();) {
    order.push_back(i);
    ended[i] = {word, output};
    EXPECT_EQ(children[i].pid, -1);
  }
  EXPECT_EQ(order, (std::vector<size_t>{1, 3, 0}));  // in the order they ended
  EXPECT_EQ(ended[0], (std::pair<uint16_t, std::string>{3, "slow out\nslow err\n"}));
  EXPECT_EQ(ended[1], (std::pair<uint16_t, std::string>{0, "fast out\nfast err\n"}));
  EXPECT_EQ(ended[3].first, 0x020F);  // ended by SIGTERM
  EXPECT_EQ(ended[3].second, std::string(300000, 'x'));
  EXPECT_EQ(dos::WaitAnyChild(children, word, output), children.size());  // none left
  EXPECT_FALSE(dos::BreakPressed());
}

TEST_F(ProcessTest, StartCommandThroughTheCommandProcessor) {
  Script("C/BIN/command", kPrintArgs);
  setenv("COMSPEC", "C:\\BIN\\COMMAND.COM", 1);
  std::vector<dos::StartedChild> children(1);
  ASSERT_EQ(dos::StartCommand("PKZIP.EXE -z \"a b.zip\" < \\c.$$$", true, children[0]), 0);
  uint16_t word = 1;
  std::string output;
  EXPECT_EQ(dos::WaitAnyChild(children, word, output), 0u);
  EXPECT_EQ(word, 0);
  EXPECT_EQ(output, "[/C]\n[PKZIP.EXE -z \"a b.zip\" < \\c.$$$]\n");
}

// ---- Host failures --------------------------------------------------------------------------------

TEST_F(ProcessTest, AHostFailureIsReportedOnceWithItsPathAndCause) {
  const struct {
    const char* what;
    std::function<int()> operation;
    std::string line;
  } cases[] = {
      {"missing folder", [] { dos::TextFile f; return int(dos::TextCreate("C:\\NODIR\\X.LOG", f)); },
       "cannot write " + c_ + "/NODIR/X.LOG: No such file or directory"},
      {"read-only file in a root", [&] {
         box_.WriteFile("C/PKERRORS.LOG", "");
         chmod((c_ + "/PKERRORS.LOG").c_str(), 0444);
         dos::TextFile f;
         return int(dos::TextOpenAppend("C:\\PKERRORS.LOG", f));
       },
       "cannot write " + c_ + "/PKERRORS.LOG: the file is read-only (its owner's write bit is clear) (the root "
       "of drive C: must be writable: map a writable folder of your own as C:, for example "
       "MORVANE_DRIVES=\"C=$HOME/dos\")"},
      {"program that cannot start", [&] {
         Script("D/tool", "not a program", 0644);
         return int(dos::RunCommand("D:\\tool", false));
       },
       "cannot start " + d_ + "/tool: Permission denied"},  // in a root, but nothing to write there
      {"erase refused", [&] {
         box_.MakeDir("C/SUB");
         return int(dos::EraseFile("C:\\SUB"));
       },
       "cannot erase " + c_ + "/SUB: it is a directory (the root of drive C: must be writable: map a "
       "writable folder of your own as C:, for example MORVANE_DRIVES=\"C=$HOME/dos\")"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(c.operation(), 0) << c.what;
    testing::internal::CaptureStderr();
    dos::ReportHostFailure();
    dos::ReportHostFailure();  // once only
    const std::string written = testing::internal::GetCapturedStderr();
    const std::string prefix = "morvane: platform_process_test: ";
    EXPECT_EQ(written, prefix + c.line + "\n") << c.what;
  }
}

// A question answered "no" (does the file exist, where is the program) is no failure: the report
// still names the operation that failed before it.
TEST_F(ProcessTest, QuestionsLeaveTheNotedFailureAlone) {
  dos::TextFile f;
  ASSERT_NE(dos::TextCreate("C:\\NODIR\\X.LOG", f), 0);
  EXPECT_FALSE(dos::FileExists("C:\\ZIPSTODO.$$$"));
  std::string startName;
  EXPECT_FALSE(dos::FindProgram("NOSUCH.EXE", startName));
  testing::internal::CaptureStderr();
  dos::ReportHostFailure();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "morvane: platform_process_test: cannot write " + c_ + "/NODIR/X.LOG: No such file or directory\n");
  EXPECT_FALSE(dos::FileExists("C:\\ZIPSTODO.$$$"));  // nothing noted: nothing to report
  testing::internal::CaptureStderr();
  dos::ReportHostFailure();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// ---- A closed screen ------------------------------------------------------------------------------

class ScreenTest : public ProbeTest {
 protected:
  // Runs the probe with its standard output into a pipe that the reader given closes early; the
  // probe's exit code (the pipeline's own would be the reader's).
  int RunIntoPipe(const std::vector<std::string>& args, const std::string& reader) {
    std::string line = "{ '" + Probe({}).program + "'";
    for (const std::string& a : args) line += " '" + a + "'";
    line += " 2>/dev/null; echo $? > '" + box_.Path("rc") + "'; } | " + reader;
    harness::Shell(line);
    return std::atoi(box_.ReadFile("rc").c_str());
  }
};

// SIGPIPE is ignored: the failed screen write is a Ctrl-Break, so the exit procedure runs once and
// the program ends with 255 (not killed by SIGPIPE).
TEST_F(ScreenTest, AScreenPipeClosedEarlyIsACtrlBreak) {
  EXPECT_EQ(RunIntoPipe({"wait", LogPath()}, "true"), 255);
  EXPECT_EQ(box_.ReadFile("C/exit.log"), "exit procedure\r\n");
}

// The tools write to the same screen: when the reader went away while a child ran, the break flag is
// set once the child has ended, before this program writes anything itself.
TEST_F(ScreenTest, AScreenClosedWhileAChildRanStopsBeforeTheNextChild) {
  const std::string script = Script("C/child.sh", "#!/bin/sh\necho run >> '" + box_.Path("runs") +
                                                      "'\necho child running\nsleep 0.5\nexit 3\n");
  EXPECT_EQ(RunIntoPipe({"twice", LogPath(), script}, "head -1 >/dev/null"), 255);
  EXPECT_EQ(box_.ReadFile("runs"), "run\n");
  EXPECT_EQ(box_.ReadFile("C/exit.log"), "exit procedure\r\n");
  std::remove(box_.Path("runs").c_str());
  std::remove(LogPath().c_str());
  EXPECT_EQ(RunIntoPipe({"twice", LogPath(), script}, "cat >/dev/null"), 0);  // a screen that stays
  EXPECT_EQ(box_.ReadFile("runs"), "run\nrun\n");
}

// A signal while several children run is only noted: the children go on to their ends, and then the
// run stops as after a Ctrl-Break.
TEST_F(ProbeTest, ASignalDuringAWaitForSeveralChildren) {
  std::vector<std::string> args = {"parallel", LogPath()};
  for (const char* name : {"a", "b", "c"})
    args.push_back(Script(std::string("C/") + name + ".sh", std::string("#!/bin/sh\nsleep 0.5\necho ") + name +
                                                                " > '" + box_.Path(std::string(name) + ".done") +
                                                                "'\nexit 3\n"));
  const harness::RunResult result = SignalWhenShown(Probe(args), "started\n", SIGTERM, false);
  EXPECT_EQ(result.exitCode, 255) << result.screen;
  for (const char* name : {"a", "b", "c"}) EXPECT_TRUE(box_.Exists(std::string(name) + ".done")) << name;
  EXPECT_EQ(box_.ReadFile("C/exit.log"), "exit procedure\r\n");
  const std::vector<std::string> lines = result.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1].substr(0, 6), "child ");  // the first end written, then the stop
  EXPECT_EQ(lines.back(), "exit procedure");
}

// What each child wrote is written as it wrote it, line ends and all (the tools make archive text
// visible themselves), only the program's own lines going through the visible form.
TEST_F(ProbeTest, ChildOutputIsWrittenAsTheChildWroteIt) {
  const std::string a = Script("C/a.sh", "#!/bin/sh\nprintf 'one\\ntwo\\033[0m\\n'\necho err >&2\n");
  const std::string b = Script("C/b.sh", "#!/bin/sh\nsleep 0.3\nprintf 'three'\nexit 4\n");
  const harness::RunResult result = harness::Run(Probe({"parallel", LogPath(), a, b}));
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.screen, "started\nchild 0 word 0000\none\ntwo\033[0m\nerr\nchild 1 word 0004\nthree"
                           "not stopped\nexit procedure\n");
}

}  // namespace

namespace {

// ---- The start itself -----------------------------------------------------------------------------

// The child starts clean whatever this program has set for itself: default dispositions (SIGPIPE,
// which the programs ignore, included), an empty mask; each redirection lands on its own descriptor
// even where the parent's copies would collide; failures of the start give the DOS codes.
TEST_F(ProcessTest, TheChildStartsWithDefaultsAndItsOwnDescriptors) {
  struct sigaction ignore {}, oldPipe {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &oldPipe);
  sigset_t term, oldMask;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigprocmask(SIG_BLOCK, &term, &oldMask);
  dos::ChildSpec child;
  child.program = "/bin/sh";
  child.args = {"-c", "kill -PIPE $$; sleep 5"};
  EXPECT_EQ(dos::Spawn(child).exitWord, 0x020D);  // ended by SIGPIPE
  child.args = {"-c", "kill -TERM $$; sleep 5"};
  EXPECT_EQ(dos::Spawn(child).exitWord, 0x020F);  // not blocked in the child
  sigprocmask(SIG_SETMASK, &oldMask, nullptr);
  sigaction(SIGPIPE, &oldPipe, nullptr);

  // The parent opens "a" first (on the lowest free descriptor, likely 3) for the child's 4, then "b"
  // for the child's 3: put in place naively, one would overwrite the other.
  box_.WriteFile("C/a", "A\n");
  box_.WriteFile("C/b", "B\n");
  child.args = {"-c", "cat <&3; cat <&4"};
  child.redirections = {{4, dos::Redirection::Kind::ReadFile, c_ + "/a", -1},
                        {3, dos::Redirection::Kind::ReadFile, c_ + "/b", -1},
                        {1, dos::Redirection::Kind::WriteFile, c_ + "/out", -1}};
  EXPECT_EQ(dos::Spawn(child).execStatus, 0);
  EXPECT_EQ(box_.ReadFile("C/out"), "B\nA\n");

  child = dos::ChildSpec{};
  child.program = "/bin/true";
  child.hostCwd = c_ + "/NOWHERE";
  EXPECT_EQ(dos::Spawn(child).execStatus, dos::kFileNotFound);
  child.hostCwd.clear();
  child.program = Script("C/BIN/nointerp", "#!/nonexistent/sh\n");
  EXPECT_EQ(dos::Spawn(child).execStatus, dos::kFileNotFound);
  child.program = c_ + "/a/b";  // a file on the way
  EXPECT_EQ(dos::Spawn(child).execStatus, dos::kPathNotFound);
}

// Descriptors handed to a child as they are (a capture, a pipe) land where asked even when they cross:
// the child's low one gets the parent's high one and the other way round; one that is not open is an invalid
// handle, and nothing is started.
TEST_F(ProcessTest, HandedDescriptorsLandWhereAskedEvenWhenTheyCross) {
  box_.WriteFile("C/a", "A\n");
  box_.WriteFile("C/b", "B\n");
  const int a = open((c_ + "/a").c_str(), O_RDONLY | O_CLOEXEC);
  const int b = open((c_ + "/b").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  // Two more free descriptors, low and high, above what the earlier children left open here.
  std::vector<int> free;
  for (int fd = 60; fd >= 3 && free.size() < 2; --fd)
    if (fcntl(fd, F_GETFD) < 0) free.push_back(fd);
  ASSERT_EQ(free.size(), 2u);
  const int high = free[0], low = free[1];
  ASSERT_EQ(dup3(a, high, O_CLOEXEC), high);
  ASSERT_EQ(dup3(b, low, O_CLOEXEC), low);
  close(a);
  close(b);
  dos::ChildSpec child;
  child.program = "/bin/bash";  // it names descriptors above 9
  child.args = {"-c", "cat <&" + std::to_string(low) + "; cat <&" + std::to_string(high)};
  child.redirections = {{low, dos::Redirection::Kind::Descriptor, "", high},
                        {high, dos::Redirection::Kind::Descriptor, "", low},
                        {1, dos::Redirection::Kind::WriteFile, c_ + "/out", -1}};
  EXPECT_EQ(dos::Spawn(child).execStatus, 0);
  EXPECT_EQ(box_.ReadFile("C/out"), "A\nB\n");
  // Both stay open in the parent: handed, not taken.
  EXPECT_GE(fcntl(low, F_GETFD), 0);
  EXPECT_GE(fcntl(high, F_GETFD), 0);
  close(low);
  close(high);
  child.args = {"-c", "echo started > " + c_ + "/started"};
  child.redirections = {{3, dos::Redirection::Kind::Descriptor, "", high}};
  EXPECT_EQ(dos::Spawn(child).execStatus, dos::kInvalidHandle);
  child.redirections = {{3, dos::Redirection::Kind::Descriptor, "", -1}};
  EXPECT_EQ(dos::Spawn(child).execStatus, dos::kInvalidHandle);
  EXPECT_FALSE(box_.Exists("C/started"));
}

// A capture is used again by later children: each child's output is its own, after a small one, a
// big one (past what a capture keeps before it is emptied), an empty one and a child that could not
// start; every running child has a capture of its own.
TEST_F(ProcessTest, CapturesUsedAgainHoldOnlyTheirNewChildsOutput) {
  Script("C/BIN/say", "#!/bin/sh\nprintf '%s' \"$1\"; printf '!' >&2\n");
  Script("C/BIN/big", "#!/bin/sh\nhead -c 100000 /dev/zero | tr '\\0' y\n");
  Script("C/BIN/quiet", "#!/bin/sh\nexit 5\n");
  const std::vector<std::tuple<std::string, std::string, uint16_t>> turns = {
      {"\\BIN\\say one", "one!", 0}, {"\\BIN\\big", std::string(100000, 'y'), 0},
      {"\\BIN\\say two", "two!", 0}, {"\\BIN\\quiet", "", 5},
      {"\\BIN\\say three", "three!", 0},
  };
  std::vector<dos::StartedChild> children(1);
  uint16_t word = 0;
  std::string output;
  for (const auto& [line, expected, expectedWord] : turns) {
    SCOPED_TRACE(line);
    EXPECT_EQ(dos::StartCommand("\\BIN\\none", false, children[0]), dos::kFileNotFound);
    ASSERT_EQ(dos::StartCommand(line, false, children[0]), 0);
    ASSERT_EQ(dos::WaitAnyChild(children, word, output), 0u);
    EXPECT_EQ(output, expected);
    EXPECT_EQ(word, expectedWord);
  }
  // Two at once: two captures.
  children.resize(2);
  ASSERT_EQ(dos::StartCommand("\\BIN\\say left", false, children[0]), 0);
  ASSERT_EQ(dos::StartCommand("\\BIN\\say right", false, children[1]), 0);
  EXPECT_NE(children[0].captureFd, children[1].captureFd);
  std::map<size_t, std::string> outputs;
  for (size_t i; (i = dos::WaitAnyChild(children, word, output)) < children.size();) outputs[i] = output;
  EXPECT_EQ(outputs, (std::map<size_t, std::string>{{0, "left!"}, {1, "right!"}}));
}

// A program is looked up once; when its file has gone or changed since, the start gives what a first
// start would.
TEST_F(ProcessTest, ARememberedProgramThatWentAwayIsLookedUpAgain) {
  Script("C/BIN/exit3", "#!/bin/sh\nexit 3\n");
  EXPECT_EQ(dos::RunCommand("\\BIN\\exit3 a", false), 0);
  EXPECT_EQ(dos::RunCommand("\\BIN\\exit3 b", false), 0);
  EXPECT_EQ(dos::ExitCodeWord(), 3);
  unlink((c_ + "/BIN/exit3").c_str());
  EXPECT_EQ(dos::RunCommand("\\BIN\\exit3", false), dos::kFileNotFound);
  Script("C/BIN/EXIT3", "#!/bin/sh\nexit 4\n");  // another file that the name now finds
  EXPECT_EQ(dos::RunCommand("\\BIN\\exit3", false), 0);
  EXPECT_EQ(dos::ExitCodeWord(), 4);
  unlink((c_ + "/BIN/EXIT3").c_str());
  box_.MakeDir("C/BIN/exit3");
  EXPECT_EQ(dos::RunCommand("\\BIN\\exit3", false), dos::kAccessDenied);
  harness::Shell("rm -rf '" + c_ + "/BIN'");
  EXPECT_EQ(dos::RunCommand("\\BIN\\exit3", false), dos::kPathNotFound);
  std::vector<dos::StartedChild> children(1);
  EXPECT_EQ(dos::StartCommand("\\BIN\\exit3", false, children[0]), dos::kPathNotFound);
}

}  // namespace

namespace {

// No child reads the keyboard: whatever this program's standard input holds (here a pipe with typed
// text), a child started in any way reads /dev/null there unless its own redirection gives it a file.
// It stays in this program's process group (a Ctrl-C at the terminal reaches it) and has no
// controlling terminal.
TEST_F(ProcessTest, ChildrenReadNothingFromThisProgramsInput) {
  int typed[2];
  ASSERT_EQ(pipe(typed), 0);
  ASSERT_EQ(write(typed[1], "typed\n", 6), 6);
  close(typed[1]);
  const int savedInput = dup(0);
  dup2(typed[0], 0);
  close(typed[0]);

  Script("C/BIN/reader", "#!/bin/sh\nprintf '[%s]' \"$(cat)\"\nawk '{print \" \" $5 \" \" $7}' /proc/self/stat\n");
  const std::string expected = "[] " + std::to_string(getpgrp()) + " 0\n";
  std::string output;
  EXPECT_EQ(RunCaptured("\\BIN\\reader", false, output), 0);
  EXPECT_EQ(output, expected) << "RunCommand";
  std::vector<dos::StartedChild> children(1);
  ASSERT_EQ(dos::StartCommand("\\BIN\\reader", false, children[0]), 0);
  uint16_t word = 0;
  EXPECT_EQ(dos::WaitAnyChild(children, word, output), 0u);
  EXPECT_EQ(output, expected) << "StartCommand";
  dos::ChildSpec child;
  child.program = c_ + "/BIN/reader";
  child.redirections = {{1, dos::Redirection::Kind::WriteFile, c_ + "/out", -1}};
  EXPECT_EQ(dos::Spawn(child).execStatus, 0);
  EXPECT_EQ(box_.ReadFile("C/out"), expected) << "Spawn";
  // Its own redirection of standard input stands.
  box_.WriteFile("C/in", "from the file");
  child.redirections.push_back({0, dos::Redirection::Kind::ReadFile, c_ + "/in", -1});
  EXPECT_EQ(dos::Spawn(child).execStatus, 0);
  EXPECT_EQ(box_.ReadFile("C/out").substr(0, 15), "[from the file]");

  dup2(savedInput, 0);
  close(savedInput);
}

}  // namespace
