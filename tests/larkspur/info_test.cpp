// LARKSPUR's two Linux words: --help and --version answer on standard output and end with code 0
// before anything else happens: no screen, no comment file, no wait, whatever the environment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

namespace {

struct InfoCase {
  const char* word;
  std::vector<std::string> firstLines;
};

TEST(LarkspurInfo, HelpAndVersionAnswerAndNothingElseHappens) {
  const InfoCase cases[] = {
      {"--help",
       {"Usage: LARKSPUR [ZIPFILE]",
        "Edits the comment of ZIPFILE (its extension becomes .zip) in a framed memo."}},
      {"--version", {"LARKSPUR v4.00 - PKZ101.EXE"}},
  };
  for (const InfoCase& c : cases) {
    SCOPED_TRACE(c.word);
    harness::Sandbox sandbox;
    const std::string root = sandbox.Drive('C');
    // A terminal type it would draw on (into the pipe), no pkzip beside it and a missing LARKSPUR
    // file: the editor, had it started, would leave escape sequences and its error message.
    const std::string bin = sandbox.Install("C/BIN", {"larkspur"});
    harness::RunOptions run;
    run.program = bin + "/larkspur";
    run.args = {c.word};
    run.cwd = root;
    run.env = {{"MORVANE_DRIVES", sandbox.DrivesValue()}, {"TERM", "xterm-256color"},
               {"LARKSPUR", "C:\\missing.txt"}};
    const harness::RunResult result = harness::Run(run);
    EXPECT_EQ(result.exitCode, 0);
    const std::vector<std::string> lines = result.Lines();
    ASSERT_GE(lines.size(), c.firstLines.size()) << result.screen;
    for (size_t i = 0; i < c.firstLines.size(); ++i) EXPECT_EQ(lines[i], c.firstLines[i]) << result.screen;
    EXPECT_EQ(result.screen.find('\x1b'), std::string::npos) << result.screen;  // no screen taken over
    EXPECT_EQ(sandbox.List("C"), std::vector<std::string>{"BIN"});
    if (std::string(c.word) == "--version") {
      EXPECT_EQ(lines.size(), 2u) << result.screen;
      EXPECT_EQ(lines.back().rfind("MORVANE for Linux ", 0), 0u) << result.screen;
    } else {
      // The Linux section names what the program reads and how it ends.
      for (const char* word : {"LARKSPUR=FILE", "TERM", "LANG", "NO_COLOR", "MORVANE_DRIVES", "COMSPEC",
                               "Exit status", "255"})
        EXPECT_NE(result.screen.find(word), std::string::npos) << word << "\n" << result.screen;
    }
  }
}

}  // namespace
