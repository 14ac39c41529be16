// A test with its own drives: C: and D: in a sandbox, mapped in this process, C:\ current.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "harness.h"
#include "platform_services.h"

class DriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[PATH_MAX];
    savedCwd_ = getcwd(cwd, sizeof cwd) ? cwd : "/";
    c_ = box_.Drive('C');
    d_ = box_.Drive('D');
    MapDrives(box_.DrivesValue(), c_);
  }
  void TearDown() override {
    if (chdir(savedCwd_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << savedCwd_;
    unsetenv("MORVANE_DRIVES");
  }
  // Maps the drives of value with the host working directory cwd; false when the map is refused.
  bool MapDrives(const std::string& value, const std::string& cwd) {
    setenv("MORVANE_DRIVES", value.c_str(), 1);
    if (chdir(cwd.c_str()) != 0) ADD_FAILURE() << "cannot enter " << cwd;
    return dos::InitDrives();
  }

  harness::Sandbox box_;
  std::string c_, d_;  // host roots of C: and D:
  std::string savedCwd_;
};
