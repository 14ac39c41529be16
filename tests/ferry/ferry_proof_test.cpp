// FERRY erases an archive only on proof, and a fault or a stop never loses data: two runs over one
// directory, work files changed before PKZIP, an archive replaced meanwhile, a killed extractor, a
// stop after the ZIP was made, a full disk, the new ZIP's owner and mode.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include "ferry_fixture.h"

namespace {

// Waits until the host file exists (polling the run's output meanwhile); false after 15 seconds.
bool AwaitFile(harness::Running& running, std::string& screen, const std::string& path) {
  for (int i = 0; i < 1500 && !fs::exists(path); ++i) {
    harness::Poll(running, screen);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return fs::exists(path);
}

// ---- Never a ZIP it did not make ---------------------------------------------------------------------

// Two runs over one directory at once; the first one's extractor is slow to end, so the second
// converts the archive and erases it meanwhile. The first then finds the ZIP from elsewhere and passes
// the archive over: the ZIP the second run made stays, holding the archive's files.
TEST_F(Ferry, TwoRunsOverOneDirectory) {
  const std::string arc = MakeArc("A.ARC", {{"a.txt", SampleText(21)}, {"b.bin", SampleBinary(21)}});
  const auto expected = ReferenceMembers(arc, box.Path("reference"));
  InstallFerry({"pkzip", "pkunpak"});
  // The first run's extractor, once it has extracted, waits until the second run has ended (at most
  // ten seconds).
  const std::string started = box.Path("slow-started"), go = box.Path("go");
  std::string extractor = RealExtractor("pkunpak");
  extractor.replace(extractor.rfind("exit $rc"), 8,
                    "if [ -n \"$SLOW_EXTRACTOR\" ]; then : > '" + started + "'; i=0; while [ ! -f '" + go +
                        "' ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done; fi\nexit $rc");
  Script("C/BIN/pkunpak", extractor);

  harness::Running first = harness::Start(Options({"D:\\IN\\*"}, {{"SLOW_EXTRACTOR", "1"}}));
  std::string firstScreen;
  ASSERT_TRUE(AwaitFile(first, firstScreen, started)) << firstScreen;
  const harness::RunResult second = RunFerry({"D:\\IN\\*"});
  box.WriteFile("go", "");
  const harness::RunResult firstRun = harness::Finish(first, firstScreen);

  EXPECT_EQ(second.exitCode, 0) << second.screen;
  EXPECT_EQ(firstRun.exitCode, 0) << firstRun.screen;
  EXPECT_FALSE(fs::exists(arc));
  EXPECT_EQ(ZipMembers(in + "/A.zip"), expected) << firstRun.screen;
  EXPECT_TRUE(HasRun(firstRun.Lines(), {"", "Ferry pass...", "",
                                        "ZIP file made elsewhere meanwhile, archive passed over: D:\\IN\\A.zip"}))
      << firstRun.screen;
  EXPECT_EQ(MergedLog(), "") << second.screen << firstRun.screen;
  EXPECT_EQ(RootOf('D'), std::vector<std::string>{"IN"});
}

// ---- The ZIP holds exactly what the extraction gave --------------------------------------------------

// Between the extraction and PKZIP a work file is removed, changed or added (a PKZIP wrapper changes
// the work directory before the real one runs), or the record is missing, empty or malformed: each
// archive is kept with its bytes, logged, its ZIP erased (this turn made it); a sound archive converts.
TEST_F(Ferry, ZipDifferentFromTheExtractionKeepsTheArchive) {
  struct Row {
    std::string base;         // archive and ZIP base name
    std::string pkzipPrelude; // run in the work directory before the real PKZIP
    std::string extractor;    // the extractor's lines (empty: the real one writing the record)
    std::string line;         // the line FERRY writes
  };
  const std::string writeRecord = WriteRecordLine();
  const std::vector<Row> rows = {
      {"GOOD", "", "", ""},
      {"REMOVED", "rm -f b.txt", "", "ZIP file lacks extracted file b.txt, archive kept: D:\\IN\\REMOVED.zip"},
      {"CHANGED", "printf 'X' | dd of=a.txt bs=1 seek=5 conv=notrunc 2>/dev/null", "",
       "ZIP file holds another a.txt, archive kept: D:\\IN\\CHANGED.zip"},
      {"ADDED", "echo extra > c.txt", "", "ZIP file holds a file not extracted c.txt, archive kept: D:\\IN\\ADDED.zip"},
      {"NOREC", "", "'" + box.Path("C/REAL") + "/pkunpak' \"$@\" >/dev/null 2>&1 || exit $?\nrm -f \"$PWD.rec\"\n",
       "No whole record of the extracted files, archive kept: D:\\IN\\NOREC.ARC"},
      {"BADREC", "",
       "'" + box.Path("C/REAL") + "/pkunpak' \"$@\" >/dev/null 2>&1 || exit $?\n" + writeRecord +
           "sed -i 's/^END .*/END 7/' \"$PWD.rec\"\n",
       "No whole record of the extracted files, archive kept: D:\\IN\\BADREC.ARC"},
  };
  std::map<std::string, std::string> bytes;
  for (const Row& row : rows) {
    const std::string arc =
        MakeArc(row.base + ".ARC", {{"a.txt", SampleText(int(row.base.size()))}, {"b.txt", SampleText(3)}});
    bytes[row.base] = box.ReadFile("D/IN/" + row.base + ".ARC");
  }
  InstallFerry({"pkzip", "pkunpak"});
  std::string pkzip = "case \"$5\" in\n", extractor = "case \"$2\" in\n";
  for (const Row& row : rows) {
    if (!row.pkzipPrelude.empty()) pkzip += "  *\\\\" + row.base + ".zip) " + row.pkzipPrelude + ";;\n";
    if (!row.extractor.empty()) extractor += "  *\\\\" + row.base + ".ARC)\n" + row.extractor + "  exit $?;;\n";
  }
  Script("C/BIN/pkzip", pkzip + "esac\nexec '" + box.Path("C/REAL") + "/pkzip' \"$@\" >/dev/null 2>&1\n");
  Script("C/BIN/pkunpak", extractor + "esac\n" + RealExtractor("pkunpak"));

  const harness::RunResult run = RunFerry({"D:\\IN\\*"}, {{"MORVANE_EXIT_STATUS", "1"}});
  EXPECT_EQ(run.exitCode, 1) << run.screen;
  std::string log;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.base);
    if (row.line.empty()) {
      EXPECT_FALSE(box.Exists("D/IN/" + row.base + ".ARC"));
      EXPECT_EQ(ZipMembers(in + "/" + row.base + ".zip").size(), 2u);
      continue;
    }
    EXPECT_EQ(box.ReadFile("D/IN/" + row.base + ".ARC"), bytes[row.base]);
    EXPECT_FALSE(box.Exists("D/IN/" + row.base + ".zip"));
    EXPECT_TRUE(HasRun(run.Lines(), {"", row.line, "Logging error..."})) << run.screen;
    log += "ERROR IN FILE - D:\\IN\\" + row.base + ".ARC\r\n";
  }
  // The log lines come in the order of the directory search.
  EXPECT_EQ(SortedLines(MergedLog()), SortedLines(log));
  EXPECT_EQ(RootOf('D'), std::vector<std::string>{"IN"});
}

// ---- The archive erased is the archive extracted ----------------------------------------------------

// While PKZIP runs another program replaces one archive by a new file, changes the date of another
// and removes a third. None is erased and each is logged; the ZIPs stay, since each may now be the only
// copy of what its archive held. A fourth is made read-only: its proof holds, but it cannot be erased,
// so it stays beside its ZIP and is logged.
TEST_F(Ferry, ArchiveReplacedChangedOrRemovedMeanwhile) {
  MakeArc("GOOD.ARC", {{"good.txt", SampleText(31)}});
  MakeArc("REPLACED.ARC", {{"old.txt", SampleText(32)}});
  MakeArc("TOUCHED.ARC", {{"touched.txt", SampleText(33)}});
  MakeArc("REMOVED.ARC", {{"removed.txt", SampleText(34)}});
  MakeArc("READONLY.ARC", {{"readonly.txt", SampleText(35)}});
  const std::string replacement = box.WriteFile("replacement", "the new archive\r\n");
  InstallFerry({"pkzip", "pkunpak"});
  Script("C/BIN/pkzip",
         "case \"$5\" in\n"
         "  *REPLACED.zip) cp '" + replacement + "' '" + in + "/new.tmp'; mv '" + in + "/new.tmp' '" + in +
             "/REPLACED.ARC';;\n"
         "  *TOUCHED.zip) touch -d '2001-02-03 04:05:06' '" + in + "/TOUCHED.ARC';;\n"
         "  *REMOVED.zip) rm '" + in + "/REMOVED.ARC';;\n"
         "  *READONLY.zip) chmod 0444 '" + in + "/READONLY.ARC';;\n"
         "esac\nexec '" + box.Path("C/REAL") + "/pkzip' \"$@\" >/dev/null 2>&1\n");

  const harness::RunResult run = RunFerry({"D:\\IN\\*"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_FALSE(box.Exists("D/IN/GOOD.ARC"));
  EXPECT_EQ(box.ReadFile("D/IN/REPLACED.ARC"), "the new archive\r\n");
  EXPECT_TRUE(box.Exists("D/IN/TOUCHED.ARC"));
  EXPECT_FALSE(box.Exists("D/IN/REMOVED.ARC"));
  EXPECT_EQ(ZipMembers(in + "/REPLACED.zip").count("OLD.TXT"), 1u);
  EXPECT_EQ(ZipMembers(in + "/TOUCHED.zip").count("TOUCHED.TXT"), 1u);
  EXPECT_EQ(ZipMembers(in + "/REMOVED.zip").count("REMOVED.TXT"), 1u);
  for (const std::string name : {"REMOVED.ARC", "REPLACED.ARC", "TOUCHED.ARC"})
    EXPECT_TRUE(HasRun(run.Lines(), {"", "Archive changed, replaced or removed meanwhile, not erased: D:\\IN\\" + name,
                                     "Logging error..."}))
        << run.screen;
  EXPECT_TRUE(box.Exists("D/IN/READONLY.ARC"));
  EXPECT_EQ(ZipMembers(in + "/READONLY.zip").count("READONLY.TXT"), 1u);
  EXPECT_TRUE(HasRun(run.Lines(), {"", "Archive cannot be erased, kept beside its ZIP file: D:\\IN\\READONLY.ARC"}))
      << run.screen;
  EXPECT_EQ(MergedLog(), "ERROR IN FILE - D:\\IN\\READONLY.ARC\r\nERROR IN FILE - D:\\IN\\REMOVED.ARC\r\n"
                         "ERROR IN FILE - D:\\IN\\REPLACED.ARC\r\nERROR IN FILE - D:\\IN\\TOUCHED.ARC\r\n");
  EXPECT_EQ(RootOf('D'), std::vector<std::string>{"IN"});
}

// ---- One turn never spoils the next ------------------------------------------------------------------

// The first extractor leaves its private directory (hidden, read-only inside, with a folder and a link
// to a read-only file outside the drive) and kills itself; the next archive converts, nothing
// is left in the root, and the file outside is untouched, still read-only (the link went as a name).
TEST_F(Ferry, KilledExtractorSpoilsNoLaterTurn) {
  MakeArc("A.ARC", {{"a.txt", SampleText(41)}});
  MakeArc("B.ARC", {{"b.txt", SampleText(42)}});
  const std::string outside = box.WriteFile("outside/keep.txt", "a file of the user's\r\n");
  chmod(outside.c_str(), 0444);
  InstallFerry({"pkzip", "pkunpak"});
  Script("C/BIN/pkunpak",
         "case \"$2\" in *A.ARC)\n"
         "  mkdir -p .extract-Q1w2E3/out/deep\n"
         "  echo one > .extract-Q1w2E3/out/one.txt; echo two > .extract-Q1w2E3/out/deep/two.txt\n"
         "  echo half > half.txt\n"
         "  ln -s '" + outside + "' .extract-Q1w2E3/out/link.txt\n"
         "  chmod 0444 .extract-Q1w2E3/out/one.txt .extract-Q1w2E3/out/deep/two.txt half.txt\n"
         "  chmod 0555 .extract-Q1w2E3/out/deep .extract-Q1w2E3/out\n"
         "  kill -9 $$;;\nesac\n" + RealExtractor("pkunpak"));

  const harness::RunResult run = RunFerry({"D:\\IN\\*"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(box.Exists("D/IN/A.ARC"));
  EXPECT_FALSE(box.Exists("D/IN/A.zip"));
  EXPECT_FALSE(box.Exists("D/IN/B.ARC"));
  EXPECT_EQ(ZipMembers(in + "/B.zip").size(), 1u) << run.screen;
  EXPECT_EQ(MergedLog(), "ERROR IN FILE - D:\\IN\\A.ARC\r\n");
  EXPECT_EQ(RootOf('D'), std::vector<std::string>{"IN"}) << run.screen;
  EXPECT_EQ(box.ReadFile("outside/keep.txt"), "a file of the user's\r\n");
  EXPECT_EQ(harness::Stat(outside).mode & 07777, 0444u);
}

// A work directory that vanishes mid-run stops the run with a message: the archive in hand is logged,
// the rest are not started, and nothing of the root is taken for work files.
TEST_F(Ferry, WorkDirVanishingStopsTheRun) {
  MakeArc("A.ARC", {{"a.txt", SampleText(43)}});
  MakeArc("B.ARC", {{"b.txt", SampleText(44)}});
  InstallFerry({"pkzip", "pkunpak"});
  Script("C/BIN/pkunpak", "cd /; rmdir \"$OLDPWD\"\n");
  const harness::RunResult run = RunFerry({"D:\\IN\\*"}, {{"MORVANE_EXIT_STATUS", "1"}});
  EXPECT_EQ(run.exitCode, 2);
  const std::vector<std::string> lines = ScreenLines(run);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[lines.size() - 4], "Next file to process is D:\\IN\\A.ARC");
  EXPECT_EQ(lines[lines.size() - 3], "Logging error...");
  EXPECT_EQ(lines.back().rfind("Work directory vanished, run stopped: D:\\", 0), 0u) << run.screen;
  EXPECT_TRUE(box.Exists("D/IN/A.ARC"));
  EXPECT_TRUE(box.Exists("D/IN/B.ARC"));
  EXPECT_EQ(MergedLog(), "ERROR IN FILE - D:\\IN\\A.ARC\r\n");
  EXPECT_EQ(RootOf('D'), std::vector<std::string>{"IN"});
}

// ---- A stop never leaves a half-done turn ------------------------------------------------------------

// A stop after PKZIP made the ZIP and before the archive's erase: a Ctrl-Break to FERRY, a SIGTERM,
// and a screen pipe closed by its reader. The collection is as the turn found it: the archive with its bytes, no
// ZIP, no work file, list, record or WorkDir; exit code 255.
TEST_F(Ferry, StopAfterTheZipWasMadePutsTheTurnBack) {
  for (const std::string how : {"Ctrl-Break", "SIGTERM", "closed pipe"}) {
    SCOPED_TRACE(how);
    fs::remove_all(in);
    fs::create_directories(in);
    fs::remove(box.Path("zipped"));
    const std::string arc = MakeArc("A.ARC", {{"a.txt", SampleText(51)}});
    const std::string bytes = box.ReadFile("D/IN/A.ARC");
    MakeArc("B.ARC", {{"b.txt", SampleText(52)}});
    InstallFerry({"pkzip", "pkunpak"});
    const std::string marker = box.Path("zipped");
    Script("C/BIN/pkzip", "'" + box.Path("C/REAL") + "/pkzip' \"$@\" >/dev/null 2>&1 || exit $?\n"
                          ": > '" + marker + "'\nsleep 1\n");
    harness::Running ferry = harness::Start(Options({"D:\\IN\\*"}));
    std::string screen;
    ASSERT_TRUE(AwaitFile(ferry, screen, marker)) << screen;
    ASSERT_TRUE(fs::exists(in + "/A.zip"));
    if (how == "Ctrl-Break") {
      kill(ferry.pid, SIGINT);
    } else if (how == "SIGTERM") {
      kill(ferry.pid, SIGTERM);
    } else {
      harness::Poll(ferry, screen);
      close(ferry.outputFd);
      ferry.outputFd = -1;
    }
    const harness::RunResult run = harness::Finish(ferry, screen);
    EXPECT_EQ(run.exitCode, 255) << run.screen;
    EXPECT_EQ(box.ReadFile("D/IN/A.ARC"), bytes);
    EXPECT_FALSE(box.Exists("D/IN/A.zip"));
    EXPECT_TRUE(box.Exists("D/IN/B.ARC"));
    EXPECT_FALSE(box.Exists("D/IN/B.zip"));
    EXPECT_EQ(RootOf('D'), std::vector<std::string>{"IN"});
    EXPECT_EQ(RootOf('C'), (std::vector<std::string>{"BIN", "REAL", "WORK"}));
  }
}

// ---- A full disk -------------------------------------------------------------------------------------

// An extractor that reports a full disk, and a PKZIP that cannot write the ZIP: each is said on the
// screen and logged, and the archive stays.
TEST_F(Ferry, FullDiskIsReported) {
  MakeArc("FULL.ARC", {{"full.txt", SampleText(61)}});
  MakeArc("NOZIP.ARC", {{"nozip.txt", SampleText(62)}});
  InstallFerry({"pkzip", "pkunpak"});
  Script("C/BIN/pkunpak", "case \"$2\" in *FULL.ARC) exit 50;; esac\n" + RealExtractor("pkunpak"));
  Script("C/BIN/pkzip", "case \"$5\" in *NOZIP.zip) exit 14;; esac\nexec '" + box.Path("C/REAL") +
                            "/pkzip' \"$@\" >/dev/null 2>&1\n");
  const harness::RunResult run = RunFerry({"D:\\IN\\*"});
  EXPECT_TRUE(HasRun(run.Lines(), {"", "Disk full on drive D: while extracting, archive kept: D:\\IN\\FULL.ARC",
                                   "Logging error..."}))
      << run.screen;
  EXPECT_TRUE(HasRun(run.Lines(), {"", "Disk full or write error, ZIP file not written: D:\\IN\\NOZIP.zip",
                                   "Logging error..."}))
      << run.screen;
  EXPECT_TRUE(box.Exists("D/IN/FULL.ARC"));
  EXPECT_TRUE(box.Exists("D/IN/NOZIP.ARC"));
  EXPECT_EQ(MergedLog(), "ERROR IN FILE - D:\\IN\\FULL.ARC\r\nERROR IN FILE - D:\\IN\\NOZIP.ARC\r\n");
  EXPECT_EQ(RootOf('D'), std::vector<std::string>{"IN"});
}

// A real full file system: drive D is a small tmpfs that holds the archive and its extracted files but
// not the ZIP as well. The archive stays, is logged, and no ZIP or work file is left.
TEST_F(Ferry, RealFullFileSystemKeepsTheArchive) {
  // Data that does not compress: the archive, its extracted file and a ZIP of it need three times 50k.
  std::string data;
  uint32_t x = 12345;
  for (int i = 0; i < 50000; ++i) {
    x = x * 1103515245u + 12345u;
    data += char(x >> 24);
  }
  const std::string bytes = LzhMember("-lh0-", "big.bin", data, "") + std::string(1, '\0');
  InstallFerry({"pkzip", "lharc"}, /*loud=*/true);
  const std::string mountPoint = box.Path("D");
  if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=140k") != 0)
    GTEST_SKIP() << "cannot mount a small file system here (not root, or no permission)";
  struct Unmount {
    std::string at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{mountPoint};
  in = box.MakeDir("D/IN");
  box.WriteFile("D/IN/BIG.LZH", bytes);

  const harness::RunResult run = RunFerry({"D:\\IN\\*"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(box.ReadFile("D/IN/BIG.LZH"), bytes);
  EXPECT_FALSE(box.Exists("D/IN/BIG.zip"));
  EXPECT_EQ(MergedLog(), "ERROR IN FILE - D:\\IN\\BIG.LZH\r\n") << run.screen;
  EXPECT_TRUE(HasRun(run.Lines(), {"", "Disk full or write error, ZIP file not written: D:\\IN\\BIG.zip",
                                   "Logging error..."}))
      << run.screen;
  EXPECT_EQ(RootOf('D'), std::vector<std::string>{"IN"});
}

// ---- The new ZIP is what the old archive was -------------------------------------------------------

// Run as root over an archive owned by another user with mode 0640: its ZIP has the same owner,
// group and mode, and the archive's date and attributes.
TEST_F(Ferry, NewZipTakesTheArchivesOwnerGroupAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  const std::string arc = MakeArc("OWNED.ARC", {{"owned.txt", SampleText(71)}});
  ASSERT_EQ(chown(arc.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(arc.c_str(), 0640), 0);
  harness::SetMtime(arc, 700000000, 123456789);
  harness::SetDosAttrib(arc, "0x20");
  InstallFerry({"pkzip", "pkunpak"});
  const harness::RunResult run = RunFerry({"D:\\IN\\*"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_FALSE(fs::exists(arc));
  struct stat st {};
  ASSERT_EQ(stat((in + "/OWNED.zip").c_str(), &st), 0) << run.screen;
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 700000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
  EXPECT_EQ(DosAttr(in + "/OWNED.zip"), 0x20u);
}

}  // namespace

namespace {

// ---- A host failure says what failed -----------------------------------------------------------------

// The archives' drive is read-only (a file system mounted so): the ArchiveList cannot be made in its
// root. FERRY writes its DOS text, then one line on standard error naming the host path, the cause and
// how to map a writable folder as the drive; nothing is changed.
TEST_F(Ferry, HostFailureNamesThePathAndTheCause) {
  MakeArc("A.ARC", {{"a.txt", SampleText(95)}});
  const std::string bytes = box.ReadFile("D/IN/A.ARC");
  InstallFerry({"pkzip", "pkunpak"});
  const std::string mountPoint = box.Path("D");
  if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a small file system here (not root, or no permission)";
  struct Unmount {
    std::string at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{mountPoint};
  in = box.MakeDir("D/IN");
  box.WriteFile("D/IN/A.ARC", bytes);
  ASSERT_EQ(mount("tmpfs", mountPoint.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m"), 0);

  const harness::RunResult run = RunFerry({"D:\\IN\\*"}, {{"MORVANE_EXIT_STATUS", "1"}});
  EXPECT_EQ(run.exitCode, 2);
  const std::vector<std::string> lines = ScreenLines(run);
  ASSERT_GE(lines.size(), 3u) << run.screen;
  EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end() - 1),
            (std::vector<std::string>{"", "File access denied"}))
      << run.screen;
  EXPECT_NE(lines.back().find("morvane: ferry: "), std::string::npos) << run.screen;
  EXPECT_NE(lines.back().find(mountPoint + "/"), std::string::npos) << run.screen;
  EXPECT_NE(lines.back().find("Read-only file system"), std::string::npos) << run.screen;
  EXPECT_NE(lines.back().find("MORVANE_DRIVES"), std::string::npos) << run.screen;
  EXPECT_EQ(box.ReadFile("D/IN/A.ARC"), bytes);
  EXPECT_EQ(RootOf('D'), std::vector<std::string>{"IN"});
}

}  // namespace

namespace {

// ---- Nothing from an archive drives the terminal -----------------------------------------------------

// Work file names with DEL and a C1 control (the one-byte CSI) are shown in their visible form in the
// list of erased work files; the ZIP holds the names' bytes unchanged.
TEST_F(Ferry, WorkFileNamesReachTheScreenVisible) {
  MakeArc("H.ARC", {{"h.txt", SampleText(96)}});
  InstallFerry({"pkzip", "pkunpak"});
  Script("C/BIN/pkunpak", "printf 'x' > \"$(printf 'a\\177b')\"; printf 'y' > \"$(printf 'c\\233[2Jd')\"\n" +
                              WriteRecordLine());
  const harness::RunResult run = RunFerry({"D:\\IN\\*"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.screen.find('\x7f'), std::string::npos);
  EXPECT_EQ(run.screen.find('\x9b'), std::string::npos);
  EXPECT_NE(run.screen.find("\\a^?b"), std::string::npos) << run.screen;
  EXPECT_NE(run.screen.find("\\cM-^[[2Jd"), std::string::npos) << run.screen;
  // The archive was erased: its ZIP's raw member names equal the recorded bytes.
  EXPECT_FALSE(box.Exists("D/IN/H.ARC"));
  EXPECT_EQ(ZipMembers(in + "/H.zip").count("A\x7f" "B"), 1u);
}

}  // namespace
