// Drives, path resolution, the path-text routines and the DOS wildcard.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>

#include "drive_fixture.h"

namespace {

// ---- Wildcards ------------------------------------------------------------------------------------

struct WildcardCase {
  const char* pattern;
  const char* name;
  bool matches;
};

TEST(Wildcard, MatchesNameAndExtensionSeparately) {
  const WildcardCase cases[] = {
      {"*.*", "README", true},          // *.* matches every name, with or without a dot
      {"*.*", "a.b.c.zip", true},
      {"*.*", ".profile", true},
      {"*.*", ".", true},
      {"*.*", "..", true},
      {"*", "README", true},
      {"*", "NOTES.TXT", false},        // "*" alone is "*." on DOS: no extension
      {"*.", "README", true},
      {"X.*", "X", true},               // X.* matches X and X.anything
      {"X.*", "x.zip", true},
      {"X.*", "XY.ZIP", false},
      {"*.ZIP", "a.b.zip", true},        // the extension is what follows the last dot
      {"*.ZIP", "archive.zip.bak", false},
      {"*.ZIP", "a-very-long-archive-name.zip", true},
      {"*.ZIP", "ZIP", false},
      {"*.ZIP", ".", false},
      {"A*.ZIP", "alpha.zip", true},
      {"A*.ZIP", "A.ZIP", true},
      {"A*.ZIP", "an.old.one.ZIP", true},
      {"A*.ZIP", "beta.zip", false},
      {"A?.ZIP", "A.ZIP", true},         // "?" at the end of a part matches nothing as well
      {"A?.ZIP", "AB.ZIP", true},
      {"A?.ZIP", "ABC.ZIP", false},
      {"A?C.ZIP", "AC.ZIP", false},      // ... but only at the end
      {"FILE.Z?P", "file.zp", false},    // a "?" inside a part needs its character
      {"FILE.Z?P", "FILE.ZIP", true},
      {"*.?", "a.b", true},
      {"*.?", "a", true},
      {"*.??", "a.bcd", false},
      {"readme.TXT", "README.txt", true}, // ASCII case is ignored
      {"*A*B*", "xxAyyBzz", true},
      {"*A*B*", "xxByyAzz", false},
  };
  for (const WildcardCase& c : cases)
    EXPECT_EQ(dos::WildcardMatch(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
}

// ---- Path text ------------------------------------------------------------------------------------

TEST(PathText, DirectoryNameAndExtensionParts) {
  struct Case {
    const char* path;
    const char* directory;
    const char* name;
    const char* extension;
  };
  const Case cases[] = {
      {"C:\\ARC\\A*", "C:\\ARC", "A*", ""},
      {"\\ARC\\A*", "\\ARC", "A*", ""},
      {"C:\\A*", "C:\\", "A*", ""},
      {"\\A*", "\\", "A*", ""},
      {"C:A*", "C:", "A*", ""},
      {"A*", "", "A*", ""},
      {"D:\\X.Y\\NAME.zip", "D:\\X.Y", "NAME.zip", "ZIP"},
      {"D:\\X.Y\\NAME", "D:\\X.Y", "NAME", ""},
      {"a.b.lzh", "", "a.b.lzh", "LZH"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos::DirectoryPart(c.path), c.directory) << c.path;
    EXPECT_EQ(dos::NamePart(c.path), c.name) << c.path;
    EXPECT_EQ(dos::ExtensionOf(c.path), c.extension) << c.path;
  }
}

TEST(PathText, ForceExtensionReplacesTheLastExtensionOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"FOO", "FOO.ZIP"},         {"a.", "a.ZIP"},
      {"old.arc", "old.ZIP"},     {"a.b.lzh", "a.b.ZIP"},
      {"C:\\X.D\\NAME", "C:\\X.D\\NAME.ZIP"},  // a dot in the directory is not the extension
      {"C:\\X\\*.*", "C:\\X\\*.ZIP"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(dos::ForceExtension(name, "ZIP"), expected);
}

TEST(PathText, QuoteArgLeavesPlainNamesAlone) {
  EXPECT_EQ(dos::QuoteArg("C:\\ARC\\A.ZIP"), "C:\\ARC\\A.ZIP");
  EXPECT_EQ(dos::QuoteArg("my file.zip"), "\"my file.zip\"");
  EXPECT_EQ(dos::QuoteArg("a>b"), "\"a>b\"");
  EXPECT_EQ(dos::QuoteArg("say \"hi\""), "\"say \"\"hi\"\"\"");
  // Whatever a name holds, splitting its quoted form gives the name back as one word.
  for (const char* name : {"a b", "x\"y", "<in", "out>", "p|q", "tab\there", "plain", "\"\""}) {
    const std::vector<std::string> words = dos::SplitArgs("prog " + dos::QuoteArg(name) + " tail");
    ASSERT_EQ(words.size(), 3u) << name;
    EXPECT_EQ(words[1], name);
  }
}

TEST(PathText, SplitLineKeepsPositionsAndQuotedFlag) {
  const std::string line = "copy  \"a b\"+c  > nul";
  const std::vector<dos::LineToken> tokens = dos::SplitLine(line);
  ASSERT_EQ(tokens.size(), 4u);
  EXPECT_EQ(tokens[1].text, "a b+c");
  EXPECT_TRUE(tokens[1].quoted);
  EXPECT_EQ(line.substr(tokens[1].begin, tokens[1].end - tokens[1].begin), "\"a b\"+c");
  EXPECT_EQ(tokens[2].text, ">");
  EXPECT_FALSE(tokens[2].quoted);
  EXPECT_EQ(tokens[3].text, "nul");
}

// ---- Drives and resolution ------------------------------------------------------------------------

TEST_F(DriveTest, TwoDrivesEachWithItsOwnCurrentDirectory) {
  box_.MakeDir("C/WORK/SUB");
  box_.MakeDir("D/ARC");
  EXPECT_EQ(dos::CurrentDrive(), 'C');
  EXPECT_EQ(dos::CurrentDir(), "C:\\");
  EXPECT_EQ(dos::ChangeDir("\\WORK"), 0);
  EXPECT_EQ(dos::ChangeDir("D:\\ARC"), 0);  // selects D: and changes its directory
  EXPECT_EQ(dos::CurrentDrive(), 'D');
  EXPECT_EQ(dos::CurrentDirOf('C'), "C:\\WORK");
  EXPECT_EQ(dos::CurrentDir(), "D:\\ARC");
  EXPECT_EQ(dos::HostPath("C:SUB"), c_ + "/WORK/SUB");  // relative to C's current directory
  EXPECT_EQ(dos::HostPath("x.zip"), d_ + "/ARC/x.zip");
  EXPECT_EQ(dos::FullPathName("C:SUB\\A.ZIP"), "C:\\WORK\\SUB\\A.ZIP");
  EXPECT_EQ(dos::FullPathName("\\TOP"), "D:\\TOP");
  EXPECT_EQ(dos::FullPathName("A.ZIP"), "D:\\ARC\\A.ZIP");
  EXPECT_EQ(dos::FullPathName("E:\\X"), "E:\\X");
  // The host working directory follows, so children start in the DOS current directory.
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(cwd), d_ + "/ARC");
  EXPECT_TRUE(dos::SelectDrive('c'));
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(cwd), c_ + "/WORK");
  EXPECT_FALSE(dos::SelectDrive('Q'));
  EXPECT_EQ(dos::ChangeDir("Q:\\"), dos::kInvalidDrive);
  EXPECT_EQ(dos::ChangeDir("\\NOWHERE"), dos::kPathNotFound);
  EXPECT_EQ(dos::CurrentDir(), "C:\\WORK");
}

TEST_F(DriveTest, ResolutionMatchesCaseOnlyWhenTheExactNameIsAbsent) {
  box_.WriteFile("C/Archives/Old.ZIP", "x");
  box_.WriteFile("C/Archives/new.zip", "y");
  box_.WriteFile("C/Archives/NEW.ZIP", "z");
  const struct {
    const char* dos;
    std::string host;
  } cases[] = {
      {"C:\\ARCHIVES\\OLD.ZIP", c_ + "/Archives/Old.ZIP"},
      {"c:/archives/old.zip", c_ + "/Archives/Old.ZIP"},       // "/" is a separator too
      {"\\Archives\\NEW.ZIP", c_ + "/Archives/NEW.ZIP"},        // the exact name wins
      {"\\Archives\\new.zip", c_ + "/Archives/new.zip"},
      {"\\ARCHIVES\\New.Zip", c_ + "/Archives/NEW.ZIP"},        // else the first in byte order
      {"\\ARCHIVES\\Missing.Zip", c_ + "/Archives/Missing.Zip"}, // missing: as written
      {"\\NoDir\\Sub\\F", c_ + "/NoDir/Sub/F"},
      {"\\ARCHIVES\\.\\..\\..\\..\\ARCHIVES", c_ + "/Archives"}, // ".." stops at the root
      {"..", c_},
      {"D:..\\..\\X", d_ + "/X"},
  };
  for (const auto& c : cases) EXPECT_EQ(dos::HostPath(c.dos), c.host) << c.dos;
  EXPECT_EQ(dos::HostPath("Q:\\X"), std::nullopt);
}

TEST_F(DriveTest, HostPathsOutsideEveryDriveGoThroughZ) {
  EXPECT_TRUE(dos::DriveExists('Z'));
  EXPECT_EQ(dos::DriveRoot('Z'), "/");
  EXPECT_EQ(dos::DosPathOfHost(box_.Root()), "Z:" + dos::NormalizeSlashes(box_.Root()));
  EXPECT_EQ(dos::DosPathOfHost(c_ + "/A/B.ZIP"), "C:\\A\\B.ZIP");  // the longest root wins
  EXPECT_EQ(dos::DosPathOfHost(d_), "D:\\");
  EXPECT_EQ(dos::HostPath("Z:\\usr\\BIN"), "/usr/bin");
  // With Z: taken, the highest free letter maps the host root.
  ASSERT_TRUE(MapDrives("C=" + c_ + ";Z=" + d_, c_));
  EXPECT_EQ(dos::DriveRoot('Y'), "/");
  EXPECT_EQ(dos::DriveRoot('Z'), d_);
  // A map that names / itself needs no extra drive.
  ASSERT_TRUE(MapDrives("C=/", c_));
  EXPECT_FALSE(dos::DriveExists('Z'));
  EXPECT_EQ(dos::CurrentDir(), dos::DosPathOfHost(c_));
}

// A path the user gives is a Linux path only when it begins with "/", its first component exists in
// the host's "/" and not in the current drive's root; every DOS path that names something there
// keeps its DOS meaning, and the drive added for "/" holds no path of the user's but its own.
TEST_F(DriveTest, UserPathsAreReadAsLinuxPathsOnlyWhereTheDosReadingFindsNothing) {
  box_.MakeDir("C/ARC");
  box_.MakeDir("D/X");
  box_.WriteFile("outside/F.TXT", "");
  struct Row {
    std::string path;
    std::optional<std::string> dos;
  };
  const std::vector<Row> rows = {
      {c_ + "/ARC/A*", "C:\\ARC\\A*"},
      {c_ + "/ARC/NEW/A*", "C:\\ARC\\NEW\\A*"},   // a folder that does not exist yet
      {c_, "C:\\"},
      {d_ + "/X/Y.TXT", "D:\\X\\Y.TXT"},
      {c_ + "/ARC/../ARC/A*", "C:\\ARC\\A*"},
      {"/ARC/A*", "\\ARC\\A*"},                      // no /ARC on the host: DOS, as always
      {"/", "\\"},
      {"/*", "\\*"},
      {"\\ARC\\A*", "\\ARC\\A*"},
      {"ARC/A*", "ARC\\A*"},
      {"C:/ARC/A*", "C:\\ARC\\A*"},
      {"-x", "-x"},
      {box_.Path("outside/F.TXT"), std::nullopt},          // only the drive added for "/" holds it
      {"/usr/bin", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(dos::DosPathOfUserPath(row.path), row.dos) << row.path;

  // Once C:'s root holds a folder named (in any case) like the first folder of the host path, the
  // path is that DOS path on C:, as it was before Linux paths were read.
  const std::string hostTop = box_.Root().substr(1, box_.Root().find('/', 1) - 1);
  box_.MakeDir("C/" + dos::UpperCase(hostTop));
  EXPECT_EQ(dos::DosPathOfUserPath(c_ + "/ARC/A*"), dos::NormalizeSlashes(c_ + "/ARC/A*"));
  EXPECT_EQ(dos::DosPathOfUserPath("/" + hostTop + "/x/*"), "\\" + hostTop + "\\x\\*");
  EXPECT_FALSE(dos::ReadsAsHostPath(box_.Path("outside/F.TXT")));

  const std::string line = dos::OutsideDrivesLine(box_.Path("outside/F.TXT"));
  EXPECT_EQ(line.rfind(box_.Path("outside/F.TXT") + " lies outside the mapped drives (C=" + c_ + ";D=" + d_ +
                           ";Z=/ (added for /))", 0),
            0u)
      << line;
  EXPECT_NE(line.find("Z:" + dos::NormalizeSlashes(box_.Path("outside/F.TXT"))), std::string::npos) << line;
}

TEST_F(DriveTest, UserPathsWhereTheCurrentDriveIsTheHostRoot) {
  box_.MakeDir("D/X");
  box_.MakeDir("C/TEXT");
  // C: is "/": both readings name the same place; the path is named by the drive that holds it most
  // closely.
  ASSERT_TRUE(MapDrives("C=/;D=" + d_, c_));
  EXPECT_EQ(dos::DosPathOfUserPath(d_ + "/X"), "D:\\X");
  EXPECT_EQ(dos::DosPathOfUserPath("/usr/bin"), "C:\\usr\\bin");
  // Started outside every mapped drive (a user in ~ typing a path into the drives), the current drive
  // is the one added for "/": a path inside a mapped drive is named by that drive, so its work files go
  // to that drive's root; other paths keep the drive added for "/".
  ASSERT_TRUE(MapDrives("C=" + c_, box_.Root()));
  EXPECT_EQ(dos::CurrentDrive(), 'Z');
  EXPECT_EQ(dos::DosPathOfUserPath(c_ + "/TEXT/*"), "C:\\TEXT\\*");
  EXPECT_EQ(dos::DosPathOfUserPath(box_.Root()), "Z:" + dos::NormalizeSlashes(box_.Root()));
}

// COMSPEC as a Linux path is the DOS path of that file, through the drive added for "/" too: the
// programs and their command processor often lie only under it.
TEST_F(DriveTest, ComSpecGivenAsALinuxPathIsItsDosPath) {
  box_.WriteFile("C/BIN/command", "");
  setenv("COMSPEC", (c_ + "/BIN/command").c_str(), 1);
  EXPECT_EQ(dos::GetEnv("COMSPEC"), "C:\\BIN\\command");
  setenv("COMSPEC", "/usr/bin/env", 1);
  EXPECT_EQ(dos::GetEnv("COMSPEC"), "Z:\\usr\\bin\\env");
  setenv("COMSPEC", "C:\\BIN\\COMMAND.COM", 1);
  EXPECT_EQ(dos::GetEnv("COMSPEC"), "C:\\BIN\\COMMAND.COM");
  unsetenv("COMSPEC");
}

TEST_F(DriveTest, TheCurrentDriveIsTheOneOfTheWorkingDirectory) {
  box_.MakeDir("D/Deep/Er");
  ASSERT_TRUE(MapDrives(box_.DrivesValue(), d_ + "/Deep/Er"));
  EXPECT_EQ(dos::CurrentDir(), "D:\\Deep\\Er");
  EXPECT_EQ(dos::CurrentDirOf('C'), "C:\\");
  // Unset or empty: C: is the host root.
  ASSERT_TRUE(MapDrives("", d_));
  EXPECT_EQ(dos::DriveRoot('C'), "/");
  EXPECT_EQ(dos::CurrentDir(), "C:" + dos::NormalizeSlashes(d_));
}

TEST_F(DriveTest, AMapThatCannotBeUsedIsRefused) {
  for (const std::string& bad : {"C" + c_, "1=" + c_, "C=" + c_ + "/missing", "C=" + c_ + ";c=" + d_, std::string("CD=/")})
    EXPECT_FALSE(MapDrives(bad, c_)) << bad;
}

TEST_F(DriveTest, MakeAndRemoveDirectories) {
  EXPECT_EQ(dos::MakeDir("\\NEW"), 0);
  EXPECT_EQ(dos::MakeDir("\\new"), dos::kAccessDenied);       // exists (without regard to case)
  EXPECT_EQ(dos::MakeDir("\\NONE\\SUB"), dos::kPathNotFound);  // parent missing
  box_.WriteFile("C/NEW/file", "x");
  EXPECT_EQ(dos::RemoveDir("\\NEW"), dos::kAccessDenied);      // not empty
  EXPECT_EQ(dos::ChangeDir("\\NEW"), 0);
  EXPECT_EQ(dos::MakeDir("INNER"), 0);
  EXPECT_TRUE(box_.Exists("C/NEW/INNER"));
  EXPECT_EQ(dos::ChangeDir("INNER"), 0);
  EXPECT_EQ(dos::RemoveDir("C:\\NEW\\INNER"), dos::kAccessDenied);  // a current directory
  EXPECT_EQ(dos::ChangeDir(".."), 0);
  EXPECT_EQ(dos::RemoveDir("inner"), 0);
  EXPECT_EQ(dos::RemoveDir("inner"), dos::kPathNotFound);
}

// ---- Environment and command line ---------------------------------------------------------------

TEST_F(DriveTest, EnvironmentVersionAndCommandLine) {
  const char* path = std::getenv("PATH");
  const std::string savedPath = path ? path : "";
  setenv("MorVane_Mixed", "Value Kept", 1);
  EXPECT_EQ(dos::GetEnv("MORVANE_MIXED"), "Value Kept");  // the name without regard to case
  EXPECT_EQ(dos::GetEnv("morvane_mixed"), "Value Kept");
  EXPECT_EQ(dos::GetEnv("MORVANE_NONE"), "");
  EXPECT_FALSE(dos::EnvExists("MORVANE_NONE"));
  unsetenv("MorVane_Mixed");
  // PATH: each host entry as a DOS path on its drive; a relative entry has no DOS meaning.
  box_.MakeDir("D/BIN");
  setenv("PATH", (d_ + "/BIN:relative:/usr/bin").c_str(), 1);
  EXPECT_EQ(dos::GetEnv("Path"), "D:\\BIN;Z:\\usr\\bin");
  setenv("PATH", savedPath.c_str(), 1);
  setenv("COMSPEC", "C:\\DOS\\COMMAND.COM", 1);
  EXPECT_EQ(dos::GetEnv("comspec"), "C:\\DOS\\COMMAND.COM");
  unsetenv("COMSPEC");

  const struct {
    const char* value;  // nullptr: unset
    int version;
  } versions[] = {{nullptr, 0x0500}, {"2.11", 0x020B}, {"3", 0x0300}, {"6.22", 0x0616}, {"x", 0x0500}};
  for (const auto& v : versions) {
    if (v.value) setenv("MORVANE_DOS_VERSION", v.value, 1);
    else unsetenv("MORVANE_DOS_VERSION");
    EXPECT_EQ(dos::DosVersion(), v.version) << (v.value ? v.value : "(unset)");
  }
  unsetenv("MORVANE_DOS_VERSION");

  // Each argument is one word, blanks included; an empty one is dropped.
  char program[] = "prog", mask[] = "*.ZIP", empty[] = "", words[] = "two words";
  char* argv[] = {program, mask, empty, words, nullptr};
  dos::InitCommandLine(4, argv);
  EXPECT_EQ(dos::ParamCount(), 2);
  EXPECT_EQ(dos::ParamStr(1), "*.ZIP");
  EXPECT_EQ(dos::ParamStr(2), "two words");
  EXPECT_EQ(dos::ParamStr(3), "");
  EXPECT_EQ(dos::ParamStr(0), dos::DosPathOfHost(dos::ProgramHostPath()));
  EXPECT_EQ(dos::ParamStr(0).substr(0, 3), "Z:\\");
}

TEST(NulDevice, AnyCaseExtensionColonOrDirectory) {
  for (const char* name : {"NUL", "nul", "Nul.txt", "NUL:", "C:\\X\\nul", "\\NUL.$$$"})
    EXPECT_TRUE(dos::IsNulDevice(name)) << name;
  for (const char* name : {"NULL", "ANUL", "C:\\NUL\\X", ""}) EXPECT_FALSE(dos::IsNulDevice(name)) << name;
}

}  // namespace
