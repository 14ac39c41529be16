// Lines for the programs' own command processor are carried out by the platform in its place: the
// same exit code, screen output and files as the command processor gives for every kind of line
// (plain, "<" and ">" files, quoted names with blanks, NUL, a missing file or program, "|", COPY),
// through RunCommand, RunCommand with a sink and StartCommand alike; no command processor starts for
// a line it would only hand to a program; any other COMSPEC gets the line whole, as before; and
// TAGSMITH's screen and archives are those of a run through a command processor that is started.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

// What a line left: its exit code, what was written to the screen, and every file of drive C
// outside C:\BIN with its bytes.
struct Outcome {
  int code = -1;
  std::string screen;
  std::map<std::string, std::string> files;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  out << "code " << o.code << ", screen [" << o.screen << "], files {";
  for (const auto& [name, bytes] : o.files) out << " " << name << "=[" << bytes << "]";
  return out << " }";
}

bool operator==(const Outcome& a, const Outcome& b) {
  return a.code == b.code && a.screen == b.screen && a.files == b.files;
}

// The program the lines start: its arguments, then each line of its standard input, then a line to
// standard error; it exits with 3.
constexpr const char* kShow =
    "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n"
    "while IFS= read -r l; do printf 'in:%s\\n' \"$l\"; done\necho err >&2\nexit 3\n";

// A fresh drive C: the command processor and the line runner in C:\BIN, SHOW there and in C:\PROGS
// (on PATH), and the files the lines read and write.
std::unique_ptr<harness::Sandbox> FreshDrive() {
  auto sb = std::make_unique<harness::Sandbox>();
  sb->Drive('C');
  sb->Install("C/BIN", {"command", "shell_line_runner"});
  for (const char* dir : {"C/BIN/SHOW", "C/PROGS/show"}) {
    sb->WriteFile(dir, kShow);
    chmod(sb->Path(dir).c_str(), 0755);
  }
  sb->WriteFile("C/IN.TXT", "one\ntwo\n");
  sb->WriteFile("C/IN FILE.TXT", "spaced\n");
  sb->WriteFile("C/OLD.TXT", "old\n");
  sb->WriteFile("C/RO.TXT", "kept\n");
  chmod(sb->Path("C/RO.TXT").c_str(), 0444);
  sb->MakeDir("C/SUB");
  return sb;
}

std::map<std::string, std::string> FilesOf(const harness::Sandbox& sb) {
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(sb.Path("C")); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string relative = fs::relative(it->path(), sb.Path("C")).string();
    if (relative.rfind("BIN", 0) == 0) continue;
    files[relative] = it->is_regular_file() ? sb.ReadFile("C/" + relative) : "(folder)";
  }
  return files;
}

harness::RunResult RunIn(const harness::Sandbox& sb, const std::string& program,
                         const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
  harness::RunOptions options;
  options.program = sb.Path(program);
  options.args = args;
  options.cwd = sb.Path("C");
  options.env = env;
  options.env.emplace("MORVANE_DRIVES", sb.DrivesValue());
  options.env["MORVANE_RECORD"] = sb.RecordPath();
  options.env["PATH"] = "C:\\PROGS";
  return harness::Run(options);
}

// The line carried out by the command processor itself: "command /C LINE".
Outcome ThroughCommandProcessor(const std::string& line) {
  auto sb = FreshDrive();
  const harness::RunResult run = RunIn(*sb, "C/BIN/command", {"/C", line}, {});
  return {run.exitCode, run.screen, FilesOf(*sb)};
}

// The line given to RunCommand (or StartCommand) with COMSPEC naming the command processor beside
// the running program: its exit-code word's low byte, the screen without the runner's last line.
Outcome InPlace(const std::string& mode, const std::string& line) {
  auto sb = FreshDrive();
  const harness::RunResult run =
      RunIn(*sb, "C/BIN/shell_line_runner", {mode, line}, {{"COMSPEC", "C:\\BIN\\COMMAND.COM"}});
  Outcome outcome{-1, run.screen, FilesOf(*sb)};
  const size_t last = run.screen.rfind("[status 0 word ");
  if (last == std::string::npos) return outcome;
  outcome.code = std::stoi(run.screen.substr(last + 15)) & 0xFF;
  outcome.screen = run.screen.substr(0, last);
  return outcome;
}

TEST(InPlaceOfCommandProcessor, EveryKindOfLineEndsAsTheCommandProcessorEndsIt) {
  const std::vector<std::string> lines = {
      "C:\\BIN\\SHOW a \"b c\" \"d\"\"e\"",
      "SHOW found on the path",
      "C:\\BIN\\SHOW x < IN.TXT",
      "C:\\BIN\\SHOW x<IN.TXT>OUT.TXT",
      "C:\\BIN\\SHOW x >> OLD.TXT",
      "\"C:\\BIN\\SHOW\" \"a b\" < \"IN FILE.TXT\" > \"OUT FILE.TXT\"",
      "C:\\BIN\\SHOW \"a > b\" \"c|d\" \"<\"",
      "C:\\BIN\\SHOW x > nul",
      "C:\\BIN\\SHOW x < NUL.TXT > Nul:",
      "C:\\BIN\\SHOW x < MISSING.TXT > OUT.TXT",
      "C:\\BIN\\SHOW x < SUB",
      "C:\\BIN\\SHOW x > RO.TXT",
      "C:\\BIN\\SHOW x > SUB",
      "C:\\BIN\\SHOW x > Q:\\OUT.TXT",
      "C:\\BIN\\SHOW x >",
      "C:\\BIN\\SHOW x | C:\\BIN\\SHOW",
      "C:\\BIN\\NONE x > OUT.TXT",
      "C:\\NOWHERE\\SHOW x",
      "COPY IN.TXT COPIED.TXT",
      "C:\\BIN\\COMMAND.COM /C COPY IN.TXT+OLD.TXT JOINED.TXT > NUL",
      "C:\\BIN\\COMMAND.COM /C C:\\BIN\\SHOW inner < IN.TXT > OUT.TXT",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    const Outcome expected = ThroughCommandProcessor(line);
    for (const char* mode : {"run", "sink", "start"}) {
      SCOPED_TRACE(mode);
      EXPECT_EQ(InPlace(mode, line), expected);
    }
  }
}

// Which lines reach a command processor. The command processor beside the runner (or a hard link to
// it) is the programs' own: a line it would only hand to a program starts that program (the
// recorder as PKZIP) with its input file, and no command processor. Every other line, and every line
// for another COMSPEC (a copy of it elsewhere, a wrapper script beside the runner, the recorder),
// starts that command processor: with the drive map the runner leaves behind, the real one ends at
// once with its drive-map message and exit code 1 before starting anything, and the recorder
// records the line whole.
TEST(InPlaceOfCommandProcessor, OnlyTheProgramsOwnCommandProcessorIsLeftOut) {
  const std::string zipLine = "C:\\BIN\\PKZIP.EXE -z -q- C:\\A.ZIP < IN.TXT";
  struct Row {
    std::string comspec;  // C:\BIN (the own one), C:\LINK (a hard link to it), C:\COPY (a copy),
                          // C:\WRAP (the own one's place taken by a wrapper), C:\REC (the recorder)
    std::string line;
    bool commandProcessorStarts;
    std::string lastDir = "C:\\";  // where the runner stands when it runs the line
  };
  const std::vector<Row> rows = {
      {"BIN", zipLine, false},
      {"LINK", zipLine, false},
      {"BIN", "COPY IN.TXT X.TXT", true},
      {"BIN", "C:\\BIN\\PKZIP.EXE x | more", true},
      {"BIN", "C:\\BIN\\PKZIP.EXE x < MISSING.TXT", true},
      {"BIN", "C:\\BIN\\NONE.EXE x", true},
      {"BIN", "< IN.TXT", true},
      // D: is in D:\SUB here and in its root in a command processor: the command processor decides.
      {"BIN", "C:\\BIN\\PKZIP.EXE -z -q- C:\\A.ZIP < D:IN.TXT", true},
      {"BIN", "C:\\BIN\\PKZIP.EXE -z -q- C:\\A.ZIP < D:\\IN.TXT", false},
      // E:'s root is C:\SUB, where this program stands on C: a command processor would be on E:.
      {"BIN", "C:\\BIN\\PKZIP.EXE -z -q- C:\\A.ZIP < \\IN.TXT", true, "C:\\SUB"},
      {"BIN", "C:\\BIN\\PKZIP.EXE -z -q- C:\\A.ZIP < \\IN.TXT", false},
      {"COPY", zipLine, true},
      {"WRAP", zipLine, true},
      {"REC", zipLine, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comspec + ": " + row.line + " in " + row.lastDir);
    harness::Sandbox sb;
    sb.Drive('C');
    sb.Drive('D');
    sb.WriteFile("C/IN.TXT", "the comment\r\n");
    sb.WriteFile("D/IN.TXT", "the comment\r\n");
    sb.WriteFile("D/SUB/IN.TXT", "another comment\r\n");
    sb.WriteFile("C/SUB/IN.TXT", "a third comment\r\n");
    std::string runnerDir = "C/BIN";
    if (row.comspec == "WRAP") {
      // The runner and a wrapper named command in C:\WRAP; the wrapper runs the real one.
      runnerDir = "C/WRAP";
      sb.Install("C/BIN", {"command"});
      sb.WriteFile("C/WRAP/command", "#!/bin/sh\nexec '" + sb.Path("C/BIN/command") + "' \"$@\"\n");
      chmod(sb.Path("C/WRAP/command").c_str(), 0755);
    } else {
      sb.Install("C/BIN", {"command"});
    }
    sb.Install(runnerDir, {"shell_line_runner"});
    sb.InstallRecorder("C/BIN", "pkzip");
    if (row.comspec == "LINK") {
      sb.MakeDir("C/LINK");
      fs::create_hard_link(sb.Path("C/BIN/command"), sb.Path("C/LINK/command"));
    } else if (row.comspec == "COPY") {
      sb.MakeDir("C/COPY");
      fs::copy_file(sb.Path("C/BIN/command"), sb.Path("C/COPY/command"));
    } else if (row.comspec == "REC") {
      sb.InstallRecorder("C/REC", "command");
    }
    const std::string comspec = "C:\\" + row.comspec + "\\COMMAND.COM";
    const harness::RunResult run =
        RunIn(sb, runnerDir + "/shell_line_runner", {"run", row.line},
              {{"COMSPEC", comspec},
               {"MORVANE_RECORD_STDIN", "1"},
               {"LINE_RUNNER_DIRS", "D:\\SUB;" + row.lastDir},
               {"LINE_RUNNER_SPOIL", "1"},
               {"MORVANE_DRIVES", sb.DrivesValue() + ";E=" + sb.Path("C/SUB")}});
    const std::vector<harness::RecordedCall> calls = harness::ReadRecord(sb.RecordPath());
    if (!row.commandProcessorStarts) {
      EXPECT_NE(run.screen.find("[status 0 word 0]"), std::string::npos) << run.screen;
      ASSERT_EQ(calls.size(), 1u) << run.screen;
      EXPECT_EQ(calls[0].program, "pkzip");
      EXPECT_EQ(calls[0].args, (std::vector<std::string>{"-z", "-q-", "C:\\A.ZIP"}));
      EXPECT_EQ(calls[0].stdinBytes, "the comment\r\n");
    } else if (row.comspec == "REC") {
      ASSERT_EQ(calls.size(), 1u) << run.screen;
      EXPECT_EQ(calls[0].program, "command");
      EXPECT_EQ(calls[0].args, (std::vector<std::string>{"/C", row.line}));
    } else {
      EXPECT_EQ(calls.size(), 0u) << run.screen;
      EXPECT_NE(run.screen.find("MORVANE_DRIVES: "), std::string::npos) << run.screen;
      EXPECT_NE(run.screen.find("[status 0 word 1]"), std::string::npos) << run.screen;
    }
  }
}

// TAGSMITH over a mix of archives (a plain one, one with a comment, a name with a blank, a read-only
// one, one that is no ZIP, a TAGSMITH file to copy) shows and leaves the same with its own command
// processor, serial and parallel, as with a copy of it elsewhere, which is started for every line.
TEST(InPlaceOfCommandProcessor, TagsmithRunsAsThroughAStartedCommandProcessor) {
  auto runOnce = [](const std::string& comspecDir, const std::map<std::string, std::string>& env,
                    const std::vector<std::string>& words) {
    auto sb = std::make_unique<harness::Sandbox>();
    sb->Drive('C');
    sb->Install("C/BIN", {"tagsmith", "command", "pkzip"});
    sb->MakeDir("C/OTHER");
    fs::copy_file(sb->Path("C/BIN/command"), sb->Path("C/OTHER/command"));
    sb->MakeDir("C/ARC");
    sb->MakeDir("C/stage");
    harness::SetMtime(sb->WriteFile("C/stage/M.TXT", "member\r\n"), 1400000000, 0);
    const std::string stage = sb->Path("C/stage");
    for (const char* name : {"A.ZIP", "B C.ZIP", "RO.ZIP"})
      EXPECT_EQ(harness::Shell("cd '" + stage + "' && zip -q -X '../ARC/" + name + "' M.TXT"), 0);
    EXPECT_EQ(harness::Shell("cd '" + stage + "' && echo old | zip -q -z ../ARC/A.ZIP"), 0);
    fs::remove_all(stage);
    sb->WriteFile("C/ARC/BAD.ZIP", "not a zip");
    sb->WriteFile("C/ARC/NOTE.TXT", "from the file\r\n");
    chmod(sb->Path("C/ARC/RO.ZIP").c_str(), 0444);
    for (const auto& entry : fs::directory_iterator(sb->Path("C/ARC")))
      harness::SetMtime(entry.path().string(), 1500000000, 0);
    std::map<std::string, std::string> runEnv = env;
    runEnv["COMSPEC"] = "C:\\" + comspecDir + "\\COMMAND.COM";
    std::vector<std::string> args = {"C:\\ARC\\*"};
    args.insert(args.end(), words.begin(), words.end());
    harness::RunResult run = RunIn(*sb, "C/BIN/tagsmith", args, runEnv);
    // The closing summary names the journal by its host path, which lies in this run's own sandbox.
    for (size_t at; (at = run.screen.find(sb->Root())) != std::string::npos;)
      run.screen.replace(at, sb->Root().size(), "SANDBOX");
    std::map<std::string, std::string> archives = harness::Snapshot(sb->Path("C/ARC"));
    archives.erase("");  // the folder's own time is that of the run
    return std::make_pair(run, archives);
  };
  struct Row {
    std::string what;
    std::map<std::string, std::string> env;
    std::vector<std::string> words;
  };
  const std::vector<Row> rows = {
      {"words, serial", {}, {"Home", "Computer"}},
      {"words, parallel", {{"MORVANE_JOBS", "4"}}, {"Home", "Computer"}},
      {"file, serial", {{"TAGSMITH", "NOTE.TXT"}}, {}},
      {"file, parallel", {{"TAGSMITH", "NOTE.TXT"}, {"MORVANE_JOBS", "4"}}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto started = runOnce("OTHER", row.env, row.words);
    const auto inPlace = runOnce("BIN", row.env, row.words);
    EXPECT_EQ(inPlace.first.exitCode, started.first.exitCode);
    EXPECT_EQ(inPlace.first.screen, started.first.screen);
    EXPECT_EQ(inPlace.second, started.second);
    EXPECT_NE(inPlace.first.screen.find("Comment set"), std::string::npos) << inPlace.first.screen;
  }
}

}  // namespace
