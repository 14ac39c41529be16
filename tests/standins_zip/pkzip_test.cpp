// pkzip over libzip: -a (a new flat ZIP with dates and DOS attributes), -d (patterns, the empty ZIP,
// members and comment kept, atomic under failure and kill), -z (comment bytes exact) and -v (the
// listing LARKSPUR reads).
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "zip_files.h"

namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

const std::string kCp437Comment = "\r\n\r\n\xC9\xCD\xCD\xBB Home Computer \xBA\r\nsecond line";

class Pkzip : public ::testing::Test {
 protected:
  harness::Sandbox sb;
  std::string c = sb.Drive('C');
  std::string bin = sb.Install("C/BIN", {"pkzip", "pkunzip"});
  std::string arc = sb.MakeDir("C/ARC");

  harness::RunResult Zip(const std::vector<std::string>& args, const std::string& stdinBytes = "",
                         std::map<std::string, std::string> env = {}) {
    harness::RunOptions options;
    options.program = bin + "/pkzip";
    options.args = args;
    options.cwd = arc;
    options.stdinBytes = stdinBytes;
    options.env = env;
    return harness::Run(options);
  }

  harness::RunOptions Options(const std::vector<std::string>& args) {
    harness::RunOptions options;
    options.program = bin + "/pkzip";
    options.args = args;
    options.cwd = arc;
    return options;
  }

  // True when unzip tests the archive sound (an empty ZIP file gives its warning only).
  static bool UnzipReads(const std::string& path) {
    std::string output;
    const int code = harness::Shell("unzip -tqq '" + path + "' 2>&1", &output);
    return code == 0 || (code == 1 && output.find("zipfile is empty") != std::string::npos);
  }

  // The archive's folder holds nothing but the archive (no temporary file was left).
  void ExpectOnly(const std::string& name) {
    EXPECT_EQ(sb.List("C/ARC"), std::vector<std::string>{name});
  }
};

// ---- -a -------------------------------------------------------------------------------------------

TEST_F(Pkzip, AddKeepsDatesAndAttributesFlatWithoutRecursion) {
  sb.WriteFile("C/WORK/PLAIN.TXT", "plain text\r\n");
  sb.WriteFile("C/WORK/HIDDEN.SYS", std::string(5000, 'h'));
  sb.WriteFile("C/WORK/RO.DAT", "read only");
  sb.WriteFile("C/WORK/OLD.TXT", "older than DOS");
  sb.WriteFile("C/WORK/SUB/INNER.TXT", "not added: no recursion");
  harness::SetMtime(sb.Path("C/WORK/PLAIN.TXT"), 981173107, 500000000);  // 2001-02-03 04:05:07.5 UTC
  harness::SetMtime(sb.Path("C/WORK/HIDDEN.SYS"), 1262304000, 0);         // 2010-01-01 00:00:00 UTC
  harness::SetMtime(sb.Path("C/WORK/RO.DAT"), 1700000001, 0);
  harness::SetMtime(sb.Path("C/WORK/OLD.TXT"), 100000000, 0);             // 1973: DOS starts in 1980
  harness::SetDosAttrib(sb.Path("C/WORK/HIDDEN.SYS"), "0x26");
  harness::SetDosAttrib(sb.Path("C/WORK/PLAIN.TXT"), "0x0");
  chmod(sb.Path("C/WORK/RO.DAT").c_str(), 0444);

  // The caller's time zone plays no part: the extracting stand-ins wrote the DOS times as UTC.
  const harness::RunResult result =
      Zip({"-a", "-p-", "-r-", "-ex", "C:\\ARC\\NEW.zip", "\\WORK\\*.*"}, "", {{"TZ", "EST5EDT"}});
  ASSERT_EQ(result.exitCode, 0) << result.screen;
  ExpectOnly("NEW.zip");
  const std::string path = arc + "/NEW.zip";
  EXPECT_TRUE(UnzipReads(path));

  struct Expected {
    std::string name, contents;
    time_t mtime;
    uint32_t attr;
    uint16_t method;  // a few bytes of text do not shrink: stored
  };
  const std::vector<Expected> expected = {
      {"HIDDEN.SYS", std::string(5000, 'h'), 1262304000, 0x26, ZIP_CM_DEFLATE},
      {"OLD.TXT", "older than DOS", 315532800, 0x20, ZIP_CM_STORE},
      {"PLAIN.TXT", "plain text\r\n", 981173106, 0x00, ZIP_CM_STORE},  // DOS keeps even seconds
      {"RO.DAT", "read only", 1700000000, 0x21, ZIP_CM_STORE},
  };
  const std::vector<zipfiles::Member> members = zipfiles::ReadMembers(path);
  ASSERT_EQ(members.size(), expected.size()) << result.screen;
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(members[i].name, expected[i].name);
    EXPECT_EQ(members[i].contents, expected[i].contents);
    EXPECT_EQ(members[i].method, expected[i].method);
    uint16_t time = 0, date = 0;
    zipfiles::DosTimeOfUtc(expected[i].mtime, time, date);
    EXPECT_EQ(members[i].dosDate, date);
    EXPECT_EQ(members[i].dosTime, time);
    EXPECT_EQ(members[i].opsys, ZIP_OPSYS_DOS);
    EXPECT_EQ(members[i].attributes & 0xFF, expected[i].attr);
  }
}

// A symbolic link cannot go into the ZIP as a file: no ZIP is made, so the caller keeps the original.
TEST_F(Pkzip, AddRefusesAWorkDirectoryHoldingALink) {
  sb.WriteFile("C/WORK/PLAIN.TXT", "plain text\r\n");
  symlink("PLAIN.TXT", sb.Path("C/WORK/LINK.TXT").c_str());
  const harness::RunResult result = Zip({"-a", "-p-", "-r-", "-ex", "C:\\ARC\\NEW.zip", "\\WORK\\*.*"});
  EXPECT_EQ(result.exitCode, 18) << result.screen;
  EXPECT_TRUE(sb.List("C/ARC").empty());
}

TEST_F(Pkzip, AddTakesEveryCompressionOption) {
  sb.WriteFile("C/WORK/A.TXT", std::string(3000, 'a') + "end");
  int run = 0;
  for (const std::string option : {"-ex", "-EA", "-EB", "-ES", "-es"}) {
    const std::string name = "OUT" + std::to_string(++run) + ".ZIP";
    const harness::RunResult result = Zip({"-a", "-p-", "-r-", option, name, "C:\\WORK\\*.*"});
    EXPECT_EQ(result.exitCode, 0) << option << "\n" << result.screen;
    EXPECT_TRUE(UnzipReads(arc + "/" + name)) << option;
  }
}

// The DOS archiver would update an existing ZIP file; the stand-in only ever makes new ones, and a
// run that adds nothing makes none, so the caller never takes an empty or old file for its result.
TEST_F(Pkzip, AddRefusesAnExistingZipAndMakesNoneForNothing) {
  sb.WriteFile("C/WORK/A.TXT", "a");
  sb.WriteFile("C/ARC/OLD.ZIP", "old bytes");
  const harness::RunResult existing = Zip({"-a", "-p-", "-r-", "-ex", "OLD.ZIP", "\\WORK\\*.*"});
  EXPECT_NE(existing.exitCode, 0);
  EXPECT_EQ(sb.ReadFile("C/ARC/OLD.ZIP"), "old bytes");
  ExpectOnly("OLD.ZIP");

  sb.MakeDir("C/EMPTY");
  EXPECT_EQ(Zip({"-a", "-p-", "-r-", "-ex", "NEW.ZIP", "\\EMPTY\\*.*"}).exitCode, 12);
  EXPECT_EQ(Zip({"-a", "-p-", "-r-", "-ex", "NEW.ZIP", "\\NOSUCH\\*.*"}).exitCode, 12);
  ExpectOnly("OLD.ZIP");
}

// ---- -d -------------------------------------------------------------------------------------------

const Members kPruneMembers = {
    {"A.BAK", "backup a"},       {"b.bak", "backup b"},           {"README.TXT", "read me"},
    {"KEEP.TXT", "keep me"},     {"SUB/X.BAK", "backup in sub"},  {"SUB/ReadMe.txt", "sub read me"},
};

TEST_F(Pkzip, DeleteByPatterns) {
  struct Row {
    std::vector<std::string> patterns;
    std::vector<std::string> left;
  };
  const std::vector<Row> rows = {
      // A pattern without a path matches the last component of every member, in any case.
      {{"*.BAK"}, {"README.TXT", "KEEP.TXT", "SUB/ReadMe.txt"}},
      {{"readme.txt"}, {"A.BAK", "b.bak", "KEEP.TXT", "SUB/X.BAK"}},
      {{"*.BAK", "KEEP.TXT"}, {"README.TXT", "SUB/ReadMe.txt"}},
      // With a path it matches component by component.
      {{"SUB\\*.*"}, {"A.BAK", "b.bak", "README.TXT", "KEEP.TXT"}},
      {{"sub/x.bak"}, {"A.BAK", "b.bak", "README.TXT", "KEEP.TXT", "SUB/ReadMe.txt"}},
      {{"?.BAK"}, {"README.TXT", "KEEP.TXT", "SUB/ReadMe.txt"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.patterns));
    const std::string path = arc + "/OLD.ZIP";
    zipfiles::MakeZip(path, kPruneMembers, kCp437Comment);
    const std::vector<zipfiles::Member> before = zipfiles::ReadMembers(path);
    std::vector<std::string> args = {"-d", "C:\\ARC\\OLD.ZIP"};
    args.insert(args.end(), row.patterns.begin(), row.patterns.end());
    const harness::RunResult result = Zip(args);
    EXPECT_EQ(result.exitCode, 0) << result.screen;
    EXPECT_EQ(zipfiles::Names(path), row.left);
    // The members left are the old ones as stored, and the comment is kept byte for byte.
    for (const zipfiles::Member& member : zipfiles::ReadMembers(path))
      for (const zipfiles::Member& old : before) {
        if (old.name == member.name) {
          EXPECT_EQ(member, old) << member.name;
        }
      }
    EXPECT_EQ(zipfiles::Comment(path), kCp437Comment);
    EXPECT_TRUE(UnzipReads(path));
    ExpectOnly("OLD.ZIP");
  }
}

TEST_F(Pkzip, DeleteNothingMatchedLeavesTheArchiveAlone) {
  const std::string path = arc + "/OLD.ZIP";
  zipfiles::MakeZip(path, kPruneMembers, kCp437Comment);
  const std::string before = zipfiles::Bytes(path);
  EXPECT_EQ(Zip({"-d", "OLD.ZIP", "*.EXE", "NOTHERE.TXT"}).exitCode, 12);
  EXPECT_EQ(zipfiles::Bytes(path), before);
  ExpectOnly("OLD.ZIP");
}

// Removing every member leaves an empty ZIP file (as the DOS archiver did), not no file.
TEST_F(Pkzip, DeletingEveryMemberLeavesAnEmptyZip) {
  const std::string path = arc + "/OLD.ZIP";
  zipfiles::MakeZip(path, {{"ONE.BAK", "1"}, {"TWO.BAK", "2"}}, kCp437Comment);
  const harness::RunResult result = Zip({"-d", "OLD.ZIP", "*.BAK"});
  EXPECT_EQ(result.exitCode, 0) << result.screen;
  ExpectOnly("OLD.ZIP");
  EXPECT_TRUE(zipfiles::Names(path).empty());
  EXPECT_EQ(zipfiles::Comment(path), kCp437Comment);
  EXPECT_TRUE(UnzipReads(path));
  std::string output;
  EXPECT_LE(harness::Shell("unzip -l '" + path + "' >/dev/null 2>&1"), 1);
}

// Members packed by the DOS archivers' old methods are copied as they are.
TEST_F(Pkzip, DeleteKeepsShrunkMembers) {
  const std::string fixture = harness::Fixture("zip/commons-compress_SHRUNK.ZIP");
  if (fixture.empty()) GTEST_SKIP() << "fixture zip/commons-compress_SHRUNK.ZIP absent";
  const std::string path = sb.WriteFile("C/ARC/SHRUNK.ZIP", zipfiles::Bytes(fixture));
  const std::vector<zipfiles::Member> before = zipfiles::ReadMembers(path);
  ASSERT_EQ(before.size(), 2u);
  ASSERT_EQ(before[1].method, 1);  // shrunk
  EXPECT_EQ(Zip({"-d", "SHRUNK.ZIP", before[0].name}).exitCode, 0);
  const std::vector<zipfiles::Member> after = zipfiles::ReadMembers(path);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0], before[1]);
  harness::RunOptions test;
  test.program = bin + "/pkunzip";
  test.args = {"-T", "SHRUNK.ZIP"};
  test.cwd = arc;
  EXPECT_EQ(harness::Run(test).exitCode, 0);
}

// Missing, read-only, damaged and bad parameters: each its errorlevel, nothing changed or left.
TEST_F(Pkzip, ArchivesThatCannotBeChanged) {
  zipfiles::MakeZip(arc + "/RO.ZIP", kPruneMembers);
  chmod((arc + "/RO.ZIP").c_str(), 0444);
  sb.WriteFile("C/ARC/TRUNC.ZIP", zipfiles::Bytes(arc + "/RO.ZIP").substr(0, 100));
  sb.WriteFile("C/ARC/TEXT.ZIP", "not a zip file\r\n");
  sb.WriteFile("C/ARC/EMPTY.ZIP", "");
  struct Row {
    std::vector<std::string> args;
    int code;
  };
  const std::vector<Row> rows = {
      {{"-d", "NOSUCH.ZIP", "*.BAK"}, 13},  {{"-z", "-q-", "NOSUCH.ZIP"}, 13}, {{"-v", "NOSUCH.ZIP"}, 13},
      {{"-d", "RO.ZIP", "*.BAK"}, 15},      {{"-z", "-q-", "RO.ZIP"}, 15},
      {{"-d", "TRUNC.ZIP", "*.BAK"}, 3},    {{"-z", "-q-", "TRUNC.ZIP"}, 3},   {{"-v", "TRUNC.ZIP"}, 3},
      {{"-d", "TEXT.ZIP", "*.BAK"}, 3},     {{"-d", "EMPTY.ZIP", "*.BAK"}, 3},
      {{}, 16}, {{"-x"}, 16}, {{"-d", "RO.ZIP"}, 16}, {{"-z", "RO.ZIP"}, 16}, {{"-v"}, 16},
      {{"-a", "-p-", "-r-", "-zz", "NEW.ZIP", "\\WORK\\*.*"}, 16}, {{"-a", "NEW.ZIP", "\\WORK\\*.*"}, 16},
  };
  std::map<std::string, std::string> before;
  for (const std::string& name : sb.List("C/ARC")) before[name] = sb.ReadFile("C/ARC/" + name);
  for (const Row& row : rows) {
    const harness::RunResult result = Zip(row.args, "new comment");
    EXPECT_EQ(result.exitCode, row.code) << testing::PrintToString(row.args) << "\n" << result.screen;
  }
  std::map<std::string, std::string> after;
  for (const std::string& name : sb.List("C/ARC")) after[name] = sb.ReadFile("C/ARC/" + name);
  EXPECT_EQ(after, before);
}

// A disk that takes no more bytes (a file size limit of 0, its signal ignored, so every write fails):
// each way of rewriting gives 14, and the old archive stays without a temporary file beside it.
TEST_F(Pkzip, DiskFullLeavesTheOldArchiveAndNoTemporaryFile) {
  const std::string path = arc + "/OLD.ZIP";
  zipfiles::MakeZip(path, kPruneMembers, kCp437Comment);
  const std::string before = zipfiles::Bytes(path);
  for (const std::string args : {"-d OLD.ZIP '*.BAK'", "-d OLD.ZIP '*.*'", "-z -q- OLD.ZIP"}) {
    SCOPED_TRACE(args);
    std::string output;
    const int code = harness::Shell("cd '" + arc + "' && echo 'new comment' | MORVANE_DRIVES='" +
                                        sb.DrivesValue() + "' sh -c \"ulimit -f 0; trap '' XFSZ; exec '" +
                                        bin + "/pkzip' " + args + "\"",
                                    &output);
    EXPECT_EQ(code, 14) << output;
    EXPECT_TRUE(zipfiles::Bytes(path) == before);
    ExpectOnly("OLD.ZIP");
  }
}

// How many bytes the running program has written so far (0 when it cannot be read).
long long BytesWritten(pid_t pid) {
  std::string io;
  harness::Shell("cat /proc/" + std::to_string(pid) + "/io 2>/dev/null", &io);
  const size_t at = io.find("wchar:");
  return at == std::string::npos ? 0 : std::stoll(io.substr(at + 6));
}

// A rewrite stopped at any moment leaves the old archive and nothing beside it: a caught signal
// (Ctrl-C, SIGTERM, SIGHUP) drops the unfinished copy and ends the program by that signal; a SIGKILL
// cannot be caught, but the copy has no name until it is complete, so it goes with the process. The
// same holds for a new ZIP file of -a.
TEST_F(Pkzip, RewriteStoppedMidwayLeavesTheOldArchiveAndNoCopy) {
  const std::string stage = sb.MakeDir("C/STAGE");
  std::string output;
  ASSERT_EQ(harness::Shell("cd '" + stage + "' && for i in 1 2 3; do head -c 40000000 /dev/urandom > M$i.BIN; done && zip -q -0 '" +
                               arc + "/BIG.ZIP' M1.BIN M2.BIN M3.BIN",
                           &output),
            0)
      << output;
  const std::string path = arc + "/BIG.ZIP";
  const std::string before = zipfiles::Bytes(path);
  struct Row {
    std::vector<std::string> args;
    int signal;
  };
  const std::vector<Row> rows = {
      {{"-d", "BIG.ZIP", "M1.BIN"}, SIGINT},  {{"-d", "BIG.ZIP", "M1.BIN"}, SIGTERM},
      {{"-d", "BIG.ZIP", "M1.BIN"}, SIGHUP},  {{"-d", "BIG.ZIP", "M1.BIN"}, SIGKILL},
      {{"-z", "-q-", "BIG.ZIP"}, SIGINT},     {{"-z", "-q-", "BIG.ZIP"}, SIGKILL},
      // A new ZIP file of large files: nothing of it is left either.
      {{"-a", "-p-", "-r-", "-ES", "NEW.ZIP", "\\STAGE\\*.BIN"}, SIGTERM},
      {{"-a", "-p-", "-r-", "-ES", "NEW.ZIP", "\\STAGE\\*.BIN"}, SIGKILL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.args) + " signal " + std::to_string(row.signal));
    harness::RunOptions options = Options(row.args);
    options.stdinBytes = "new comment";
    harness::Running running = harness::Start(options);
    // Wait until a good part of the new copy is written, then stop the program.
    bool rewriting = false;
    for (int i = 0; i < 20000 && !rewriting; ++i) {
      rewriting = BytesWritten(running.pid) > 20000000;
      if (!rewriting) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    kill(running.pid, row.signal);
    const harness::RunResult result = harness::Finish(running);
    ASSERT_TRUE(rewriting) << "no rewrite seen\n" << result.screen;
    EXPECT_EQ(result.exitCode, 128 + row.signal) << result.screen;
    EXPECT_TRUE(zipfiles::Bytes(path) == before) << "the archive changed";
    ExpectOnly("BIG.ZIP");
  }
}

// ---- -z -------------------------------------------------------------------------------------------

TEST_F(Pkzip, CommentIsStandardInputExactly) {
  const std::vector<std::string> comments = {
      "\r\n\r\nHome Computer\r\n",  // TAGSMITH's form: two empty lines first
      kCp437Comment,
      "no line end",
      "",
      std::string(65535, 'x'),
  };
  const std::string path = arc + "/C.ZIP";
  zipfiles::MakeZip(path, kPruneMembers, "old comment");
  const std::vector<zipfiles::Member> members = zipfiles::ReadMembers(path);
  for (const std::string& comment : comments) {
    SCOPED_TRACE(comment.substr(0, 20));
    const harness::RunResult result = Zip({"-z", "-q-", "C.ZIP"}, comment);
    EXPECT_EQ(result.exitCode, 0) << result.screen;
    EXPECT_TRUE(zipfiles::Comment(path) == comment);
    EXPECT_EQ(zipfiles::ReadMembers(path), members);
    EXPECT_TRUE(UnzipReads(path));
    ExpectOnly("C.ZIP");
  }
  // One byte more than a ZIP comment holds: refused, the archive as it was.
  const std::string before = zipfiles::Bytes(path);
  EXPECT_EQ(Zip({"-z", "-q-", "C.ZIP"}, std::string(65536, 'y')).exitCode, 16);
  EXPECT_TRUE(zipfiles::Bytes(path) == before);
  ExpectOnly("C.ZIP");
}

TEST_F(Pkzip, CommentOnAnEmptyZip) {
  const std::string path = sb.WriteFile("C/ARC/E.ZIP", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  EXPECT_EQ(Zip({"-z", "-q-", "E.ZIP"}, "\r\n\r\nempty\r\n").exitCode, 0);
  EXPECT_EQ(zipfiles::Comment(path), "\r\n\r\nempty\r\n");
  EXPECT_TRUE(zipfiles::Names(path).empty());
  EXPECT_TRUE(UnzipReads(path));
}

// ---- -v -------------------------------------------------------------------------------------------

// LARKSPUR skips six lines, shows the lines up to the first that holds a column title, and stops.
TEST_F(Pkzip, ListingHasSixHeadingLinesThenTheCommentThenTheTitles) {
  const std::vector<std::string> titles = {"Length", "Method", "Size", "Ratio", "Date"};
  const auto hasTitle = [&](const std::string& line) {
    for (const std::string& title : titles)
      if (line.find(title) != std::string::npos) return true;
    return false;
  };
  struct Row {
    std::string comment;
    std::vector<std::string> lines;
  };
  const std::vector<Row> rows = {
      {"\r\n\r\nLine one\r\nLine two", {"", "", "Line one", "Line two"}},
      {"lf only\nsecond\n", {"lf only", "second"}},
      {"", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    zipfiles::MakeZip(arc + "/L.ZIP", {{"FIRST.TXT", "1111"}, {"SECOND.DAT", std::string(900, 's')}}, row.comment);
    const harness::RunResult result = Zip({"-v", "L.ZIP"});
    EXPECT_EQ(result.exitCode, 0) << result.screen;
    const std::vector<std::string> lines = result.Lines();
    ASSERT_GE(lines.size(), 6 + row.lines.size() + 3) << result.screen;
    for (size_t i = 0; i < 6; ++i) EXPECT_FALSE(hasTitle(lines[i])) << lines[i];
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 6, lines.begin() + 6 + long(row.lines.size())), row.lines);
    const std::string& title = lines[6 + row.lines.size()];
    for (const std::string& word : titles) EXPECT_NE(title.find(word), std::string::npos) << title;
    EXPECT_NE(result.screen.find("FIRST.TXT"), std::string::npos);
    EXPECT_NE(result.screen.find("SECOND.DAT"), std::string::npos);
  }
}

}  // namespace
