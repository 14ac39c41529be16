// The man pages render: ferry(1) through man-db's `man -l` (or mandoc where man is absent), and its
// EXIT STATUS section gives the statuses for scripts; the command processor's page has a name of its
// own, so that `man command` keeps the shell's; each page says only what holds for its program.
// (mandoc -Tlint runs in CI over every page.)
#include <unistd.h>

#include <fstream>
#include <sstream>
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

// The source of a page.
std::string Source(const std::string& name) {
  std::ifstream in(kManDir + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The source lines from the first that begins with `from` to the next that begins with `to` (not
// included), or to the end; empty when no line begins with `from`. Checked in the source, where a
// sentence is not wrapped or hyphenated at the terminal's width.
std::string Between(const std::string& text, const std::string& from, const std::string& to) {
  std::istringstream lines(text);
  std::string line, found;
  bool in = false;
  while (std::getline(lines, line)) {
    if (in && line.rfind(to, 0) == 0) break;
    if (!in && line.rfind(from, 0) == 0) in = true;
    if (in) found += line + "\n";
  }
  return found;
}

bool CanRender() { return access("/usr/bin/man", X_OK) == 0 || access("/usr/bin/mandoc", X_OK) == 0; }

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
  for (const char* name : {"ferry.1", "prunel.1", "probel.1", "tagsmith.1", "larkspur.1", "sweep.1",
                           "morvane-command.1"})
    EXPECT_EQ(access((kManDir + "/" + name).c_str(), R_OK), 0) << name;
  if (access("/usr/bin/man", X_OK) != 0 && access("/usr/bin/mandoc", X_OK) != 0)
    GTEST_SKIP() << "neither man (man-db) nor mandoc is installed";
  const std::string page = Render(kManDir + "/morvane.7");
  for (const char* heading : {"DRIVES AND PATHS", "ATTRIBUTES", "DATES", "THE LOG", "THE STAND-IN ARCHIVERS",
                              "EXIT STATUS", "DRY RUN", "PARALLEL RUNS", "INSTALL"})
    EXPECT_FALSE(Section(page, heading).empty()) << heading;
}

// The command processor's page is morvane-command(1): a page named command(1) would take the place of
// the shell builtin's under `man command`. Every reference names the page by its own name.
TEST(ManPages, TheCommandProcessorsPageHasANameOfItsOwn) {
  EXPECT_NE(access((kManDir + "/command.1").c_str(), F_OK), 0) << "man/command.1 would hide the shell's page";
  for (const char* name : {"ferry.1", "prunel.1", "probel.1", "tagsmith.1", "larkspur.1", "sweep.1",
                           "morvane-command.1", "morvane.7"}) {
    EXPECT_EQ(Source(name).find(".BR command (1)"), std::string::npos) << name << " refers to command(1)";
  }
  if (!CanRender()) GTEST_SKIP() << "neither man (man-db) nor mandoc is installed";
  const std::string page = Render(kManDir + "/morvane-command.1");
  EXPECT_NE(Section(page, "NAME").find("morvane-command - the command processor of the MORVANE programs"),
            std::string::npos) << page;
  EXPECT_NE(Render(kManDir + "/morvane.7").find("morvane-command(1)"), std::string::npos);
}

// Each page tells what holds for its own program: TAGSMITH writes no log, so its outcome is not "in
// PKERRORS.LOG"; ZIPKILL concerns PROBEL alone, so no other page's SIGNALS names it; PROBEL's dry run
// under ZIPKILL belongs to MORVANE_DRY_RUN, not to the colour variables.
TEST(ManPages, EachPageSaysOnlyWhatHoldsForItsProgram) {
  const std::string tagsmith = Source("tagsmith.1");
  EXPECT_EQ(tagsmith.find("PKERRORS.LOG"), std::string::npos) << tagsmith;
  EXPECT_NE(Between(tagsmith, ".SH DESCRIPTION", ".SH").find("TAGSMITH writes no log"), std::string::npos);
  EXPECT_EQ(Between(tagsmith, ".SH EXIT STATUS", ".SH").find("logged"), std::string::npos) << tagsmith;
  for (const char* name : {"ferry.1", "prunel.1", "tagsmith.1"}) {
    const std::string signals = Between(Source(name), ".SH SIGNALS", ".SH");
    EXPECT_FALSE(signals.empty()) << name;
    EXPECT_EQ(signals.find("ZIPKILL"), std::string::npos) << name << "\n" << signals;
  }
  const std::string environment = Between(Source("probel.1"), ".SH ENVIRONMENT", ".SH");
  const std::string dryRun = Between(environment, ".B MORVANE_DRY_RUN", ".TP");
  EXPECT_NE(dryRun.find("ZIPKILL"), std::string::npos) << environment;
  EXPECT_NE(dryRun.find("would be tested"), std::string::npos) << environment;
  const std::string colour = Between(environment, ".BR NO_COLOR", ".TP");
  ASSERT_FALSE(colour.empty()) << environment;
  EXPECT_EQ(colour.find("dry run"), std::string::npos) << colour;
}

}  // namespace
