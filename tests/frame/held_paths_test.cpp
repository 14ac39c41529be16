// The run loop's savings kept sound: a held resolution answers for its path until it is dropped or
// the current directory changes, and a record file kept open follows its name when the file is
// renamed away or removed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "harness.h"
#include "platform_services.h"
#include "records.h"

namespace {

void StartIn(harness::Sandbox& box, const std::string& hostDir) {
  setenv("MORVANE_DRIVES", box.DrivesValue().c_str(), 1);
  ASSERT_EQ(chdir(hostDir.c_str()), 0);
  char name[] = "frame_held_paths_test";
  char* argv[] = {name, nullptr};
  dos::InitPlatform(1, argv);
}

TEST(HeldResolution, AnswersUntilDroppedOrTheDirectoryChanges) {
  harness::Sandbox box;
  const std::string c = box.Drive('C');
  box.WriteFile("C/ONE/ARC.ZIP", "PK");
  box.WriteFile("C/TWO/ARC.ZIP", "PK");
  StartIn(box, c + "/ONE");

  // Held: the name found without regard to case stays the answer while the file is renamed.
  dos::HoldResolution("arc.zip");
  EXPECT_EQ(dos::HostPath("arc.zip"), c + "/ONE/ARC.ZIP");
  ASSERT_EQ(std::rename((c + "/ONE/ARC.ZIP").c_str(), (c + "/ONE/arc.zip").c_str()), 0);
  EXPECT_EQ(dos::HostPath("arc.zip"), c + "/ONE/ARC.ZIP");
  // Two holds of one text: the first drop keeps it.
  dos::HoldResolution("arc.zip");
  dos::ForgetResolution("arc.zip");
  EXPECT_EQ(dos::HostPath("arc.zip"), c + "/ONE/ARC.ZIP");
  dos::ForgetResolution("arc.zip");
  EXPECT_EQ(dos::HostPath("arc.zip"), c + "/ONE/arc.zip");

  // A change of directory forgets every hold: the relative name now reaches the other folder.
  dos::HoldResolution("arc.zip");
  EXPECT_EQ(dos::HostPath("arc.zip"), c + "/ONE/arc.zip");
  ASSERT_EQ(dos::ChangeDir("C:\\TWO"), 0);
  EXPECT_EQ(dos::HostPath("arc.zip"), c + "/TWO/ARC.ZIP");
  dos::ForgetResolution("arc.zip");
}

TEST(RecordFile, LinesFollowTheNameWhenTheFileIsRenamedOrRemoved) {
  harness::Sandbox box;
  const std::string path = box.Path("journal.jsonl");
  ASSERT_EQ(dos::AppendLocked(path, "one\n"), 0);
  ASSERT_EQ(dos::AppendLocked(path, "two\n"), 0);
  // Renamed away (a rotation): the next line starts a new file under the name.
  ASSERT_EQ(std::rename(path.c_str(), box.Path("journal.old").c_str()), 0);
  ASSERT_EQ(dos::AppendLocked(path, "three\n"), 0);
  // Replaced by another file: the line goes to the new one.
  box.WriteFile("journal.new", "other\n");
  ASSERT_EQ(std::rename(box.Path("journal.new").c_str(), path.c_str()), 0);
  ASSERT_EQ(dos::AppendLocked(path, "four\n"), 0);
  // Removed: made again.
  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_EQ(dos::AppendLocked(path, "five\n"), 0);
  EXPECT_EQ(box.ReadFile("journal.old"), "one\ntwo\n");
  EXPECT_EQ(box.ReadFile("journal.jsonl"), "five\n");

  // A folder that goes away: the line is refused with path not found, as it always was.
  box.MakeDir("gone");
  const std::string inGone = box.Path("gone/journal.jsonl");
  ASSERT_EQ(dos::AppendLocked(inGone, "a\n"), 0);
  ASSERT_EQ(unlink(inGone.c_str()), 0);
  ASSERT_EQ(rmdir(box.Path("gone").c_str()), 0);
  EXPECT_EQ(dos::AppendLocked(inGone, "b\n"), dos::kPathNotFound);
}

}  // namespace
