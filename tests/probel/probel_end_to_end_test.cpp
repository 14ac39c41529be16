// PROBEL end to end with the real tester over Info-ZIP: a directory of sound, damaged, protected and
// excluded archives, tested with and without ZIPKILL.
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

using Lines = std::vector<std::string>;

const char* const kBanner = "PROBEL version 3.01 - PKZ101.EXE utility";

// The archives of the test directory C:\ARC, made with Info-ZIP zip.
class ProbelEndToEnd : public ::testing::Test {
 protected:
  harness::Sandbox box;

  void SetUp() override {
    if (access("/usr/bin/zip", X_OK) != 0) GTEST_SKIP() << "/usr/bin/zip is not installed";
    box.Drive('C');
    box.Install("C/UTIL", {"probel", "command", "pkunzip"});
    box.MakeDir("C/WORK");
    const std::string arc = box.MakeDir("C/ARC");
    box.WriteFile("src/member.txt", std::string(4000, 'A') + "the member's data\n");
    // Stored (-0), so that a flipped byte lands in the member's data and breaks its CRC.
    Zip("GOOD.ZIP");
    Zip("FLIP.ZIP");
    std::string flip = box.ReadFile("C/ARC/FLIP.ZIP");
    flip[flip.find("AAAA") + 100] ^= 0x01;
    box.WriteFile("C/ARC/FLIP.ZIP", flip);
    Zip("TRUNC.ZIP");
    const std::string whole = box.ReadFile("C/ARC/TRUNC.ZIP");
    box.WriteFile("C/ARC/TRUNC.ZIP", whole.substr(0, whole.size() / 2));
    box.WriteFile("C/ARC/NOTZIP.ZIP", "this is plain text, not an archive\r\n");
    box.WriteFile("C/ARC/READONLY.ZIP", "damaged and read-only");
    chmod(box.Path("C/ARC/READONLY.ZIP").c_str(), 0444);
    box.WriteFile("C/ARC/HIDDEN.ZIP", "damaged and hidden");
    harness::SetDosAttrib(box.Path("C/ARC/HIDDEN.ZIP"), "0x22");
    box.WriteFile("C/ARC/PKERRORS.ZIP", "damaged and excluded");
    box.MakeDir("C/ARC/X.ZIP");
    Zip("WITH BLANKS.ZIP");
    std::string blanks = box.ReadFile("C/ARC/WITH BLANKS.ZIP");
    blanks[blanks.find("AAAA") + 10] ^= 0x01;
    box.WriteFile("C/ARC/WITH BLANKS.ZIP", blanks);
    box.WriteFile("C/ARC/NOTES.TXT", "not selected");
  }

  void Zip(const std::string& name) {
    std::string output;
    ASSERT_EQ(harness::Shell("cd '" + box.Path("src") + "' && /usr/bin/zip -q -0 -X '" + box.Path("C/ARC/" + name) +
                             "' member.txt", &output), 0) << output;
  }

  harness::RunResult RunProbel(const std::map<std::string, std::string>& env) {
    harness::RunOptions options;
    options.program = box.Path("C/UTIL/probel");
    options.args = {"C:\\ARC\\*"};
    options.cwd = box.Path("C/WORK");
    options.env = env;
    return harness::Run(options);
  }

  // The transcript without the tester's report, which is two lines per archive: "Testing: " and
  // the name, then its verdict.
  static Lines OwnLines(const harness::RunResult& result) {
    const Lines lines = result.Lines();
    Lines own;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].rfind("Testing: ", 0) == 0) {
        ++i;
        continue;
      }
      own.push_back(lines[i]);
    }
    return own;
  }

  // The lines followed by the closing summary, which names the journal beside PROBEL.
  Lines WithSummary(Lines lines, const std::string& counts) const {
    lines.push_back("morvane: probel: " + counts + "; journal: " + box.Path("C/UTIL/MORVANE-JOURNAL.jsonl"));
    return lines;
  }

  // The archives the tester reported on, in order.
  static Lines Tested(const harness::RunResult& result) {
    Lines tested;
    for (const std::string& line : result.Lines())
      if (line.rfind("Testing: ", 0) == 0) tested.push_back(line.substr(9));
    return tested;
  }

  const Lines kTested = {"C:\\ARC\\FLIP.ZIP", "C:\\ARC\\GOOD.ZIP", "C:\\ARC\\NOTZIP.ZIP", "C:\\ARC\\TRUNC.ZIP",
                         "C:\\ARC\\WITH BLANKS.ZIP"};
  const Lines kExpectedScreen = {"", kBanner, "", "Process all files", "Logging error...", "Logging error...",
                                 "Logging error...", "Logging error...", "", "See C:\\UTIL\\PKERRORS.LOG"};
  // Under ZIPKILL each deletion follows its archive's log line.
  const Lines kExpectedKillScreen = {"", kBanner, "", "Process all files", "Logging error...",
                                     "Deleted: C:\\ARC\\FLIP.ZIP", "Logging error...",
                                     "Logging error...", "Deleted: C:\\ARC\\TRUNC.ZIP", "Logging error...",
                                     "Deleted: C:\\ARC\\WITH BLANKS.ZIP", "", "See C:\\UTIL\\PKERRORS.LOG"};
  const Lines kFailed = {"FLIP.ZIP", "NOTZIP.ZIP", "TRUNC.ZIP", "WITH BLANKS.ZIP"};
  const std::string kExpectedLog =
      "ERROR IN FILE - C:\\ARC\\FLIP.ZIP\r\n"
      "ERROR IN FILE - C:\\ARC\\NOTZIP.ZIP\r\n"
      "ERROR IN FILE - C:\\ARC\\TRUNC.ZIP\r\n"
      "ERROR IN FILE - C:\\ARC\\WITH BLANKS.ZIP\r\n";
  // Left under ZIPKILL: the sound, protected and excluded ones, and the file that holds no ZIP at all.
  const Lines kUntouched = {"GOOD.ZIP", "HIDDEN.ZIP", "NOTES.TXT", "NOTZIP.ZIP", "PKERRORS.ZIP", "READONLY.ZIP", "X.ZIP"};
};

TEST_F(ProbelEndToEnd, LogsTheDamagedArchivesAndKeepsThemWithoutZipKill) {
  const Lines before = box.List("C/ARC");
  const harness::RunResult result = RunProbel({});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(OwnLines(result), WithSummary(kExpectedScreen, "8 selected, 5 handled, 4 logged")) << result.screen;
  EXPECT_EQ(Tested(result), kTested);
  EXPECT_EQ(box.ReadFile("C/UTIL/PKERRORS.LOG"), kExpectedLog);
  EXPECT_EQ(box.List("C"), (Lines{"ARC", "UTIL", "WORK"}));  // no run's log, no work list
  EXPECT_EQ(box.List("C/ARC"), before);
}

TEST_F(ProbelEndToEnd, DeletesTheDamagedArchivesUnderZipKill) {
  const harness::HostStat readOnly = harness::Stat(box.Path("C/ARC/READONLY.ZIP"));
  const harness::HostStat hidden = harness::Stat(box.Path("C/ARC/HIDDEN.ZIP"));
  const harness::RunResult result = RunProbel({{"ZIPKILL", "1"}});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(OwnLines(result), WithSummary(kExpectedKillScreen, "8 selected, 5 handled, 4 logged, 3 deleted, 1 kept"))
      << result.screen;
  EXPECT_EQ(box.ReadFile("C/UTIL/PKERRORS.LOG"), kExpectedLog);
  EXPECT_EQ(box.List("C"), (Lines{"ARC", "UTIL", "WORK"}));
  EXPECT_EQ(box.List("C/ARC"), kUntouched);
  // The protected archives are not even looked at.
  EXPECT_EQ(harness::Stat(box.Path("C/ARC/READONLY.ZIP")).mtimeNsec, readOnly.mtimeNsec);
  EXPECT_EQ(harness::Stat(box.Path("C/ARC/READONLY.ZIP")).mode, readOnly.mode);
  EXPECT_EQ(harness::Stat(box.Path("C/ARC/HIDDEN.ZIP")).dosAttrib, hidden.dosAttrib);

  // The merged log gathers the next run's lines after its own.
  const harness::RunResult again = RunProbel({{"ZIPKILL", "1"}});
  EXPECT_EQ(OwnLines(again), WithSummary({"", kBanner, "", "Process all files", "Logging error...", "",
                                          "See C:\\UTIL\\PKERRORS.LOG"},
                                         "5 selected, 2 handled, 1 logged, 1 kept"))
      << again.screen;
  EXPECT_EQ(box.ReadFile("C/UTIL/PKERRORS.LOG"), kExpectedLog + "ERROR IN FILE - C:\\ARC\\NOTZIP.ZIP\r\n");
}

// A tester that cannot work (its backend is missing) says nothing about the archive: the archives it
// hands over are logged but never deleted; a plain sound one is proven sound without the backend.
TEST_F(ProbelEndToEnd, SoundArchiveIsKeptUnderZipKillWhenTheTesterCannotWork) {
  const harness::RunResult result = RunProbel({{"ZIPKILL", "1"}, {"PATH", box.Path("C/WORK")}});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(box.Exists("C/ARC/GOOD.ZIP"));
  for (const std::string& name : kFailed) EXPECT_TRUE(box.Exists("C/ARC/" + name)) << name;
  const std::string log = box.ReadFile("C/UTIL/PKERRORS.LOG");
  for (const std::string& name : kFailed)
    EXPECT_NE(log.find("ERROR IN FILE - C:\\ARC\\" + name + "\r\n"), std::string::npos) << log;
}

}  // namespace
