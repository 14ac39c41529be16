// The frame's start-up: number conversion, DateKeys and the entry into the mask's directory in-process;
// the date rule's screen lines and the program directory through a batch program.
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "platform_services.h"
#include "startup.h"

namespace {

// ---- In-process ------------------------------------------------------------------------------------

TEST(ConvertDateValue, TakesBlanksSignsDecimalAndHex) {
  struct Row {
    std::string text;
    bool ok;
    int32_t value;
  } rows[] = {
      {"19900315", true, 19900315},
      {" 1990031", true, 1990031},       // eight characters: a blank and seven digits
      {"19900315 ", true, 19900315},     // blanks after the number are passed over too
      {"-42", true, -42},
      {"+7", true, 7},
      {"$1F", true, 31},
      {"-$10", true, -16},
      {"$FFFFFFFF", true, -1},           // a hexadecimal value is a 32-bit pattern
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},          // past the signed range
      {"$100000000", false, 0},
      {"ABCDEFGH", false, 0},
      {"1990 315", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"$", false, 0},
  };
  for (const Row& row : rows) {
    int32_t value = 0;
    EXPECT_EQ(frame::ConvertDateValue(row.text, value), row.ok) << "'" << row.text << "'";
    if (row.ok) {
      EXPECT_EQ(value, row.value) << "'" << row.text << "'";
    }
  }
}

TEST(DateKeyOf, TakesTheDateBitsWithoutCalendarCheck) {
  auto packed = [](int year, int month, int day, uint32_t time) {
    return (uint32_t((year - 1980) << 9 | month << 5 | day) << 16) | time;
  };
  EXPECT_EQ(frame::DateKeyOf(packed(1980, 1, 1, 0)), 19800101);
  EXPECT_EQ(frame::DateKeyOf(packed(1990, 3, 15, 0xBF7D)), 19900315);  // the time bits count for nothing
  EXPECT_EQ(frame::DateKeyOf(packed(1990, 0, 1, 0)), 19900001);        // month 0 goes in unchanged
  EXPECT_EQ(frame::DateKeyOf(packed(1990, 13, 0, 0)), 19901300);
  EXPECT_EQ(frame::DateKeyOf(packed(2107, 15, 31, 0)), 21071531);
}

// The directory part of the mask decides the current drive and directory of the run, and which mask
// the search then uses.
TEST(EnterDirOf, EntersTheMasksDirectory) {
  harness::Sandbox box;
  const std::string c = box.Drive('C'), d = box.Drive('D');
  box.MakeDir("C/WORK/ARC");
  box.MakeDir("C/ARC");
  box.MakeDir("D/ARC");
  setenv("MORVANE_DRIVES", box.DrivesValue().c_str(), 1);
  ASSERT_EQ(chdir((c + "/WORK").c_str()), 0);
  char name[] = "frame_startup_test";
  char* argv[] = {name, nullptr};
  dos::InitPlatform(1, argv);
  struct Row {
    std::string mask, dir, searchMask;
    int status;
  } rows[] = {
      {"C:\\ARC\\A*", "C:\\ARC", "C:\\ARC\\A*", 0},
      {"\\ARC\\A*", "C:\\ARC", "\\ARC\\A*", 0},
      {"C:\\A*", "C:\\", "C:\\A*", 0},
      {"\\A*", "C:\\", "\\A*", 0},
      {"C:A*", "C:\\WORK", "A*", 0},
      {"A*", "C:\\WORK", "A*", 0},
      {"ARC\\A*", "C:\\WORK\\ARC", "A*", 0},           // relative: entered from the start directory
      {"D:\\ARC\\A*", "D:\\ARC", "D:\\ARC\\A*", 0},    // another drive becomes the current one
      {"C:\\NONE\\A*", "C:\\WORK", "C:\\NONE\\A*", 3}, // a failed change keeps the whole mask
      {"NONE\\A*", "C:\\WORK", "NONE\\A*", 3},
  };
  for (const Row& row : rows) {
    ASSERT_EQ(dos::ChangeDir("C:\\WORK"), 0);
    ASSERT_EQ(dos::ChangeDir("D:\\"), 0);
    ASSERT_EQ(dos::ChangeDir("C:\\WORK"), 0);
    EXPECT_EQ(frame::EnterDirOf(row.mask), row.status) << row.mask;
    EXPECT_EQ(dos::CurrentDir(), row.dir) << row.mask;
    EXPECT_EQ(frame::Run.SearchMask, row.searchMask) << row.mask;
  }
  ASSERT_EQ(chdir("/"), 0);
}

// ---- Through a batch program -------------------------------------------------------------------------

// Runs PROBEL without a parameter: the banner, the date rule's lines and the usage text.
harness::RunResult StartUp(harness::Sandbox& box, const std::map<std::string, std::string>& env) {
  harness::RunOptions options;
  options.program = box.Path("C/UTIL/probel");
  options.cwd = box.Path("C");
  options.env = env;
  return harness::Run(options);
}

const std::vector<std::string> kUsage = {
    "", "Usage:", "", "PROBEL file", "", "Where file is desired ZIP", "", "Ex: * , A* , AB*  etc...",
};

TEST(ReadDateFilter, WritesTheModeLinesOfEveryZipTimeValue) {
  harness::Sandbox box;
  box.Drive('C');
  box.Install("C/UTIL", {"probel", "command"});
  const std::string invalid = "Invalid ZIPTIME use SET ZIPTIME=YYYYMMDD or SET ZIPTIME=ARCHIVE";
  struct Row {
    const char* value;  // nullptr: unset
    std::vector<std::string> lines;
  } rows[] = {
      {nullptr, {"", "Process all files"}},
      {"", {"", "Process all files"}},
      {"19900315", {"", "Process files dated >= 19900315"}},
      {"ARCHIVE", {"", "Process files with archive bit set"}},
      {"archive", {"", "Process files with archive bit set"}},
      {"ArChIvE", {"", "Process files with archive bit set"}},
      {"1990", {"", invalid, "", "Process files dated >= 19800101"}},
      {"19900315 ", {"", invalid, "", "Process files dated >= 19800101"}},  // nine characters
      {" 1990031", {"", "Process files dated >= 1990031"}},                 // eight characters
      {"ABCDEFGH", {"", "Process files dated >= 0"}},   // eight characters, no number: no message
      {"19901399", {"", "Process files dated >= 19901399"}},  // no calendar check
      {"-1234567", {"", "Process files dated >= -1234567"}},
  };
  for (const Row& row : rows) {
    std::map<std::string, std::string> env;
    if (row.value) env["ZIPTIME"] = row.value;
    const harness::RunResult result = StartUp(box, env);
    std::vector<std::string> expected = {"", "PROBEL version 3.01 - PKZ101.EXE utility"};
    expected.insert(expected.end(), row.lines.begin(), row.lines.end());
    expected.insert(expected.end(), kUsage.begin(), kUsage.end());
    EXPECT_EQ(result.Lines(), expected) << "ZIPTIME=" << (row.value ? row.value : "(unset)");
    EXPECT_EQ(result.exitCode, 0);
  }
  EXPECT_EQ(box.List("C"), std::vector<std::string>{"UTIL"});  // no work list, no log left behind
}

TEST(ReadDateFilter, VariableNameMatchesWithoutRegardToCase) {
  harness::Sandbox box;
  box.Drive('C');
  box.Install("C/UTIL", {"probel", "command"});
  const harness::RunResult result = StartUp(box, {{"ZipTime", "archive"}});
  ASSERT_GE(result.Lines().size(), 4u);
  EXPECT_EQ(result.Lines()[3], "Process files with archive bit set");
}

// Under DOS 2 the program writes the banner and the DOS message and stops before touching any file.
TEST(CheckDosVersion, StopsBeforeDos3WithoutMakingFiles) {
  harness::Sandbox box;
  box.Drive('C');
  box.Install("C/UTIL", {"probel", "command"});
  box.WriteFile("C/A.ZIP", "not a zip");
  harness::RunOptions options;
  options.program = box.Path("C/UTIL/probel");
  options.args = {"*"};
  options.cwd = box.Path("C");
  options.env = {{"MORVANE_DOS_VERSION", "2.11"}};
  const harness::RunResult result = harness::Run(options);
  EXPECT_EQ(result.Lines(), (std::vector<std::string>{"", "PROBEL version 3.01 - PKZ101.EXE utility", "",
                                                      "DOS 3.++ or higher needed to operate..."}));
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(box.List("C"), (std::vector<std::string>{"A.ZIP", "UTIL"}));
}

// A mask given as a Linux path inside a mapped drive is that drive's DOS path; a DOS path that begins
// with "/" stays one; a Linux path outside the mapped drives and a drive that is not mapped stop the
// run, with status 2 for scripts, and leave nothing behind.
TEST(EnterMaskDir, TakesLinuxPathsInsideTheDrivesAndRefusesOthers) {
  harness::Sandbox box;
  box.Drive('C');
  box.Drive('D');
  box.Install("C/UTIL", {"probel", "command", "pkunzip"});
  for (const std::string& dir : {"C/ARC", "D/ARC", "outside"}) {
    box.WriteFile(dir + "/M.TXT", "member\r\n");
    std::string output;
    ASSERT_EQ(harness::Shell("cd '" + box.Path(dir) + "' && zip -q -X A.ZIP M.TXT", &output), 0) << output;
  }
  const std::vector<std::string> start = {"", "PROBEL version 3.01 - PKZ101.EXE utility", "", "Process all files"};
  const std::string outside = box.Path("outside") + "/*";
  struct Row {
    std::string mask;
    std::string exitStatus;  // MORVANE_EXIT_STATUS
    std::string line;        // the line after the start lines
    int exitCode;
  };
  const std::vector<Row> rows = {
      {box.Path("C/ARC") + "/*", "1", "Testing: C:\\ARC\\A.ZIP", 0},
      {box.Path("D/ARC/A.ZIP"), "1", "Testing: D:\\ARC\\A.ZIP", 0},
      {"/ARC/*", "1", "Testing: C:\\ARC\\A.ZIP", 0},
      {"/arc/a", "1", "Testing: C:\\ARC\\A.ZIP", 0},
      {outside, "1", "Not on a mapped drive: " + outside, 2},
      {outside, "", "Not on a mapped drive: " + outside, 0},
      {"Q:\\*", "1", "morvane: probel: drive Q: is not mapped (C=" + box.Path("C") + ";D=" + box.Path("D") +
                         ";Z=/ (added for /))", 2},
      {"Q:\\*", "", "morvane: probel: drive Q: is not mapped (C=" + box.Path("C") + ";D=" + box.Path("D") +
                         ";Z=/ (added for /))", 0},
  };
  for (const Row& row : rows) {
    harness::RunOptions options;
    options.program = box.Path("C/UTIL/probel");
    options.args = {row.mask};
    options.cwd = box.Path("C");
    options.env = {{"MORVANE_EXIT_STATUS", row.exitStatus}};
    const harness::RunResult result = harness::Run(options);
    const std::vector<std::string> lines = result.Lines();
    EXPECT_EQ(result.exitCode, row.exitCode) << row.mask << "\n" << result.screen;
    ASSERT_GT(lines.size(), start.size() + 1) << result.screen;
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + long(start.size())), start) << result.screen;
    const std::string& line = lines[start.size()].empty() ? lines[start.size() + 1] : lines[start.size()];
    EXPECT_EQ(line, row.line) << result.screen;
    if (row.line.rfind("Not on", 0) == 0) {
      // The screen line, then the line on standard error with the drive map and the DOS name.
      ASSERT_EQ(lines.size(), start.size() + 3) << result.screen;
      EXPECT_EQ(lines.back(), "morvane: probel: " + outside + " lies outside the mapped drives (C=" + box.Path("C") +
                                  ";D=" + box.Path("D") + ";Z=/ (added for /)): map a drive for it in " +
                                  "MORVANE_DRIVES, or name it Z:" + dos::NormalizeSlashes(outside))
          << result.screen;
    }
    if (row.mask.rfind("Q:", 0) == 0) {
      EXPECT_EQ(lines[lines.size() - 2], "No ZIP files to process...") << result.screen;
      EXPECT_EQ(lines.back(), "morvane: probel: 0 selected, 0 handled, 0 logged") << result.screen;
    }
    EXPECT_EQ(box.List("C"), (std::vector<std::string>{"ARC", "UTIL"})) << result.screen;
    EXPECT_EQ(box.List("D"), (std::vector<std::string>{"ARC"})) << result.screen;
  }
}

}  // namespace
