// pkzip -d and -z over the real stand-in: every kept member byte for byte and the comment exact over
// archives of every make (libzip, Info-ZIP with ZIP64 and data descriptors, a stub in front, the old
// DOS methods); the rewritten archive is the same file (owner, group, mode, extended attributes, a
// symbolic link kept, hard links refused, times kept to the nanosecond); an emptied ZIP64 archive is
// the plain empty ZIP; PRUNEL and TAGSMITH killed at any moment leave each archive old or new with its
// date; long names; control bytes shown visibly; --help and --version; the libzip part started only
// for -a and -v.
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fcntl.h>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "zip_directory.h"
#include "zip_files.h"

namespace fs = std::filesystem;

namespace {

const std::string kComment = "\r\n\r\n\xC9\xCD\xBB Home Computer \xBA\r\nlast line";

// ---- Reading an archive's layout ------------------------------------------------------------------

// What an archive holds, as stored: its directory, the bytes in front of the first member, and each
// member's bytes from its local header to the next member's (or to the central directory).
struct Layout {
  zipdir::Directory directory;
  std::string front;
  std::map<std::string, std::string> member;
};

Layout ReadLayout(const std::string& path) {
  Layout layout;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << path;
  if (fd < 0) return layout;
  EXPECT_EQ(zipdir::ReadDirectory(fd, layout.directory), zipdir::Status::Ok) << path;
  close(fd);
  const std::string bytes = zipfiles::Bytes(path);
  const zipdir::Directory& d = layout.directory;
  std::vector<std::pair<uint64_t, std::string>> starts;
  for (const zipdir::Entry& e : d.entries) starts.push_back({e.localOffset + d.prefix, e.name});
  std::sort(starts.begin(), starts.end());
  layout.front = bytes.substr(0, starts.empty() ? d.centralStart : starts.front().first);
  for (size_t i = 0; i < starts.size(); ++i) {
    const uint64_t end = i + 1 < starts.size() ? starts[i + 1].first : d.centralStart;
    layout.member[starts[i].second] = bytes.substr(starts[i].first, end - starts[i].first);
  }
  return layout;
}

// The central record's fields that a removal of other members leaves as they were.
void ExpectSameRecord(const zipdir::Entry& a, const zipdir::Entry& b) {
  SCOPED_TRACE(a.name);
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.versionMadeBy, b.versionMadeBy);
  EXPECT_EQ(a.versionNeeded, b.versionNeeded);
  EXPECT_EQ(a.flags, b.flags);
  EXPECT_EQ(a.method, b.method);
  EXPECT_EQ(a.dosTime, b.dosTime);
  EXPECT_EQ(a.dosDate, b.dosDate);
  EXPECT_EQ(a.crc, b.crc);
  EXPECT_EQ(a.compressedSize, b.compressedSize);
  EXPECT_EQ(a.size, b.size);
  EXPECT_EQ(a.internalAttributes, b.internalAttributes);
  EXPECT_EQ(a.externalAttributes, b.externalAttributes);
  EXPECT_EQ(a.comment, b.comment);
  EXPECT_EQ(a.zip64, b.zip64);
  // A ZIP64 extra field may hold the member's offset, which moves; the rest is kept as it was.
  if (a.zip64) EXPECT_EQ(a.extra.size(), b.extra.size());
  else EXPECT_EQ(a.extra, b.extra);
}

// Gives a ZIP file whose comment is empty the comment, byte for byte.
void PutComment(const std::string& path, const std::string& comment) {
  std::string bytes = zipfiles::Bytes(path);
  ASSERT_GE(bytes.size(), 22u);
  ASSERT_EQ(bytes.substr(bytes.size() - 2), std::string(2, '\0'));
  bytes.resize(bytes.size() - 2);
  bytes += char(comment.size() & 0xFF);
  bytes += char(comment.size() >> 8);
  bytes += comment;
  FILE* out = fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  fwrite(bytes.data(), 1, bytes.size(), out);
  fclose(out);
}

class PkzipRewrite : public ::testing::Test {
 protected:
  harness::Sandbox sb;
  std::string c = sb.Drive('C');
  std::string bin = sb.Install("C/BIN", {"pkzip", "pkzip-libzip", "pkunzip"});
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

  // Runs a shell line in a fresh staging folder holding three small files (one in a subfolder).
  void MakeWithZip(const std::string& line) {
    const std::string stage = sb.MakeDir("stage");
    sb.WriteFile("stage/A.TXT", std::string(3000, 'a') + "\r\n");
    sb.WriteFile("stage/B.BAK", "backup\r\n");
    sb.WriteFile("stage/SUB/C.TXT", "in a folder\r\n");
    std::string output;
    ASSERT_EQ(harness::Shell("cd '" + stage + "' && " + line, &output), 0) << line << "\n" << output;
    fs::remove_all(stage);
  }

  // The archives every byte check runs over: name in C:\ARC, what made it.
  std::vector<std::pair<std::string, std::string>> MakeArchives() {
    std::vector<std::pair<std::string, std::string>> made;
    const std::string out = arc + "/";
    zipfiles::MakeZip(out + "LIBZIP.ZIP", {{"ONE.TXT", "one\r\n"}, {"TWO.BAK", std::string(5000, 't')}, {"THREE.TXT", "3"}},
                      kComment);
    made.push_back({"LIBZIP.ZIP", "libzip, deflated, a code page 437 comment"});
    zipfiles::MakeZip(out + "STORED.ZIP", {{"ONE.TXT", "one\r\n"}, {"TWO.BAK", "two"}}, kComment, true);
    made.push_back({"STORED.ZIP", "libzip, stored"});
    MakeWithZip("zip -q -X -fz '" + out + "ZIP64.ZIP' A.TXT B.BAK SUB/C.TXT");
    made.push_back({"ZIP64.ZIP", "zip -fz: ZIP64 extra fields and end records"});
    MakeWithZip("zip -q -X - A.TXT B.BAK SUB/C.TXT | cat > '" + out + "STREAMED.ZIP'");
    made.push_back({"STREAMED.ZIP", "zip to a pipe: data descriptors"});
    MakeWithZip("printf '' | zip -q -X - - A.TXT B.BAK | cat > '" + out + "STDIN.ZIP'");
    made.push_back({"STDIN.ZIP", "zip to a pipe with an empty member from standard input: a ZIP64 data descriptor"});
    MakeWithZip("zip -q -X -fd '" + out + "DESCR.ZIP' A.TXT B.BAK SUB/C.TXT");
    made.push_back({"DESCR.ZIP", "zip -fd: data descriptors"});
    MakeWithZip("printf 'MZ a stub in front\\r\\n' > '" + out + "STUB.ZIP' && zip -q -X - A.TXT B.BAK | cat >> '" +
                out + "STUB.ZIP'");
    made.push_back({"STUB.ZIP", "a stub in front, offsets from the ZIP's start"});
    MakeWithZip("printf 'MZ a stub in front\\r\\n' > '" + out + "SFX.ZIP' && zip -q -X x.zip A.TXT B.BAK && cat x.zip >> '" +
                out + "SFX.ZIP' && zip -q -A '" + out + "SFX.ZIP'");
    made.push_back({"SFX.ZIP", "a stub in front, offsets adjusted (zip -A)"});
    for (const auto& [name, how] : made)
      if (name.find("ZIP64") != std::string::npos || name.find("DESCR") != std::string::npos) PutComment(out + name, kComment);
    for (const std::string fixture : {"commons-compress_SHRUNK.ZIP", "commons-compress_imploding-4Kdict-2trees.zip",
                                      "commons-compress_imploding-8Kdict-3trees.zip", "libarchive_test_compat_zip_implode.zip",
                                      "libarchive_test_compat_zip_implode_realloc.zip",
                                      "libarchive_test_read_format_zip_comment_stored_1.zip"}) {
      const std::string path = harness::Fixture("zip/" + fixture);
      if (path.empty()) {
        std::cout << "fixture zip/" << fixture << " absent: left out\n";
        continue;
      }
      sb.WriteFile("C/ARC/" + fixture, zipfiles::Bytes(path));
      made.push_back({fixture, "fixture"});
    }
    return made;
  }

  // True when unzip tests the archive sound: its warnings for an empty ZIP or a stub in front only.
  static bool UnzipReads(const std::string& path) {
    std::string output;
    const int code = harness::Shell("unzip -tqq '" + path + "' 2>&1", &output);
    return code == 0 || (code == 1 && (output.find("zipfile is empty") != std::string::npos ||
                                       output.find("extra bytes at beginning") != std::string::npos));
  }
};

// The member's path as a pattern that matches it alone (a leading "\" compares every component).
std::string PatternOf(const std::string& member) {
  std::string pattern = "\\" + member;
  std::replace(pattern.begin(), pattern.end(), '/', '\\');
  return pattern;
}

// Removing each member in turn keeps every other one byte for byte, its central record but the
// offset, the bytes in front, and the comment; unzip reads the result sound.
TEST_F(PkzipRewrite, DeleteKeepsEveryOtherMemberByteForByte) {
  const auto archives = MakeArchives();
  const std::vector<std::string> files = sb.List("C/ARC");
  for (const auto& [name, how] : archives) {
    const std::string path = arc + "/" + name;
    const std::string original = zipfiles::Bytes(path);
    const Layout before = ReadLayout(path);
    ASSERT_FALSE(before.directory.entries.empty()) << name;
    for (size_t k = 0; k < before.directory.entries.size(); ++k) {
      const std::string doomed = before.directory.entries[k].name;
      SCOPED_TRACE(name + " (" + how + "), removing " + doomed);
      sb.WriteFile("C/ARC/" + name, original);
      const harness::RunResult result = Zip({"-d", name, PatternOf(doomed)});
      ASSERT_EQ(result.exitCode, 0) << result.screen;
      // The archive's full DOS path first, then what was deleted from it.
      EXPECT_EQ(result.screen, "Archive: C:\\ARC\\" + name + "\nDeleting: " + doomed + "\n");
      const Layout after = ReadLayout(path);
      EXPECT_TRUE(after.directory.comment == before.directory.comment);
      EXPECT_TRUE(after.front == before.front);
      EXPECT_EQ(after.directory.zip64, before.directory.zip64);
      ASSERT_EQ(after.directory.entries.size(), before.directory.entries.size() - 1);
      for (size_t i = 0, j = 0; i < before.directory.entries.size(); ++i) {
        if (i == k) continue;
        const zipdir::Entry& old = before.directory.entries[i];
        ExpectSameRecord(after.directory.entries[j++], old);
        EXPECT_TRUE(after.member.at(old.name) == before.member.at(old.name)) << old.name;
      }
      EXPECT_TRUE(UnzipReads(path));
      EXPECT_EQ(sb.List("C/ARC"), files);
    }
  }
}

// Removing every member leaves a ZIP file without members that keeps the comment and the stub.
TEST_F(PkzipRewrite, DeletingEveryMemberKeepsTheCommentAndTheStub) {
  for (const auto& [name, how] : MakeArchives()) {
    SCOPED_TRACE(name + " (" + how + ")");
    const std::string path = arc + "/" + name;
    const Layout before = ReadLayout(path);
    const harness::RunResult result = Zip({"-d", name, "*.*", "*"});
    ASSERT_EQ(result.exitCode, 0) << result.screen;
    const Layout after = ReadLayout(path);
    EXPECT_TRUE(after.directory.entries.empty());
    EXPECT_TRUE(after.directory.comment == before.directory.comment);
    EXPECT_TRUE(after.front == before.front);
    EXPECT_TRUE(UnzipReads(path));
  }
}

// The new comment replaces the old one and nothing else: every byte before the comment length stays.
TEST_F(PkzipRewrite, CommentKeepsEveryOtherByte) {
  for (const auto& [name, how] : MakeArchives()) {
    SCOPED_TRACE(name + " (" + how + ")");
    const std::string path = arc + "/" + name;
    const std::string old = zipfiles::Bytes(path);
    const Layout before = ReadLayout(path);
    for (const std::string& comment : {std::string("\r\n\r\nHome Computer\r\n"), std::string(), kComment}) {
      const harness::RunResult result = Zip({"-z", "-q-", name}, comment);
      ASSERT_EQ(result.exitCode, 0) << result.screen;
      const std::string now = zipfiles::Bytes(path);
      const size_t kept = size_t(before.directory.endOffset) + 20;
      EXPECT_TRUE(now.substr(0, kept) == old.substr(0, kept));
      EXPECT_EQ(now.size(), kept + 2 + comment.size());
      EXPECT_TRUE(ReadLayout(path).directory.comment == comment);
      EXPECT_TRUE(UnzipReads(path));
    }
  }
}


// The 7-Zip command of this machine ("7zz" from Debian's 7zip, else "7z"), empty when there is none.
std::string SevenZip() {
  for (const std::string program : {"7zz", "7z"})
    if (harness::Shell("command -v " + program + " > /dev/null 2>&1") == 0) return program;
  return "";
}

// A ZIP64 archive that loses every member becomes the plain empty ZIP file (the 22-byte end record,
// its comment kept): an empty ZIP64 end is a form that 7-Zip will not open, and nothing in it needs
// ZIP64. unzip lists and tests it, 7-Zip tests it.
TEST_F(PkzipRewrite, EmptiedZip64ArchiveIsThePlainEndRecord) {
  const std::string sevenZip = SevenZip();
  if (sevenZip.empty()) std::cout << "7-Zip is not installed: its test of the emptied archives is left out\n";
  struct Row {
    std::string name, make, comment;
  };
  const std::string out = arc + "/";
  const std::vector<Row> rows = {
      {"PLAIN64.ZIP", "zip -q -X -fz '" + out + "PLAIN64.ZIP' A.TXT B.BAK SUB/C.TXT", ""},
      {"NOTED64.ZIP", "zip -q -X -fz '" + out + "NOTED64.ZIP' A.TXT B.BAK", kComment},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MakeWithZip(row.make);
    const std::string path = out + row.name;
    if (!row.comment.empty()) PutComment(path, row.comment);
    ASSERT_TRUE(ReadLayout(path).directory.zip64) << "zip -fz made no ZIP64 end record";
    const harness::RunResult result = Zip({"-d", row.name, "*.*"});
    ASSERT_EQ(result.exitCode, 0) << result.screen;
    std::string expected = "PK\x05\x06" + std::string(16, '\0');
    expected += char(row.comment.size() & 0xFF);
    expected += char(row.comment.size() >> 8);
    expected += row.comment;
    EXPECT_TRUE(zipfiles::Bytes(path) == expected) << zipfiles::Bytes(path).size() << " bytes";
    std::string output;
    EXPECT_LE(harness::Shell("unzip -l '" + path + "' 2>&1", &output), 1) << output;
    EXPECT_NE(output.find("zipfile is empty"), std::string::npos) << output;
    EXPECT_TRUE(UnzipReads(path));
    if (!sevenZip.empty()) {
      EXPECT_EQ(harness::Shell(sevenZip + " t '" + path + "' 2>&1", &output), 0) << output;
    }
    fs::remove(path);
  }
}


// ---- The same file --------------------------------------------------------------------------------

struct Owner {
  uid_t uid = 0;
  gid_t gid = 0;
  mode_t mode = 0;
  nlink_t links = 0;
};
Owner OwnerOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return {st.st_uid, st.st_gid, st.st_mode & 07777, st.st_nlink};
}
std::string Xattr(const std::string& path, const std::string& name) {
  char value[256];
  const ssize_t n = getxattr(path.c_str(), name.c_str(), value, sizeof value);
  return n < 0 ? "(none)" : std::string(value, size_t(n));
}

const std::vector<std::pair<std::string, std::string>> kMembers = {
    {"KEEP.TXT", "kept\r\n"}, {"OLD.BAK", "backup\r\n"}, {"SUB/X.BAK", "backup in a folder"}};

// A root run over another user's archive (mode 0640, extended attributes of its own) leaves it that
// user's, with its mode and attributes, after -d and after -z.
TEST_F(PkzipRewrite, RewriteKeepsOwnerModeAndExtendedAttributes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the archive to another user";
  const std::string path = arc + "/THEIRS.ZIP";
  zipfiles::MakeZip(path, kMembers, kComment);
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(setxattr(path.c_str(), "user.note", "kept", 4, 0), 0);
  harness::SetDosAttrib(path, "0x20");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-d", "THEIRS.ZIP", "*.BAK"},
                                               std::vector<std::string>{"-z", "-q-", "THEIRS.ZIP"}}) {
    SCOPED_TRACE(args[0]);
    const harness::RunResult result = Zip(args, "\r\n\r\nnew comment\r\n");
    ASSERT_EQ(result.exitCode, 0) << result.screen;
    const Owner owner = OwnerOf(path);
    EXPECT_EQ(owner.uid, 65534u);
    EXPECT_EQ(owner.gid, 65534u);
    EXPECT_EQ(owner.mode, 0640u);
    EXPECT_EQ(Xattr(path, "user.note"), "kept");
    EXPECT_EQ(Xattr(path, "user.DOSATTRIB"), "0x20");
    EXPECT_EQ(sb.List("C/ARC"), std::vector<std::string>{"THEIRS.ZIP"});
  }
  EXPECT_EQ(zipfiles::Names(path), std::vector<std::string>{"KEEP.TXT"});
  EXPECT_EQ(zipfiles::Comment(path), "\r\n\r\nnew comment\r\n");
}

// A user who may write the archive but cannot give a new copy its owner (another user's file in a
// shared folder) leaves it as it was: 19, nothing beside it.
TEST_F(PkzipRewrite, AnOwnerThatCannotBeKeptLeavesTheArchive) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run pkzip as another user";
  if (harness::Shell("command -v setpriv > /dev/null") != 0) GTEST_SKIP() << "setpriv is not installed";
  const std::string path = arc + "/SHARED.ZIP";
  zipfiles::MakeZip(path, kMembers, kComment);
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  for (const std::string& dir : {sb.Root(), c, arc}) ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  const std::string before = zipfiles::Bytes(path);
  for (const std::string args : {"-d SHARED.ZIP '*.BAK'", "-z -q- SHARED.ZIP"}) {
    SCOPED_TRACE(args);
    std::string output;
    const int code = harness::Shell("cd '" + arc + "' && echo comment | MORVANE_DRIVES='" + sb.DrivesValue() +
                                        "' setpriv --reuid 65534 --regid 65534 --clear-groups '" + bin +
                                        "/pkzip' " + args + " 2>&1",
                                    &output);
    EXPECT_EQ(code, 19) << output;
    EXPECT_NE(output.find("owner, group or attributes cannot be kept"), std::string::npos) << output;
    EXPECT_TRUE(zipfiles::Bytes(path) == before);
    EXPECT_EQ(OwnerOf(path).uid, 0u);
    EXPECT_EQ(sb.List("C/ARC"), std::vector<std::string>{"SHARED.ZIP"});
  }
}

// An archive named by a symbolic link: the target is changed, the link stays the same link.
TEST_F(PkzipRewrite, SymbolicLinkStaysALinkToTheChangedArchive) {
  sb.MakeDir("C/STORE");
  const std::string real = c + "/STORE/REAL.ZIP";
  zipfiles::MakeZip(real, kMembers, kComment);
  ASSERT_EQ(symlink("../STORE/REAL.ZIP", (arc + "/LINK.ZIP").c_str()), 0);
  EXPECT_EQ(Zip({"-d", "LINK.ZIP", "*.BAK"}).exitCode, 0);
  EXPECT_EQ(Zip({"-z", "-q-", "LINK.ZIP"}, "linked\r\n").exitCode, 0);
  EXPECT_EQ(fs::read_symlink(arc + "/LINK.ZIP"), "../STORE/REAL.ZIP");
  EXPECT_EQ(zipfiles::Names(real), std::vector<std::string>{"KEEP.TXT"});
  EXPECT_EQ(zipfiles::Comment(real), "linked\r\n");
  EXPECT_EQ(sb.List("C/ARC"), std::vector<std::string>{"LINK.ZIP"});
  EXPECT_EQ(sb.List("C/STORE"), std::vector<std::string>{"REAL.ZIP"});
}

// An archive with two names: a rename would leave the other name with the old archive, so it is
// refused (19) and both names keep the one unchanged file.
TEST_F(PkzipRewrite, HardLinkedArchiveIsRefused) {
  const std::string a = arc + "/A.ZIP", b = arc + "/B.ZIP";
  zipfiles::MakeZip(a, kMembers, kComment);
  ASSERT_EQ(link(a.c_str(), b.c_str()), 0);
  const std::string before = zipfiles::Bytes(a);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-d", "A.ZIP", "*.BAK"},
                                               std::vector<std::string>{"-z", "-q-", "B.ZIP"}}) {
    const harness::RunResult result = Zip(args, "comment");
    EXPECT_EQ(result.exitCode, 19) << result.screen;
    EXPECT_NE(result.screen.find("more than one name (hard links)"), std::string::npos) << result.screen;
  }
  EXPECT_TRUE(zipfiles::Bytes(a) == before);
  EXPECT_EQ(OwnerOf(a).links, 2u);
  EXPECT_EQ(sb.List("C/ARC"), (std::vector<std::string>{"A.ZIP", "B.ZIP"}));
}

// Names as long as the file system takes: the new copy needs no longer name beside them.
TEST_F(PkzipRewrite, LongNamesAreRewritten) {
  for (const size_t length : {240, 249, 255}) {
    SCOPED_TRACE(length);
    const std::string name = std::string(length - 4, 'N') + ".ZIP";
    const std::string path = arc + "/" + name;
    zipfiles::MakeZip(arc + "/SHORT.ZIP", kMembers, kComment);  // libzip's own temporary name is longer
    fs::rename(arc + "/SHORT.ZIP", path);
    EXPECT_EQ(Zip({"-d", "C:\\ARC\\" + name, "*.BAK"}).exitCode, 0);
    EXPECT_EQ(Zip({"-z", "-q-", "C:\\ARC\\" + name}, "long\r\n").exitCode, 0);
    EXPECT_EQ(zipfiles::Names(path), std::vector<std::string>{"KEEP.TXT"});
    EXPECT_EQ(zipfiles::Comment(path), "long\r\n");
    EXPECT_EQ(sb.List("C/ARC"), std::vector<std::string>{name});
    fs::remove(path);
    // -a makes a ZIP file of such a name too (its temporary name is short).
    sb.WriteFile("C/WORK/NEW.TXT", "new");
    EXPECT_EQ(Zip({"-a", "-p-", "-r-", "-ex", "C:\\ARC\\" + name, "\\WORK\\*.*"}).exitCode, 0);
    EXPECT_EQ(zipfiles::Names(path), std::vector<std::string>{"NEW.TXT"});
    EXPECT_EQ(sb.List("C/ARC"), std::vector<std::string>{name});
    fs::remove(path);
  }
}

// A file system that fills up during the rewrite (a small tmpfs where the test may mount one): 14,
// the old archive as it was, no copy left, and the space given back.
TEST_F(PkzipRewrite, FullFileSystemLeavesTheArchiveAndGivesTheSpaceBack) {
  const std::string stage = sb.MakeDir("stage");
  std::string output;
  ASSERT_EQ(harness::Shell("cd '" + stage + "' && head -c 700000 /dev/urandom > BIG.BIN && echo small > OLD.BAK && "
                           "zip -q -0 -X FULL.ZIP BIG.BIN OLD.BAK", &output), 0) << output;
  const std::string small = sb.MakeDir("C/SMALL");
  if (harness::Shell("mount -t tmpfs -o size=1m morvane-test '" + small + "' 2>/dev/null") != 0)
    GTEST_SKIP() << "cannot mount a small file system here";
  struct Unmount {
    std::string dir;
    ~Unmount() { harness::Shell("umount -l '" + dir + "'"); }
  } unmount{small};
  const std::string path = small + "/FULL.ZIP";
  fs::copy_file(stage + "/FULL.ZIP", path);
  const std::string before = zipfiles::Bytes(path);
  std::string freeBefore;
  harness::Shell("df -k --output=avail '" + small + "' | tail -1", &freeBefore);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-d", "C:\\SMALL\\FULL.ZIP", "*.BAK"},
                                               std::vector<std::string>{"-z", "-q-", "C:\\SMALL\\FULL.ZIP"}}) {
    SCOPED_TRACE(args[0]);
    const harness::RunResult result = Zip(args, "a comment");
    EXPECT_EQ(result.exitCode, 14) << result.screen;
    EXPECT_NE(result.screen.find("No space left on device"), std::string::npos) << result.screen;
    EXPECT_TRUE(zipfiles::Bytes(path) == before);
    EXPECT_EQ(sb.List("C/SMALL"), std::vector<std::string>{"FULL.ZIP"});
    harness::Shell("df -k --output=avail '" + small + "' | tail -1", &output);
    EXPECT_EQ(output, freeBefore);
  }
}

// Times of a host file to the nanosecond: access and modification.
struct Times {
  struct timespec atime {}, mtime {};
};
Times TimesOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return {st.st_atim, st.st_mtim};
}
void SetTimes(const std::string& path, const Times& times) {
  const struct timespec both[2] = {times.atime, times.mtime};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), both, 0), 0) << path;
}
bool operator==(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// -d and -z give the new file the old one's access and modification times to the nanosecond, so the
// archive is never seen with today's date, even by a caller that is stopped before it puts the date
// back. (The first read after a change of times sets the access time under relatime, so the times
// expected are those after one read, a clock tick later; the access time is compared only where a second read keeps it.)
TEST_F(PkzipRewrite, RewriteKeepsTheTimesToTheNanosecond) {
  const std::string path = arc + "/DATED.ZIP";
  zipfiles::MakeZip(path, kMembers, kComment);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-d", "DATED.ZIP", "*.BAK"},
                                               std::vector<std::string>{"-z", "-q-", "DATED.ZIP"}}) {
    SCOPED_TRACE(args[0]);
    SetTimes(path, {{1262304000, 987654321}, {1262304000, 123456789}});  // 2010, odd nanoseconds
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past the change time's clock tick
    zipfiles::Bytes(path);
    const Times old = TimesOf(path);
    zipfiles::Bytes(path);
    const bool readsKeepAtime = TimesOf(path).atime == old.atime;
    if (!readsKeepAtime) std::cout << "every read changes the access time here: access times not compared\n";
    const harness::RunResult result = Zip(args, "dated\r\n");
    ASSERT_EQ(result.exitCode, 0) << result.screen;
    const Times now = TimesOf(path);
    EXPECT_TRUE(now.mtime == old.mtime) << now.mtime.tv_sec << "." << now.mtime.tv_nsec;
    if (readsKeepAtime) {
      EXPECT_TRUE(now.atime == old.atime) << now.atime.tv_sec << "." << now.atime.tv_nsec;
    }
  }
  EXPECT_EQ(zipfiles::Names(path), std::vector<std::string>{"KEEP.TXT"});
  EXPECT_EQ(zipfiles::Comment(path), "dated\r\n");
}

// ---- The screen -----------------------------------------------------------------------------------

// The screen gets no raw control byte from a member name or a comment (-d, -v to a pipe); a listing
// written to a file keeps the comment's bytes, for LARKSPUR to read back.
TEST_F(PkzipRewrite, ControlBytesFromTheArchiveAreShownVisibly) {
  struct Row {
    std::string bytes, shown;
  };
  const std::vector<Row> rows = {
      {"\x1b[2J", "^[[2J"},           {"\x1b]0;title\x07", "^[]0;title^G"}, {"\x9b" "31m", "M-^[31m"},
      {"del\x7f", "del^?"},           {"bell\x07", "bell^G"},
  };
  const auto raw = [](const std::string& screen) {
    return std::any_of(screen.begin(), screen.end(), [](char ch) {
      const unsigned char u = (unsigned char)ch;
      return (u < 32 && ch != '\n') || u == 127 || (u >= 0x80 && u < 0xA0);
    });
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shown);
    const std::string path = arc + "/EVIL.ZIP";
    zipfiles::MakeZip(path, {{"A" + row.bytes + ".BAK", "x"}, {"B" + row.bytes + ".TXT", "y"}},
                      "Comment " + row.bytes + "\r\nsecond");
    const harness::RunResult listing = Zip({"-v", "EVIL.ZIP"});
    EXPECT_EQ(listing.exitCode, 0) << listing.screen;
    EXPECT_FALSE(raw(listing.screen)) << listing.screen;
    EXPECT_NE(listing.screen.find("Comment " + row.shown + "\n"), std::string::npos) << listing.screen;
    EXPECT_NE(listing.screen.find("B" + row.shown + ".TXT"), std::string::npos) << listing.screen;

    std::string output;
    ASSERT_EQ(harness::Shell("cd '" + arc + "' && MORVANE_DRIVES='" + sb.DrivesValue() + "' '" + bin +
                                 "/pkzip' -v EVIL.ZIP > '" + sb.Path("listing.txt") + "'", &output), 0) << output;
    const std::string file = sb.ReadFile("listing.txt");
    EXPECT_NE(file.find("\nComment " + row.bytes + "\nsecond\n"), std::string::npos) << file;
    EXPECT_NE(file.find("B" + row.shown + ".TXT"), std::string::npos) << file;

    const harness::RunResult deleted = Zip({"-d", "EVIL.ZIP", "*.BAK"});
    EXPECT_EQ(deleted.exitCode, 0) << deleted.screen;
    EXPECT_EQ(deleted.screen, "Archive: C:\\ARC\\EVIL.ZIP\nDeleting: A" + row.shown + ".BAK\n");

    // A file to add whose name no DOS path holds is refused (1) and named visibly; no ZIP is made.
    fs::remove_all(sb.Path("C/WORK"));
    sb.WriteFile("C/WORK/W" + row.bytes + ".TXT", "w");
    const harness::RunResult added = Zip({"-a", "-p-", "-r-", "-ex", "NEW.ZIP", "\\WORK\\*.*"});
    EXPECT_FALSE(raw(added.screen)) << added.screen;
    if (row.bytes.find_first_of(std::string("\x1b\x07", 2)) != std::string::npos) {
      EXPECT_EQ(added.exitCode, 1) << added.screen;
      EXPECT_NE(added.screen.find("W" + row.shown + ".TXT"), std::string::npos) << added.screen;
    }
    fs::remove(arc + "/NEW.ZIP");
  }
}

// --help and --version answer alone on the line, exit 0, and touch nothing.
TEST_F(PkzipRewrite, HelpAndVersion) {
  zipfiles::MakeZip(arc + "/A.ZIP", kMembers);
  const std::string before = zipfiles::Bytes(arc + "/A.ZIP");
  for (const std::string program : {"pkzip", "pkzip-libzip"}) {
    SCOPED_TRACE(program);
    harness::RunOptions options;
    options.program = bin + "/" + program;
    options.cwd = arc;
    options.args = {"--help"};
    const harness::RunResult help = harness::Run(options);
    EXPECT_EQ(help.exitCode, 0);
    ASSERT_FALSE(help.Lines().empty());
    EXPECT_EQ(help.Lines()[0], "pkzip stand-in: usage");
    EXPECT_NE(help.screen.find("MORVANE_DRIVES"), std::string::npos);
    EXPECT_NE(help.screen.find("19 ZIP file with hard links"), std::string::npos);
    options.args = {"--version"};
    const harness::RunResult version = harness::Run(options);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.Lines()[0], "pkzip stand-in archiver (MORVANE)");
  }
  EXPECT_TRUE(zipfiles::Bytes(arc + "/A.ZIP") == before);
  EXPECT_EQ(sb.List("C/ARC"), std::vector<std::string>{"A.ZIP"});
}

// ---- A batch run killed midway --------------------------------------------------------------------

// PRUNEL and TAGSMITH over the real pkzip (TAGSMITH through the command processor), in C:\BIN, over
// three archives of a few megabytes in C:\ARC, started in C:\.
class PkzipKilled : public ::testing::Test {
 protected:
  harness::Sandbox sb;
  std::string c = sb.Drive('C');
  std::string bin = sb.Install("C/BIN", {"prunel", "tagsmith", "command", "pkzip", "pkzip-libzip"});
  std::string arc = sb.MakeDir("C/ARC");
  const std::vector<std::string> names = {"ONE.ZIP", "TWO.ZIP", "THREE.ZIP"};
  const Times old{{1262304000, 987654321}, {1262304000, 123456789}};  // 2010, odd nanoseconds
  const std::string attrib = "0x0";  // archive bit cleared by a backup: a rewrite must not set it

  harness::RunOptions Options(const std::string& program) {
    harness::RunOptions options;
    options.program = bin + "/" + program;
    options.args = program == "prunel" ? std::vector<std::string>{"C:\\ARC\\*", "*.BAK"}
                                       : std::vector<std::string>{"C:\\ARC\\*", "Home", "Computer"};
    options.cwd = c;
    return options;
  }

  // Puts the archives back as they were before any run: bytes, times, attributes; and clears what a
  // killed run leaves in the root (the work list, the run's error log).
  void Restore(const std::map<std::string, std::string>& bytes) {
    for (const auto& [name, content] : bytes) {
      fs::remove(arc + "/" + name);
      const std::string path = sb.WriteFile("C/ARC/" + name, content);
      harness::SetDosAttrib(path, attrib);
      SetTimes(path, old);
    }
    for (const std::string& left : sb.List("C"))
      if (left != "BIN" && left != "ARC") fs::remove(c + "/" + left);
  }
};

// A SIGKILL of the whole process group at any moment of a PRUNEL or TAGSMITH run (seeded delays
// spread over a whole run) leaves every archive either the old file or the new one, both with the old
// modification time to the nanosecond and the old attributes, and nothing beside the archives but, in
// the one instant a kill cannot be guarded, the named new copy; a later run then changes them all as
// usual.
TEST_F(PkzipKilled, EveryArchiveIsOldOrNewWithItsDate) {
  const std::string stage = sb.MakeDir("stage");
  std::map<std::string, std::string> before;
  for (const std::string& name : names) {
    std::string output;
    ASSERT_EQ(harness::Shell("cd '" + stage + "' && head -c 3000000 /dev/urandom > DATA.BIN && echo old > OLD.BAK && "
                             "zip -q -0 -X '" + arc + "/" + name + "' DATA.BIN OLD.BAK && rm DATA.BIN OLD.BAK", &output), 0)
        << output;
    before[name] = zipfiles::Bytes(arc + "/" + name);
  }
  fs::remove_all(stage);
  std::mt19937 random(20261218);
  for (const std::string program : {"prunel", "tagsmith"}) {
    SCOPED_TRACE(program);
    // A whole run gives the new bytes and the length of a run, over which the kills are spread.
    Restore(before);
    const auto start = std::chrono::steady_clock::now();
    const harness::RunResult whole = harness::Run(Options(program));
    const auto length = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    ASSERT_EQ(whole.exitCode, 0) << whole.screen;
    std::map<std::string, std::string> after;
    for (const std::string& name : names) {
      after[name] = zipfiles::Bytes(arc + "/" + name);
      ASSERT_FALSE(after[name] == before[name]) << name << " was not changed\n" << whole.screen;
    }
    std::uniform_int_distribution<long long> delay(0, length.count());
    size_t changed = 0, namedCopies = 0;
    for (int trial = 0; trial < 12; ++trial) {
      Restore(before);
      const long long wait = delay(random);
      SCOPED_TRACE("killed after " + std::to_string(wait) + " microseconds");
      harness::Running running = harness::Start(Options(program));
      ASSERT_GT(running.pid, 0);
      std::this_thread::sleep_for(std::chrono::microseconds(wait));
      kill(-running.pid, SIGKILL);
      harness::Finish(running);
      for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string path = arc + "/" + name;
        const std::string now = zipfiles::Bytes(path);
        EXPECT_TRUE(now == before[name] || now == after[name]) << now.size() << " bytes, neither old nor new";
        changed += now == after[name];
        const Times times = TimesOf(path);
        EXPECT_TRUE(times.mtime == old.mtime) << times.mtime.tv_sec << "." << times.mtime.tv_nsec;
        EXPECT_EQ(harness::Stat(path).dosAttrib, attrib);
      }
      // The one thing a kill may leave beside the archives: a kill in the instant between the naming
      // of a finished copy and its rename leaves that copy (the new bytes, under a ".pkz" name) beside
      // an archive that is still the old file.
      for (const std::string& left : sb.List("C/ARC")) {
        if (std::find(names.begin(), names.end(), left) != names.end()) continue;
        const std::string copy = zipfiles::Bytes(arc + "/" + left);
        const bool namedCopy = left.rfind(".pkz", 0) == 0 && std::any_of(names.begin(), names.end(), [&](const std::string& n) {
          return copy == after[n] && zipfiles::Bytes(arc + "/" + n) == before[n];
        });
        EXPECT_TRUE(namedCopy) << left << " left beside the archives";
        ++namedCopies;
        fs::remove(arc + "/" + left);
      }
    }
    std::cout << program << ": " << changed << " of 36 archives were new when the run was killed, " << namedCopies
              << " named copies left\n";
    // A run after the kills changes every archive the usual way.
    Restore(before);
    EXPECT_EQ(harness::Run(Options(program)).exitCode, 0);
    for (const std::string& name : names) {
      EXPECT_TRUE(zipfiles::Bytes(arc + "/" + name) == after[name]) << name;
      EXPECT_TRUE(TimesOf(arc + "/" + name).mtime == old.mtime) << name;
    }
  }
}

// ---- The libzip part ------------------------------------------------------------------------------

// -v is pkzip-libzip's: a pkzip without it beside it says so ("could not work", 4), while -a, -d and
// -z need nothing but pkzip.
TEST_F(PkzipRewrite, ThePartOverLibzipIsNeededForListOnly) {
  const std::string alone = sb.MakeDir("C/ALONE");
  fs::copy_file(bin + "/pkzip", alone + "/pkzip");  // a copy, not the built file
  zipfiles::MakeZip(arc + "/A.ZIP", kMembers);
  sb.WriteFile("C/WORK/NEW.TXT", "new");
  const auto run = [&](const std::vector<std::string>& args) {
    harness::RunOptions options;
    options.program = alone + "/pkzip";
    options.cwd = arc;
    options.args = args;
    options.stdinBytes = "comment";
    return harness::Run(options);
  };
  const harness::RunResult list = run({"-v", "A.ZIP"});
  EXPECT_EQ(list.exitCode, 4) << list.screen;
  EXPECT_NE(list.screen.find("pkzip-libzip cannot be started"), std::string::npos) << list.screen;
  EXPECT_EQ(run({"-a", "-p-", "-r-", "-ex", "ALONE.ZIP", "\\WORK\\*.*"}).exitCode, 0);
  EXPECT_EQ(zipfiles::Names(arc + "/ALONE.ZIP"), std::vector<std::string>{"NEW.TXT"});
  fs::remove(arc + "/ALONE.ZIP");
  EXPECT_EQ(run({"-d", "A.ZIP", "*.BAK"}).exitCode, 0);
  EXPECT_EQ(run({"-z", "-q-", "A.ZIP"}).exitCode, 0);
  EXPECT_EQ(zipfiles::Names(arc + "/A.ZIP"), std::vector<std::string>{"KEEP.TXT"});
  EXPECT_EQ(zipfiles::Comment(arc + "/A.ZIP"), "comment");
  EXPECT_EQ(sb.List("C/ARC"), std::vector<std::string>{"A.ZIP"});
  // The installed pair does all four.
  EXPECT_EQ(Zip({"-v", "A.ZIP"}).exitCode, 0);
  EXPECT_EQ(Zip({"-a", "-p-", "-r-", "-ex", "NEW.ZIP", "\\WORK\\*.*"}).exitCode, 0);
}

}  // namespace
