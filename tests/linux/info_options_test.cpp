// --help and --version, alone on the line, for every program and stand-in: exit code 0, the usage
// with its Linux section or the banner with the project's version, and nothing else: no work list, no
// log, no file made or changed on the drive.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drive_snapshot.h"
#include "harness.h"

namespace {

const std::vector<std::string> kPrograms = {"ferry",   "prunel",  "probel",  "tagsmith", "larkspur",
                                            "command", "sweep",   "pkzip",   "pkunzip",  "pkunpak",
                                            "lharc",   "pak",     "zoo"};

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

class InfoOption : public ::testing::TestWithParam<std::string> {
 protected:
  harness::Sandbox box;

  void SetUp() override {
    if (access((harness::BinDir() + "/" + GetParam()).c_str(), X_OK) != 0)
      GTEST_SKIP() << GetParam() << " is not built";
    box.Drive('C');
    // Everything a program could touch if it took the word for a mask, a file or a member: its own
    // directory (the merged log), a drive root (work lists, logs), archives in the current directory.
    box.Install("C/UTIL", {GetParam(), "command"});
    box.WriteFile("C/WORK/A.ZIP", "not really a zip\r\n");
    box.WriteFile("C/WORK/B.ARC", "not really an arc\r\n");
    box.WriteFile("C/WORK/NOTES.TXT", "notes\r\n");
    harness::SetMtime(box.Path("C/WORK/A.ZIP"), 600000000, 123456789);
  }

  harness::RunResult RunWith(const std::string& word) {
    harness::RunOptions options;
    options.program = box.Path("C/UTIL/" + GetParam());
    options.args = {word};
    options.cwd = box.Path("C/WORK");
    options.env = {{"TERM", "dumb"}};
    options.timeoutSeconds = 30;  // a program that takes the word for a file name may wait for keys
    return harness::Run(options);
  }
};

TEST_P(InfoOption, VersionGivesTheBannerAndTheProjectVersion) {
  const std::vector<std::string> before = linux_tests::DriveSnapshot(box.Path("C"));
  const harness::RunResult result = RunWith("--version");
  EXPECT_EQ(result.exitCode, 0) << result.screen;
  const std::vector<std::string> lines = result.Lines();
  ASSERT_EQ(lines.size(), 2u) << result.screen;
  EXPECT_EQ(Lower(lines[0]).rfind(GetParam(), 0), 0u) << "line 1 must start with the program's name: " << lines[0];
  EXPECT_EQ(lines[1], std::string("MORVANE for Linux ") + MORVANE_PROJECT_VERSION);
  EXPECT_EQ(linux_tests::DriveSnapshot(box.Path("C")), before);
}

TEST_P(InfoOption, HelpGivesTheUsageAndTheLinuxSection) {
  const std::vector<std::string> before = linux_tests::DriveSnapshot(box.Path("C"));
  const harness::RunResult result = RunWith("--help");
  EXPECT_EQ(result.exitCode, 0) << result.screen;
  EXPECT_NE(Lower(result.screen).find("usage"), std::string::npos) << result.screen;
  EXPECT_NE(result.screen.find("MORVANE_DRIVES"), std::string::npos) << result.screen;
  EXPECT_EQ(linux_tests::DriveSnapshot(box.Path("C")), before);
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, InfoOption, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return info.param; });

}  // namespace
