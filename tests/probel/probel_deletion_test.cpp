// PROBEL's ZIPKILL deletions: each one shown, an archive changed or replaced while it was tested kept,
// a deletion that fails said so, the codes that do not blame the archive kept; and an encrypted ZIP
// tested from a real terminal, where no tool may wait on the keyboard.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "probel_lines.h"

namespace {


std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The closing summary on standard error, naming the journal beside PROBEL in the box's C:\UTIL.
std::string Summary(const harness::Sandbox& box, const std::string& counts) {
  return "morvane: probel: " + counts + "; journal: " + box.Path("C/UTIL/MORVANE-JOURNAL.jsonl");
}

// The journal's lines beside PROBEL as "name action code reason before.size before.sha256" (jq), or
// nothing when jq is not installed.
std::string JournalRows(const harness::Sandbox& box) {
  std::string rows;
  harness::Shell("command -v jq >/dev/null && jq -r '[(.dos_path | sub(\"^C:\\\\\\\\ARC\\\\\\\\\"; \"\")), .action, "
                 ".code, .reason, .before.size, .before.sha256] | map(tostring) | join(\" \")' " +
                     Quote(box.Path("C/UTIL/MORVANE-JOURNAL.jsonl")),
                 &rows);
  return rows;
}

std::string Sha256Of(const std::string& bytes) {
  std::string sum;
  harness::Shell("printf %s " + Quote(bytes) + " | sha256sum", &sum);
  return sum.substr(0, 64);
}

// Drive C with PROBEL and the command processor in C:\UTIL, the archives in C:\ARC and the recorder as
// the tester.
class ProbelDeletion : public ::testing::Test {
 protected:
  harness::Sandbox box;

  void SetUp() override {
    box.Drive('C');
    box.Install("C/UTIL", {"probel", "command"});
    box.InstallRecorder("C/UTIL", "pkunzip");
    box.MakeDir("C/WORK");
    box.MakeDir("C/ARC");
  }

  harness::RunOptions Options(const Env& env) {
    harness::RunOptions options;
    options.program = box.Path("C/UTIL/probel");
    options.args = {"C:\\ARC\\*"};
    options.cwd = box.Path("C/WORK");
    options.env = env;
    return options;
  }

  // True once the tester was started for the archive.
  bool TesterStartedFor(const std::string& name) {
    for (const harness::RecordedCall& call : harness::ReadRecord(box.RecordPath()))
      for (const std::string& arg : call.args)
        if (arg.find(name) != std::string::npos) return true;
    return false;
  }

  // Runs PROBEL under ZIPKILL, calling during() while the tester is busy with A.ZIP.
  harness::RunResult RunWhileTesting(Env env, const std::function<void()>& during) {
    env["ZIPKILL"] = "1";
    harness::Running running = harness::Start(Options(env));
    for (int i = 0; i < 2000 && !TesterStartedFor("A.ZIP"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(TesterStartedFor("A.ZIP"));
    during();
    return harness::Finish(running);
  }
};

// The tester's verdict is about the file it was given. A file put in its place during the test (a
// rename over it), or written meanwhile (a new size, a new time), is not that file: it is logged as the
// failure was, and kept with a line that says so. Serial and parallel alike; the other damaged
// archive is deleted and its deletion shown.
TEST_F(ProbelDeletion, ArchiveChangedDuringItsTestIsKept) {
  const struct {
    const char* what;
    std::function<void(harness::Sandbox&)> change;
    std::string bytesAfter;
  } cases[] = {
      {"renamed over",
       [](harness::Sandbox& b) {
         b.WriteFile("C/ARC/sound.tmp", "PK sound copy");
         ASSERT_EQ(std::rename(b.Path("C/ARC/sound.tmp").c_str(), b.Path("C/ARC/A.ZIP").c_str()), 0);
       },
       "PK sound copy"},
      {"written in place", [](harness::Sandbox& b) { b.WriteFile("C/ARC/A.ZIP", "PK rewritten"); },
       "PK rewritten"},
      {"new time only",
       [](harness::Sandbox& b) { harness::SetMtime(b.Path("C/ARC/A.ZIP"), 900000000, 0); }, "PK damaged"},
  };
  for (const auto& c : cases) {
    for (const std::string jobs : {"1", "2"}) {
      unlink(box.RecordPath().c_str());
      unlink(box.Path("C/UTIL/PKERRORS.LOG").c_str());
      unlink(box.Path("C/UTIL/MORVANE-JOURNAL.jsonl").c_str());
      box.WriteFile("C/ARC/A.ZIP", "PK damaged");
      box.WriteFile("C/ARC/B.ZIP", "PK damaged too");
      harness::SetMtime(box.Path("C/ARC/A.ZIP"), 800000000, 0);
      const harness::RunResult result = RunWhileTesting(
          {{"MORVANE_JOBS", jobs}, {"MORVANE_RECORD_PLAN", "A.ZIP=2/400;B.ZIP=3/0"}}, [&] { c.change(box); });
      EXPECT_EQ(result.exitCode, 0) << c.what << " jobs " << jobs;
      EXPECT_EQ(result.Lines(),
                With(kHead, {"Logging error...",
                             "Archive changed or replaced during its test, kept: C:\\ARC\\A.ZIP",
                             "Logging error...", "Deleted: C:\\ARC\\B.ZIP", "", "See C:\\UTIL\\PKERRORS.LOG",
                             Summary(box, "2 selected, 2 handled, 2 logged, 1 deleted, 1 kept")}))
          << c.what << " jobs " << jobs;
      EXPECT_EQ(box.List("C/ARC"), (Lines{"A.ZIP"})) << c.what << " jobs " << jobs;
      EXPECT_EQ(box.ReadFile("C/ARC/A.ZIP"), c.bytesAfter) << c.what << " jobs " << jobs;
      EXPECT_EQ(box.ReadFile("C/UTIL/PKERRORS.LOG"),
                "ERROR IN FILE - C:\\ARC\\A.ZIP\r\nERROR IN FILE - C:\\ARC\\B.ZIP\r\n")
          << c.what << " jobs " << jobs;
      // The journal: the changed archive kept and why; the deleted one with the size and SHA-256 it had.
      const std::string rows = JournalRows(box);
      if (!rows.empty())
        EXPECT_EQ(rows, "A.ZIP kept 2 Archive changed or replaced during its test, kept null null\n"
                        "B.ZIP deleted 3 null 14 " + Sha256Of("PK damaged too") + "\n")
            << c.what << " jobs " << jobs;
    }
  }
}

// A deletion the file system refuses (the archive was made read-only during its test: the same file,
// unchanged, but it cannot be erased) is said on the screen, never shown as done, and the run goes on.
TEST_F(ProbelDeletion, DeletionThatFailsIsSaidAndTheArchiveKept) {
  box.WriteFile("C/ARC/A.ZIP", "PK damaged");
  box.WriteFile("C/ARC/B.ZIP", "PK damaged too");
  const harness::RunResult result =
      RunWhileTesting({{"MORVANE_RECORD_PLAN", "A.ZIP=2/400;B.ZIP=2/0"}},
                      [&] { chmod(box.Path("C/ARC/A.ZIP").c_str(), 0444); });
  const Lines lines = result.Lines();
  ASSERT_GE(lines.size(), 6u) << result.screen;
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + 6),
            With(kHead, {"Logging error...", "Could not delete, kept: C:\\ARC\\A.ZIP"}));
  for (const std::string& line : lines) EXPECT_NE(line, "Deleted: C:\\ARC\\A.ZIP");
  const std::string rows = JournalRows(box);
  if (!rows.empty())
    EXPECT_EQ(rows, "A.ZIP kept 2 Could not delete, kept null null\nB.ZIP deleted 2 null 14 " +
                        Sha256Of("PK damaged too") + "\n");
  EXPECT_EQ(Lines(lines.end() - 5, lines.end()),
            (Lines{"Logging error...", "Deleted: C:\\ARC\\B.ZIP", "", "See C:\\UTIL\\PKERRORS.LOG",
                   Summary(box, "2 selected, 2 handled, 2 logged, 1 deleted, 1 kept")}));
  EXPECT_EQ(box.List("C/ARC"), (Lines{"A.ZIP"}));
}

// The tester's codes for "not a ZIP file" (12) and "readable despite damage" (13) do not blame the
// archive enough to lose it: logged and kept under ZIPKILL, with no deletion line.
TEST_F(ProbelDeletion, NotAZipAndReadableDespiteDamageAreKept) {
  box.WriteFile("C/ARC/A.ZIP", "not a zip");
  box.WriteFile("C/ARC/B.ZIP", "PK readable");
  const harness::RunResult result =
      harness::Run(Options({{"ZIPKILL", "1"}, {"MORVANE_RECORD_PLAN", "A.ZIP=12/0;B.ZIP=13/0"}}));
  EXPECT_EQ(result.Lines(),
            With(kHead, {"Logging error...", "Logging error...", "", "See C:\\UTIL\\PKERRORS.LOG",
                         Summary(box, "2 selected, 2 handled, 2 logged, 2 kept")}));
  EXPECT_EQ(box.List("C/ARC"), (Lines{"A.ZIP", "B.ZIP"}));
  const std::string rows = JournalRows(box);
  if (!rows.empty()) EXPECT_EQ(rows, "A.ZIP kept 12 null null null\nB.ZIP kept 13 null null null\n");
}

// PROBEL started from a shell in a real terminal (tmux, its own server in the sandbox), its screen
// output going to screen.txt and its exit code to rc.txt; the terminal stays its controlling one.
class TerminalRun {
 public:
  TerminalRun(harness::Sandbox& box, const std::string& exports) : box_(box), socket_(box.Path("tmux.sock")) {
    // Job control, as an interactive shell has it: the program runs as the terminal's foreground job.
    std::string script = "set -m\ncd " + Quote(box.Path("C/WORK")) + " || exit 1\n";
    script += "export MORVANE_DRIVES=" + Quote(box.DrivesValue()) + " PATH=/usr/bin:/bin LANG=C.UTF-8 " +
              exports + "\n";
    script += "unset COMSPEC\n";
    script += Quote(box.Path("C/UTIL/probel")) + " 'C:\\ARC\\*' > " + Quote(box.Path("screen.txt")) + " 2>&1\n";
    script += "echo $? > " + Quote(box.Path("rc.tmp")) + " && mv " + Quote(box.Path("rc.tmp")) + " " +
              Quote(box.Path("rc.txt")) + "\n";
    script += "exec sleep 600\n";
    box.WriteFile("run.sh", script);
    box.WriteFile("tmux.conf", "set -g status off\n");
    started_ = harness::Shell("tmux -S " + Quote(socket_) + " -f " + Quote(box.Path("tmux.conf")) +
                              " new-session -d -x 80 -y 25 -s probel " + Quote("sh " + box.Path("run.sh"))) == 0;
  }
  ~TerminalRun() { harness::Shell("tmux -S " + Quote(socket_) + " kill-server"); }
  bool Started() const { return started_; }
  void Keys(const std::string& keys) { harness::Shell("tmux -S " + Quote(socket_) + " send-keys -t probel " + keys); }
  // Waits for the program's end; false when it has not ended after a minute (it hangs).
  bool WaitForEnd() {
    for (int i = 0; i < 3000 && !box_.Exists("rc.txt"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return box_.Exists("rc.txt");
  }

 private:
  harness::Sandbox& box_;
  std::string socket_;
  bool started_ = false;
};

// The terminal's Ctrl-C reaches the running tool (which has given up the terminal but not the
// program's process group) and stops the run: the sound archive whose test it cut short is logged
// and kept, no further archive is tested, and the program ends with 255.
TEST(ProbelTerminal, CtrlCAtTheTerminalEndsTheRunningToolAndTheRun) {
  if (harness::Shell("command -v tmux > /dev/null") != 0) GTEST_SKIP() << "tmux is not installed";
  harness::Sandbox box;
  box.Drive('C');
  box.Install("C/UTIL", {"probel", "command"});
  box.InstallRecorder("C/UTIL", "pkunzip");
  box.MakeDir("C/WORK");
  box.MakeDir("C/ARC");
  box.WriteFile("C/ARC/A.ZIP", "PK");
  box.WriteFile("C/ARC/B.ZIP", "PK");
  // A sound archive whose test lasts long enough for the key; a tool the key missed would end it sound.
  TerminalRun run(box, "ZIPKILL=1 MORVANE_RECORD=" + Quote(box.RecordPath()) +
                           " MORVANE_RECORD_PLAN='A.ZIP=0/30000;B.ZIP=0/0'");
  ASSERT_TRUE(run.Started());
  for (int i = 0; i < 2000 && harness::ReadRecord(box.RecordPath()).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(harness::ReadRecord(box.RecordPath()).size(), 1u);
  run.Keys("C-c");
  ASSERT_TRUE(run.WaitForEnd()) << "PROBEL did not end after Ctrl-C";
  EXPECT_EQ(box.ReadFile("rc.txt"), "255\n");
  EXPECT_EQ(box.ReadFile("screen.txt"), "\nPROBEL version 3.01 - PKZ101.EXE utility\n\nProcess all files\n"
                                        "Logging error...\n" +
                                            Summary(box, "2 selected, 1 handled, 1 logged, 1 kept") + "\n");
  EXPECT_EQ(harness::ReadRecord(box.RecordPath()).size(), 1u);  // B was never tested
  EXPECT_EQ(box.List("C/ARC"), (Lines{"A.ZIP", "B.ZIP"}));
  EXPECT_EQ(box.ReadFile("C/UTIL/PKERRORS.LOG"), "ERROR IN FILE - C:\\ARC\\A.ZIP\r\n");
}

// An encrypted ZIP tested from a real terminal (tmux) gives the verdict it gives without one, at once:
// the tester never waits on the keyboard for a password, and under ZIPKILL the archive is kept.
TEST(ProbelTerminal, EncryptedZipGetsTheSameVerdictFromATerminal) {
  if (access("/usr/bin/zip", X_OK) != 0 || access("/usr/bin/unzip", X_OK) != 0)
    GTEST_SKIP() << "Info-ZIP zip and unzip are not installed";
  if (harness::Shell("command -v tmux > /dev/null") != 0) GTEST_SKIP() << "tmux is not installed";
  harness::Sandbox box;
  box.Drive('C');
  box.Install("C/UTIL", {"probel", "command", "pkunzip"});
  box.MakeDir("C/WORK");
  box.MakeDir("C/ARC");
  box.WriteFile("src/secret.txt", "a secret member\n");
  std::string output;
  ASSERT_EQ(harness::Shell("cd " + Quote(box.Path("src")) + " && /usr/bin/zip -q -P pw " +
                               Quote(box.Path("C/ARC/LOCKED.ZIP")) + " secret.txt",
                           &output),
            0)
      << output;
  const std::string bytes = box.ReadFile("C/ARC/LOCKED.ZIP");

  // Without a terminal.
  harness::RunOptions options;
  options.program = box.Path("C/UTIL/probel");
  options.args = {"C:\\ARC\\*"};
  options.cwd = box.Path("C/WORK");
  options.env = {{"ZIPKILL", "1"}};
  const harness::RunResult plain = harness::Run(options);
  ASSERT_TRUE(box.Exists("C/ARC/LOCKED.ZIP"));
  unlink(box.Path("C/UTIL/PKERRORS.LOG").c_str());

  // In a terminal: the program's own output goes to a file, the terminal stays its controlling one.
  // A tester waiting for a password never ends by itself.
  TerminalRun run(box, "ZIPKILL=1");
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.WaitForEnd()) << "PROBEL waited on the terminal";
  EXPECT_EQ(box.ReadFile("rc.txt"), std::to_string(plain.exitCode) + "\n");
  EXPECT_EQ(box.ReadFile("screen.txt"), plain.screen);
  EXPECT_NE(plain.screen.find("Logging error..."), std::string::npos) << plain.screen;
  EXPECT_EQ(box.ReadFile("C/ARC/LOCKED.ZIP"), bytes);  // kept, unchanged
  EXPECT_EQ(box.ReadFile("C/UTIL/PKERRORS.LOG"), "ERROR IN FILE - C:\\ARC\\LOCKED.ZIP\r\n");
}

}  // namespace
