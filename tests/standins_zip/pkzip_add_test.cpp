// pkzip -a -p -r: a new ZIP of a directory's whole tree, with relative paths, an entry for every
// folder (empty ones included) and symbolic links stored as links, never followed. pkzip's own writer:
// members deflated whole or streamed past the bound, stored where they do not shrink, ZIP64 for many
// members, each ZIP sound for unzip, 7-Zip and Python's zipfile and laid out as libzip laid it out.
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "zip_directory.h"
#include "zip_files.h"

namespace fs = std::filesystem;

namespace {

// unzip -t, 7-Zip's test and Python's zipfile (which checks the CRC of every member) find the ZIP sound.
void ExpectSound(const std::string& zip) {
  EXPECT_EQ(harness::Shell("unzip -tqq '" + zip + "' >/dev/null 2>&1"), 0) << "unzip -t " << zip;
  EXPECT_EQ(harness::Shell("\"$(command -v 7zz || command -v 7z)\" t -bd '" + zip + "' >/dev/null 2>&1"), 0)
      << "7-Zip's test " << zip;
  const std::string python =
      "python3 -c 'import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)' ";
  EXPECT_EQ(harness::Shell(python + "'" + zip + "' >/dev/null 2>&1"), 0) << "Python's zipfile " << zip;
}

// The directory of a ZIP file as the project's reader gives it (FERRY's proof reads it so).
zipdir::Directory DirectoryOf(const std::string& zip) {
  zipdir::Directory d;
  const int fd = open(zip.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << zip;
  EXPECT_EQ(zipdir::ReadDirectory(fd, d), zipdir::Status::Ok) << zip;
  if (fd >= 0) close(fd);
  return d;
}

// Bytes that do not deflate: a fixed pseudo-random sequence.
std::string Noise(size_t size) {
  std::mt19937_64 random(size);
  std::string bytes(size, '\0');
  for (size_t i = 0; i + 8 <= size; i += 8) {
    const uint64_t word = random();
    memcpy(&bytes[i], &word, 8);
  }
  return bytes;
}

// Text that deflates well: numbered lines of a few words.
std::string Text(size_t size) {
  std::string text;
  for (size_t line = 0; text.size() < size; ++line)
    text += "line " + std::to_string(line) + ": the quick brown fox jumps over the lazy dog\r\n";
  text.resize(size);
  return text;
}

class PkzipTree : public ::testing::Test {
 protected:
  harness::Sandbox sb;
  std::string c = sb.Drive('C');
  std::string bin = sb.Install("C/BIN", {"pkzip", "pkzip-libzip"});
  std::string arc = sb.MakeDir("C/ARC");

  harness::RunResult Zip(const std::vector<std::string>& args, const std::string& wholeBound = "") {
    harness::RunOptions options;
    options.program = bin + "/pkzip";
    options.args = args;
    options.cwd = arc;
    options.env = {{"TZ", "EST5EDT"}};  // plays no part: entries are dated in UTC
    if (!wholeBound.empty()) options.env["MORVANE_PKZIP_WHOLE_BOUND"] = wholeBound;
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
    if (want[i].opsys == ZIP_OPSYS_UNIX) {
      EXPECT_EQ(members[i].method, ZIP_CM_STORE);
    }
  }
  uint16_t time = 0, date = 0;
  zipfiles::DosTimeOfUtc(1262304000, time, date);
  EXPECT_EQ(members[1].dosTime, time);
  EXPECT_EQ(members[1].dosDate, date);

  ExpectSound(zip);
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

// ---- pkzip's own writer -----------------------------------------------------------------------------

// Whole files up to this size are deflated in one piece; larger ones stream.
constexpr size_t kWholeBound = 128u << 20;
constexpr uint16_t kUtf8Flag = 0x0800;

// Each kind of member goes in as what it is and comes back whole: an empty file and data that does not
// shrink are stored, text is deflated with the level's speed flags, a file just over the bound of
// whole-file deflating streams (deflated, or stored again when it does not shrink; the bound is made
// small for the larger files), a name in UTF-8 is flagged as such and one in another code page is kept
// byte for byte without the flag.
TEST_F(PkzipTree, WriterRoundTripsEveryKindOfMember) {
  struct File {
    std::string name;
    std::string contents;  // empty with sparse: a hole of the bound's size, then tail
    uint16_t method, flags;
    bool sparse = false;
  };
  struct Row {
    std::string what, option;
    std::vector<File> files;
    std::string wholeBound = "";  // MORVANE_PKZIP_WHOLE_BOUND
  };
  const std::string text = Text(200000);
  const std::vector<Row> rows = {
      {"empty", "-ex", {{"EMPTY.TXT", "", ZIP_CM_STORE, 0}}},
      {"incompressible", "-ex", {{"NOISE.BIN", Noise(100000), ZIP_CM_STORE, 0}, {"ONE.TXT", "1", ZIP_CM_STORE, 0}}},
      {"best", "-ex", {{"TEXT.TXT", text, ZIP_CM_DEFLATE, 0x0002}}},
      {"normal", "-EA", {{"TEXT.TXT", text, ZIP_CM_DEFLATE, 0x0000}}},
      {"fastest", "-ES", {{"TEXT.TXT", text, ZIP_CM_DEFLATE, 0x0004}}},
      {"over the bound", "-ex", {{"BIG.BIN", "tail of the big file\r\n", ZIP_CM_DEFLATE, 0x0002, true}}},
      {"over a small bound", "-EA",
       {{"SMALL.TXT", text, ZIP_CM_DEFLATE, 0x0000}, {"TEXT.TXT", Text(3 << 20), ZIP_CM_DEFLATE, 0x0000}},
       "1000000"},
      {"over a small bound, incompressible", "-ES",
       {{"NOISE.BIN", Noise(3 << 20), ZIP_CM_STORE, 0}, {"TEXT.TXT", Text(3 << 20), ZIP_CM_DEFLATE, 0x0004}},
       "1000000"},
      {"names", "-ex",
       {{"CAF\xC3\x89.TXT", "utf-8 name", ZIP_CM_STORE, kUtf8Flag},
        {"\x82T\xC9.TXT", "code page name", ZIP_CM_STORE, 0}}},
  };
  for (const Row& row : rows) {  // each row's files in the order of the directory search
    SCOPED_TRACE(row.what);
    fs::remove_all(sb.Path("C/WORK"));
    sb.MakeDir("C/WORK");
    std::vector<std::string> contents;
    for (const File& file : row.files) {
      const std::string path = sb.WriteFile("C/WORK/" + file.name, file.sparse ? "" : file.contents);
      if (file.sparse) {
        fs::resize_file(path, kWholeBound);
        const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
        ASSERT_EQ(write(fd, file.contents.data(), file.contents.size()), ssize_t(file.contents.size()));
        close(fd);
        contents.push_back(std::string(kWholeBound, '\0') + file.contents);
      } else {
        contents.push_back(file.contents);
      }
    }
    const harness::RunResult result = Zip({"-a", "-p", "-r", row.option, "NEW.ZIP", "\\WORK\\*.*"}, row.wholeBound);
    ASSERT_EQ(result.exitCode, 0) << result.screen;
    const std::string zip = arc + "/NEW.ZIP";
    ExpectSound(zip);
    const std::vector<zipfiles::Member> members = zipfiles::ReadMembers(zip);
    const zipdir::Directory d = DirectoryOf(zip);
    ASSERT_EQ(members.size(), row.files.size());
    ASSERT_EQ(d.entries.size(), row.files.size());
    for (size_t i = 0; i < row.files.size(); ++i) {
      SCOPED_TRACE(row.files[i].name);
      EXPECT_EQ(d.entries[i].name, row.files[i].name);
      EXPECT_TRUE(members[i].contents == contents[i]) << members[i].contents.size() << " bytes";
      EXPECT_EQ(d.entries[i].method, row.files[i].method);
      EXPECT_EQ(d.entries[i].flags, row.files[i].flags);
      EXPECT_EQ(d.entries[i].versionNeeded, row.files[i].method == ZIP_CM_STORE ? 10 : 20);
      EXPECT_EQ(d.entries[i].versionMadeBy, 63);
      EXPECT_EQ(d.entries[i].size, contents[i].size());
      if (row.files[i].method == ZIP_CM_STORE) EXPECT_EQ(d.entries[i].compressedSize, contents[i].size());
      else EXPECT_LT(d.entries[i].compressedSize, contents[i].size() / 4);
    }
    fs::remove(zip);
  }
}

// More members than the plain end record can count: the ZIP carries the ZIP64 end record, and every
// member is there in order with its own data.
TEST_F(PkzipTree, WriterCountsManyMembersInZip64) {
  const size_t count = 70000;
  const std::string work = sb.MakeDir("C/WORK");
  for (size_t i = 0; i < count; ++i) {
    char name[16];
    snprintf(name, sizeof name, "F%06zu.TXT", i);
    const int fd = open((work + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string contents = std::to_string(i * 7919);
    ASSERT_EQ(write(fd, contents.data(), contents.size()), ssize_t(contents.size()));
    close(fd);
  }
  const harness::RunResult result = Zip({"-a", "-p-", "-r-", "-ex", "MANY.ZIP", "\\WORK\\*.*"});
  ASSERT_EQ(result.exitCode, 0) << result.screen.substr(0, 2000);
  const std::string zip = arc + "/MANY.ZIP";
  ExpectSound(zip);
  const zipdir::Directory d = DirectoryOf(zip);
  EXPECT_TRUE(d.zip64);
  ASSERT_EQ(d.entries.size(), count);
  for (size_t i = 0; i < count; i += 9999) {
    char name[16];
    snprintf(name, sizeof name, "F%06zu.TXT", i);
    EXPECT_EQ(d.entries[i].name, name);
    EXPECT_EQ(d.entries[i].size, std::to_string(i * 7919).size());
  }
}

// The records are those libzip wrote for the same entries, field by field (hosts, versions, flags,
// method, date, CRC, sizes, attributes, no extra fields): only the compressed bytes differ.
TEST_F(PkzipTree, WriterRecordsMatchWhatLibzipWrote) {
  sb.WriteFile("C/WORK/TEXT.TXT", Text(50000));
  sb.WriteFile("C/WORK/SUB/CAF\xC3\x89.TXT", Text(3000));
  ASSERT_EQ(symlink("../TEXT.TXT", sb.Path("C/WORK/SUB/LINK").c_str()), 0);
  chmod(sb.Path("C/WORK/SUB").c_str(), 0750);
  for (const std::string name : {"TEXT.TXT", "SUB/CAF\xC3\x89.TXT", "SUB"})
    harness::SetMtime(sb.Path("C/WORK/" + name), 1262304000 + 3 * long(name.size()), 0);
  const harness::RunResult result = Zip({"-a", "-p", "-r", "-ex", "NEW.ZIP", "\\WORK\\*.*"});
  ASSERT_EQ(result.exitCode, 0) << result.screen;
  const zipdir::Directory ours = DirectoryOf(arc + "/NEW.ZIP");

  // The same entries through libzip, as pkzip -a made them before it had its own writer.
  setenv("TZ", "UTC", 1);
  int error = 0;
  const std::string reference = sb.Path("REF.ZIP");
  zip_t* archive = zip_open(reference.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  const std::string linkTarget = "../TEXT.TXT";
  for (const zipdir::Entry& e : ours.entries) {
    const std::string path = sb.Path("C/WORK/" + e.name);
    zip_int64_t index = -1;
    if (e.name.back() == '/') {
      index = zip_dir_add(archive, e.name.c_str(), ZIP_FL_ENC_GUESS);
    } else {
      zip_source_t* source = e.name == "SUB/LINK" ? zip_source_buffer(archive, linkTarget.data(), linkTarget.size(), 0)
                                                  : zip_source_file(archive, path.c_str(), 0, -1);
      index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_GUESS);
      const bool link = e.name == "SUB/LINK";
      zip_set_file_compression(archive, zip_uint64_t(index), link ? ZIP_CM_STORE : ZIP_CM_DEFLATE, link ? 0 : 9);
    }
    ASSERT_GE(index, 0) << e.name;
    zip_file_set_dostime(archive, zip_uint64_t(index), e.dosTime, e.dosDate, 0);
    zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, uint8_t(e.versionMadeBy >> 8),
                                     e.externalAttributes);
  }
  ASSERT_EQ(zip_close(archive), 0);
  const zipdir::Directory theirs = DirectoryOf(reference);

  ASSERT_EQ(ours.entries.size(), 4u);
  ASSERT_EQ(theirs.entries.size(), ours.entries.size());
  const std::vector<std::pair<std::string, uint32_t>> kinds = {
      {"SUB/", (040750u << 16) | 0x10}, {"SUB/CAF\xC3\x89.TXT", 0x20}, {"SUB/LINK", 0120777u << 16}, {"TEXT.TXT", 0x20}};
  for (size_t i = 0; i < ours.entries.size(); ++i) {
    const zipdir::Entry &a = ours.entries[i], &b = theirs.entries[i];
    SCOPED_TRACE(a.name);
    EXPECT_EQ(a.name, kinds[i].first);
    EXPECT_EQ(a.externalAttributes, kinds[i].second);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.versionMadeBy, b.versionMadeBy);
    EXPECT_EQ(a.versionNeeded, b.versionNeeded);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.method, b.method);
    EXPECT_EQ(a.dosTime, b.dosTime);
    EXPECT_EQ(a.dosDate, b.dosDate);
    EXPECT_EQ(a.crc, b.crc);
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(a.internalAttributes, b.internalAttributes);
    EXPECT_EQ(a.externalAttributes, b.externalAttributes);
    EXPECT_EQ(a.extra, b.extra);
    EXPECT_LE(a.compressedSize, b.compressedSize + 16);
  }
}

// A SIGTERM while the files are being deflated (once pkzip has a work file open; whole files and
// streamed ones) ends pkzip by that signal and leaves no ZIP file and no temporary file behind.
TEST_F(PkzipTree, WriterStoppedBySignalLeavesNothing) {
  for (const std::string bound : {"", "1000000"}) {
    SCOPED_TRACE("bound " + (bound.empty() ? std::string("as built") : bound));
    fs::remove_all(sb.Path("C/WORK"));
    for (int i = 0; i < 8; ++i) sb.WriteFile("C/WORK/PART" + std::to_string(i) + ".TXT", Text(6 << 20) + std::to_string(i));
    harness::RunOptions options;
    options.program = bin + "/pkzip";
    options.args = {"-a", "-p-", "-r-", "-ex", "STOPPED.ZIP", "\\WORK\\*.*"};
    options.cwd = arc;
    if (!bound.empty()) options.env["MORVANE_PKZIP_WHOLE_BOUND"] = bound;
    harness::Running running = harness::Start(options);
    ASSERT_GT(running.pid, 0);
    // Waits until it reads a work file: its descriptors name one (and gives up once it has ended).
    const std::string proc = "/proc/" + std::to_string(running.pid);
    const auto ended = [&] {
      const std::string stat = zipfiles::Bytes(proc + "/stat");
      const size_t paren = stat.rfind(") ");
      return paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] == 'Z';
    };
    bool reading = false;
    while (!reading && !ended()) {
      std::error_code error;
      for (const auto& fd : fs::directory_iterator(proc + "/fd", error)) {
        std::error_code ignored;
        if (fs::read_symlink(fd.path(), ignored).string().find("/C/WORK/PART") != std::string::npos) reading = true;
      }
      if (error) break;
    }
    ASSERT_TRUE(reading);
    kill(running.pid, SIGTERM);
    const harness::RunResult result = harness::Finish(running);
    EXPECT_EQ(result.exitCode, 128 + SIGTERM) << result.screen;
    EXPECT_TRUE(sb.List("C/ARC").empty());
  }
}

}  // namespace
