// The extraction record FERRY proves against: which texts it takes (version 1 for flat files, version
// 2 for trees of folders and links and for a tail), which it refuses as no proof, when PKZIP's
// path-keeping form follows, and how a ZIP entry's kind is told.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"
#include "platform_services.h"
#include "proof.h"

namespace {

class Record : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[PATH_MAX];
    savedCwd_ = getcwd(cwd, sizeof cwd) ? cwd : "/";
    const std::string c = box_.Drive('C');
    setenv("MORVANE_DRIVES", box_.DrivesValue().c_str(), 1);
    ASSERT_EQ(chdir(c.c_str()), 0);
    ASSERT_TRUE(dos::InitDrives());
  }
  void TearDown() override {
    if (chdir(savedCwd_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << savedCwd_;
    unsetenv("MORVANE_DRIVES");
  }
  // Reads the text as the record C:\W.REC.
  bool Read(const std::string& text, ferry::Record& record) {
    box_.WriteFile("C/W.REC", text);
    return ferry::ReadRecord("C:\\W.REC", record);
  }

  harness::Sandbox box_;
  std::string savedCwd_;
};

const std::string kV1 = "MORVANE-EXTRACT-RECORD 1\n";
const std::string kV2 = "MORVANE-EXTRACT-RECORD 2\n";
const std::string kTreeBody =
    "D 00000000 0 SUBDIR/\n"
    "D 00000000 0 SUBDIR/SUBDIR2/\n"
    "F 363a3020 6 SUBDIR/SUBDIR2/HELLO.TXT\n"
    "D 00000000 0 EMPTY/\n"
    "L 0a1b2c3d 24 LINK\n";

// Texts taken: the flat form of today, a tree, a tail (alone it keeps the flat form), and a file under
// a folder the record does not list (the path alone asks for the path-keeping form).
TEST_F(Record, TakesEachFormAndTellsThePkzipForm) {
  struct Row {
    std::string text;
    size_t entries;
    bool keepsPaths;
    uint64_t tail;
  };
  const std::vector<Row> rows = {
      {kV1 + "363a3020 6 HELLO.TXT\n0000000a 1 with blank.txt\nEND 2\n", 2, false, 0},
      {kV2 + kTreeBody + "END 5\n", 5, true, 0},
      {kV2 + "F 363a3020 6 HELLO.TXT\nTAIL 107\nEND 1\n", 1, false, 107},
      {kV2 + "TAIL 5\n" + kTreeBody + "END 5\n", 5, true, 5},
      {kV2 + "F 363a3020 6 A/B.TXT\nEND 1\n", 1, true, 0},
      {kV2 + "END 0\n", 0, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    ferry::Record record;
    ASSERT_TRUE(Read(row.text, record));
    EXPECT_EQ(record.entries.size(), row.entries);
    EXPECT_EQ(ferry::KeepsPaths(record), row.keepsPaths);
    EXPECT_EQ(record.tailBytes, row.tail);
  }
  ferry::Record tree;
  ASSERT_TRUE(Read(kV2 + kTreeBody + "END 5\n", tree));
  EXPECT_EQ(tree.entries[4].kind, ferry::EntryKind::Link);
  EXPECT_EQ(tree.entries[4].crc, 0x0a1b2c3du);
  EXPECT_EQ(tree.entries[4].size, 24u);
  EXPECT_TRUE(ferry::ListsFolder(tree, "EMPTY"));
  EXPECT_FALSE(ferry::ListsFolder(tree, "SUBDIR2"));  // only a top-level folder by its own name
  EXPECT_FALSE(ferry::ListsFolder(tree, "LINK"));
}

// Texts refused (no proof, the archive is kept): a path that leaves the work directory or has an empty
// or "." component, a folder with data or without its "/", a file with one, an unknown kind, a
// version 1 line in a version 2 record and the reverse, a zero or second tail, a count that takes the
// tail for an entry, a path given twice, another version.
TEST_F(Record, RefusesWhatCouldLeaveOrHideAnything) {
  const std::vector<std::string> bodies = {
      "F 363a3020 6 ../HELLO.TXT\nEND 1\n",
      "F 363a3020 6 A/../../HELLO.TXT\nEND 1\n",
      "F 363a3020 6 /etc/HELLO.TXT\nEND 1\n",
      "F 363a3020 6 A//HELLO.TXT\nEND 1\n",
      "F 363a3020 6 ./HELLO.TXT\nEND 1\n",
      "D 363a3020 0 A/\nEND 1\n",
      "D 00000000 6 A/\nEND 1\n",
      "D 00000000 0 A\nEND 1\n",
      "F 363a3020 6 A/\nEND 1\n",
      "L 363a3020 6 A/\nEND 1\n",
      "X 363a3020 6 A\nEND 1\n",
      "363a3020 6 HELLO.TXT\nEND 1\n",
      "F 363A3020 6 HELLO.TXT\nEND 1\n",
      "F 363a3020 6 HELLO.TXT\nTAIL 0\nEND 1\n",
      "F 363a3020 6 HELLO.TXT\nTAIL 5\nTAIL 6\nEND 1\n",
      "F 363a3020 6 HELLO.TXT\nTAIL 5\nEND 2\n",
      "D 00000000 0 A/\nD 00000000 0 A/\nEND 2\n",
      "F 363a3020 6 HELLO.TXT\nEND 1\nF 363a3020 6 MORE.TXT\n",
  };
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body);
    ferry::Record record;
    EXPECT_FALSE(Read(kV2 + body, record));
  }
  for (const std::string& text : {kV1 + "F 363a3020 6 HELLO.TXT\nEND 1\n", kV1 + "363a3020 6 A\nTAIL 5\nEND 1\n",
                                  std::string("MORVANE-EXTRACT-RECORD 3\nEND 0\n")}) {
    SCOPED_TRACE(text);
    ferry::Record record;
    EXPECT_FALSE(Read(text, record));
  }
}

// A ZIP entry is a folder by its name's "/" end, a link by the Unix link type when a Unix host made
// it; the same attribute bits from a DOS host, or a Unix regular file, are files.
TEST_F(Record, TellsTheKindOfAZipEntry) {
  struct Row {
    std::string name;
    uint16_t madeBy;
    uint32_t attributes;
    ferry::EntryKind kind;
  };
  const std::vector<Row> rows = {
      {"A/", 0x0314, (040755u << 16) | 0x10, ferry::EntryKind::Folder},
      {"A/", 0x0014, 0x10, ferry::EntryKind::Folder},
      {"LINK", 0x0314, 0120777u << 16, ferry::EntryKind::Link},
      {"LINK", 0x003F, 0120777u << 16, ferry::EntryKind::File},
      {"FILE", 0x0314, 0100644u << 16, ferry::EntryKind::File},
      {"FILE", 0x0014, 0x20, ferry::EntryKind::File},
  };
  for (const Row& row : rows)
    EXPECT_EQ(ferry::KindOfEntry(row.name, row.madeBy, row.attributes), row.kind) << row.name << " " << row.madeBy;
}

}  // namespace
