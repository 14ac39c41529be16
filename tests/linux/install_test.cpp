// The install: `cmake --install BUILD --prefix DIR` into a temporary prefix. Every program, the
// command processor and the stand-ins lie in DIR/lib/morvane, DIR/bin holds links for the programs
// a user starts, the man pages are in DIR/share/man; and the installed probel, started through its
// link, tests a damaged ZIP through the installed pkunzip and logs it where its "See" line points.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const Lines kUserPrograms = {"ferry", "prunel", "probel", "tagsmith", "larkspur", "sweep"};
const Lines kHelpers = {"command", "pkzip", "pkunzip", "pkunpak", "lharc", "pak", "zoo"};

// The programs that were built, of the given names.
Lines Built(const Lines& names) {
  Lines built;
  for (const std::string& name : names)
    if (access((harness::BinDir() + "/" + name).c_str(), X_OK) == 0) built.push_back(name);
  return built;
}

class Install : public ::testing::Test {
 protected:
  harness::Sandbox box;
  std::string prefix;

  void SetUp() override {
    box.Drive('C');
    // The prefix is drive D, so that the program directory has a short DOS path: D:\lib\morvane.
    prefix = box.Drive('D');
    std::string output;
    ASSERT_EQ(harness::Shell(std::string("'") + MORVANE_CMAKE_COMMAND + "' --install '" + MORVANE_BUILD_DIR +
                                 "' --prefix '" + prefix + "' 2>&1", &output), 0)
        << output;
  }
};

TEST_F(Install, PutsTheProgramsInOneDirectoryWithLinksInBinAndTheManPages) {
  for (const std::string& name : Built(kUserPrograms)) {
    const std::string link = prefix + "/bin/" + name;
    ASSERT_TRUE(fs::is_symlink(link)) << link;
    EXPECT_EQ(fs::read_symlink(link), "../lib/morvane/" + name);
    EXPECT_EQ(access(link.c_str(), X_OK), 0) << link;
  }
  for (const std::string& name : Built(kHelpers)) {
    EXPECT_EQ(access((prefix + "/lib/morvane/" + name).c_str(), X_OK), 0) << name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(prefix + "/bin/" + name))) << name << " must stay out of PATH";
  }
  for (const char* page : {"ferry.1", "prunel.1", "probel.1", "tagsmith.1", "larkspur.1", "sweep.1"})
    EXPECT_TRUE(fs::is_regular_file(prefix + "/share/man/man1/" + page)) << page;
  EXPECT_TRUE(fs::is_regular_file(prefix + "/share/man/man7/morvane.7"));
  // The installed version answers through its link.
  harness::RunOptions options;
  options.program = prefix + "/bin/sweep";
  options.args = {"--version"};
  options.cwd = box.Path("C");
  const harness::RunResult version = harness::Run(options);
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.Lines().back(), std::string("MORVANE for Linux ") + MORVANE_PROJECT_VERSION);
}

TEST_F(Install, InstalledProbelLogsTheDamagedZipWhereItsSeeLinePoints) {
  if (access("/usr/bin/unzip", X_OK) != 0) GTEST_SKIP() << "/usr/bin/unzip is not installed";
  if (Built({"probel", "pkunzip", "command"}).size() != 3) GTEST_SKIP() << "probel, pkunzip or command not built";
  box.WriteFile("C/ARC/BAD.ZIP", "PK\x03\x04 this is no archive at all\r\n");
  harness::RunOptions options;
  options.program = prefix + "/bin/probel";
  options.args = {"*"};
  options.cwd = box.Path("C/ARC");
  // An outside program of the same name on PATH must not be the one used.
  options.env = {{"PATH", "/usr/local/bin:/usr/bin:/bin"}};
  const harness::RunResult result = harness::Run(options);
  EXPECT_EQ(result.exitCode, 0) << result.screen;
  const Lines lines = result.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "See D:\\lib\\morvane\\PKERRORS.LOG") << result.screen;
  EXPECT_EQ(box.ReadFile("D/lib/morvane/PKERRORS.LOG"), "ERROR IN FILE - C:\\ARC\\BAD.ZIP\r\n");
  EXPECT_FALSE(box.Exists("C/PKERRORS.LOG")) << "the run's log was not merged";
  EXPECT_EQ(box.List("C"), (Lines{"ARC"}));
}

}  // namespace
