// The install: the build's install script run into a temporary prefix. Every program, the command
// processor and the stand-ins lie in DIR/lib/morvane, DIR/bin holds links for the programs a user
// starts, the man pages are in DIR/share/man and the bash completion in
// DIR/share/bash-completion/completions; the installed probel, started through its link, tests a
// damaged ZIP through the installed pkunzip and logs it where its "See" line points. The uninstall
// takes away exactly what the install put there: the listed files and links, and the folders the
// install made when they are empty again.
//
// The install runs a copy of the build's cmake_install.cmake whose manifest goes into the test's own
// folder, so that no test writes install_manifest.txt (or the folders' record) into the build folder.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const Lines kUserPrograms = {"ferry", "prunel", "probel", "tagsmith", "larkspur", "sweep"};
const Lines kHelpers = {"command", "pkzip", "pkunzip", "pkunpak", "lharc", "pak", "zoo"};
const std::string kCompletions = "share/bash-completion/completions";

// The programs that were built, of the given names.
Lines Built(const Lines& names) {
  Lines built;
  for (const std::string& name : names)
    if (access((harness::BinDir() + "/" + name).c_str(), X_OK) == 0) built.push_back(name);
  return built;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Every path below a host folder, relative to it, sorted ("bin", "bin/ferry", ...).
Lines Tree(const std::string& hostDir) {
  Lines paths;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(hostDir, ec); it != fs::recursive_directory_iterator();
       it.increment(ec))
    paths.push_back(fs::relative(it->path(), hostDir).string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

// The build's install script, copied into DIR with its manifest written to DIR: the copy runs every
// rule of the build's own (they name the built files by absolute path) and writes nothing beside it.
// Empty when the script has no manifest line of the expected form.
std::string CopyInstallScript(const std::string& dir) {
  std::ifstream in(std::string(MORVANE_BUILD_DIR) + "/cmake_install.cmake");
  std::stringstream text;
  text << in.rdbuf();
  std::string script = text.str();
  const std::string manifestLine = std::string("file(WRITE \"") + MORVANE_BUILD_DIR + "/${CMAKE_INSTALL_MANIFEST}\"";
  const size_t at = script.find(manifestLine);
  if (at == std::string::npos) return "";
  script.replace(at, manifestLine.size(), "file(WRITE \"" + dir + "/${CMAKE_INSTALL_MANIFEST}\"");
  const std::string copy = dir + "/cmake_install.cmake";
  std::ofstream(copy) << script;
  return copy;
}

class Install : public ::testing::Test {
 protected:
  harness::Sandbox box;
  std::string prefix;
  std::string scriptDir;

  void SetUp() override {
    box.Drive('C');
    // The prefix is drive D, so that the program directory has a short DOS path: D:\lib\morvane.
    prefix = box.Drive('D');
    scriptDir = box.MakeDir("install-script");
  }

  // Installs into the prefix; the test fails when the install does.
  void InstallAll() {
    const std::string script = CopyInstallScript(scriptDir);
    ASSERT_FALSE(script.empty()) << "no manifest line in the build's cmake_install.cmake";
    std::string output;
    ASSERT_EQ(harness::Shell(Quoted(MORVANE_CMAKE_COMMAND) + " -DCMAKE_INSTALL_PREFIX=" + Quoted(prefix) +
                                 " -P " + Quoted(script) + " 2>&1", &output), 0)
        << output;
  }

  // The uninstall of the last install, as the build's uninstall target runs it; its exit code.
  int Uninstall(std::string* output) {
    return harness::Shell(Quoted(MORVANE_CMAKE_COMMAND) + " -DMORVANE_MANIFEST=" +
                              Quoted(scriptDir + "/install_manifest.txt") + " -P " +
                              Quoted(std::string(MORVANE_SOURCE_DIR) + "/cmake/uninstall.cmake") + " 2>&1",
                          output);
  }

  std::string Manifest() const { return box.ReadFile("install-script/install_manifest.txt"); }
};

TEST_F(Install, PutsTheProgramsInOneDirectoryWithLinksInBinTheManPagesAndTheCompletion) {
  InstallAll();
  const std::string manifest = Manifest();
  for (const std::string& name : Built(kUserPrograms)) {
    const std::string link = prefix + "/bin/" + name;
    ASSERT_TRUE(fs::is_symlink(link)) << link;
    EXPECT_EQ(fs::read_symlink(link), "../lib/morvane/" + name);
    EXPECT_EQ(access(link.c_str(), X_OK), 0) << link;
    // bash-completion finds a program's completion under its name.
    const std::string completion = prefix + "/" + kCompletions + "/" + name;
    ASSERT_TRUE(fs::is_symlink(completion)) << completion;
    EXPECT_EQ(fs::read_symlink(completion), "morvane");
    // The links are installed files: the uninstall finds them in the manifest.
    EXPECT_NE(manifest.find(link + "\n"), std::string::npos) << link;
    EXPECT_NE(manifest.find(completion + "\n"), std::string::npos) << completion;
  }
  EXPECT_TRUE(fs::is_regular_file(prefix + "/" + kCompletions + "/morvane"));
  for (const std::string& name : Built(kHelpers)) {
    EXPECT_EQ(access((prefix + "/lib/morvane/" + name).c_str(), X_OK), 0) << name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(prefix + "/bin/" + name))) << name << " must stay out of PATH";
  }
  for (const char* page : {"ferry.1", "prunel.1", "probel.1", "tagsmith.1", "larkspur.1", "sweep.1",
                           "morvane-command.1"})
    EXPECT_TRUE(fs::is_regular_file(prefix + "/share/man/man1/" + page)) << page;
  // The shell builtin's page stays the one `man command` shows.
  EXPECT_FALSE(fs::exists(prefix + "/share/man/man1/command.1"));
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
  InstallAll();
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
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "See D:\\lib\\morvane\\PKERRORS.LOG") << result.screen;
  EXPECT_EQ(box.ReadFile("D/lib/morvane/PKERRORS.LOG"), "ERROR IN FILE - C:\\ARC\\BAD.ZIP\r\n");
  EXPECT_FALSE(box.Exists("C/PKERRORS.LOG")) << "the run's log was not merged";
  EXPECT_EQ(box.List("C"), (Lines{"ARC"}));
}

// Into an empty prefix, installed twice over (as an update does), the uninstall leaves it empty:
// the second install finds the folders the first one made and still counts them as made.
TEST_F(Install, UninstallLeavesAnEmptyPrefixEmpty) {
  InstallAll();
  InstallAll();
  ASSERT_FALSE(Tree(prefix).empty());
  std::string output;
  EXPECT_EQ(Uninstall(&output), 0) << output;
  EXPECT_EQ(Tree(prefix), Lines{}) << output;
  EXPECT_NE(output.find("Removing: " + prefix + "/bin/probel"), std::string::npos) << output;
  // Uninstalled again, nothing is there to remove, and that is no failure.
  EXPECT_EQ(Uninstall(&output), 0) << output;
  EXPECT_NE(output.find("Not there: " + prefix + "/bin/probel"), std::string::npos) << output;
}

// What was there before the install, and what the programs wrote after it, stays: the folders the
// install did not make, a file of the user's, and the merged log beside the programs (whose folder
// is then kept and named).
TEST_F(Install, UninstallKeepsWhatTheInstallDidNotPutThere) {
  box.WriteFile("D/bin/mytool", "#!/bin/sh\n");
  box.MakeDir("D/share/man/man1");
  InstallAll();
  box.WriteFile("D/share/man/man1/mine.1", ".TH MINE 1\n");
  box.WriteFile("D/lib/morvane/PKERRORS.LOG", "ERROR IN FILE - C:\\BAD.ZIP\r\n");
  std::string output;
  EXPECT_EQ(Uninstall(&output), 0) << output;
  EXPECT_EQ(Tree(prefix), (Lines{"bin", "bin/mytool", "lib", "lib/morvane", "lib/morvane/PKERRORS.LOG", "share",
                                 "share/man", "share/man/man1", "share/man/man1/mine.1"}))
      << output;
  EXPECT_NE(output.find("Kept (not empty: PKERRORS.LOG): " + prefix + "/lib/morvane"), std::string::npos) << output;
}

// The uninstall removes files and links only: a folder named in the manifest is passed over with
// everything in it, and the uninstall says it failed; without a manifest it stops with the reason.
TEST_F(Install, UninstallNeverRemovesAFolderAndNeedsAManifest) {
  box.WriteFile("D/keep/inside.txt", "mine\n");
  box.WriteFile("install-script/install_manifest.txt", prefix + "/keep\n" + prefix + "/old.txt\n");
  box.WriteFile("D/old.txt", "installed\n");
  std::string output;
  EXPECT_NE(Uninstall(&output), 0) << output;
  EXPECT_TRUE(box.Exists("D/keep/inside.txt")) << output;
  EXPECT_FALSE(box.Exists("D/old.txt")) << output;
  EXPECT_NE(output.find("Passed over (a folder, not an installed file): " + prefix + "/keep"), std::string::npos)
      << output;

  fs::remove(box.Path("install-script/install_manifest.txt"));
  EXPECT_NE(Uninstall(&output), 0) << output;
  EXPECT_NE(output.find("Nothing to uninstall"), std::string::npos) << output;
  EXPECT_TRUE(box.Exists("D/keep/inside.txt"));
}

}  // namespace
