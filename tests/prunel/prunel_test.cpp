// PRUNEL end to end: members removed over the real pkzip stand-in, the error log, read-only archives,
// date and attributes put back, the refused patterns, the usage stop, a missing PKZIP, and the exact
// lines and arguments PKZIP gets.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archivers.h"
#include "harness.h"
#include "member_list.h"
#include "process.h"

namespace fs = std::filesystem;

namespace {

const std::string kBanner = "PRUNEL version 3.01 - PKZ101.EXE utility";
const std::vector<std::string> kUsage = {
    "",
    "Usage:",
    "",
    "PRUNEL file file_to_delete",
    "",
    "Where file is desired ZIP",
    "",
    "Ex: * , A* , AB*  etc...",
    "",
    "Where file_to_delete is desired file/s to remove from ZIP",
    "",
    "Ex: *.bak command.com autoexec.bat etc...",
    "",
    "WARNING - do not use *.* - ????????.??? - *.??? etc...",
};

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A sandbox with drive C: the programs in C:\BIN, archives in C:\ARC, PRUNEL started in C:\.
class Prunel : public ::testing::Test {
 protected:
  harness::Sandbox sb;
  std::string c = sb.Drive('C');

  void SetUp() override { sb.MakeDir("C/ARC"); }

  // Installs PRUNEL and the command processor, with the real pkzip or the recording stand-in.
  void InstallPrograms(bool realPkzip = true, bool withPkzip = true) {
    sb.Install("C/BIN", {"prunel", "command"});
    if (!withPkzip) return;
    if (realPkzip) sb.Install("C/BIN", {"pkzip"});
    else sb.InstallRecorder("C/BIN", "pkzip");
  }

  // Makes C:\ARC\NAME holding the named members (made with Info-ZIP zip, without paths).
  std::string MakeZip(const std::string& name, const std::vector<std::string>& members) {
    const std::string stage = sb.MakeDir("stage-" + name);
    std::string line = "cd '" + stage + "' && zip -q -X '" + c + "/ARC/" + name + "'";
    for (const std::string& member : members) {
      sb.WriteFile("stage-" + name + "/" + member, "contents of " + member + "\r\n");
      line += " '" + member + "'";
    }
    std::string output;
    EXPECT_EQ(harness::Shell(line, &output), 0) << output;
    fs::remove_all(stage);
    return c + "/ARC/" + name;
  }

  harness::RunResult Prune(const std::vector<std::string>& args,
                           std::map<std::string, std::string> env = {}) {
    harness::RunOptions options;
    options.program = c + "/BIN/prunel";
    options.args = args;
    options.cwd = c;
    options.env = std::move(env);
    return harness::Run(options);
  }
};

std::vector<std::string> Members(const std::string& zip) {
  std::string output;
  harness::Shell("zipinfo -1 '" + zip + "'", &output);
  std::vector<std::string> names;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    if (end > start) names.push_back(output.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// The DOS bits kept in user.DOSATTRIB (hidden, system, archive; without it the archive bit alone),
// and read-only from the mode.
unsigned DosBits(const harness::HostStat& st) {
  unsigned bits =
      st.dosAttrib.empty() ? 0x20 : unsigned(std::strtoul(st.dosAttrib.c_str(), nullptr, 16)) & 0x26;
  if (!(st.mode & S_IWUSR)) bits |= 0x01;
  return bits;
}

// The host names in a folder, without the ones listed.
std::vector<std::string> Leftovers(const harness::Sandbox& sb, const std::string& dir,
                                   const std::vector<std::string>& expected) {
  std::vector<std::string> extra;
  for (const std::string& name : sb.List(dir))
    if (std::find(expected.begin(), expected.end(), name) == expected.end()) extra.push_back(name);
  return extra;
}

// The members of every changed archive are gone, an archive PKZIP fails on is logged by its full
// path, a read-only or hidden one is never touched, and each archive keeps its time to the nanosecond and its
// attribute bits, the archive bit clear or set as before.
TEST_F(Prunel, RemovesMembersKeepsStampsAndLogsFailures) {
  InstallPrograms();
  const std::string a = MakeZip("A.ZIP", {"X.BAK", "README.TXT", "KEEP.TXT"});
  const std::string b = MakeZip("B.ZIP", {"Y.BAK", "KEEP.TXT", "Z.BAK"});
  const std::string none = MakeZip("C.ZIP", {"OTHER.TXT"});
  const std::string ro = MakeZip("R.ZIP", {"X.BAK", "README.TXT"});
  const std::string excluded = MakeZip("PKERRORS.ZIP", {"X.BAK"});
  harness::SetMtime(a, 700000000, 123456789);
  harness::SetMtime(b, 800000000, 987654321);
  harness::SetMtime(none, 900000000, 5);
  harness::SetDosAttrib(a, "0x20");
  harness::SetDosAttrib(b, "0x0");
  harness::SetDosAttrib(none, "0x20");
  const std::string hidden = MakeZip("H.ZIP", {"X.BAK", "KEEP.TXT"});
  harness::SetDosAttrib(hidden, "0x22");
  chmod(ro.c_str(), 0444);
  const harness::HostStat beforeA = harness::Stat(a), beforeB = harness::Stat(b),
                          beforeNone = harness::Stat(none);

  const harness::RunResult run = Prune({"C:\\ARC\\*", "*.BAK", "README.TXT"});

  EXPECT_EQ(run.exitCode, 0) << run.screen;
  const std::vector<std::string> lines = run.Lines();
  ASSERT_GE(lines.size(), 4u) << run.screen;
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
            (std::vector<std::string>{"", kBanner, "", "Process all files"}));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Logging error..."), 1) << run.screen;
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "See C:\\BIN\\PKERRORS.LOG") << run.screen;
  EXPECT_EQ(lines.back(), "morvane: prunel: 5 selected, 3 handled, 1 logged; journal: " +
                              sb.Path("C/BIN/MORVANE-JOURNAL.jsonl"));

  EXPECT_EQ(Members(a), std::vector<std::string>{"KEEP.TXT"});
  EXPECT_EQ(Members(b), std::vector<std::string>{"KEEP.TXT"});
  EXPECT_EQ(Members(none), std::vector<std::string>{"OTHER.TXT"});
  EXPECT_EQ(Members(ro), (std::vector<std::string>{"X.BAK", "README.TXT"}));
  EXPECT_EQ(Members(hidden), (std::vector<std::string>{"X.BAK", "KEEP.TXT"}));
  EXPECT_EQ(Members(excluded), std::vector<std::string>{"X.BAK"});
  EXPECT_EQ(sb.ReadFile("C/BIN/PKERRORS.LOG"), "ERROR IN FILE - C:\\ARC\\C.ZIP\r\n");

  const std::vector<std::pair<std::string, harness::HostStat>> changed = {
      {a, beforeA}, {b, beforeB}, {none, beforeNone}};
  for (const auto& [path, before] : changed) {
    const harness::HostStat after = harness::Stat(path);
    EXPECT_EQ(after.mtimeSec, before.mtimeSec) << path;
    EXPECT_EQ(after.mtimeNsec, before.mtimeNsec) << path;
    EXPECT_EQ(DosBits(after), DosBits(before)) << path << " " << after.dosAttrib;
  }
  // The work list and the run's log are gone; only the merged log stays, beside the program.
  EXPECT_EQ(Leftovers(sb, "C", {"ARC", "BIN"}), std::vector<std::string>{});
}

// The four patterns that would empty an archive stop PRUNEL before the mode line, also behind an
// accepted word, and nothing is made; the same patterns in other spellings, and the other wildcards,
// reach PKZIP as they are.
TEST_F(Prunel, RefusesOnlyTheFourEmptyingPatterns) {
  InstallPrograms(/*realPkzip=*/false);
  MakeZip("A.ZIP", {"X.BAK"});
  const std::vector<std::vector<std::string>> refused = {
      {"*.*"}, {"*.???"}, {"????????.*"}, {"????????.???"}, {"*.BAK", "*.*"}, {"*.BAK", "*.???", "X"}};
  for (const auto& words : refused) {
    const harness::RunResult run = Prune(Concat({"C:\\ARC\\*"}, words));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.Lines(), (std::vector<std::string>{"", kBanner, "", "WARNING do not use *.* etc..."}))
        << words.back();
    EXPECT_EQ(Leftovers(sb, "C", {"ARC", "BIN"}), std::vector<std::string>{}) << words.back();
    EXPECT_FALSE(sb.Exists("record.txt")) << words.back();
  }

  // Under an old DOS the check never comes: the DOS message stops PRUNEL first.
  const harness::RunResult old = Prune({"C:\\ARC\\*", "*.*"}, {{"MORVANE_DOS_VERSION", "2.11"}});
  EXPECT_EQ(old.Lines(), (std::vector<std::string>{"", kBanner, "", "DOS 3.++ or higher needed to operate..."}));
  EXPECT_EQ(Leftovers(sb, "C", {"ARC", "BIN"}), std::vector<std::string>{});

  const std::vector<std::string> accepted = {"*", "*.BAK", "????????.??X", "\\*.*", "*.*.BAK", "*.??"};
  for (const std::string& word : accepted) {
    fs::remove(sb.RecordPath());
    const harness::RunResult run = Prune({"C:\\ARC\\*", word});
    EXPECT_EQ(run.exitCode, 0);
    const std::vector<harness::RecordedCall> calls = harness::ReadRecord(sb.RecordPath());
    ASSERT_EQ(calls.size(), 1u) << word << "\n" << run.screen;
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"-d", "C:\\ARC\\A.ZIP", word}));
    EXPECT_EQ(Leftovers(sb, "C", {"ARC", "BIN"}), std::vector<std::string>{}) << word;
  }
}

// Without a member word: the banner, the mode line and the usage text; the work list is removed
// again. Without PKZIP: its two-line message.
TEST_F(Prunel, UsageAndMissingPkzip) {
  InstallPrograms(true, /*withPkzip=*/false);
  MakeZip("A.ZIP", {"X.BAK"});
  for (const auto& args : std::vector<std::vector<std::string>>{{"C:\\ARC\\*"}, {}}) {
    const harness::RunResult run = Prune(args);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.Lines(), Concat({"", kBanner, "", "Process all files"}, kUsage));
    EXPECT_EQ(Leftovers(sb, "C", {"ARC", "BIN"}), std::vector<std::string>{});
  }

  const harness::RunResult run = Prune({"C:\\ARC\\*", "*.BAK"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.Lines(), (std::vector<std::string>{"", kBanner, "", "Process all files", "",
                                                   "PKZIP not accessible on path...", "",
                                                   "Check path and attribute of executable..."}));
  EXPECT_EQ(Members(c + "/ARC/A.ZIP"), std::vector<std::string>{"X.BAK"});
  EXPECT_EQ(Leftovers(sb, "C", {"ARC", "BIN"}), std::vector<std::string>{});
}

// A mask that matches nothing ends with its message, and the exit clean-up still merges a run's log
// that an earlier, interrupted run left behind.
TEST_F(Prunel, NoMatchStillMergesTheLog) {
  InstallPrograms();
  sb.WriteFile("C/PKERRORS.LOG", "ERROR IN FILE - C:\\ARC\\OLD.ZIP\r\n");
  const harness::RunResult run = Prune({"C:\\ARC\\Q*", "*.BAK"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.Lines(), (std::vector<std::string>{"", kBanner, "", "Process all files", "",
                                                   "No ZIP files to process...",
                                                   "morvane: prunel: 0 selected, 0 handled, 0 logged"}));
  EXPECT_EQ(sb.ReadFile("C/BIN/PKERRORS.LOG"), "ERROR IN FILE - C:\\ARC\\OLD.ZIP\r\n");
  EXPECT_EQ(Leftovers(sb, "C", {"ARC", "BIN"}), std::vector<std::string>{});
}

// The line PKZIP is started with: the archive, three blanks, the members; a word that holds a blank,
// a quote or a redirection sign is quoted, so it stays one member and changes nothing in the line.
TEST(PrunelLine, MembersFollowTheArchiveBehindThreeBlanks) {
  std::string list(1, ' ');
  for (const char* word : {"*.BAK", "README.TXT"}) list = prunel::AddMember(list, word);
  EXPECT_EQ(archivers::PkzipDeleteLine("C:\\BIN\\PKZIP.EXE", "C:\\ARC\\OLD.ZIP", list),
            "C:\\BIN\\PKZIP.EXE -d C:\\ARC\\OLD.ZIP   *.BAK README.TXT");

  list.assign(1, ' ');
  for (const char* word : {"a b.txt", "q\"x", ">y"}) list = prunel::AddMember(list, word);
  EXPECT_EQ(list, "  \"a b.txt\" \"q\"\"x\" \">y\"");
  EXPECT_EQ(dos::SplitArgs(archivers::PkzipDeleteLine("PKZIP.EXE", "C:\\A.ZIP", list)),
            (std::vector<std::string>{"PKZIP.EXE", "-d", "C:\\A.ZIP", "a b.txt", "q\"x", ">y"}));
}

// Two archives give two PKZIP runs in the work list's order with the same members; an archive and
// members whose names hold blanks, quotes and ">" reach PKZIP each as one argument and make no file,
// and a line far beyond DOS's 127-character command tail reaches it uncut.
TEST_F(Prunel, EachArchiveAndMemberReachesPkzipWhole) {
  InstallPrograms(/*realPkzip=*/false);
  MakeZip("A.ZIP", {"X.BAK"});
  const std::string odd = "my \"odd\" >x.ZIP";
  fs::copy_file(c + "/ARC/A.ZIP", c + "/ARC/" + odd);
  MakeZip("B.ZIP", {"X.BAK"});
  const std::string longName = "DIR\\" + std::string(290, 'L') + ".TXT";
  const std::vector<std::string> members = {"*.BAK", "a b.txt", "q\"x", ">y", longName, "LAST.TXT"};
  const harness::RunResult run = Prune(Concat({"C:\\ARC\\*"}, members), {{"MORVANE_RECORD_EXITS", "0"}});
  EXPECT_EQ(run.exitCode, 0) << run.screen;

  const std::vector<harness::RecordedCall> calls = harness::ReadRecord(sb.RecordPath());
  ASSERT_EQ(calls.size(), 3u) << run.screen;
  EXPECT_EQ(calls[0].args, Concat({"-d", "C:\\ARC\\A.ZIP"}, members));
  EXPECT_EQ(calls[1].args, Concat({"-d", "C:\\ARC\\B.ZIP"}, members));
  EXPECT_EQ(calls[2].args, Concat({"-d", "C:\\ARC\\" + odd}, members));
  EXPECT_EQ(calls[0].cwd, c + "/ARC");
  EXPECT_EQ(sb.List("C/ARC"), (std::vector<std::string>{"A.ZIP", "B.ZIP", odd}));
  EXPECT_EQ(Leftovers(sb, "C", {"ARC", "BIN"}), std::vector<std::string>{});
  EXPECT_EQ(Leftovers(sb, "C/BIN", {"command", "pkzip", "prunel", "MORVANE-JOURNAL.jsonl"}),
            std::vector<std::string>{});
}

}  // namespace
