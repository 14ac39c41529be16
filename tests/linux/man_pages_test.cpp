// The man pages render: ferry(1) through man-db's `man -l` (or mandoc where man is absent), and its
// EXIT STATUS section gives the statuses for scripts. (mandoc -Tlint runs in CI over every page.)
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

const std::string kManDir = std::string(MORVANE_SOURCE_DIR) + "/man";

// The text of one section of a rendered page: from its heading line to the next heading.
std::string Section(const std::string& page, const std::string& heading) {
  const size_t start = page.find("\n" + heading + "\n");
  if (start == std::string::npos) return "";
  size_t end = start + heading.size() + 2;
  while (end < page.size()) {
    const size_t next = page.find('\n', end);
    if (next == std::string::npos) break;
    if (next + 1 < page.size() && page[next + 1] >= 'A' && page[next + 1] <= 'Z') return page.substr(start, next - start);
    end = next + 1;
  }
  return page.substr(start);
}

// Rendered as plain text, at a fixed width.
std::string Render(const std::string& page) {
  std::string output;
  if (access("/usr/bin/man", X_OK) == 0) {
    EXPECT_EQ(harness::Shell("MANPAGER=cat MANWIDTH=100 LANG=C.UTF-8 /usr/bin/man -l '" + page + "' 2>&1", &output), 0) << output;
  } else if (access("/usr/bin/mandoc", X_OK) == 0) {
    EXPECT_EQ(harness::Shell("/usr/bin/mandoc -Tutf8 -Owidth=100 '" + page + "' 2>&1", &output), 0) << output;
  }
  // Bold and underline as a terminal would overstrike them ("X\bX", "_\bX") become plain letters.
  std::string plain;
  for (char c : output) {
    if (c == '\b') {
      if (!plain.empty()) plain.pop_back();
    } else {
      plain += c;
    }
  }
  return plain;
}

TEST(ManPages, FerryRendersWithItsExitStatusSection) {
  if (access("/usr/bin/man", X_OK) != 0 && access("/usr/bin/mandoc", X_OK) != 0)
    GTEST_SKIP() << "neither man (man-db) nor mandoc is installed";
  const std::string page = Render(kManDir + "/ferry.1");
  EXPECT_NE(page.find("ferry - convert ARC, LZH, PAK and ZOO archives into ZIP files"), std::string::npos) << page;
  const std::string exitStatus = Section(page, "EXIT STATUS");
  ASSERT_FALSE(exitStatus.empty()) << page;
  for (const char* text : {"MORVANE_EXIT_STATUS=1", "at least one archive was logged as failed",
                           "the run stopped before its work", "Ctrl-Break"})
    EXPECT_NE(exitStatus.find(text), std::string::npos) << text << "\n" << exitStatus;
}

// Every program has its page, and the system's page names the drive map, the log and the stand-ins.
TEST(ManPages, EveryProgramHasAPageAndTheSystemPageItsTopics) {
  for (const char* name : {"ferry.1", "prunel.1", "probel.1", "tagsmith.1", "larkspur.1", "sweep.1", "command.1"})
    EXPECT_EQ(access((kManDir + "/" + name).c_str(), R_OK), 0) << name;
  if (access("/usr/bin/man", X_OK) != 0 && access("/usr/bin/mandoc", X_OK) != 0)
    GTEST_SKIP() << "neither man (man-db) nor mandoc is installed";
  const std::string page = Render(kManDir + "/morvane.7");
  for (const char* heading : {"DRIVES AND PATHS", "ATTRIBUTES", "DATES", "THE LOG", "THE STAND-IN ARCHIVERS",
                              "EXIT STATUS", "DRY RUN", "PARALLEL RUNS", "INSTALL"})
    EXPECT_FALSE(Section(page, heading).empty()) << heading;
}

}  // namespace
