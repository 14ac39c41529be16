// The command processor over the built `command`: names holding blanks, quotes, "<", ">" and "|" reach
// the started program as one argument each; the error-log merge through a second command processor;
// COPY's modes, sources and destinations; redirections; the program start and its exit code.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archivers.h"
#include "harness.h"

namespace {

const std::string kCopied = "        1 file(s) copied";
const std::string kNoneCopied = "        0 file(s) copied";
const std::string kNoPipes = "Pipes are not offered: the line holds an unquoted |";
// Every character the quoting rule guards against, in one name.
const std::string kOddName = "a b\"c<d>e|f.zip";

using Files = std::map<std::string, std::optional<std::string>>;  // name -> bytes, nullopt: absent

// A sandbox with drive C: the command processor and the recording stand-in (as PKUNZIP) in C:\BIN.
class Shell : public ::testing::Test {
 protected:
  harness::Sandbox sb;
  std::string c = sb.Drive('C');

  void SetUp() override {
    sb.Install("C/BIN", {"command"});
    sb.InstallRecorder("C/BIN", "pkunzip");
  }

  // Runs C:\BIN\command with the arguments, in the host folder relative to the sandbox (C:\ by default).
  harness::RunResult Command(const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env = {},
                             const std::string& cwd = "C") {
    harness::RunOptions options;
    options.program = sb.Path("C/BIN/command");
    options.args = args;
    options.cwd = sb.Path(cwd);
    options.env = env;
    return harness::Run(options);
  }
  // "command /C LINE".
  harness::RunResult Line(const std::string& line, const std::map<std::string, std::string>& env = {},
                          const std::string& cwd = "C") {
    return Command({"/C", line}, env, cwd);
  }
  std::vector<harness::RecordedCall> TakeCalls() {
    auto calls = harness::ReadRecord(sb.RecordPath());
    std::remove(sb.RecordPath().c_str());
    return calls;
  }
  void ExpectFiles(const std::string& dir, const Files& files) {
    for (const auto& [name, bytes] : files) {
      SCOPED_TRACE(dir + "/" + name);
      EXPECT_EQ(sb.Exists(dir + "/" + name), bytes.has_value());
      if (bytes) {
        EXPECT_EQ(sb.ReadFile(dir + "/" + name), *bytes);
      }
    }
  }
};

// ---- Quoting --------------------------------------------------------------------------------------

// Each archiver line, built for an archive whose name holds a blank, '"', '<', '>' and '|' and for a
// program path with a blank, arrives as exactly the intended arguments, and only the intended files
// (the redirected list) appear.
TEST_F(Shell, OddNamesInArchiverLinesStayOneArgument) {
  sb.InstallRecorder("C/MY BIN", "pkzip");
  const std::string pk = "C:\\MY BIN\\PKZIP.EXE", archive = "C:\\" + kOddName;
  const std::string commentName = "comment \"1\" <x>.$$$", listName = "list |y| >z.$$$";
  sb.WriteFile("C/" + kOddName, "PK");
  sb.WriteFile("C/" + commentName, "hi\r\n");
  struct Case {
    const char* what;
    std::string line;
    std::vector<std::string> args;
    std::string stdinBytes;
    std::vector<std::string> created;
  };
  const std::vector<Case> cases = {
      {"tester", archivers::TesterLine(pk, archive), {"-T", archive}, "", {}},
      {"comment", archivers::PkzipCommentLine(pk, archive, "\\" + commentName),
       {"-z", "-q-", archive}, "hi\r\n", {}},
      {"list", archivers::PkzipListLine(pk, archive, "\\" + listName), {"-v", archive}, "", {listName}},
      {"delete",
       archivers::PkzipDeleteLine(pk, archive, "  " + archivers::MemberWord("x y") + " " +
                                                   archivers::MemberWord("q\"<>|") + " " +
                                                   archivers::MemberWord("*.BAK")),
       {"-d", archive, "x y", "q\"<>|", "*.BAK"}, "", {}},
      {"add", archivers::PkzipAddLine(pk, "-ex", archive, "w >d"),
       {"-a", "-p-", "-r-", "-ex", archive, "\\w >d\\*.*"}, "", {}},
      {"unpak", archivers::PkunpakLine(pk, archive), {"-r", archive, "*.*"}, "", {}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    const auto before = sb.List("C");
    const auto run = Line(row.line, {{"MORVANE_RECORD_STDIN", "1"}});
    EXPECT_EQ(run.exitCode, 0) << run.screen;
    const auto calls = TakeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].program, "pkzip");
    EXPECT_EQ(calls[0].args, row.args);
    EXPECT_EQ(calls[0].stdinBytes, row.stdinBytes);
    std::set<std::string> expected(before.begin(), before.end());
    expected.insert(row.created.begin(), row.created.end());
    const auto after = sb.List("C");
    EXPECT_EQ(std::set<std::string>(after.begin(), after.end()), expected);
  }
}

// Every line is the DOS one, blank for blank (trailing blanks included), for names DOS could hold.
TEST(ArchiverLines, AreTheDosLinesBlankForBlank) {
  const std::string a = "C:\\ARC\\OLD.ARC";
  const struct {
    std::string built, expected;
  } cases[] = {
      {archivers::PkzipAddLine("C:\\PKZIP.EXE", "-ex", "C:\\ARC\\OLD.ZIP", "FERRY.$$$"),
       "C:\\PKZIP.EXE -a -p- -r- -ex C:\\ARC\\OLD.ZIP \\FERRY.$$$\\*.*"},
      {archivers::PkzipDeleteLine("PKZIP.EXE", "C:\\A.ZIP", "  *.BAK X.TXT"), "PKZIP.EXE -d C:\\A.ZIP   *.BAK X.TXT"},
      {archivers::PkzipCommentLine("PKZIP.EXE", "C:\\A.ZIP", "\\comment.$$$"),
       "PKZIP.EXE -z -q- C:\\A.ZIP < \\comment.$$$"},
      {archivers::PkzipListLine("pkzip.exe", "A.ZIP", "\\comment4.$$$"), "pkzip.exe -v A.ZIP > \\comment4.$$$"},
      {archivers::TesterLine("PKUNZIP.EXE", "C:\\A.ZIP"), "PKUNZIP.EXE -T C:\\A.ZIP"},
      {archivers::PkunpakLine("pkunpak.exe", a), "pkunpak.exe -r " + a + " *.* "},
      {archivers::LharcLine("lharc.exe", a), "lharc.exe e /c /m " + a + " *.*"},
      {archivers::PakLine("pak.exe", a), "pak.exe e /WA " + a + " *.* "},
      {archivers::ZooLine("zoo.exe", a), "zoo.exe eO " + a + " *.* "},
      {archivers::DwcLine("dwc.exe", a), "dwc.exe ew " + a},
      {archivers::MergeLogLine("C:\\COMMAND.COM", "C:\\UTIL", "D:\\"),
       "C:\\COMMAND.COM /C COPY C:\\UTIL\\pkerrors.log+D:\\pkerrors.log C:\\UTIL > nul /B"},
      // A program directory in a root: the drive alone would name its current directory.
      {archivers::MergeLogLine("C:\\COMMAND.COM", "C:", "C:\\"),
       "C:\\COMMAND.COM /C COPY C:\\pkerrors.log+C:\\pkerrors.log C:\\ > nul /B"},
      {archivers::CopyCommentLine("C:\\COMMAND.COM", "C:\\NOTE.TXT"),
       "C:\\COMMAND.COM /C COPY C:\\NOTE.TXT \\comment.$$$ > nul /B"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.built, c.expected);
}

// Several arguments after /C are tokens: each is quoted when it must be, so "<", ">" and "|" in them
// are ordinary characters.
TEST_F(Shell, SeveralArgumentsAfterSlashCAreTokens) {
  const auto run = Command({"/C", "C:\\BIN\\PKUNZIP.EXE", "a b", ">x", "|", "say \"hi\""});
  EXPECT_EQ(run.exitCode, 0) << run.screen;
  const auto calls = TakeCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"a b", ">x", "|", "say \"hi\""}));
  EXPECT_FALSE(sb.Exists("C/x"));
}

// ---- The error-log merge --------------------------------------------------------------------------

// The merge line runs a second command processor: the outer one applies "> nul", the inner one runs
// the COPY. The run's lines end up after the merged log's, which is created when missing; nothing
// reaches the screen.
TEST_F(Shell, MergeLineAppendsTheRunLogSilently) {
  sb.Drive('D');
  const std::string oldLine = "ERROR IN FILE - C:\\ARC\\OLD.ZIP\r\n";
  const std::string newLine = "ERROR IN FILE - D:\\ARC\\NEW.ZIP\r\n";
  // The DOS line itself, with COMMAND.COM found through PATH.
  const std::string literal =
      "COMMAND.COM /C COPY C:\\UTIL\\pkerrors.log+D:\\pkerrors.log C:\\UTIL > nul /B";
  EXPECT_EQ(archivers::MergeLogLine("COMMAND.COM", "C:\\UTIL", "D:\\"), literal);
  struct Case {
    const char* what;
    std::string dir;         // ProgramDir's folder relative to the sandbox
    std::string programDir;  // as the programs name it
    std::string startRoot;
    std::string mergedName;  // the merged log's host name
    std::optional<std::string> merged;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"appended", "C/UTIL", "C:\\UTIL", "D:\\", "pkerrors.log", oldLine, oldLine + newLine},
      {"created when missing", "C/NEW", "C:\\NEW", "D:\\", "pkerrors.log", std::nullopt, newLine},
      {"upper-case merged log", "C/CASE", "C:\\CASE", "D:\\", "PKERRORS.LOG", oldLine, oldLine + newLine},
      {"blank in the directory", "C/MY UTIL", "C:\\MY UTIL", "D:\\", "pkerrors.log", oldLine,
       oldLine + newLine},
      {"plus in the directory", "C/A+B", "C:\\A+B", "D:\\", "pkerrors.log", oldLine, oldLine + newLine},
      // The run's log is the merged log: it stays as it is, nothing doubled or lost.
      {"one file", "C", "C:", "C:\\", "pkerrors.log", newLine, newLine},
  };
  sb.MakeDir("C/WORK");
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    sb.Install(row.dir, {"command"});
    if (row.merged) sb.WriteFile(row.dir + "/" + row.mergedName, *row.merged);
    if (row.startRoot == "D:\\") sb.WriteFile("D/pkerrors.log", newLine);
    const bool viaPath = std::string(row.what) == "appended";
    const std::string line =
        viaPath ? literal
                : archivers::MergeLogLine(row.programDir + "\\COMMAND.COM", row.programDir, row.startRoot);
    std::map<std::string, std::string> env;
    if (viaPath) env["PATH"] = sb.Path(row.dir) + ":/usr/bin:/bin";
    const auto run = Line(line, env, "C/WORK");  // StartDir, as ExitCleanup leaves it
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.screen, "");
    EXPECT_TRUE(sb.List("C/WORK").empty());
    EXPECT_EQ(sb.ReadFile(row.dir + "/" + row.mergedName), row.expected);
    const auto names = sb.List(row.dir);
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& n) { return n == "pkerrors.log" || n == "PKERRORS.LOG"; }),
              1);
  }
}

// TAGSMITH's comment copy through a second command processor: an exact copy, silently.
TEST_F(Shell, CommentCopyLineCopiesExactly) {
  sb.Install("C/UTIL", {"command"});
  const std::string bytes = "line one\r\n\x1A after\r\n";
  sb.WriteFile("C/TEXT/my note+1.txt", bytes);
  const auto run = Line(archivers::CopyCommentLine("C:\\UTIL\\COMMAND.COM", "C:\\TEXT\\my note+1.txt"));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.screen, "");
  EXPECT_EQ(sb.ReadFile("C/comment.$$$"), bytes);
}

// ---- COPY -----------------------------------------------------------------------------------------

// Every row runs in a folder of its own that starts with the same files: a (a Ctrl-Z inside), b,
// "s p", "p+q", a read-only ro, SUB\e and the empty folder DIR.
TEST_F(Shell, CopyTable) {
  const Files base = {{"a", std::string("x\x1Ay")}, {"b", "z"},   {"s p", "1"},
                      {"p+q", "2"},                  {"ro", "keep"}, {"SUB/e", "e\r\n"}};
  struct Case {
    const char* what;
    std::string line;
    int exitCode;
    std::vector<std::string> screen;
    Files after;
    std::vector<std::string> created;  // new names in the folder
  };
  const std::string z = "\x1A";
  const std::vector<Case> cases = {
      {"binary concatenation keeps every byte", "COPY /B a+b c", 0, {kCopied}, {{"c", "x" + z + "yz"}}, {"c"}},
      {"ASCII concatenation: each source up to Ctrl-Z, one at the end", "COPY a+b c", 0, {kCopied},
       {{"c", "xz" + z}}, {"c"}},
      {"/B after the destination leaves the sources ASCII", "COPY a+b c /B", 0, {kCopied}, {{"c", "xz"}}, {"c"}},
      {"a single copy is binary", "COPY a c", 0, {kCopied}, {{"c", "x" + z + "y"}}, {"c"}},
      {"/A makes a single copy ASCII", "COPY /A a c", 0, {kCopied}, {{"c", "x" + z}}, {"c"}},
      {"a missing first source is left out", "COPY /B none+b c", 0, {kCopied}, {{"c", "z"}}, {"c"}},
      {"without a destination the first source is appended to", "COPY /B a+b", 0, {kCopied},
       {{"a", "x" + z + "yz"}}, {}},
      {"an ASCII append goes on from the first Ctrl-Z", "COPY a+b", 0, {kCopied}, {{"a", "xz" + z}}, {}},
      {"a directory takes the first source's name", "COPY a+b DIR /B", 0, {kCopied}, {{"DIR/a", "xz"}}, {}},
      {"a trailing backslash names a directory", "COPY a DIR\\", 0, {kCopied}, {{"DIR/a", "x" + z + "y"}}, {}},
      {"quoted names keep blanks and plus", "COPY /B \"s p\"+\"p+q\" \"o u t\"", 0, {kCopied},
       {{"o u t", "12"}}, {"o u t"}},
      {"no destination copies into the current directory", "COPY SUB\\e", 0, {kCopied}, {{"e", "e\r\n"}}, {"e"}},
      {"names match without regard to case", "COPY /B A+B C", 0, {kCopied}, {{"C", "x" + z + "yz"}}, {"C"}},
      {"NUL as destination", "COPY a NUL", 0, {kCopied}, {}, {}},
      {"a missing single source", "COPY none c", 1, {"File not found - none", kNoneCopied}, {{"c", std::nullopt}}, {}},
      {"every source missing", "COPY none+nix c", 1, {"File not found - none", kNoneCopied}, {{"c", std::nullopt}}, {}},
      {"a file onto itself", "COPY a A", 1, {"File cannot be copied onto itself", kNoneCopied},
       {{"a", "x" + z + "y"}}, {}},
      // DOS would empty a first and lose its bytes; the copy is refused before anything is touched.
      {"a later source that is the destination", "COPY b+a a", 1,
       {"File cannot be copied onto itself", kNoneCopied}, {{"a", "x" + z + "y"}, {"b", "z"}}, {}},
      {"a read-only destination", "COPY b ro", 1, {"Access denied", kNoneCopied}, {{"ro", "keep"}}, {}},
      {"an unmapped drive", "COPY a Q:\\x", 1, {"Invalid drive - Q:\\x", kNoneCopied}, {}, {}},
      {"no parameters", "COPY", 1, {"Required parameter missing", kNoneCopied}, {}, {}},
      {"two destinations", "COPY a b c", 1, {"Too many parameters", kNoneCopied}, {{"c", std::nullopt}}, {}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& row = cases[i];
    SCOPED_TRACE(row.what);
    const std::string dir = "C/R" + std::to_string(i);
    for (const auto& [name, bytes] : base) sb.WriteFile(dir + "/" + name, *bytes);
    sb.MakeDir(dir + "/DIR");
    chmod(sb.Path(dir + "/ro").c_str(), 0444);
    const auto before = sb.List(dir);
    const auto run = Line(row.line, {}, dir);
    EXPECT_EQ(run.exitCode, row.exitCode);
    EXPECT_EQ(run.Lines(), row.screen);
    ExpectFiles(dir, row.after);
    std::set<std::string> expected(before.begin(), before.end());
    expected.insert(row.created.begin(), row.created.end());
    const auto after = sb.List(dir);
    EXPECT_EQ(std::set<std::string>(after.begin(), after.end()), expected);
  }
}

// A single copy keeps the source's date and time, as DOS does.
TEST_F(Shell, SingleCopyKeepsTheDate) {
  const std::string a = sb.WriteFile("C/a", "text");
  harness::SetMtime(a, 600000000, 123456789);
  ASSERT_EQ(Line("COPY a b").exitCode, 0);
  const auto stat = harness::Stat(sb.Path("C/b"));
  EXPECT_EQ(stat.mtimeSec, 600000000);
  EXPECT_EQ(stat.mtimeNsec, 123456789);
}

// ---- Redirections ---------------------------------------------------------------------------------

// Output redirections over COPY's own line: ">" replaces, ">>" appends, attached or not, quoted
// names; NUL in any case, with an extension, a colon or a directory, swallows it and makes no file.
TEST_F(Shell, OutputRedirections) {
  struct Case {
    const char* what;
    std::string line;
    std::string screen;
    Files after;
    std::vector<std::string> created;
  };
  const std::vector<Case> cases = {
      {"> replaces", "COPY a b > out", "", {{"out", kCopied + "\n"}}, {"b", "out"}},
      {">> appends, attached", "COPY a b>>out", "", {{"out", "first\n" + kCopied + "\n"}}, {"b"}},
      {"a quoted name", "COPY a b >\"o >u|t\"", "", {{"o >u|t", kCopied + "\n"}}, {"b", "o >u|t"}},
      {"the redirection first", "> out COPY a b", "", {{"out", kCopied + "\n"}}, {"b", "out"}},
      {"nul", "COPY a b >nul", "", {}, {"b"}},
      {"NUL.TXT", "COPY a b > NUL.TXT", "", {}, {"b"}},
      {"a directory's nul:", "COPY a b > SUB\\Nul:", "", {}, {"b"}},
      {"a quoted > is a name", "COPY a \">b\"", kCopied + "\n", {{">b", "x"}}, {">b"}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& row = cases[i];
    SCOPED_TRACE(row.what);
    const std::string dir = "C/O" + std::to_string(i);
    sb.WriteFile(dir + "/a", "x");
    sb.WriteFile(dir + "/out", "first\n");
    sb.MakeDir(dir + "/SUB");
    const auto before = sb.List(dir);
    const auto run = Line(row.line, {}, dir);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.screen, row.screen);
    ExpectFiles(dir, row.after);
    std::set<std::string> expected(before.begin(), before.end());
    expected.insert(row.created.begin(), row.created.end());
    const auto after = sb.List(dir);
    EXPECT_EQ(std::set<std::string>(after.begin(), after.end()), expected);
    EXPECT_TRUE(sb.List(dir + "/SUB").empty());
  }
}

// Input redirection and the refusals: "<" feeds the program, quoted "<", ">" and "|" are ordinary,
// an unquoted "|", a missing input file and a redirection without a name stop before anything runs.
TEST_F(Shell, InputRedirectionAndRefusals) {
  sb.WriteFile("C/in.txt", "comment\r\n");
  struct Case {
    const char* what;
    std::string line;
    int exitCode;
    std::string screen;
    std::optional<std::vector<std::string>> args;  // nullopt: the program did not run
    std::string stdinBytes;
  };
  const std::string pk = "C:\\BIN\\PKUNZIP.EXE";
  const std::vector<Case> cases = {
      {"< feeds standard input", pk + " <in.txt -T x", 0, "", std::vector<std::string>{"-T", "x"}, "comment\r\n"},
      {"< NUL is empty", pk + " -T x < nul", 0, "", std::vector<std::string>{"-T", "x"}, ""},
      {"quoted specials are ordinary", pk + " \"a>b\" \"<c\" \"|\" \"\"\"\"", 0, "",
       std::vector<std::string>{"a>b", "<c", "|", "\""}, ""},
      {"an unquoted | is refused", pk + " -T x | more", 1, kNoPipes + "\n", std::nullopt, ""},
      {"an attached | is refused", "COPY in.txt out|more", 1, kNoPipes + "\n", std::nullopt, ""},
      {"a missing input file", pk + " < none.txt", 1, "File not found - none.txt\n", std::nullopt, ""},
      {"a redirection without a name", pk + " -T x >", 1,
       "Syntax error: a redirection without a file name\n", std::nullopt, ""},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    const auto before = sb.List("C");
    const auto run = Line(row.line, {{"MORVANE_RECORD_STDIN", "1"}});
    EXPECT_EQ(run.exitCode, row.exitCode);
    EXPECT_EQ(run.screen, row.screen);
    const auto calls = TakeCalls();
    if (row.args) {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].args, *row.args);
      EXPECT_EQ(calls[0].stdinBytes, row.stdinBytes);
    } else {
      EXPECT_TRUE(calls.empty());
    }
    EXPECT_EQ(sb.List("C"), before);
  }
}

// ---- Starting programs ----------------------------------------------------------------------------

// The exit code is the program's; an end by a signal is passed on as the same kind of end; a bare
// name is searched in the current directory and then PATH; a program that is not there is a message.
TEST_F(Shell, ProgramStartAndExitCode) {
  const std::string withBin = sb.Path("C/BIN") + ":/usr/bin:/bin";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int exitCode;
    std::string screen;
    size_t calls;
    std::string cwd = "C";
  };
  const std::vector<Case> cases = {
      {"exit code passed on", {"/C", "C:\\BIN\\PKUNZIP.EXE -T x"}, {{"MORVANE_RECORD_EXITS", "3"}}, 3, "", 1},
      {"through a second command processor", {"/C", "C:\\BIN\\COMMAND.COM /C C:\\BIN\\PKUNZIP.EXE -T x"},
       {{"MORVANE_RECORD_EXITS", "7"}}, 7, "", 1},
      {"ended by SIGINT", {"/C", "C:\\BIN\\PKUNZIP.EXE"}, {{"MORVANE_RECORD_SIGNAL", "2"}}, 128 + 2, "", 1},
      {"ended by SIGTERM", {"/C", "C:\\BIN\\PKUNZIP.EXE"}, {{"MORVANE_RECORD_SIGNAL", "15"}}, 128 + 15, "", 1},
      {"a bare name in the current directory", {"/C", "pkunzip -T x"}, {}, 0, "", 1, "C/BIN"},
      {"a relative path", {"/C", "BIN\\pkunzip -T x"}, {}, 0, "", 1},
      {"a bare name through PATH", {"/C", "PKUNZIP.EXE -T x"}, {{"PATH", withBin}}, 0, "", 1},
      {"a bare name not on PATH", {"/C", "PKUNZIP.EXE -T x"}, {}, 1, "Bad command or file name\n", 0},
      {"a missing directory", {"/C", "C:\\NONE\\PKUNZIP.EXE"}, {}, 1, "Bad command or file name\n", 0},
      {"an empty line", {"/C"}, {}, 0, "", 0},
      {"only a redirection makes the file", {"/C", "> made.txt"}, {}, 0, "", 0},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    const auto run = Command(row.args, row.env, row.cwd);
    EXPECT_EQ(run.exitCode, row.exitCode);
    EXPECT_EQ(run.screen, row.screen);
    EXPECT_EQ(TakeCalls().size(), row.calls);
  }
  EXPECT_EQ(sb.ReadFile("C/made.txt"), "");
  EXPECT_TRUE(sb.Exists("C/made.txt"));
  const auto usage = Command({});
  EXPECT_EQ(usage.exitCode, 1);
  EXPECT_NE(usage.screen.find("Usage: command /C LINE"), std::string::npos);
}

// A Ctrl-C reaches the whole group. The command processor has become its program, so the program
// finishes its work as it chooses, and its own end is the end the caller sees: by SIGINT when it
// died of it, its exit code when it outlived the break (the caller got the Ctrl-C itself). The caller
// thus never goes on while the archiver is still at work.
TEST_F(Shell, CtrlCEndsAsTheProgramEnds) {
  const std::string script = sb.WriteFile(
      "C/BIN/slow", "#!/bin/sh\ntrap 'sleep 0.3; echo done > " + sb.Path("C/done.txt") +
                        "; [ \"$1\" = die ] && { trap - INT; kill -INT $$; }; exit 0' INT\n"
                        "echo running\nexec >/dev/null 2>&1\nwhile :; do sleep 0.05; done\n");
  chmod(script.c_str(), 0755);
  const struct {
    const char* how;
    int exitCode;
  } cases[] = {{"die", 128 + SIGINT}, {"live", 0}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.how);
    std::remove(sb.Path("C/done.txt").c_str());
    harness::RunOptions options;
    options.program = sb.Path("C/BIN/command");
    options.args = {"/C", std::string("C:\\BIN\\slow ") + row.how};
    options.cwd = sb.Path("C");
    options.timeoutSeconds = 30;
    harness::Running running = harness::Start(options);
    std::string screen;
    for (int i = 0; i < 500 && screen.find("running") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      harness::Poll(running, screen);
    }
    ASSERT_NE(screen.find("running"), std::string::npos);
    kill(-running.pid, SIGINT);
    const harness::RunResult run = harness::Finish(running, screen);
    EXPECT_EQ(run.exitCode, row.exitCode) << run.screen;
    EXPECT_EQ(sb.ReadFile("C/done.txt"), "done\n");  // written before the processor ended
  }
}

// The command processor becomes the program of its line: the same process (so the same process id),
// with the line's redirections already on its descriptors, the default signal dispositions and an
// empty mask (SIGPIPE, which the processor itself ignores, included).
TEST_F(Shell, TheProcessorBecomesItsProgram) {
  const std::string script = sb.WriteFile(
      "C/BIN/who", "#!/bin/sh\necho \"$$ $PPID\" > " + sb.Path("C/pid.txt") +
                       "\nread line; echo \"got $line\"; echo err >&2\n"
                       "[ \"$1\" = pipe ] && kill -PIPE $$\nexit 6\n");
  chmod(script.c_str(), 0755);
  sb.WriteFile("C/in.txt", "input\n");
  harness::RunOptions options;
  options.program = sb.Path("C/BIN/command");
  options.args = {"/C", "C:\\BIN\\who <in.txt >> out.txt"};
  options.cwd = sb.Path("C");
  harness::Running running = harness::Start(options);
  const pid_t commandPid = running.pid;
  const harness::RunResult run = harness::Finish(running);
  EXPECT_EQ(run.exitCode, 6);
  const std::string pids = sb.ReadFile("C/pid.txt");
  EXPECT_EQ(pids.substr(0, pids.find(' ')), std::to_string(commandPid));  // no process in between
  EXPECT_EQ(sb.ReadFile("C/out.txt"), "got input\n");
  EXPECT_EQ(run.screen, "err\n");
  // The signals the processor handles or ignores are at their defaults, and none is blocked: seen by
  // grep itself, started by the line, in its own status (Z: is the host's /).
  const harness::RunResult status = Line("Z:\\bin\\grep -E \"^(SigIgn|SigBlk)\" /proc/self/status");
  auto mask = [&](const std::string& field) {
    const size_t at = status.screen.find(field + ":\t");
    return at == std::string::npos ? ~0ull : std::stoull(status.screen.substr(at + field.size() + 2, 16), nullptr, 16);
  };
  unsigned long long handled = 0;
  for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) handled |= 1ull << (signo - 1);
  EXPECT_EQ(mask("SigIgn") & handled, 0u) << status.screen;
  EXPECT_EQ(mask("SigBlk"), 0u) << status.screen;
  const auto piped = Line("C:\\BIN\\who pipe <in.txt >nul");
  EXPECT_EQ(piped.exitCode, 128 + SIGPIPE) << piped.screen;
}

}  // namespace
