// The merge of each run's PKERRORS.LOG into the one beside the programs, with several runs ending at
// once: every line arrives once and whole, each run's lines together and in their order; a line cut
// short by a killed run is ended before the next one is added; and the "See " line names the log that
// really holds the lines in an install whose program directory the user cannot write.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

using Lines = std::vector<std::string>;

// The lines of a CR LF text; a piece without its CR LF, or with a CR or LF inside, fails the test.
Lines WholeLines(const std::string& text) {
  Lines lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "a line without CR LF at the end: " << text.substr(start);
      break;
    }
    const std::string line = text.substr(start, end - start);
    if (line.find_first_of("\r\n") != std::string::npos) ADD_FAILURE() << "a broken line: " << line;
    lines.push_back(line);
    start = end + 2;
  }
  return lines;
}

std::string Number(int n) {
  std::string text = std::to_string(n);
  return std::string(5 - text.size(), '0') + text;
}

// Programs in C:\UTIL (so the merged log is C:\UTIL\PKERRORS.LOG) and one drive per run, from D: on,
// each the start drive of its run (its own run's log and work list), with failing archives in \ARC
// and a run's log of many lines left by an earlier run, so that the copies of the merges are long
// enough to meet.
class LogMerge : public ::testing::Test {
 protected:
  harness::Sandbox box;
  static constexpr int kLeftLines = 4000;
  static constexpr int kArchives = 3;

  void SetUp() override {
    box.Drive('C');
    box.Install("C/UTIL", {"probel", "command"});
    box.InstallRecorder("C/UTIL", "pkunzip");
  }

  // The lines run i leaves in the merged log, in order: those left in its run's log, then its own.
  Lines RunLines(char drive) {
    Lines lines;
    for (int n = 0; n < kLeftLines; ++n) lines.push_back("ERROR IN FILE - " + std::string(1, drive) + ":\\LEFT\\" + Number(n) + ".ZIP");
    for (int n = 0; n < kArchives; ++n)
      lines.push_back("ERROR IN FILE - " + std::string(1, drive) + ":\\ARC\\" + Number(n) + ".ZIP");
    return lines;
  }

  void MakeRunDrive(char drive) {
    const std::string letter(1, drive);
    box.Drive(drive);
    std::string left;
    for (int n = 0; n < kLeftLines; ++n) left += "ERROR IN FILE - " + letter + ":\\LEFT\\" + Number(n) + ".ZIP\r\n";
    box.WriteFile(letter + "/PKERRORS.LOG", left);
    for (int n = 0; n < kArchives; ++n) box.WriteFile(letter + "/ARC/" + Number(n) + ".ZIP", "PK");
  }

  // Starts one PROBEL per drive at once, every test failing, and waits for all of them.
  void RunAtOnce(const std::vector<char>& drives) {
    std::vector<harness::Running> running;
    for (char drive : drives) {
      const std::string letter(1, drive);
      harness::RunOptions options;
      options.program = box.Path("C/UTIL/probel");
      options.args = {letter + ":\\ARC\\*"};
      options.cwd = box.Path(letter);
      options.env = {{"MORVANE_RECORD_EXITS", "1"}, {"MORVANE_RECORD", box.Path("record-" + letter + ".txt")}};
      running.push_back(harness::Start(options));
    }
    for (harness::Running& run : running) {
      const harness::RunResult result = harness::Finish(run);
      EXPECT_EQ(result.exitCode, 0) << result.screen;
      // The "See" line, then the closing summary on standard error.
      const Lines lines = result.Lines();
      ASSERT_GE(lines.size(), 2u) << result.screen;
      EXPECT_EQ(lines[lines.size() - 2], "See C:\\UTIL\\PKERRORS.LOG") << result.screen;
    }
  }

  // Every run's lines once, whole, together and in order, after the merged log's own first lines.
  void ExpectMerged(const std::vector<char>& drives, const Lines& before) {
    const Lines merged = WholeLines(box.ReadFile("C/UTIL/PKERRORS.LOG"));
    size_t expectedSize = before.size();
    for (char drive : drives) expectedSize += RunLines(drive).size();
    ASSERT_EQ(merged.size(), expectedSize) << "lines lost or doubled";
    EXPECT_EQ(Lines(merged.begin(), merged.begin() + long(before.size())), before);
    std::map<char, bool> seen;
    for (size_t at = before.size(); at < merged.size();) {
      const char drive = merged[at].size() > 16 ? merged[at][16] : '?';
      ASSERT_FALSE(seen[drive]) << "the lines of drive " << drive << " are split at line " << at;
      seen[drive] = true;
      const Lines expected = RunLines(drive);
      ASSERT_LE(at + expected.size(), merged.size()) << drive;
      EXPECT_EQ(Lines(merged.begin() + long(at), merged.begin() + long(at + expected.size())), expected) << drive;
      at += expected.size();
    }
    for (char drive : drives) {
      EXPECT_TRUE(seen[drive]) << drive;
      EXPECT_FALSE(box.Exists(std::string(1, drive) + "/PKERRORS.LOG")) << "run's log left on " << drive;
    }
  }
};

TEST_F(LogMerge, RunsEndingAtOnceLoseAndMixNoLine) {
  struct Row {
    std::vector<char> drives;
  };
  for (const Row& row : {Row{{'D', 'E'}}, Row{{'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K'}}}) {
    unlink(box.Path("C/UTIL/PKERRORS.LOG").c_str());
    for (char drive : row.drives) MakeRunDrive(drive);
    RunAtOnce(row.drives);
    ExpectMerged(row.drives, {});
  }
}

// Runs started from one drive share its run's log while their masks lie on drives of their own: a
// run appending its lines while another merges the log away loses none of them, and none is merged
// twice.
TEST_F(LogMerge, RunsSharingOneRunsLogLoseNoLine) {
  const std::vector<char> drives = {'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K'};
  box.MakeDir("C/WORK");
  Lines expected;
  for (char drive : drives) {
    const std::string letter(1, drive);
    box.Drive(drive);
    for (int n = 0; n < 40; ++n) {
      box.WriteFile(letter + "/ARC/" + Number(n) + ".ZIP", "PK");
      expected.push_back("ERROR IN FILE - " + letter + ":\\ARC\\" + Number(n) + ".ZIP");
    }
  }
  std::vector<harness::Running> running;
  for (char drive : drives) {
    const std::string letter(1, drive);
    harness::RunOptions options;
    options.program = box.Path("C/UTIL/probel");
    options.args = {letter + ":\\ARC\\*"};
    options.cwd = box.Path("C/WORK");
    options.env = {{"MORVANE_RECORD_EXITS", "1"}, {"MORVANE_RECORD", box.Path("record-" + letter + ".txt")}};
    running.push_back(harness::Start(options));
  }
  for (harness::Running& run : running) EXPECT_EQ(harness::Finish(run).exitCode, 0);
  Lines merged = WholeLines(box.ReadFile("C/UTIL/PKERRORS.LOG"));
  std::sort(merged.begin(), merged.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(merged, expected);
  EXPECT_FALSE(box.Exists("C/PKERRORS.LOG"));
}

// A merged log whose last line a killed run cut short, and a run's log left the same way: each is
// ended with CR LF before more lines follow, so no line is glued to another.
TEST_F(LogMerge, LinesCutShortAreEndedBeforeTheNextOnes) {
  box.WriteFile("C/UTIL/PKERRORS.LOG", "ERROR IN FILE - C:\\OLD\\A.ZIP\r\nERROR IN FILE - C:\\OLD\\CU");
  MakeRunDrive('D');
  const std::string left = box.ReadFile("D/PKERRORS.LOG");
  box.WriteFile("D/PKERRORS.LOG", left + "ERROR IN FILE - D:\\CUT");
  RunAtOnce({'D'});
  Lines expected = {"ERROR IN FILE - C:\\OLD\\A.ZIP", "ERROR IN FILE - C:\\OLD\\CU"};
  const Lines run = RunLines('D');
  expected.insert(expected.end(), run.begin(), run.begin() + kLeftLines);
  expected.push_back("ERROR IN FILE - D:\\CUT");
  expected.insert(expected.end(), run.begin() + kLeftLines, run.end());
  EXPECT_EQ(WholeLines(box.ReadFile("C/UTIL/PKERRORS.LOG")), expected);
}

// A system-wide install: the programs in a directory the user cannot write. The merge cannot be made,
// so the "See " line names the run's own log in the start drive's root, which holds the lines; in a
// per-user install, where the merge is made, it names the merged log.
TEST_F(LogMerge, SeeLineNamesTheLogThatHoldsTheLinesInASystemWideInstall) {
  if (!harness::RunningAsRoot()) GTEST_SKIP() << "needs root to run as an unprivileged user";
  chmod(box.Root().c_str(), 0755);
  chmod(box.Path("C").c_str(), 0777);
  box.WriteFile("C/ARC/A.ZIP", "PK");
  chmod(box.Path("C/ARC").c_str(), 0777);
  chmod(box.Path("C/ARC/A.ZIP").c_str(), 0666);
  box.MakeDir("C/WORK");
  chmod(box.Path("C/WORK").c_str(), 0777);
  chmod(box.Path("C/UTIL").c_str(), 0755);  // root's, as /usr/local/lib/morvane is
  struct Row {
    bool programDirWritable;
    std::string seeLine;
    std::string holdingLog;
    Lines held;
  };
  const std::string line = "ERROR IN FILE - C:\\ARC\\A.ZIP";
  // The second run also carries over the line the first one kept.
  for (const Row& row : {Row{false, "See C:\\PKERRORS.LOG", "C/PKERRORS.LOG", {line}},
                         Row{true, "See C:\\UTIL\\PKERRORS.LOG", "C/UTIL/PKERRORS.LOG", {line, line}}}) {
    chmod(box.Path("C/UTIL").c_str(), row.programDirWritable ? 0777 : 0755);
    harness::RunOptions options;
    options.program = box.Path("C/UTIL/probel");
    options.args = {"C:\\ARC\\*"};
    options.cwd = box.Path("C/WORK");
    options.env = {{"MORVANE_RECORD_EXITS", "1"}, {"MORVANE_RECORD", box.Path("C/WORK/record.txt")}};
    options.asNobody = true;
    const harness::RunResult result = harness::Run(options);
    const Lines lines = result.Lines();
    size_t see = 0;
    while (see < lines.size() && lines[see].rfind("See ", 0) != 0) ++see;
    ASSERT_LT(see, lines.size()) << result.screen;
    EXPECT_EQ(lines[see], row.seeLine) << result.screen;
    EXPECT_EQ(WholeLines(box.ReadFile(row.holdingLog)), row.held) << result.screen;
  }
  EXPECT_FALSE(box.Exists("C/PKERRORS.LOG"));
}

}  // namespace
