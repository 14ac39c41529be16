// The bash completion of completion/morvane, run the way bash runs it: COMP_WORDS and COMP_CWORD
// set, the completion function called, COMPREPLY read, in a folder of the test's own. The masks
// complete to folders and file names (ZIP names for the ZIP programs, never hidden names unless
// asked for), FERRY's second word to ignore-date, the first word to --help and --version; SWEEP
// completes a program name and then that program's words.
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

using Lines = std::vector<std::string>;

const std::string kScript = std::string(MORVANE_SOURCE_DIR) + "/completion/morvane";

// The words as bash holds them, the last one being completed; the replies, sorted. PATH is the
// test's own folder "path" (with a program "probe-tool"), so that SWEEP's program names are known.
Lines Complete(const harness::Sandbox& box, const Lines& words) {
  std::string array;
  for (const std::string& word : words) array += " '" + word + "'";
  const std::string script = "cd '" + box.Path("work") + "' && PATH='" + box.Path("path") +
                             "' && source '" + kScript + "' && COMP_WORDS=(" + array +
                             ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && _morvane && "
                             "printf '%s\\n' \"${COMPREPLY[@]}\"";
  std::string output;
  EXPECT_EQ(harness::Shell("/bin/bash -c " + std::string("\"$(cat <<'EOF'\n") + script + "\nEOF\n)\" 2>&1", &output), 0)
      << output;
  Lines replies;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) replies.push_back(line);
  std::sort(replies.begin(), replies.end());
  return replies;
}

class Completion : public ::testing::Test {
 protected:
  harness::Sandbox box;

  void SetUp() override {
    if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "/bin/bash is not installed";
    for (const char* name : {"a.zip", "B.ZIP", "notes.txt", "old.arc", "with space.zip", ".hidden.zip",
                             "ARC/inner.zip", "ARC/inner.lzh"})
      box.WriteFile(std::string("work/") + name, "x");
    box.MakeDir("work/EMPTY");
    box.WriteFile("path/probe-tool", "#!/bin/sh\n");
    harness::Shell("chmod +x '" + box.Path("path/probe-tool") + "'");
  }
};

struct Case {
  Lines words;
  Lines replies;
};

TEST_F(Completion, CompletesEachProgramsWords) {
  const Lines zips = {"ARC", "B.ZIP", "EMPTY", "a.zip", "with space.zip"};
  const Lines files = {"ARC", "B.ZIP", "EMPTY", "a.zip", "notes.txt", "old.arc", "with space.zip"};
  const std::vector<Case> cases = {
      // The ZIP programs' mask (LARKSPUR's ZIP file): folders and ZIP names in any case.
      {{"probel", ""}, zips},
      {{"prunel", ""}, zips},
      {{"tagsmith", ""}, zips},
      {{"larkspur", ""}, zips},
      {{"probel", "A"}, {"ARC"}},
      {{"probel", "ARC/"}, {"ARC/inner.zip"}},
      {{"probel", "w"}, {"with space.zip"}},
      // A hidden name only when the word asks for one.
      {{"probel", ".h"}, {".hidden.zip"}},
      // FERRY's mask selects by base name: every file; then its one word.
      {{"ferry", ""}, files},
      {{"ferry", "*", ""}, {"ignore-date"}},
      {{"ferry", "*", "ignore-date", ""}, {}},
      // Member words, comment words and PROBEL's end: the user's own.
      {{"prunel", "*", ""}, {}},
      {{"tagsmith", "*", "Home", ""}, {}},
      {{"probel", "*", ""}, {}},
      // The information words, as the first word only.
      {{"probel", "-"}, {"--help", "--version"}},
      {{"ferry", "--v"}, {"--version"}},
      {{"sweep", "-"}, {"--help", "--version"}},
      {{"prunel", "*", "-"}, {}},
      // SWEEP: a program name (the MORVANE programs and the programs on PATH), then its words.
      {{"sweep", "pr"}, {"probe-tool", "probel", "prunel"}},
      {{"sweep", "probel", ""}, zips},
      {{"sweep", "ferry", "*", ""}, {"ignore-date"}},
      {{"sweep", "probel", "-"}, {"--help", "--version"}},
      {{"sweep", "sweep", "tagsmith", "B"}, {"B.ZIP"}},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& word : c.words) line += "[" + word + "]";
    EXPECT_EQ(Complete(box, c.words), c.replies) << line;
  }
}

// SWEEP starts a program file, so the shell's own words (builtins, keywords, functions) are not
// offered as its program; the MORVANE programs are, also before they are on PATH.
TEST_F(Completion, SweepOffersProgramsOnly) {
  const Lines names = Complete(box, {"sweep", ""});
  for (const char* program : {"ferry", "prunel", "probel", "tagsmith", "larkspur", "probe-tool"})
    EXPECT_NE(std::find(names.begin(), names.end(), program), names.end()) << program;
  for (const char* word : {"cd", "if", "echo", "_morvane", "compgen"})
    EXPECT_EQ(std::find(names.begin(), names.end(), word), names.end()) << word;
}

}  // namespace
