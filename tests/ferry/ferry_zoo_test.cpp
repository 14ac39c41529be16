// FERRY over ZOO and PAK archives with folders, through the real zoo and pak stand-ins and the real
// pkzip: a ZOO whose entries carry directory names, or a PAK whose path records name folders, becomes
// a ZIP with the same paths, its files' bytes and dates; one whose path leaves the work directory is
// kept and logged; a flat one keeps the flat PKZIP line.
#include <fcntl.h>

#include <array>

#include "../standins_extract/zoo_builder.h"
#include "ferry_fixture.h"
#include "zip_directory.h"

namespace {

// The names, DOS dates and times of a ZIP file's central directory, in its order.
std::vector<zipdir::Entry> CentralEntries(const std::string& zip) {
  zipdir::Directory directory;
  const int fd = open(zip.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  const bool read = zipdir::ReadDirectory(fd, directory) == zipdir::Status::Ok;
  close(fd);
  return read ? directory.entries : std::vector<zipdir::Entry>{};
}

// Three ZOO archives in one run: TREE.ZOO (nested folders, a long name, a deleted entry in a folder of
// its own) converts into a ZIP holding every folder and file at its stored path (in capitals, as PKZIP
// stores DOS names), the files with their bytes and the entries' date, and is erased; UP.ZOO ("../up/Y.TXT") is refused by the stand-in, kept
// with its bytes and logged, no ZIP made; FLAT.ZOO ("../FLAT.TXT" lands flat) converts with the flat
// PKZIP line. Nothing is left in the roots.
TEST_F(Ferry, ZooFoldersConvertIntoAZipWithTheSamePaths) {
  const std::vector<zootest::Member> tree = {
      {"TOP.TXT", "top\r\n"},
      {"HELLO.TXT", "hello\r\n", "SUB/DEEP"},
      {"readme", "a long name\r\n", "SUB", "ReadMe.Long.Name"},
      {"NOTE.TXT", "note\r\n", "OTHER"},
      {"GONE.TXT", "deleted\r\n", "GONE", "", true},
  };
  box.WriteFile("D/IN/TREE.ZOO", zootest::MakeZoo(tree));
  const std::string up = box.WriteFile("D/IN/UP.ZOO", zootest::MakeZoo({{"Y.TXT", "up\r\n", "../up"}}));
  const std::string upBytes = Slurp(up);
  box.WriteFile("D/IN/FLAT.ZOO", zootest::MakeZoo({{"FLAT.TXT", "flat\r\n", ".."}}));
  InstallFerry({"pkzip", "zoo"});

  const harness::RunResult run = RunFerry({"D:\\IN\\*"});
  EXPECT_EQ(run.exitCode, 0) << run.screen;

  EXPECT_FALSE(box.Exists("D/IN/TREE.ZOO")) << run.screen;
  const std::string zip = in + "/TREE.zip";
  EXPECT_EQ(ZipMembers(zip), (std::map<std::string, std::string>{{"OTHER/", ""},
                                                                  {"OTHER/NOTE.TXT", "note\r\n"},
                                                                  {"SUB/", ""},
                                                                  {"SUB/DEEP/", ""},
                                                                  {"SUB/DEEP/HELLO.TXT", "hello\r\n"},
                                                                  {"SUB/README.LONG.NAME", "a long name\r\n"},
                                                                  {"TOP.TXT", "top\r\n"}}))
      << run.screen;
  for (const zipdir::Entry& entry : CentralEntries(zip)) {
    if (entry.name.back() == '/') continue;  // a folder made by the extraction has today's date
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(entry.dosDate, zootest::kDosDate);
    EXPECT_EQ(entry.dosTime, zootest::kDosTime);
  }
  EXPECT_EQ(harness::Shell("unzip -tqq '" + zip + "' >/dev/null 2>&1"), 0);

  EXPECT_EQ(Slurp(up), upBytes);
  EXPECT_FALSE(box.Exists("D/IN/UP.zip"));
  EXPECT_EQ(MergedLog(), "ERROR IN FILE - D:\\IN\\UP.ZOO\r\n");

  EXPECT_FALSE(box.Exists("D/IN/FLAT.ZOO"));
  EXPECT_EQ(ZipMembers(in + "/FLAT.zip"), (std::map<std::string, std::string>{{"FLAT.TXT", "flat\r\n"}}));

  const std::string wd = WorkDirSeen(run.screen);
  ASSERT_FALSE(wd.empty()) << run.screen;
  std::set<std::string> pkzipLines;
  for (const auto& [cwd, line] : Commands())
    if (line.find("pkzip") != std::string::npos) pkzipLines.insert(line);
  EXPECT_EQ(pkzipLines, (std::set<std::string>{"/C C:\\BIN\\pkzip.exe -a -p- -r- -ex D:\\IN\\FLAT.zip \\" + wd + "\\*.*",
                                               "/C C:\\BIN\\pkzip.exe -a -p -r -ex D:\\IN\\TREE.zip \\" + wd + "\\*.*"}));
  EXPECT_EQ(RootOf('D'), std::vector<std::string>{"IN"});
  EXPECT_EQ(box.List("D/IN"), (std::vector<std::string>{"FLAT.zip", "TREE.zip", "UP.ZOO"}));
}

// A PAK file of stored members (ARC's method 2, dated 1990-01-01 00:00), then one path record for
// each member (extended record type 2, the member counted from 1), "\" between the folder's parts.
std::string MakePak(const std::vector<std::array<std::string, 3>>& members) {  // name, data, folder
  std::string pak, records;
  for (size_t i = 0; i < members.size(); ++i) {
    const auto& [name, data, folder] = members[i];
    pak += std::string("\x1a\x02") + (name + std::string(13, '\0')).substr(0, 13);
    zootest::Put(pak, data.size(), 4);
    zootest::Put(pak, 0x1421, 2);
    zootest::Put(pak, 0, 2);
    zootest::Put(pak, zootest::Crc16(data), 2);
    zootest::Put(pak, data.size(), 4);
    pak += data;
    records += "\xfe\x02";
    zootest::Put(records, i + 1, 2);
    zootest::Put(records, folder.size(), 4);
    records += folder;
  }
  return pak + std::string("\x1a\0", 2) + records + std::string("\xfe\0", 2);
}

// A PAK whose path records name folders (two READMEs of one name in two of them) converts into a
// ZIP with every folder and file at its path and the members' date, and is erased.
TEST_F(Ferry, PakFoldersConvertIntoAZipWithTheSamePaths) {
  box.WriteFile("D/IN/TREE.PAK", MakePak({{"TOP.TXT", "top\r\n", ""},
                                          {"README", "first\r\n", "A\\"},
                                          {"README", "second\r\n", "B\\"},
                                          {"HELLO.TXT", "hello\r\n", "SUB\\DEEP\\"}}));
  InstallFerry({"pkzip", "pak"});
  const harness::RunResult run = RunFerry({"D:\\IN\\*"});
  EXPECT_EQ(run.exitCode, 0) << run.screen;
  EXPECT_FALSE(box.Exists("D/IN/TREE.PAK")) << run.screen;
  const std::string zip = in + "/TREE.zip";
  EXPECT_EQ(ZipMembers(zip), (std::map<std::string, std::string>{{"A/", ""},
                                                                  {"A/README", "first\r\n"},
                                                                  {"B/", ""},
                                                                  {"B/README", "second\r\n"},
                                                                  {"SUB/", ""},
                                                                  {"SUB/DEEP/", ""},
                                                                  {"SUB/DEEP/HELLO.TXT", "hello\r\n"},
                                                                  {"TOP.TXT", "top\r\n"}}))
      << run.screen;
  for (const zipdir::Entry& entry : CentralEntries(zip)) {
    if (entry.name.back() == '/') continue;
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(entry.dosDate, 0x1421);
    EXPECT_EQ(entry.dosTime, 0);
  }
  EXPECT_EQ(harness::Shell("unzip -tqq '" + zip + "' >/dev/null 2>&1"), 0);
  EXPECT_EQ(MergedLog(), "");
  EXPECT_EQ(box.List("D/IN"), std::vector<std::string>{"TREE.zip"});
}

}  // namespace
