// The FERRY test fixture: a sandbox with drive C (the programs in C:\\BIN, the start directory
// C:\\WORK) and drive D (the archives in D:\\IN), FERRY installed with real or scripted stand-ins,
// and helpers that make archives and read ZIP files.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

const std::string kBanner = "FERRY version 5.00 - PKZ101.EXE utility";
const std::string kDwcSkip = "DWC.EXE not on path,    skipping .DWC files";
const std::string kPakSkip = "PAK.EXE not on path,    skipping .PAK files";
const std::vector<std::string> kUsage = {
    "", "Usage follows:", "", "FERRY file", "", "Where file is desired ARC", "",
    "Example: FERRY * , FERRY A* , FERRY AB*  , SWEEP FERRY * , etc..."};

inline std::string Upper(std::string text) {
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

inline std::string Slurp(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The lines of a text, sorted (CR LF line ends keep their CR).
inline std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The members of a ZIP file, by upper-cased name; empty when it cannot be read.
inline std::map<std::string, std::string> ZipMembers(const std::string& hostPath) {
  std::map<std::string, std::string> members;
  int error = 0;
  zip_t* archive = zip_open(hostPath.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) return members;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(archive, i, 0, &st);
    std::string data(st.size, '\0');
    zip_file_t* file = zip_fopen_index(archive, i, 0);
    if (file == nullptr) continue;
    zip_fread(file, data.data(), st.size);
    zip_fclose(file);
    members[Upper(st.name)] = data;
  }
  zip_close(archive);
  return members;
}

// What unar (nomarch for an ARC file unar cannot read) extracts from an archive, flattened: each
// regular file by its upper-cased last name component.
inline std::map<std::string, std::string> ReferenceMembers(const std::string& archive, const std::string& out) {
  fs::create_directories(out);
  if (harness::Shell("unar -q -D -f -o '" + out + "' '" + archive + "' >/dev/null 2>&1") != 0) {
    fs::remove_all(out);
    fs::create_directories(out);
    harness::Shell("cd '" + out + "' && nomarch '" + archive + "' >/dev/null 2>&1");
  }
  std::map<std::string, std::string> members;
  for (const auto& entry : fs::recursive_directory_iterator(out))
    if (entry.is_regular_file()) members[Upper(entry.path().filename())] = Slurp(entry.path());
  return members;
}

// The DOS attribute word a file shows: user.DOSATTRIB (archive set without it), read-only from the
// owner's write bit.
inline unsigned DosAttr(const std::string& hostPath) {
  const harness::HostStat st = harness::Stat(hostPath);
  unsigned attr = st.dosAttrib.empty() ? 0x20 : unsigned(std::stoul(st.dosAttrib, nullptr, 16));
  attr &= ~1u;
  if ((st.mode & S_IWUSR) == 0) attr |= 1;
  return attr & 0x27;
}

// The screen lines of a run without the closing summary that a run which reached its conversion pass
// writes last on standard error ("morvane: ferry: 3 selected, ..."), which tests of the journal check.
inline std::vector<std::string> ScreenLines(const harness::RunResult& run) {
  std::vector<std::string> lines = run.Lines();
  if (!lines.empty() && lines.back().rfind("morvane: ferry: ", 0) == 0 &&
      lines.back().find(" selected, ") != std::string::npos)
    lines.pop_back();
  return lines;
}

// True when lines holds want as a run of consecutive lines.
inline bool HasRun(const std::vector<std::string>& lines, const std::vector<std::string>& want) {
  return std::search(lines.begin(), lines.end(), want.begin(), want.end()) != lines.end();
}

// The WorkDir name seen in the erased work files' lines ("D:\957t3\A.TXT"), or empty.
inline std::string WorkDirSeen(const std::string& screen) {
  std::smatch m;
  static const std::regex workFile(R"(D:\\([0-9]+t[0-9]*)\\)");
  return std::regex_search(screen, m, workFile) ? m[1].str() : "";
}

// The names a time name can take at each hundredth of the next seconds.
inline std::set<std::string> TimeNamesAhead(double seconds) {
  std::set<std::string> names;
  const auto now = std::chrono::system_clock::now();
  for (int step = 0; step <= int(seconds * 100); ++step) {
    const auto at = now + std::chrono::milliseconds(10 * step);
    const std::time_t whole = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
    localtime_r(&whole, &local);
    const long hundredths =
        (std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count() % 1000) / 10;
    const std::string name = std::to_string(local.tm_hour) + std::to_string(local.tm_min) +
                             std::to_string(local.tm_sec) + "t" + std::to_string(hundredths);
    names.insert(name.substr(0, 8));
  }
  return names;
}

class Ferry : public ::testing::Test {
 protected:
  harness::Sandbox box;
  std::string in;  // host folder of D:\IN

  void SetUp() override {
    box.Drive('C');
    box.Drive('D');
    box.MakeDir("C/WORK");
    in = box.MakeDir("D/IN");
  }

  // A shell script at a path relative to the sandbox, made executable.
  void Script(const std::string& relative, const std::string& body) {
    const std::string path = box.WriteFile(relative, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
  }

  // FERRY and its command processor in C:\BIN; the named tools there too, silenced (their screen
  // output dropped) unless loud. The command processor is a wrapper that notes its working
  // directory and line in commands.txt before it runs the real one.
  void InstallFerry(const std::vector<std::string>& tools, bool loud = false,
                    const std::string& binDir = "C/BIN") {
    box.Install(binDir, {"ferry"});
    std::vector<std::string> real = {"command"};
    real.insert(real.end(), tools.begin(), tools.end());
    // A stand-in made of two programs (one that becomes the other) needs its partner beside it.
    for (const std::string& tool : tools)
      if (fs::exists(harness::BinDir() + "/" + tool + "-libzip")) real.push_back(tool + "-libzip");
    std::vector<std::string> missing;
    for (const std::string& name : real)
      if (!box.Exists("C/REAL/" + name)) missing.push_back(name);
    const std::string realDir = box.Install("C/REAL", missing);
    Script(binDir + "/command", "{ pwd; printf '%s\\n' \"$*\"; } >> '" + box.Path("commands.txt") +
                                    "'\nexec '" + realDir + "/command' \"$@\"\n");
    for (const std::string& tool : tools)
      Script(binDir + "/" + tool, IsExtractor(tool) ? RealExtractor(tool, loud)
                                                    : "exec '" + realDir + "/" + tool + "' \"$@\"" +
                                                          (loud ? "\n" : " >/dev/null 2>&1\n"));
  }

  static bool IsExtractor(const std::string& tool) {
    return tool == "pkunpak" || tool == "lharc" || tool == "pak" || tool == "zoo";
  }

  // The script lines that run the real extractor (installed in C/REAL) and end with its exit code.
  // When it leaves the record that FERRY asked for empty after a success (an extractor that does not
  // write records), the test tool writes it from the files in the work directory.
  std::string RealExtractor(const std::string& tool, bool loud = false) {
    return "'" + box.Path("C/REAL") + "/" + tool + "' \"$@\"" + (loud ? "" : " >/dev/null 2>&1") +
           "\nrc=$?\n"
           "if [ $rc -eq 0 ] && [ -f \"$PWD.rec\" ] && [ ! -s \"$PWD.rec\" ]; then '" +
           harness::TestBinDir() + "/ferry_write_record'; fi\nexit $rc\n";
  }

  // The script line that writes the record for the files in the work directory (a test extractor's).
  std::string WriteRecordLine(const std::string& names = "") {
    return "'" + harness::TestBinDir() + "/ferry_write_record'" + (names.empty() ? "" : " " + names) + "\n";
  }

  // The command processor's notes: pairs of working directory and line.
  std::vector<std::pair<std::string, std::string>> Commands() {
    std::vector<std::pair<std::string, std::string>> calls;
    std::istringstream notes(box.ReadFile("commands.txt"));
    std::string cwd, line;
    while (std::getline(notes, cwd) && std::getline(notes, line)) calls.emplace_back(cwd, line);
    return calls;
  }

  harness::RunOptions Options(const std::vector<std::string>& args,
                              const std::map<std::string, std::string>& env = {},
                              const std::string& binDir = "C/BIN") {
    harness::RunOptions options;
    options.program = box.Path(binDir + "/ferry");
    options.args = args;
    options.cwd = box.Path("C/WORK");
    options.env = env;
    options.env["MORVANE_DRIVES"] = box.DrivesValue();
    return options;
  }

  harness::RunResult RunFerry(const std::vector<std::string>& args,
                              const std::map<std::string, std::string>& env = {}) {
    return harness::Run(Options(args, env));
  }

  // An ARC file made by Debian's arc in D:\IN from the given members (name, bytes).
  std::string MakeArc(const std::string& name, const std::map<std::string, std::string>& members) {
    const std::string work = box.MakeDir("arcwork/" + name);
    std::string files;
    for (const auto& [member, bytes] : members) {
      box.WriteFile("arcwork/" + name + "/" + member, bytes);
      files += " '" + member + "'";
    }
    EXPECT_EQ(harness::Shell("cd '" + work + "' && arc a '" + name + "'" + files +
                             " </dev/null >/dev/null 2>&1"),
              0);
    fs::rename(work + "/" + name, in + "/" + name);
    return in + "/" + name;
  }

  // A fixture copied into D:\IN under a new name; empty when the fixture is absent.
  std::string CopyFixture(const std::string& fixture, const std::string& name) {
    const std::string source = harness::Fixture(fixture);
    if (source.empty()) return "";
    fs::copy_file(source, in + "/" + name, fs::copy_options::overwrite_existing);
    fs::permissions(in + "/" + name, fs::perms::owner_read | fs::perms::owner_write);
    return in + "/" + name;
  }

  // The merged error log beside the program (its name in whatever case the merge gave it).
  std::string MergedLog() {
    for (const std::string& name : box.List("C/BIN"))
      if (Upper(name) == "PKERRORS.LOG") return box.ReadFile("C/BIN/" + name);
    return "";
  }

  // The names left in a drive's root.
  std::vector<std::string> RootOf(char drive) { return box.List(std::string(1, drive)); }
};

inline std::string SampleText(int seed) {
  std::string text;
  for (int i = 0; i < 200 + seed * 37; ++i) text += "line " + std::to_string(i * seed) + "\r\n";
  return text;
}

inline std::string SampleBinary(int seed) {
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes += char((i * 7919 + seed * 104729) >> 3);
  return bytes;
}

// One stored member of a level-1 LZH archive (as LHa for Unix writes it), with its extended headers.
inline std::string LzhMember(const std::string& method, const std::string& name, const std::string& data,
                      const std::string& ext) {
  auto u16 = [](unsigned v) { return std::string{char(v & 0xFF), char(v >> 8)}; };
  auto u32 = [&](unsigned v) { return u16(v & 0xFFFF) + u16(v >> 16); };
  unsigned crc = 0;
  for (unsigned char b : data) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  const unsigned date = ((1995 - 1980) << 9) | (6 << 5) | 15;
  std::string base = method + u32(unsigned(data.size() + ext.size())) + u32(unsigned(data.size())) +
                     u32(date << 16) + char(0x20) + char(1) + char(name.size()) + name + u16(crc) + "U" +
                     u16(unsigned(ext.size()));
  unsigned sum = 0;
  for (unsigned char b : base) sum += b;
  return std::string{char(base.size()), char(sum & 0xFF)} + base + ext + data;
}

// The extended header that gives a member a Unix mode (the last one of the member: no next size).
inline std::string LzhUnixMode(unsigned mode) {
  return std::string("\x50") + char(mode & 0xFF) + char(mode >> 8) + std::string(2, '\0');
}

}  // namespace
