// PRUNEL and TAGSMITH over the real pkzip, end to end: a rewritten archive stays the same file (another
// user's archive keeps its owner and mode, a symbolic link stays a link, a hard-linked archive is
// refused and logged), and names as long as the file system takes are changed.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "zip_files.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::pair<std::string, std::string>> kMembers = {{"KEEP.TXT", "kept\r\n"}, {"OLD.BAK", "backup\r\n"}};
const std::string kOldComment = "\r\n\r\nold comment\r\n";
const std::string kNewComment = "\r\n\r\nHome Computer\r\n";  // TAGSMITH * Home Computer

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

// A sandbox with drive C: PRUNEL, TAGSMITH, the command processor and pkzip in C:\BIN, archives in
// C:\ARC, the programs started in C:\.
class PkzipBatch : public ::testing::Test {
 protected:
  harness::Sandbox sb;
  std::string c = sb.Drive('C');
  std::string bin = sb.Install("C/BIN", {"prunel", "tagsmith", "command", "pkzip", "pkzip-libzip"});
  std::string arc = sb.MakeDir("C/ARC");

  harness::RunResult Run(const std::string& program, const std::vector<std::string>& args) {
    harness::RunOptions options;
    options.program = bin + "/" + program;
    options.args = args;
    options.cwd = c;
    return harness::Run(options);
  }
  harness::RunResult Prune() { return Run("prunel", {"C:\\ARC\\*", "*.BAK"}); }
  harness::RunResult Tag() { return Run("tagsmith", {"C:\\ARC\\*", "Home", "Computer"}); }

  // The merged error log of the run (empty when there is none).
  std::string Log() const { return sb.ReadFile("C/BIN/PKERRORS.LOG"); }
};

// A root run over another user's archive of mode 0640: afterwards it is still that user's, with its
// mode, so the user can still read it; the change is made and nothing is logged.
TEST_F(PkzipBatch, AnotherUsersArchiveKeepsItsOwnerAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the archive to another user";
  const std::string path = arc + "/THEIRS.ZIP";
  zipfiles::MakeZip(path, kMembers, kOldComment);
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  harness::SetMtime(path, 1262304000, 0);

  const harness::RunResult pruned = Prune();
  EXPECT_EQ(pruned.exitCode, 0) << pruned.screen;
  EXPECT_EQ(zipfiles::Names(path), std::vector<std::string>{"KEEP.TXT"});
  const harness::RunResult tagged = Tag();
  EXPECT_EQ(tagged.exitCode, 0) << tagged.screen;
  EXPECT_EQ(zipfiles::Comment(path), kNewComment);

  const Owner owner = OwnerOf(path);
  EXPECT_EQ(owner.uid, 65534u);
  EXPECT_EQ(owner.gid, 65534u);
  EXPECT_EQ(owner.mode, 0640u);
  EXPECT_EQ(harness::Stat(path).mtimeSec, 1262304000);  // put back by both programs
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(sb.List("C/ARC"), std::vector<std::string>{"THEIRS.ZIP"});
  EXPECT_EQ(sb.List("C"), (std::vector<std::string>{"ARC", "BIN"}));
}

// An archive named by a symbolic link: its target takes the change, the link stays the same link.
TEST_F(PkzipBatch, SymbolicLinkStaysALink) {
  sb.MakeDir("C/STORE");
  const std::string real = c + "/STORE/REAL.ZIP";
  zipfiles::MakeZip(real, kMembers, kOldComment);
  ASSERT_EQ(symlink("../STORE/REAL.ZIP", (arc + "/LINK.ZIP").c_str()), 0);

  const harness::RunResult pruned = Prune();
  EXPECT_EQ(pruned.exitCode, 0) << pruned.screen;
  const harness::RunResult tagged = Tag();
  EXPECT_EQ(tagged.exitCode, 0) << tagged.screen;

  EXPECT_TRUE(fs::is_symlink(arc + "/LINK.ZIP"));
  EXPECT_EQ(fs::read_symlink(arc + "/LINK.ZIP"), "../STORE/REAL.ZIP");
  EXPECT_EQ(zipfiles::Names(real), std::vector<std::string>{"KEEP.TXT"});
  EXPECT_EQ(zipfiles::Comment(real), kNewComment);
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(sb.List("C/ARC"), std::vector<std::string>{"LINK.ZIP"});
  EXPECT_EQ(sb.List("C/STORE"), std::vector<std::string>{"REAL.ZIP"});
}

// An archive with two names: pkzip refuses it (a rename would split the names), PRUNEL logs each name
// it was asked under, TAGSMITH shows pkzip's message, and the one file stays as it was under both.
TEST_F(PkzipBatch, HardLinkedArchiveIsRefusedAndLogged) {
  const std::string a = arc + "/A.ZIP", b = arc + "/B.ZIP";
  zipfiles::MakeZip(a, kMembers, kOldComment);
  ASSERT_EQ(link(a.c_str(), b.c_str()), 0);
  const std::string before = zipfiles::Bytes(a);

  const harness::RunResult pruned = Prune();
  EXPECT_EQ(pruned.exitCode, 0) << pruned.screen;
  EXPECT_NE(pruned.screen.find("ZIP file has more than one name (hard links) and is left as it was: C:\\ARC\\A.ZIP"),
            std::string::npos)
      << pruned.screen;
  EXPECT_EQ(Log(), "ERROR IN FILE - C:\\ARC\\A.ZIP\r\nERROR IN FILE - C:\\ARC\\B.ZIP\r\n");
  const harness::RunResult tagged = Tag();
  EXPECT_EQ(tagged.exitCode, 0) << tagged.screen;
  EXPECT_NE(tagged.screen.find("ZIP file has more than one name (hard links) and is left as it was: C:\\ARC\\B.ZIP"),
            std::string::npos)
      << tagged.screen;

  EXPECT_TRUE(zipfiles::Bytes(a) == before);
  EXPECT_EQ(OwnerOf(a).links, 2u);
  EXPECT_EQ(sb.List("C/ARC"), (std::vector<std::string>{"A.ZIP", "B.ZIP"}));
}

// Names of 240 and 249 bytes (the file system takes 255): both programs change them, and nothing is
// left beside them.
TEST_F(PkzipBatch, LongNamesTakeTheChange) {
  std::vector<std::string> names;
  for (const size_t length : {240, 249}) {
    names.push_back(std::string(length - 4, 'L') + ".ZIP");
    zipfiles::MakeZip(arc + "/SHORT.ZIP", kMembers, kOldComment);  // libzip's own temporary name is longer
    fs::rename(arc + "/SHORT.ZIP", arc + "/" + names.back());
  }
  const harness::RunResult pruned = Prune();
  EXPECT_EQ(pruned.exitCode, 0) << pruned.screen;
  const harness::RunResult tagged = Tag();
  EXPECT_EQ(tagged.exitCode, 0) << tagged.screen;
  for (const std::string& name : names) {
    SCOPED_TRACE(name.size());
    EXPECT_EQ(zipfiles::Names(arc + "/" + name), std::vector<std::string>{"KEEP.TXT"});
    EXPECT_EQ(zipfiles::Comment(arc + "/" + name), kNewComment);
  }
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(sb.List("C/ARC"), names);
}

}  // namespace
