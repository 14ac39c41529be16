// pkzip -a -p -r: a new ZIP of a directory's whole tree, with relative paths, an entry for every
// folder (empty ones included) and symbolic links stored as links, never followed.
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "zip_files.h"

namespace fs = std::filesystem;

namespace {

class PkzipTree : public ::testing::Test {
 protected:
  harness::Sandbox sb;
  std::string c = sb.Drive('C');
  std::string bin = sb.Install("C/BIN", {"pkzip", "pkzip-libzip"});
  std::string arc = sb.MakeDir("C/ARC");

  harness::RunResult Zip(const std::vector<std::string>& args) {
    harness::RunOptions options;
    options.program = bin + "/pkzip";
    options.args = args;
    options.cwd = arc;
    options.env = {{"TZ", "EST5EDT"}};  // plays no part: entries are dated in UTC
    return harness::Run(options);
  }
};

// A tree with a folder in a folder, an empty folder, a read-only folder, a hidden file, a link inside
// the tree and one to a large file outside it: every entry in the directory search's order, each
// folder before its contents; folders and links as a Unix archiver writes them, files as today; a link's
// data is its target text, so the file outside is not read. unzip tests it sound, lists the same kinds
// and gives back the same tree.
TEST_F(PkzipTree, AddTreeKeepsFoldersAndLinksAsLinks) {
  sb.WriteFile("C/WORK/SUB/DEEP/INNER.TXT", "inner\r\n");
  sb.WriteFile("C/WORK/TOP.TXT", "top\r\n");
  sb.WriteFile("C/WORK/.HIDDEN", "dot file\r\n");
  sb.MakeDir("C/WORK/EMPTY");
  sb.WriteFile("C/WORK/RO/KEPT.TXT", "kept\r\n");
  const std::string outside = sb.WriteFile("outside/BIG.BIN", std::string(200000, 'x'));
  ASSERT_EQ(symlink("SUB/DEEP/INNER.TXT", sb.Path("C/WORK/LINK").c_str()), 0);
  ASSERT_EQ(symlink(outside.c_str(), sb.Path("C/WORK/SUB/OUT").c_str()), 0);
  chmod(sb.Path("C/WORK/SUB").c_str(), 0750);
  chmod(sb.Path("C/WORK/SUB/DEEP").c_str(), 0755);
  chmod(sb.Path("C/WORK/EMPTY").c_str(), 0700);
  harness::SetMtime(sb.Path("C/WORK/EMPTY"), 1262304000, 0);  // 2010-01-01 00:00:00 UTC
  chmod(sb.Path("C/WORK/RO").c_str(), 0555);

  const harness::RunResult result = Zip({"-a", "-p", "-r", "-ex", "C:\\ARC\\TREE.zip", "\\WORK\\*.*"});
  ASSERT_EQ(result.exitCode, 0) << result.screen;
  chmod(sb.Path("C/WORK/RO").c_str(), 0755);
  EXPECT_EQ(sb.List("C/ARC"), std::vector<std::string>{"TREE.zip"});
  const std::string zip = arc + "/TREE.zip";

  struct Want {
    std::string name, contents;
    uint8_t opsys;
    uint32_t attributes;
  };
  const uint32_t dirBit = 0x10;
  const std::vector<Want> want = {
      {".HIDDEN", "dot file\r\n", ZIP_OPSYS_DOS, 0x22},
      {"EMPTY/", "", ZIP_OPSYS_UNIX, (040700u << 16) | dirBit},
      {"LINK", "SUB/DEEP/INNER.TXT", ZIP_OPSYS_UNIX, 0120777u << 16},
      {"RO/", "", ZIP_OPSYS_UNIX, (040555u << 16) | dirBit | 0x01},
      {"RO/KEPT.TXT", "kept\r\n", ZIP_OPSYS_DOS, 0x20},
      {"SUB/", "", ZIP_OPSYS_UNIX, (040750u << 16) | dirBit},
      {"SUB/DEEP/", "", ZIP_OPSYS_UNIX, (040755u << 16) | dirBit},
      {"SUB/DEEP/INNER.TXT", "inner\r\n", ZIP_OPSYS_DOS, 0x20},
      {"SUB/OUT", outside, ZIP_OPSYS_UNIX, 0120777u << 16},
      {"TOP.TXT", "top\r\n", ZIP_OPSYS_DOS, 0x20},
  };
  const std::vector<zipfiles::Member> members = zipfiles::ReadMembers(zip);
  ASSERT_EQ(members.size(), want.size()) << result.screen;
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(members[i].name, want[i].name);
    EXPECT_EQ(members[i].contents, want[i].contents);
    EXPECT_EQ(members[i].opsys, want[i].opsys);
    EXPECT_EQ(members[i].attributes, want[i].attributes);
    if (want[i].opsys == ZIP_OPSYS_UNIX) EXPECT_EQ(members[i].method, ZIP_CM_STORE);
  }
  uint16_t time = 0, date = 0;
  zipfiles::DosTimeOfUtc(1262304000, time, date);
  EXPECT_EQ(members[1].dosTime, time);
  EXPECT_EQ(members[1].dosDate, date);

  EXPECT_EQ(harness::Shell("unzip -tqq '" + zip + "' >/dev/null 2>&1"), 0);
  std::string listing;
  harness::Shell("unzip -Z '" + zip + "'", &listing);
  for (const std::string line : {"drwx------", "lrwxrwxrwx", "dr-xr-xr-x", "drwxr-x---"})
    EXPECT_NE(listing.find("\n" + std::string(line)), std::string::npos) << line << "\n" << listing;
  const std::string out = sb.MakeDir("unzipped");
  ASSERT_EQ(harness::Shell("unzip -qq '" + zip + "' -d '" + out + "' >/dev/null 2>&1"), 0);
  EXPECT_EQ(fs::read_symlink(out + "/LINK").string(), "SUB/DEEP/INNER.TXT");
  EXPECT_EQ(fs::read_symlink(out + "/SUB/OUT").string(), outside);
  EXPECT_TRUE(fs::is_directory(out + "/EMPTY"));
  EXPECT_EQ(sb.ReadFile("unzipped/SUB/DEEP/INNER.TXT"), "inner\r\n");
  EXPECT_EQ(sb.ReadFile("outside/BIG.BIN").size(), 200000u);
}

// Paths are kept only with recursion and recursion only with paths: a mixed form is a bad parameter
// (16) and makes nothing; the switches are taken in any case.
TEST_F(PkzipTree, AddTakesOnlyTheFlatOrTheTreeForm) {
  sb.WriteFile("C/WORK/SUB/A.TXT", "a");
  struct Row {
    std::string paths, recurse;
    int exitCode;
  };
  const std::vector<Row> rows = {{"-p", "-r-", 16}, {"-p-", "-r", 16}, {"-P", "-R", 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.paths + " " + row.recurse);
    const harness::RunResult result = Zip({"-a", row.paths, row.recurse, "-ex", "NEW.ZIP", "\\WORK\\*.*"});
    EXPECT_EQ(result.exitCode, row.exitCode) << result.screen;
    EXPECT_EQ(fs::exists(arc + "/NEW.ZIP"), row.exitCode == 0);
    fs::remove(arc + "/NEW.ZIP");
  }
}

// Deep in the tree, an entry that cannot go into the ZIP as what it is makes no ZIP, so the caller
// keeps its original: a named pipe (18), a name no DOS path can hold (1).
TEST_F(PkzipTree, AddTreeRefusesWhatItCannotKeep) {
  struct Row {
    std::string what;
    int exitCode;
  };
  for (const Row& row : std::vector<Row>{{"fifo", 18}, {"backslash", 1}}) {
    SCOPED_TRACE(row.what);
    fs::remove_all(sb.Path("C/WORK"));
    sb.WriteFile("C/WORK/SUB/DEEP/A.TXT", "a");
    if (row.what == "fifo") ASSERT_EQ(mkfifo(sb.Path("C/WORK/SUB/DEEP/PIPE").c_str(), 0600), 0);
    else sb.WriteFile("C/WORK/SUB/DEEP/B\\C.TXT", "b");
    const harness::RunResult result = Zip({"-a", "-p", "-r", "-ex", "NEW.ZIP", "\\WORK\\*.*"});
    EXPECT_EQ(result.exitCode, row.exitCode) << result.screen;
    EXPECT_TRUE(sb.List("C/ARC").empty());
  }
}

}  // namespace
