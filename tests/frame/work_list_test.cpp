// The work list in-process: a list that was written but cannot be read back stops the run loop
// before any archive, with the DOS error code; the list's hold is a record lock that other processes
// (and, over NFS, other hosts) see for the whole run.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "batch.h"
#include "file_lock.h"
#include "harness.h"
#include "platform_services.h"
#include "startup.h"

namespace {

TEST(RunArchives, ListThatCannotBeReadBackStopsWithItsDosError) {
  harness::Sandbox box;
  const std::string c = box.Drive('C');
  box.WriteFile("C/ARC/A.ZIP", "PK");
  box.WriteFile("C/ARC/B.ZIP", "PK");
  setenv("MORVANE_DRIVES", box.DrivesValue().c_str(), 1);
  ASSERT_EQ(chdir(c.c_str()), 0);
  char name[] = "frame_work_list_test";
  char* argv[] = {name, nullptr};
  dos::InitPlatform(1, argv);

  ASSERT_EQ(frame::EnterDirOf("C:\\ARC\\*"), 0);
  frame::CreateWorkList();
  frame::ListFirstMatch();
  frame::ListNextMatches();
  ASSERT_EQ(box.ReadFile("C/zipstodo.$$$"), "C:\\ARC\\A.ZIP\r\nC:\\ARC\\B.ZIP\r\n");

  // The list is gone before the loop reads it: the loop must stop, not end as if the list were empty.
  ASSERT_EQ(unlink(box.Path("C/zipstodo.$$$").c_str()), 0);
  const std::string screen = box.Path("screen.txt");
  EXPECT_EXIT(
      {
        const int fd = open(screen.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, STDOUT_FILENO);
        frame::RunArchives("PKUNZIP.EXE");
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(box.ReadFile("screen.txt"), "\nDOS error - 2\n");
  ASSERT_EQ(chdir("/"), 0);
}

// Whether another process finds a write lock on the file (what fcntl reports to any process that
// shares the file system, and what NFS passes between hosts; a flock() would not show here).
bool LockedForOthers(const std::string& hostPath) {
  const pid_t child = fork();
  if (child == 0) {
    const int fd = open(hostPath.c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fd < 0 || fcntl(fd, F_GETLK, &lock) != 0) _exit(2);
    _exit(lock.l_type == F_UNLCK ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The list is written, closed and read back through descriptors of its own while the hold stays: a
// classic POSIX lock would end at the first of those closes, and another run could then take the
// list. At the end of the run the hold goes with the list.
TEST(WorkListHold, IsARecordLockThatLastsThroughTheListsOwnOpensAndCloses) {
  harness::Sandbox box;
  const std::string c = box.Drive('C');
  box.WriteFile("C/ARC/A.ZIP", "PK");
  setenv("MORVANE_DRIVES", box.DrivesValue().c_str(), 1);
  ASSERT_EQ(chdir(c.c_str()), 0);
  char name[] = "frame_work_list_test";
  char* argv[] = {name, nullptr};
  dos::InitPlatform(1, argv);

  ASSERT_EQ(frame::EnterDirOf("C:\\ARC\\*"), 0);
  frame::CreateWorkList();
  EXPECT_TRUE(LockedForOthers(box.Path("C/zipstodo.$$$"))) << "while the list is written";
  frame::ListFirstMatch();
  frame::ListNextMatches();
  EXPECT_TRUE(LockedForOthers(box.Path("C/zipstodo.$$$"))) << "after the list was closed";
  dos::TextFile list;
  ASSERT_EQ(dos::TextOpenRead("C:\\ZIPSTODO.$$$", list), 0);
  dos::TextClose(list);
  EXPECT_TRUE(LockedForOthers(box.Path("C/zipstodo.$$$"))) << "after the list was read back";

  // Another hold on the same list is refused as DOS's lock violation.
  dos::FileHold second;
  EXPECT_EQ(dos::HoldFile("C:\\ZIPSTODO.$$$", second), dos::kLockViolation);
  EXPECT_FALSE(dos::IsHeld(second));
  ASSERT_EQ(chdir("/"), 0);
}

}  // namespace
