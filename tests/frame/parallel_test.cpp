// The parallel run (MORVANE_JOBS): PROBEL, PRUNEL and TAGSMITH over the same archives with four tools
// at once show, log and leave exactly what a serial run does; a Ctrl-Break ends a parallel run as it
// ends a serial one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace {

using Lines = std::vector<std::string>;
using Env = std::map<std::string, std::string>;
using Snap = std::map<std::string, std::string>;

// Everything a run left: its screen, its exit code, and the drive (directories without their dates,
// which a deletion moves; files with bytes, dates and attributes).
struct Outcome {
  int exitCode = -1;
  std::string screen;
  Snap drive;
};

// The paths whose facts differ between two snapshots (bytes left out of the message).
std::vector<std::string> Differences(const Snap& a, const Snap& b) {
  std::vector<std::string> paths;
  for (const auto& [path, facts] : a) {
    const auto other = b.find(path);
    if (other == b.end())
      paths.push_back(path + ": only in the first");
    else if (other->second != facts)
      paths.push_back(path + ": " + facts.substr(0, facts.find(" bytes")) + " against " +
                      other->second.substr(0, other->second.find(" bytes")));
  }
  for (const auto& entry : b)
    if (!a.count(entry.first)) paths.push_back(entry.first + ": only in the second");
  return paths;
}

// The journal's lines without the two fields that tell only when and in which run a line was written
// ("time" and "run"): what is left must be the same for a serial and a parallel run.
std::string JournalWithoutTimes(const std::string& text) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    for (const std::string field : {"\"time\":\"", "\"run\":\""}) {
      const size_t at = line.find(field);
      if (at == std::string::npos) continue;
      const size_t close = line.find('"', at + field.size());
      line.erase(at, close + 2 - at);  // the field, its closing quote and the comma after it
    }
    out += line + "\n";
    start = end + 1;
  }
  return out;
}

// A snapshot without the dates that tell only when a run ran: those of the directories (a deletion
// moves them) and of the merged log; the journal by its lines without their times and run.
Snap WithoutDirectoryDates(const Snap& snap, const std::string& drive) {
  Snap kept;
  for (const auto& [path, facts] : snap) {
    const bool directory = facts.rfind("4", 0) == 0;
    const size_t mtime = facts.find(" mtime"), attrib = facts.find(" attrib");
    if (path == "UTIL/MORVANE-JOURNAL.jsonl") {
      std::string text;
      harness::Shell("cat '" + drive + "/" + path + "'", &text);
      kept[path] = JournalWithoutTimes(text);
      continue;
    }
    kept[path] =
        directory || path == "UTIL/PKERRORS.LOG" ? facts.substr(0, mtime) + facts.substr(attrib) : facts;
  }
  return kept;
}

// Drive C with the programs in C:\UTIL and the archives in C:\ARC, made afresh for each run.
class Parallel : public ::testing::Test {
 protected:
  harness::Sandbox box;

  bool HaveZip() { return access("/usr/bin/zip", X_OK) == 0 && access("/usr/bin/unzip", X_OK) == 0; }

  void Fresh(const std::vector<std::string>& programs, const std::function<void()>& makeArchives) {
    std::filesystem::remove_all(box.Path("C"));
    unlink(box.RecordPath().c_str());
    box.Drive('C');
    box.Install("C/UTIL", programs);
    box.MakeDir("C/WORK");
    box.MakeDir("C/ARC");
    makeArchives();
    // Archives made now get one date of the past, so that both runs start from the same drive.
    for (const std::string& name : box.List("C/ARC"))
      if (harness::Stat(box.Path("C/ARC/" + name)).mtimeSec > 1000000000)
        harness::SetMtime(box.Path("C/ARC/" + name), 900000000, 1);
  }

  harness::RunOptions Options(const std::string& program, const Lines& args, const Env& env) {
    harness::RunOptions options;
    options.program = box.Path("C/UTIL/" + program);
    options.args = args;
    options.cwd = box.Path("C/WORK");
    options.env = env;
    return options;
  }

  Outcome RunOnce(const std::string& program, const Lines& args, Env env, const std::string& jobs) {
    if (!jobs.empty()) env["MORVANE_JOBS"] = jobs;
    const harness::RunResult result = harness::Run(Options(program, args, env));
    return {result.exitCode, result.screen, WithoutDirectoryDates(harness::Snapshot(box.Path("C")), box.Path("C"))};
  }

  // The same run, serial and with four jobs, over archives made the same way each time.
  void ExpectSameAsSerial(const std::vector<std::string>& programs, const std::function<void()>& makeArchives,
                          const std::string& program, const Lines& args, const Env& env) {
    Fresh(programs, makeArchives);
    const Outcome serial = RunOnce(program, args, env, "");
    for (const std::string jobs : {"4", "auto"}) {
      Fresh(programs, makeArchives);
      const Outcome parallel = RunOnce(program, args, env, jobs);
      EXPECT_EQ(parallel.screen, serial.screen) << program << " MORVANE_JOBS=" << jobs;
      EXPECT_EQ(parallel.exitCode, serial.exitCode) << program << " MORVANE_JOBS=" << jobs;
      EXPECT_EQ(Differences(parallel.drive, serial.drive), std::vector<std::string>{})
          << program << " MORVANE_JOBS=" << jobs;
    }
  }

  void Zip(const std::string& name, long long mtime, const std::string& attrib) {
    std::string output;
    ASSERT_EQ(harness::Shell("cd '" + box.Path("src") + "' && /usr/bin/zip -q -0 -X '" +
                                 box.Path("C/ARC/" + name) + "' member.txt old.bak",
                             &output),
              0)
        << output;
    harness::SetMtime(box.Path("C/ARC/" + name), mtime, 123456789);
    if (!attrib.empty()) harness::SetDosAttrib(box.Path("C/ARC/" + name), attrib);
  }

  // Sound, damaged (a flipped byte, cut short, not a ZIP), read-only and hidden archives, each with a
  // date and attributes of its own.
  void MixOfArchives() {
    box.WriteFile("src/member.txt", std::string(3000, 'A') + "the member's data\n");
    box.WriteFile("src/old.bak", "an old copy\n");
    // Members of one date, so that the archives of both runs are the same bytes.
    harness::SetMtime(box.Path("src/member.txt"), 500000000, 0);
    harness::SetMtime(box.Path("src/old.bak"), 500000000, 0);
    for (int i = 0; i < 10; ++i)
      Zip("S" + std::to_string(i) + ".ZIP", 600000000 + i * 1000, i % 2 ? "0x0" : "0x20");
    Zip("FLIP.ZIP", 700000000, "0x20");
    std::string bytes = box.ReadFile("C/ARC/FLIP.ZIP");
    bytes[bytes.find("AAAA") + 50] ^= 0x01;
    box.WriteFile("C/ARC/FLIP.ZIP", bytes);
    harness::SetMtime(box.Path("C/ARC/FLIP.ZIP"), 700000000, 5);
    Zip("CUT.ZIP", 710000000, "");
    bytes = box.ReadFile("C/ARC/CUT.ZIP");
    box.WriteFile("C/ARC/CUT.ZIP", bytes.substr(0, bytes.size() / 2));
    harness::SetMtime(box.Path("C/ARC/CUT.ZIP"), 710000000, 7);
    box.WriteFile("C/ARC/TEXT.ZIP", "not an archive at all\r\n");
    Zip("READONLY.ZIP", 720000000, "");
    chmod(box.Path("C/ARC/READONLY.ZIP").c_str(), 0444);
    Zip("HIDDEN.ZIP", 730000000, "0x22");
  }
};

// With the real tester and ZIPKILL: the same screen, log and deletions.
TEST_F(Parallel, ProbelWithFourJobsIsASerialRun) {
  if (!HaveZip()) GTEST_SKIP() << "Info-ZIP zip and unzip are not installed";
  ExpectSameAsSerial({"probel", "command", "pkunzip"}, [&] { MixOfArchives(); }, "probel", {"C:\\ARC\\*"},
                     {{"ZIPKILL", "1"}});
}

// With the real pkzip: the members removed, each archive's date and attributes put back.
TEST_F(Parallel, PrunelWithFourJobsIsASerialRun) {
  if (!HaveZip()) GTEST_SKIP() << "Info-ZIP zip and unzip are not installed";
  ExpectSameAsSerial({"prunel", "command", "pkzip"}, [&] { MixOfArchives(); }, "prunel",
                     {"C:\\ARC\\*", "*.bak"}, {});
}

TEST_F(Parallel, TagsmithWithFourJobsIsASerialRun) {
  if (!HaveZip()) GTEST_SKIP() << "Info-ZIP zip and unzip are not installed";
  ExpectSameAsSerial({"tagsmith", "command", "pkzip"}, [&] { MixOfArchives(); }, "tagsmith",
                     {"C:\\ARC\\*", "Home", "Computer"}, {});
}

// The recording stand-in ends the early archives last (waits in the opposite order of the list) and
// writes to both of its outputs: the screen still shows each tool's output, the log lines and the
// deletions in list order.
TEST_F(Parallel, ToolsEndingOutOfOrderStillShowInListOrder) {
  auto archives = [&] {
    box.InstallRecorder("C/UTIL", "pkunzip");
    for (const char* name : {"A", "B", "C", "D", "E", "F", "G", "H"})
      box.WriteFile(std::string("C/ARC/") + name + ".ZIP", "PK");
  };
  const Env env = {{"ZIPKILL", "1"},
                   {"MORVANE_RECORD_ECHO", "1"},
                   {"MORVANE_RECORD_PLAN",
                    "A.ZIP=0/400;B.ZIP=3/350;C.ZIP=0/300;D.ZIP=2/250;E.ZIP=9/200;"
                    "F.ZIP=1/150;G.ZIP=0/100;H.ZIP=51/0"}};
  ExpectSameAsSerial({"probel", "command"}, archives, "probel", {"C:\\ARC\\*"}, env);
  EXPECT_EQ(box.List("C/ARC"), (Lines{"A.ZIP", "C.ZIP", "E.ZIP", "G.ZIP"}));
  EXPECT_EQ(
      box.ReadFile("C/UTIL/PKERRORS.LOG"),
      "ERROR IN FILE - C:\\ARC\\B.ZIP\r\nERROR IN FILE - C:\\ARC\\D.ZIP\r\nERROR IN FILE - C:\\ARC\\E.ZIP\r\n"
      "ERROR IN FILE - C:\\ARC\\F.ZIP\r\nERROR IN FILE - C:\\ARC\\H.ZIP\r\n");
}

// Names that reach one file (symbolic links, a hard link) are worked on one after another, each after
// the earlier one's result (a deletion, a rewrite): the same screen, log and files as a serial run.
class SameFile : public Parallel {
 protected:
  // BAD.ZIP made of member.txt and old.bak, damaged (a flipped byte) or sound, with LINK1.ZIP and
  // LINK2.ZIP symbolic links to it and, when asked, HARD.ZIP a hard link to it; and OTHER.ZIP.
  void ArchiveWithLinks(bool damaged, bool hardLink) {
    box.WriteFile("src/member.txt", std::string(3000, 'A') + "the member's data\n");
    box.WriteFile("src/old.bak", "an old copy\n");
    harness::SetMtime(box.Path("src/member.txt"), 500000000, 0);
    harness::SetMtime(box.Path("src/old.bak"), 500000000, 0);
    Zip("BAD.ZIP", 700000000, "0x20");
    if (damaged) {
      std::string bytes = box.ReadFile("C/ARC/BAD.ZIP");
      bytes[bytes.find("AAAA") + 50] ^= 0x01;
      box.WriteFile("C/ARC/BAD.ZIP", bytes);
      harness::SetMtime(box.Path("C/ARC/BAD.ZIP"), 700000000, 5);
    }
    if (hardLink) ASSERT_EQ(link(box.Path("C/ARC/BAD.ZIP").c_str(), box.Path("C/ARC/HARD.ZIP").c_str()), 0);
    for (const char* name : {"LINK1.ZIP", "LINK2.ZIP"}) {
      ASSERT_EQ(symlink("BAD.ZIP", box.Path(std::string("C/ARC/") + name).c_str()), 0);
      harness::SetMtime(box.Path(std::string("C/ARC/") + name), 800000000, 0);
    }
    Zip("OTHER.ZIP", 710000000, "0x20");
  }
};

TEST_F(SameFile, ProbelDeletesADamagedArchiveOnceWhateverItsNames) {
  if (!HaveZip()) GTEST_SKIP() << "Info-ZIP zip and unzip are not installed";
  ExpectSameAsSerial({"probel", "command", "pkunzip"}, [&] { ArchiveWithLinks(true, true); }, "probel",
                     {"C:\\ARC\\*"}, {{"ZIPKILL", "1"}});
  // Each name after the first two reaches no file any more: the symbolic links are left dangling and
  // skipped, as in a serial run. The file was tested under its own name and its hard link.
  EXPECT_EQ(box.ReadFile("C/UTIL/PKERRORS.LOG"),
            "ERROR IN FILE - C:\\ARC\\BAD.ZIP\r\nERROR IN FILE - C:\\ARC\\HARD.ZIP\r\n");
  EXPECT_EQ(box.List("C/ARC"), (Lines{"LINK1.ZIP", "LINK2.ZIP", "OTHER.ZIP"}));
}

TEST_F(SameFile, PrunelChangesAnArchiveOnceWhateverItsNames) {
  if (!HaveZip()) GTEST_SKIP() << "Info-ZIP zip and unzip are not installed";
  ExpectSameAsSerial({"prunel", "command", "pkzip"}, [&] { ArchiveWithLinks(false, false); }, "prunel",
                     {"C:\\ARC\\*", "*.bak"}, {});
  // The first name removes the member; each later one finds nothing to delete, and is logged so.
  EXPECT_EQ(box.ReadFile("C/UTIL/PKERRORS.LOG"),
            "ERROR IN FILE - C:\\ARC\\LINK1.ZIP\r\nERROR IN FILE - C:\\ARC\\LINK2.ZIP\r\n");
}

// A tool that cannot start stops a parallel run where it stops a serial one: the archives before it
// take their results, none after it is started. (The tester is replaced, after two starts, by a
// script whose interpreter is missing.)
TEST_F(Parallel, ToolThatCannotStartStopsTheRunAtItsTurn) {
  std::vector<Outcome> outcomes;
  for (const std::string jobs : {"", "2"}) {
    Fresh({"probel", "command"}, [&] {
      box.InstallRecorder("C/UTIL", "pkunzip");
      for (const char* name : {"A", "B", "C", "D", "E", "F"})
        box.WriteFile(std::string("C/ARC/") + name + ".ZIP", "PK");
    });
    Env env = {{"MORVANE_RECORD_PLAN", "A.ZIP=0/300;B.ZIP=2/300"}, {"MORVANE_RECORD_ECHO", "1"}};
    if (!jobs.empty()) env["MORVANE_JOBS"] = jobs;
    harness::Running running = harness::Start(Options("probel", {"C:\\ARC\\*"}, env));
    for (int i = 0; i < 1000 && harness::ReadRecord(box.RecordPath()).size() < 2; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    unlink(box.Path("C/UTIL/pkunzip").c_str());
    box.WriteFile("C/UTIL/pkunzip", "#!/nonexistent/interpreter\n");
    chmod(box.Path("C/UTIL/pkunzip").c_str(), 0755);
    harness::SetMtime(box.Path("C/UTIL/pkunzip"), 900000000, 0);
    const harness::RunResult result = harness::Finish(running);
    EXPECT_EQ(harness::ReadRecord(box.RecordPath()).size(), 2u) << jobs;
    outcomes.push_back(
        {result.exitCode, result.screen, WithoutDirectoryDates(harness::Snapshot(box.Path("C")), box.Path("C"))});
  }
  EXPECT_EQ(outcomes[1].screen, outcomes[0].screen);
  EXPECT_EQ(outcomes[1].exitCode, outcomes[0].exitCode);
  EXPECT_EQ(Differences(outcomes[1].drive, outcomes[0].drive), std::vector<std::string>{});
  EXPECT_NE(outcomes[1].screen.find("Logging error...\n\nDOS error - 2\n"), std::string::npos)
      << outcomes[1].screen;
}

// A Ctrl-Break for the program while four tools run: no further tool starts, the running ones are
// waited for and logged (none deleted under ZIPKILL, as in a serial run), the program ends with 255
// and its clean-up runs.
TEST_F(Parallel, BreakDuringAParallelRunEndsAsASerialRunDoes) {
  for (const int signal : {SIGTERM, SIGINT}) {
    Fresh({"probel", "command"}, [&] {
      box.InstallRecorder("C/UTIL", "pkunzip");
      for (const char* name : {"A", "B", "C", "D", "E", "F", "G", "H"})
        box.WriteFile(std::string("C/ARC/") + name + ".ZIP", "PK");
    });
    harness::Running running = harness::Start(Options("probel", {"C:\\ARC\\*"},
                                                      {{"MORVANE_JOBS", "4"},
                                                       {"ZIPKILL", "1"},
                                                       {"MORVANE_RECORD_EXITS", "3"},
                                                       {"MORVANE_RECORD_SLEEP_MS", "400"}}));
    for (int i = 0; i < 1000 && harness::ReadRecord(box.RecordPath()).size() < 4; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(harness::ReadRecord(box.RecordPath()).size(), 4u);
    // SIGTERM for the program alone; SIGINT for the whole group, as the terminal's Ctrl-C.
    kill(signal == SIGINT ? -running.pid : running.pid, signal);
    const harness::RunResult result = harness::Finish(running);
    EXPECT_EQ(result.exitCode, 255) << signal;
    EXPECT_EQ(harness::ReadRecord(box.RecordPath()).size(), 4u) << signal;
    // The screen agrees with the log: each of the four logged archives shows its line.
    EXPECT_EQ(result.Lines(), (Lines{"", "PROBEL version 3.01 - PKZ101.EXE utility", "", "Process all files",
                                     "Logging error...", "Logging error...", "Logging error...",
                                     "Logging error...",
                                     "morvane: probel: 8 selected, 4 handled, 4 logged, 4 kept; journal: " +
                                         box.Path("C/UTIL/MORVANE-JOURNAL.jsonl")}))
        << signal;
    EXPECT_EQ(box.List("C/ARC"),
              (Lines{"A.ZIP", "B.ZIP", "C.ZIP", "D.ZIP", "E.ZIP", "F.ZIP", "G.ZIP", "H.ZIP"}))
        << signal;
    EXPECT_EQ(box.ReadFile("C/UTIL/PKERRORS.LOG"),
              "ERROR IN FILE - C:\\ARC\\A.ZIP\r\nERROR IN FILE - C:\\ARC\\B.ZIP\r\nERROR IN FILE - "
              "C:\\ARC\\C.ZIP\r\n"
              "ERROR IN FILE - C:\\ARC\\D.ZIP\r\n")
        << signal;
    EXPECT_EQ(box.List("C"), (Lines{"ARC", "UTIL", "WORK"})) << signal;
  }
}


// The terminal's Ctrl-C (SIGINT to the whole group) while four tools run, each writing to both its
// outputs: the screen shows every logged archive's tool output and its "Logging error..." line in list
// order, as the log records them, and nothing is deleted.
TEST_F(Parallel, BreakShowsEveryLoggedArchiveAsTheLogHasIt) {
  Fresh({"probel", "command"}, [&] {
    box.InstallRecorder("C/UTIL", "pkunzip");
    for (const char* name : {"A", "B", "C", "D", "E", "F"})
      box.WriteFile(std::string("C/ARC/") + name + ".ZIP", "PK");
  });
  // B ends at once, sound; the others are still running when the signal comes (their waits are long,
  // so that a busy machine cannot let one end by itself before the signal).
  harness::Running running = harness::Start(
      Options("probel", {"C:\\ARC\\*"},
              {{"MORVANE_JOBS", "4"},
               {"ZIPKILL", "1"},
               {"MORVANE_RECORD_ECHO", "1"},
               {"MORVANE_RECORD_PLAN", "A.ZIP=3/10000;B.ZIP=0/0;C.ZIP=2/10000;D.ZIP=51/10000;E.ZIP=1/10000"}}));
  for (int i = 0; i < 1000 && harness::ReadRecord(box.RecordPath()).size() < 5; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(harness::ReadRecord(box.RecordPath()).size(), 5u);
  kill(-running.pid, SIGINT);
  const harness::RunResult result = harness::Finish(running);
  EXPECT_EQ(result.exitCode, 255);
  Lines expected = {"", "PROBEL version 3.01 - PKZ101.EXE utility", "", "Process all files"};
  for (const char* name : {"A", "B", "C", "D", "E"}) {
    const std::string args = std::string(" -T C:\\ARC\\") + name + ".ZIP";
    for (const std::string& line : {"pkunzip out:" + args, "pkunzip err:" + args, std::string("pkunzip out again")})
      expected.push_back(line);
    if (std::string(name) != "B") expected.push_back("Logging error...");
  }
  expected.push_back("morvane: probel: 6 selected, 5 handled, 4 logged, 4 kept; journal: " +
                     box.Path("C/UTIL/MORVANE-JOURNAL.jsonl"));
  EXPECT_EQ(result.Lines(), expected);
  EXPECT_EQ(box.ReadFile("C/UTIL/PKERRORS.LOG"),
            "ERROR IN FILE - C:\\ARC\\A.ZIP\r\nERROR IN FILE - C:\\ARC\\C.ZIP\r\n"
            "ERROR IN FILE - C:\\ARC\\D.ZIP\r\nERROR IN FILE - C:\\ARC\\E.ZIP\r\n");
  EXPECT_EQ(box.List("C/ARC"), (Lines{"A.ZIP", "B.ZIP", "C.ZIP", "D.ZIP", "E.ZIP", "F.ZIP"}));
}

}  // namespace

namespace {

// A value that is neither a number of jobs nor auto is said on standard error, and the run is serial.
TEST_F(Parallel, BadJobsValueIsReportedAndTheRunIsSerial) {
  for (const std::string value : {"abc", "0", "-2", "4x", "257"}) {
    Fresh({"probel", "command"}, [&] {
      box.InstallRecorder("C/UTIL", "pkunzip");
      box.WriteFile("C/ARC/A.ZIP", "PK");
    });
    const harness::RunResult result = harness::Run(
        Options("probel", {"C:\\ARC\\*"}, {{"MORVANE_JOBS", value}, {"MORVANE_RECORD_EXITS", "1"}}));
    EXPECT_EQ(result.Lines(), (Lines{"", "PROBEL version 3.01 - PKZ101.EXE utility", "", "Process all files",
                                     "morvane: probel: MORVANE_JOBS=" + value +
                                         " is not a number from 1 to 256 or auto: the run is serial",
                                     "Logging error...", "", "See C:\\UTIL\\PKERRORS.LOG",
                                     "morvane: probel: 1 selected, 1 handled, 1 logged; journal: " +
                                         box.Path("C/UTIL/MORVANE-JOURNAL.jsonl")}))
        << value;
  }
}

}  // namespace
