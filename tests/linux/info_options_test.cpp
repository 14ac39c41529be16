// --help and --version, alone on the line, for every program and stand-in: exit code 0, the usage
// with its Linux section or the banner with the project's version, and nothing else: no work list, no
// log, no file made or changed on the drive.
#include <unistd.h>

#include <algorithm>
#include <map>
#include <utility>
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

// The five programs judge their first parameter: the short help words give the help, another word
// that begins with "-" is refused with one line and the usage unless it names a file.
const std::vector<std::string> kFivePrograms = {"ferry", "prunel", "probel", "tagsmith", "larkspur"};

class FirstParameter : public InfoOption {
 protected:
  harness::RunResult RunArgs(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
    harness::RunOptions options;
    options.program = box.Path("C/UTIL/" + GetParam());
    options.args = args;
    options.cwd = box.Path("C/WORK");
    env["TERM"] = "dumb";
    options.env = env;
    options.timeoutSeconds = 30;
    return harness::Run(options);
  }
};

TEST_P(FirstParameter, ShortHelpWordsGiveTheHelp) {
  const std::vector<std::string> before = linux_tests::DriveSnapshot(box.Path("C"));
  const harness::RunResult help = RunWith("--help");
  for (const std::string& word : {"-h", "-?", "/?"}) {
    const harness::RunResult result = RunArgs({word, "*"});
    EXPECT_EQ(result.exitCode, 0) << word << "\n" << result.screen;
    EXPECT_EQ(result.screen, help.screen) << word;
  }
  EXPECT_EQ(linux_tests::DriveSnapshot(box.Path("C")), before);
}

TEST_P(FirstParameter, AnUnknownOptionIsRefusedWithTheUsage) {
  const std::vector<std::string> before = linux_tests::DriveSnapshot(box.Path("C"));
  const std::vector<std::string> help = RunWith("--help").Lines();
  for (const auto& [exitStatus, code] : std::vector<std::pair<std::string, int>>{{"", 0}, {"1", 2}}) {
    const harness::RunResult result = RunArgs({"--foo", "*"}, {{"MORVANE_EXIT_STATUS", exitStatus}});
    EXPECT_EQ(result.exitCode, code) << result.screen;
    const std::vector<std::string> lines = result.Lines();
    ASSERT_GE(lines.size(), 2u) << result.screen;
    EXPECT_EQ(lines[0], "morvane: " + GetParam() + ": unknown option --foo (and no file of that name): see --help");
    // The usage: the help's lines before its Linux section.
    ASSERT_LE(lines.size() - 1, help.size()) << result.screen;
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
              std::vector<std::string>(help.begin(), help.begin() + long(lines.size() - 1)));
    EXPECT_EQ(help[lines.size() - 1], "") << "the usage stops where the help's Linux section begins";
  }
  EXPECT_EQ(linux_tests::DriveSnapshot(box.Path("C")), before);
}

// A file whose name begins with "-" stays selectable by that name, with or without its extension.
TEST_P(FirstParameter, AWordThatNamesAFileIsTheFile) {
  box.WriteFile("C/WORK/-x.zip", "not really a zip\r\n");
  if (GetParam() == "probel") box.Install("C/UTIL", {"pkunzip"});
  for (const std::string& word : {"-x", "-x.zip", "-X.*"}) {
    const harness::RunResult result = RunArgs({word});
    EXPECT_EQ(result.screen.find("unknown option"), std::string::npos) << word << "\n" << result.screen;
    if (GetParam() == "probel")
      EXPECT_NE(result.screen.find("Testing: C:\\WORK\\-x.zip"), std::string::npos) << word << "\n" << result.screen;
  }
}

INSTANTIATE_TEST_SUITE_P(FivePrograms, FirstParameter, ::testing::ValuesIn(kFivePrograms),
                         [](const auto& info) { return info.param; });

// Only the first parameter is judged: PRUNEL's member words and TAGSMITH's comment words may begin
// with "-".
TEST(LaterParameters, AreTheProgramsOwn) {
  harness::Sandbox box;
  box.Drive('C');
  box.Install("C/UTIL", {"prunel", "tagsmith", "command", "pkzip"});
  box.WriteFile("C/WORK/NOTES.TXT", "notes\r\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"prunel", "*", "-x"}, std::vector<std::string>{"tagsmith", "*", "--", "hello"}}) {
    harness::RunOptions options;
    options.program = box.Path("C/UTIL/" + args[0]);
    options.args = std::vector<std::string>(args.begin() + 1, args.end());
    options.cwd = box.Path("C/WORK");
    options.env = {{"MORVANE_EXIT_STATUS", "1"}};
    const harness::RunResult result = harness::Run(options);
    EXPECT_EQ(result.screen.find("unknown option"), std::string::npos) << result.screen;
    EXPECT_NE(result.screen.find("No ZIP files to process..."), std::string::npos) << result.screen;
    EXPECT_EQ(result.exitCode, 0) << result.screen;
  }
}

}  // namespace
