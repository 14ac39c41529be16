// Attributes, read-only enforcement, time stamps, text files, erase and rename, directory search.
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "drive_fixture.h"

namespace {

using FileTest = DriveTest;

// ---- Attributes -----------------------------------------------------------------------------------

TEST_F(FileTest, AttributeWordsSurviveASetAndRead) {
  box_.WriteFile("C/A.ZIP", "x");
  const struct {
    uint16_t attr;
    const char* stored;  // the user.DOSATTRIB text
  } cases[] = {
      {0x00, "0x0"}, {0x02, "0x2"}, {0x04, "0x4"}, {0x20, "0x20"},
      {0x26, "0x26"}, {0x21, "0x20"}, {0x27, "0x26"}, {0x00, "0x0"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(dos::SetAttributes("\\a.zip", c.attr), 0) << c.attr;
    uint16_t read = 0xFFFF;
    ASSERT_EQ(dos::GetAttributes("\\A.ZIP", read), 0);
    EXPECT_EQ(read, c.attr);
    const harness::HostStat st = harness::Stat(c_ + "/A.ZIP");
    EXPECT_EQ(st.dosAttrib, c.stored);
    // Read-only is the write bits: all cleared when set, the owner's given back when cleared.
    if (c.attr & dos::kAttrReadOnly) EXPECT_EQ(st.mode & 0222, 0u);
    else EXPECT_NE(st.mode & S_IWUSR, 0u);
  }
}

TEST_F(FileTest, AttributesWithoutDosAttribAndForeignValues) {
  box_.WriteFile("C/plain.zip", "x");
  box_.WriteFile("C/.dotted", "x");
  box_.MakeDir("C/SUB");
  const struct {
    const char* name;
    const char* xattr;  // nullptr: none
    uint16_t attr;
  } cases[] = {
      {"plain.zip", nullptr, 0x20},   // never backed up counts as changed
      {".dotted", nullptr, 0x22},     // a leading dot is hidden
      {"SUB", nullptr, 0x30},
      {"plain.zip", "0x23 and more", 0x22},  // hex digits at the start; 0x01 comes from the mode
      {"plain.zip", "0X4", 0x04},
      {"plain.zip", "0x", 0x20},      // no digits: the defaults
      {"plain.zip", "junk", 0x20},
  };
  for (const auto& c : cases) {
    if (c.xattr) harness::SetDosAttrib(c_ + "/" + c.name, c.xattr);
    uint16_t attr = 0;
    ASSERT_EQ(dos::GetAttributes(std::string("\\") + c.name, attr), 0) << c.name;
    EXPECT_EQ(attr, c.attr) << c.name << " " << (c.xattr ? c.xattr : "(none)");
  }
  uint16_t attr;
  EXPECT_EQ(dos::GetAttributes("\\missing.zip", attr), dos::kFileNotFound);
  EXPECT_EQ(dos::GetAttributes("\\NODIR\\missing.zip", attr), dos::kPathNotFound);
  EXPECT_TRUE(dos::FileExists("\\sub"));
  EXPECT_FALSE(dos::FileExists("\\missing.zip"));
}

TEST_F(FileTest, ReadOnlyHoldsForEveryUserRootIncluded) {
  box_.WriteFile("C/KEEP.ZIP", "data");
  ASSERT_EQ(dos::SetAttributes("\\KEEP.ZIP", dos::kAttrReadOnly | dos::kAttrArchive), 0);
  dos::DosFile file;
  EXPECT_EQ(dos::OpenFile("\\KEEP.ZIP", dos::OpenMode::Write, file), dos::kAccessDenied);
  EXPECT_EQ(dos::OpenFile("\\KEEP.ZIP", dos::OpenMode::ReadWrite, file), dos::kAccessDenied);
  EXPECT_EQ(dos::EraseFile("\\KEEP.ZIP"), dos::kAccessDenied);
  EXPECT_EQ(dos::RenameFile("\\KEEP.ZIP", "\\OTHER.ZIP"), dos::kAccessDenied);
  dos::TextFile text;
  EXPECT_EQ(dos::TextCreate("\\KEEP.ZIP", text), dos::kAccessDenied);
  EXPECT_EQ(dos::TextOpenAppend("\\KEEP.ZIP", text), dos::kAccessDenied);
  EXPECT_EQ(box_.ReadFile("C/KEEP.ZIP"), "data");
  // Reading is fine, and the attribute word can still be changed (DOS's CHMOD on a read-only file).
  EXPECT_EQ(dos::OpenFile("\\KEEP.ZIP", dos::OpenMode::Read, file), 0);
  dos::CloseFile(file);
  EXPECT_EQ(dos::SetAttributes("\\KEEP.ZIP", dos::kAttrReadOnly | dos::kAttrHidden), 0);
  uint16_t attr = 0;
  EXPECT_EQ(dos::GetAttributes("\\KEEP.ZIP", attr), 0);
  EXPECT_EQ(attr, dos::kAttrReadOnly | dos::kAttrHidden);
  EXPECT_EQ(dos::SetAttributes("\\KEEP.ZIP", 0), 0);
  EXPECT_EQ(dos::EraseFile("\\KEEP.ZIP"), 0);
  EXPECT_FALSE(box_.Exists("C/KEEP.ZIP"));
}

TEST_F(FileTest, OpenEraseAndRenameReportDosCodes) {
  box_.WriteFile("C/A.ZIP", "abc");
  box_.WriteFile("C/B.ZIP", "b");
  box_.MakeDir("C/DIR");
  dos::DosFile file;
  EXPECT_EQ(dos::OpenFile("\\NONE.ZIP", dos::OpenMode::Read, file), dos::kFileNotFound);
  EXPECT_EQ(dos::OpenFile("\\NODIR\\A.ZIP", dos::OpenMode::Read, file), dos::kPathNotFound);
  EXPECT_EQ(dos::OpenFile("\\DIR", dos::OpenMode::Read, file), dos::kAccessDenied);
  ASSERT_EQ(dos::OpenFile("\\a.zip", dos::OpenMode::ReadWrite, file), 0);
  uint64_t size = 0;
  EXPECT_EQ(dos::GetFileSize(file, size), 0);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(dos::CloseFile(file), 0);
  EXPECT_EQ(dos::CloseFile(file), 0);  // closing twice is harmless

  EXPECT_EQ(dos::EraseFile("\\NONE.ZIP"), dos::kFileNotFound);
  EXPECT_EQ(dos::EraseFile("\\DIR"), dos::kAccessDenied);
  // A link to a directory is erased as a name; the directory and its files stay.
  box_.WriteFile("C/TARGET/KEPT.TXT", "kept");
  ASSERT_EQ(symlink("TARGET", box_.Path("C/LINK").c_str()), 0);
  EXPECT_EQ(dos::EraseFile("\\LINK"), 0);
  EXPECT_FALSE(box_.Exists("C/LINK"));
  EXPECT_EQ(box_.ReadFile("C/TARGET/KEPT.TXT"), "kept");
  EXPECT_EQ(dos::RenameFile("\\A.ZIP", "\\b.zip"), dos::kAccessDenied);  // the target exists
  EXPECT_EQ(dos::RenameFile("\\A.ZIP", "D:\\A.ZIP"), dos::kNotSameDevice);
  EXPECT_EQ(dos::RenameFile("\\NONE.ZIP", "\\C.ZIP"), dos::kFileNotFound);
  EXPECT_EQ(dos::RenameFile("\\A.ZIP", "\\DIR\\Moved.Zip"), 0);
  EXPECT_EQ(box_.ReadFile("C/DIR/Moved.Zip"), "abc");
  EXPECT_EQ(dos::RenameFile("\\DIR\\MOVED.ZIP", "\\DIR\\moved.zip"), 0);  // the case alone changes
  EXPECT_EQ(box_.List("C/DIR"), std::vector<std::string>{"moved.zip"});
  EXPECT_EQ(box_.ReadFile("C/B.ZIP"), "b");
}

// A whole file read raw: line ends, Ctrl-Z and NUL bytes as they are, up to a size limit.
TEST_F(FileTest, ReadFileBytesGivesTheRawBytes) {
  const std::string raw("a\r\nb\n\x1A" "c\0d", 9);
  box_.WriteFile("C/RAW.TXT", raw);
  box_.WriteFile("C/EMPTY", "");
  box_.MakeDir("C/DIR");
  std::string bytes = "old";
  EXPECT_EQ(dos::ReadFileBytes("\\raw.txt", 9, bytes), 0);
  EXPECT_EQ(bytes, raw);
  EXPECT_EQ(dos::ReadFileBytes("\\EMPTY", 0, bytes), 0);
  EXPECT_EQ(bytes, "");
  bytes = "kept";
  EXPECT_EQ(dos::ReadFileBytes("\\RAW.TXT", 8, bytes), dos::kNotEnoughMemory);
  EXPECT_EQ(dos::ReadFileBytes("\\NONE", 100, bytes), dos::kFileNotFound);
  EXPECT_EQ(dos::ReadFileBytes("\\DIR", 100, bytes), dos::kAccessDenied);
  EXPECT_EQ(bytes, "kept");  // untouched by a failure
}

// ---- Dates and times ------------------------------------------------------------------------------

time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return mktime(&t);
}

TEST(PackedDates, LocalTimeClampedAt1980And2107) {
  constexpr uint32_t kFirst = 0x00210000;  // 1980-01-01 00:00:00
  constexpr uint32_t kLast = 0xFF9FBF7D;   // 2107-12-31 23:59:58
  const struct {
    time_t host;
    uint32_t packed;
  } cases[] = {
      {LocalTime(1979, 12, 31, 23, 59, 59), kFirst},
      {LocalTime(1970, 1, 1, 12, 0, 0), kFirst},
      {LocalTime(1980, 1, 1, 0, 0, 1), kFirst},  // seconds are halved
      {LocalTime(2020, 6, 15, 13, 45, 31),
       dos::PackDosDateTime({2020, 6, 15, 13, 45, 30})},
      {LocalTime(2107, 12, 31, 23, 59, 59), kLast},
      {LocalTime(2108, 1, 1, 0, 0, 0), kLast},
      {LocalTime(2200, 7, 1, 0, 0, 0), kLast},
  };
  for (const auto& c : cases) {
    struct timespec ts {c.host, 999999999};
    EXPECT_EQ(dos::PackedFromHostTime(ts), c.packed) << c.host;
  }
  EXPECT_EQ(dos::PackDosDateTime({1979, 5, 5, 5, 5, 5}), kFirst);
  EXPECT_EQ(dos::PackDosDateTime({2108, 1, 1, 0, 0, 0}), kLast);
  const dos::DosDateTime last = dos::UnpackDosDateTime(kLast);
  EXPECT_EQ(last.year, 2107);
  EXPECT_EQ(last.second, 58);
}

TEST_F(FileTest, AStampSetBackUnchangedRestoresTheHostTimeExactly) {
  const std::string host = box_.WriteFile("C/A.ZIP", "x");
  const time_t when = LocalTime(2019, 3, 4, 5, 6, 7);
  harness::SetMtime(host, when, 123456789);
  dos::DosFile file;
  ASSERT_EQ(dos::OpenFile("\\A.ZIP", dos::OpenMode::Read, file), 0);
  dos::FileStamp stamp;
  ASSERT_EQ(dos::GetFileStamp(file, stamp), 0);
  dos::CloseFile(file);
  EXPECT_EQ(stamp.packed, dos::PackDosDateTime({2019, 3, 4, 5, 6, 6}));

  harness::SetMtime(host, when + 5000, 0);  // an archiver changed the file meanwhile
  ASSERT_EQ(dos::OpenFile("\\A.ZIP", dos::OpenMode::Read, file), 0);
  ASSERT_EQ(dos::SetFileStamp(file, stamp), 0);
  dos::CloseFile(file);
  harness::HostStat st = harness::Stat(host);
  EXPECT_EQ(st.mtimeSec, when);
  EXPECT_EQ(st.mtimeNsec, 123456789);

  // A packed value a program changed is set as that local time.
  stamp.packed = dos::PackDosDateTime({2001, 2, 3, 4, 5, 6});
  ASSERT_EQ(dos::OpenFile("\\A.ZIP", dos::OpenMode::Read, file), 0);
  ASSERT_EQ(dos::SetFileStamp(file, stamp), 0);
  dos::CloseFile(file);
  st = harness::Stat(host);
  EXPECT_EQ(st.mtimeSec, LocalTime(2001, 2, 3, 4, 5, 6));
  EXPECT_EQ(st.mtimeNsec, 0);
}

// ---- Text files -----------------------------------------------------------------------------------

TEST_F(FileTest, TextFilesWriteCrLfAndReadEitherLineEnd) {
  dos::TextFile out;
  ASSERT_EQ(dos::TextCreate("\\LIST.$$$", out), 0);
  EXPECT_TRUE(dos::TextIsOpen(out));
  EXPECT_EQ(dos::TextWriteLine(out, "C:\\A.ZIP"), 0);
  EXPECT_EQ(dos::TextWrite(out, "raw"), 0);
  EXPECT_EQ(dos::TextWriteLine(out, ""), 0);
  EXPECT_EQ(dos::TextClose(out), 0);
  EXPECT_FALSE(dos::TextIsOpen(out));
  EXPECT_EQ(box_.ReadFile("C/LIST.$$$"), "C:\\A.ZIP\r\nraw\r\n");
  ASSERT_EQ(dos::TextOpenAppend("\\list.$$$", out), 0);
  EXPECT_EQ(dos::TextWriteLine(out, "more"), 0);
  EXPECT_EQ(dos::TextClose(out), 0);
  EXPECT_EQ(box_.ReadFile("C/LIST.$$$"), "C:\\A.ZIP\r\nraw\r\nmore\r\n");

  const struct {
    const char* bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb\nc", {"a", "b", "c"}},
      {"one\r\n", {"one"}},
      {"", {}},
      {"x\r\n\x1Ay\r\n", {"x"}},          // Ctrl-Z ends the text
      {"cut\x1Ahere", {"cut"}},
      {"\n\n", {"", ""}},
  };
  for (const auto& c : cases) {
    box_.WriteFile("C/IN.TXT", c.bytes);
    dos::TextFile in;
    ASSERT_EQ(dos::TextOpenRead("\\IN.TXT", in), 0);
    std::vector<std::string> lines;
    while (!dos::TextEof(in)) {
      std::string line;
      ASSERT_EQ(dos::TextReadLine(in, line), 0);
      lines.push_back(line);
    }
    EXPECT_EQ(lines, c.lines) << c.bytes;
    EXPECT_EQ(dos::TextClose(in), 0);
  }
  dos::TextFile in;
  EXPECT_EQ(dos::TextOpenRead("\\NONE.TXT", in), dos::kFileNotFound);
  EXPECT_EQ(dos::TextOpenAppend("\\NONE.TXT", in), dos::kFileNotFound);
  EXPECT_EQ(dos::TextCreate("\\NODIR\\X.TXT", in), dos::kPathNotFound);
}

// ---- Directory search -----------------------------------------------------------------------------

std::vector<std::string> Search(const std::string& pattern, uint16_t mask) {
  std::vector<std::string> names;
  dos::DirSearch search;
  dos::SearchEntry entry;
  for (dos::IoResult rc = dos::FindFirst(pattern, mask, search, entry); rc == 0;
       rc = dos::FindNext(search, entry))
    names.push_back(entry.name);
  return names;
}

TEST_F(FileTest, SearchOrderDotEntriesAndAttributeMask) {
  box_.WriteFile("C/ARC/b.zip", "bb");
  box_.WriteFile("C/ARC/B.ZIP", "B");
  box_.WriteFile("C/ARC/a.zip", "a");
  box_.WriteFile("C/ARC/notes.txt", "n");
  box_.WriteFile("C/ARC/.secret.zip", "s");
  box_.WriteFile("C/ARC/sys.zip", "s");
  harness::SetDosAttrib(c_ + "/ARC/sys.zip", "0x24");
  box_.WriteFile("C/ARC/back\\slash.zip", "x");  // no DOS path can name these two
  box_.WriteFile("C/ARC/ctl\x01.zip", "x");
  box_.MakeDir("C/ARC/Dir.zip");
  box_.WriteFile("C/top.zip", "t");

  const struct {
    const char* pattern;
    uint16_t mask;
    std::vector<std::string> names;
  } cases[] = {
      {"\\ARC\\*.ZIP", 0x00, {"a.zip", "B.ZIP", "b.zip"}},
      {"\\arc\\*.zip", dos::kAttrAll, {".secret.zip", "a.zip", "B.ZIP", "b.zip", "Dir.zip", "sys.zip"}},
      {"C:\\ARC\\*.*", dos::kAttrDirectory, {".", "..", "a.zip", "B.ZIP", "b.zip", "Dir.zip", "notes.txt"}},
      {"\\ARC\\*.*", dos::kAttrHidden, {".secret.zip", "a.zip", "B.ZIP", "b.zip", "notes.txt"}},  // sys.zip is system too
      {"/ARC/?.ZIP", 0x00, {"a.zip", "B.ZIP", "b.zip"}},
      {"\\*.*", dos::kAttrAll, {"ARC", "D", "top.zip"}},  // no "." and ".." in a drive root
      {"D:*.*", dos::kAttrAll, {}},
  };
  box_.MakeDir("C/D");
  for (const auto& c : cases) EXPECT_EQ(Search(c.pattern, c.mask), c.names) << c.pattern;

  dos::DirSearch search;
  dos::SearchEntry entry;
  EXPECT_EQ(dos::FindFirst("\\NONE\\*.*", dos::kAttrAll, search, entry), dos::kPathNotFound);
  EXPECT_EQ(dos::FindFirst("\\ARC\\*.LZH", dos::kAttrAll, search, entry), dos::kNoMoreFiles);
  EXPECT_EQ(dos::FindFirst("Q:\\*.*", dos::kAttrAll, search, entry), dos::kPathNotFound);
}

TEST_F(FileTest, SearchEntriesCarryAttributesDatesAndSizes) {
  const std::string host = box_.WriteFile("C/ARC/one.zip", "12345");
  harness::SetMtime(host, LocalTime(1999, 12, 31, 23, 59, 58), 0);
  box_.WriteFile("C/ARC/two.zip", "x");
  box_.WriteFile("C/ARC/three.zip", "x");
  ASSERT_EQ(dos::ChangeDir("\\ARC"), 0);
  dos::DirSearch search;
  dos::SearchEntry entry;
  ASSERT_EQ(dos::FindFirst("*.zip", 0, search, entry), 0);
  EXPECT_EQ(entry.name, "one.zip");
  EXPECT_EQ(entry.attr, dos::kAttrArchive);
  EXPECT_EQ(entry.size, 5u);
  EXPECT_EQ(entry.packed, dos::PackDosDateTime({1999, 12, 31, 23, 59, 58}));
  // An entry removed after the first step is passed over.
  ASSERT_EQ(dos::EraseFile("three.zip"), 0);
  ASSERT_EQ(dos::FindNext(search, entry), 0);
  EXPECT_EQ(entry.name, "two.zip");
  EXPECT_EQ(dos::FindNext(search, entry), dos::kNoMoreFiles);
  EXPECT_EQ(dos::FindNext(search, entry), dos::kNoMoreFiles);
}

TEST_F(FileTest, ALargeDirectoryComesInBatchesWithoutGapsOrRepeats) {
  const size_t count = dos::kSearchBatch * 2 + 5;
  std::vector<std::string> expected;
  for (size_t i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, i % 2 ? "Arc%05zu.zip" : "arc%05zu.ZIP", i);
    box_.WriteFile(std::string("C/BIG/") + name, "");
    expected.push_back(name);
  }
  box_.WriteFile("C/BIG/other.txt", "");
  std::vector<std::string> names;
  dos::DirSearch search;
  dos::SearchEntry entry;
  for (dos::IoResult rc = dos::FindFirst("\\BIG\\*.ZIP", dos::kAttrAll, search, entry); rc == 0;
       rc = dos::FindNext(search, entry)) {
    names.push_back(entry.name);
    EXPECT_LE(search.offsets.size(), dos::kSearchBatch + 2);  // never the whole directory at once
  }
  EXPECT_EQ(names, expected);
}

// A search is a snapshot of its directory taken at the first step: names created afterwards are not
// returned, names erased afterwards are passed over, a name renamed afterwards is passed over under
// its old name and not returned under its new one; every other name comes once, in order, even past
// the first batch and when the whole directory goes meanwhile.
TEST_F(FileTest, ASearchIsASnapshotThatChangesOfTheDirectoryLeaveValid) {
  const size_t count = dos::kSearchBatch + 300;
  std::vector<std::string> all;
  for (size_t i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "m%05zu.zip", i * 2);  // even numbers: room for names in between
    box_.WriteFile(std::string("C/SNAP/") + name, "");
    all.push_back(name);
  }
  struct Row {
    const char* what;
    size_t after;  // the change is made after this many entries were returned
    void (*change)(const std::string& dir);
    std::vector<std::string> gone;  // names of the snapshot that are no longer returned
  };
  const std::vector<Row> rows = {
      {"names created in between and at both ends", 10,
       [](const std::string& dir) {
         for (const char* name : {"m00003.zip", "m02001.zip", "a.zip", "z.zip", "M00100.ZIP"})
           std::fclose(std::fopen((dir + "/" + name).c_str(), "w"));
       },
       {}},
      {"names erased ahead and behind", 1000,
       [](const std::string& dir) {
         for (const char* name : {"m00000.zip", "m01998.zip", "m02000.zip", "m02648.zip"})
           std::remove((dir + "/" + name).c_str());
       },
       {"m02000.zip", "m02648.zip"}},  // m00000 and m01998 were returned already
      {"a name renamed ahead", 5,
       [](const std::string& dir) { std::rename((dir + "/m00500.zip").c_str(), (dir + "/m00501.zip").c_str()); },
       {"m00500.zip"}},
      {"the directory renamed away", 1100,
       [](const std::string& dir) { std::rename(dir.c_str(), (dir + ".gone").c_str()); },
       std::vector<std::string>(all.begin() + 1100, all.end())},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string dir = box_.MakeDir("C/SNAP");
    for (const std::string& name : box_.List("C/SNAP"))
      if (!std::binary_search(all.begin(), all.end(), name)) std::remove((dir + "/" + name).c_str());
    for (const std::string& name : all) std::fclose(std::fopen((dir + "/" + name).c_str(), "a"));
    std::vector<std::string> names;
    dos::DirSearch search;
    dos::SearchEntry entry;
    for (dos::IoResult rc = dos::FindFirst("\\SNAP\\*.ZIP", 0, search, entry); rc == 0; rc = dos::FindNext(search, entry)) {
      names.push_back(entry.name);
      if (names.size() == row.after) row.change(dir);
    }
    std::vector<std::string> expected;
    for (const std::string& name : all)
      if (std::find(row.gone.begin(), row.gone.end(), name) == row.gone.end()) expected.push_back(name);
    EXPECT_EQ(names, expected);
    EXPECT_EQ(dos::FindNext(search, entry), dos::kNoMoreFiles);
    std::rename((dir + ".gone").c_str(), dir.c_str());
  }
}

// Two searches open at once, stepped in turn over the same directory and over another, each go their
// own way; a search started again over a record starts from the beginning.
TEST_F(FileTest, SearchesOpenAtOnceDoNotMeet) {
  std::vector<std::string> big, small = {"x.zip", "y.zip"};
  for (size_t i = 0; i < dos::kSearchBatch + 10; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "n%05zu.zip", i);
    box_.WriteFile(std::string("C/ONE/") + name, "");
    big.push_back(name);
  }
  for (const std::string& name : small) box_.WriteFile("C/TWO/" + name, "");
  dos::DirSearch a, b, c;
  dos::SearchEntry ea, eb, ec;
  std::vector<std::string> na, nb, nc;
  bool moreA = dos::FindFirst("\\ONE\\*.ZIP", 0, a, ea) == 0, moreB = dos::FindFirst("\\ONE\\N*.*", 0, b, eb) == 0,
       moreC = dos::FindFirst("\\TWO\\*.*", 0, c, ec) == 0;
  while (moreA || moreB || moreC) {
    if (moreA) na.push_back(ea.name), moreA = dos::FindNext(a, ea) == 0;
    if (moreB) nb.push_back(eb.name), moreB = dos::FindNext(b, eb) == 0;
    if (moreC) nc.push_back(ec.name), moreC = dos::FindNext(c, ec) == 0;
  }
  EXPECT_EQ(na, big);
  EXPECT_EQ(nb, big);
  EXPECT_EQ(nc, small);
  ASSERT_EQ(dos::FindFirst("\\TWO\\*.*", 0, a, ea), 0);
  EXPECT_EQ(ea.name, "x.zip");
}

// The order of a large directory is the order of the small one: without regard to ASCII case, then by
// bytes, over names short and over 200 bytes long and with bytes above 127
// (compared as they are), in whatever order the directory holds them.
TEST_F(FileTest, ALargeDirectoryIsSortedAsASmallOne) {
  std::vector<std::string> expected;
  for (size_t i = 0; i < 3 * dos::kSearchBatch; ++i) {
    char stem[32];
    std::snprintf(stem, sizeof stem, "%zx", (i * 7919) % 4096);
    std::string name = std::string(i % 3 == 0 ? "A" : "a") + stem;
    if (i % 5 == 0) name += "\xc3\xa9";
    if (i % 97 == 0) name += std::string(200, i % 2 ? 'Q' : 'q');
    name += i % 2 ? ".ZIP" : ".zip";
    if (std::find(expected.begin(), expected.end(), name) != expected.end()) continue;
    box_.WriteFile("C/ORDER/" + name, "");
    expected.push_back(name);
  }
  std::sort(expected.begin(), expected.end(), [](const std::string& x, const std::string& y) {
    const int folded = strcasecmp(x.c_str(), y.c_str());
    return folded != 0 ? folded < 0 : x < y;
  });
  EXPECT_EQ(Search("\\ORDER\\*.ZIP", 0), expected);
  // A pattern that takes some of the names keeps their order.
  std::vector<std::string> some;
  for (const std::string& name : expected)
    if (dos::WildcardMatch("A?7*.ZIP", name)) some.push_back(name);
  EXPECT_EQ(Search("\\ORDER\\A?7*.ZIP", 0), some);
}

}  // namespace
