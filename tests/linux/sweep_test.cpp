// SWEEP over folder trees: the order of the runs and the directory line before each, the arguments
// as given, links and hidden folders not entered, a folder that cannot be entered, the exit statuses,
// Ctrl-Break, and end to end FERRY and PROBEL over a tree of ARC, LZH and ZIP files.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const Lines kUsage = {
    "", "Usage follows:", "", "SWEEP program [arguments...]", "",
    "Runs the program in the current directory and in every directory below it", "",
    "Example: SWEEP FERRY * , SWEEP PROBEL * , SWEEP PRUNEL * *.BAK , etc...",
};

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return text;
}

// The working directories of the recorded calls, relative to the sandbox.
Lines CallDirs(const harness::Sandbox& box) {
  Lines dirs;
  for (const harness::RecordedCall& call : harness::ReadRecord(box.RecordPath()))
    dirs.push_back(call.cwd.substr(box.Root().size() + 1));
  return dirs;
}

// A tree C:\T whose folders sort differently by bytes and without regard to case, with a link loop, a
// link out of the tree, a hidden folder and folders marked hidden and system; SWEEP and the recorder as "tool"
// in C:\UTIL.
class SweepTree : public ::testing::Test {
 protected:
  harness::Sandbox box;

  void SetUp() override {
    box.Drive('C');
    box.Install("C/UTIL", {"sweep"});
    box.InstallRecorder("C/UTIL", "tool");
    for (const char* dir : {"C/T/Zeta", "C/T/alpha", "C/T/Beta/x/deep", "C/T/Beta/.hidden", "C/T/Beta/marked",
                            "C/T/Beta/system",
                            "C/OUTSIDE"})
      box.MakeDir(dir);
    harness::SetDosAttrib(box.Path("C/T/Beta/marked"), "0x12");
    harness::SetDosAttrib(box.Path("C/T/Beta/system"), "0x14");
    fs::create_directory_symlink("..", box.Path("C/T/Beta/x/loop"));
    fs::create_directory_symlink(box.Path("C/OUTSIDE"), box.Path("C/T/out"));
    // SWEEP's private file of its runs' counts is made here, not in the machine's /tmp.
    box.MakeDir("tmp");
    chmod(box.Path("tmp").c_str(), 01777);
  }

  harness::RunResult RunSweep(const Lines& args, const std::map<std::string, std::string>& env = {}) {
    harness::RunOptions options;
    options.program = box.Path("C/UTIL/sweep");
    options.args = args;
    options.cwd = box.Path("C/T");
    options.env = env;
    options.env["TMPDIR"] = box.Path("tmp");
    return harness::Run(options);
  }

  const Lines kDirs = {"C/T", "C/T/alpha", "C/T/Beta", "C/T/Beta/x", "C/T/Beta/x/deep", "C/T/Zeta"};
  const Lines kDirLines = {"C:\\T", "C:\\T\\alpha", "C:\\T\\Beta", "C:\\T\\Beta\\x", "C:\\T\\Beta\\x\\deep",
                           "C:\\T\\Zeta"};
};

TEST_F(SweepTree, RunsInEveryFolderDepthFirstInSearchOrderWithTheArgumentsAsGiven) {
  const Lines args = {"*", "a b", "say \"hi\"", "<in", "x|y", "C:\\ARC\\*.ZIP"};
  Lines line = {"tool"};
  line.insert(line.end(), args.begin(), args.end());
  const harness::RunResult result = RunSweep(line);
  EXPECT_EQ(result.exitCode, 0) << result.screen;
  // One line with the folder's DOS path before each run; the recorder itself writes nothing.
  EXPECT_EQ(result.Lines(), kDirLines) << result.screen;
  // Links (a loop, one out of the tree) and hidden folders are not entered.
  EXPECT_EQ(CallDirs(box), kDirs);
  for (const harness::RecordedCall& call : harness::ReadRecord(box.RecordPath())) EXPECT_EQ(call.args, args);
  EXPECT_FALSE(box.Exists("C/T/in")) << "an argument became a redirection";
}

// The program is found as the programs find their tools: a program of that name lying in the tree
// (the user's files) is never run; the one in the programs' own directory is, in every folder.
TEST_F(SweepTree, AProgramLyingInTheTreeIsNeverRun) {
  for (const char* dir : {"C/T", "C/T/alpha"}) {
    box.WriteFile(std::string(dir) + "/tool", "#!/bin/sh\necho ran >> '" + box.Path("planted.txt") + "'\n");
    chmod(box.Path(std::string(dir) + "/tool").c_str(), 0755);
  }
  const harness::RunResult result = RunSweep({"tool", "*"});
  EXPECT_EQ(result.exitCode, 0) << result.screen;
  EXPECT_EQ(CallDirs(box), kDirs);
  EXPECT_FALSE(box.Exists("planted.txt")) << "a program from among the user's files was run";
}

// A closed output pipe ("| head") is a Ctrl-Break: SWEEP ends with 255 and starts no further run.
TEST_F(SweepTree, AClosedOutputPipeEndsTheSweepAsCtrlBreakDoes) {
  if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "bash is not installed";
  std::string output;
  harness::Shell("cd '" + box.Path("C/T") + "' && MORVANE_DRIVES='" + box.DrivesValue() + "' MORVANE_RECORD='" +
                     box.RecordPath() + "' TMPDIR='" + box.Path("tmp") + "' MORVANE_RECORD_SLEEP_MS=300 /bin/bash -c '\"$0\" tool | head -1; "
                     "echo \"status=${PIPESTATUS[0]}\"' '" + box.Path("C/UTIL/sweep") + "'",
                 &output);
  EXPECT_EQ(output, kDirLines[0] + "\nstatus=255\n");
  EXPECT_LT(CallDirs(box).size(), kDirs.size());
}

// Without a program: the usage; with one that cannot be found: a message; neither runs anything.
TEST_F(SweepTree, UsageAndAMissingProgramStopBeforeAnyRun) {
  struct Row {
    Lines args;
    std::map<std::string, std::string> env;
    Lines screen;
    int exitCode;
  };
  const std::vector<Row> rows = {
      {{}, {}, kUsage, 0},
      {{}, {{"MORVANE_EXIT_STATUS", "1"}}, kUsage, 2},
      {{"nosuch", "*"}, {}, {"Program not found: nosuch"}, 0},
      {{"nosuch", "*"}, {{"MORVANE_EXIT_STATUS", "1"}}, {"Program not found: nosuch"}, 2},
      // The list of folders takes -0 and nothing else.
      {{"--folders", "-1"}, {}, kUsage, 0},
      {{"--folders", "-0", "tool"}, {{"MORVANE_EXIT_STATUS", "1"}}, kUsage, 2},
  };
  for (const Row& row : rows) {
    const harness::RunResult result = RunSweep(row.args, row.env);
    EXPECT_EQ(result.exitCode, row.exitCode) << result.screen;
    EXPECT_EQ(result.Lines(), row.screen);
  }
  // The short help words give what --help gives.
  const std::string help = RunSweep({"--help"}, {}).screen;
  EXPECT_NE(help.find("Usage follows:"), std::string::npos) << help;
  for (const std::string word : {"-h", "-?", "/?"}) EXPECT_EQ(RunSweep({word}, {}).screen, help) << word;
  EXPECT_FALSE(box.Exists("record.txt"));
}

// The list of folders: the folders a sweep would run in, in its order and by its rules (links, hidden
// and system folders not entered), as host paths for "cd", one per line or each ended by a NUL; no
// program is run.
TEST_F(SweepTree, FoldersListsTheSweptFoldersAsHostPathsAndRunsNothing) {
  struct Row {
    Lines args;
    char end;
  };
  for (const Row& row : {Row{{"--folders"}, '\n'}, Row{{"--folders", "-0"}, '\0'}}) {
    const harness::RunResult result = RunSweep(row.args, {{"MORVANE_EXIT_STATUS", "1"}});
    EXPECT_EQ(result.exitCode, 0) << result.screen;
    std::string expected;
    for (const std::string& dir : kDirs) expected += box.Path(dir) + row.end;
    EXPECT_EQ(result.screen, expected);
  }
  EXPECT_FALSE(box.Exists("record.txt")) << "a program was run";
}

// A folder that cannot be entered is left out of the list and named on standard error, so that the
// list on standard output holds nothing but folders; under MORVANE_EXIT_STATUS=1 the exit code is 1.
TEST_F(SweepTree, FoldersNamesAFolderThatCannotBeEnteredOnStandardErrorOnly) {
  std::string prefix;
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "running as root without setpriv";
    prefix = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups -- ";
    for (auto it = fs::recursive_directory_iterator(box.Root()); it != fs::recursive_directory_iterator(); ++it)
      if (!it->is_symlink() && it->is_directory()) chmod(it->path().c_str(), 0777);
    chmod(box.Root().c_str(), 0755);
  }
  chmod(box.Path("C/T/Beta").c_str(), 0);
  std::string output;
  const int rc = harness::Shell("cd '" + box.Path("C/T") + "' && MORVANE_DRIVES='" + box.DrivesValue() +
                                    "' MORVANE_EXIT_STATUS=1 " + prefix + "'" + box.Path("C/UTIL/sweep") +
                                    "' --folders > '" + box.Path("out.txt") + "' 2> '" + box.Path("err.txt") +
                                    "'; echo $?",
                                &output);
  chmod(box.Path("C/T/Beta").c_str(), 0755);
  ASSERT_EQ(rc, 0) << output;
  EXPECT_EQ(output, "1\n");
  EXPECT_EQ(box.ReadFile("out.txt"), box.Path("C/T") + "\n" + box.Path("C/T/alpha") + "\n" + box.Path("C/T/Zeta") + "\n");
  EXPECT_EQ(box.ReadFile("err.txt"), "morvane: sweep: Cannot enter C:\\T\\Beta (access denied) - passed over\n");
}

// Unset, every end SWEEP makes itself gives 0; with MORVANE_EXIT_STATUS=1 the highest exit status of
// the runs, a run ended by a signal counting as the shell counts it (128 + N).
TEST_F(SweepTree, ExitCodeIsTheHighestStatusOfTheRunsUnderExitStatusMode) {
  struct Row {
    std::map<std::string, std::string> env;
    int exitCode;
  };
  const std::vector<Row> rows = {
      {{{"MORVANE_RECORD_EXITS", "0,3,1,0"}}, 0},
      {{{"MORVANE_RECORD_EXITS", "0"}, {"MORVANE_EXIT_STATUS", "1"}}, 0},
      {{{"MORVANE_RECORD_EXITS", "0,3,1,0"}, {"MORVANE_EXIT_STATUS", "1"}}, 3},
      {{{"MORVANE_RECORD_EXITS", "0,0,0,0,0,1"}, {"MORVANE_EXIT_STATUS", "1"}}, 1},
      {{{"MORVANE_RECORD_SIGNAL", "9"}, {"MORVANE_EXIT_STATUS", "1"}}, 128 + 9},
      {{{"MORVANE_RECORD_SIGNAL", "9"}}, 0},
  };
  for (const Row& row : rows) {
    std::error_code ec;
    fs::remove(box.RecordPath(), ec);
    const harness::RunResult result = RunSweep({"tool"}, row.env);
    EXPECT_EQ(result.exitCode, row.exitCode) << result.screen;
    EXPECT_EQ(CallDirs(box), kDirs) << "a failed run does not stop the sweep";
  }
}

// A Ctrl-C at the terminal reaches the whole group: SWEEP ends after the running program, 255, and
// starts no further run; both when the program dies of the signal and when it ends itself on it.
TEST_F(SweepTree, CtrlBreakEndsTheSweepAfterTheRunningProgram) {
  box.WriteFile("C/UTIL/trapper",
                "#!/bin/sh\n"
                "echo \"$PWD\" >> '" + box.Path("trapped.txt") + "'\n"
                "sleep 2 </dev/null >/dev/null 2>&1 &\n"
                "trap 'kill $! 2>/dev/null; exit 7' INT\n"
                "wait\n");
  chmod(box.Path("C/UTIL/trapper").c_str(), 0755);
  struct Row {
    std::string program;
    std::string startsFile;  // what each run appends to (the recorder: its record)
  };
  for (const Row& row : {Row{"tool", "record.txt"}, Row{"trapper", "trapped.txt"}}) {
    harness::RunOptions options;
    options.program = box.Path("C/UTIL/sweep");
    options.args = {row.program};
    options.cwd = box.Path("C/T");
    options.env = {{"MORVANE_RECORD_SLEEP_MS", "2000"}, {"TMPDIR", box.Path("tmp")}};
    harness::Running running = harness::Start(options);
    // Wait until the second run has begun, then give its program a moment to settle.
    auto starts = [&]() -> size_t {
      if (row.program == "tool") return harness::ReadRecord(box.RecordPath()).size();
      const std::string text = box.ReadFile(row.startsFile);
      return size_t(std::count(text.begin(), text.end(), '\n'));
    };
    for (int i = 0; i < 1000 && starts() < 2; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(-running.pid, SIGINT);
    const harness::RunResult result = harness::Finish(running);
    EXPECT_EQ(result.exitCode, 255) << row.program << "\n" << result.screen;
    EXPECT_EQ(result.Lines(), (Lines{kDirLines[0], kDirLines[1]})) << row.program;
    if (row.program == "tool") EXPECT_EQ(CallDirs(box), (Lines{kDirs[0], kDirs[1]}));
    else EXPECT_EQ(box.ReadFile("trapped.txt"), box.Path(kDirs[0]) + "\n" + box.Path(kDirs[1]) + "\n");
  }
}

// A folder that cannot be entered is reported and passed over; the sweep goes on, and under
// MORVANE_EXIT_STATUS=1 it counts as a failed run. Run as an unprivileged user (root enters every
// folder).
TEST_F(SweepTree, AFolderThatCannotBeEnteredIsReportedAndPassedOver) {
  Lines prefix;
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "running as root without setpriv";
    prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    for (auto it = fs::recursive_directory_iterator(box.Root()); it != fs::recursive_directory_iterator(); ++it)
      if (!it->is_symlink() && it->is_directory()) chmod(it->path().c_str(), 0777);
    chmod(box.Root().c_str(), 0755);
  }
  chmod(box.Path("C/T/Beta").c_str(), 0);
  for (const std::string mode : {"", "1"}) {
    box.WriteFile("record.txt", "");
    chmod(box.RecordPath().c_str(), 0666);
    harness::RunOptions options;
    options.program = prefix.empty() ? box.Path("C/UTIL/sweep") : prefix[0];
    options.args.assign(prefix.begin() + (prefix.empty() ? 0 : 1), prefix.end());
    if (!prefix.empty()) options.args.push_back(box.Path("C/UTIL/sweep"));
    options.args.push_back("tool");
    options.cwd = box.Path("C/T");
    if (!mode.empty()) options.env["MORVANE_EXIT_STATUS"] = mode;
    options.env["TMPDIR"] = box.Path("tmp");
    const harness::RunResult result = harness::Run(options);
    EXPECT_EQ(result.exitCode, mode.empty() ? 0 : 1) << result.screen;
    EXPECT_EQ(result.Lines(), (Lines{"C:\\T", "C:\\T\\alpha", "Cannot enter C:\\T\\Beta (access denied) - passed over",
                                     "C:\\T\\Zeta"}));
    EXPECT_EQ(CallDirs(box), (Lines{"C/T", "C/T/alpha", "C/T/Zeta"}));
  }
  chmod(box.Path("C/T/Beta").c_str(), 0755);
}

// End to end: FERRY converts the ARC and LZH files of every folder of a three-level tree, then PROBEL
// tests every ZIP of it, old and new; the link loop at the bottom is not followed.
TEST(SweepEndToEnd, FerryConvertsEveryFolderAndProbelTestsThem) {
  const std::string lzh = harness::Fixture("lzh/lha213_lh5.lzh");
  if (lzh.empty()) GTEST_SKIP() << "the LZH fixture is absent";
  for (const char* tool : {"/usr/bin/arc", "/usr/bin/zip", "/usr/bin/unzip", "/usr/bin/lhasa", "/usr/bin/nomarch"})
    if (access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not installed";
  harness::Sandbox box;
  box.Drive('C');
  box.Install("C/UTIL", {"sweep", "ferry", "probel", "command", "pkzip", "pkunzip", "pkunpak", "lharc", "pak", "zoo"});
  box.WriteFile("src/HELLO.TXT", "hello\r\n");
  box.WriteFile("src/WORLD.TXT", std::string(3000, 'w') + "\r\n");
  box.MakeDir("C/TREE/L1/L2");
  std::string output;
  ASSERT_EQ(harness::Shell("cd '" + box.Path("src") + "' && arc a '" + box.Path("C/TREE/ONE.ARC") +
                           "' HELLO.TXT WORLD.TXT && arc a '" + box.Path("C/TREE/L1/L2/THREE.ARC") +
                           "' WORLD.TXT && zip -q '" +
                           box.Path("C/TREE/L1/L2/KEEP.ZIP") + "' WORLD.TXT", &output), 0) << output;
  fs::copy_file(lzh, box.Path("C/TREE/L1/TWO.LZH"));
  fs::permissions(box.Path("C/TREE/L1/TWO.LZH"), fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directory_symlink("../..", box.Path("C/TREE/L1/L2/LOOP"));
  box.MakeDir("tmp");

  auto sweep = [&](const Lines& args) {
    harness::RunOptions options;
    options.program = box.Path("C/UTIL/sweep");
    options.args = args;
    options.cwd = box.Path("C/TREE");
    options.env = {{"MORVANE_EXIT_STATUS", "1"}, {"TMPDIR", box.Path("tmp")}};
    return harness::Run(options);
  };
  auto upperList = [&](const std::string& dir) {
    Lines names;
    for (const std::string& name : box.List(dir)) names.push_back(Upper(name));
    return names;
  };
  const Lines dirLines = {"C:\\TREE", "C:\\TREE\\L1", "C:\\TREE\\L1\\L2"};
  auto dirLinesOf = [&](const harness::RunResult& result) {
    Lines found;
    for (const std::string& line : result.Lines())
      if (line.rfind("C:\\TREE", 0) == 0 && line.find('.') == std::string::npos) found.push_back(line);
    return found;
  };

  const harness::RunResult ferry = sweep({"ferry", "*"});
  EXPECT_EQ(ferry.exitCode, 0) << ferry.screen;
  EXPECT_EQ(dirLinesOf(ferry), dirLines) << ferry.screen;
  EXPECT_EQ(upperList("C/TREE"), (Lines{"L1", "ONE.ZIP"}));
  EXPECT_EQ(upperList("C/TREE/L1"), (Lines{"L2", "TWO.ZIP"}));
  EXPECT_EQ(upperList("C/TREE/L1/L2"), (Lines{"KEEP.ZIP", "LOOP", "THREE.ZIP"}));
  EXPECT_EQ(box.List("C"), (Lines{"TREE", "UTIL"})) << "work files left in the drive root";
  EXPECT_FALSE(fs::exists(box.Path("C/UTIL/PKERRORS.LOG"))) << "a conversion failed";

  const harness::RunResult probel = sweep({"probel", "*"});
  EXPECT_EQ(probel.exitCode, 0) << probel.screen;
  EXPECT_EQ(dirLinesOf(probel), dirLines) << probel.screen;
  Lines tested;
  for (const std::string& line : probel.Lines())
    if (line.rfind("Testing: ", 0) == 0) tested.push_back(Upper(line.substr(9)));
  EXPECT_EQ(tested, (Lines{"C:\\TREE\\ONE.ZIP", "C:\\TREE\\L1\\TWO.ZIP",
                           "C:\\TREE\\L1\\L2\\KEEP.ZIP", "C:\\TREE\\L1\\L2\\THREE.ZIP"}))
      << probel.screen;
  EXPECT_FALSE(fs::exists(box.Path("C/UTIL/PKERRORS.LOG")));
}

}  // namespace

namespace {

// The counts of a closing summary line ("morvane: PROGRAM: 3 selected, 2 handled, 1 logged, 1 kept;
// journal: ..." or "morvane: sweep: total of N runs: ..."), by name.
std::map<std::string, long> CountsOf(const std::string& line) {
  std::map<std::string, long> counts;
  std::string rest = line.substr(0, line.find(';'));
  rest = rest.substr(rest.rfind(": ") + 2);
  size_t start = 0;
  while (start < rest.size()) {
    size_t end = rest.find(", ", start);
    if (end == std::string::npos) end = rest.size();
    const std::string part = rest.substr(start, end - start);
    const size_t blank = part.find(' ');
    counts[part.substr(blank + 1)] = std::stol(part.substr(0, blank));
    start = end + 2;
  }
  return counts;
}

// A tree of three folders of archives swept with PROBEL (the recorder as its tester, failing some):
// each run writes its summary, and SWEEP's total line, last, is their sum, over as many runs as
// folders; its tally file is gone afterwards, and the journal holds one line per selected archive.
TEST(SweepTotal, TheTotalLineSumsTheRunsSummaries) {
  if (harness::Shell("command -v jq >/dev/null") != 0) GTEST_SKIP() << "jq is not installed";
  harness::Sandbox box;
  box.Drive('C');
  box.Install("C/UTIL", {"sweep", "probel", "command"});
  box.InstallRecorder("C/UTIL", "pkunzip");
  for (const char* file : {"C/T/A.ZIP", "C/T/B.ZIP", "C/T/X/C.ZIP", "C/T/X/Y/D.ZIP", "C/T/X/Y/E.ZIP", "C/T/X/Y/F.ZIP"})
    box.WriteFile(file, "PK");
  box.MakeDir("C/T/EMPTY");
  box.MakeDir("tmp");
  harness::RunOptions options;
  options.program = box.Path("C/UTIL/sweep");
  options.args = {"probel", "*"};
  options.cwd = box.Path("C/T");
  options.env = {{"TMPDIR", box.Path("tmp")},
                 {"ZIPKILL", "1"},
                 {"MORVANE_RECORD_PLAN", "A.ZIP=2/0;B.ZIP=0/0;C.ZIP=9/0;D.ZIP=0/0;E.ZIP=2/0;F.ZIP=0/0"}};
  const harness::RunResult result = harness::Run(options);
  EXPECT_EQ(result.exitCode, 0) << result.screen;
  std::map<std::string, long> sum;
  long runs = 0;
  for (const std::string& line : result.Lines()) {
    if (line.rfind("morvane: probel: ", 0) != 0) continue;
    ++runs;
    for (const auto& [name, n] : CountsOf(line)) sum[name] += n;
  }
  EXPECT_EQ(runs, 4) << result.screen;  // C:\T, C:\T\EMPTY, C:\T\X, C:\T\X\Y
  EXPECT_EQ(sum, (std::map<std::string, long>{{"selected", 6}, {"handled", 6}, {"logged", 3}, {"deleted", 2}, {"kept", 1}}))
      << result.screen;
  ASSERT_FALSE(result.Lines().empty());
  EXPECT_EQ(result.Lines().back(), "morvane: sweep: total of 4 runs: 6 selected, 6 handled, 3 logged, 2 deleted, 1 kept");
  EXPECT_EQ(box.List("tmp"), Lines{});
  std::string count;
  harness::Shell("jq -s length '" + box.Path("C/UTIL/MORVANE-JOURNAL.jsonl") + "'", &count);
  EXPECT_EQ(count, "6\n");
}

// A sweep started by a sweep adds its total to the outer one's: the outer total counts the inner
// sweep as one run with the inner sums.
TEST(SweepTotal, ASweepInsideASweepAddsItsTotalToTheOuter) {
  harness::Sandbox box;
  box.Drive('C');
  box.Install("C/UTIL", {"sweep", "probel", "command"});
  box.InstallRecorder("C/UTIL", "pkunzip");
  for (const char* file : {"C/T/A.ZIP", "C/T/B.ZIP", "C/T/C.ZIP"}) box.WriteFile(file, "PK");
  box.MakeDir("tmp");
  harness::RunOptions options;
  options.program = box.Path("C/UTIL/sweep");
  options.args = {"sweep", "probel", "*"};
  options.cwd = box.Path("C/T");
  options.env = {{"TMPDIR", box.Path("tmp")}, {"MORVANE_RECORD_PLAN", "A.ZIP=0/0;B.ZIP=2/0;C.ZIP=0/0"}};
  const harness::RunResult result = harness::Run(options);
  const Lines lines = result.Lines();
  ASSERT_GE(lines.size(), 2u) << result.screen;
  EXPECT_EQ(Lines(lines.end() - 2, lines.end()),
            (Lines{"morvane: sweep: total of 1 run: 3 selected, 3 handled, 1 logged",
                   "morvane: sweep: total of 1 run: 3 selected, 3 handled, 1 logged"}))
      << result.screen;
  EXPECT_EQ(box.List("tmp"), Lines{});
}

// On a terminal's standard error SWEEP shows which folder of how many each run is in; the folders are
// counted first by the same walk. (tmux gives the run a terminal; standard output goes to a file.)
TEST(SweepTotal, ATerminalSeesWhichFolderOfHowMany) {
  if (harness::Shell("command -v tmux > /dev/null") != 0) GTEST_SKIP() << "tmux is not installed";
  harness::Sandbox box;
  box.Drive('C');
  box.Install("C/UTIL", {"sweep"});
  box.InstallRecorder("C/UTIL", "tool");
  for (const char* dir : {"C/T/ONE", "C/T/TWO/DEEP", "tmp"}) box.MakeDir(dir);
  const std::string socket = box.Path("tmux.sock");
  auto quote = [](const std::string& text) { return "'" + text + "'"; };
  box.WriteFile("run.sh", "cd " + quote(box.Path("C/T")) + " && export MORVANE_DRIVES=" + quote(box.DrivesValue()) +
                              " MORVANE_RECORD=" + quote(box.RecordPath()) + " TMPDIR=" + quote(box.Path("tmp")) + " && " + quote(box.Path("C/UTIL/sweep")) +
                              " tool > " + quote(box.Path("out.txt")) + " 2> " + quote(box.Path("err.tmp")) +
                              "; mv " + quote(box.Path("err.tmp")) + " " + quote(box.Path("err.txt")) +
                              "; exec sleep 600\n");
  box.WriteFile("tmux.conf", "set -g status off\n");
  ASSERT_EQ(harness::Shell("tmux -S " + quote(socket) + " -f " + quote(box.Path("tmux.conf")) +
                           " new-session -d -x 100 -y 25 -s sweep " + quote("sh " + box.Path("run.sh"))),
            0);
  for (int i = 0; i < 3000 && !box.Exists("err.txt"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  harness::Shell("tmux -S " + quote(socket) + " kill-server");
  // With standard error in a file nobody watches, there is no progress line.
  EXPECT_EQ(box.ReadFile("err.txt"), "");
  EXPECT_EQ(box.ReadFile("out.txt"), "C:\\T\nC:\\T\\ONE\nC:\\T\\TWO\nC:\\T\\TWO\\DEEP\n");

  // With standard error on the terminal, each run's folder is shown as [N/4]; standard output is as before.
  box.WriteFile("run.sh", "cd " + quote(box.Path("C/T")) + " && export MORVANE_DRIVES=" + quote(box.DrivesValue()) +
                              " MORVANE_RECORD=" + quote(box.RecordPath()) + " TMPDIR=" + quote(box.Path("tmp")) + " && " + quote(box.Path("C/UTIL/sweep")) +
                              " tool > " + quote(box.Path("out2.txt")) + "; touch " + quote(box.Path("done")) +
                              "; exec sleep 600\n");
  ASSERT_EQ(harness::Shell("tmux -S " + quote(socket) + " -f " + quote(box.Path("tmux.conf")) +
                           " new-session -d -x 100 -y 25 -s sweep " + quote("sh " + box.Path("run.sh"))),
            0);
  for (int i = 0; i < 3000 && !box.Exists("done"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::string pane;
  harness::Shell("tmux -S " + quote(socket) + " capture-pane -p -t sweep", &pane);
  harness::Shell("tmux -S " + quote(socket) + " kill-server");
  EXPECT_EQ(box.ReadFile("out2.txt"), "C:\\T\nC:\\T\\ONE\nC:\\T\\TWO\nC:\\T\\TWO\\DEEP\n");
  for (const char* line : {"morvane: sweep: [1/4] C:\\T", "morvane: sweep: [2/4] C:\\T\\ONE",
                           "morvane: sweep: [3/4] C:\\T\\TWO", "morvane: sweep: [4/4] C:\\T\\TWO\\DEEP"})
    EXPECT_NE(pane.find(line), std::string::npos) << line << "\n" << pane;
}

}  // namespace
