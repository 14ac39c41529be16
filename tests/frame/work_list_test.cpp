// The work list in-process: a list that was written but cannot be read back stops the run loop
// before any archive, with the DOS error code.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "batch.h"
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

}  // namespace
