// FERRY at the scale of real collections: the parallel run gives the serial run's screen, log, journal
// and files; runs at once never share a time name; what a killed run left is cleared by the next run;
// no fixed wait is made; the journal's lines.
#include <fcntl.h>
#include <sys/file.h>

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
// link and a hard link to archives of the list, a read-only archive, one with stored folders and one
// that extracts as a tree of folders and a link: with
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
  MakeArc("TREE.ARC", {{"t.txt", SampleText(123)}});
  KeepCollection();
  InstallFerry({"pkzip", "pkunpak", "lharc"}, /*loud=*/true);
  // TREE.ARC extracts as a tree: folders, a file in each, a link; every entry with one fixed time, so
  // that its ZIP is the same in every run.
  Script("C/BIN/pkunpak", "case \"$2\" in *TREE.ARC) mkdir -p sub/deeper empty; echo one > sub/a.txt; "
                          "echo two > sub/deeper/b.txt; ln -s a.txt sub/link; "
                          "find . -mindepth 1 -exec touch -h -d @631152000 {} +; " +
                              WriteRecordLine() + " exit 0;;\nesac\n" + RealExtractor("pkunpak", true));

  const Outcome serial = RunOver({});
  EXPECT_EQ(serial.exitCode, 0);
  EXPECT_NE(serial.log.find("DMG.ARC"), std::string::npos) << ::testing::PrintToString(serial.screen);
  EXPECT_TRUE(HasRun(serial.screen, {"Next file to process is D:\\IN\\FOO.LZH", "", "Get collection pass..."}));
  EXPECT_TRUE(box.Exists("D/IN/HARD.zip"));
  EXPECT_FALSE(box.Exists("D/IN/TREE.ARC"));
  EXPECT_EQ(ZipMembers(box.Path("D/IN/TREE.zip")).count("SUB/DEEPER/B.TXT"), 1u);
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
  // The journal gives the code of the extractor the Ctrl-C ended as a shell does: 128 + SIGINT.
  const std::string journal = box.ReadFile("C/BIN/MORVANE-JOURNAL.jsonl");
  const size_t at = journal.find("\"dos_path\":\"D:\\\\IN\\\\C.ARC\"");
  ASSERT_NE(at, std::string::npos) << journal;
  const std::string line = journal.substr(at, journal.find('\n', at) - at);
  EXPECT_NE(line.find("\"action\":\"kept\",\"code\":130"), std::string::npos) << line;
}

// ---- What a killed run left -------------------------------------------------------------------------

// The contents of the turn files in the root of drive D (where a run notes the turn in hand).
std::string TurnFiles(harness::Sandbox& box) {
  std::string text;
  for (const std::string& name : box.List("D"))
    if (name.size() > 4 && name.substr(name.size() - 4) == ".trn") text += box.ReadFile("D/" + name);
  return text;
}

// Waits (without reading the run's output, so that a run whose screen pipe is full stays where it
// is) until the condition holds; false after 30 seconds.
bool AwaitQuietly(const std::function<bool()>& condition) {
  for (int i = 0; i < 3000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return condition();
}

// A run killed (kill -9 of FERRY and its tools) while an extractor runs, serial and with four jobs,
// and once after its ZIP was made and noted (the run held in its work-file pass by a screen that
// nobody reads). Each leaves its run file, lists, work directories and records in the root; the next
// run, over another folder, clears them with a line per run (and one for the ZIP of the unfinished
// turn, which it erases: its archive is still there unchanged), and leaves the user's files that only
// look like FERRY's alone. No archive loses a byte; a turn that ended before the kill keeps its ZIP.
TEST_F(FerryScale, KilledRunsLeftoversAreClearedByTheNextRun) {
  InstallFerry({"pkzip", "pkunpak"});
  box.MakeDir("D/EMPTY");
  // Files of the user's that look like a run's: a run file without the run header, a time-named
  // folder with a file in it, a turn file and a record beside it.
  const std::map<std::string, std::string> decoys = {{"D/1t1.run", "not a run file\r\n"},
                                                     {"D/12t34/keep.txt", "a file of the user's\r\n"},
                                                     {"D/12t34.trn", "TURN 1 2 3 4 5 D:\\IN\\A.ARC\n"},
                                                     {"D/12t34.rec", "a record of the user's\r\n"}};
  for (const auto& [relative, bytes] : decoys) box.WriteFile(relative, bytes);
  struct Row {
    std::string moment, jobs;
  };
  for (const Row& row : {Row{"extracting", "1"}, Row{"extracting", "4"}, Row{"zip made", "1"}}) {
    SCOPED_TRACE(row.moment + ", MORVANE_JOBS=" + row.jobs);
    fs::remove_all(in);
    fs::create_directories(in);
    std::map<std::string, std::string> bytes;
    for (const std::string name : {"A.ARC", "B.ARC", "C.ARC"}) {
      MakeArc(name, {{"m.txt", SampleText(140 + name[0])}});
      bytes[name] = box.ReadFile("D/IN/" + name);
    }
    const std::string marker = box.Path("b-started");
    fs::remove(marker);
    // B's extractor waits; for the ZIP moment it extracts enough long-named files that the list of
    // erased work files fills the screen pipe.
    std::string slowB = ": > '" + marker + "'; sleep 30";
    if (row.moment == "zip made")
      slowB = "i=0; while [ $i -lt 600 ]; do : > \"$(printf 'w%0150d' $i)\"; i=$((i+1)); done; " +
              WriteRecordLine() + "exit 0";
    Script("C/BIN/pkunpak", "case \"$2\" in *B.ARC) " + slowB + ";; esac\n" + RealExtractor("pkunpak"));
    harness::Running ferry = harness::Start(Options({"D:\\IN\\*"}, {{"MORVANE_JOBS", row.jobs}}));
    if (row.moment == "zip made")
      ASSERT_TRUE(AwaitQuietly([&] { return TurnFiles(box).find("\nZIP ") != std::string::npos &&
                                             TurnFiles(box).find("B.ARC") != std::string::npos; }));
    else
      ASSERT_TRUE(AwaitQuietly([&] { return fs::exists(marker); }));
    kill(-ferry.pid, SIGKILL);
    const harness::RunResult killed = harness::Finish(ferry);
    EXPECT_EQ(killed.exitCode, 128 + SIGKILL);
    std::vector<std::string> left;
    for (const std::string& name : RootOf('D'))
      if (name.find(".run") != std::string::npos && name != "1t1.run") left.push_back(name);
    ASSERT_EQ(left.size(), 1u) << ::testing::PrintToString(RootOf('D'));
    if (row.moment == "zip made") ASSERT_TRUE(box.Exists("D/IN/B.zip"));
    // The killed processes let go of the run file as the kernel ends each of them; the next run finds
    // it free once the last has gone.
    ASSERT_TRUE(AwaitQuietly([&] {
      const int fd = open(box.Path("D/" + left[0]).c_str(), O_RDONLY | O_CLOEXEC);
      const bool free = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
      if (fd >= 0) close(fd);
      return free;
    }));

    const harness::RunResult next = RunFerry({"D:\\EMPTY\\*"});
    EXPECT_EQ(next.exitCode, 0);
    EXPECT_TRUE(HasRun(next.Lines(), {"", "Files of an ended FERRY run cleared: D:\\" + left[0]})) << next.screen;
    EXPECT_EQ(HasRun(next.Lines(), {"", "ZIP file of an ended run's unfinished turn erased: D:\\IN\\B.zip"}),
              row.moment == "zip made")
        << next.screen;
    std::vector<std::string> root = {"EMPTY", "IN"};
    for (const auto& [relative, data] : decoys) {
      EXPECT_EQ(box.ReadFile(relative), data) << relative;
      const std::string top = relative.substr(2, relative.find('/', 2) - 2);
      if (std::find(root.begin(), root.end(), top) == root.end()) root.push_back(top);
    }
    std::sort(root.begin(), root.end());
    EXPECT_EQ(RootOf('D'), root) << next.screen;
    // B's turn was open: its archive is whole and it has no ZIP. A turn that ended before the kill
    // keeps its ZIP (its archive erased); one that had not begun is untouched.
    EXPECT_EQ(box.ReadFile("D/IN/B.ARC"), bytes["B.ARC"]);
    EXPECT_FALSE(box.Exists("D/IN/B.zip"));
    for (const std::string name : {"A.ARC", "C.ARC"}) {
      const std::string zip = "D/IN/" + name.substr(0, 1) + ".zip";
      if (box.Exists("D/IN/" + name)) EXPECT_EQ(box.ReadFile("D/IN/" + name), bytes[name]) << name;
      else EXPECT_EQ(ZipMembers(box.Path(zip)).count("M.TXT"), 1u) << name;
    }
    // A run over the collection now converts what the killed run left undone.
    Script("C/BIN/pkunpak", RealExtractor("pkunpak"));
    const harness::RunResult again = RunFerry({"D:\\IN\\*"});
    EXPECT_EQ(again.exitCode, 0);
    for (const std::string name : {"A.ARC", "B.ARC", "C.ARC"}) EXPECT_FALSE(box.Exists("D/IN/" + name)) << again.screen;
  }
}

// ---- Time names ------------------------------------------------------------------------------------

// Eight runs started at once, each over a folder of its own on drive D, whose root already holds a
// file of the user's under every time name of the next three seconds: every run makes its names
// past them, no two runs share a work directory (each extractor waits until all eight have begun,
// so that every work directory exists at once), every archive is converted, and the user's files and
// nothing else stay in the root.
TEST_F(FerryScale, RunsAtOnceNeverShareAName) {
  InstallFerry({"pkzip", "pkunpak"});
  const std::string started = box.MakeDir("started");
  Script("C/BIN/pkunpak", ": > '" + started + "/'$$\ni=0\nwhile [ $(ls '" + started +
                              "' | wc -l) -lt 8 ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n" +
                              RealExtractor("pkunpak"));
  std::map<std::string, std::string> decoys;
  for (const std::string& name : TimeNamesAhead(3.0)) decoys["D/" + name] = "a file of the user's: " + name + "\r\n";
  for (const auto& [relative, bytes] : decoys) box.WriteFile(relative, bytes);
  constexpr int kRuns = 8;
  for (int i = 0; i < kRuns; ++i) {
    MakeArc("R.ARC", {{"r.txt", SampleText(150 + i)}});
    fs::create_directories(box.Path("D/R" + std::to_string(i)));
    fs::rename(in + "/R.ARC", box.Path("D/R" + std::to_string(i) + "/R.ARC"));
  }
  std::vector<harness::Running> running;
  for (int i = 0; i < kRuns; ++i)
    running.push_back(harness::Start(Options({"D:\\R" + std::to_string(i) + "\\*"})));
  std::set<std::string> workDirs;
  for (int i = 0; i < kRuns; ++i) {
    const harness::RunResult run = harness::Finish(running[i]);
    EXPECT_EQ(run.exitCode, 0) << run.screen;
    const std::string workDir = WorkDirSeen(run.screen);
    EXPECT_FALSE(workDir.empty()) << run.screen;
    EXPECT_EQ(decoys.count("D/" + workDir), 0u) << workDir;
    EXPECT_TRUE(workDirs.insert(workDir).second) << "work directory " << workDir << " shared";
    EXPECT_TRUE(box.Exists("D/R" + std::to_string(i) + "/R.zip")) << run.screen;
    EXPECT_FALSE(box.Exists("D/R" + std::to_string(i) + "/R.ARC"));
  }
  std::vector<std::string> root = {"IN"};
  for (int i = 0; i < kRuns; ++i) root.push_back("R" + std::to_string(i));
  for (const auto& [relative, bytes] : decoys) {
    EXPECT_EQ(box.ReadFile(relative), bytes) << relative;
    root.push_back(relative.substr(2));
  }
  std::sort(root.begin(), root.end());
  EXPECT_EQ(RootOf('D'), root);
}

// FERRY makes its names without a fixed wait: in an empty folder, and in one with an archive (its
// three time names, a work directory, a run file), strace sees no sleep of a second or more.
TEST_F(FerryScale, NamesAreMadeWithoutAWait) {
  const std::string strace = "/usr/bin/strace";
  if (!fs::exists(strace)) GTEST_SKIP() << "strace is not installed";
  InstallFerry({"pkzip", "pkunpak"});
  box.MakeDir("D/EMPTY");
  MakeArc("A.ARC", {{"a.txt", SampleText(160)}});
  for (const std::string mask : {"D:\\EMPTY\\*", "D:\\IN\\*"}) {
    SCOPED_TRACE(mask);
    const std::string trace = box.Path("sleeps.txt");
    harness::RunOptions options = Options({mask});
    options.args = {"-f", "-qq", "-e", "trace=nanosleep,clock_nanosleep", "-o", trace, options.program, mask};
    options.program = strace;
    const harness::RunResult run = harness::Run(options);
    if (run.exitCode != 0 && !fs::exists(trace)) GTEST_SKIP() << "strace cannot trace here: " << run.screen;
    EXPECT_EQ(run.exitCode, 0) << run.screen;
    EXPECT_TRUE(HasRun(run.Lines(), {"", std::string(mask == "D:\\IN\\*" ? "00001" : "00000") +
                                             " convertible file collections found"}))
        << run.screen;
    static const std::regex longSleep(R"(tv_sec=[1-9])");
    EXPECT_FALSE(std::regex_search(box.ReadFile("sleeps.txt"), longSleep)) << box.ReadFile("sleeps.txt");
    EXPECT_EQ(RootOf('D'), (std::vector<std::string>{"EMPTY", "IN"}));
  }
}

// ---- The journal -----------------------------------------------------------------------------------

// The SHA-256 of bytes, by sha256sum.
std::string Sha256Of(harness::Sandbox& box, const std::string& bytes) {
  box.WriteFile("digest.in", bytes);
  std::string out;
  harness::Shell("sha256sum '" + box.Path("digest.in") + "'", &out);
  return out.substr(0, 64);
}

// One journal line per archive acted on: converted (the ZIP's size and SHA-256) and erased (the
// archive's before the erase), kept (a failed extraction with its code; a proof that failed with the
// reason the screen gave), passed-over (a ZIP of the name exists; read-only); and the closing summary
// with the counts. A parallel run writes the same lines in the same order.
TEST_F(FerryScale, JournalLinesAndTheSummary) {
  MakeArc("A.ARC", {{"a.txt", SampleText(170)}});
  const std::string damaged = MakeArc("DMG.ARC", {{"d.txt", SampleText(171)}});
  std::string broken = Slurp(damaged);
  broken[broken.size() / 2] ^= 0x55;
  box.WriteFile("D/IN/DMG.ARC", broken);
  MakeArc("HAS.ARC", {{"h.txt", SampleText(172)}});
  box.WriteFile("D/IN/HAS.zip", "a ZIP of the user's\r\n");
  const std::string ro = MakeArc("RO.ARC", {{"ro.txt", SampleText(173)}});
  chmod(ro.c_str(), 0444);
  MakeArc("ZSUB.ARC", {{"z.txt", SampleText(174)}});
  InstallFerry({"pkzip", "pkunpak"});
  Script("C/BIN/pkunpak", "case \"$2\" in *ZSUB.ARC) echo top > top.txt; " + WriteRecordLine() +
                              " mkdir SUB; echo inner > SUB/inner.txt; exit 0;;\nesac\n" + RealExtractor("pkunpak"));
  const std::string archiveBytes = box.ReadFile("D/IN/A.ARC");
  KeepCollection();

  for (const std::string jobs : {"1", "3"}) {
    SCOPED_TRACE("MORVANE_JOBS=" + jobs);
    const Outcome outcome = RunOver({{"MORVANE_JOBS", jobs}});
    const std::string zip = box.ReadFile("D/IN/A.zip");
    ASSERT_FALSE(zip.empty());
    const std::string journal = box.Path("C/BIN/MORVANE-JOURNAL.jsonl");
    const std::vector<std::string> want = {
        R"("host_path":")" + in + R"(/A.ARC","dos_path":"D:\\IN\\A.ARC","action":"converted","code":0,"zip":"D:\\IN\\A.zip","zip_host_path":")" +
            in + R"(/A.zip","after":{"size":)" + std::to_string(zip.size()) + R"(,"sha256":")" + Sha256Of(box, zip) + R"("}})",
        R"("host_path":")" + in + R"(/A.ARC","dos_path":"D:\\IN\\A.ARC","action":"erased","before":{"size":)" +
            std::to_string(archiveBytes.size()) + R"(,"sha256":")" + Sha256Of(box, archiveBytes) + R"("}})",
        R"("host_path":")" + in + R"(/DMG.ARC","dos_path":"D:\\IN\\DMG.ARC","action":"kept","code":1})",
        R"("host_path":")" + in + R"(/HAS.ARC","dos_path":"D:\\IN\\HAS.ARC","action":"passed-over"})",
        R"("host_path":")" + in + R"(/RO.ARC","dos_path":"D:\\IN\\RO.ARC","action":"passed-over"})",
        R"("host_path":")" + in + R"(/ZSUB.ARC","dos_path":"D:\\IN\\ZSUB.ARC","action":"kept","code":0,"reason":"Extraction made a folder, archive kept: D:\\IN\\ZSUB.ARC"})",
    };
    std::vector<std::string> got = outcome.journal;
    for (std::string& line : got) line.erase(0, line.find('"'));
    EXPECT_EQ(got, want);
    EXPECT_EQ(outcome.screen.back(), "morvane: ferry: 5 selected, 3 handled, 2 logged, 1 erased; journal: " + journal);
  }
}

// A run file is taken at its word only for what a run makes: a run file with the run header that
// names a folder and a file of the user's (with their true device and inode) under names no run
// makes is cleared itself, and they stay; a run file of another user is left alone whole.
TEST_F(FerryScale, ARunFileClearsOnlyWhatARunMakes) {
  InstallFerry({"pkzip"});
  box.MakeDir("D/EMPTY");
  const std::string folder = box.MakeDir("D/USERDIR");
  box.WriteFile("D/USERDIR/inside.txt", "the user's\r\n");
  const std::string file = box.WriteFile("D/IN/KEEP.TXT", "the user's too\r\n");
  const std::string timeNamed = box.MakeDir("D/1t2");
  box.WriteFile("D/1t2/inside.txt", "a time-named folder of the user's\r\n");
  auto nameLine = [](const char* word, const std::string& host, const std::string& dos) {
    struct stat st {};
    stat(host.c_str(), &st);
    return std::string(word) + " " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " + dos + "\n";
  };
  box.WriteFile("D/1t3.run", "MORVANE-FERRY-RUN 1\n" + nameLine("DIR", folder, "D:\\USERDIR") +
                                 nameLine("LIST", file, "D:\\IN\\KEEP.TXT") +
                                 nameLine("DIR", timeNamed, "D:\\1T2\\..\\USERDIR"));
  const bool asRoot = harness::RunningAsRoot();
  if (asRoot) {
    box.WriteFile("D/1t4.run", "MORVANE-FERRY-RUN 1\n" + nameLine("DIR", timeNamed, "D:\\1t2"));
    ASSERT_EQ(chown(box.Path("D/1t4.run").c_str(), 65534, 65534), 0);
  }
  const harness::RunResult run = RunFerry({"D:\\EMPTY\\*"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(HasRun(run.Lines(), {"", "Files of an ended FERRY run cleared: D:\\1t3.run"})) << run.screen;
  EXPECT_EQ(box.ReadFile("D/USERDIR/inside.txt"), "the user's\r\n");
  EXPECT_EQ(box.ReadFile("D/IN/KEEP.TXT"), "the user's too\r\n");
  EXPECT_EQ(box.ReadFile("D/1t2/inside.txt"), "a time-named folder of the user's\r\n");
  EXPECT_FALSE(box.Exists("D/1t3.run"));
  if (asRoot) EXPECT_TRUE(box.Exists("D/1t4.run")) << run.screen;
}

// A turn process killed in a run of two jobs (its extractor kills it after writing a work file): its
// archive is kept with its bytes and logged, with a line that says so; the turns after it, in the same
// work directory too, convert soundly; nothing is left in the roots.
TEST_F(FerryScale, AKilledTurnProcessKeepsItsArchive) {
  std::map<std::string, std::string> bytes;
  for (const char name : {'A', 'B', 'C', 'D', 'E'}) {
    const std::string archive = std::string(1, name) + ".ARC";
    MakeArc(archive, {{"m.txt", SampleText(180 + name)}});
    bytes[archive] = box.ReadFile("D/IN/" + archive);
  }
  InstallFerry({"pkzip", "pkunpak"});
  Script("C/BIN/pkunpak", "case \"$2\" in *B.ARC) echo left > left.txt; kill -9 $PPID; exit 0;; esac\n" +
                              RealExtractor("pkunpak"));
  const harness::RunResult run = RunFerry({"D:\\IN\\*"}, {{"MORVANE_JOBS", "2"}});
  EXPECT_EQ(run.exitCode, 0) << run.screen;
  EXPECT_TRUE(HasRun(run.Lines(), {"Next file to process is D:\\IN\\B.ARC", "",
                                   "Conversion process ended abnormally, archive kept: D:\\IN\\B.ARC",
                                   "Logging error..."}))
      << run.screen;
  EXPECT_EQ(box.ReadFile("D/IN/B.ARC"), bytes["B.ARC"]);
  EXPECT_FALSE(box.Exists("D/IN/B.zip"));
  EXPECT_EQ(MergedLog(), "ERROR IN FILE - D:\\IN\\B.ARC\r\n");
  for (const std::string name : {"A", "C", "D", "E"}) {
    EXPECT_FALSE(box.Exists("D/IN/" + name + ".ARC")) << run.screen;
    EXPECT_EQ(ZipMembers(box.Path("D/IN/" + name + ".zip")), (std::map<std::string, std::string>{
                                                                 {"M.TXT", SampleText(180 + name[0])}}))
        << name;
  }
  EXPECT_EQ(RootOf('D'), std::vector<std::string>{"IN"});
}

}  // namespace
