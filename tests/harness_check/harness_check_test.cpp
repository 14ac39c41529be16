// The harness itself: a run's transcript and exit code, the recorder's record, the sandbox's drives.
#include <gtest/gtest.h>

#include "harness.h"

namespace {

TEST(Harness, RecorderRecordsArgumentsStdinAndChosenExitCodes) {
  harness::Sandbox box;
  const std::string c = box.Drive('C');
  const std::string bin = box.InstallRecorder("C/BIN", "pkunzip");
  harness::RunOptions run;
  run.program = bin + "/pkunzip";
  run.args = {"-T", "a b.zip", "x\"y"};
  run.cwd = c;
  run.stdinBytes = "line\r\n";
  // The recorder picks its exit code by counting the CALL lines already in the record file: the
  // first run finds none and ends with 3, the second finds one and ends with 0.
  run.env = {{"MORVANE_RECORD_EXITS", "3,0"}, {"MORVANE_RECORD_STDIN", "1"}};
  EXPECT_EQ(harness::Run(run).exitCode, 3);
  EXPECT_EQ(harness::Run(run).exitCode, 0);
  auto calls = harness::ReadRecord(box.RecordPath());
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].program, "pkunzip");
  EXPECT_EQ(calls[0].cwd, c);
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"-T", "a b.zip", "x\"y"}));
  // The record holds these line-end bytes as escapes, so equality also needs ReadRecord to turn
  // them back.
  EXPECT_EQ(calls[0].stdinBytes, "line\r\n");
}

TEST(Harness, TranscriptHoldsOutputAndErrorInOrder) {
  harness::Sandbox box;
  // The run sets no MORVANE_DRIVES of its own, so the third echoed line shows that the harness
  // passes this mapping on.
  box.Drive('C');
  harness::RunOptions run;
  run.program = "/bin/sh";
  run.args = {"-c", "echo one; echo two >&2; echo \"$MORVANE_DRIVES\"; exit 4"};
  auto result = harness::Run(run);
  EXPECT_EQ(result.exitCode, 4);
  auto lines = result.Lines();
  // The newline after the last echo must not count as a fourth, empty line.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "one");
  EXPECT_EQ(lines[1], "two");
  EXPECT_EQ(lines[2], "C=" + box.Path("C"));
}

}  // namespace
