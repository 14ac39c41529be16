// FERRY at home on Linux: --help and --version, exit statuses for scripts, the dry run, a screen pipe
// closed early and a Ctrl-C at the terminal.
#include "ferry_fixture.h"

namespace {

// Every file and folder below the sandbox's drives: bytes, modification time, mode and DOS attribute
// text, by path; a changed, created or erased name shows as a difference.
std::map<std::string, std::string> DriveState(harness::Sandbox& box, const std::vector<std::string>& drives) {
  std::map<std::string, std::string> state;
  for (const std::string& drive : drives) {
    const std::string root = box.Path(drive);
    auto note = [&](const fs::path& path) {
      const harness::HostStat st = harness::Stat(path);
      std::string facts = std::to_string(st.mtimeSec) + "." + std::to_string(st.mtimeNsec) + " " +
                          std::to_string(st.mode) + " " + st.dosAttrib;
      if (fs::is_regular_file(path)) facts += " " + Slurp(path);
      state[path.string()] = facts;
    };
    note(root);
    for (const auto& entry : fs::recursive_directory_iterator(root)) note(entry.path());
  }
  return state;
}

// ---- --help and --version ----------------------------------------------------------------------------

// Alone on the line, each answers at once with exit code 0 and touches no drive; "--help" with a
// second word is a mask as before.
TEST_F(Ferry, HelpAndVersionAnswerAndTouchNothing) {
  InstallFerry({"pkzip", "pkunpak"});
  MakeArc("A.ARC", {{"a.txt", SampleText(81)}});
  const auto before = DriveState(box, {"C", "D"});

  const harness::RunResult help = RunFerry({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  std::vector<std::string> want(kUsage.begin(), kUsage.end());
  const std::vector<std::string> lines = help.Lines();
  ASSERT_GT(lines.size(), want.size() + 2) << help.screen;
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + long(want.size())), want);
  EXPECT_EQ(lines[want.size()], "");
  EXPECT_NE(help.screen.find("MORVANE_DRIVES"), std::string::npos);
  EXPECT_NE(help.screen.find("MORVANE_EXIT_STATUS"), std::string::npos);
  EXPECT_NE(help.screen.find("MORVANE_DRY_RUN"), std::string::npos);
  EXPECT_NE(help.screen.find("PKERRORS.LOG"), std::string::npos);

  const harness::RunResult version = RunFerry({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  ASSERT_EQ(version.Lines().size(), 2u) << version.screen;
  EXPECT_EQ(version.Lines()[0], kBanner);
  EXPECT_EQ(version.Lines()[1].rfind("MORVANE for Linux ", 0), 0u);

  EXPECT_EQ(DriveState(box, {"C", "D"}), before);
  EXPECT_FALSE(fs::exists(box.Path("commands.txt")));
}

// ---- Exit statuses -----------------------------------------------------------------------------------

// With MORVANE_EXIT_STATUS=1, runs side by side (each on its own drive where it makes lists): 0 when
// every archive converted, 1 when one was logged, 2 for a stop before the work (usage, a missing PKZIP,
// a missing mask directory). Without it the same logged run ends with 0.
TEST_F(Ferry, ExitStatusesForScripts) {
  box.Drive('E');
  box.Drive('F');
  box.Drive('G');
  InstallFerry({"pkzip", "pkunpak"});
  InstallFerry({}, false, "C/NOZIP");
  MakeArc("GOOD.ARC", {{"good.txt", SampleText(82)}});
  fs::rename(in + "/GOOD.ARC", box.MakeDir("E/OK") + "/GOOD.ARC");
  const std::string bad = MakeArc("BAD.ARC", {{"bad.txt", SampleText(83)}});
  std::string bytes = Slurp(bad);
  bytes[bytes.size() / 2] ^= 0x55;  // a data byte: a CRC error
  box.WriteFile("D/IN/BAD.ARC", bytes);
  box.MakeDir("F/IN");
  fs::copy_file(bad, box.Path("F/IN/BAD.ARC"));
  box.MakeDir("G/IN");
  fs::copy_file(bad, box.Path("G/IN/BAD.ARC"));
  struct Row {
    std::vector<std::string> args;
    bool statusMode;
    std::string binDir;
    int exitCode;
  };
  const std::vector<Row> rows = {
      {{"E:\\OK\\*"}, true, "C/BIN", 0},      {{"D:\\IN\\*"}, true, "C/BIN", 1},
      {{"F:\\IN\\*"}, false, "C/BIN", 0},     {{}, true, "C/BIN", 2},
      {{"G:\\IN\\*"}, true, "C/NOZIP", 2},    {{"D:\\NONE\\*"}, true, "C/BIN", 2},
  };
  std::vector<harness::Running> running;
  for (const Row& row : rows) {
    std::map<std::string, std::string> env;
    if (row.statusMode) env["MORVANE_EXIT_STATUS"] = "1";
    running.push_back(harness::Start(Options(row.args, env, row.binDir)));
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    const harness::RunResult run = harness::Finish(running[i]);
    EXPECT_EQ(run.exitCode, rows[i].exitCode) << "row " << i << "\n" << run.screen;
  }
  EXPECT_FALSE(box.Exists("E/OK/GOOD.ARC"));
  EXPECT_TRUE(box.Exists("E/OK/GOOD.zip"));
  EXPECT_TRUE(box.Exists("D/IN/BAD.ARC"));
}

// ---- The dry run -------------------------------------------------------------------------------------

// MORVANE_DRY_RUN=1: the selection is made as usual, each archive a run would convert is written with
// its extractor line and its PKZIP line (WORKDIR in the work directory's place), and nothing on either
// drive changes: no list, work directory, record or log is made, and a run's log left in the start
// root is not merged. Archives a run would pass over are not shown: a ZIP of the name exists or would
// be made by an earlier archive, read-only, no extractor.
TEST_F(Ferry, DryRunShowsTheLinesAndChangesNothing) {
  const std::string lzh = CopyFixture("lzh/lha213_lh5.lzh", "B.LZH");
  if (lzh.empty()) GTEST_SKIP() << "sample archive is absent";
  MakeArc("A ONE.ARC", {{"a.txt", SampleText(84)}});
  MakeArc("FOO.ARC", {{"foo.txt", SampleText(85)}});
  fs::copy_file(lzh, in + "/FOO.LZH");
  const std::string ro = MakeArc("RO.ARC", {{"ro.txt", SampleText(86)}});
  chmod(ro.c_str(), 0444);
  MakeArc("HAS.ARC", {{"has.txt", SampleText(87)}});
  box.WriteFile("D/IN/HAS.zip", "a ZIP of the user's\r\n");
  box.WriteFile("D/IN/X.PAK", "no extractor\r\n");
  box.WriteFile("C/PKERRORS.LOG", "ERROR IN FILE - D:\\OLD.ARC\r\n");
  InstallFerry({"pkzip", "pkunpak", "lharc"});
  const auto before = DriveState(box, {"C", "D"});

  const harness::RunResult run = RunFerry({"D:\\IN\\*"}, {{"MORVANE_DRY_RUN", "1"}});
  EXPECT_EQ(run.exitCode, 0);
  const std::vector<std::string> want = {
      "",
      "00007 convertible file collections found",
      "",
      "Dry run: FERRY would run the lines below for each archive; nothing is changed, created or erased.",
      "PKZIP runs through the command processor; WORKDIR stands for the work directory's time name.",
      "",
      "Next file to process is D:\\IN\\A ONE.ARC",
      "C:\\BIN\\pkunpak -r \"D:\\IN\\A ONE.ARC\" *.* ",
      "C:\\BIN\\pkzip -a -p- -r- -ex \"D:\\IN\\A ONE.zip\" \\WORKDIR\\*.*",
      "",
      "Next file to process is D:\\IN\\B.LZH",
      "C:\\BIN\\lharc e /c /m D:\\IN\\B.LZH *.*",
      "C:\\BIN\\pkzip -a -p- -r- -ex D:\\IN\\B.zip \\WORKDIR\\*.*",
      "",
      "Next file to process is D:\\IN\\FOO.ARC",
      "C:\\BIN\\pkunpak -r D:\\IN\\FOO.ARC *.* ",
      "C:\\BIN\\pkzip -a -p- -r- -ex D:\\IN\\FOO.zip \\WORKDIR\\*.*",
      "morvane: ferry: 7 selected, 0 handled, 0 logged (dry run: nothing was run)",
  };
  const std::vector<std::string> lines = run.Lines();
  ASSERT_GE(lines.size(), want.size()) << run.screen;
  EXPECT_EQ(std::vector<std::string>(lines.end() - long(want.size()), lines.end()), want) << run.screen;
  EXPECT_EQ(DriveState(box, {"C", "D"}), before);
  EXPECT_FALSE(fs::exists(box.Path("commands.txt")));
}

// ---- A closed screen and a Ctrl-C --------------------------------------------------------------------

// "ferry ... | head": the screen pipe closes early, once at the first line and once in the middle of
// the first turn. FERRY ends with 255, leaves nothing in the drive roots, and each archive is either
// converted (its ZIP made, the archive erased) or untouched (no ZIP).
TEST_F(Ferry, ScreenPipeClosedEarlyStopsTheRunCleanly) {
  InstallFerry({"pkzip", "pkunpak"});
  for (const int keep : {1, 22}) {
    SCOPED_TRACE("head -n " + std::to_string(keep));
    fs::remove_all(in);
    fs::create_directories(in);
    std::map<std::string, std::string> bytes;
    for (const std::string name : {"A.ARC", "B.ARC", "C.ARC"}) {
      MakeArc(name, {{"member.txt", SampleText(int(name[0]))}});
      bytes[name] = box.ReadFile("D/IN/" + name);
    }
    const std::string rc = box.Path("rc");
    fs::remove(rc);
    const std::string line = "cd '" + box.Path("C/WORK") + "' && ( MORVANE_DRIVES='" + box.DrivesValue() + "' '" +
                             box.Path("C/BIN/ferry") + "' 'D:\\IN\\*'; echo $? > '" + rc + "' ) | head -n " +
                             std::to_string(keep) + " >/dev/null";
    harness::Shell(line);
    EXPECT_EQ(box.ReadFile("rc"), "255\n");
    for (const auto& [name, data] : bytes) {
      const std::string zip = "D/IN/" + name.substr(0, 1) + ".zip";
      if (box.Exists("D/IN/" + name)) {
        EXPECT_EQ(box.ReadFile("D/IN/" + name), data) << name;
        EXPECT_FALSE(box.Exists(zip)) << name;
      } else {
        EXPECT_EQ(ZipMembers(box.Path(zip)).count("MEMBER.TXT"), 1u) << name;
      }
    }
    EXPECT_EQ(RootOf('D'), std::vector<std::string>{"IN"});
    EXPECT_EQ(RootOf('C'), (std::vector<std::string>{"BIN", "REAL", "WORK"}));
  }
}

// A Ctrl-C at the terminal (SIGINT to the whole process group) while the second of three archives is
// extracted: the extractor ends, its archive is kept and logged, no further archive starts, and the
// run ends with 255 (also under MORVANE_EXIT_STATUS=1) with nothing left in the roots.
TEST_F(Ferry, CtrlCAtTheTerminalStopsTheRun) {
  MakeArc("A.ARC", {{"a.txt", SampleText(91)}});
  MakeArc("B.ARC", {{"b.txt", SampleText(92)}});
  MakeArc("C.ARC", {{"c.txt", SampleText(93)}});
  InstallFerry({"pkzip", "pkunpak"});
  const std::string marker = box.Path("b-started"), calls = box.Path("calls");
  Script("C/BIN/pkunpak", "echo \"$2\" >> '" + calls + "'\ncase \"$2\" in *B.ARC) : > '" + marker +
                              "'; sleep 10;; esac\n" + RealExtractor("pkunpak"));
  harness::Running ferry = harness::Start(Options({"D:\\IN\\*"}, {{"MORVANE_EXIT_STATUS", "1"}}));
  std::string screen;
  for (int i = 0; i < 1500 && !fs::exists(marker); ++i) {
    harness::Poll(ferry, screen);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(fs::exists(marker)) << screen;
  kill(-ferry.pid, SIGINT);
  const harness::RunResult run = harness::Finish(ferry, screen);

  EXPECT_EQ(run.exitCode, 255) << run.screen;
  EXPECT_FALSE(box.Exists("D/IN/A.ARC"));
  EXPECT_TRUE(box.Exists("D/IN/A.zip"));
  EXPECT_TRUE(box.Exists("D/IN/B.ARC"));
  EXPECT_FALSE(box.Exists("D/IN/B.zip"));
  EXPECT_TRUE(box.Exists("D/IN/C.ARC"));
  EXPECT_EQ(box.ReadFile("calls"), "D:\\IN\\A.ARC\nD:\\IN\\B.ARC\n");
  EXPECT_EQ(MergedLog(), "ERROR IN FILE - D:\\IN\\B.ARC\r\n") << run.screen;
  EXPECT_EQ(RootOf('D'), std::vector<std::string>{"IN"});
  EXPECT_EQ(RootOf('C'), (std::vector<std::string>{"BIN", "REAL", "WORK"}));
}

}  // namespace
