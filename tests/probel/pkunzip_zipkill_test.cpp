// PROBEL with ZIPKILL over the real tester: only an archive that is itself at fault is deleted. A ZIP
// behind a self-extractor's stub is sound, the parts of a split set are kept (they cannot be tested
// alone), an archive unzip refuses but whose members all read in full is logged and kept, a file that
// is no ZIP at all is logged and kept, and the names the tester shows never drive the terminal.
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "odd_zips.h"

namespace {

using Lines = std::vector<std::string>;

// The bytes of a host file (a fixture, read in place).
std::string HostBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ProbelZipKill : public ::testing::Test {
 protected:
  harness::Sandbox box;

  void SetUp() override {
    if (access("/usr/bin/zip", X_OK) != 0 || access("/usr/bin/unzip", X_OK) != 0)
      GTEST_SKIP() << "zip or unzip is not installed";
    box.Drive('C');
    box.Install("C/UTIL", {"probel", "command", "pkunzip"});
    box.MakeDir("C/WORK");
    box.MakeDir("C/ARC");
    std::string text;
    for (int i = 0; text.size() < 200000; ++i) text += "line " + std::to_string(i * 7919 % 100003) + "\r\n";
    box.WriteFile("src/member.txt", text);
  }

  // zip in src with the arguments, the archive named first.
  void Zip(const std::string& arguments) {
    std::string output;
    ASSERT_EQ(harness::Shell("cd '" + box.Path("src") + "' && /usr/bin/zip -q -X " + arguments, &output), 0) << output;
  }

  harness::RunResult RunProbel(const std::map<std::string, std::string>& env) {
    harness::RunOptions options;
    options.program = box.Path("C/UTIL/probel");
    options.args = {"C:\\ARC\\*"};
    options.cwd = box.Path("C/WORK");
    options.env = env;
    return harness::Run(options);
  }

  // The tester's verdict line for each archive it tested: the line after "Testing: NAME".
  static std::map<std::string, std::string> Verdicts(const harness::RunResult& result) {
    std::map<std::string, std::string> verdicts;
    const Lines lines = result.Lines();
    for (size_t i = 0; i + 1 < lines.size(); ++i)
      if (lines[i].rfind("Testing: C:\\ARC\\", 0) == 0) verdicts[lines[i].substr(16)] = lines[i + 1];
    return verdicts;
  }
};

TEST_F(ProbelZipKill, DeletesOnlyTheArchivesAtFault) {
  Zip("-0 '" + box.Path("C/ARC/PLAIN.ZIP") + "' member.txt");
  const std::string plain = box.ReadFile("C/ARC/PLAIN.ZIP");
  const std::string stub = "MZ\x90" + std::string(" self-extractor stub ") + std::string(2000, '\x01');
  box.WriteFile("C/ARC/STUB.ZIP", stub + plain);
  box.WriteFile("C/ARC/SFX.ZIP", stub + plain);
  std::string output;
  ASSERT_EQ(harness::Shell("/usr/bin/zip -q -A '" + box.Path("C/ARC/SFX.ZIP") + "'", &output), 0) << output;
  std::string damaged = stub + plain;
  damaged[damaged.find("line 7919") + 3] ^= 0x01;
  box.WriteFile("C/ARC/STUBBAD.ZIP", damaged);
  std::string flip = plain;
  flip[flip.find("line 7919") + 3] ^= 0x01;
  box.WriteFile("C/ARC/FLIP.ZIP", flip);
  box.WriteFile("C/ARC/TRUNC.ZIP", plain.substr(0, plain.size() / 2));
  Zip("-0 -s 64k '" + box.Path("C/ARC/SPLIT.ZIP") + "' member.txt");
  ASSERT_TRUE(box.Exists("C/ARC/SPLIT.z01"));
  box.WriteFile("C/ARC/FIRST.ZIP", box.ReadFile("C/ARC/SPLIT.z01"));  // the first part under a ZIP name
  const Lines parts = {"SPLIT.ZIP", "SPLIT.z01", "SPLIT.z02", "SPLIT.z03"};
  std::map<std::string, std::string> partBytes;
  for (const std::string& part : parts) partBytes[part] = box.ReadFile("C/ARC/" + part);

  const harness::RunResult result = RunProbel({{"ZIPKILL", "1"}});
  EXPECT_EQ(result.exitCode, 0) << result.screen;
  const std::string multiPart = "Cannot test: a part of a multi-part ZIP set (it cannot be tested alone)";
  EXPECT_EQ(Verdicts(result), (std::map<std::string, std::string>{
                                  {"FIRST.ZIP", multiPart},
                                  {"FLIP.ZIP", "Warning: CRC check failed"},
                                  {"PLAIN.ZIP", "OK"},
                                  {"SFX.ZIP", "OK"},
                                  {"SPLIT.ZIP", multiPart},
                                  {"STUB.ZIP", "OK"},
                                  {"STUBBAD.ZIP", "Warning: CRC check failed"},
                                  {"TRUNC.ZIP", "Error in ZIP file: not a sound ZIP file"},
                              }))
      << result.screen;
  EXPECT_EQ(box.ReadFile("C/UTIL/PKERRORS.LOG"),
            "ERROR IN FILE - C:\\ARC\\FIRST.ZIP\r\n"
            "ERROR IN FILE - C:\\ARC\\FLIP.ZIP\r\n"
            "ERROR IN FILE - C:\\ARC\\SPLIT.ZIP\r\n"
            "ERROR IN FILE - C:\\ARC\\STUBBAD.ZIP\r\n"
            "ERROR IN FILE - C:\\ARC\\TRUNC.ZIP\r\n");
  // The damaged ones are gone; the sound ones, the stubbed ones and every part of the set stay as
  // they were.
  EXPECT_EQ(box.List("C/ARC"),
            (Lines{"FIRST.ZIP", "PLAIN.ZIP", "SFX.ZIP", "SPLIT.ZIP", "SPLIT.z01", "SPLIT.z02", "SPLIT.z03", "STUB.ZIP"}));
  for (const std::string& part : parts) EXPECT_EQ(box.ReadFile("C/ARC/" + part), partBytes[part]) << part;
  EXPECT_EQ(box.ReadFile("C/ARC/STUB.ZIP"), stub + plain);
}

// Archive names with control bytes that the directory search returns (DEL, a C1 byte, a C1
// character in UTF-8) are shown in a visible form.
TEST_F(ProbelZipKill, HostileNamesLeaveNoControlByteOnScreen) {
  Zip("'" + box.Path("C/ARC/PLAIN.ZIP") + "' member.txt");
  const std::string plain = box.ReadFile("C/ARC/PLAIN.ZIP");
  const std::map<std::string, std::string> names = {
      {"DEL\x7f.ZIP", "DEL^?.ZIP"},
      {"\x9b" "2J.ZIP", "M-^[2J.ZIP"},
      {"\xc2\x9b" "31m.ZIP", "M-^[31m.ZIP"},
      {"\xc2\x9d" "0;x\xc2\x9c.ZIP", "M-^]0;xM-^\\.ZIP"},
  };
  for (const auto& [name, shown] : names) box.WriteFile("C/ARC/" + name, plain);
  std::string broken = plain;
  broken[broken.size() / 2] ^= 0x55;
  box.WriteFile("C/ARC/\x9b" "BAD.ZIP", broken.substr(0, broken.size() - 30));
  const harness::RunResult result = RunProbel({});
  EXPECT_EQ(result.exitCode, 0);
  for (size_t i = 0; i < result.screen.size(); ++i) {
    const unsigned char ch = (unsigned char)result.screen[i];
    EXPECT_TRUE(ch == '\n' || ch == '\r' || (ch >= 32 && ch < 127)) << "byte " << int(ch) << " at " << i;
  }
  const std::map<std::string, std::string> verdicts = Verdicts(result);
  for (const auto& [name, shown] : names) {
    ASSERT_TRUE(verdicts.count(shown)) << shown << "\n" << result.screen;
    EXPECT_EQ(verdicts.at(shown), "OK") << shown;
  }
  ASSERT_TRUE(verdicts.count("M-^[BAD.ZIP")) << result.screen;
  EXPECT_EQ(verdicts.at("M-^[BAD.ZIP"), "Error in ZIP file: not a sound ZIP file");
}

// unzip's word alone deletes nothing: the oddities whose members all read in full are logged (their
// code is not 0) and kept; the same with a damaged member are deleted; a gzip file named .ZIP is
// logged and kept.
TEST_F(ProbelZipKill, ReadableDespiteDamageIsLoggedAndKept) {
  std::map<std::string, std::string> kept;
  for (const oddzips::Odd& odd : oddzips::Oddities(false)) kept[odd.name] = odd.bytes;
  for (const auto& [name, bytes] : kept) box.WriteFile("C/ARC/" + name, bytes);
  Lines deleted;
  for (const oddzips::Odd& odd : oddzips::Oddities(true)) {
    const std::string name = "D" + odd.name.substr(0, odd.name.find('.')).substr(0, 7) + ".ZIP";
    box.WriteFile("C/ARC/" + name, odd.bytes);
    deleted.push_back(name);
  }
  kept["GZIP.ZIP"] = std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03" "not a zip at all", 26);
  box.WriteFile("C/ARC/GZIP.ZIP", kept["GZIP.ZIP"]);

  const harness::RunResult result = RunProbel({{"ZIPKILL", "1"}});
  EXPECT_EQ(result.exitCode, 0) << result.screen;
  const std::map<std::string, std::string> verdicts = Verdicts(result);
  EXPECT_EQ(verdicts.size(), kept.size() + deleted.size()) << result.screen;
  for (const auto& [name, bytes] : kept) {
    EXPECT_EQ(box.ReadFile("C/ARC/" + name), bytes) << name << "\n" << result.screen;
    ASSERT_TRUE(verdicts.count(name)) << name;
    if (name == "GZIP.ZIP")
      EXPECT_EQ(verdicts.at(name), "Not a ZIP file (no ZIP structure in it): not tested");
    else
      EXPECT_EQ(verdicts.at(name).rfind("Readable despite damage, kept: unzip: ", 0), 0u) << verdicts.at(name);
  }
  Lines left;
  for (const auto& [name, bytes] : kept) left.push_back(name);
  EXPECT_EQ(box.List("C/ARC"), left) << result.screen;
  // Every one is logged: the kept ones by their non-zero code, the deleted ones as faults.
  const std::string log = box.ReadFile("C/UTIL/PKERRORS.LOG");
  for (const auto& [name, bytes] : kept) EXPECT_NE(log.find("ERROR IN FILE - C:\\ARC\\" + name + "\r\n"), std::string::npos) << name;
  for (const std::string& name : deleted) EXPECT_NE(log.find("ERROR IN FILE - C:\\ARC\\" + name + "\r\n"), std::string::npos) << name;
}

// The old methods (shrink, implode) that only unzip and 7-Zip decode: a member with a failed CRC is a
// fault both find, and the archive is deleted; the sound one stays.
TEST_F(ProbelZipKill, OldMethodsWithAFailedCrcAreDeleted) {
  const std::string shrunk = harness::Fixture("zip/commons-compress_SHRUNK.ZIP");
  const std::string imploded = harness::Fixture("zip/libarchive_test_compat_zip_implode.zip");
  if (shrunk.empty() || imploded.empty()) GTEST_SKIP() << "no ZIP fixtures in " << harness::FixturesDir();
  const std::map<std::string, std::string> sources = {{"SHRUNK", shrunk}, {"IMPLODED", imploded}};
  for (const auto& [name, path] : sources) {
    std::string bytes = HostBytes(path);
    box.WriteFile("C/ARC/" + name + ".ZIP", bytes);
    // A byte in the middle of the first member's packed data.
    auto get16 = [&](size_t at) { return size_t((unsigned char)bytes[at]) | size_t((unsigned char)bytes[at + 1]) << 8; };
    const size_t data = 30 + get16(26) + get16(28), packed = get16(18);
    bytes[data + packed / 2] ^= 0x10;
    box.WriteFile("C/ARC/" + name.substr(0, 5) + "BAD.ZIP", bytes);
  }
  const harness::RunResult result = RunProbel({{"ZIPKILL", "1"}});
  EXPECT_EQ(result.exitCode, 0) << result.screen;
  EXPECT_EQ(box.List("C/ARC"), (Lines{"IMPLODED.ZIP", "SHRUNK.ZIP"})) << result.screen;
  EXPECT_EQ(box.ReadFile("C/UTIL/PKERRORS.LOG"),
            "ERROR IN FILE - C:\\ARC\\IMPLOBAD.ZIP\r\n"
            "ERROR IN FILE - C:\\ARC\\SHRUNBAD.ZIP\r\n");
}

// The structural classes and the members no own reader decodes (bzip2, imploded, shrunk, encrypted),
// sound and damaged, under ZIPKILL: only the archives given a fault are deleted, every other one stays
// as it was; and with MORVANE_JOBS=4 the screen, the log and the files left are those of a serial run.
TEST_F(ProbelZipKill, StructuralClassesSerialAndInParallel) {
  std::map<std::string, std::string> files;
  Lines gone;
  for (const oddzips::Odd& odd : oddzips::Oddities(false)) files[odd.name] = odd.bytes;
  for (const oddzips::Odd& odd : oddzips::Oddities(true)) {
    const std::string name = "D" + odd.name.substr(0, odd.name.find('.')).substr(0, 7) + ".ZIP";
    files[name] = odd.bytes;
    gone.push_back(name);
  }
  const std::vector<oddzips::Undecoded> undecoded = oddzips::UndecodedOddities(box.MakeDir("stage"));
  ASSERT_FALSE(undecoded.empty()) << "zip could not make the archives";
  for (const oddzips::Undecoded& odd : undecoded) {
    files[odd.name] = odd.bytes;
    if (odd.code == 1 || odd.code == 2 || odd.code == 3 || odd.code == 51) gone.push_back(odd.name);
  }
  Lines left;
  for (const auto& [name, bytes] : files)
    if (std::find(gone.begin(), gone.end(), name) == gone.end()) left.push_back(name);

  std::string serialScreen, serialLog;
  for (const std::string jobs : {"1", "4"}) {
    for (const auto& [name, bytes] : files) box.WriteFile("C/ARC/" + name, bytes);
    unlink(box.Path("C/UTIL/PKERRORS.LOG").c_str());
    const harness::RunResult result = RunProbel({{"ZIPKILL", "1"}, {"MORVANE_JOBS", jobs}});
    EXPECT_EQ(result.exitCode, 0) << jobs << "\n" << result.screen;
    const std::map<std::string, std::string> verdicts = Verdicts(result);
    EXPECT_EQ(verdicts.size(), files.size()) << result.screen;
    for (const oddzips::Undecoded& odd : undecoded) {
      ASSERT_TRUE(verdicts.count(odd.name)) << odd.name << "\n" << result.screen;
      EXPECT_EQ(verdicts.at(odd.name).substr(0, odd.verdict.size()), odd.verdict) << odd.name << " jobs " << jobs;
    }
    EXPECT_EQ(box.List("C/ARC"), left) << "jobs " << jobs << "\n" << result.screen;
    for (const std::string& name : left) EXPECT_EQ(box.ReadFile("C/ARC/" + name), files[name]) << name;
    const std::string log = box.ReadFile("C/UTIL/PKERRORS.LOG");
    for (const auto& [name, bytes] : files) EXPECT_NE(log.find("ERROR IN FILE - C:\\ARC\\" + name + "\r\n"), std::string::npos) << name;
    if (jobs == "1") {
      serialScreen = result.screen;
      serialLog = log;
    } else {
      EXPECT_EQ(result.screen, serialScreen);
      EXPECT_EQ(log, serialLog);
    }
  }
}

}  // namespace
