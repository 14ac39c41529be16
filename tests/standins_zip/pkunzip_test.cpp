// pkunzip -T over Info-ZIP unzip: the errorlevel for sound, damaged, encrypted, empty and missing
// archives, the old compression methods, names unzip would take as patterns or options, and a
// backend that is missing or ends by Ctrl-C.
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "odd_zips.h"
#include "zip_files.h"

namespace {

const std::string kRandomish = [] {
  std::string text;
  uint32_t x = 12345;
  for (int i = 0; i < 20000; ++i) {
    x = x * 1103515245u + 12345u;
    text += char('A' + (x >> 16) % 26);
  }
  return text;
}();

class Pkunzip : public ::testing::Test {
 protected:
  harness::Sandbox sb;
  std::string c = sb.Drive('C');
  std::string bin = sb.Install("C/BIN", {"pkunzip"});
  std::string arc = sb.MakeDir("C/ARC");

  // Runs pkunzip with the arguments in C:\ARC.
  harness::RunResult Test(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
    harness::RunOptions options;
    options.program = bin + "/pkunzip";
    options.args = args;
    options.cwd = arc;
    options.env = env;
    return harness::Run(options);
  }

  // A sound archive of two members (one stored, so that a flipped data byte is a plain CRC failure).
  std::string SoundZip(const std::string& name) {
    const std::string path = arc + "/" + name;
    zipfiles::MakeZip(path, {{"STORED.TXT", "stored member data\r\n"}, {"PACKED.TXT", kRandomish}}, "", true);
    return path;
  }
};

// One damaged or special archive: how it is made from a sound one, the errorlevel, and the errorlevel
// when unzip is a stand-in that finds nothing to test (11): what pkunzip decides without unzip.
struct Case {
  std::string what;
  std::string (*make)(const std::string& sound);  // the bytes of the file under test
  int code;
  int own;
};

// Where a stored member's data begins in a file made by MakeZip (first member, no extra field).
size_t FirstDataOffset(const std::string& bytes) {
  const size_t nameLength = size_t((unsigned char)bytes[26]) | size_t((unsigned char)bytes[27]) << 8;
  const size_t extraLength = size_t((unsigned char)bytes[28]) | size_t((unsigned char)bytes[29]) << 8;
  return 30 + nameLength + extraLength;
}

TEST_F(Pkunzip, ErrorlevelOfEachKindOfArchive) {
  const std::vector<Case> cases = {
      {"sound", [](const std::string& s) { return s; }, 0, 0},
      // PKUNZIP's 1 is the warning for a failed CRC check.
      {"flipped data byte", [](const std::string& s) { std::string b = s; b[FirstDataOffset(b) + 3] ^= 0x20; return b; }, 1, 11},
      // Bytes in front of sound members (a self-extractor's stub, a banner) are no fault.
      {"stray bytes before the data", [](const std::string& s) { return "JUNKJUNK" + s; }, 0, 11},
      {"truncated", [](const std::string& s) { return s.substr(0, s.size() / 2); }, 3, 11},
      {"end record cut", [](const std::string& s) { return s.substr(0, s.size() - 10); }, 3, 11},
      // No ZIP structure at all: no local header at the start, no end record. Never a fault.
      {"empty file", [](const std::string&) { return std::string(); }, 12, 12},
      {"not a ZIP", [](const std::string&) { return std::string("This is a text file.\r\n"); }, 12, 12},
      {"gzip file", [](const std::string&) { return std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03" "compressed bytes", 26); }, 12, 12},
      {"member cut short", [](const std::string& s) { const size_t at = FirstDataOffset(s); return s.substr(0, at + 4) + s.substr(at + 10); }, 3, 11},
      {"no members", [](const std::string&) { return std::string("PK\x05\x06", 4) + std::string(18, '\0'); }, 11, 11},
  };
  const std::string sound = zipfiles::Bytes(SoundZip("SOUND.ZIP"));
  const std::string fake = sb.MakeDir("fake");
  sb.WriteFile("fake/unzip", "#!/bin/sh\nexit 11\n");
  chmod((fake + "/unzip").c_str(), 0755);
  for (const Case& row : cases) {
    sb.WriteFile("C/ARC/TEST.ZIP", row.make(sound));
    const harness::RunResult result = Test({"-T", "TEST.ZIP"});
    EXPECT_EQ(result.exitCode, row.code) << row.what << "\n" << result.screen;
    ASSERT_FALSE(result.Lines().empty());
    EXPECT_EQ(result.Lines()[0], "Testing: TEST.ZIP") << row.what;
    const harness::RunResult own = Test({"-T", "TEST.ZIP"}, {{"PATH", fake + ":/usr/bin:/bin"}});
    EXPECT_EQ(own.exitCode, row.own) << row.what << "\n" << own.screen;
  }
}

TEST_F(Pkunzip, MissingArchiveAndBadParameters) {
  EXPECT_EQ(Test({"-T", "NOSUCH.ZIP"}).exitCode, 9);
  sb.MakeDir("C/ARC/DIR.ZIP");
  EXPECT_EQ(Test({"-T", "DIR.ZIP"}).exitCode, 9);
  SoundZip("A.ZIP");
  // unzip's fallback to NAME.zip must not turn a missing "A" into A.ZIP.
  EXPECT_EQ(Test({"-T", "A"}).exitCode, 9);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"-T"}, {"A.ZIP"}, {"-x", "A.ZIP"}, {"-T", "A.ZIP", "B.ZIP"}})
    EXPECT_EQ(Test(args).exitCode, 10) << testing::PrintToString(args);
}

TEST_F(Pkunzip, DosPathAndCaseOfTheName) {
  SoundZip("SOUND.ZIP");
  EXPECT_EQ(Test({"-T", "C:\\ARC\\sound.zip"}).exitCode, 0);
  EXPECT_EQ(Test({"-t", "\\ARC\\SOUND.ZIP"}).exitCode, 0);
}

// unzip takes its archive argument as a pattern and a leading "-" as an option; the stand-in hands
// it the open file, so the name tested is exactly the name given.
TEST_F(Pkunzip, NamesThatUnzipWouldMisread) {
  SoundZip("-X.ZIP");
  SoundZip("B[1].ZIP");
  sb.WriteFile("C/ARC/B1.ZIP", "not a zip");  // what the pattern B[1].ZIP would open
  EXPECT_EQ(Test({"-T", "-X.ZIP"}).exitCode, 0);
  EXPECT_EQ(Test({"-T", "B[1].ZIP"}).exitCode, 0);
  sb.WriteFile("C/ARC/B[2].ZIP", "not a zip");
  SoundZip("B2.ZIP");
  EXPECT_EQ(Test({"-T", "B[2].ZIP"}).exitCode, 12);
}

// A member that cannot be tested (encrypted, no password can be given) is no fault of the archive;
// a damaged member beside it still is.
TEST_F(Pkunzip, EncryptedMembersAreNotDamage) {
  sb.WriteFile("stage/ONE.TXT", kRandomish);
  sb.WriteFile("stage/TWO.TXT", "second member\r\n");
  std::string output;
  ASSERT_EQ(harness::Shell("cd '" + sb.Path("stage") + "' && zip -q -P secret '" + arc +
                               "/ENC.ZIP' ONE.TXT TWO.TXT && zip -q -0 '" + arc + "/MIX.ZIP' TWO.TXT && zip -q -P pw '" +
                               arc + "/MIX.ZIP' ONE.TXT",
                           &output),
            0)
      << output;
  const harness::RunResult encrypted = Test({"-T", "ENC.ZIP"});
  EXPECT_EQ(encrypted.exitCode, 11) << encrypted.screen;
  EXPECT_EQ(Test({"-T", "MIX.ZIP"}).exitCode, 11);
  // Damage the plain member of MIX.ZIP: stored, so its data is the text itself.
  std::string bytes = zipfiles::Bytes(arc + "/MIX.ZIP");
  const size_t at = bytes.find("second member");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'S';
  sb.WriteFile("C/ARC/MIXBAD.ZIP", bytes);
  EXPECT_EQ(Test({"-T", "MIXBAD.ZIP"}).exitCode, 1);
}

// The archives of the DOS archiver's own era: shrunk, reduced and imploded members test sound.
TEST_F(Pkunzip, OldCompressionMethodsTestSound) {
  const std::vector<std::string> fixtures = {
      "zip/commons-compress_SHRUNK.ZIP",
      "zip/commons-compress_imploding-4Kdict-2trees.zip",
      "zip/commons-compress_imploding-8Kdict-3trees.zip",
      "zip/libarchive_test_compat_zip_implode.zip",
      "zip/libarchive_test_read_format_zip_comment_stored_1.zip",
  };
  int tested = 0;
  for (const std::string& relative : fixtures) {
    const std::string path = harness::Fixture(relative);
    if (path.empty()) continue;
    // The sandbox maps only C:, so Z: is the host root and names the fixture in place.
    std::string dosPath = "Z:" + path;
    for (char& ch : dosPath)
      if (ch == '/') ch = '\\';
    const harness::RunResult result = Test({"-T", dosPath});
    EXPECT_EQ(result.exitCode, 0) << relative << "\n" << result.screen;
    ++tested;
  }
  if (tested == 0) GTEST_SKIP() << "no ZIP fixtures in " << harness::FixturesDir();
}

// The backend: missing from PATH is "could not work", never "damaged"; an unzip ended by Ctrl-C
// (by SIGINT, or by its own code 80 after catching it) ends pkunzip by SIGINT.
TEST_F(Pkunzip, Backend) {
  // Bytes in front: pkunzip leaves the verdict to unzip.
  sb.WriteFile("C/ARC/SOUND.ZIP", "JUNK" + zipfiles::Bytes(SoundZip("PLAIN.ZIP")));
  const std::string empty = sb.MakeDir("nobin");
  const harness::RunResult missing = Test({"-T", "SOUND.ZIP"}, {{"PATH", empty}});
  EXPECT_GE(missing.exitCode, 4) << missing.screen;
  EXPECT_LE(missing.exitCode, 8) << missing.screen;
  EXPECT_NE(missing.screen.find("unzip"), std::string::npos) << missing.screen;
  // unzip is looked for only when the archive is handed over: a plain one is proven sound without it.
  EXPECT_EQ(Test({"-T", "PLAIN.ZIP"}, {{"PATH", empty}}).exitCode, 0);

  const std::map<std::string, std::string> fakes = {
      {"sigint", "#!/bin/sh\nkill -INT $$\nsleep 5\n"},
      {"code80", "#!/bin/sh\nexit 80\n"},
  };
  for (const auto& [name, script] : fakes) {
    const std::string dir = sb.MakeDir("fake-" + name);
    sb.WriteFile("fake-" + name + "/unzip", script);
    chmod((dir + "/unzip").c_str(), 0755);
    const harness::RunResult result = Test({"-T", "SOUND.ZIP"}, {{"PATH", dir + ":/usr/bin:/bin"}});
    EXPECT_EQ(result.exitCode, 128 + 2) << name << "\n" << result.screen;
  }
}

// unzip refuses these structures, but every member's data reads in full where its local header says
// it starts, with the central size and CRC: kept with 13 and unzip's reason. The same structures with
// a damaged member are faults still, with unzip's own code. The second reader is what decides: with a
// stand-in unzip that finds a CRC failure everywhere, the readable ones are still kept.
TEST_F(Pkunzip, ReadableDespiteDamageIsKept) {
  const std::string fake = sb.MakeDir("crcfail");
  sb.WriteFile("crcfail/unzip", "#!/bin/sh\necho 'A.TXT  bad CRC 00000000  (should be 11111111)'\nexit 2\n");
  chmod((fake + "/unzip").c_str(), 0755);
  for (const oddzips::Odd& odd : oddzips::Oddities(false)) {
    sb.WriteFile("C/ARC/" + odd.name, odd.bytes);
    const harness::RunResult kept = Test({"-T", odd.name});
    EXPECT_EQ(kept.exitCode, 13) << odd.name << "\n" << kept.screen;
    ASSERT_EQ(kept.Lines().size(), 2u) << kept.screen;
    EXPECT_EQ(kept.Lines()[1].rfind("Readable despite damage, kept: unzip: ", 0), 0u) << kept.screen;
    EXPECT_GT(kept.Lines()[1].size(), std::string("Readable despite damage, kept: unzip: ").size()) << kept.screen;
    const harness::RunResult faked = Test({"-T", odd.name}, {{"PATH", fake + ":/usr/bin:/bin"}});
    EXPECT_EQ(faked.Lines().back(), "Readable despite damage, kept: unzip: A.TXT bad CRC 00000000 (should be 11111111)")
        << odd.name << "\n" << faked.screen;
  }
  EXPECT_EQ(Test({"-T", "OVERLAP.ZIP"}).Lines().back(),
            "Readable despite damage, kept: unzip: error: invalid zip file with overlapped components (possible zip bomb)");
  for (const oddzips::Odd& odd : oddzips::Oddities(true)) {
    sb.WriteFile("C/ARC/" + odd.name, odd.bytes);
    const int code = Test({"-T", odd.name}).exitCode;
    EXPECT_TRUE(code == 1 || code == 2 || code == 3 || code == 51) << odd.name << ": " << code;
    EXPECT_EQ(Test({"-T", odd.name}, {{"PATH", fake + ":/usr/bin:/bin"}}).exitCode, 1) << odd.name;
  }
}

// The old methods this program's reader cannot decode (shrink, implode) go to 7-Zip as the second
// reader: a damaged member is still a fault, and a fault that only unzip reports over sound data is
// not.
TEST_F(Pkunzip, OldMethodsWithAFailedCrcAreFaults) {
  const std::vector<std::string> fixtures = {"zip/commons-compress_SHRUNK.ZIP",
                                             "zip/commons-compress_imploding-4Kdict-2trees.zip",
                                             "zip/libarchive_test_compat_zip_implode.zip"};
  const std::string fake = sb.MakeDir("crcfail");
  sb.WriteFile("crcfail/unzip", "#!/bin/sh\necho 'X  bad CRC 00000000  (should be 11111111)'\nexit 2\n");
  chmod((fake + "/unzip").c_str(), 0755);
  const bool sevenZip = access("/usr/bin/7zz", X_OK) == 0 || access("/usr/bin/7z", X_OK) == 0;
  int tested = 0;
  for (const std::string& relative : fixtures) {
    const std::string path = harness::Fixture(relative);
    if (path.empty()) continue;
    const std::string sound = zipfiles::Bytes(path);
    // The first member's data: past its local header, a byte in the middle of its packed bytes.
    const size_t data = FirstDataOffset(sound);
    const size_t packed = size_t((unsigned char)sound[18]) | size_t((unsigned char)sound[19]) << 8;
    ASSERT_GT(packed, 4u) << relative;
    std::string damaged = sound;
    damaged[data + packed / 2] ^= 0x10;
    sb.WriteFile("C/ARC/OLD.ZIP", sound);
    sb.WriteFile("C/ARC/OLDBAD.ZIP", damaged);
    const harness::RunResult bad = Test({"-T", "OLDBAD.ZIP"});
    EXPECT_TRUE(bad.exitCode == 1 || bad.exitCode == 2) << relative << "\n" << bad.screen;
    EXPECT_EQ(Test({"-T", "OLDBAD.ZIP"}, {{"PATH", fake + ":/usr/bin:/bin"}}).exitCode, 1) << relative;
    // Over the sound archive the stand-in's CRC failure is outweighed only where 7-Zip reads it.
    EXPECT_EQ(Test({"-T", "OLD.ZIP"}, {{"PATH", fake + ":/usr/bin:/bin"}}).exitCode, sevenZip ? 13 : 1) << relative;
    ++tested;
  }
  if (tested == 0) GTEST_SKIP() << "no ZIP fixtures in " << harness::FixturesDir();
}

// Members no second reader of this program's own decodes (bzip2, imploded, shrunk, encrypted) with a
// fault of the structure alone are not faults: when all of them are encrypted there is nothing to
// test (11); else "unzip -t" testing every member OK keeps it as readable (13), and anything less is
// no certain verdict (8). A failure of a member's data (unzip's or 7-Zip's) is still a fault. The
// verdicts do not hang on 7-Zip: the same with unzip alone on PATH.
TEST_F(Pkunzip, UndecodedMembersNeedAMemberFailureToBeAFault) {
  const std::vector<oddzips::Undecoded> odd = oddzips::UndecodedOddities(sb.MakeDir("stage"));
  ASSERT_FALSE(odd.empty()) << "zip could not make the archives";
  const std::string unzipOnly = sb.MakeDir("unziponly");
  ASSERT_EQ(symlink("/usr/bin/unzip", (unzipOnly + "/unzip").c_str()), 0);
  for (const oddzips::Undecoded& row : odd) {
    sb.WriteFile("C/ARC/" + row.name, row.bytes);
    for (const std::string& path : {std::string(), unzipOnly}) {
      const harness::RunResult result = Test({"-T", row.name}, path.empty() ? std::map<std::string, std::string>{}
                                                                             : std::map<std::string, std::string>{{"PATH", path}});
      EXPECT_EQ(result.exitCode, row.code) << row.name << " " << path << "\n" << result.screen;
      ASSERT_EQ(result.Lines().size(), 2u) << row.name << "\n" << result.screen;
      EXPECT_EQ(result.Lines()[1].substr(0, row.verdict.size()), row.verdict) << row.name << " " << path;
    }
  }
}

// 7-Zip refuses some bzip2 streams that decode to the very bytes stored: its failure on a member no
// own reader decodes stands only when unzip, testing member by member, does not test that member OK.
TEST_F(Pkunzip, SevenZipsMemberFailureIsWeighedAgainstUnzipsTestOfThatMember) {
  std::map<std::string, std::string> bytes;
  for (const oddzips::Undecoded& row : oddzips::UndecodedOddities(sb.MakeDir("stage"))) bytes[row.name] = row.bytes;
  ASSERT_TRUE(bytes.count("BZCNTHI.ZIP") && bytes.count("BZBADCNT.ZIP"));
  const std::string fake = sb.MakeDir("strict");
  sb.WriteFile("strict/7zz", "#!/bin/sh\necho 'ERROR: Data Error : a.txt'\nexit 2\n");
  chmod((fake + "/7zz").c_str(), 0755);
  ASSERT_EQ(symlink("/usr/bin/unzip", (fake + "/unzip").c_str()), 0);
  const std::map<std::string, int> expected = {{"BZCNTHI.ZIP", 13}, {"BZBADCNT.ZIP", 3}};
  for (const auto& [name, code] : expected) {
    sb.WriteFile("C/ARC/" + name, bytes[name]);
    const harness::RunResult result = Test({"-T", name}, {{"PATH", fake}});
    EXPECT_EQ(result.exitCode, code) << name << "\n" << result.screen;
  }
}

// unzip's messages broken at its own line width are shown whole: the indented lines that go on with
// a sentence are joined to it, and a line that opens a message of its own is not.
TEST_F(Pkunzip, UnzipsBrokenLinesAreJoinedIntoWholeMessages) {
  const oddzips::Odd odd = oddzips::Oddities(false).front();
  sb.WriteFile("C/ARC/" + odd.name, odd.bytes);
  const std::string fake = sb.MakeDir("broken");
  sb.WriteFile("broken/unzip",
               "#!/bin/sh\nprintf '%s\\n' 'error [/dev/fd/3]:  reported length of central directory is' "
               "'  954 bytes too long (Atari STZip zipfile?  J.H.Holm ZIPSPLIT 1.1' '  zipfile?).  Compensating...' "
               "'  error:  invalid compressed data to inflate A.TXT'\nexit 3\n");
  chmod((fake + "/unzip").c_str(), 0755);
  const harness::RunResult result = Test({"-T", odd.name}, {{"PATH", fake + ":/usr/bin:/bin"}});
  EXPECT_EQ(result.exitCode, 13) << result.screen;
  EXPECT_EQ(result.Lines().back(),
            "Readable despite damage, kept: unzip: error [/dev/fd/3]: reported length of central directory is 954 "
            "bytes too long (Atari STZip zipfile? J.H.Holm ZIPSPLIT 1.1 zipfile?). Compensating...");
}

// unzip and 7-Zip run with one locale that reads UTF-8 names, whatever the caller's: a UTF-8 name
// gives one verdict under every locale, and the backend sees LC_ALL=C.UTF-8 and no other locale
// variable.
TEST_F(Pkunzip, VerdictsDoNotDependOnTheLocale) {
  // Bytes in front, so that unzip is asked.
  std::string utf8;
  zipfiles::MakeZip(arc + "/U.ZIP", {{"gr\xc3\xbc\xc3\x9f" "e.txt", "hello\r\n"}, {"\xe6\x97\xa5\xe6\x9c\xac.txt", "nihon\r\n"}});
  sb.WriteFile("C/ARC/UTF8.ZIP", "stub" + zipfiles::Bytes(arc + "/U.ZIP"));
  const std::vector<std::map<std::string, std::string>> locales = {
      {{"LC_ALL", "C"}}, {{"LC_ALL", "C.UTF-8"}}, {{"LANG", "C"}, {"LC_CTYPE", "POSIX"}}, {{"LANGUAGE", "de"}, {"LC_MESSAGES", "C"}}};
  for (const auto& env : locales) {
    const harness::RunResult result = Test({"-T", "UTF8.ZIP"}, env);
    EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(env) << "\n" << result.screen;
  }
  const std::string fake = sb.MakeDir("env");
  sb.WriteFile("env/unzip", "#!/bin/sh\necho \"[$LC_ALL|${LANG-unset}|${LANGUAGE-unset}|${LC_CTYPE-unset}|${LC_MESSAGES-unset}]\"\nexit 99\n");
  chmod((fake + "/unzip").c_str(), 0755);
  const harness::RunResult seen = Test({"-T", "UTF8.ZIP"}, {{"PATH", fake + ":/usr/bin:/bin"}, {"LANG", "C"}, {"LC_CTYPE", "POSIX"}, {"LC_MESSAGES", "C"}, {"LANGUAGE", "de"}});
  EXPECT_EQ(seen.exitCode, 8);
  EXPECT_EQ(seen.Lines().back(), "Cannot test: unzip ended abnormally (code 99): unzip: [C.UTF-8|unset|unset|unset|unset]");
}

// A verdict of "cannot test" carries unzip's first message, its indented continuation joined to it,
// with no byte of it driving the terminal.
TEST_F(Pkunzip, CannotTestNamesUnzipsReasonVisibly) {
  SoundZip("PLAIN.ZIP");
  sb.WriteFile("C/ARC/STUB.ZIP", "stub" + zipfiles::Bytes(arc + "/PLAIN.ZIP"));
  const std::string fake = sb.MakeDir("warn");
  sb.WriteFile("warn/unzip", "#!/bin/sh\nprintf '%s\\n' 'X\033[2J.TXT:  mismatching \"local\" filename (Y.TXT),' '  continuing with \"central\" filename version'\nexit 1\n");
  chmod((fake + "/unzip").c_str(), 0755);
  const harness::RunResult result = Test({"-T", "STUB.ZIP"}, {{"PATH", fake + ":/usr/bin:/bin"}});
  EXPECT_EQ(result.exitCode, 8);
  EXPECT_EQ(result.Lines().back(),
            "Cannot test: unzip's verdict is not understood (code 1): unzip: X^[[2J.TXT: mismatching \"local\" filename "
            "(Y.TXT), continuing with \"central\" filename version");
}

// An unzip that never ends is stopped at the time limit (MORVANE_TEST_SECONDS sets its base): "cannot
// test", never a fault, and pkunzip ends normally.
TEST_F(Pkunzip, UnzipThatNeverEndsIsStoppedAtTheTimeLimit) {
  SoundZip("PLAIN.ZIP");
  sb.WriteFile("C/ARC/STUB.ZIP", "stub" + zipfiles::Bytes(arc + "/PLAIN.ZIP"));
  const std::string fake = sb.MakeDir("spin");
  sb.WriteFile("spin/unzip", "#!/bin/sh\nwhile :; do :; done\n");
  chmod((fake + "/unzip").c_str(), 0755);
  const harness::RunResult result =
      Test({"-T", "STUB.ZIP"}, {{"PATH", fake + ":/usr/bin:/bin"}, {"MORVANE_TEST_SECONDS", "1"}});
  EXPECT_EQ(result.exitCode, 8) << result.screen;
  EXPECT_EQ(result.Lines().back(), "Cannot test: unzip did not end within its time limit");
}

}  // namespace
