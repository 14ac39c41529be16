// FERRY end to end: the built program over real archives and over stand-ins silenced or faked, in a
// sandbox with drive C (the programs in C:\BIN, the start directory C:\WORK) and drive D (the
// archives in D:\IN). Each FERRY run costs at least three fixed waits of a second, so related cases
// share one run.
#include "ferry_fixture.h"

namespace {

// ---- Real archives ------------------------------------------------------------------------------

// Every sample archive and ARC files made here become ZIP files holding what unar extracts, with the
// archive's date and attributes. (Archives whose members name folders are refused by the extractors:
// kept and logged, below.)
TEST_F(Ferry, ConvertsRealArchivesKeepingEverything) {
  const std::vector<std::pair<std::string, std::string>> samples = {
      {"arc/unarc-rs_cpm.arc", "S01.ARC"},          {"arc/unarc-rs_squashed.arc", "S02.ARC"},
      {"arc/unarc-rs_crunch.arc", "S03.ARC"},       {"arc/unarc-rs_crunch2.arc", "S04.ARC"},
      {"arc/unarc-rs_store.arc", "S05.arc"},        {"lzh/lharc113_lh0.lzh", "S06.LZH"},
      {"lzh/lharc113_lh1.lzh", "S07.LZH"},          {"lzh/lha213_lh5.lzh", "S08.lzh"},
      {"lzh/explzh_723_h1_lh5.lzh", "S09.LZH"},        {"lzh/explzh_723_h2_lh5.lzh", "S10.LZH"},
      {"lzh/lha_os2_208_h3_lh5.lzh", "S11.LZH"},    {"pak/unarc-rs_license_crushed.pak", "S12.PAK"},
      {"pak/unarc-rs_license_squashed.pak", "S13.PAK"}, {"pak/unarc-rs_license_crunched.pak", "S14.PAK"},
      {"zoo/troglobit-zoo_sample.zoo", "S15.ZOO"},  {"zoo/unarc-rs_default.zoo", "S16.ZOO"},
      {"zoo/unarc-rs_high_per.zoo", "S17.ZOO"},     {"zoo/unarc-rs_store.zoo", "S18.zoo"}};
  // A sample that is absent is left out (and reported as skipped at the end); the others and the
  // archives made here are still converted.
  std::vector<std::string> archives, absent;
  for (const auto& [fixture, name] : samples) {
    const std::string path = CopyFixture(fixture, name);
    if (path.empty()) absent.push_back(fixture);
    else archives.push_back(path);
  }
  archives.push_back(MakeArc("M01.ARC", {{"read.me", SampleText(1)}, {"data.bin", SampleBinary(1)}}));
  archives.push_back(MakeArc("M 02.ARC", {{"big text.txt", SampleText(40)}}));
  // A member that lhasa extracts read-only (Unix mode 0444): it must not stay in the WorkDir and go
  // into the next archive's ZIP.
  archives.push_back(box.WriteFile("D/IN/R01.LZH", LzhMember("-lh0-", "ro.txt", "kept read-only\r\n",
                                                             LzhUnixMode(0100444)) +
                                                       LzhMember("-lh0-", "rw.txt", "writable\r\n", "") +
                                                       std::string(1, '\0')));
  // Each archive gets its own date (nanoseconds included) and attribute word.
  std::map<std::string, std::map<std::string, std::string>> expected;
  std::map<std::string, harness::HostStat> before;
  for (size_t i = 0; i < archives.size(); ++i) {
    const std::string& archive = archives[i];
    harness::SetDosAttrib(archive, i % 2 ? "0x20" : "0x0");
    harness::SetMtime(archive, 631152000 + long(i) * 86400 * 40 + 3, 120000000 + long(i));
    before[archive] = harness::Stat(archive);
    expected[archive] = ReferenceMembers(archive, box.Path("reference/" + std::to_string(i)));
    ASSERT_FALSE(expected[archive].empty()) << archive;
  }

  InstallFerry({"pkzip", "pkunpak", "lharc", "pak", "zoo"}, /*loud=*/true);
  const harness::RunResult run = RunFerry({"D:\\IN\\*"});
  EXPECT_EQ(run.exitCode, 0) << run.screen;
  char countLine[64];
  std::snprintf(countLine, sizeof countLine, "%05zu convertible file collections found", archives.size());
  EXPECT_TRUE(HasRun(run.Lines(), {"", countLine})) << run.screen;
  EXPECT_EQ(run.screen.find("Logging error..."), std::string::npos) << run.screen;

  for (const std::string& archive : archives) {
    const std::string zip = archive.substr(0, archive.rfind('.')) + ".zip";
    SCOPED_TRACE(archive);
    EXPECT_FALSE(fs::exists(archive));
    ASSERT_TRUE(fs::exists(zip));
    EXPECT_EQ(harness::Shell("unzip -tqq '" + zip + "' >/dev/null 2>&1"), 0);
    EXPECT_EQ(ZipMembers(zip), expected[archive]);
    const harness::HostStat after = harness::Stat(zip);
    EXPECT_EQ(after.mtimeSec, before[archive].mtimeSec);
    EXPECT_EQ(after.mtimeNsec, before[archive].mtimeNsec);
    EXPECT_EQ(DosAttr(zip), (before[archive].dosAttrib == "0x20" ? 0x20u : 0u));
  }
  // Nothing left behind: no WorkDir or list files in either root, no empty error log.
  EXPECT_EQ(RootOf('D'), std::vector<std::string>{"IN"});
  EXPECT_EQ(RootOf('C'), (std::vector<std::string>{"BIN", "REAL", "WORK"}));
  if (!absent.empty()) GTEST_SKIP() << absent.size() << " sample archives are absent, e.g. " << absent[0];
}

// LZH archives whose members are stored in folders convert into ZIP files that keep the folders;
// those whose stored paths leave the work directory ("foo/../../x", "/tmp/x") are refused by their
// extractor: kept with their bytes, logged, no ZIP made, nothing left behind and nothing written
// outside the work directory.
TEST_F(Ferry, StoredFoldersConvertAndPathsThatLeaveAreKept) {
  const bool absolutePathExisted = fs::exists("/tmp/absolute_path.txt");
  std::vector<std::string> archives;
  for (const std::string fixture : {"lzh/lha255e_subdir.lzh", "lzh/lha213_subdir.lzh", "lzh/lharc113_subdir.lzh",
                                    "damaged/regression_dotdot.lzh", "damaged/regression_abspath.lzh"}) {
    const std::string path = CopyFixture(fixture, "F" + std::to_string(archives.size()) + ".LZH");
    if (path.empty()) GTEST_SKIP() << fixture << " is absent";
    archives.push_back(path);
  }
  std::map<std::string, std::string> bytes;
  for (const std::string& archive : archives) bytes[archive] = Slurp(archive);
  InstallFerry({"pkzip", "lharc"});
  const harness::RunResult run = RunFerry({"D:\\IN\\*"});
  EXPECT_EQ(run.exitCode, 0);
  for (size_t i = 0; i < archives.size(); ++i) {
    const std::string& archive = archives[i];
    const std::string zip = archive.substr(0, archive.rfind('.')) + ".zip";
    SCOPED_TRACE(archive);
    if (i < 3) {
      EXPECT_FALSE(fs::exists(archive));
      const std::map<std::string, std::string> members = ZipMembers(zip);
      ASSERT_EQ(members.count("SUBDIR/SUBDIR2/HELLO.TXT"), 1u) << run.screen;
      EXPECT_EQ(members.at("SUBDIR/SUBDIR2/HELLO.TXT").substr(0, 5), "hello");
      EXPECT_EQ(harness::Shell("unzip -tqq '" + zip + "' >/dev/null 2>&1"), 0);
    } else {
      EXPECT_EQ(Slurp(archive), bytes[archive]);
      EXPECT_FALSE(fs::exists(zip));
    }
  }
  EXPECT_EQ(MergedLog(), "ERROR IN FILE - D:\\IN\\F3.LZH\r\nERROR IN FILE - D:\\IN\\F4.LZH\r\n") << run.screen;
  EXPECT_EQ(RootOf('D'), std::vector<std::string>{"IN"});
  for (const std::string drive : {"C", "D"})
    for (const auto& entry : fs::recursive_directory_iterator(box.Path(drive)))
      EXPECT_EQ(entry.path().filename().string().rfind("evil", 0), std::string::npos) << entry.path();
  if (!absolutePathExisted) {
    EXPECT_FALSE(fs::exists("/tmp/absolute_path.txt"));
  }
}

// ---- The screen, line for line ----------------------------------------------------------------------

// One ARC, one LZH and one ZOO archive with the stand-ins' own output silenced: every line FERRY
// writes, in order.
TEST_F(Ferry, ScreenTranscriptLineForLine) {
  const std::string lzh = CopyFixture("lzh/lha213_lh5.lzh", "B.LZH");
  const std::string zoo = CopyFixture("zoo/unarc-rs_default.zoo", "C.ZOO");
  if (lzh.empty() || zoo.empty()) GTEST_SKIP() << "sample archives are absent";
  MakeArc("A.ARC", {{"one.txt", SampleText(2)}, {"two.bin", SampleBinary(2)}});
  InstallFerry({"pkzip", "pkunpak", "lharc", "zoo"});

  const harness::RunResult run = RunFerry({"D:\\IN\\*"});
  EXPECT_EQ(run.exitCode, 0);
  const std::string wd = WorkDirSeen(run.screen);
  ASSERT_FALSE(wd.empty()) << run.screen;
  std::vector<std::string> want = {"", kBanner, "", "IMPLODING all files", "", "Process all files", "",
                                   kDwcSkip, "", kPakSkip, "", "00003 convertible file collections found"};
  // Each turn: the heading lines, one more empty line before a ZOO extractor, then the erased work
  // files (the WorkDir's entries in directory order) after the extra empty line of a success.
  for (const std::string name : {"A.ARC", "B.LZH", "C.ZOO"}) {
    for (const std::string& line :
         std::vector<std::string>{"", "Get collection pass...", "", "Next file to process is D:\\IN\\" + name})
      want.push_back(line);
    if (name == "C.ZOO") want.push_back("");
    for (const char* line : {"", "Ferry pass...", "", "Delete work files pass...", ""})
      want.push_back(line);
    const std::string zip = in + "/" + name.substr(0, 1) + ".zip";
    std::vector<std::string> members;
    int error = 0;
    if (zip_t* archive = zip_open(zip.c_str(), ZIP_RDONLY, &error)) {
      for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
        members.push_back(zip_get_name(archive, i, 0));
      zip_close(archive);
    }
    ASSERT_FALSE(members.empty()) << zip;
    std::sort(members.begin(), members.end(),
              [](const std::string& a, const std::string& b) { return Upper(a) < Upper(b); });
    for (const std::string& member : members) want.push_back("D:\\" + wd + "\\" + member);
  }
  // The closing summary on standard error, last: what was selected, handled and erased, and the journal.
  want.push_back("morvane: ferry: 3 selected, 3 handled, 0 logged, 3 erased; journal: " +
                 box.Path("C/BIN/MORVANE-JOURNAL.jsonl"));
  EXPECT_EQ(run.Lines(), want);

  // PKZIP went through the command processor with the default option and the WorkDir's files.
  const auto calls = Commands();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].second, "/C C:\\BIN\\pkzip.exe -a -p- -r- -ex D:\\IN\\A.zip \\" + wd + "\\*.*");
  EXPECT_EQ(calls[0].first, box.Path("D/" + wd));
}

// ---- The cases of the conversion pass ---------------------------------------------------------------

// One run over a directory of cases, started from another drive with "ignore-date", a ZIPTIME that
// would select nothing, ZIPLEV -eb, and files of every name a time name can take for the first
// seconds lying in both roots.
TEST_F(Ferry, ConversionPassCases) {
  const std::string fooLzh = CopyFixture("lzh/lharc113_lh1.lzh", "FOO.LZH");
  const std::string oldLzh = CopyFixture("lzh/lha255e_lh5.lzh", "OLD.LZH");
  const std::string pak = CopyFixture("pak/unarc-rs_license_squashed.pak", "X.PAK");
  const std::string damaged = CopyFixture("damaged/unarc-rs_wrongcrc16.arc", "DMG.ARC");
  if (fooLzh.empty() || oldLzh.empty() || pak.empty() || damaged.empty())
    GTEST_SKIP() << "sample archives are absent";
  const std::string fooArc = MakeArc("FOO.ARC", {{"foo.txt", SampleText(3)}});
  const std::string readOnly = MakeArc("RO.ARC", {{"ro.txt", SampleText(4)}});
  const std::string mixed = MakeArc("mixed.Arc", {{"mixed.txt", SampleText(5)}});
  fs::copy_file(mixed, in + "/other.arcx");
  box.WriteFile("D/IN/NOTE.TXT", "not an archive\r\n");
  // LArc and PMarc files are not selected (extension only; renamed .LZH they would be): not counted,
  // left as they are.
  const std::string larc = box.WriteFile("D/IN/OLD.LZS", "-lz5- an LArc archive\r\n");
  const std::string pmarc = box.WriteFile("D/IN/PM.PMA", "-pm2- a PMarc archive\r\n");
  chmod(readOnly.c_str(), 0444);
  harness::SetMtime(oldLzh, 473385600, 0);  // 1985
  InstallFerry({"pkzip", "pkunpak", "lharc", "zoo"});

  // The decoys: every time name of the next four seconds, in the start root and the archives' root.
  std::map<std::string, std::string> decoys;
  for (const std::string& name : TimeNamesAhead(4.0)) {
    for (const std::string drive : {"C/", "D/"}) {
      decoys[drive + name] = "a file of the user's: " + name + "\r\n";
      box.WriteFile(drive + name, decoys[drive + name]);
    }
  }

  const harness::RunResult run =
      RunFerry({"D:\\IN\\*", "ignore-date"}, {{"ZIPTIME", "20300101"}, {"ZIPLEV", "-eb"}});
  EXPECT_EQ(run.exitCode, 0);
  const std::vector<std::string> lines = ScreenLines(run);
  EXPECT_TRUE(HasRun(lines, {"", kBanner + " - Recurrence...", "", "IMPLODING Binary files - SHRINKING Ascii files",
                             "", "Process all files", "", kDwcSkip, "", kPakSkip, "",
                             "00007 convertible file collections found"}))
      << run.screen;

  // FOO.ARC comes first and makes FOO.zip; FOO.LZH is then passed over and stays.
  EXPECT_FALSE(fs::exists(fooArc));
  EXPECT_TRUE(fs::exists(in + "/FOO.zip"));
  EXPECT_TRUE(fs::exists(fooLzh));
  EXPECT_EQ(ZipMembers(in + "/FOO.zip").count("FOO.TXT"), 1u);
  // The read-only archive is counted but kept; the PAK archive, without its extractor, too.
  EXPECT_TRUE(fs::exists(readOnly));
  EXPECT_FALSE(fs::exists(in + "/RO.zip"));
  EXPECT_TRUE(HasRun(lines, {"Next file to process is D:\\IN\\RO.ARC", "", "Get collection pass..."}));
  EXPECT_TRUE(fs::exists(pak));
  EXPECT_TRUE(HasRun(lines, {"Next file to process is D:\\IN\\X.PAK", "", "See C:\\BIN\\PKERRORS.LOG"}));
  // The damaged archive is logged and kept: no extra empty line after the heading of its clean-up.
  EXPECT_TRUE(fs::exists(damaged));
  EXPECT_FALSE(fs::exists(in + "/DMG.zip"));
  EXPECT_TRUE(HasRun(lines, {"Next file to process is D:\\IN\\DMG.ARC", "Logging error...", "",
                             "Delete work files pass...", "", "Get collection pass..."}))
      << run.screen;
  // Dated 1985, converted all the same under "ignore-date"; the mixed-case extension counts, the
  // longer one does not.
  EXPECT_FALSE(fs::exists(oldLzh));
  EXPECT_EQ(harness::Stat(in + "/OLD.zip").mtimeSec, 473385600);
  EXPECT_FALSE(fs::exists(mixed));
  EXPECT_TRUE(fs::exists(in + "/mixed.zip"));
  EXPECT_TRUE(fs::exists(in + "/other.arcx"));
  EXPECT_EQ(Slurp(larc), "-lz5- an LArc archive\r\n");
  EXPECT_EQ(Slurp(pmarc), "-pm2- a PMarc archive\r\n");
  EXPECT_FALSE(fs::exists(in + "/PM.zip"));

  // The error log: pointed to, merged beside the program, the run's log gone.
  EXPECT_EQ(lines.back(), "See C:\\BIN\\PKERRORS.LOG");
  EXPECT_EQ(MergedLog(), "ERROR IN FILE - D:\\IN\\DMG.ARC\r\n");
  EXPECT_FALSE(box.Exists("C/PKERRORS.LOG"));
  // PKZIP had the option from ZIPLEV; the merge ran last, from the start directory.
  const auto calls = Commands();
  ASSERT_FALSE(calls.empty());
  EXPECT_NE(calls.front().second.find(" -a -p- -r- -EB D:\\IN\\FOO.zip "), std::string::npos);
  EXPECT_NE(calls.back().second.find(" COPY "), std::string::npos);
  EXPECT_EQ(calls.back().first, box.Path("C/WORK"));

  // No file of the user's was touched, and nothing of FERRY's is left in either root.
  for (const auto& [relative, bytes] : decoys) EXPECT_EQ(box.ReadFile(relative), bytes) << relative;
  std::vector<std::string> cRoot = {"BIN", "REAL", "WORK"}, dRoot = {"IN"};
  for (const auto& [relative, bytes] : decoys) (relative[0] == 'C' ? cRoot : dRoot).push_back(relative.substr(2));
  std::sort(cRoot.begin(), cRoot.end());
  std::sort(dRoot.begin(), dRoot.end());
  EXPECT_EQ(RootOf('C'), cRoot);
  EXPECT_EQ(RootOf('D'), dRoot);
}

// No program runs from among the archives: an lharc (and a pkzip) in the archives' directory is never
// found, so FERRY reports LHARC missing, passes the LZH archive over and keeps it.
TEST_F(Ferry, ProgramsInTheArchivesDirectoryAreNotRun) {
  const std::string lzh = CopyFixture("lzh/lha213_lh0.lzh", "X.LZH");
  if (lzh.empty()) GTEST_SKIP() << "sample archive is absent";
  const std::string bytes = Slurp(lzh);
  InstallFerry({"pkzip"});
  const std::string ran = box.Path("ran");
  Script("D/IN/lharc", ": > '" + ran + "'\n");
  Script("D/IN/pkzip", ": > '" + ran + "'\n");
  const harness::RunResult run = RunFerry({"D:\\IN\\*"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(HasRun(run.Lines(), {"", "LHARC.EXE not on path,  skipping .LHZ files"})) << run.screen;
  const std::vector<std::string> lines = ScreenLines(run);
  EXPECT_EQ(lines.back(), "Next file to process is D:\\IN\\X.LZH") << run.screen;
  EXPECT_FALSE(fs::exists(ran));
  EXPECT_EQ(Slurp(lzh), bytes);
  EXPECT_EQ(RootOf('D'), std::vector<std::string>{"IN"});
}

// ---- Where an archive must stay --------------------------------------------------------------------

// An LZH archive of one stored file and a symbolic link to it (method -lhd-, the name "link|target",
// Unix mode 0120777).
std::string LzhWithLink() {
  return LzhMember("-lh0-", "real.txt", "hello\r\n", "") +
         LzhMember("-lhd-", "other.txt|real.txt", "", LzhUnixMode(0120777)) + std::string(1, '\0');
}

// An extraction that makes a subdirectory its record does not list, members that collide when
// flattened, and a PKZIP that fails: each archive is kept and logged, no ZIP is left and the WorkDir
// goes with everything in it; a sound archive and one holding a symbolic link (kept as a link)
// beside them convert. A ZIP that a failing
// PKZIP did not make (one that appeared from elsewhere) is never erased: that archive is passed over.
TEST_F(Ferry, ArchivesKeptWhenTheZipCouldMissSomething) {
  MakeArc("GOOD.ARC", {{"good.txt", SampleText(6)}});
  box.WriteFile("D/IN/LINK.LZH", LzhWithLink());
  MakeArc("FAILED.ARC", {{"part.txt", SampleText(8)}});
  MakeArc("OTHERS.ARC", {{"other.txt", SampleText(13)}});
  MakeArc("SAME.ARC", {{"x.txt", "lower\r\n"}, {"X.TXT", "upper\r\n"}});
  MakeArc("ZSUB.ARC", {{"sub.txt", SampleText(9)}});
  InstallFerry({"pkzip", "pkunpak", "lharc"});
  const std::string real = box.Path("C/REAL");
  // The extractor makes a subdirectory for ZSUB.ARC that its record does not list (a backend's stray
  // folder), else it is the real one.
  Script("C/BIN/pkunpak",
         "case \"$2\" in\n"
         "  *ZSUB.ARC) echo top > top.txt; " + WriteRecordLine() +
             " mkdir SUB; echo inner > SUB/inner.txt; exit 0;;\n"
         "esac\n" + RealExtractor("pkunpak"));
  // PKZIP fails for FAILED.zip without making it; for OTHERS.zip another program makes a ZIP of that
  // name while PKZIP runs, and PKZIP then refuses; else it is the real one.
  const std::string othersZip = "a ZIP file of another program\r\n";
  const std::string othersSource = box.WriteFile("others.zip", othersZip);
  Script("C/BIN/pkzip",
         "case \"$5\" in\n"
         "  *FAILED.zip) exit 4;;\n"
         "  *OTHERS.zip) cp '" + othersSource + "' '" + in + "/OTHERS.zip'; exit 14;;\n"
         "esac\nexec '" + real + "/pkzip' \"$@\" >/dev/null 2>&1\n");

  const harness::RunResult run = RunFerry({"D:\\IN\\*"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_FALSE(fs::exists(in + "/GOOD.ARC"));
  EXPECT_TRUE(fs::exists(in + "/GOOD.zip"));
  // A stored link is kept as a link: that archive converts.
  EXPECT_FALSE(fs::exists(in + "/LINK.LZH"));
  EXPECT_EQ(harness::Shell("unzip -tqq '" + in + "/LINK.zip' >/dev/null 2>&1"), 0);
  for (const std::string name : {"FAILED.ARC", "SAME.ARC", "ZSUB.ARC"}) {
    EXPECT_TRUE(fs::exists(in + "/" + name)) << name;
    EXPECT_FALSE(fs::exists(in + "/" + name.substr(0, name.find('.')) + ".zip")) << name;
  }
  EXPECT_TRUE(fs::exists(in + "/OTHERS.ARC"));
  EXPECT_EQ(box.ReadFile("D/IN/OTHERS.zip"), othersZip);
  EXPECT_TRUE(HasRun(run.Lines(), {"", "ZIP file made elsewhere meanwhile, archive passed over: D:\\IN\\OTHERS.zip",
                                   "", "Delete work files pass..."}))
      << run.screen;
  EXPECT_TRUE(HasRun(run.Lines(), {"", "Extraction made a folder, archive kept: D:\\IN\\ZSUB.ARC", "Logging error..."}))
      << run.screen;
  EXPECT_EQ(MergedLog(),
            "ERROR IN FILE - D:\\IN\\FAILED.ARC\r\n"
            "ERROR IN FILE - D:\\IN\\SAME.ARC\r\nERROR IN FILE - D:\\IN\\ZSUB.ARC\r\n")
      << run.screen;
  // The subdirectory went with the rest of the WorkDir.
  EXPECT_EQ(RootOf('D'), std::vector<std::string>{"IN"}) << run.screen;
}

// An extractor that removes the WorkDir: the archive is kept and logged, and the files of the root,
// where the current directory then is, are never taken for work files.
TEST_F(Ferry, WorkDirRemovedMeanwhileErasesNothingOfTheRoot) {
  MakeArc("GONE.ARC", {{"gone.txt", SampleText(7)}});
  box.WriteFile("D/USER.TXT", "a file of the user's\r\n");
  InstallFerry({"pkzip"});
  Script("C/BIN/pkunpak", "cd /; rmdir \"$OLDPWD\"\n");
  const harness::RunResult run = RunFerry({"D:\\IN\\*"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(fs::exists(in + "/GONE.ARC"));
  EXPECT_EQ(box.ReadFile("D/USER.TXT"), "a file of the user's\r\n");
  EXPECT_EQ(RootOf('D'), (std::vector<std::string>{"IN", "USER.TXT"}));
  EXPECT_EQ(MergedLog(), "ERROR IN FILE - D:\\IN\\GONE.ARC\r\n") << run.screen;
}

// ---- Ctrl-Break ------------------------------------------------------------------------------------

// SIGINT to FERRY alone while the second of three extractions runs: the extractor finishes, no
// further step starts, the program ends with 255 and its work files and WorkDir are gone.
TEST_F(Ferry, BreakDuringSecondConversion) {
  MakeArc("A.ARC", {{"a.txt", SampleText(10)}});
  MakeArc("B.ARC", {{"b.txt", SampleText(11)}});
  MakeArc("C.ARC", {{"c.txt", SampleText(12)}});
  InstallFerry({"pkzip", "pkunpak"});
  const std::string marker = box.Path("second-started");
  Script("C/BIN/pkunpak",
         "case \"$2\" in *B.ARC) : > '" + marker + "'; sleep 1;; esac\n" + RealExtractor("pkunpak"));

  harness::Running ferry = harness::Start(Options({"D:\\IN\\*"}));
  std::string screen;
  for (int i = 0; i < 1500 && !fs::exists(marker); ++i) {
    harness::Poll(ferry, screen);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(fs::exists(marker)) << screen;
  kill(ferry.pid, SIGINT);
  const harness::RunResult run = harness::Finish(ferry, screen);

  EXPECT_EQ(run.exitCode, 255) << run.screen;
  // The first output after the break, the empty line before "Ferry pass...", ended the program.
  const std::vector<std::string> lines = ScreenLines(run);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
            (std::vector<std::string>{"Next file to process is D:\\IN\\B.ARC", ""}));
  EXPECT_FALSE(fs::exists(in + "/A.ARC"));
  EXPECT_TRUE(fs::exists(in + "/A.zip"));
  EXPECT_TRUE(fs::exists(in + "/B.ARC"));
  EXPECT_FALSE(fs::exists(in + "/B.zip"));
  EXPECT_TRUE(fs::exists(in + "/C.ARC"));
  EXPECT_FALSE(fs::exists(in + "/C.zip"));
  // PKZIP ran once, for A; B's work files went with the WorkDir: nothing is left in the root.
  size_t pkzipCalls = 0;
  for (const auto& call : Commands()) pkzipCalls += call.second.find("pkzip") != std::string::npos;
  EXPECT_EQ(pkzipCalls, 1u);
  EXPECT_EQ(RootOf('D'), std::vector<std::string>{"IN"});
}

// ---- Start-up --------------------------------------------------------------------------------------

// Runs that end during start-up or with nothing to convert, run side by side: ZIPLEV's forms, an
// invalid ZIPTIME, no parameter, a missing mask directory, an old DOS, a mask that matches nothing with every
// extractor missing, and a missing PKZIP.
TEST_F(Ferry, StartUpLines) {
  InstallFerry({"pkzip"});
  InstallFerry({}, false, "C/NOZIP");
  struct Row {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string binDir;
    std::vector<std::string> after;  // the lines after the banner
  };
  const std::string binary = "IMPLODING Binary files - SHRINKING Ascii files";
  auto usage = [](std::vector<std::string> lines) {
    lines.insert(lines.end(), kUsage.begin(), kUsage.end());
    return lines;
  };
  const std::vector<Row> rows = {
      {{}, {{"ZIPLEV", "-eb"}}, "C/BIN", usage({"", binary, "", "Process all files"})},
      {{}, {{"ZIPLEV", "e-b"}}, "C/BIN", usage({"", binary, "", "Process all files"})},
      {{}, {{"ZIPLEV", "EB"}}, "C/BIN", usage({"", binary, "", "Process all files"})},
      {{}, {{"ZIPLEV", "-E-A-"}}, "C/BIN",
       usage({"", "IMPLODING Ascii files - SHRINKING Binary files", "", "Process all files"})},
      {{}, {{"ZIPLEV", "es"}}, "C/BIN", usage({"", "SHRINKING all files", "", "Process all files"})},
      {{}, {{"ZIPLEV", "EX"}}, "C/BIN", usage({"", "IMPLODING all files", "", "Process all files"})},
      {{}, {{"ZIPLEV", "EA "}}, "C/BIN", usage({"", "IMPLODING all files", "", "Process all files"})},
      {{}, {{"ZIPTIME", "1990"}}, "C/BIN",
       usage({"", "Invalid ZIPTIME use SET ZIPTIME=YYYYMMDD or SET ZIPTIME=ARCHIVE", "", "IMPLODING all files", "",
              "Process files dated >= 19800101"})},
      // "ignore-date" counts only as typed: in capitals the date rule stays. The missing directory is
      // named on standard error.
      {{"D:\\NONE\\*", "IGNORE-DATE"}, {{"ZIPTIME", "19900101"}}, "C/BIN",
       {"", "IMPLODING all files", "", "Process files dated >= 19900101", "", "Path not found",
        "morvane: ferry: cannot enter " + box.Path("D/NONE") + ": No such file or directory"}},
      {{"D:\\IN\\*"}, {{"MORVANE_DOS_VERSION", "2.11"}}, "C/BIN",
       {"", "IMPLODING all files", "", "Process all files", "", "DOS 3.++ required"}},
      {{"D:\\IN\\ZZZ*"}, {}, "C/BIN",
       {"", "IMPLODING all files", "", "Process all files", "", "PKUNPAK.EXE not on path,  skipping .ARC files", "",
        kDwcSkip, "", "LHARC.EXE not on path,  skipping .LHZ files", "", "ZOO.EXE not on path,    skipping .ZOO files",
        "", kPakSkip, "", "00000 convertible file collections found"}},
      {{"D:\\IN\\*"}, {}, "C/NOZIP",
       {"", "IMPLODING all files", "", "Process all files", "", "PKZIP.EXE not accessible on path...", "",
        "Check path and attribute of executable..."}},
  };
  std::vector<harness::Running> running;
  for (const Row& row : rows) running.push_back(harness::Start(Options(row.args, row.env, row.binDir)));
  for (size_t i = 0; i < rows.size(); ++i) {
    const harness::RunResult run = harness::Finish(running[i]);
    std::vector<std::string> want = {"", kBanner};
    want.insert(want.end(), rows[i].after.begin(), rows[i].after.end());
    EXPECT_EQ(run.Lines(), want) << "row " << i;
    EXPECT_EQ(run.exitCode, 0) << "row " << i;
  }
  // Nothing of the runs is left in either root.
  EXPECT_EQ(RootOf('D'), std::vector<std::string>{"IN"});
  EXPECT_EQ(RootOf('C'), (std::vector<std::string>{"BIN", "NOZIP", "REAL", "WORK"}));
}

}  // namespace
