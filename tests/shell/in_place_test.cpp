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

// Which lines reach the command processor: the recorder stands in for it, as the program directory's
// command (so the platform carries out what it can in its place) and as another program (which gets
// every line whole, as before).
TEST(InPlaceOfCommandProcessor, OnlyTheProgramsOwnCommandProcessorIsLeftOut) {
  struct Row {
    std::string comspec;  // the recorder's place: C/BIN (beside the runner), C/LINK (a hard link to
                          // that file), C/REC (another program)
    std::string line;
    bool commandProcessorStarts;
    std::string lastDir = "C:\\";  // where the runner stands when it runs the line
  };
  const std::vector<Row> rows = {
      {"C/BIN", "C:\\BIN\\PKZIP.EXE -z -q- C:\\A.ZIP < IN.TXT", false},
      {"C/LINK", "C:\\BIN\\PKZIP.EXE -z -q- C:\\A.ZIP < IN.TXT", false},
      {"C/BIN", "COPY IN.TXT X.TXT", true},
      {"C/BIN", "C:\\BIN\\PKZIP.EXE x | more", true},
      {"C/BIN", "C:\\BIN\\PKZIP.EXE x < MISSING.TXT", true},
      {"C/BIN", "C:\\BIN\\NONE.EXE x", true},
      {"C/REC", "C:\\BIN\\PKZIP.EXE -z -q- C:\\A.ZIP < IN.TXT", true},
      // D: is in D:\SUB here and in its root in a command processor: the command processor decides.
      {"C/BIN", "C:\\BIN\\PKZIP.EXE -z -q- C:\\A.ZIP < D:IN.TXT", true},
      {"C/BIN", "C:\\BIN\\PKZIP.EXE -z -q- C:\\A.ZIP < D:\\IN.TXT", false},
      // E:'s root is C:\SUB, where this program stands on C: a command processor would be on E:.
      {"C/BIN", "C:\\BIN\\PKZIP.EXE -z -q- C:\\A.ZIP < \\IN.TXT", true, "C:\\SUB"},
      {"C/BIN", "C:\\BIN\\PKZIP.EXE -z -q- C:\\A.ZIP < \\IN.TXT", false, "C:\\"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comspec + ": " + row.line);
    harness::Sandbox sb;
    sb.Drive('C');
    sb.Drive('D');
    sb.WriteFile("D/IN.TXT", "the comment\r\n");
    sb.WriteFile("D/SUB/IN.TXT", "another comment\r\n");
    sb.WriteFile("C/SUB/IN.TXT", "a third comment\r\n");
    sb.Install("C/BIN", {"shell_line_runner"});
    sb.InstallRecorder("C/BIN", "pkzip");
    sb.WriteFile("C/IN.TXT", "the comment\r\n");
    if (row.comspec == "C/LINK") {
      sb.InstallRecorder("C/BIN", "command");
      sb.MakeDir("C/LINK");
      fs::create_hard_link(sb.Path("C/BIN/command"), sb.Path("C/LINK/command"));
    } else {
      sb.InstallRecorder(row.comspec, "command");
    }
    std::string comspec = "C:\\" + row.comspec.substr(2) + "\\COMMAND.COM";
    const harness::RunResult run = RunIn(sb, "C/BIN/shell_line_runner", {"run", row.line},
                                         {{"COMSPEC", comspec}, {"MORVANE_RECORD_STDIN", "1"},
                                          {"LINE_RUNNER_DIRS", "D:\\SUB;" + row.lastDir},
                                          {"MORVANE_DRIVES", sb.DrivesValue() + ";E=" + sb.Path("C/SUB")}});
    EXPECT_NE(run.screen.find("[status 0 word 0]"), std::string::npos) << run.screen;
    const std::vector<harness::RecordedCall> calls = harness::ReadRecord(sb.RecordPath());
    ASSERT_EQ(calls.size(), 1u) << run.screen;
    if (row.commandProcessorStarts) {
      EXPECT_EQ(calls[0].program, "command");
      EXPECT_EQ(calls[0].args, (std::vector<std::string>{"/C", row.line}));
    } else {
      EXPECT_EQ(calls[0].program, "pkzip");
      EXPECT_EQ(calls[0].args, (std::vector<std::string>{"-z", "-q-", "C:\\A.ZIP"}));
      EXPECT_EQ(calls[0].stdinBytes, "the comment\r\n");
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
    const harness::RunResult run = RunIn(*sb, "C/BIN/tagsmith", args, runEnv);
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
