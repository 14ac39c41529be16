// FERRY at the scale of real collections: the parallel run gives the serial run's screen, log, journal
// and files; runs at once never share a time name; what a killed run left is cleared by the next run;
// no fixed wait is made; the journal's lines.
#include <fcntl.h>

#include "ferry_fixture.h"

namespace {

// The transcript with every work directory's time name ("D:\957t3\A.TXT") as WORKDIR: each turn of
// a parallel run has a work directory of its own.
std::vector<std::string> Normalised(const std::vector<std::string>& lines) {
  static const std::regex workDir(R"(D:\\[0-9]+t[0-9]*\\)");
  std::vector<std::string> out;
  for (const std::string& line : lines) out.push_back(std::regex_replace(line, workDir, "D:\\WORKDIR\\"));
  return out;
}

// The journal's lines without their times and run names: archive, action and the rest, in order.
std::vector<std::string> JournalFacts(const std::string& journal) {
  static const std::regex varying(R"re("time":"[^"]*","program":"ferry","run":"[^"]*",)re");
  std::vector<std::string> facts;
  std::istringstream in(journal);
  for (std::string line; std::getline(in, line);) facts.push_back(std::regex_replace(line, varying, ""));
  return facts;
}

// Waits until the host file exists (polling the run's output meanwhile); false after 15 seconds.
bool AwaitFile(harness::Running& running, std::string& screen, const std::string& path) {
  for (int i = 0; i < 1500 && !fs::exists(path); ++i) {
    harness::Poll(running, screen);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return fs::exists(path);
}

class FerryScale : public Ferry {
 protected:
  // What one run showed and left.
  struct Outcome {
    int exitCode = -1;
    std::vector<std::string> screen, journal;
    std::string log;
    std::map<std::string, std::string> files;  // D:\IN, by path: bytes, times, modes, attributes
    std::vector<std::string> rootD, rootC;
  };

  // The collection as made once, put back before each run (times, modes and links kept).
  void KeepCollection() { ASSERT_EQ(harness::Shell("cp -a '" + in + "' '" + box.Path("golden") + "'"), 0); }
  void RestoreCollection() {
    fs::remove_all(in);
    fs::remove(box.Path("C/BIN/PKERRORS.LOG"));
    fs::remove(box.Path("C/BIN/MORVANE-JOURNAL.jsonl"));
    ASSERT_EQ(harness::Shell("cp -a '" + box.Path("golden") + "' '" + in + "'"), 0);
  }

  Outcome RunOver(const std::map<std::string, std::string>& env) {
    RestoreCollection();
    const harness::RunResult run = RunFerry({"D:\\IN\\*"}, env);
    Outcome outcome;
    outcome.exitCode = run.exitCode;
    outcome.screen = Normalised(run.Lines());
    outcome.journal = JournalFacts(box.ReadFile("C/BIN/MORVANE-JOURNAL.jsonl"));
    outcome.log = MergedLog();
    // Each file's facts shortened to a digest (a difference names the file); the folder's own time
    // is that of the last name made or erased in it, which no two runs share.
    for (const auto& [path, facts] : harness::Snapshot(in))
      if (!path.empty()) outcome.files[path] = std::to_string(std::hash<std::string>()(facts));
    outcome.rootD = RootOf('D');
    outcome.rootC = RootOf('C');
    return outcome;
  }
};

// ---- The parallel run is the serial run ------------------------------------------------------------

// Sound archives of several sizes, a damaged one, FOO.ARC beside FOO.LZH (one ZIP name), a symbolic
// link and a hard link to archives of the list, a read-only archive and one with stored folders: with
// MORVANE_JOBS=4 (and auto) the screen (work directory names aside), the merged log, the journal, the
// files left and the roots are those of the serial run.
TEST_F(FerryScale, ParallelRunGivesTheSerialRun) {
  for (const char name : {'A', 'B', 'C', 'D', 'E'})
    MakeArc(std::string(1, name) + ".ARC", {{"m.txt", SampleText(100 + name)}, {"m.bin", SampleBinary(name)}});
  const std::string damaged = MakeArc("DMG.ARC", {{"d.txt", SampleText(120)}});
  std::string bytes = Slurp(damaged);
  bytes[bytes.size() / 2] ^= 0x55;
  box.WriteFile("D/IN/DMG.ARC", bytes);
  MakeArc("FOO.ARC", {{"foo.txt", SampleText(121)}});
  box.WriteFile("D/IN/FOO.LZH", LzhMember("-lh0-", "foo.lzh.txt", "stored\r\n", "") + std::string(1, '\0'));
  fs::create_symlink("A.ARC", in + "/LINK.ARC");
  fs::create_hard_link(in + "/B.ARC", in + "/HARD.ARC");
  const std::string ro = MakeArc("RO.ARC", {{"ro.txt", SampleText(122)}});
  chmod(ro.c_str(), 0444);
  CopyFixture("lzh/lha255e_subdir.lzh", "SUB.LZH");
  KeepCollection();
  InstallFerry({"pkzip", "pkunpak", "lharc"}, /*loud=*/true);

  const Outcome serial = RunOver({});
  EXPECT_EQ(serial.exitCode, 0);
  EXPECT_NE(serial.log.find("DMG.ARC"), std::string::npos) << ::testing::PrintToString(serial.screen);
  EXPECT_TRUE(HasRun(serial.screen, {"Next file to process is D:\\IN\\FOO.LZH", "", "Get collection pass..."}));
  EXPECT_TRUE(box.Exists("D/IN/HARD.zip"));
  for (const std::string jobs : {"4", "auto"}) {
    SCOPED_TRACE("MORVANE_JOBS=" + jobs);
    const Outcome parallel = RunOver({{"MORVANE_JOBS", jobs}});
    EXPECT_EQ(parallel.exitCode, serial.exitCode);
    EXPECT_EQ(parallel.screen, serial.screen);
    EXPECT_EQ(parallel.log, serial.log);
    EXPECT_EQ(parallel.journal, serial.journal);
    EXPECT_EQ(parallel.files, serial.files);
    EXPECT_EQ(parallel.rootD, std::vector<std::string>{"IN"});
    EXPECT_EQ(parallel.rootC, serial.rootC);
  }
}

// A Ctrl-C at the terminal while the turn of C.ARC runs in a run of four jobs: nothing further starts,
// C.ARC is kept with its bytes and logged, every other archive is converted or untouched, the log lines
// are in list order, the run ends with 255 and nothing is left in the roots.
TEST_F(FerryScale, CtrlCInAParallelRunUndoesTheOpenTurns) {
  std::map<std::string, std::string> bytes;
  for (const char name : {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}) {
    const std::string archive = std::string(1, name) + ".ARC";
    MakeArc(archive, {{"m.txt", SampleText(130 + name)}});
    bytes[archive] = box.ReadFile("D/IN/" + archive);
  }
  InstallFerry({"pkzip", "pkunpak"});
  const std::string marker = box.Path("c-started");
  Script("C/BIN/pkunpak", "case \"$2\" in *C.ARC) : > '" + marker + "'; sleep 10;; esac\n" + RealExtractor("pkunpak"));
  harness::Running ferry = harness::Start(Options({"D:\\IN\\*"}, {{"MORVANE_JOBS", "4"}}));
  std::string screen;
  ASSERT_TRUE(AwaitFile(ferry, screen, marker)) << screen;
  kill(-ferry.pid, SIGINT);
  const harness::RunResult run = harness::Finish(ferry, screen);

  EXPECT_EQ(run.exitCode, 255) << run.screen;
  EXPECT_EQ(box.ReadFile("D/IN/C.ARC"), bytes["C.ARC"]);
  EXPECT_FALSE(box.Exists("D/IN/C.zip"));
  for (const auto& [archive, data] : bytes) {
    const std::string zip = "D/IN/" + archive.substr(0, 1) + ".zip";
    if (box.Exists("D/IN/" + archive)) {
      EXPECT_EQ(box.ReadFile("D/IN/" + archive), data) << archive;
      EXPECT_FALSE(box.Exists(zip)) << archive;
    } else {
      EXPECT_EQ(ZipMembers(box.Path(zip)).count("M.TXT"), 1u) << archive;
    }
  }
  // Every logged archive is one whose turn was open at the Ctrl-C, in list order, C.ARC among them.
  const std::string log = MergedLog();
  EXPECT_NE(log.find("ERROR IN FILE - D:\\IN\\C.ARC\r\n"), std::string::npos) << run.screen;
  std::vector<std::string> logged;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) logged.push_back(line);
  EXPECT_TRUE(std::is_sorted(logged.begin(), logged.end())) << log;
  EXPECT_EQ(RootOf('D'), std::vector<std::string>{"IN"}) << run.screen;
  EXPECT_EQ(RootOf('C'), (std::vector<std::string>{"BIN", "REAL", "WORK"}));
}

}  // namespace
