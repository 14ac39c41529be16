// FERRY keeps folders and links: an extraction that records a tree (folders, an empty folder, links,
// one pointing out of the tree) becomes a ZIP with the same paths, folder entries and link entries,
// proven path by path against the record; bytes after an archive's end keep it beside its ZIP; the dry
// run asks the extractor for the layout. The extractor here is a script that builds the tree and the
// test tool that writes its record.
#include <fcntl.h>

#include "ferry_fixture.h"
#include "zip_directory.h"

namespace {

constexpr long kT0 = 981173106;  // 2001-02-03 04:05:06 UTC, an even second (DOS keeps two-second steps)

// The shell lines that build the tree in the work directory, each entry with its own time (a folder's
// set after its contents), and write its record.
std::string TreeLines(const std::string& writeRecord) {
  return "mkdir -p SUBDIR/SUBDIR2 EMPTY A B\n"
         "printf 'hello\\r\\n' > SUBDIR/SUBDIR2/HELLO.TXT; printf 'first\\r\\n' > A/README\n"
         "printf 'second\\r\\n' > B/README; printf 'top\\r\\n' > TOP.TXT\n"
         "ln -s SUBDIR/SUBDIR2/HELLO.TXT LINK.TXT; ln -s ../../outside OUTSIDE\n"
         "chmod 0755 SUBDIR SUBDIR/SUBDIR2 A B; chmod 0700 EMPTY\n"
         "touch -d @" + std::to_string(kT0) + " SUBDIR/SUBDIR2/HELLO.TXT\n"
         "touch -d @" + std::to_string(kT0 + 2) + " A/README\n"
         "touch -d @" + std::to_string(kT0 + 4) + " B/README\n"
         "touch -d @" + std::to_string(kT0 + 6) + " TOP.TXT\n"
         "touch -h -d @" + std::to_string(kT0 + 8) + " LINK.TXT\n"
         "touch -h -d @" + std::to_string(kT0 + 10) + " OUTSIDE\n"
         "touch -d @" + std::to_string(kT0 + 12) + " SUBDIR/SUBDIR2\n"
         "touch -d @" + std::to_string(kT0 + 14) + " SUBDIR A B EMPTY\n" +
         writeRecord;
}

// One entry the tree's ZIP must hold: name, kind ('-' file, 'd' folder, 'l' link), data (a link's target
// text), time, and the Unix type and mode of a folder or link (a file is made by DOS).
struct Want {
  std::string name;
  char kind;
  std::string data;
  long mtime;
  uint32_t unixMode;
};
const std::vector<Want> kTree = {
    {"A/", 'd', "", kT0 + 14, 040755},
    {"A/README", '-', "first\r\n", kT0 + 2, 0},
    {"B/", 'd', "", kT0 + 14, 040755},
    {"B/README", '-', "second\r\n", kT0 + 4, 0},
    {"EMPTY/", 'd', "", kT0 + 14, 040700},
    {"LINK.TXT", 'l', "SUBDIR/SUBDIR2/HELLO.TXT", kT0 + 8, 0120777},
    // From the work directory D:\WD this names the sandbox's folder "outside", beside the drives.
    {"OUTSIDE", 'l', "../../outside", kT0 + 10, 0120777},
    {"SUBDIR/", 'd', "", kT0 + 14, 040755},
    {"SUBDIR/SUBDIR2/", 'd', "", kT0 + 12, 040755},
    {"SUBDIR/SUBDIR2/HELLO.TXT", '-', "hello\r\n", kT0, 0},
    {"TOP.TXT", '-', "top\r\n", kT0 + 6, 0},
};

// The packed DOS time and date of a host time taken in UTC.
void PackUtc(time_t when, uint16_t& time, uint16_t& date) {
  std::tm u{};
  gmtime_r(&when, &u);
  time = uint16_t((u.tm_hour << 11) | (u.tm_min << 5) | (u.tm_sec / 2));
  date = uint16_t(((u.tm_year - 80) << 9) | ((u.tm_mon + 1) << 5) | u.tm_mday);
}

// Every entry of the ZIP holds what the tree holds, in the directory search's order: its name, data,
// time, host and attributes; unzip tests it sound, lists the same names and kinds, and extracts the same
// tree (links as links).
void ExpectTreeZip(const std::string& zip, const std::string& scratch) {
  const int fd = open(zip.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << zip;
  zipdir::Directory directory;
  ASSERT_EQ(zipdir::ReadDirectory(fd, directory), zipdir::Status::Ok);
  close(fd);
  const std::map<std::string, std::string> data = [&] {
    std::map<std::string, std::string> bytes;
    int error = 0;
    if (zip_t* archive = zip_open(zip.c_str(), ZIP_RDONLY, &error)) {
      for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(archive, i, 0, &st);
        std::string member(st.size, '\0');
        if (zip_file_t* file = zip_fopen_index(archive, i, 0)) {
          zip_fread(file, member.data(), st.size);
          zip_fclose(file);
        }
        bytes[st.name] = member;
      }
      zip_close(archive);
    }
    return bytes;
  }();
  ASSERT_EQ(directory.entries.size(), kTree.size());
  for (size_t i = 0; i < kTree.size(); ++i) {
    const Want& want = kTree[i];
    const zipdir::Entry& entry = directory.entries[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(entry.name, want.name);
    EXPECT_EQ(data.at(want.name), want.data);
    uint16_t time = 0, date = 0;
    PackUtc(want.mtime, time, date);
    EXPECT_EQ(entry.dosTime, time);
    EXPECT_EQ(entry.dosDate, date);
    if (want.kind == '-') {
      EXPECT_EQ(entry.versionMadeBy >> 8, 0);  // MS-DOS, with its attribute byte
      EXPECT_EQ(entry.externalAttributes, 0x20u);
    } else {
      EXPECT_EQ(entry.versionMadeBy >> 8, 3);  // Unix, with its type and mode
      EXPECT_EQ(entry.externalAttributes >> 16, want.unixMode);
      EXPECT_EQ(entry.externalAttributes & 0x10, want.kind == 'd' ? 0x10u : 0u);
    }
  }
  EXPECT_EQ(harness::Shell("unzip -tqq '" + zip + "' >/dev/null 2>&1"), 0);
  std::string names, listing;
  harness::Shell("unzip -Z1 '" + zip + "'", &names);
  harness::Shell("unzip -Z '" + zip + "'", &listing);
  std::string wantNames;
  for (const Want& want : kTree) {
    wantNames += want.name + "\n";
    EXPECT_TRUE(std::regex_search(listing, std::regex("(^|\n)" + std::string(1, want.kind) + "[-rwxa]{5,9} .* " +
                                                      std::regex_replace(want.name, std::regex("[.]"), "[.]") +
                                                      "\n")))
        << want.name << "\n" << listing;
  }
  EXPECT_EQ(names, wantNames);
  ASSERT_EQ(harness::Shell("unzip -qq '" + zip + "' -d '" + scratch + "' >/dev/null 2>&1"), 0);
  for (const Want& want : kTree) {
    const fs::path path = scratch + "/" + want.name;
    SCOPED_TRACE(want.name);
    if (want.kind == 'l') {
      EXPECT_TRUE(fs::is_symlink(path));
      EXPECT_EQ(fs::read_symlink(path).string(), want.data);
    } else if (want.kind == 'd') {
      EXPECT_TRUE(fs::is_directory(path));
    } else {
      EXPECT_EQ(Slurp(path), want.data);
    }
  }
}

// ---- Folders and links kept ----------------------------------------------------------------------

// A tree archive, an archive with bytes after its end, and a flat archive, in one run through the
// real pkzip: the tree's ZIP holds the tree path by path and its archive is erased; the tail archive
// is converted, proven and kept beside its ZIP with its line and a log entry (a failure for scripts);
// the flat archive and the tail one keep today's PKZIP line byte for byte, the tree gets the
// path-keeping form; nothing is left in the roots.
TEST_F(Ferry, TreesConvertPathByPathAndATailKeepsTheArchive) {
  MakeArc("FLAT.ARC", {{"flat.txt", SampleText(101)}});
  const std::string tail = MakeArc("TAIL.ARC", {{"tail.txt", SampleText(102)}});
  const std::string tailBytes = Slurp(tail);
  MakeArc("TREE.ARC", {{"tree.txt", SampleText(103)}});
  box.WriteFile("outside/keep.txt", "a file of the user's\r\n");
  InstallFerry({"pkzip", "pkunpak"});
  Script("C/BIN/pkunpak", "case \"$2\" in\n"
                          "  *TREE.ARC)\n" + TreeLines(WriteRecordLine()) + "  exit $?;;\n"
                          "  *TAIL.ARC) printf 'tail\\r\\n' > TAIL.TXT\n  " +
                              WriteRecordLine("--tail 107") + "  exit $?;;\n"
                          "esac\n" + RealExtractor("pkunpak"));

  const harness::RunResult run = RunFerry({"D:\\IN\\*"}, {{"MORVANE_EXIT_STATUS", "1"}});
  EXPECT_EQ(run.exitCode, 1) << run.screen;
  EXPECT_FALSE(box.Exists("D/IN/TREE.ARC")) << run.screen;
  ExpectTreeZip(in + "/TREE.zip", box.Path("unzipped"));
  EXPECT_FALSE(box.Exists("D/IN/FLAT.ARC"));
  EXPECT_EQ(ZipMembers(in + "/FLAT.zip").size(), 1u);

  EXPECT_EQ(Slurp(tail), tailBytes);
  EXPECT_EQ(ZipMembers(in + "/TAIL.zip"), (std::map<std::string, std::string>{{"TAIL.TXT", "tail\r\n"}}));
  EXPECT_TRUE(HasRun(run.Lines(), {"", "107 bytes follow the archive's end, kept beside its ZIP file: D:\\IN\\TAIL.ARC",
                                   "Logging error..."}))
      << run.screen;
  EXPECT_EQ(MergedLog(), "ERROR IN FILE - D:\\IN\\TAIL.ARC\r\n");

  const std::string wd = WorkDirSeen(run.screen);
  ASSERT_FALSE(wd.empty()) << run.screen;
  std::vector<std::string> pkzipLines;
  for (const auto& [cwd, line] : Commands())
    if (line.find("pkzip") != std::string::npos) pkzipLines.push_back(line);
  EXPECT_EQ(pkzipLines, (std::vector<std::string>{
                            "/C C:\\BIN\\pkzip.exe -a -p- -r- -ex D:\\IN\\FLAT.zip \\" + wd + "\\*.*",
                            "/C C:\\BIN\\pkzip.exe -a -p- -r- -ex D:\\IN\\TAIL.zip \\" + wd + "\\*.*",
                            "/C C:\\BIN\\pkzip.exe -a -p -r -ex D:\\IN\\TREE.zip \\" + wd + "\\*.*"}));
  EXPECT_EQ(RootOf('D'), std::vector<std::string>{"IN"});
  EXPECT_EQ(RootOf('C'), (std::vector<std::string>{"BIN", "REAL", "WORK"}));
  // The link to a folder outside was taken away as a name: the folder and its file are untouched.
  EXPECT_EQ(box.List("outside"), std::vector<std::string>{"keep.txt"});
  EXPECT_EQ(box.ReadFile("outside/keep.txt"), "a file of the user's\r\n");
}

// ---- The proof, path by path ---------------------------------------------------------------------

// Tree archives whose ZIP would differ from the record: between the extraction and PKZIP a file in a
// folder or the empty folder is removed, or a link is turned into a file of its target text (the same
// bytes, another kind); the extractor leaves a folder its record does not list, at the top or inside a
// listed one; the record names a path out of the work directory. Each archive is kept with its bytes and
// logged, and no ZIP is left; a sound tree beside them converts. The link out of the tree points
// nowhere here (no folder "outside"): the directory search does not show it, and it goes all the same.
TEST_F(Ferry, TreeProofRefusesAZipThatDiffers) {
  struct Row {
    std::string base;
    std::string pkzipPrelude;  // run in the work directory before the real PKZIP
    std::string afterRecord;   // run by the extractor after it wrote the record
    std::string line;          // the line FERRY writes ("" for the sound tree)
  };
  const std::vector<Row> rows = {
      {"GOOD", "", "", ""},
      {"MISSING", "rm SUBDIR/SUBDIR2/HELLO.TXT", "",
       "ZIP file lacks extracted file SUBDIR/SUBDIR2/HELLO.TXT, archive kept: D:\\IN\\MISSING.zip"},
      {"NOEMPTY", "rmdir EMPTY", "", "ZIP file lacks extracted file EMPTY/, archive kept: D:\\IN\\NOEMPTY.zip"},
      {"LINKFILE", "rm LINK.TXT; printf 'SUBDIR/SUBDIR2/HELLO.TXT' > LINK.TXT", "",
       "ZIP file holds another LINK.TXT, archive kept: D:\\IN\\LINKFILE.zip"},
      {"STRAY", "", "mkdir STRAY; echo lost > STRAY/lost.txt",
       "Extraction made a folder, archive kept: D:\\IN\\STRAY.ARC"},
      {"INNER", "", "mkdir SUBDIR/EXTRA; echo lost > SUBDIR/EXTRA/lost.txt",
       "ZIP file holds a file not extracted SUBDIR/EXTRA/, archive kept: D:\\IN\\INNER.zip"},
      {"OUTPATH", "", "sed -i 's|^F \\([0-9a-f]* [0-9]*\\) TOP.TXT$|F \\1 ../TOP.TXT|' \"$PWD.rec\"",
       "No whole record of the extracted files, archive kept: D:\\IN\\OUTPATH.ARC"},
  };
  std::map<std::string, std::string> bytes;
  for (const Row& row : rows) {
    MakeArc(row.base + ".ARC", {{"x.txt", SampleText(int(row.base.size()))}});
    bytes[row.base] = box.ReadFile("D/IN/" + row.base + ".ARC");
  }
  InstallFerry({"pkzip", "pkunpak"});
  std::string pkzip = "case \"$5\" in\n", extractor = TreeLines(WriteRecordLine()) + "case \"$2\" in\n";
  for (const Row& row : rows) {
    if (!row.pkzipPrelude.empty()) pkzip += "  *\\\\" + row.base + ".zip) " + row.pkzipPrelude + ";;\n";
    if (!row.afterRecord.empty()) extractor += "  *\\\\" + row.base + ".ARC) " + row.afterRecord + ";;\n";
  }
  Script("C/BIN/pkzip", pkzip + "esac\nexec '" + box.Path("C/REAL") + "/pkzip' \"$@\" >/dev/null 2>&1\n");
  Script("C/BIN/pkunpak", extractor + "esac\n");

  const harness::RunResult run = RunFerry({"D:\\IN\\*"});
  EXPECT_EQ(run.exitCode, 0) << run.screen;
  std::string log;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.base);
    if (row.line.empty()) {
      EXPECT_FALSE(box.Exists("D/IN/" + row.base + ".ARC"));
      ExpectTreeZip(in + "/" + row.base + ".zip", box.Path("unzipped"));
      continue;
    }
    EXPECT_EQ(box.ReadFile("D/IN/" + row.base + ".ARC"), bytes[row.base]);
    EXPECT_FALSE(box.Exists("D/IN/" + row.base + ".zip"));
    EXPECT_TRUE(HasRun(run.Lines(), {"", row.line, "Logging error..."})) << run.screen;
    log += "ERROR IN FILE - D:\\IN\\" + row.base + ".ARC\r\n";
  }
  EXPECT_EQ(SortedLines(MergedLog()), SortedLines(log));
  EXPECT_EQ(RootOf('D'), std::vector<std::string>{"IN"});
}

// ---- The dry run asks the extractor ----------------------------------------------------------------

// MORVANE_DRY_RUN=1 with a recording extractor that answers the layout question: 20 (folders or links)
// gives the path-keeping PKZIP line, 0 and a refusal (3) the flat one. The extractor is asked once per
// archive with "--layout" and the archive's DOS path (quoted when it holds a blank), its output is not
// shown, and nothing on the drives changes.
TEST_F(Ferry, DryRunAsksTheExtractorForTheLayout) {
  for (const std::string name : {"A TREE.ARC", "BAD.ARC", "FLAT.ARC"}) box.WriteFile("D/IN/" + name, "archive\r\n");
  InstallFerry({"pkzip"});
  box.InstallRecorder("C/BIN", "pkunpak");
  const auto before = harness::Snapshot(box.Path("D"));

  const harness::RunResult run = RunFerry(
      {"D:\\IN\\*"}, {{"MORVANE_DRY_RUN", "1"},
                      {"MORVANE_RECORD", box.RecordPath()},
                      {"MORVANE_RECORD_PLAN", "A TREE.ARC=20/0;BAD.ARC=3/0;FLAT.ARC=0/0"},
                      {"MORVANE_RECORD_ECHO", "1"}});
  EXPECT_EQ(run.exitCode, 0);
  const std::vector<std::string> want = {
      "",
      "Next file to process is D:\\IN\\A TREE.ARC",
      "C:\\BIN\\pkunpak -r \"D:\\IN\\A TREE.ARC\" *.* ",
      "C:\\BIN\\pkzip -a -p -r -ex \"D:\\IN\\A TREE.zip\" \\WORKDIR\\*.*",
      "",
      "Next file to process is D:\\IN\\BAD.ARC",
      "C:\\BIN\\pkunpak -r D:\\IN\\BAD.ARC *.* ",
      "C:\\BIN\\pkzip -a -p- -r- -ex D:\\IN\\BAD.zip \\WORKDIR\\*.*",
      "",
      "Next file to process is D:\\IN\\FLAT.ARC",
      "C:\\BIN\\pkunpak -r D:\\IN\\FLAT.ARC *.* ",
      "C:\\BIN\\pkzip -a -p- -r- -ex D:\\IN\\FLAT.zip \\WORKDIR\\*.*",
      "morvane: ferry: 3 selected, 0 handled, 0 logged (dry run: nothing was run)",
  };
  const std::vector<std::string> lines = run.Lines();
  ASSERT_GE(lines.size(), want.size()) << run.screen;
  EXPECT_EQ(std::vector<std::string>(lines.end() - long(want.size()), lines.end()), want) << run.screen;
  std::vector<std::vector<std::string>> asked;
  for (const harness::RecordedCall& call : harness::ReadRecord(box.RecordPath())) asked.push_back(call.args);
  EXPECT_EQ(asked, (std::vector<std::vector<std::string>>{{"--layout", "D:\\IN\\A TREE.ARC"},
                                                          {"--layout", "D:\\IN\\BAD.ARC"},
                                                          {"--layout", "D:\\IN\\FLAT.ARC"}}));
  EXPECT_EQ(harness::Snapshot(box.Path("D")), before);
  EXPECT_FALSE(fs::exists(box.Path("commands.txt")));
}

// ---- Real archives with folders, links and a tail ------------------------------------------------

// A tree by upper-cased path (extractors differ in the case they give a DOS name): a folder ("path/")
// as "", a file as its bytes, a link as "-> " and its target.
std::map<std::string, std::string> TreeOf(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string path = fs::relative(entry.path(), root).string();
    if (entry.is_symlink()) tree[Upper(path)] = "-> " + fs::read_symlink(entry.path()).string();
    else if (entry.is_directory()) tree[Upper(path) + "/"] = "";
    else tree[Upper(path)] = Slurp(entry.path());
  }
  return tree;
}

// A ZIP's members by path, in TreeOf's form: a link known by the Unix type in its attributes.
std::map<std::string, std::string> ZipTreeOf(const std::string& zip) {
  std::map<std::string, std::string> tree;
  int error = 0;
  zip_t* archive = zip_open(zip.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) return tree;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(archive, i, ZIP_FL_ENC_RAW, &st);
    std::string data(st.size, '\0');
    if (zip_file_t* file = zip_fopen_index(archive, i, 0)) {
      zip_fread(file, data.data(), st.size);
      zip_fclose(file);
    }
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(archive, i, 0, &opsys, &attributes);
    const bool link = opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & 0170000) == 0120000;
    tree[Upper(st.name)] = link ? "-> " + data : data;
  }
  zip_close(archive);
  return tree;
}

// LZH archives of other systems' archivers through the real extractor: members under folders, a
// symbolic link, and one with bytes after its end marker. Each becomes a ZIP holding the tree lhasa
// extracts (folders, files, the link as a link; unar makes a folder of the link); the one with the
// tail is kept beside its ZIP and logged. Skipped while the extractor does not yet keep folders (it
// does not answer "--layout").
TEST_F(Ferry, RealArchivesWithFoldersLinksAndATailConvert) {
  const std::vector<std::pair<std::string, std::string>> fixtures = {
      {"lzh-folders/cc_test-msdos-l2.lzh", "F1.LZH"},
      {"lzh-folders/lhasa_lha_x68k_213_h2_subdir.lzh", "F2.LZH"},
      {"lzh-folders/lhasa_lha_unix114i_h2_symlink.lzh", "F3.LZH"},
      {"lzh/lha213_subdir.lzh", "F4.LZH"},
      {"lzh-folders/lhasa_lha_os9_211c_h0_lh0.lzh", "T1.LZH"}};
  std::map<std::string, std::map<std::string, std::string>> expected;
  for (const auto& [fixture, name] : fixtures) {
    const std::string path = CopyFixture(fixture, name);
    if (path.empty()) GTEST_SKIP() << fixture << " is absent";
    const std::string out = box.MakeDir("reference/" + name);
    ASSERT_EQ(harness::Shell("cd '" + out + "' && lhasa xq '" + path + "' >/dev/null 2>&1"), 0) << fixture;
    expected[name] = TreeOf(out);
  }
  InstallFerry({"pkzip", "lharc"});
  const std::string probe = "cd '" + in + "' && MORVANE_DRIVES='" + box.DrivesValue() + "' '" + box.Path("C/REAL") +
                            "/lharc' --layout 'D:\\IN\\F4.LZH' >/dev/null 2>&1";
  if (harness::Shell(probe) != 20) GTEST_SKIP() << "the LZH extractor does not keep folders yet";
  const std::string tailBytes = box.ReadFile("D/IN/T1.LZH");

  const harness::RunResult run = RunFerry({"D:\\IN\\*"}, {{"MORVANE_EXIT_STATUS", "1"}});
  EXPECT_EQ(run.exitCode, 1) << run.screen;
  for (const auto& [fixture, name] : fixtures) {
    SCOPED_TRACE(name);
    const std::string zip = in + "/" + name.substr(0, 2) + ".zip";
    EXPECT_EQ(ZipTreeOf(zip), expected[name]) << run.screen;
    EXPECT_EQ(harness::Shell("unzip -tqq '" + zip + "' >/dev/null 2>&1"), 0);
    EXPECT_EQ(box.Exists("D/IN/" + name), name == "T1.LZH");
  }
  EXPECT_EQ(box.ReadFile("D/IN/T1.LZH"), tailBytes);
  // The OS-9 archive's member is followed by its end byte 0x00 and then 106 more bytes.
  EXPECT_TRUE(HasRun(run.Lines(), {"", "106 bytes follow the archive's end, kept beside its ZIP file: D:\\IN\\T1.LZH",
                                   "Logging error..."}))
      << run.screen;
  EXPECT_EQ(MergedLog(), "ERROR IN FILE - D:\\IN\\T1.LZH\r\n");
  EXPECT_EQ(RootOf('D'), std::vector<std::string>{"IN"});
}

}  // namespace
