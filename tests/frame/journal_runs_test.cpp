// The journal as the batch programs write it, run over real archives with the real stand-ins: one
// line per selected archive with its action, the tool's code and last screen line, and sizes and
// SHA-256 that sha256sum gives for the files before and after; the same lines with four jobs; whole
// lines from runs at once; and a closing summary whose counts are the journal's.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using Lines = std::vector<std::string>;
using Env = std::map<std::string, std::string>;

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

Lines SplitLines(const std::string& text) {
  Lines lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Drive C with the programs and the real stand-ins in C:\UTIL, the archives in C:\ARC.
class JournalRuns : public ::testing::Test {
 protected:
  harness::Sandbox box;

  void SetUp() override {
    if (access("/usr/bin/zip", X_OK) != 0 || access("/usr/bin/unzip", X_OK) != 0)
      GTEST_SKIP() << "Info-ZIP zip and unzip are not installed";
    if (harness::Shell("command -v jq >/dev/null && command -v sha256sum >/dev/null") != 0)
      GTEST_SKIP() << "jq or sha256sum is not installed";
    box.Drive('C');
    box.Install("C/UTIL", {"probel", "prunel", "tagsmith", "command", "pkunzip", "pkzip"});
    box.MakeDir("C/WORK");
    box.MakeDir("C/ARC");
    box.WriteFile("src/member.txt", std::string(3000, 'A') + "the member's data\n");
    box.WriteFile("src/old.bak", "an old copy\n");
  }

  // A stored ZIP in C:\ARC of member.txt and old.bak (or member.txt alone).
  void Zip(const std::string& name, bool withBak = true) {
    std::string output;
    ASSERT_EQ(harness::Shell("cd " + Quote(box.Path("src")) + " && /usr/bin/zip -q -0 -X " +
                                 Quote(box.Path("C/ARC/" + name)) + " member.txt" + (withBak ? " old.bak" : ""),
                             &output),
              0)
        << output;
  }
  void Flip(const std::string& name) {
    std::string bytes = box.ReadFile("C/ARC/" + name);
    bytes[bytes.find("AAAA") + 50] ^= 0x01;
    box.WriteFile("C/ARC/" + name, bytes);
  }

  // Sound, damaged, not a ZIP, read-only, hidden, and a directory named like a ZIP file.
  void MixOfArchives() {
    Zip("GOOD.ZIP");
    Zip("FLIP.ZIP");
    Flip("FLIP.ZIP");
    Zip("NOBAK.ZIP", false);
    box.WriteFile("C/ARC/TEXT.ZIP", "not an archive at all\r\n");
    Zip("READONLY.ZIP");
    chmod(box.Path("C/ARC/READONLY.ZIP").c_str(), 0444);
    Zip("HIDDEN.ZIP");
    harness::SetDosAttrib(box.Path("C/ARC/HIDDEN.ZIP"), "0x22");
    box.MakeDir("C/ARC/DIR.ZIP");
  }

  // "size sha256" of each file in C:\ARC, by name, as stat and sha256sum give them.
  std::map<std::string, std::string> Fixities() {
    std::map<std::string, std::string> fixities;
    for (const std::string& name : box.List("C/ARC")) {
      const std::string path = box.Path("C/ARC/" + name);
      struct stat st;
      if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      std::string sum;
      harness::Shell("sha256sum " + Quote(path), &sum);
      fixities[name] = std::to_string(st.st_size) + " " + sum.substr(0, 64);
    }
    return fixities;
  }

  harness::RunResult Run(const std::string& program, const Lines& args, const Env& env) {
    harness::RunOptions options;
    options.program = box.Path("C/UTIL/" + program);
    options.args = args;
    options.cwd = box.Path("C/WORK");
    options.env = env;
    return harness::Run(options);
  }

  std::string JournalPath() const { return box.Path("C/UTIL/MORVANE-JOURNAL.jsonl"); }

  // jq over the journal; every line must be JSON jq reads.
  std::string Jq(const std::string& filter) {
    std::string output;
    EXPECT_EQ(harness::Shell("jq -r " + Quote(filter) + " " + Quote(JournalPath()), &output), 0) << output;
    return output;
  }

  // One row per journal line: archive name, action, code, reason, before and after ("size sha256").
  Lines Rows() {
    return SplitLines(Jq(
        "[(.dos_path | sub(\"^C:\\\\\\\\ARC\\\\\\\\\"; \"\")), .action, (.code // \"-\" | tostring), "
        "(.reason // \"-\"), (if .before then \"\\(.before.size) \\(.before.sha256)\" else \"-\" end), "
        "(if .after then \"\\(.after.size) \\(.after.sha256)\" else \"-\" end)] | join(\" | \")"));
  }

  // The screen line after "Testing: C:\ARC\NAME": the tester's verdict, as the screen shows it.
  static std::string VerdictOf(const harness::RunResult& result, const std::string& name) {
    const Lines lines = result.Lines();
    for (size_t i = 0; i + 1 < lines.size(); ++i)
      if (lines[i] == "Testing: C:\\ARC\\" + name) return lines[i + 1];
    return "(not on the screen)";
  }

  // The last line pkzip wrote for the archive, as the screen shows it: the lines after its
  // "Archive: C:\ARC\NAME" up to the next archive, the frame's own lines or an empty line.
  static std::string LastToolLine(const harness::RunResult& result, const std::string& name) {
    const Lines lines = result.Lines();
    std::string last = "(not on the screen)";
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i] != "Archive: C:\\ARC\\" + name) continue;
      last = lines[i];
      for (size_t k = i + 1; k < lines.size() && !lines[k].empty() && lines[k].rfind("Archive: ", 0) != 0 &&
                             lines[k] != "Logging error..." && lines[k].rfind("morvane: ", 0) != 0;
           ++k)
        last = lines[k];
    }
    return last;
  }

  // Each line names its program, and its archive by the host path of its DOS path.
  void ExpectHostPaths(const std::string& program) {
    for (const std::string& line : SplitLines(Jq("[.program, .dos_path, .host_path] | join(\"|\")"))) {
      const size_t a = line.find('|'), b = line.rfind('|');
      const std::string dosPath = line.substr(a + 1, b - a - 1);
      EXPECT_EQ(line.substr(0, a), program) << line;
      EXPECT_EQ(line.substr(b + 1), box.Path("C/ARC/" + dosPath.substr(dosPath.rfind('\\') + 1))) << line;
    }
  }

  // The closing summary must tell what the journal tells: selected (one line each), handled (a code),
  // deleted and kept.
  void ExpectSummaryAgrees(const harness::RunResult& result, const std::string& program, long logged) {
    std::string tally;
    harness::Shell("jq -s -r " +
                       Quote("[length, (map(select(.code != null)) | length), "
                             "(map(select(.action == \"deleted\")) | length), "
                             "(map(select(.action == \"kept\")) | length)] | map(tostring) | join(\" \")") +
                       " " + Quote(JournalPath()),
                   &tally);
    const Lines n = SplitLines(tally);
    ASSERT_EQ(n.size(), 1u) << tally;
    long selected = 0, handled = 0, deleted = 0, kept = 0;
    ASSERT_EQ(std::sscanf(n[0].c_str(), "%ld %ld %ld %ld", &selected, &handled, &deleted, &kept), 4) << tally;
    std::string expected = "morvane: " + program + ": " + std::to_string(selected) + " selected, " +
                           std::to_string(handled) + " handled, " + std::to_string(logged) + " logged";
    if (deleted) expected += ", " + std::to_string(deleted) + " deleted";
    if (kept) expected += ", " + std::to_string(kept) + " kept";
    expected += "; journal: " + JournalPath();
    EXPECT_EQ(result.Lines().back(), expected) << result.screen;
  }
};

// PROBEL under ZIPKILL: the sound archive tested, the damaged one deleted with the size and SHA-256
// it had, the one that is no ZIP kept, the protected ones and the directory passed over with the reason; serial and with four
// jobs the same lines.
TEST_F(JournalRuns, ProbelUnderZipKillJournalsEveryArchive) {
  std::string serialLines;
  for (const std::string jobs : {"1", "4"}) {
    SCOPED_TRACE("MORVANE_JOBS=" + jobs);
    harness::Shell("rm -rf " + Quote(box.Path("C/ARC")) + " " + Quote(JournalPath()));
    box.MakeDir("C/ARC");
    MixOfArchives();
    const std::map<std::string, std::string> before = Fixities();
    const harness::RunResult result = Run("probel", {"C:\\ARC\\*"}, {{"ZIPKILL", "1"}, {"MORVANE_JOBS", jobs}});
    EXPECT_EQ(result.exitCode, 0) << result.screen;
    const Lines expected = {
        "DIR.ZIP | passed-over | - | cannot be opened for reading and writing | - | -",
        "FLIP.ZIP | deleted | 1 | " + VerdictOf(result, "FLIP.ZIP") + " | " + before.at("FLIP.ZIP") + " | -",
        "GOOD.ZIP | tested | 0 | " + VerdictOf(result, "GOOD.ZIP") + " | - | -",
        "HIDDEN.ZIP | passed-over | - | hidden | - | -",
        "NOBAK.ZIP | tested | 0 | " + VerdictOf(result, "NOBAK.ZIP") + " | - | -",
        "READONLY.ZIP | passed-over | - | read-only | - | -",
        "TEXT.ZIP | kept | 12 | " + VerdictOf(result, "TEXT.ZIP") + " | - | -",
    };
    Lines rows = Rows();
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, expected) << result.screen;
    ExpectHostPaths("probel");
    ExpectSummaryAgrees(result, "probel", 2);
    // The lines in list order, the same whatever the number of jobs.
    const std::string lines = Jq("[.dos_path, .action, .code, .reason, .before] | tostring");
    if (jobs == "1") serialLines = lines;
    else EXPECT_EQ(lines, serialLines);
  }
}

// PRUNEL and TAGSMITH change archives: each changed one is "rewritten" with its size and SHA-256
// before and after (as sha256sum gives them for the files), one without the members "passed-over"
// with pkzip's code 12 and "Nothing to do", one pkzip fails on "kept"; serial and with four jobs the
// same lines.
TEST_F(JournalRuns, PrunelAndTagsmithJournalEachRewriteWithBothFixities) {
  const struct {
    std::string program;
    Lines args;
    long logged;
  } runs[] = {
      {"prunel", {"C:\\ARC\\*", "*.bak"}, 2},
      {"tagsmith", {"C:\\ARC\\*", "Home", "Computer"}, 0},
  };
  for (const auto& run : runs) {
    std::string serialLines;
    for (const std::string jobs : {"1", "4"}) {
      SCOPED_TRACE(run.program + " MORVANE_JOBS=" + jobs);
      harness::Shell("rm -rf " + Quote(box.Path("C/ARC")) + " " + Quote(JournalPath()));
      box.MakeDir("C/ARC");
      MixOfArchives();
      const std::map<std::string, std::string> before = Fixities();
      const harness::RunResult result = Run(run.program, run.args, {{"MORVANE_JOBS", jobs}});
      EXPECT_EQ(result.exitCode, 0) << result.screen;
      const std::map<std::string, std::string> after = Fixities();
      auto rewritten = [&](const std::string& name) {
        return name + " | rewritten | 0 | " + LastToolLine(result, name) + " | " + before.at(name) + " | " +
               after.at(name);
      };
      const bool prunel = run.program == "prunel";
      const Lines expected = {
          "DIR.ZIP | passed-over | - | cannot be opened for reading and writing | - | -",
          rewritten("FLIP.ZIP"),
          rewritten("GOOD.ZIP"),
          "HIDDEN.ZIP | passed-over | - | hidden | - | -",
          prunel ? "NOBAK.ZIP | passed-over | 12 | Nothing to do | - | -" : rewritten("NOBAK.ZIP"),
          "READONLY.ZIP | passed-over | - | read-only | - | -",
          "TEXT.ZIP | kept | 3 | " + LastToolLine(result, "TEXT.ZIP") + " | - | -",
      };
      Lines rows = Rows();
      std::sort(rows.begin(), rows.end());
      EXPECT_EQ(rows, expected) << result.screen;
      // A rewrite changed the bytes (a member less, a new comment); the reasons are the tool's lines.
      EXPECT_NE(before.at("GOOD.ZIP"), after.at("GOOD.ZIP"));
      EXPECT_EQ(LastToolLine(result, "GOOD.ZIP"), prunel ? "Deleting: old.bak" : "Comment set: 19 bytes");
      ExpectHostPaths(run.program);
      ExpectSummaryAgrees(result, run.program, run.logged);
      const std::string lines = Jq("[.dos_path, .action, .code, .reason, .before, .after] | tostring");
      if (jobs == "1") serialLines = lines;
      else EXPECT_EQ(lines, serialLines);
    }
  }
}

// MORVANE_JOURNAL names the journal: a Linux path, a DOS path, or a name relative to the directory
// the program was started from (not the mask's). The summary names the file the lines went to.
TEST_F(JournalRuns, MorvaneJournalNamesTheFile) {
  Zip("GOOD.ZIP");
  box.MakeDir("logs");
  box.MakeDir("C/LOGS");
  const struct {
    std::string value, file;
  } rows[] = {
      {box.Path("logs/linux.jsonl"), "logs/linux.jsonl"},
      {"C:\\LOGS\\DOS.JSONL", "C/LOGS/DOS.JSONL"},
      {"here.jsonl", "C/WORK/here.jsonl"},
  };
  for (const auto& row : rows) {
    const harness::RunResult result = Run("probel", {"C:\\ARC\\*"}, {{"MORVANE_JOURNAL", row.value}});
    ASSERT_FALSE(result.Lines().empty()) << result.screen;
    EXPECT_EQ(result.Lines().back(),
              "morvane: probel: 1 selected, 1 handled, 0 logged; journal: " + box.Path(row.file))
        << row.value;
    EXPECT_NE(box.ReadFile(row.file).find("\"action\":\"tested\",\"code\":0"), std::string::npos) << row.value;
  }
  EXPECT_FALSE(box.Exists("C/UTIL/MORVANE-JOURNAL.jsonl"));
  EXPECT_FALSE(box.Exists("C/ARC/here.jsonl"));
}

// Two PROBEL runs at once from two start drives, sharing one journal: every line whole and read by
// jq, one per archive of each run, each run under its own run name.
TEST_F(JournalRuns, RunsAtOnceLeaveWholeLines) {
  box.Drive('D');
  box.MakeDir("D/ARC");
  for (int i = 0; i < 60; ++i) {
    Zip("A" + std::to_string(i) + ".ZIP");
    harness::Shell("cp " + Quote(box.Path("C/ARC/A" + std::to_string(i) + ".ZIP")) + " " +
                   Quote(box.Path("D/ARC/B" + std::to_string(i) + ".ZIP")));
  }
  const std::string script =
      "cd " + Quote(box.Path("C/WORK")) + " && export MORVANE_DRIVES=" + Quote(box.DrivesValue()) +
      " MORVANE_JOBS=4 PATH=/usr/bin:/bin && unset COMSPEC && (" + Quote(box.Path("C/UTIL/probel")) +
      " 'C:\\ARC\\*' > c.out 2>&1 & " + Quote(box.Path("C/UTIL/probel")) + " 'D:\\ARC\\*' > d.out 2>&1 & wait)";
  ASSERT_EQ(harness::Shell(script), 0);
  EXPECT_EQ(Jq("[.program, .action, .code] | map(tostring) | join(\" \")"),
            [] { std::string s; for (int i = 0; i < 120; ++i) s += "probel tested 0\n"; return s; }());
  EXPECT_EQ(Jq("select(.dos_path | startswith(\"C:\")) | .run") != Jq("select(.dos_path | startswith(\"D:\")) | .run"), true);
  EXPECT_EQ(SplitLines(Jq("select(.dos_path | startswith(\"C:\")) | .run")).size(), 60u);
  EXPECT_EQ(SplitLines(Jq(".run")).size(), 120u);
  std::string runs;
  harness::Shell("jq -r .run " + Quote(JournalPath()) + " | sort -u | wc -l", &runs);
  EXPECT_EQ(runs, "2\n");
}

}  // namespace
