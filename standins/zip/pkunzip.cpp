// pkunzip: the stand-in for the DOS ZIP extractor's test, "pkunzip -T ARCHIVE". Info-ZIP unzip tests
// the archive ("unzip -tqq"), started directly with standard input from /dev/null, TZ=UTC and a time
// limit. It gets the archive as /dev/fd/3, open on its descriptor 3, because it takes a name as a
// wildcard pattern and falls back to NAME.zip. Its own messages are caught and read to tell a damaged
// archive from members it cannot test; the screen shows this program's short report instead.
//
// Exit codes (the DOS extractor's errorlevels):
//   0   the archive is sound
//   1   warning: a CRC check failed, or stray bytes before or inside the archive
//   2   error in the ZIP file: damaged member data
//   3   error in the ZIP file: not a sound ZIP file (empty, truncated, not a ZIP, a member cut short)
//   4   out of memory: the test could not be made
//   8   the test could not be made: unzip missing, not startable, killed or past its time limit,
//       or the drive map (MORVANE_DRIVES) cannot be used
//   9   the ZIP file was not found (or cannot be opened)
//   10  bad parameters
//   11  no files to test: no members, or members that cannot be tested (encrypted, or a compression
//       method unzip lacks); the archive itself is not at fault
//   50  disk full
//   51  unexpected end of the ZIP file
// An unzip ended by Ctrl-C (its code 80, or SIGINT) ends this program by SIGINT too.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform_services.h"
#include "zip_support.h"

namespace {

// ---- Texts ----------------------------------------------------------------------------------------
const char* const kUsage = "pkunzip stand-in: usage: pkunzip -T ZIPFILE   (test the ZIP file)";
const char* const kTesting = "Testing: ";
const char* const kNoBackend = "Cannot test: unzip is not installed (not on PATH)";
const char* const kBackendFailed = "Cannot test: unzip could not be started";
const char* const kBackendAborted = "Cannot test: unzip ended abnormally";

enum ExitCode {
  kSound = 0,
  kWarning = 1,
  kDamagedData = 2,
  kNotSound = 3,
  kNoMemory = 4,
  kCannotWork = 8,
  kNotFound = 9,
  kBadParameters = 10,
  kNothingToTest = 11,
  kDiskFull = 50,
  kUnexpectedEnd = 51,
};

const char* MessageOf(int code) {
  switch (code) {
    case kSound: return "OK";
    case kWarning: return "Warning: CRC check failed or stray bytes in the ZIP file";
    case kDamagedData: return "Error in ZIP file: damaged data";
    case kNotSound: return "Error in ZIP file: not a sound ZIP file";
    case kNoMemory: return "Cannot test: out of memory";
    case kNotFound: return "ZIP file not found";
    case kNothingToTest: return "No files to test (none, encrypted, or an unsupported method)";
    case kDiskFull: return "Disk full";
    case kUnexpectedEnd: return "Error in ZIP file: unexpected end of the ZIP file";
    default: return "Cannot test";
  }
}

constexpr int kTimeLimitSeconds = 600;
constexpr int kUnzipAborted = 80;  // unzip's code after Ctrl-C

void Say(const std::string& line) {
  fwrite(line.data(), 1, line.size(), stdout);
  fputc('\n', stdout);
}

// ---- unzip's report -------------------------------------------------------------------------------

// The lines unzip wrote, blanks at both ends removed, empty ones left out.
std::vector<std::string> ReportLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(begin, end - begin);
    const size_t first = line.find_first_not_of(" \t\r");
    const size_t last = line.find_last_not_of(" \t\r");
    if (first != std::string::npos) lines.push_back(line.substr(first, last - first + 1));
    begin = end + 1;
  }
  return lines;
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }
bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The errorlevel for unzip's code and report. A member unzip skips ("skipping: ...", encrypted or of
// an unknown method) is no fault of the archive; every other line it writes reports a defect, and a
// defect outweighs skipped members (unzip's own code then tells only of the skip).
int ErrorlevelOf(int unzipCode, const std::string& report) {
  bool skipped = false, empty = false, crcOnly = true;
  std::vector<std::string> defects;
  for (const std::string& line : ReportLines(report)) {
    if (StartsWith(line, "skipping:")) skipped = true;
    else if (Contains(line, "zipfile is empty")) empty = true;
    else defects.push_back(line);
  }
  for (const std::string& line : defects)
    if (!Contains(line, "bad CRC") && !Contains(line, "extra bytes") && line != "(attempting to process anyway)")
      crcOnly = false;
  const int defectLevel = defects.empty() ? kSound : crcOnly ? kWarning : kDamagedData;
  switch (unzipCode) {
    case 0: return kSound;
    case 1:
      if (empty && defects.empty()) return kNothingToTest;
      return defects.empty() && skipped ? kNothingToTest : kWarning;
    case 2: return !defects.empty() && crcOnly ? kWarning : kDamagedData;
    case 3:
    case 9:   // the file exists (it is open on descriptor 3), so it is no ZIP file unzip can read
    case 12:  // a member cut short
      return kNotSound;
    case 4: case 6: case 7: return kNoMemory;
    case 5:   // no password could be asked for: encrypted members (or, without a skip, memory)
    case 81:  // a member's method or encryption is not supported
    case 82:  // no member could be decrypted
      if (!defects.empty()) return defectLevel;
      return unzipCode == 5 && !skipped ? kNoMemory : kNothingToTest;
    case 11: return kNothingToTest;
    case 50: return kDiskFull;
    case 51: return kUnexpectedEnd;
    default: return kCannotWork;
  }
}

// Reads back what unzip wrote into the memory file.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  lseek(fd, 0, SEEK_SET);
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) text.append(buffer, size_t(n));
  return text;
}

[[noreturn]] void EndByCtrlC() {
  fflush(stdout);
  signal(SIGINT, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGINT);
  _exit(128 + SIGINT);
}

// ---- The test -------------------------------------------------------------------------------------

// Tests the open archive with unzip; returns the errorlevel.
int TestArchive(int archiveFd) {
  const std::string unzip = dos::FindHostExecutable("unzip");
  if (unzip.empty()) {
    Say(kNoBackend);
    return kCannotWork;
  }
  const int report = memfd_create("unzip-report", MFD_CLOEXEC);
  if (report < 0) {
    Say(MessageOf(kNoMemory));
    return kNoMemory;
  }
  dos::ChildSpec child;
  child.program = unzip;
  child.args = {"-tqq", "/dev/fd/3"};
  child.redirections = {
      {0, dos::Redirection::Kind::Null, "", -1},
      {1, dos::Redirection::Kind::Descriptor, "", report},
      {2, dos::Redirection::Kind::Descriptor, "", report},
      {3, dos::Redirection::Kind::Descriptor, "", archiveFd},
  };
  child.env = {{"TZ", "UTC"}, {"LC_ALL", "C"}};
  child.timeLimitSeconds = kTimeLimitSeconds;
  const dos::ChildResult result = dos::Spawn(child);
  const std::string text = ReadAll(report);
  close(report);
  const int how = result.exitWord >> 8, status = result.exitWord & 0xFF;
  if (result.execStatus != 0) {
    Say(kBackendFailed);
    return kCannotWork;
  }
  if (how == 1 || (how == 0 && status == kUnzipAborted)) EndByCtrlC();
  if (how != 0) {
    Say(kBackendAborted);
    return kCannotWork;
  }
  const int code = ErrorlevelOf(status, text);
  if (code == kCannotWork) Say(std::string(kBackendAborted) + " (code " + std::to_string(status) + ")");
  else Say(MessageOf(code));
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // The platform's set-up, step by step: a drive map that cannot be used is "could not work" here,
  // where InitPlatform's exit code 1 would read as a CRC warning.
  dos::InitCommandLine(argc, argv);
  if (!dos::InitDrives()) return kCannotWork;
  if (dos::ParamCount() != 2 || !dos::EqualNoCase(dos::ParamStr(1), "-T")) {
    Say(kUsage);
    return kBadParameters;
  }
  const std::string archive = dos::ParamStr(2);
  Say(kTesting + archive);
  const auto host = dos::HostPath(archive);
  const int fd = host ? open(host->c_str(), O_RDONLY | O_CLOEXEC) : -1;
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    Say(MessageOf(kNotFound));
    return kNotFound;
  }
  const int code = TestArchive(fd);
  close(fd);
  fflush(stdout);
  return code;
}
