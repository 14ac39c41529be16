// The ZIP directory reader over archives Info-ZIP zip makes: plain, ZIP64, with a stub in front, and
// broken ones.
#include "zip_directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "harness.h"

namespace {

// Runs a shell line in the sandbox (test set-up only: zip, cat, truncate).
void Shell(const harness::Sandbox& box, const std::string& line) {
  // The parentheses put the whole line under one redirect, so output from each command in an &&
  // chain is dropped. The cd comes first, which lets callers use bare file names.
  const std::string full = "cd '" + box.Root() + "' && (" + line + ") >/dev/null 2>&1";
  ASSERT_EQ(std::system(full.c_str()), 0) << line;
}

// Uses EXPECT_GE because gtest's ASSERT macros work only in functions returning void. The
// descriptor is closed before returning, so tests look at d with no file open behind it.
zipdir::Status Read(const std::string& path, zipdir::Directory& d) {
  const int fd = open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0) << path;
  const zipdir::Status status = zipdir::ReadDirectory(fd, d);
  close(fd);
  return status;
}

bool HaveZip() { return std::system("command -v zip >/dev/null 2>&1") == 0; }

TEST(ZipDirectory, ReadsNamesSizesCrcsAndLocalHeaders) {
  if (!HaveZip()) GTEST_SKIP() << "Info-ZIP zip is not installed";
  harness::Sandbox box;
  box.WriteFile("a.txt", "hello\n");
  box.WriteFile("b.bin", std::string(5000, 'x'));
  // -fz forces ZIP64 structures even for these tiny files, so one set of checks covers both
  // layouts. The order of names on the command line is the order the entries are expected in.
  Shell(box, "zip -q -X plain.zip a.txt b.bin && zip -q -X -fz big.zip a.txt b.bin");
  for (const char* name : {"plain.zip", "big.zip"}) {
    SCOPED_TRACE(name);
    zipdir::Directory d;
    ASSERT_EQ(Read(box.Path(name), d), zipdir::Status::Ok);
    ASSERT_EQ(d.entries.size(), 2u);
    EXPECT_EQ(d.entries[0].name, "a.txt");
    EXPECT_EQ(d.entries[0].size, 6u);
    EXPECT_EQ(d.entries[0].crc, 0x363a3020u);  // CRC-32 of "hello\n"
    EXPECT_EQ(d.entries[1].size, 5000u);
    EXPECT_EQ(d.prefix, 0u);
    const int fd = open(box.Path(name).c_str(), O_RDONLY);
    zipdir::LocalHeader h;
    ASSERT_EQ(zipdir::ReadLocalHeader(fd, d.entries[1].localOffset, h), zipdir::Status::Ok);
    close(fd);
    EXPECT_EQ(h.name, "b.bin");
    // A ZIP records this size in the local header and again in the central directory; both readers
    // must give the same figure.
    EXPECT_EQ(h.compressedSize, d.entries[1].compressedSize);
  }
  zipdir::Directory big;
  Read(box.Path("big.zip"), big);
  EXPECT_TRUE(big.entries[0].zip64 || big.zip64);
}

TEST(ZipDirectory, TellsAStubInFront) {
  if (!HaveZip()) GTEST_SKIP() << "Info-ZIP zip is not installed";
  harness::Sandbox box;
  box.WriteFile("a.txt", "hello\n");
  box.WriteFile("stub", std::string(1000, 'S'));
  // The archive is finished before the stub goes in front, so its stored offsets still count from
  // the start of inner.zip. Everything really sits 1000 bytes later, and that difference is the
  // expected prefix.
  Shell(box, "zip -q -X inner.zip a.txt && cat stub inner.zip > stubbed.zip");
  zipdir::Directory d;
  ASSERT_EQ(Read(box.Path("stubbed.zip"), d), zipdir::Status::Ok);
  EXPECT_EQ(d.prefix, 1000u);
  ASSERT_EQ(d.entries.size(), 1u);
}

TEST(ZipDirectory, RefusesWhatDoesNotHoldTogether) {
  if (!HaveZip()) GTEST_SKIP() << "Info-ZIP zip is not installed";
  harness::Sandbox box;
  box.WriteFile("a.txt", "hello\n");
  box.WriteFile("not.zip", "this is no zip file at all");
  box.WriteFile("empty.zip", "");
  // junk.zip keeps its end record but has 4 bytes after it, hence Damaged. The 40 bytes of cut.zip
  // cover the 30-byte local header, the 5-byte name and a little data, so the central directory
  // and end record are gone, hence NotZip.
  Shell(box, "zip -q -X good.zip a.txt && cp good.zip junk.zip && printf 'JUNK' >> junk.zip && "
             "head -c 40 good.zip > cut.zip");
  struct Row {
    const char* file;
    zipdir::Status expected;
  } rows[] = {{"not.zip", zipdir::Status::NotZip},
              {"empty.zip", zipdir::Status::NotZip},
              {"cut.zip", zipdir::Status::NotZip},
              {"junk.zip", zipdir::Status::Damaged}};
  for (const Row& row : rows) {
    zipdir::Directory d;
    // EXPECT rather than ASSERT, so one failing row does not hide the rest.
    EXPECT_EQ(Read(box.Path(row.file), d), row.expected) << row.file;
  }
}

}  // namespace
