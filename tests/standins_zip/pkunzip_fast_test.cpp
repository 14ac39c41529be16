// pkunzip's two paths: its own test over zlib, which may only prove an archive sound, and unzip, which
// gives every other verdict (a fault only where the second reader cannot read every member either). A
// stand-in unzip that always answers "nothing to test" (11) shows which path spoke: 0 with it on PATH
// is the in-process proof, 11 is a hand-over. With the real unzip the verdicts are the ones the
// archive deserves.
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "zip_files.h"

namespace {

constexpr int kHandedOver = 11;  // the stand-in unzip's answer

// ---- Archives made by hand ------------------------------------------------------------------------

uint32_t Crc32(const std::string& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : data) {
    crc ^= c;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void Put(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xFF);
}

// How a hand-made member's data descriptor is written.
enum class Descriptor { None, Signed32, Unsigned32, Signed64, Unsigned64 };

// Two stored members, with bytes in front (offsets counting them or not) and a gap after each member;
// with zip64, every size and the directory's place in ZIP64 records (descriptors then need 8-byte
// sizes).
std::string HandZip(Descriptor form, const std::string& prefix = "", bool offsetsCountPrefix = false,
                    size_t gap = 0, bool zip64 = false) {
  const std::vector<std::pair<std::string, std::string>> members = {
      {"A.TXT", [] { std::string s; for (int i = 0; i < 20; ++i) s += "hello there\r\n"; return s; }()},
      {"B.TXT", "second one\r\n"}};
  const bool deferred = form != Descriptor::None;
  const bool wide = form == Descriptor::Signed64 || form == Descriptor::Unsigned64;
  const uint16_t version = wide || zip64 ? 45 : 20, flags = deferred ? 8 : 0;
  const uint32_t allOnes = 0xFFFFFFFFu;
  const size_t base = offsetsCountPrefix ? 0 : prefix.size();
  std::string out = prefix, central;
  for (const auto& [name, data] : members) {
    const uint32_t crc = Crc32(data);
    const uint64_t offset = out.size() - base, size = data.size(), known = deferred ? 0 : size;
    std::string localExtra, centralExtra;
    if (zip64) {
      Put(localExtra, 1, 2); Put(localExtra, 16, 2); Put(localExtra, known, 8); Put(localExtra, known, 8);
      Put(centralExtra, 1, 2); Put(centralExtra, 16, 2); Put(centralExtra, size, 8); Put(centralExtra, size, 8);
    }
    Put(out, 0x04034b50, 4); Put(out, version, 2); Put(out, flags, 2); Put(out, 0, 2);
    Put(out, 0, 2); Put(out, 0x21, 2);
    Put(out, deferred ? 0 : crc, 4); Put(out, zip64 ? allOnes : known, 4); Put(out, zip64 ? allOnes : known, 4);
    Put(out, name.size(), 2); Put(out, localExtra.size(), 2);
    out += name + localExtra + data;
    if (form == Descriptor::Signed32 || form == Descriptor::Signed64) Put(out, 0x08074b50, 4);
    if (deferred) {
      Put(out, crc, 4);
      Put(out, size, wide ? 8 : 4);
      Put(out, size, wide ? 8 : 4);
    }
    out += std::string(gap, '\0');
    Put(central, 0x02014b50, 4); Put(central, 20, 2); Put(central, version, 2); Put(central, flags, 2);
    Put(central, 0, 2); Put(central, 0, 2); Put(central, 0x21, 2);
    Put(central, crc, 4); Put(central, zip64 ? allOnes : size, 4); Put(central, zip64 ? allOnes : size, 4);
    Put(central, name.size(), 2); Put(central, centralExtra.size(), 2); Put(central, 0, 2); Put(central, 0, 2);
    Put(central, 0, 2); Put(central, 0, 4); Put(central, offset, 4);
    central += name + centralExtra;
  }
  const uint64_t centralOffset = out.size() - base, count = members.size();
  out += central;
  if (zip64) {
    const uint64_t recordOffset = out.size() - base;
    Put(out, 0x06064b50, 4); Put(out, 44, 8); Put(out, 45, 2); Put(out, 45, 2); Put(out, 0, 4); Put(out, 0, 4);
    Put(out, count, 8); Put(out, count, 8); Put(out, central.size(), 8); Put(out, centralOffset, 8);
    Put(out, 0x07064b50, 4); Put(out, 0, 4); Put(out, recordOffset, 8); Put(out, 1, 4);
  }
  Put(out, 0x06054b50, 4); Put(out, 0, 2); Put(out, 0, 2); Put(out, zip64 ? 0xFFFF : count, 2);
  Put(out, zip64 ? 0xFFFF : count, 2); Put(out, zip64 ? allOnes : central.size(), 4);
  Put(out, zip64 ? allOnes : centralOffset, 4); Put(out, 0, 2);
  return out;
}

// One stored member whose local and central records may give different names and extra fields.
std::string NamedZip(const std::string& localName, const std::string& centralName, const std::string& localExtra = "",
                     const std::string& centralExtra = "", uint16_t flags = 0) {
  const std::string data = "named member\r\n";
  std::string out, central;
  Put(out, 0x04034b50, 4); Put(out, 20, 2); Put(out, flags, 2); Put(out, 0, 2); Put(out, 0, 2); Put(out, 0x21, 2);
  Put(out, Crc32(data), 4); Put(out, data.size(), 4); Put(out, data.size(), 4);
  Put(out, localName.size(), 2); Put(out, localExtra.size(), 2);
  out += localName + localExtra + data;
  Put(central, 0x02014b50, 4); Put(central, 20, 2); Put(central, 20, 2); Put(central, flags, 2); Put(central, 0, 2);
  Put(central, 0, 2); Put(central, 0x21, 2); Put(central, Crc32(data), 4); Put(central, data.size(), 4);
  Put(central, data.size(), 4); Put(central, centralName.size(), 2); Put(central, centralExtra.size(), 2);
  Put(central, 0, 2); Put(central, 0, 2); Put(central, 0, 2); Put(central, 0, 4); Put(central, 0, 4);
  central += centralName + centralExtra;
  const size_t centralOffset = out.size();
  out += central;
  Put(out, 0x06054b50, 4); Put(out, 0, 2); Put(out, 0, 2); Put(out, 1, 2); Put(out, 1, 2);
  Put(out, central.size(), 4); Put(out, centralOffset, 4); Put(out, 0, 2);
  return out;
}

// An Info-ZIP Unicode Path extra field: version 1, the CRC-32 of the header's name, the UTF-8 name.
std::string UnicodePath(const std::string& headerName, const std::string& utf8Name, uint8_t version = 1) {
  std::string field, block;
  block += char(version);
  Put(block, Crc32(headerName), 4);
  block += utf8Name;
  Put(field, 0x7075, 2);
  Put(field, block.size(), 2);
  return field + block;
}

uint16_t Get16(const std::string& bytes, size_t at) {
  return uint16_t((unsigned char)bytes[at] | ((unsigned char)bytes[at + 1] << 8));
}

// Where the first member's data begins.
size_t FirstData(const std::string& bytes) { return 30 + Get16(bytes, 26) + Get16(bytes, 28); }

// A text of the size that deflates well but not to nothing.
std::string Text(size_t size) {
  std::string text;
  text.reserve(size);
  uint32_t x = 2463534242u;
  while (text.size() < size) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    text += "word" + std::to_string(x % 1000) + ((x >> 10) % 8 == 0 ? "\r\n" : " ");
  }
  text.resize(size);
  return text;
}

class PkunzipPaths : public ::testing::Test {
 protected:
  harness::Sandbox sb;
  std::string c = sb.Drive('C');
  std::string bin = sb.Install("C/BIN", {"pkunzip"});
  std::string arc = sb.MakeDir("C/ARC");
  std::string src = sb.MakeDir("src");
  std::string fake = FakeUnzip("fake", "echo 'fake unzip'\nexit 11\n");

  void SetUp() override {
    if (access("/usr/bin/zip", X_OK) != 0 || access("/usr/bin/unzip", X_OK) != 0)
      GTEST_SKIP() << "zip or unzip is not installed";
    sb.WriteFile("src/TEXT.TXT", Text(30000));
    sb.WriteFile("src/NOISE.BIN", [] { std::string s; uint32_t x = 7; for (int i = 0; i < 5000; ++i) { x = x * 1103515245u + 12345u; s += char(x >> 23); } return s; }());
  }

  // A stand-in unzip in its own folder: a shell script with the body; returns the folder.
  std::string FakeUnzip(const std::string& folder, const std::string& body) {
    const std::string dir = sb.MakeDir(folder);
    sb.WriteFile(folder + "/unzip", "#!/bin/sh\n" + body);
    chmod((dir + "/unzip").c_str(), 0755);
    return dir;
  }

  // pkunzip -T over C:\ARC\name, with the real unzip or the stand-in folder first on PATH.
  harness::RunResult Test(const std::string& name, const std::string& unzipDir = "") {
    harness::RunOptions options;
    options.program = bin + "/pkunzip";
    options.args = {"-T", name};
    options.cwd = arc;
    if (!unzipDir.empty()) options.env = {{"PATH", unzipDir + ":/usr/bin:/bin"}};
    return harness::Run(options);
  }

  // Runs zip in src with the arguments (a shell command line after "zip -q -X").
  void Zip(const std::string& arguments) {
    std::string output;
    ASSERT_EQ(harness::Shell("cd '" + src + "' && /usr/bin/zip -q -X " + arguments, &output), 0) << arguments << "\n" << output;
  }

  // The exit code of the real unzip over a host file.
  int Unzip(const std::string& hostPath) { return harness::Shell("/usr/bin/unzip -tqq '" + hostPath + "' >/dev/null 2>&1"); }
};

// ---- Archives the in-process test proves sound ----------------------------------------------------

TEST_F(PkunzipPaths, PlainArchivesAreProvenSoundInProcess) {
  Zip("'" + arc + "/DEFLATE.ZIP' TEXT.TXT NOISE.BIN");
  Zip("-0 '" + arc + "/STORED.ZIP' TEXT.TXT NOISE.BIN");
  Zip("-fz '" + arc + "/ZIP64.ZIP' TEXT.TXT NOISE.BIN");
  Zip("-fd '" + arc + "/DESCR.ZIP' TEXT.TXT NOISE.BIN");
  // Written to a pipe, zip cannot seek back: every member gets a data descriptor.
  Zip("- TEXT.TXT NOISE.BIN | cat > '" + arc + "/STREAMED.ZIP'");
  Zip("- - < TEXT.TXT | cat > '" + arc + "/STDIN.ZIP'");
  sb.WriteFile("src/tree/EMPTY.TXT", "");
  sb.WriteFile("src/tree/SUB/INNER.TXT", "inner\r\n");
  Zip("-r '" + arc + "/TREE.ZIP' tree");
  zipfiles::MakeZip(arc + "/LIBZIP.ZIP", {{"ONE.TXT", Text(4000)}, {"TWO.TXT", ""}});
  const std::map<std::string, Descriptor> hand = {{"HANDS32.ZIP", Descriptor::Signed32},
                                                  {"HANDU32.ZIP", Descriptor::Unsigned32},
                                                  {"HANDS64.ZIP", Descriptor::Signed64},
                                                  {"HANDU64.ZIP", Descriptor::Unsigned64},
                                                  {"HANDNONE.ZIP", Descriptor::None}};
  for (const auto& [name, form] : hand) sb.WriteFile("C/ARC/" + name, HandZip(form));
  sb.WriteFile("C/ARC/HAND64.ZIP", HandZip(Descriptor::None, "", false, 0, true));
  sb.WriteFile("C/ARC/HAND64S.ZIP", HandZip(Descriptor::Signed64, "", false, 0, true));
  sb.WriteFile("C/ARC/HAND64U.ZIP", HandZip(Descriptor::Unsigned64, "", false, 0, true));

  // The archives are what their names say.
  for (const char* name : {"DESCR.ZIP", "STREAMED.ZIP", "STDIN.ZIP", "HAND64S.ZIP"})
    EXPECT_TRUE(Get16(zipfiles::Bytes(arc + "/" + name), 6) & 8) << name << ": no data descriptor";
  for (const char* name : {"ZIP64.ZIP", "HAND64.ZIP", "HAND64U.ZIP"})
    EXPECT_NE(zipfiles::Bytes(arc + "/" + name).find(std::string("PK\x06\x06", 4)), std::string::npos)
        << name << ": no ZIP64 end record";

  for (const std::string& name : sb.List("C/ARC")) {
    const harness::RunResult proven = Test(name, fake);
    EXPECT_EQ(proven.exitCode, 0) << name << "\n" << proven.screen;
    EXPECT_EQ(proven.Lines(), (std::vector<std::string>{"Testing: " + name, "OK"})) << name;
    EXPECT_EQ(Unzip(arc + "/" + name), 0) << name;
    EXPECT_EQ(Test(name).exitCode, 0) << name;
  }
}

// A large member is read piece by piece: the in-process test needs no more memory for 8 MB members
// than for a small archive, and a flipped byte at the end of one is still found (by unzip).
TEST_F(PkunzipPaths, LargeMembersStream) {
  if (access("/usr/bin/time", X_OK) != 0) GTEST_SKIP() << "/usr/bin/time is not installed";
  const std::string big = Text(8 << 20);
  sb.WriteFile("src/BIG.TXT", big);
  Zip("'" + arc + "/BIG.ZIP' BIG.TXT");
  Zip("- BIG.TXT | cat > '" + arc + "/BIGSTREAM.ZIP'");
  Zip("-0 '" + arc + "/BIGSTORE.ZIP' BIG.TXT");
  zipfiles::MakeZip(arc + "/SMALL.ZIP", {{"SMALL.TXT", "small\r\n"}});
  auto peakKb = [&](const std::string& name) {
    std::string output;
    const int code = harness::Shell("cd '" + arc + "' && PATH='" + fake + ":/usr/bin:/bin' MORVANE_DRIVES='" +
                                        sb.DrivesValue() + "' /usr/bin/time -f 'peak %M' '" + bin +
                                        "/pkunzip' -T " + name + " 2>&1",
                                    &output);
    EXPECT_EQ(code, 0) << name << "\n" << output;
    const size_t at = output.rfind("peak ");
    return at == std::string::npos ? -1L : std::stol(output.substr(at + 5));
  };
  const long small = peakKb("SMALL.ZIP");
  ASSERT_GT(small, 0);
  EXPECT_LT(peakKb("BIG.ZIP"), small + 2048);
  EXPECT_LT(peakKb("BIGSTREAM.ZIP"), small + 2048);
  EXPECT_LT(peakKb("BIGSTORE.ZIP"), small + 2048);

  std::string bytes = zipfiles::Bytes(arc + "/BIGSTORE.ZIP");
  const size_t last = bytes.rfind(big.substr(big.size() - 64));
  ASSERT_NE(last, std::string::npos);
  bytes[last + 40] ^= 0x01;
  sb.WriteFile("C/ARC/BIGFLIP.ZIP", bytes);
  EXPECT_EQ(Test("BIGFLIP.ZIP", fake).exitCode, kHandedOver);
  EXPECT_EQ(Test("BIGFLIP.ZIP").exitCode, 1);
}

// ---- Archives left to unzip -----------------------------------------------------------------------

// Bytes in front, gaps, encryption and the old methods are unzip's to judge: a self-extractor's stub
// or a banner in front of sound members is sound.
TEST_F(PkunzipPaths, EveryOtherArchiveIsUnzipsToJudge) {
  Zip("'" + arc + "/PLAIN.ZIP' TEXT.TXT NOISE.BIN");
  const std::string plain = zipfiles::Bytes(arc + "/PLAIN.ZIP");
  const std::string stub = "MZ\x90\0 self-extractor stub " + std::string(3000, 'x');
  sb.WriteFile("C/ARC/STUB.ZIP", stub + plain);
  sb.WriteFile("C/ARC/BANNER.ZIP", "Downloaded from the board\r\n" + plain);
  sb.WriteFile("C/ARC/SFX.ZIP", stub + plain);
  std::string output;
  ASSERT_EQ(harness::Shell("/usr/bin/zip -q -A '" + arc + "/SFX.ZIP'", &output), 0) << output;  // offsets count the stub
  sb.WriteFile("C/ARC/HANDSTUB.ZIP", HandZip(Descriptor::None, "MZ stub", false));
  sb.WriteFile("C/ARC/HANDSFX.ZIP", HandZip(Descriptor::Signed32, "MZ stub", true));
  sb.WriteFile("C/ARC/GAP.ZIP", HandZip(Descriptor::None, "", false, 7));
  Zip("-P secret '" + arc + "/SECRET.ZIP' TEXT.TXT");
  struct Row {
    std::string name;
    int code;
  };
  std::vector<Row> rows = {{"STUB.ZIP", 0}, {"BANNER.ZIP", 0}, {"SFX.ZIP", 0},   {"HANDSTUB.ZIP", 0},
                           {"HANDSFX.ZIP", 0}, {"GAP.ZIP", 0},  {"SECRET.ZIP", 11}};
  // The DOS archiver's own methods (shrink, reduce, implode), read in place.
  for (const char* fixture : {"zip/commons-compress_SHRUNK.ZIP", "zip/commons-compress_imploding-4Kdict-2trees.zip",
                              "zip/libarchive_test_compat_zip_implode.zip"}) {
    const std::string path = harness::Fixture(fixture);
    if (path.empty()) continue;
    std::string dosPath = "Z:" + path;
    for (char& ch : dosPath)
      if (ch == '/') ch = '\\';
    rows.push_back({dosPath, 0});
  }
  for (const Row& row : rows) {
    const harness::RunResult handedOver = Test(row.name, fake);
    EXPECT_EQ(handedOver.exitCode, kHandedOver) << row.name << "\n" << handedOver.screen;
    const harness::RunResult judged = Test(row.name);
    EXPECT_EQ(judged.exitCode, row.code) << row.name << "\n" << judged.screen;
  }
}

// Damage in any kind of archive the in-process test reads goes to unzip and keeps unzip's code.
TEST_F(PkunzipPaths, DamagedArchivesKeepUnzipsVerdict) {
  Zip("-0 '" + arc + "/STORED.ZIP' TEXT.TXT NOISE.BIN");
  Zip("-0 -fd '" + arc + "/DESCR.ZIP' TEXT.TXT NOISE.BIN");
  Zip("-0 -fz '" + arc + "/ZIP64.ZIP' TEXT.TXT NOISE.BIN");
  Zip("-0 - TEXT.TXT NOISE.BIN | cat > '" + arc + "/STREAMED.ZIP'");
  sb.WriteFile("C/ARC/HAND64.ZIP", HandZip(Descriptor::Signed64, "", false, 0, true));
  struct Damage {
    std::string what;
    std::string (*make)(const std::string& sound);
    int code;
  };
  const std::vector<Damage> damages = {
      {"flipped data byte", [](const std::string& s) { std::string b = s; b[FirstData(s) + 100] ^= 0x20; return b; }, 1},
      {"truncated", [](const std::string& s) { return s.substr(0, s.size() / 2); }, 3},
      {"end record cut", [](const std::string& s) { return s.substr(0, s.size() - 10); }, 3},
      {"member cut short", [](const std::string& s) { const size_t at = FirstData(s); return s.substr(0, at + 4) + s.substr(at + 40); }, 3},
      {"local header broken", [](const std::string& s) { std::string b = s; b[s.rfind(std::string("PK\x03\x04", 4)) + 3] ^= 0x01; return b; }, 2},
      {"local name changed", [](const std::string& s) { std::string b = s; b[s.rfind(std::string("PK\x03\x04", 4)) + 30] ^= 0x01; return b; }, 8},
  };
  for (const char* base : {"STORED.ZIP", "DESCR.ZIP", "ZIP64.ZIP", "STREAMED.ZIP", "HAND64.ZIP"}) {
    const std::string sound = zipfiles::Bytes(arc + "/" + base);
    ASSERT_EQ(Test(base, fake).exitCode, 0) << base;
    for (const Damage& damage : damages) {
      sb.WriteFile("C/ARC/BAD.ZIP", damage.make(sound));
      EXPECT_EQ(Test("BAD.ZIP", fake).exitCode, kHandedOver) << base << ": " << damage.what;
      const harness::RunResult judged = Test("BAD.ZIP");
      EXPECT_EQ(judged.exitCode, damage.code) << base << ": " << damage.what << "\n" << judged.screen;
    }
  }
}

// No change of one byte in an archive's headers, descriptors or directory makes the in-process test
// say "sound" where unzip does not.
TEST_F(PkunzipPaths, NoFlippedHeaderByteIsProvenSoundAgainstUnzip) {
  Zip("-fd '" + arc + "/DESCR.ZIP' NOISE.BIN TEXT.TXT");
  Zip("-fz '" + arc + "/ZIP64.ZIP' NOISE.BIN TEXT.TXT");
  sb.WriteFile("C/ARC/HAND64.ZIP", HandZip(Descriptor::Unsigned64, "", false, 0, true));
  // Names: a UTF-8 name (flag bit 11) and a long one, whose every byte is weighed against the other
  // record's.
  sb.WriteFile("C/ARC/NAMES.ZIP", NamedZip("gr\xc3\xbc\xc3\x9f" "e-\xe6\x97\xa5\xe6\x9c\xac.txt",
                                           "gr\xc3\xbc\xc3\x9f" "e-\xe6\x97\xa5\xe6\x9c\xac.txt", "", "", 0x0800));
  // Here the stand-in unzip only has to fail, and the quickest one does.
  const std::string quick = sb.MakeDir("quick");
  ASSERT_EQ(symlink("/bin/false", (quick + "/unzip").c_str()), 0);
  int flips = 0, proven = 0;
  for (const char* base : {"DESCR.ZIP", "ZIP64.ZIP", "HAND64.ZIP", "NAMES.ZIP"}) {
    const std::string sound = zipfiles::Bytes(arc + "/" + base);
    // The header regions: each local header with its name and extra field, each data descriptor, and
    // everything from the central directory on.
    std::vector<std::pair<size_t, size_t>> regions;
    const size_t central = sound.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(central, std::string::npos) << base;
    regions.push_back({central, sound.size()});
    for (size_t at = sound.find(std::string("PK\x03\x04", 4)); at < central;
         at = sound.find(std::string("PK\x03\x04", 4), at + 4))
      regions.push_back({at, at + 30 + Get16(sound, at + 26) + Get16(sound, at + 28)});
    for (size_t at = sound.find(std::string("PK\x07\x08", 4)); at < central;
         at = sound.find(std::string("PK\x07\x08", 4), at + 4))
      regions.push_back({at, at + 24});
    for (const auto& [begin, end] : regions) {
      for (size_t at = begin; at < end; ++at) {
        std::string bytes = sound;
        bytes[at] ^= at % 2 ? 0x01 : 0x80;
        sb.WriteFile("C/ARC/FLIP.ZIP", bytes);
        ++flips;
        if (Test("FLIP.ZIP", quick).exitCode != 0) continue;
        ++proven;
        EXPECT_EQ(Unzip(arc + "/FLIP.ZIP"), 0) << base << ": byte " << at << " flipped";
      }
    }
  }
  EXPECT_GT(flips, 600) << flips;
  EXPECT_GT(proven, 0);  // times, attributes and comments change nothing
}

// The in-process test proves nothing about names that unzip weighs: a local name that differs from the
// central one by any byte, or any Unicode Path extra field (matching or not), goes to unzip, and the
// verdict is then unzip's as it stands alone. Names that agree byte for byte, UTF-8 ones included,
// are proven sound in-process.
TEST_F(PkunzipPaths, NamesUnzipWeighsAreHandedOver) {
  const std::string utf8 = "gr\xc3\xbc\xc3\x9f" "e.txt";
  struct Row {
    std::string name, bytes;
    bool handedOver;
  };
  const std::vector<Row> rows = {
      {"SAME.ZIP", NamedZip("NAME.TXT", "NAME.TXT"), false},
      {"UTF8.ZIP", NamedZip(utf8, utf8, "", "", 0x0800), false},
      {"LOCALDIF.ZIP", NamedZip("NAME.TXT", "NAMF.TXT"), true},
      {"LOCALCAS.ZIP", NamedZip("name.txt", "NAME.TXT"), true},
      {"LOCALLEN.ZIP", NamedZip("NAME.TXT", "NAME.TX"), true},
      {"UTF8DIF.ZIP", NamedZip(utf8, "gr\xc3\xbc\xc3\x9f" "f.txt", "", "", 0x0800), true},
      {"UPATH.ZIP", NamedZip("grusse.txt", "grusse.txt", UnicodePath("grusse.txt", utf8), UnicodePath("grusse.txt", utf8)), true},
      {"UPATHC.ZIP", NamedZip("grusse.txt", "grusse.txt", "", UnicodePath("grusse.txt", utf8)), true},
      {"UPATHL.ZIP", NamedZip("grusse.txt", "grusse.txt", UnicodePath("grusse.txt", utf8), ""), true},
      {"UPATHCRC.ZIP", NamedZip("grusse.txt", "grusse.txt", "", UnicodePath("other.txt", utf8)), true},
      {"UPATHDIF.ZIP", NamedZip("grusse.txt", "grusse.txt", UnicodePath("grusse.txt", "a.txt"), UnicodePath("grusse.txt", utf8)), true},
      {"UPATHVER.ZIP", NamedZip("grusse.txt", "grusse.txt", "", UnicodePath("grusse.txt", utf8, 2)), true},
  };
  for (const Row& row : rows) {
    sb.WriteFile("C/ARC/" + row.name, row.bytes);
    const harness::RunResult fast = Test(row.name, fake);
    EXPECT_EQ(fast.exitCode, row.handedOver ? kHandedOver : 0) << row.name << "\n" << fast.screen;
    // With the real unzip: its own code 0 is 0, its warning is no certain verdict, never a fault.
    const int unzip = Unzip(arc + "/" + row.name);
    const harness::RunResult judged = Test(row.name);
    if (unzip == 0) EXPECT_EQ(judged.exitCode, 0) << row.name << "\n" << judged.screen;
    else EXPECT_TRUE(judged.exitCode == 8 || judged.exitCode == 13) << row.name << " (unzip " << unzip << ")\n" << judged.screen;
  }
}

// ---- Multi-part sets ------------------------------------------------------------------------------

// A part of a split set cannot be tested alone and is never called damaged: the last part, which
// holds the directory, damaged or not, and the first part under a ZIP name.
TEST_F(PkunzipPaths, PartsOfASplitSetCannotBeTested) {
  sb.WriteFile("src/BIG.TXT", Text(150000) + zipfiles::Bytes(src + "/NOISE.BIN"));
  Zip("-0 -s 64k '" + arc + "/SPLIT.ZIP' BIG.TXT TEXT.TXT");
  ASSERT_TRUE(sb.Exists("C/ARC/SPLIT.z01"));
  sb.WriteFile("C/ARC/FIRST.ZIP", sb.ReadFile("C/ARC/SPLIT.z01"));
  std::string last = sb.ReadFile("C/ARC/SPLIT.ZIP");
  const size_t data = last.find("word");  // the end of TEXT.TXT's data is in the last part
  ASSERT_NE(data, std::string::npos);
  last[data + 10] ^= 0x01;
  sb.WriteFile("C/ARC/LASTBAD.ZIP", last);
  for (const char* name : {"SPLIT.ZIP", "FIRST.ZIP", "LASTBAD.ZIP"}) {
    for (const std::string& unzipDir : {std::string(), fake}) {
      const harness::RunResult result = Test(name, unzipDir);
      EXPECT_EQ(result.exitCode, 11) << name << "\n" << result.screen;
      EXPECT_EQ(result.Lines().back(), "Cannot test: a part of a multi-part ZIP set (it cannot be tested alone)");
    }
  }
  // A set that fit in one part carries the split marker too, but it is a whole archive.
  Zip("-0 -s 1m '" + arc + "/WHOLE.ZIP' TEXT.TXT");
  std::string whole = sb.ReadFile("C/ARC/WHOLE.ZIP");
  ASSERT_EQ(whole.substr(0, 4), std::string("PK\x07\x08", 4));
  EXPECT_EQ(Test("WHOLE.ZIP").exitCode, 0);
  whole[whole.find("word") + 10] ^= 0x01;
  sb.WriteFile("C/ARC/WHOLE.ZIP", whole);
  EXPECT_EQ(Test("WHOLE.ZIP").exitCode, 1);
}

// ---- unzip's report -------------------------------------------------------------------------------

// unzip's warnings are told apart: only a failed CRC or damaged data is a fault; a warning or a code
// not known here is no certain verdict (8), never a fault. Each fault stands only over an archive the
// second reader cannot read either; over one whose members all read in full it is 13, kept.
TEST_F(PkunzipPaths, UnzipsReportIsReadWithCare) {
  // Both always handed over (bytes in front); in BADSTUB.ZIP a stored member's data is damaged.
  sb.WriteFile("C/ARC/STUB.ZIP", HandZip(Descriptor::None, "stub"));
  std::string bad = HandZip(Descriptor::None, "stub");
  bad[bad.find("hello there") + 2] ^= 0x01;
  sb.WriteFile("C/ARC/BADSTUB.ZIP", bad);
  struct Row {
    std::string what;
    int unzipCode;
    std::string lines;
    int code;
  };
  const std::vector<Row> rows = {
      {"bytes in front", 1, "warning [/dev/fd/3]:  4 extra bytes at beginning or within zipfile\n  (attempting to process anyway)\n", 0},
      {"a skipped member", 1, "skipping: X.TXT  unsupported compression method 14\n", 11},
      {"bytes in front and a skipped member", 1, "warning [/dev/fd/3]:  4 extra bytes at beginning or within zipfile\nskipping: X.TXT  need PK compat. v6.3 (can do v4.6)\n", 11},
      {"a warning not known here", 1, "X.TXT:  mismatching \"local\" filename (Y.TXT),\n  continuing with \"central\" filename version\n", 8},
      {"a warning of code 1 with no line", 1, "", 8},
      {"a failed CRC", 2, "X.TXT  bad CRC 1cd6758f  (should be fb23b145)\n", 1},
      {"bytes in front and a failed CRC", 2, "warning [/dev/fd/3]:  4 extra bytes at beginning or within zipfile\n  (attempting to process anyway)\nX.TXT  bad CRC 1cd6758f  (should be fb23b145)\n", 1},
      {"damaged data", 2, "  error:  invalid compressed data to inflate\n", 2},
      {"an error told only by a warning", 2, "X.TXT:  mismatching \"local\" filename (Y.TXT),\n  continuing with \"central\" filename version\n", 8},
      {"a failed CRC beside a warning", 2, "warning:  X.TXT is probably truncated\nX.TXT  bad CRC 1cd6758f  (should be fb23b145)\n", 1},
      {"a warning that unzip got over", 1, "file #1:  bad zipfile offset (local header sig):  4\n  (attempting to re-compensate)\n", 8},
      {"a skipped member beside damage", 81, "skipping: X.TXT  unsupported compression method 14\nfile #2:  bad zipfile offset (local header sig):  900\n", 2},
      {"a skipped member beside a warning", 81, "skipping: X.TXT  unsupported compression method 14\nwarning [/dev/fd/3]:  zipfile comment truncated\n", 11},
      {"an error with no line", 2, "", 8},
      {"an error with only bytes in front", 2, "warning [/dev/fd/3]:  4 extra bytes at beginning or within zipfile\n", 8},
      {"the last part of a multi-part set", 3,
       "warning [/dev/fd/3]:  zipfile claims to be last disk of a multi-part archive;\n  attempting to process anyway, assuming all parts have been concatenated\n  together in order.  Expect \"errors\" and warnings...true multi-part support\n  doesn't exist yet (coming soon).\nfile #1:  bad zipfile offset (local header sig):  4\n", 11},
      {"not a ZIP", 9, "  End-of-central-directory signature not found.\n", 3},
      {"a member cut short", 12, "", 3},
      {"unexpected end", 51, "error [/dev/fd/3]:  missing 4 bytes in zipfile\n", 51},
      {"a code not known here", 99, "", 8},
  };
  int i = 0;
  for (const Row& row : rows) {
    std::string body;
    for (size_t begin = 0; begin < row.lines.size();) {
      const size_t end = row.lines.find('\n', begin);
      std::string line = row.lines.substr(begin, end - begin);
      std::string quoted;
      for (char ch : line) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
      body += "printf '%s\\n' '" + quoted + "'\n";
      begin = end + 1;
    }
    const std::string dir = FakeUnzip("report" + std::to_string(i++), body + "exit " + std::to_string(row.unzipCode) + "\n");
    const harness::RunResult unreadable = Test("BADSTUB.ZIP", dir);
    EXPECT_EQ(unreadable.exitCode, row.code) << row.what << "\n" << unreadable.screen;
    const bool fault = row.code == 1 || row.code == 2 || row.code == 3 || row.code == 51;
    const harness::RunResult readable = Test("STUB.ZIP", dir);
    EXPECT_EQ(readable.exitCode, fault ? 13 : row.code) << row.what << "\n" << readable.screen;
    if (fault && !row.lines.empty())
      EXPECT_EQ(readable.Lines().back().rfind("Readable despite damage, kept: unzip: ", 0), 0u) << readable.screen;
  }
}

// ---- The screen -----------------------------------------------------------------------------------

// A name given on the command line reaches the screen in a visible form: no byte of it drives the
// terminal.
TEST_F(PkunzipPaths, HostileNamesShowNoControlBytes) {
  zipfiles::MakeZip(src + "/SOUND.ZIP", {{"A.TXT", "a\r\n"}});
  const std::string sound = zipfiles::Bytes(src + "/SOUND.ZIP");
  const std::vector<std::pair<std::string, std::string>> names = {
      {"\x1b]0;owned\x07.ZIP", "^[]0;owned^G.ZIP"},   // OSC, ended by BEL
      {"\x1b[2J\x1b[31mRED.ZIP", "^[[2J^[[31mRED.ZIP"},  // CSI: clear the screen, red
      {"\x9b" "2JC1.ZIP", "M-^[2JC1.ZIP"},             // the one-byte CSI
      {"\xc2\x9d" "0;t\xc2\x9cU.ZIP", "M-^]0;tM-^\\U.ZIP"},  // OSC and ST as UTF-8 C1 characters
      {"DEL\x7f.ZIP", "DEL^?.ZIP"},
      {"BELL\x07\x07.ZIP", "BELL^G^G.ZIP"},
  };
  for (const auto& [name, shown] : names) {
    sb.WriteFile("C/ARC/" + name, sound);
    const harness::RunResult result = Test(name);
    EXPECT_EQ(result.exitCode, 0) << shown;
    ASSERT_FALSE(result.Lines().empty());
    EXPECT_EQ(result.Lines()[0], "Testing: " + shown);
    for (size_t i = 0; i < result.screen.size(); ++i) {
      const unsigned char ch = (unsigned char)result.screen[i];
      EXPECT_TRUE(ch == '\n' || (ch >= 32 && ch < 127)) << shown << ": byte " << int(ch) << " on screen";
    }
  }
}

TEST_F(PkunzipPaths, HelpAndVersion) {
  const std::vector<std::string> before = sb.List("C");
  harness::RunOptions options;
  options.program = bin + "/pkunzip";
  options.cwd = arc;
  options.env = {{"MORVANE_DRIVES", "not a drive map"}};
  options.args = {"--help"};
  const harness::RunResult help = harness::Run(options);
  EXPECT_EQ(help.exitCode, 0) << help.screen;
  ASSERT_FALSE(help.Lines().empty());
  EXPECT_EQ(help.Lines()[0], "pkunzip stand-in: usage: pkunzip -T ZIPFILE   (test the ZIP file)");
  EXPECT_NE(help.screen.find("MORVANE_DRIVES"), std::string::npos);
  EXPECT_NE(help.screen.find("unzip"), std::string::npos);
  EXPECT_NE(help.screen.find("  51  unexpected end of the ZIP file"), std::string::npos);
  EXPECT_NE(help.screen.find("  12  not a ZIP file"), std::string::npos);
  EXPECT_NE(help.screen.find("  13  readable despite damage"), std::string::npos);
  EXPECT_NE(help.screen.find("MORVANE_TEST_SECONDS"), std::string::npos);
  options.args = {"--version"};
  const harness::RunResult version = harness::Run(options);
  EXPECT_EQ(version.exitCode, 0);
  ASSERT_FALSE(version.Lines().empty());
  EXPECT_EQ(version.Lines()[0], "pkunzip stand-in archive tester (MORVANE)");
  EXPECT_EQ(sb.List("C"), before);
}

}  // namespace
