// The extracting stand-ins (pkunpak, lharc, pak, zoo) run as programs in a sandbox work directory:
// real archives extract flat with the bytes and dates unar gives, damaged or unsafe ones are refused
// with a non-zero code and leave nothing behind.
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "harness.h"
#include "zoo_builder.h"

namespace fs = std::filesystem;

namespace {

// One file as it lies in a folder: its bytes and its modification time.
struct FileFacts {
  std::string bytes;
  long long mtime = 0;
};

std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The record line of a file (zlib's CRC-32, computed here bit by bit).
uint32_t Crc32(const std::string& data) {
  uint32_t crc = 0xFFFFFFFF;
  for (unsigned char b : data) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

std::string RecordLineOf(const std::string& name, const std::string& data) {
  char head[64];
  std::snprintf(head, sizeof head, "%08x %zu ", Crc32(data), data.size());
  return head + name + "\n";
}

// The regular files below a folder, each by its last name component.
std::map<std::string, FileFacts> FilesBelow(const std::string& dir) {
  std::map<std::string, FileFacts> files;
  std::error_code ec;
  for (auto& entry : fs::recursive_directory_iterator(dir, ec)) {
    if (!entry.is_regular_file()) continue;
    const std::string path = entry.path().string();
    files[entry.path().filename().string()] = {ReadHostFile(path), harness::Stat(path).mtimeSec};
  }
  return files;
}

// What unar makes of the archive: the reference for bytes and dates.
std::map<std::string, FileFacts> UnarReference(harness::Sandbox& box, const std::string& archive) {
  const std::string ref = box.MakeDir("ref");
  harness::Shell("TZ=UTC unar -q -D -f -o '" + ref + "' '" + archive + "' </dev/null >/dev/null 2>&1");
  return FilesBelow(ref);
}

// One entry of a tree: its kind ('F', 'D', 'L'), the bytes of a file or a link's target, and its date.
struct TreeEntry {
  char kind = 'F';
  std::string content;
  long long mtime = 0;
  bool operator==(const TreeEntry&) const = default;
};

// The tree below a folder by relative path (links never followed), the private directory left out.
std::map<std::string, TreeEntry> TreeBelow(const std::string& dir) {
  std::map<std::string, TreeEntry> tree;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string path = it->path().string(), rel = fs::relative(it->path(), dir).string();
    TreeEntry e;
    e.mtime = harness::Stat(path).mtimeSec;
    if (it->is_symlink()) e.kind = 'L', e.content = fs::read_symlink(it->path()).string(), e.mtime = 0;
    else if (it->is_directory()) e.kind = 'D';
    else e.content = ReadHostFile(path);
    tree[rel] = e;
  }
  return tree;
}

// What lhasa makes of the archive with its path-keeping command: the reference for LZH trees.
std::map<std::string, TreeEntry> LhasaReference(harness::Sandbox& box, const std::string& archive) {
  const std::string ref = box.MakeDir("lhasa-ref");
  harness::Shell("cd '" + ref + "' && TZ=UTC LC_ALL=C.UTF-8 lhasa xfq '" + archive + "' </dev/null >/dev/null 2>&1");
  return TreeBelow(ref);
}

// The tree by its paths without regard to case (lhasa writes the all-capital names of DOS archives in
// lower case; the stand-in keeps the stored bytes). A folder's date is compared only where lhasa gave
// it one from the archive (older than `since`), not where it made the folder now.
std::map<std::string, TreeEntry> CaseFolded(std::map<std::string, TreeEntry> tree, long long since) {
  std::map<std::string, TreeEntry> folded;
  for (auto& [path, e] : tree) {
    std::string key = path;
    for (char& c : key) c = char(toupper(static_cast<unsigned char>(c)));
    if (e.kind == 'D' && e.mtime >= since) e.mtime = 0;
    folded[key] = e;
  }
  return folded;
}

// Expects the work directory's tree to be lhasa's, paths aside from case; folders made now get no date.
void ExpectLhasaTree(harness::Sandbox& box, const std::string& archive, long long since) {
  auto ours = CaseFolded(TreeBelow(box.Path("C/WORK")), since);
  const auto theirs = CaseFolded(LhasaReference(box, archive), since);
  for (auto& [path, e] : ours)
    if (e.kind == 'D' && theirs.count(path) && theirs.at(path).mtime == 0) e.mtime = 0;
  EXPECT_EQ(ours.size(), theirs.size());
  for (const auto& [path, e] : theirs) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(ours.count(path));
    EXPECT_EQ(ours.at(path).kind, e.kind);
    EXPECT_EQ(ours.at(path).content, e.content);
    EXPECT_EQ(ours.at(path).mtime, e.mtime);
  }
}

// The DOS path of a host path: the sandbox maps only C:, so Z: is the host's root.
std::string DosPathOf(harness::Sandbox& box, const std::string& hostPath) {
  std::string dos;
  const std::string c = box.Path("C");
  if (hostPath.compare(0, c.size() + 1, c + "/") == 0) dos = "C:" + hostPath.substr(c.size());
  else dos = "Z:" + hostPath;
  std::replace(dos.begin(), dos.end(), '/', '\\');
  return dos;
}

// The command line each stand-in is given, around the archive's DOS path.
std::vector<std::string> ArgsOf(const std::string& tool, const std::string& archive) {
  if (tool == "pkunpak") return {"-r", archive, "*.*"};
  if (tool == "lharc") return {"e", "/c", "/m", archive, "*.*"};
  if (tool == "pak") return {"e", "/WA", archive, "*.*"};
  return {"eO", archive, "*.*"};
}

// Runs the stand-in with C:\WORK as its current directory, as FERRY starts it.
harness::RunResult RunStandin(harness::Sandbox& box, const std::string& tool, const std::string& archiveHost,
                              std::map<std::string, std::string> env = {}) {
  box.Drive('C');
  const std::string bin = box.Install("bin", {tool});
  harness::RunOptions run;
  run.program = bin + "/" + tool;
  run.args = ArgsOf(tool, DosPathOf(box, archiveHost));
  run.cwd = box.MakeDir("C/WORK");
  run.env = std::move(env);
  return harness::Run(run);
}

// The names in C:\WORK (the private directory included, should it have stayed).
std::vector<std::string> WorkNames(harness::Sandbox& box) { return box.List("C/WORK"); }

// ---- Fixtures -------------------------------------------------------------------------------------

struct FixtureCase {
  std::string tool;
  std::string fixture;
  int exitCode;                     // 0: extracted; else the code, and nothing is left
  std::vector<std::string> names;   // the files in the work directory afterwards
  long long pinnedMtime = 0;        // where unar's date is not the reference (see below)
};

// lhasa and unar read the Unix time of level-2 and level-3 headers differently (unar gives the year
// 2446 for the level-2 file); the date pinned there is the one lhasa, the LZH backend, gives. LZH
// rows are compared with the tree lhasa makes, the others with unar's files.
constexpr long long kH2Mtime = 1262322000;  // 2010-01-01 05:00:00 UTC
constexpr long long kH3Mtime = 1322947746;  // 2011-12-03 21:29:06 UTC

const FixtureCase kFixtures[] = {
    {"pkunpak", "arc/unarc-rs_cpm.arc", 0, {"DDTZ.COM", "READ.COM"}},
    {"pkunpak", "arc/unarc-rs_squashed.arc", 0, {"LICENSE"}},
    {"pkunpak", "arc/unarc-rs_crunch.arc", 0, {"LICENSE"}},
    {"pkunpak", "arc/unarc-rs_crunch2.arc", 0, {"LICENSE"}},
    {"pkunpak", "arc/unarc-rs_store.arc", 0, {"LICENSE"}},
    {"pkunpak", "arc/unarc-rs_license_cypted.arc", 1, {}},
    {"pkunpak", "damaged/unarc-rs_wrongcrc16.arc", 1, {}},
    {"lharc", "lzh/lharc113_lh0.lzh", 0, {"GPL-2.GZ"}},
    {"lharc", "lzh/lharc113_lh1.lzh", 0, {"GPL-2"}},
    {"lharc", "lzh/lharc113_subdir.lzh", 0, {"SUBDIR"}},  // SUBDIR/SUBDIR2/HELLO.TXT, folders kept
    {"lharc", "lzh/lha213_lh0.lzh", 0, {"GPL-2.GZ"}},
    {"lharc", "lzh/lha213_lh5.lzh", 0, {"GPL-2"}},
    {"lharc", "lzh/lha213_subdir.lzh", 0, {"SUBDIR"}},
    {"lharc", "lzh/lha255e_lh0.lzh", 0, {"GPL-2.GZ"}},
    {"lharc", "lzh/lha255e_lh5.lzh", 0, {"GPL-2"}},
    {"lharc", "lzh/lha255e_subdir.lzh", 0, {"SUBDIR"}},
    {"lharc", "lzh/explzh_723_h0_lh5.lzh", 0, {"gpl-2"}},
    {"lharc", "lzh/explzh_723_h1_lh5.lzh", 0, {"gpl-2"}},
    {"lharc", "lzh/explzh_723_h2_lh5.lzh", 0, {"gpl-2"}, kH2Mtime},
    {"lharc", "lzh/lha_os2_208_h3_lh5.lzh", 0, {"GPL-2"}, kH3Mtime},
    {"lharc", "lzh-folders/cc_test-msdos-l2.lzh", 0, {"dir1"}},
    {"lharc", "lzh-folders/lhasa_lha_x68k_213_h2_subdir.lzh", 0, {"subdir"}},
    {"lharc", "lzh-folders/lhasa_lha_unix114i_h2_symlink.lzh", 0, {"symlink"}},
    {"lharc", "lzh-folders/lhasa_lha_os9_211c_h0_lh0.lzh", 0, {"gpl2.gz"}},  // a tail after the end
    {"lharc", "lzh-folders/lhasa_lha_osk_201_h2_lh5.lzh", 0, {"gpl-2"}},     // lsar cannot read it
    {"lharc", "lzh-folders/lhasa_unlha32_h2_lhx.lzh", 0, {"GPL-2"}},         // -lhx-
    {"lharc", "damaged/lhasa_regression_truncated.lzh", 1, {}},
    // ../evil1.txt, then foo/../../evil2.txt, and /tmp/absolute_path.txt: each leaves the work
    // directory and still names a folder, so the archive is refused and nothing lands anywhere.
    {"lharc", "damaged/regression_dotdot.lzh", 3, {}},
    {"lharc", "damaged/regression_abspath.lzh", 3, {}},
    {"pak", "pak/unarc-rs_license_crushed.pak", 0, {"LICENSE"}},
    {"pak", "pak/unarc-rs_license_squashed.pak", 0, {"LICENSE"}},
    {"pak", "pak/unarc-rs_license_crunched.pak", 0, {"LICENSE"}},
    {"pak", "pak/unarc-rs_license.pak", 1, {}},  // distilled: no tool reads it
    {"zoo", "zoo/troglobit-zoo_sample.zoo", 0, {"readme"}},
    {"zoo", "zoo/unarc-rs_store.zoo", 0, {"license"}},  // stored as ../license
    {"zoo", "zoo/unarc-rs_default.zoo", 0, {"license"}},
    {"zoo", "zoo/unarc-rs_high_per.zoo", 0, {"license"}},
    {"zoo", "damaged/unarc-rs_wrongcrc16.zoo", 1, {}},
};

// True when a Debian reader extracts or tests the whole archive without an error: lhasa for LZH (only
// there, as it passes a file that is no LZH at all), nomarch for ARC and PAK, unar for all.
bool ADebianReaderReadsItAll(harness::Sandbox& box, const std::string& tool, const std::string& archive) {
  const std::string quoted = "'" + archive + "' </dev/null >/dev/null 2>&1";
  if (tool == "lharc" && harness::Shell("lhasa t " + quoted) == 0) return true;
  if ((tool == "pkunpak" || tool == "pak") && harness::Shell("nomarch -t " + quoted) == 0) return true;
  const std::string out = box.MakeDir("readers-ref");
  return harness::Shell("TZ=UTC unar -q -D -f -o '" + out + "' " + quoted) == 0;
}

void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.tool << " " << c.fixture; }

class FixtureTest : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(FixtureTest, ExtractsAsTheDebianReaderDoesOrLeavesNothing) {
  const FixtureCase& c = GetParam();
  const std::string archive = harness::Fixture(c.fixture);
  if (archive.empty()) GTEST_SKIP() << "fixture absent: " << c.fixture;
  harness::Sandbox box;
  const auto result = RunStandin(box, c.tool, archive);
  EXPECT_EQ(result.exitCode, c.exitCode) << result.screen;
  EXPECT_EQ(WorkNames(box), c.names) << result.screen;
  // Nothing is written beside the work directory (the stored paths ../ and /tmp/ stay inside it).
  EXPECT_EQ(box.List("C"), std::vector<std::string>{"WORK"});
  if (c.exitCode == 3) {
    ASSERT_EQ(result.Lines().size(), 1u) << result.screen;
    EXPECT_EQ(result.Lines()[0].rfind("Refused: ", 0), 0u) << result.screen;
  }
  // Nothing lost: an archive called damaged here is one that no Debian reader reads in full either;
  // one they read is extracted or refused with its reason.
  if (c.exitCode == 1) {
    EXPECT_FALSE(ADebianReaderReadsItAll(box, c.tool, archive)) << "a reader extracts it";
  }
  if (c.exitCode != 0) return;

  if (c.tool == "lharc") {
    // LZH: the tree lhasa makes, folders, links and dates included.
    ExpectLhasaTree(box, archive, time(nullptr) - 60);
    if (c.pinnedMtime) {
      EXPECT_EQ(harness::Stat(box.Path("C/WORK/" + c.names[0])).mtimeSec, c.pinnedMtime);
    }
    for (const auto& line : result.Lines()) EXPECT_EQ(line.rfind("Extracting: ", 0), 0u) << line;
    return;
  }
  std::vector<std::string> expectedLines;
  for (const auto& name : c.names) expectedLines.push_back("Extracting: " + name);
  EXPECT_EQ(result.Lines(), expectedLines);
  const auto reference = UnarReference(box, archive);
  const auto extracted = FilesBelow(box.Path("C/WORK"));
  ASSERT_EQ(extracted.size(), reference.size());
  for (const auto& [name, facts] : extracted) {
    auto ref = std::find_if(reference.begin(), reference.end(),
                            [&](const auto& r) { return strcasecmp(r.first.c_str(), name.c_str()) == 0; });
    ASSERT_NE(ref, reference.end()) << name;
    EXPECT_EQ(facts.bytes, ref->second.bytes) << name;
    EXPECT_EQ(facts.mtime, c.pinnedMtime ? c.pinnedMtime : ref->second.mtime) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureTest, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) {
                           std::string name = info.param.tool + "_" + fs::path(info.param.fixture).stem().string();
                           for (char& ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// ---- Archives made here ---------------------------------------------------------------------------

// Makes an ARC file with Debian's arc from the named files of a folder (TZ=UTC, as the backends run).
void MakeArc(const std::string& dir, const std::string& arcName, const std::string& files) {
  ASSERT_EQ(harness::Shell("cd '" + dir + "' && TZ=UTC arc a '" + arcName + "' " + files +
                           " </dev/null >/dev/null 2>&1"),
            0);
}

TEST(ArcMadeHere, ExtractsBytesAndDatesOfEveryMember) {
  harness::Sandbox box;
  box.Drive('C');
  const std::string in = box.MakeDir("C/IN");
  box.WriteFile("C/IN/one.txt", "first member\r\n");
  box.WriteFile("C/IN/TWO.DAT", std::string("\0\1\2binary\xff", 10));
  harness::SetMtime(in + "/one.txt", 631152000, 0);    // 1990-01-01 00:00:00 UTC
  harness::SetMtime(in + "/TWO.DAT", 946684798, 0);    // 1999-12-31 23:59:58 UTC
  // A name beginning with "-" is an archive name, never an option.
  MakeArc(in, "-R.ARC", "one.txt TWO.DAT");
  fs::remove(in + "/one.txt");
  fs::remove(in + "/TWO.DAT");

  const auto result = RunStandin(box, "pkunpak", in + "/-R.ARC");
  EXPECT_EQ(result.exitCode, 0) << result.screen;
  EXPECT_EQ(WorkNames(box), (std::vector<std::string>{"TWO.DAT", "one.txt"}));
  EXPECT_EQ(box.ReadFile("C/WORK/one.txt"), "first member\r\n");
  EXPECT_EQ(box.ReadFile("C/WORK/TWO.DAT"), std::string("\0\1\2binary\xff", 10));
  EXPECT_EQ(harness::Stat(box.Path("C/WORK/one.txt")).mtimeSec, 631152000);
  EXPECT_EQ(harness::Stat(box.Path("C/WORK/TWO.DAT")).mtimeSec, 946684798);
}

TEST(ArcMadeHere, RefusesMembersWhoseNamesCollide) {
  struct Row {
    const char* what;
    bool twiceTheSame;  // the same archive's members twice (one ARC's end mark cut off), else a case pair
  };
  for (const Row row : {Row{"the same name twice", true}, Row{"names differing in case", false}}) {
    SCOPED_TRACE(row.what);
    harness::Sandbox box;
    box.Drive('C');
    const std::string in = box.MakeDir("C/IN");
    box.WriteFile("C/IN/a.txt", "lower\n");
    box.WriteFile("C/IN/A.TXT", "upper\n");
    box.WriteFile("C/IN/b.txt", "other\n");
    if (row.twiceTheSame) {
      MakeArc(in, "one.arc", "a.txt b.txt");
      const std::string one = box.ReadFile("C/IN/one.arc");
      box.WriteFile("C/IN/T.ARC", one.substr(0, one.size() - 2) + one);
    } else {
      MakeArc(in, "T.ARC", "a.txt A.TXT b.txt");
    }
    const auto result = RunStandin(box, "pkunpak", in + "/T.ARC");
    EXPECT_EQ(result.exitCode, 3) << result.screen;
    EXPECT_TRUE(WorkNames(box).empty());
  }
}

TEST(ArcMadeHere, KeepsAFileOfTheSameNameInTheWorkDirectory) {
  const std::string archive = harness::Fixture("arc/unarc-rs_store.arc");
  if (archive.empty()) GTEST_SKIP() << "fixture absent: arc/unarc-rs_store.arc";
  harness::Sandbox box;
  box.WriteFile("C/WORK/license", "mine\n");
  const auto result = RunStandin(box, "pkunpak", archive);
  EXPECT_EQ(result.exitCode, 3) << result.screen;
  EXPECT_EQ(WorkNames(box), std::vector<std::string>{"license"});
  EXPECT_EQ(box.ReadFile("C/WORK/license"), "mine\n");
}

// An LZH file of header level 0, 1, 2 or 3 (no Debian tool writes LZH): each entry stored (-lh0-, or
// the method given); without a name, a directory entry (-lhd-); with a link target, a Unix symbolic link
// as Unix archivers store it ("name|target", method -lhd-, mode 0120777). Levels 2 and 3 carry a header
// CRC; levels 0 and 1 their header checksum. Folders are stored as level 0 and 1 DOS archivers do
// (the path in the name, "\" between its parts) for level 0, and in a folder header (0xFF between the
// parts) from level 1 on.
struct LzhEntry {
  std::string name;
  std::string data;
  std::string dir;         // stored directory, parts separated by 0xFF, "" for none
  std::string linkTarget;  // "" for a plain file
  std::string method = ""; // "" : -lh0- (-lhd- for a folder or a link)
};

uint16_t Crc16(const std::string& data) {
  uint16_t crc = 0;
  for (unsigned char b : data) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
  }
  return crc;
}

void Put16(std::string& out, unsigned v) { out += char(v & 0xFF), out += char((v >> 8) & 0xFF); }
void Put32(std::string& out, unsigned long v) { Put16(out, v & 0xFFFF), Put16(out, (v >> 16) & 0xFFFF); }
void PutSize(std::string& out, unsigned long v, int width) { width == 2 ? Put16(out, unsigned(v)) : Put32(out, v); }

constexpr unsigned long kLzhUnixTime = 1262304000;  // 2010-01-01 00:00:00 UTC
constexpr unsigned long kLzhDosTime = 0x3C210000;   // the same as a packed DOS date and time

std::string LzhHeaderOf(const LzhEntry& e, int level) {
  const bool link = !e.linkTarget.empty();
  const std::string method = !e.method.empty() ? e.method : link || e.name.empty() ? "-lhd-" : "-lh0-";
  const std::string name = link ? e.name + "|" + e.linkTarget : e.name;
  std::string mode;
  Put16(mode, link ? 0120777 : e.name.empty() ? 040755 : 0100644);
  std::string header;
  if (level == 0 || level == 1) {
    std::string stored = name;
    if (level == 0 && !e.dir.empty()) {
      std::string dir = e.dir;
      for (char& c : dir)
        if (c == '\xff') c = '\\';
      stored = dir + "\\" + name;  // a folder's own entry ends with the separator
    }
    std::vector<std::pair<int, std::string>> ext;
    if (level == 1 && !e.dir.empty()) ext.push_back({0x02, e.dir + "\xff"});
    if (level == 1) ext.push_back({0x50, mode});
    std::string exts;
    for (size_t i = 0; i < ext.size(); ++i) {
      exts += char(ext[i].first) + ext[i].second;
      Put16(exts, i + 1 < ext.size() ? unsigned(3 + ext[i + 1].second.size()) : 0);
    }
    std::string body = method;
    Put32(body, e.data.size() + exts.size());
    Put32(body, e.data.size());
    Put32(body, kLzhDosTime);
    body += char(0x20);
    body += char(level);
    body += char(stored.size());
    body += stored;
    Put16(body, Crc16(e.data));
    if (level == 0 && link) {
      body += 'U', body += char(0);  // the Unix extension: OS, version, time, mode, user, group
      Put32(body, kLzhUnixTime);
      body += mode;
      Put32(body, 0);
    }
    if (level == 1) {
      body += 'U';
      Put16(body, ext.empty() ? 0 : unsigned(3 + ext[0].second.size()));
    }
    unsigned sum = 0;
    for (unsigned char c : body) sum += c;
    header = std::string(1, char(body.size())) + char(sum & 0xFF) + body + exts;
    return header + e.data;
  }
  const int width = level == 2 ? 2 : 4;
  std::vector<std::pair<int, std::string>> ext = {{0x00, std::string(2, '\0')}, {0x01, name}};
  if (!e.dir.empty()) ext.push_back({0x02, e.dir + "\xff"});
  ext.push_back({0x50, mode});
  std::string body = method;
  Put32(body, e.data.size());
  Put32(body, e.data.size());
  Put32(body, kLzhUnixTime);
  body += char(0x20);
  body += char(level);
  Put16(body, Crc16(e.data));
  body += 'U';
  std::string exts;
  for (size_t i = 0; i < ext.size(); ++i) {
    exts += char(ext[i].first) + ext[i].second;
    PutSize(exts, i + 1 < ext.size() ? unsigned(1 + width + ext[i + 1].second.size()) : 0, width);
  }
  const size_t base = level == 2 ? 26 : 32, total = base + exts.size();
  std::string start;
  if (level == 2) {
    Put16(start, unsigned(total));
    header = start + body;
  } else {
    Put16(start, 4);
    header = start + body;
    Put32(header, total);
  }
  PutSize(header, unsigned(1 + width + ext[0].second.size()), width);
  header += exts;
  // The header CRC, over the whole header with its own field zero, goes into the first extension.
  const uint16_t crc = Crc16(header);
  header[base + 1] = char(crc & 0xFF), header[base + 2] = char(crc >> 8);
  return header + e.data;
}

std::string MakeLzh(const std::vector<LzhEntry>& entries, int level = 2) {
  std::string archive;
  for (const auto& e : entries) archive += LzhHeaderOf(e, level);
  return archive + std::string(1, '\0');
}

TEST(LzhMadeHere, ExtractsFlatKeepingTheStoredNames) {
  harness::Sandbox box;
  const std::string lzh =
      box.WriteFile("C/IN/T.LZH", MakeLzh({{"plain.txt", "hello\n", "", ""},
                                           {"Second.TXT", "world\n", "..", ""}}));  // ../Second.TXT
  const auto result = RunStandin(box, "lharc", lzh);
  EXPECT_EQ(result.exitCode, 0) << result.screen;
  EXPECT_EQ(WorkNames(box), (std::vector<std::string>{"Second.TXT", "plain.txt"}));
  EXPECT_EQ(box.ReadFile("C/WORK/Second.TXT"), "world\n");
  EXPECT_EQ(harness::Stat(box.Path("C/WORK/plain.txt")).mtimeSec, 1262304000);
  EXPECT_EQ(box.List("C"), (std::vector<std::string>{"IN", "WORK"}));
}

// The record as the stand-in wrote it beside the work directory.
std::string RecordOf(harness::Sandbox& box) { return box.ReadFile("C/WORK.rec"); }

// A tree of every kind at each header level: a file in nested folders, a folder's own entry after its
// contents, an empty folder, a link (levels 1 to 3; level 0 has no folder header, so DOS archivers
// store no links), and a flat file. The work directory holds what lhasa's path-keeping extraction
// makes, and the record names every folder before its contents, in archive order.
TEST(LzhMadeHere, KeepsFoldersEmptyFoldersAndLinksAtEveryHeaderLevel) {
  for (int level : {0, 1, 2, 3}) {
    SCOPED_TRACE("level " + std::to_string(level));
    std::vector<LzhEntry> entries = {
        {"HELLO.TXT", "hello\r\n", "SUB\xff" "DEEP", ""},
        {"", "", "SUB", ""},
        {"", "", "EMPTY", ""},
        {"TOP.TXT", "top\r\n", "", ""},
    };
    if (level > 0) entries.push_back({"ln", "", "SUB", "DEEP"});
    harness::Sandbox box;
    const std::string lzh = box.WriteFile("C/IN/T.LZH", MakeLzh(entries, level));
    box.WriteFile("C/WORK.rec", "");
    const long long since = time(nullptr) - 60;
    const auto result = RunStandin(box, "lharc", lzh);
    ASSERT_EQ(result.exitCode, 0) << result.screen;
    EXPECT_EQ(WorkNames(box), (std::vector<std::string>{"EMPTY", "SUB", "TOP.TXT"}));
    ExpectLhasaTree(box, lzh, since);
    EXPECT_EQ(harness::Stat(box.Path("C/WORK/SUB/DEEP/HELLO.TXT")).mtimeSec, 1262304000);
    EXPECT_EQ(harness::Stat(box.Path("C/WORK/EMPTY")).mtimeSec, 1262304000);  // from its own entry
    std::string expected = "MORVANE-EXTRACT-RECORD 2\nD 00000000 0 SUB/\nD 00000000 0 SUB/DEEP/\nF " +
                           RecordLineOf("SUB/DEEP/HELLO.TXT", "hello\r\n") + "D 00000000 0 EMPTY/\nF " +
                           RecordLineOf("TOP.TXT", "top\r\n");
    if (level > 0) {
      EXPECT_EQ(fs::read_symlink(box.Path("C/WORK/SUB/ln")).string(), "DEEP");
      expected += "L " + RecordLineOf("SUB/ln", "DEEP");
    }
    expected += "END " + std::string(level > 0 ? "6" : "5") + "\n";
    EXPECT_EQ(RecordOf(box), expected);
  }
}

// A link is kept as the text it stores, never followed, wherever it points; the tree stays inside the
// work directory. A flat archive of plain files keeps the record's first form.
TEST(LzhMadeHere, KeepsALinkAsStoredWithoutFollowingIt) {
  for (const std::string target : {"/etc/passwd", "../../outside", "missing"}) {
    SCOPED_TRACE(target);
    harness::Sandbox box;
    const std::string lzh = box.WriteFile("C/IN/L.LZH", MakeLzh({{"link", "", "", target}, {"a.txt", "a\n", "", ""}}));
    box.WriteFile("C/WORK.rec", "");
    const auto result = RunStandin(box, "lharc", lzh);
    ASSERT_EQ(result.exitCode, 0) << result.screen;
    EXPECT_EQ(fs::read_symlink(box.Path("C/WORK/link")).string(), target);
    EXPECT_EQ(RecordOf(box), "MORVANE-EXTRACT-RECORD 2\nL " + RecordLineOf("link", target) + "F " +
                                 RecordLineOf("a.txt", "a\n") + "END 2\n");
    EXPECT_EQ(box.List("C"), (std::vector<std::string>{"IN", "WORK", "WORK.rec"}));
  }
}

// What cannot be kept safely or whole is refused and the archive kept: a stored path that leaves the
// work directory and still names a folder, two paths equal without regard to case (anywhere in them),
// a file and a folder of one name, a link with a file of its name or a file under it. Directory
// separators in LZH headers are 0xFF bytes.
TEST(LzhMadeHere, RefusesPathsThatLeaveOrClash) {
  struct Row {
    const char* what;
    std::vector<LzhEntry> entries;  // a link's target "TARGET" stands for a path in the sandbox
  };
  const Row rows[] = {
      {"a folder left by .. parts", {{"x.txt", "one\n", "foo\xff..\xff..", ""}}},
      {"a folder under the root", {{"x.c", "one\n", "\xffusr\xffsrc", ""}}},
      {"a folder on a drive", {{"x.com", "one\n", "C:\xff" "DOS", ""}}},
      {"a directory entry above the work directory", {{"", "", "..\xff" "up", ""}}},
      {"names differing in case", {{"a.txt", "one\n", "", ""}, {"A.TXT", "two\n", "", ""}}},
      {"folders differing in case", {{"x.txt", "one\n", "d1", ""}, {"y.txt", "two\n", "D1", ""}}},
      {"the same path twice", {{"x.txt", "one\n", "d", ""}, {"x.txt", "two\n", "d", ""}}},
      {"a file and a folder of one name", {{"a", "one\n", "", ""}, {"x.txt", "two\n", "a", ""}}},
      {"a folder entry and a file of its name", {{"", "", "a", ""}, {"A", "two\n", "", ""}}},
      {"a link and a file of its name", {{"evil", "", "", "TARGET"}, {"evil", "through the link\n", "", ""}}},
      {"a link and a file under it", {{"evil", "", "", "TARGET"}, {"x.txt", "through the link\n", "evil", ""}}},
      // The directory search could not return it, so it would be left out of the new archive.
      {"a name DOS cannot hold", {{"ok.txt", "one\n", "", ""}, {"tab\there.txt", "two\n", "", ""}}},
      {"a folder DOS cannot hold", {{"ok.txt", "one\n", "tab\there", ""}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    harness::Sandbox box;
    std::vector<LzhEntry> entries = row.entries;
    for (auto& e : entries)
      if (e.linkTarget == "TARGET") e.linkTarget = box.Path("target");
    const std::string lzh = box.WriteFile("C/IN/T.LZH", MakeLzh(entries));
    box.WriteFile("C/WORK.rec", "old\n");
    const auto result = RunStandin(box, "lharc", lzh);
    EXPECT_EQ(result.exitCode, 3) << result.screen;
    ASSERT_EQ(result.Lines().size(), 1u) << result.screen;
    EXPECT_EQ(result.Lines()[0].rfind("Refused: ", 0), 0u) << result.screen;
    EXPECT_TRUE(WorkNames(box).empty());
    EXPECT_FALSE(box.Exists("target"));
    EXPECT_EQ(RecordOf(box), "");
    EXPECT_EQ(box.List("C"), (std::vector<std::string>{"IN", "WORK", "WORK.rec"}));
  }
}

// lhasa stops without a word at a level-1 link in a folder whose target holds a "/" and exits 0: the
// member it skipped is found missing, and the archive is refused, never converted without it.
TEST(LzhMadeHere, AMemberLhasaSkipsIsRefusedNotLost) {
  harness::Sandbox box;
  const std::string lzh = box.WriteFile(
      "C/IN/S.LZH", MakeLzh({{"a.txt", "one\n", "SUB", ""}, {"ln", "", "SUB", "../SUB/a.txt"}}, 1));
  const auto result = RunStandin(box, "lharc", lzh);
  EXPECT_EQ(result.exitCode, 3) << result.screen;
  EXPECT_EQ(result.Lines(), std::vector<std::string>{"Refused: the archive lists 2 file(s), 1 were extracted"});
  EXPECT_TRUE(WorkNames(box).empty());
}

// The second form of the record keeps the archive's order, also for flat files after which a tail
// follows; the first form lists them by name.
TEST(LzhMadeHere, RecordsFlatFilesWithATailInArchiveOrder) {
  for (const std::string& tail : {std::string(), std::string("-- sent by a BBS --\r\n")}) {
    SCOPED_TRACE(tail.empty() ? "no tail" : "a tail");
    harness::Sandbox box;
    const std::string lzh =
        box.WriteFile("C/IN/O.LZH", MakeLzh({{"b.txt", "two\n", "", ""}, {"A.TXT", "one\n", "", ""}}) + tail);
    box.WriteFile("C/WORK.rec", "");
    const auto result = RunStandin(box, "lharc", lzh);
    ASSERT_EQ(result.exitCode, 0) << result.screen;
    EXPECT_EQ(RecordOf(box), tail.empty() ? "MORVANE-EXTRACT-RECORD 1\n" + RecordLineOf("A.TXT", "one\n") +
                                                RecordLineOf("b.txt", "two\n") + "END 2\n"
                                          : "MORVANE-EXTRACT-RECORD 2\nF " + RecordLineOf("b.txt", "two\n") + "F " +
                                                RecordLineOf("A.TXT", "one\n") + "TAIL 21\nEND 2\n");
  }
}

// A header that fails its own check (the checksum of levels 0 and 1, the header CRC of levels 2 and
// 3) is damage, even though the data behind it is sound.
TEST(LzhMadeHere, AHeaderThatFailsItsCheckIsDamaged) {
  for (int level : {0, 1, 2, 3}) {
    SCOPED_TRACE("level " + std::to_string(level));
    std::string bytes = MakeLzh({{"GOOD.TXT", "good\r\n", "", ""}, {"NAME.TXT", "data\r\n", "", ""}}, level);
    const size_t name = bytes.rfind("NAME.TXT");
    ASSERT_NE(name, std::string::npos);
    bytes[name] = 'M';
    harness::Sandbox box;
    const auto result = RunStandin(box, "lharc", box.WriteFile("C/IN/D.LZH", bytes));
    EXPECT_EQ(result.exitCode, 1) << result.screen;
    ASSERT_EQ(result.Lines().size(), 2u) << result.screen;
    EXPECT_EQ(result.Lines()[0].rfind("Damaged: the member header at offset ", 0), 0u) << result.screen;
    EXPECT_TRUE(WorkNames(box).empty());
  }
}

// LArc's and PMarc's stored methods inside an .LZH file extract as lhasa reads them.
TEST(LzhMadeHere, ExtractsLArcAndPMarcMembers) {
  for (const char* method : {"-lz4-", "-pm0-"}) {
    SCOPED_TRACE(method);
    harness::Sandbox box;
    const std::string lzh = box.WriteFile("C/IN/M.LZH", MakeLzh({{"OLD.TXT", "stored long ago\r\n", "", "", method}}));
    const auto result = RunStandin(box, "lharc", lzh);
    EXPECT_EQ(result.exitCode, 0) << result.screen;
    EXPECT_EQ(box.ReadFile("C/WORK/OLD.TXT"), "stored long ago\r\n");
  }
}

// An ARC file of stored members (method 2) under any names, as no Debian tool writes them.
std::string MakeStoredArc(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string archive;
  for (const auto& [name, data] : members) {
    std::string field = name;
    field.resize(13, '\0');
    archive += std::string("\x1a\x02") + field;
    Put32(archive, data.size());
    Put16(archive, 0x1421);  // 1990-01-01
    Put16(archive, 0);
    Put16(archive, Crc16(data));
    Put32(archive, data.size());
    archive += data;
  }
  return archive + std::string("\x1a\0", 2);
}

// nomarch keeps a stored path in the name ("../x" as ".._x"); a member whose path names no folder
// lands flat by its last component, and nothing is written beside the work directory.
TEST(ArcMadeHere, StoredPathsWithoutFoldersLandFlat) {
  harness::Sandbox box;
  const std::string arc = box.WriteFile("C/IN/P.ARC", MakeStoredArc({{"../x", "up\r\n"}, {"/y", "absolute\r\n"}}));
  const auto result = RunStandin(box, "pkunpak", arc);
  EXPECT_EQ(result.exitCode, 0) << result.screen;
  EXPECT_EQ(WorkNames(box), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(box.ReadFile("C/WORK/x"), "up\r\n");
  EXPECT_EQ(box.ReadFile("C/WORK/y"), "absolute\r\n");
  EXPECT_EQ(box.List("C"), (std::vector<std::string>{"IN", "WORK"}));
}

// A subdirectory entry (method 30) holds its folder's members as an ARC file of their own.
TEST(ArcMadeHere, RefusesASubdirectoryEntry) {
  harness::Sandbox box;
  std::string arc = MakeStoredArc({{"a.txt", "one\r\n"}, {"SUB", MakeStoredArc({{"b.txt", "two\r\n"}})}});
  const size_t second = 29 + 5;  // after the first header and its data
  ASSERT_EQ(arc.substr(second, 2), "\x1a\x02");
  arc[second + 1] = 30;
  const auto result = RunStandin(box, "pkunpak", box.WriteFile("C/IN/S.ARC", arc));
  EXPECT_EQ(result.exitCode, 3) << result.screen;
  EXPECT_EQ(result.Lines(),
            std::vector<std::string>{"Refused: the archive holds the folder \"SUB\", which a flat extraction would lose"});
  EXPECT_TRUE(WorkNames(box).empty());
}

TEST(ArcMadeHere, RefusesStoredFolders) {
  for (const char* path : {"/etc/y", "d\\z", "foo/../../x", "SUB/HELLO.TX"}) {  // 12 bytes at most
    SCOPED_TRACE(path);
    harness::Sandbox box;
    const std::string arc = box.WriteFile("C/IN/P.ARC", MakeStoredArc({{"a.txt", "one\r\n"}, {path, "two\r\n"}}));
    const auto result = RunStandin(box, "pkunpak", arc);
    EXPECT_EQ(result.exitCode, 3) << result.screen;
    EXPECT_EQ(result.Lines(), std::vector<std::string>{std::string("Refused: \"") + path +
                                                       "\" is stored in a folder, which a flat extraction would lose"});
    EXPECT_TRUE(WorkNames(box).empty());
  }
}

// A PAK file: stored ARC members, then PAK's extended records, one path record (type 2, the member
// counted from 1) for every member as PAK writes them, empty for a member without a folder.
std::string MakePak(const std::vector<std::pair<std::string, std::string>>& members,
                    const std::vector<std::string>& folders) {
  std::string pak = MakeStoredArc(members);
  for (size_t i = 0; i < folders.size(); ++i) {
    pak += "\xfe\x02";
    Put16(pak, unsigned(i + 1));
    Put32(pak, folders[i].size());
    pak += folders[i];
  }
  return pak + std::string("\xfe\0", 2);
}

constexpr long long kArcMtime = 631152000;  // 1990-01-01 00:00:00 UTC, the date MakeStoredArc stores

// unar passes over PAK's path records and would write every member flat (one README over the other);
// the stand-in keeps the folders they name, as lharc keeps an LZH archive's, "\" or "/" between their
// parts, a trailing one or none, the bytes of a CP437 folder name included.
TEST(PakMadeHere, KeepsTheFoldersItsPathRecordsName) {
  harness::Sandbox box;
  const std::string pak = box.WriteFile(
      "C/IN/T.PAK", MakePak({{"TOP.TXT", "top\r\n"}, {"README", "first\r\n"}, {"README", "second\r\n"},
                             {"HELLO.TXT", "hello\r\n"}, {"CP.TXT", "cp437\r\n"}},
                            {"", "A\\", "B", "SUB\\DEEP\\", "\x8eRGER"}));
  box.WriteFile("C/WORK.rec", "");
  const auto result = RunStandin(box, "pak", pak);
  ASSERT_EQ(result.exitCode, 0) << result.screen;
  EXPECT_EQ(WorkNames(box), (std::vector<std::string>{"A", "B", "SUB", "TOP.TXT", "\x8eRGER"}));
  const std::map<std::string, std::string> files = {{"TOP.TXT", "top\r\n"},
                                                    {"A/README", "first\r\n"},
                                                    {"B/README", "second\r\n"},
                                                    {"SUB/DEEP/HELLO.TXT", "hello\r\n"},
                                                    {"\x8eRGER/CP.TXT", "cp437\r\n"}};
  for (const auto& [path, data] : files) {
    SCOPED_TRACE(path);
    EXPECT_EQ(box.ReadFile("C/WORK/" + path), data);
    EXPECT_EQ(harness::Stat(box.Path("C/WORK/" + path)).mtimeSec, kArcMtime);
  }
  EXPECT_EQ(RecordOf(box), "MORVANE-EXTRACT-RECORD 2\nF " + RecordLineOf("TOP.TXT", "top\r\n") +
                               "D 00000000 0 A/\nF " + RecordLineOf("A/README", "first\r\n") + "D 00000000 0 B/\nF " +
                               RecordLineOf("B/README", "second\r\n") + "D 00000000 0 SUB/\nD 00000000 0 SUB/DEEP/\nF " +
                               RecordLineOf("SUB/DEEP/HELLO.TXT", "hello\r\n") + "D 00000000 0 \x8eRGER/\nF " +
                               RecordLineOf("\x8eRGER/CP.TXT", "cp437\r\n") + "END 10\n");
  EXPECT_EQ(box.List("C"), (std::vector<std::string>{"IN", "WORK", "WORK.rec"}));
}

// A stored path that leaves the work directory: with one name left ("flat") it lands there as a plain
// file, else the archive is refused with one "Refused: " line; nothing else is left in the drive.
void ExpectFlatOrRefused(harness::Sandbox& box, const harness::RunResult& result, const std::string& flat) {
  if (!flat.empty()) {
    EXPECT_EQ(result.exitCode, 0) << result.screen;
    EXPECT_EQ(WorkNames(box), std::vector<std::string>{flat});
    EXPECT_EQ(RecordOf(box), "MORVANE-EXTRACT-RECORD 1\n" + RecordLineOf(flat, "one\n") + "END 1\n");
  } else {
    EXPECT_EQ(result.exitCode, 3) << result.screen;
    ASSERT_EQ(result.Lines().size(), 1u) << result.screen;
    EXPECT_EQ(result.Lines()[0].rfind("Refused: ", 0), 0u) << result.screen;
    EXPECT_TRUE(WorkNames(box).empty());
    EXPECT_EQ(RecordOf(box), "");
  }
  EXPECT_EQ(box.List("C"), (std::vector<std::string>{"IN", "WORK", "WORK.rec"}));
}

// The folder rules are lharc's: a path record that climbs or is absolute lands its member flat when
// no folder remains, else refuses the archive; so do clashes of case and a file and a folder of one
// name. The fixtures' empty path records keep their flat extraction (the fixture table).
TEST(PakMadeHere, RefusesPathsThatLeaveOrClash) {
  struct Row {
    const char* what;
    std::vector<std::pair<std::string, std::string>> members;
    std::vector<std::string> folders;
    std::string flat;  // "" : refused; else the one file it lands as
  };
  const Row rows[] = {
      {"a parent folder, no folder left", {{"UP.TXT", "one\n"}}, {"..\\"}, "UP.TXT"},
      {"a folder left by ..", {{"Y.TXT", "one\n"}}, {"..\\up\\"}, ""},
      {"a folder under the root", {{"X.TXT", "one\n"}}, {"\\abs\\"}, ""},
      {"a folder on a drive", {{"X.COM", "one\n"}}, {"C:\\DOS\\"}, ""},
      {"names differing in case", {{"a.txt", "one\n"}, {"A.TXT", "two\n"}}, {"d", "d\\"}, ""},
      {"folders differing in case", {{"a.txt", "one\n"}, {"b.txt", "two\n"}}, {"d", "D"}, ""},
      {"a file and a folder of one name", {{"a", "one\n"}, {"x.txt", "two\n"}}, {"", "A"}, ""},
      {"a folder DOS cannot hold", {{"x.txt", "one\n"}}, {"tab\there"}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    harness::Sandbox box;
    const std::string pak = box.WriteFile("C/IN/T.PAK", MakePak(row.members, row.folders));
    box.WriteFile("C/WORK.rec", "old\n");
    const auto result = RunStandin(box, "pak", pak);
    ExpectFlatOrRefused(box, result, row.flat);
  }
}

// What the backend writes is checked, not only what the listing says: a backend (a fake nomarch
// here) that writes fewer files than the archive lists, a symbolic link or a FIFO is refused.
TEST(Standins, RefuseWhatTheBackendWroteAmiss) {
  const std::pair<const char*, const char*> rows[] = {
      {"fewer files than listed", "echo one > a.txt"},
      {"a symbolic link", "echo one > a.txt; ln -s /etc/passwd b.txt"},
      {"a FIFO", "echo one > a.txt; mkfifo b.txt"},
  };
  for (const auto& [what, extraction] : rows) {
    SCOPED_TRACE(what);
    harness::Sandbox box;
    const std::string arc = box.WriteFile("C/IN/T.ARC", MakeStoredArc({{"a.txt", "one\n"}, {"b.txt", "two\n"}}));
    const std::string fake = box.WriteFile(
        "fakebin/nomarch", std::string("#!/bin/sh\ncase \"$1\" in\n") +
                               "  -lU) printf 'a.txt\\t4\\nb.txt\\t4\\n';;\n  -U) " + extraction + ";;\nesac\n");
    fs::permissions(fake, fs::perms::owner_all);
    const auto result = RunStandin(box, "pkunpak", arc, {{"PATH", box.Path("fakebin") + ":/usr/bin:/bin"}});
    EXPECT_EQ(result.exitCode, 3) << result.screen;
    EXPECT_TRUE(WorkNames(box).empty());
  }
}

// ZOO keeps deleted entries; the stand-in extracts only the live ones. The one entry of the stored
// fixture is marked deleted here (its flag byte lies 30 bytes into the entry, which starts at 0x2A).
TEST(ZooMadeHere, LeavesDeletedEntriesOut) {
  const std::string fixture = harness::Fixture("zoo/unarc-rs_store.zoo");
  if (fixture.empty()) GTEST_SKIP() << "fixture absent: zoo/unarc-rs_store.zoo";
  harness::Sandbox box;
  std::string bytes = ReadHostFile(fixture);
  ASSERT_EQ(bytes[0x48], '\0');
  bytes[0x48] = 1;
  const std::string zoo = box.WriteFile("C/IN/DEL.ZOO", bytes);
  ASSERT_FALSE(UnarReference(box, zoo).empty());  // unar alone would extract it
  const auto result = RunStandin(box, "zoo", zoo);
  EXPECT_EQ(result.exitCode, 0) << result.screen;
  EXPECT_TRUE(WorkNames(box).empty());
}

// What unar makes of the archive with its paths: the reference for ZOO trees.
std::map<std::string, TreeEntry> UnarTree(harness::Sandbox& box, const std::string& archive) {
  const std::string ref = box.MakeDir("unar-tree");
  harness::Shell("TZ=UTC LC_ALL=C.UTF-8 unar -q -D -f -o '" + ref + "' '" + archive + "' </dev/null >/dev/null 2>&1");
  return TreeBelow(ref);
}

// A ZOO entry's directory name and name (long or short) give its path: files land in their folders,
// nested ones included, as unar extracts them (bytes, dates), deleted entries left out together with a
// folder only they name. The record lists every folder before its contents, in archive order.
TEST(ZooMadeHere, KeepsFoldersAsUnarExtractsThem) {
  harness::Sandbox box;
  const std::vector<zootest::Member> members = {
      {"TOP.TXT", "top\r\n"},
      {"HELLO.TXT", "hello\r\n", "SUB/DEEP"},
      {"readme", "a long name\r\n", "SUB", "ReadMe.Long.Name"},
      {"GONE.TXT", "deleted\r\n", "SUB", "", true},
      {"NOTE.TXT", "note\r\n", "OTHER"},
      {"GONE2.TXT", "deleted\r\n", "ONLYGONE", "", true},
  };
  const std::string zoo = box.WriteFile("C/IN/T.ZOO", zootest::MakeZoo(members));
  box.WriteFile("C/WORK.rec", "");
  const long long since = time(nullptr) - 60;
  const auto result = RunStandin(box, "zoo", zoo);
  ASSERT_EQ(result.exitCode, 0) << result.screen;
  EXPECT_EQ(WorkNames(box), (std::vector<std::string>{"OTHER", "SUB", "TOP.TXT"}));
  auto theirs = CaseFolded(UnarTree(box, zoo), since);
  theirs.erase("SUB/GONE.TXT"), theirs.erase("ONLYGONE/GONE2.TXT"), theirs.erase("ONLYGONE");
  // unar makes the folders (which a ZOO archive does not date) at the time of its run; ours take the
  // newest time of what they hold, so the same archive gives the same tree in every run.
  auto ours = CaseFolded(TreeBelow(box.Path("C/WORK")), since);
  for (auto& [path, e] : ours)
    if (e.kind == 'D' && theirs.count(path) && theirs.at(path).mtime == 0) {
      EXPECT_EQ(e.mtime, zootest::kMtime) << path;
      e.mtime = 0;
    }
  EXPECT_EQ(ours, theirs);
  EXPECT_EQ(box.ReadFile("C/WORK/SUB/ReadMe.Long.Name"), "a long name\r\n");
  EXPECT_EQ(harness::Stat(box.Path("C/WORK/SUB/DEEP/HELLO.TXT")).mtimeSec, zootest::kMtime);
  const std::vector<std::string> paths = {"TOP.TXT", "SUB/", "SUB/DEEP/", "SUB/DEEP/HELLO.TXT",
                                          "SUB/ReadMe.Long.Name", "OTHER/", "OTHER/NOTE.TXT"};
  EXPECT_EQ(RecordOf(box), "MORVANE-EXTRACT-RECORD 2\nF " + RecordLineOf("TOP.TXT", "top\r\n") +
                               "D 00000000 0 SUB/\nD 00000000 0 SUB/DEEP/\nF " +
                               RecordLineOf("SUB/DEEP/HELLO.TXT", "hello\r\n") + "F " +
                               RecordLineOf("SUB/ReadMe.Long.Name", "a long name\r\n") + "D 00000000 0 OTHER/\nF " +
                               RecordLineOf("OTHER/NOTE.TXT", "note\r\n") + "END 7\n");
  std::vector<std::string> lines;
  for (const auto& path : paths) lines.push_back("Extracting: " + path);
  EXPECT_EQ(result.Lines(), lines);
  EXPECT_EQ(box.List("C"), (std::vector<std::string>{"IN", "WORK", "WORK.rec"}));
}

// A folder name keeps its stored bytes (unar would write the CP437 byte as UTF-8).
TEST(ZooMadeHere, KeepsTheBytesOfAStoredFolderName) {
  harness::Sandbox box;
  const std::string zoo = box.WriteFile("C/IN/CP.ZOO", zootest::MakeZoo({{"CP.TXT", "cp437\r\n", "\x8eRGER"}}));
  box.WriteFile("C/WORK.rec", "");
  const auto result = RunStandin(box, "zoo", zoo);
  ASSERT_EQ(result.exitCode, 0) << result.screen;
  EXPECT_EQ(WorkNames(box), std::vector<std::string>{"\x8eRGER"});
  EXPECT_EQ(box.ReadFile("C/WORK/\x8eRGER/CP.TXT"), "cp437\r\n");
  EXPECT_EQ(RecordOf(box), "MORVANE-EXTRACT-RECORD 2\nD 00000000 0 \x8eRGER/\nF " +
                               RecordLineOf("\x8eRGER/CP.TXT", "cp437\r\n") + "END 2\n");
  EXPECT_EQ(result.Lines(), (std::vector<std::string>{"Extracting: M-^NRGER/", "Extracting: M-^NRGER/CP.TXT"}));
}

// The folder rules are lharc's: a path that is absolute or climbs with ".." lands flat when no folder
// remains ("../x", "/x"), else the archive is refused; so are two paths equal without regard to case,
// a file and a folder of one name, and a name DOS cannot hold. ZOO has no folder entries: an entry
// without a name (unar would write an empty file of its directory's name) is refused too.
TEST(ZooMadeHere, RefusesPathsThatLeaveOrClash) {
  struct Row {
    const char* what;
    std::vector<zootest::Member> members;
    std::string flat;  // "" : refused; else the one file it lands as
  };
  const Row rows[] = {
      {"a parent folder, no folder left", {{"UP.TXT", "one\n", ".."}}, "UP.TXT"},
      {"the root, no folder left", {{"ROOT.TXT", "one\n", "/"}}, "ROOT.TXT"},
      {"a folder left by ..", {{"Y.TXT", "one\n", "../up"}}, ""},
      {"a folder under the root", {{"X.TXT", "one\n", "/abs"}}, ""},
      {"a folder on a drive", {{"X.COM", "one\n", "C:/DOS"}}, ""},
      {"names differing in case", {{"a.txt", "one\n", "d"}, {"A.TXT", "two\n", "d"}}, ""},
      {"folders differing in case", {{"x.txt", "one\n", "d1"}, {"y.txt", "two\n", "D1"}}, ""},
      {"a file and a folder of one name", {{"a", "one\n"}, {"x.txt", "two\n", "a"}}, ""},
      {"an entry without a name", {{"ok.txt", "one\n"}, {"", "", "EMPTY"}}, ""},
      {"a long name DOS cannot hold", {{"ok.txt", "one\n"}, {"tab.txt", "two\n", "", "tab\there.txt"}}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    harness::Sandbox box;
    const std::string zoo = box.WriteFile("C/IN/T.ZOO", zootest::MakeZoo(row.members));
    box.WriteFile("C/WORK.rec", "old\n");
    const auto result = RunStandin(box, "zoo", zoo);
    ExpectFlatOrRefused(box, result, row.flat);
  }
}

// ---- Parameters, missing archives and backends ----------------------------------------------------

TEST(Standins, RefuseWhatTheyCannotReadAndLeaveNothing) {
  struct Row {
    std::string tool;
    std::string archive;  // relative to C:\IN; "" names a file that is not there
    int exitCode;
  };
  const Row rows[] = {
      {"pkunpak", "TEXT.TXT", 1}, {"lharc", "TEXT.TXT", 1}, {"pak", "TEXT.TXT", 1}, {"zoo", "TEXT.TXT", 1},
      {"pkunpak", "", 2},         {"lharc", "", 2},         {"pak", "", 2},         {"zoo", "", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tool + " " + row.archive);
    harness::Sandbox box;
    box.WriteFile("C/IN/TEXT.TXT", "not an archive at all\r\n");
    const auto result = RunStandin(box, row.tool, box.Path("C/IN/") + (row.archive.empty() ? "NONE.X" : row.archive));
    EXPECT_EQ(result.exitCode, row.exitCode) << result.screen;
    EXPECT_TRUE(WorkNames(box).empty());
  }
}

TEST(Standins, BadParametersGiveTheUsage) {
  harness::Sandbox box;
  box.Drive('C');
  const std::string bin = box.Install("bin", {"pkunpak", "lharc", "pak", "zoo"});
  struct Row {
    std::string tool;
    std::vector<std::string> args;
    std::string usage;
  };
  const Row rows[] = {
      {"pkunpak", {"-x", "A.ARC", "*.*"}, "Usage: pkunpak -r ARCHIVE *.*"},
      {"lharc", {"e", "A.LZH"}, "Usage: lharc e /c /m ARCHIVE *.*"},
      {"pak", {}, "Usage: pak e /WA ARCHIVE *.*"},
      {"zoo", {"eO", "A.ZOO", "*.*", "more"}, "Usage: zoo eO ARCHIVE *.*"},
  };
  for (const Row& row : rows) {
    harness::RunOptions run;
    run.program = bin + "/" + row.tool;
    run.args = row.args;
    run.cwd = box.MakeDir("C/WORK");
    const auto result = harness::Run(run);
    EXPECT_EQ(result.exitCode, 10) << row.tool;
    EXPECT_EQ(result.Lines(), std::vector<std::string>{row.usage});
  }
}

// "--layout ARCHIVE" reads the listing only: nothing written (no private directory, the record
// untouched), nothing shown on 0 or 20, the extraction's code and its line otherwise.
TEST(Standins, AnswerTheLayoutQueryWithoutWriting) {
  struct Row {
    const char* what;
    std::string tool, bytes;  // bytes "" : an archive that is not there
    int exitCode;
  };
  const Row rows[] = {
      {"LZH: flat files", "lharc", MakeLzh({{"a.txt", "one\n", "", ""}, {"b.txt", "two\n", "", ""}}), 0},
      {"LZH: stored as ../x, it lands flat", "lharc", MakeLzh({{"x", "one\n", "..", ""}}), 0},
      {"LZH: a file in a folder", "lharc", MakeLzh({{"a.txt", "one\n", "SUB", ""}}), 20},
      {"LZH: an empty folder", "lharc", MakeLzh({{"a.txt", "one\n", "", ""}, {"", "", "EMPTY", ""}}), 20},
      {"LZH: a link", "lharc", MakeLzh({{"ln", "", "", "a.txt"}, {"a.txt", "one\n", "", ""}}), 20},
      {"LZH: names that clash", "lharc", MakeLzh({{"a.txt", "one\n", "", ""}, {"A.TXT", "two\n", "", ""}}), 3},
      {"LZH: not an archive", "lharc", "not an archive\r\n", 1},
      {"LZH: not there", "lharc", "", 2},
      {"ARC: flat files", "pkunpak", MakeStoredArc({{"a.txt", "one\r\n"}}), 0},
      {"ARC: a folder, which ARC keeps not", "pkunpak", MakeStoredArc({{"SUB/a.txt", "one\r\n"}}), 3},
      {"PAK: flat files", "pak", MakeStoredArc({{"a.txt", "one\r\n"}}), 0},
      {"PAK: a path record", "pak", MakePak({{"a.txt", "one\r\n"}}, {"SUB\\"}), 20},
      {"PAK: empty path records", "pak", MakePak({{"a.txt", "one\r\n"}}, {""}), 0},
      {"ARC: a PAK path record, which ARC keeps not", "pkunpak", MakePak({{"a.txt", "one\r\n"}}, {"SUB"}), 3},
      {"ZOO: flat files", "zoo", zootest::MakeZoo({{"a.txt", "one\n"}, {"b.txt", "two\n"}}), 0},
      {"ZOO: stored as ../x, it lands flat", "zoo", zootest::MakeZoo({{"x", "one\n", ".."}}), 0},
      {"ZOO: a file in a folder", "zoo", zootest::MakeZoo({{"a.txt", "one\n", "SUB"}}), 20},
      {"ZOO: a folder only a deleted entry names", "zoo",
       zootest::MakeZoo({{"a.txt", "one\n"}, {"b.txt", "two\n", "SUB", "", true}}), 0},
      {"ZOO: folders that clash", "zoo", zootest::MakeZoo({{"a.txt", "one\n", "d"}, {"b.txt", "two\n", "D"}}), 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    harness::Sandbox box;
    box.Drive('C');
    const std::string bin = box.Install("bin", {row.tool});
    const std::string archive = row.bytes.empty() ? box.Path("C/IN/NONE.X") : box.WriteFile("C/IN/T.X", row.bytes);
    box.WriteFile("C/WORK.rec", "untouched\n");
    harness::RunOptions run;
    run.program = bin + "/" + row.tool;
    run.args = {"--layout", DosPathOf(box, archive)};
    run.cwd = box.MakeDir("C/WORK");
    const auto result = harness::Run(run);
    EXPECT_EQ(result.exitCode, row.exitCode) << result.screen;
    if (row.exitCode == 0 || row.exitCode == 20) {
      EXPECT_EQ(result.screen, "");
    } else {
      EXPECT_FALSE(result.Lines().empty());
    }
    EXPECT_TRUE(WorkNames(box).empty());
    EXPECT_EQ(RecordOf(box), "untouched\n");
  }
}

// Every backend runs in the C.UTF-8 locale whatever the caller's, so its names and its output do not
// change with the user's settings (a fake nomarch writes the locale it was given as the member).
TEST(Standins, RunTheBackendInTheCLocale) {
  harness::Sandbox box;
  const std::string arc = box.WriteFile("C/IN/T.ARC", MakeStoredArc({{"a.txt", "C.UTF-8\n"}}));
  const std::string fake = box.WriteFile("fakebin/nomarch", "#!/bin/sh\necho \"$LC_ALL\" > a.txt\n");
  fs::permissions(fake, fs::perms::owner_all);
  const auto result = RunStandin(box, "pkunpak", arc,
                                 {{"PATH", box.Path("fakebin") + ":/usr/bin:/bin"}, {"LC_ALL", "de_DE.ISO-8859-1"}});
  EXPECT_EQ(result.exitCode, 0) << result.screen;
  EXPECT_EQ(box.ReadFile("C/WORK/a.txt"), "C.UTF-8\n");
}

TEST(Standins, AMissingBackendCannotWork) {
  const std::string archive = harness::Fixture("lzh/lha213_lh5.lzh");
  if (archive.empty()) GTEST_SKIP() << "fixture absent: lzh/lha213_lh5.lzh";
  harness::Sandbox box;
  const std::string empty = box.MakeDir("nobackends");
  const auto result = RunStandin(box, "lharc", archive, {{"PATH", empty}});
  EXPECT_EQ(result.exitCode, 4) << result.screen;
  EXPECT_EQ(result.Lines(), std::vector<std::string>{"Cannot work: the program lhasa is not installed (Debian package lhasa)"});
  EXPECT_TRUE(WorkNames(box).empty());
}

// A backend ended by Ctrl-C ends the stand-in by SIGINT too, so the caller sees an interrupted run.
TEST(Standins, ABackendEndedByCtrlCEndsTheStandinTheSameWay) {
  const std::string archive = harness::Fixture("arc/unarc-rs_store.arc");
  if (archive.empty()) GTEST_SKIP() << "fixture absent: arc/unarc-rs_store.arc";
  harness::Sandbox box;
  const std::string fake = box.WriteFile("fakebin/nomarch", "#!/bin/sh\nkill -INT $$\n");
  fs::permissions(fake, fs::perms::owner_all);
  const auto result = RunStandin(box, "pkunpak", archive, {{"PATH", box.Path("fakebin")}});
  EXPECT_EQ(result.exitCode, 128 + SIGINT) << result.screen;
  EXPECT_TRUE(WorkNames(box).empty());
}

// ---- The archive read to its end ------------------------------------------------------------------

// The bytes of a fixture, or empty when it is absent.
std::string FixtureBytes(const std::string& relative) {
  const std::string path = harness::Fixture(relative);
  return path.empty() ? std::string() : ReadHostFile(path);
}

// Two LZH members, the second header's size bytes zeroed: lhasa and lsar both take it for the end of
// the archive, list one member and succeed.
std::string LzhWithDamagedLastHeader() {
  const std::string one = MakeLzh({{"ONE.TXT", "first\r\n", "", ""}});
  std::string two = MakeLzh({{"TWO.TXT", "second\r\n", "", ""}});
  two[0] = two[1] = '\0';
  return one.substr(0, one.size() - 1) + two;
}

// The ZOO sample with a comment on its member, written after the end entry as zoo writes comments
// (the entry at 0x2A holds the comment's position 32 bytes in and its length 36 bytes in).
std::string ZooWithACommentAfterItsEnd() {
  std::string zoo = FixtureBytes("zoo/troglobit-zoo_sample.zoo");
  if (zoo.empty()) return zoo;
  const std::string comment = "a comment on the member\r\n";
  std::string field;
  Put32(field, zoo.size());
  Put16(field, comment.size());
  zoo.replace(0x2A + 32, 6, field);
  return zoo + comment;
}

// After the archive's end: padding (fewer than 1024 bytes of 0x00 or 0x1A, as old transfers filled their
// last block) is passed over; other bytes that hold no member header are a tail, extracted past and
// named in the record; bytes that hold a member header are a member the backend would skip: damaged.
TEST(Standins, RecordATailButRefuseAMemberAfterTheEnd) {
  struct Row {
    const char* what;
    std::string tool, fixture;  // fixture "" : the bytes are built here
    std::string bytes;          // built bytes, or what is appended to the fixture
    int exitCode;
    uint64_t tail = 0;          // the record's TAIL, 0 for none
  };
  const std::string padding(127, '\x1a');
  const Row rows[] = {
      {"LZH: the last header damaged", "lharc", "", LzhWithDamagedLastHeader(), 1},
      {"LZH: padding", "lharc", "lzh/lha213_lh5.lzh", padding, 0},
      {"LZH: zero padding", "lharc", "lzh/lharc113_lh1.lzh", std::string(100, '\0'), 0},
      {"LZH: more than padding", "lharc", "lzh/lha213_lh5.lzh", std::string(1100, '\0'), 0, 1100},
      {"LZH: bytes after the end", "lharc", "lzh/lha213_lh5.lzh", "JUNK", 0, 4},
      {"LZH: a member header after the end", "lharc", "lzh/lha213_lh5.lzh", MakeLzh({{"MORE.TXT", "x", "", ""}}), 1},
      // OS-9's archiver leaves 106 bytes after the end byte that ends the member list.
      {"LZH: OS-9's bytes after the end", "lharc", "lzh-folders/lhasa_lha_os9_211c_h0_lh0.lzh", "", 0, 106},
      {"ARC: padding", "pkunpak", "arc/unarc-rs_store.arc", padding, 0},
      {"ARC: text after the end marker", "pkunpak", "arc/unarc-rs_store.arc", "Uploaded by a BBS\r\n", 0, 19},
      {"ARC: bytes after the end marker", "pkunpak", "arc/unarc-rs_store.arc", "\x1a\x08GARBAGE", 1},
      {"ARC: a header cut short", "pkunpak", "", MakeStoredArc({{"a.txt", "one\r\n"}}).substr(0, 20), 1},
      {"PAK: padding after its records", "pak", "pak/unarc-rs_license_crushed.pak", padding, 0},
      {"PAK: bytes after its records", "pak", "pak/unarc-rs_license_crushed.pak", "more", 0, 4},
      {"ZOO: padding", "zoo", "zoo/troglobit-zoo_sample.zoo", padding, 0},
      {"ZOO: a comment after the end entry", "zoo", "", ZooWithACommentAfterItsEnd(), 0},
      {"ZOO: text after the end entry", "zoo", "zoo/troglobit-zoo_sample.zoo", "more", 0, 4},
      {"ZOO: bytes after the end entry", "zoo", "zoo/troglobit-zoo_sample.zoo", "\xdc\xa7\xc4\xfd more", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string bytes = row.bytes;
    if (!row.fixture.empty()) {
      const std::string base = FixtureBytes(row.fixture);
      if (base.empty()) {
        std::cout << "skipped, fixture absent: " << row.fixture << "\n";
        continue;
      }
      bytes = base + row.bytes;
    }
    if (bytes.empty()) {
      std::cout << "skipped, fixture absent: zoo/troglobit-zoo_sample.zoo\n";
      continue;
    }
    harness::Sandbox box;
    const std::string archive = box.WriteFile("C/IN/T." + std::string(row.tool == "pkunpak" ? "ARC" : "X"), bytes);
    box.WriteFile("C/WORK.rec", "");
    const auto result = RunStandin(box, row.tool, archive);
    EXPECT_EQ(result.exitCode, row.exitCode) << result.screen;
    if (row.exitCode == 0) {
      EXPECT_FALSE(WorkNames(box).empty());
      const std::string record = RecordOf(box);
      const std::string tailLine = "\nTAIL " + std::to_string(row.tail) + "\nEND ";
      EXPECT_EQ(record.rfind(row.tail ? "MORVANE-EXTRACT-RECORD 2\n" : "MORVANE-EXTRACT-RECORD 1\n", 0), 0u) << record;
      EXPECT_EQ(record.find(tailLine) != std::string::npos, row.tail > 0) << record;
      if (row.tail) {
        EXPECT_EQ(record.find("\nF "), record.find('\n')) << record;  // its files as F lines
      }
    } else {
      EXPECT_TRUE(WorkNames(box).empty());
      ASSERT_EQ(result.Lines().size(), 2u) << result.screen;
      EXPECT_EQ(result.Lines()[0].rfind("Damaged: the archive does not end after its last member", 0), 0u);
      EXPECT_EQ(result.Lines()[1].rfind("Cannot extract: the archive is damaged", 0), 0u) << result.screen;
    }
  }
}

// ---- Names keep their bytes -----------------------------------------------------------------------

// A CP437 name (0x8E is a capital A with diaeresis) reaches the work directory byte for byte, whatever
// the backend makes of it (nomarch drops the eighth bit, lhasa writes lower case, unar converts to
// UTF-8); the screen shows it in a visible form.
TEST(Standins, KeepTheBytesOfAMembersName) {
  const std::string name = "\x8eRGER.TXT";
  std::string zoo = FixtureBytes("zoo/unarc-rs_store.zoo");
  if (!zoo.empty()) {
    // The entry at 0x2A holds its short name 38 bytes in: "license" becomes "\x8eicense".
    ASSERT_EQ(zoo.substr(0x2A + 38, 7), "license");
    zoo[0x2A + 38] = '\x8e';
  }
  struct Row {
    std::string tool, bytes, expected;
  };
  const Row rows[] = {
      {"pkunpak", MakeStoredArc({{name, "stored\r\n"}}), name},
      {"pak", MakeStoredArc({{name, "stored\r\n"}}), name},  // a PAK file with ARC's stored method
      {"lharc", MakeLzh({{name, "stored\r\n", "", ""}}), name},
      {"zoo", zoo, "\x8eicense"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tool);
    if (row.bytes.empty()) {
      std::cout << "skipped, fixture absent: zoo/unarc-rs_store.zoo\n";
      continue;
    }
    harness::Sandbox box;
    const std::string archive = box.WriteFile("C/IN/CP437.X", row.bytes);
    const auto result = RunStandin(box, row.tool, archive);
    EXPECT_EQ(result.exitCode, 0) << result.screen;
    EXPECT_EQ(WorkNames(box), std::vector<std::string>{row.expected});
    EXPECT_EQ(result.Lines(), std::vector<std::string>{"Extracting: M-^N" + row.expected.substr(1)});
  }
}

// The same through Debian's arc, from a file whose name holds the byte.
TEST(ArcMadeHere, KeepsACp437NameThatArcStored) {
  harness::Sandbox box;
  const std::string in = box.MakeDir("C/IN");
  box.WriteFile("C/IN/\x8eRGER.TXT", "made by arc\r\n");
  MakeArc(in, "CP.ARC", "?RGER.TXT");  // a pattern: /bin/sh has no byte escapes
  std::string listed;
  harness::Shell("cd '" + in + "' && nomarch -lU CP.ARC", &listed);
  if (listed.find("RGER.TXT") == std::string::npos) GTEST_SKIP() << "arc did not store the name: " << listed;
  fs::remove(in + "/\x8eRGER.TXT");
  const auto result = RunStandin(box, "pkunpak", in + "/CP.ARC");
  EXPECT_EQ(result.exitCode, 0) << result.screen;
  EXPECT_EQ(WorkNames(box), std::vector<std::string>{"\x8eRGER.TXT"});
  EXPECT_EQ(box.ReadFile("C/WORK/\x8eRGER.TXT"), "made by arc\r\n");
}

// ---- The extraction record ------------------------------------------------------------------------

TEST(Record, NamesEveryFileMovedWithItsSizeAndCrc) {
  harness::Sandbox box;
  const std::string one = "first member\r\n", two(70000, '\x7f');
  const std::string arc = box.WriteFile("C/IN/R.ARC", MakeStoredArc({{"one.txt", one}, {"TWO.BIN", two}}));
  box.WriteFile("C/WORK.rec", "");
  const auto result = RunStandin(box, "pkunpak", arc);
  EXPECT_EQ(result.exitCode, 0) << result.screen;
  EXPECT_EQ(box.ReadFile("C/WORK.rec"), "MORVANE-EXTRACT-RECORD 1\n" + RecordLineOf("one.txt", one) +
                                            RecordLineOf("TWO.BIN", two) + "END 2\n");
}

// The record is written only where it was asked for: never made, never written through a link, and
// left empty on every failure.
TEST(Record, IsWrittenOnlyWhereAskedAndEmptiedOnAFailure) {
  {
    SCOPED_TRACE("no record asked for");
    harness::Sandbox box;
    const std::string arc = box.WriteFile("C/IN/R.ARC", MakeStoredArc({{"a.txt", "one\r\n"}}));
    EXPECT_EQ(RunStandin(box, "pkunpak", arc).exitCode, 0);
    EXPECT_EQ(box.List("C"), (std::vector<std::string>{"IN", "WORK"}));
  }
  {
    SCOPED_TRACE("the record is a symbolic link");
    harness::Sandbox box;
    const std::string arc = box.WriteFile("C/IN/R.ARC", MakeStoredArc({{"a.txt", "one\r\n"}}));
    const std::string target = box.WriteFile("elsewhere.txt", "not a record\n");
    box.Drive('C');
    fs::create_symlink(target, box.Path("C/WORK.rec"));
    EXPECT_EQ(RunStandin(box, "pkunpak", arc).exitCode, 0);
    EXPECT_EQ(box.ReadFile("elsewhere.txt"), "not a record\n");
  }
  for (const std::string what : {"damaged", "refused"}) {
    SCOPED_TRACE(what);
    harness::Sandbox box;
    const std::string arc = box.WriteFile(
        "C/IN/R.ARC", what == "damaged" ? std::string("not an archive")
                                        : MakeStoredArc({{"a.txt", "one\r\n"}, {"A.TXT", "two\r\n"}}));
    box.WriteFile("C/WORK.rec", "MORVANE-EXTRACT-RECORD 1\nEND 0\n");
    EXPECT_NE(RunStandin(box, "pkunpak", arc).exitCode, 0);
    EXPECT_TRUE(box.Exists("C/WORK.rec"));
    EXPECT_EQ(box.ReadFile("C/WORK.rec"), "");
  }
}

// ---- A full disk ----------------------------------------------------------------------------------

// A small tmpfs mounted on the sandbox's C: drive, unmounted at the end; Mounted() is false where the
// test may not mount one.
class SmallDisk {
 public:
  SmallDisk(harness::Sandbox& box, const char* size) : dir_(box.Drive('C')) {
    if (geteuid() != 0) return;
    mounted_ = harness::Shell("mount -t tmpfs -o size=" + std::string(size) + " morvane-test '" + dir_ + "' 2>/dev/null") == 0;
  }
  ~SmallDisk() {
    if (mounted_) harness::Shell("umount -l '" + dir_ + "'");
  }
  bool Mounted() const { return mounted_; }
  // Fills the disk up to `leftBytes` with a file beside the work directory.
  void Fill(long leftBytes) {
    struct statvfs fs;
    ASSERT_EQ(statvfs(dir_.c_str(), &fs), 0);
    const long room = long(fs.f_bavail * fs.f_frsize) - leftBytes;
    std::ofstream(dir_ + "/FILL", std::ios::binary) << std::string(size_t(std::max(0L, room)), 'f');
  }

 private:
  std::string dir_;
  bool mounted_ = false;
};

// The backend fails on a full disk as it fails on damaged data; the stand-in says which it was.
TEST(DiskFull, IsReportedAsAFullDiskNamingTheDrive) {
  const std::string big(20000, 'b');
  struct Row {
    std::string tool, bytes;
  };
  const Row rows[] = {
      {"pkunpak", MakeStoredArc({{"BIG.DAT", big}})},
      {"lharc", MakeLzh({{"BIG.DAT", big, "", ""}})},
      {"pak", MakeStoredArc({{"BIG.DAT", big}})},
      {"zoo", FixtureBytes("zoo/unarc-rs_store.zoo")},  // 11,357 bytes
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tool);
    if (row.bytes.empty()) {
      std::cout << "skipped, fixture absent: zoo/unarc-rs_store.zoo\n";
      continue;
    }
    harness::Sandbox box;
    SmallDisk disk(box, "64k");
    if (!disk.Mounted()) GTEST_SKIP() << "no small file system can be mounted here (needs root and mount)";
    const std::string archive = box.WriteFile("src/FULL.X", row.bytes);  // outside the small disk
    box.WriteFile("C/WORK.rec", "");
    disk.Fill(8192);
    const auto result = RunStandin(box, row.tool, archive);
    EXPECT_EQ(result.exitCode, 50) << result.screen;
    EXPECT_EQ(result.Lines(), std::vector<std::string>{"Disk full: drive C:\\ has no room for the files of " +
                                                       DosPathOf(box, archive) + " (host folder " +
                                                       box.Path("C/WORK") + ")"});
    EXPECT_TRUE(WorkNames(box).empty());
    EXPECT_EQ(box.ReadFile("C/WORK.rec"), "");
  }
}

// A disk without a free inode cannot take even the private directory: also a full disk.
TEST(DiskFull, NoFileLeftToMakeIsAFullDisk) {
  harness::Sandbox box;
  SmallDisk disk(box, "64k,nr_inodes=3");  // its root, the work directory and the record
  if (!disk.Mounted()) GTEST_SKIP() << "no small file system can be mounted here (needs root and mount)";
  const std::string arc = box.WriteFile("src/T.ARC", MakeStoredArc({{"a.txt", "one\r\n"}}));
  box.WriteFile("C/WORK.rec", "");
  const auto result = RunStandin(box, "pkunpak", arc);
  EXPECT_EQ(result.exitCode, 50) << result.screen;
  EXPECT_EQ(result.Lines(), std::vector<std::string>{"Disk full: drive C:\\ has no room for the files of " +
                                                     DosPathOf(box, arc) + " (host folder " + box.Path("C/WORK") + ")"});
  EXPECT_TRUE(WorkNames(box).empty());
}

// The disk fills after the extraction (another program writing), so the record cannot be written:
// the files already moved are taken back out of the work directory.
TEST(DiskFull, ARecordThatCannotBeWrittenTakesTheFilesBack) {
  harness::Sandbox box;
  SmallDisk disk(box, "64k");
  if (!disk.Mounted()) GTEST_SKIP() << "no small file system can be mounted here (needs root and mount)";
  const std::string arc = box.WriteFile("src/T.ARC", MakeStoredArc({{"a.txt", "one\r\n"}, {"b.txt", "two\r\n"}}));
  box.WriteFile("C/WORK.rec", "");
  const std::string fake = box.WriteFile(
      "fakebin/nomarch", "#!/bin/sh\nprintf 'one\\r\\n' > a.txt\nprintf 'two\\r\\n' > b.txt\ncat /dev/zero > '" +
                             box.Path("C/FILL") + "' 2>/dev/null\nexit 0\n");
  fs::permissions(fake, fs::perms::owner_all);
  const auto result = RunStandin(box, "pkunpak", arc, {{"PATH", box.Path("fakebin") + ":/usr/bin:/bin"}});
  EXPECT_EQ(result.exitCode, 50) << result.screen;
  EXPECT_EQ(result.Lines(), std::vector<std::string>{"Disk full: drive C:\\ has no room for the extraction record " +
                                                     box.Path("C/WORK.rec") + " (host folder " + box.Path("C/WORK") + ")"});
  EXPECT_TRUE(WorkNames(box).empty());
  EXPECT_EQ(box.ReadFile("C/WORK.rec"), "");
}

// ---- Nothing drives the terminal ------------------------------------------------------------------

// True when the screen holds no control byte other than the line ends: no byte below 32 but "\n", no
// DEL, and no C1 control, alone or in its UTF-8 form.
bool ScreenIsInert(const std::string& screen) {
  for (size_t i = 0; i < screen.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(screen[i]);
    if ((c < 32 && c != '\n') || c == 127 || (c >= 0x80 && c <= 0x9F && (i == 0 || (unsigned char)screen[i - 1] != 0xC2)))
      return false;
    if (c == 0xC2 && i + 1 < screen.size() && (unsigned char)screen[i + 1] >= 0x80 && (unsigned char)screen[i + 1] <= 0x9F)
      return false;
  }
  return true;
}

TEST(Standins, ShowHostileNamesInAVisibleForm) {
  struct Row {
    const char* what;
    std::string name;
    std::string shown;  // the name as the screen shows it
  };
  const Row rows[] = {
      {"ESC and CSI", "a\x1b[2Jb.txt", "a^[[2Jb.txt"},
      {"OSC ended by BEL", "\x1b]0;pwned\x07x.txt", "^[]0;pwned^Gx.txt"},
      {"BEL", "bel\x07.txt", "bel^G.txt"},
      {"a C1 byte", "c1\x9b" "31m.txt", "c1M-^[31m.txt"},
      {"a C1 control in UTF-8", "u\xc2\x9b" "31m.txt", "uM-^[31m.txt"},
      {"DEL", "del\x7f.txt", "del^?.txt"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    harness::Sandbox box;
    // In a member name: refused (below 32) or extracted; either way the line shows it visibly.
    const std::string lzh = box.WriteFile("C/IN/T.LZH", MakeLzh({{row.name, "data\r\n", "", ""}}));
    const auto member = RunStandin(box, "lharc", lzh);
    EXPECT_TRUE(ScreenIsInert(member.screen)) << member.screen;
    EXPECT_NE(member.screen.find(row.shown), std::string::npos) << member.screen;
    // In the archive's own name: a damaged archive, and one that is not there.
    const std::string damaged = box.WriteFile("C/IN/" + row.name + ".ARC", "not an archive");
    const auto named = RunStandin(box, "pkunpak", damaged);
    EXPECT_EQ(named.exitCode, 1);
    EXPECT_TRUE(ScreenIsInert(named.screen)) << named.screen;
    EXPECT_NE(named.screen.find(row.shown + ".ARC"), std::string::npos) << named.screen;
    const auto missing = RunStandin(box, "zoo", box.Path("C/IN/") + row.name + ".ZOO");
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(ScreenIsInert(missing.screen)) << missing.screen;
  }
}

// ---- --help and --version -------------------------------------------------------------------------

TEST(Standins, AnswerHelpAndVersionAndDoNothingElse) {
  const std::pair<std::string, std::string> tools[] = {{"pkunpak", "nomarch"}, {"lharc", "lhasa"},
                                                       {"pak", "unar"}, {"zoo", "unar"}};
  for (const auto& [tool, backend] : tools) {
    SCOPED_TRACE(tool);
    harness::Sandbox box;
    box.Drive('C');
    const std::string bin = box.Install("bin", {tool});
    box.WriteFile("C/WORK.rec", "untouched\n");
    harness::RunOptions run;
    run.program = bin + "/" + tool;
    run.cwd = box.MakeDir("C/WORK");
    run.env = {{"MORVANE_DRIVES", box.DrivesValue()}};
    run.args = {"--version"};
    const auto version = harness::Run(run);
    EXPECT_EQ(version.exitCode, 0);
    ASSERT_FALSE(version.Lines().empty());
    EXPECT_EQ(version.Lines()[0], tool + " stand-in extractor (MORVANE)");
    run.args = {"--help"};
    const auto help = harness::Run(run);
    EXPECT_EQ(help.exitCode, 0);
    ASSERT_FALSE(help.Lines().empty());
    EXPECT_EQ(help.Lines()[0].rfind("Usage: " + tool + " ", 0), 0u) << help.screen;
    EXPECT_NE(help.screen.find("MORVANE_DRIVES"), std::string::npos) << help.screen;
    EXPECT_NE(help.screen.find(backend), std::string::npos) << help.screen;
    EXPECT_NE(help.screen.find("50 disk full"), std::string::npos) << help.screen;
    EXPECT_NE(help.screen.find(tool + " --layout ARCHIVE"), std::string::npos) << help.screen;
    EXPECT_TRUE(WorkNames(box).empty());
    EXPECT_EQ(box.ReadFile("C/WORK.rec"), "untouched\n");
  }
}

}  // namespace
