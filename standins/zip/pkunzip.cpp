// pkunzip: the stand-in for the DOS ZIP extractor's test, "pkunzip -T ARCHIVE". A plain archive
// (stored and deflated members, back to back, no bytes in front) is first tested here over zlib; only a
// proof of soundness ends the test there. Everything else, and every archive that test does not prove
// sound, is tested by Info-ZIP unzip ("unzip -tqq"), started directly with standard input from
// /dev/null, TZ=UTC and a time limit, so that every fault verdict is unzip's. unzip gets the archive
// as /dev/fd/3, open on its descriptor 3, because it takes a name as a wildcard pattern and falls back
// to NAME.zip. Its own messages are caught and read to tell a damaged archive from one it cannot test;
// the screen shows this program's short report instead.
//
// Exit codes (the DOS extractor's errorlevels):
//   0   the archive is sound (bytes in front of it, such as a self-extractor's stub, included)
//   1   warning: a CRC check failed
//   2   error in the ZIP file: damaged member data
//   3   error in the ZIP file: not a sound ZIP file (empty, truncated, not a ZIP, a member cut short)
//   4   out of memory: the test could not be made
//   8   the test could not be made, or gave no verdict that can be relied on: unzip missing, not
//       startable, killed, past its time limit, with a code or a warning not known here; or the drive
//       map (MORVANE_DRIVES) cannot be used
//   9   the ZIP file was not found (or cannot be opened)
//   10  bad parameters
//   11  nothing that can be tested: no members, members that cannot be tested (encrypted, or a
//       compression method unzip lacks), or a part of a multi-part (split or spanned) set, which
//       cannot be tested alone; the archive itself is not shown to be at fault
//   50  disk full
//   51  unexpected end of the ZIP file
// Only 1, 2, 3 and 51 say that the archive is at fault. An unzip ended by Ctrl-C (its code 80, or
// SIGINT) ends this program by SIGINT too.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "pkunzip_fast.h"
#include "platform_services.h"
#include "zip_directory.h"

namespace {

// ---- Texts ----------------------------------------------------------------------------------------
const char* const kUsage = "pkunzip stand-in: usage: pkunzip -T ZIPFILE   (test the ZIP file)";
const char* const kTesting = "Testing: ";
const char* const kNoBackend = "Cannot test: unzip is not installed (not on PATH)";
const char* const kBackendFailed = "Cannot test: unzip could not be started";
const char* const kBackendAborted = "Cannot test: unzip ended abnormally";
const char* const kNotUnderstood = "Cannot test: unzip's verdict is not understood";
const char* const kMultiPart = "Cannot test: a part of a multi-part ZIP set (it cannot be tested alone)";

const dos::InfoText kInfo = {
    "pkunzip stand-in archive tester (MORVANE)",
    {kUsage},
    {
        "Linux: plain archives are tested here over zlib; every other verdict, and every fault, is",
        "that of Info-ZIP unzip (\"unzip -tqq\", found on PATH, 600-second time limit), which must be",
        "installed. ZIPFILE is a DOS path; the drives come from MORVANE_DRIVES (\"C=/srv/dos;D=/mnt\").",
        "Reads PATH and MORVANE_DRIVES; writes no log and changes no file.",
        "Exit codes (1, 2, 3 and 51: the archive is at fault):",
        "  0   sound (bytes in front of the ZIP, such as a self-extractor's stub, included)",
        "  1   a CRC check failed",
        "  2   damaged member data",
        "  3   not a sound ZIP file (empty, truncated, not a ZIP, a member cut short)",
        "  4   out of memory",
        "  8   the test could not be made, or gave no certain verdict (unzip missing or failing)",
        "  9   the ZIP file was not found",
        "  10  bad parameters",
        "  11  nothing to test: no members, encrypted, a method unzip lacks, a part of a multi-part set",
        "  50  disk full",
        "  51  unexpected end of the ZIP file",
        "  ended by SIGINT when unzip was ended by Ctrl-C",
    },
};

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
    case kWarning: return "Warning: CRC check failed";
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

// What the test found: the errorlevel and the line that says it.
struct Verdict {
  int code;
  std::string message;
};
Verdict Plain(int code) { return {code, MessageOf(code)}; }

// What unzip's lines tell, each line read on its own.
struct Report {
  bool skipped = false;       // a member unzip cannot test ("skipping: ...": encrypted, unknown method)
  bool empty = false;         // "zipfile is empty"
  bool multiPart = false;     // the archive says it is the last part of a multi-part set
  bool bytesInFront = false;  // "extra bytes at beginning or within zipfile": a stub, a banner
  bool crcFailed = false;     // "bad CRC"
  bool warned = false;        // a warning not known here ("warning: ...", a mismatching local name)
  bool damaged = false;       // any other line: the damage unzip found
};

// The lines of unzip's multi-part warning, which it writes when it goes on over the part alone.
bool MultiPartLine(const std::string& line) {
  return Contains(line, "claims to be last disk of a multi-part archive") ||
         StartsWith(line, "attempting to process anyway, assuming all parts") ||
         StartsWith(line, "together in order.") || StartsWith(line, "doesn't exist yet");
}

// A line of one of unzip's warnings, which tell of something odd but not of damaged data.
bool WarningLine(const std::string& line) {
  return StartsWith(line, "warning") || StartsWith(line, "caution") || Contains(line, "mismatching \"local\"") ||
         StartsWith(line, "continuing with \"central\"");
}

Report ReadReport(const std::string& text) {
  Report r;
  for (const std::string& line : ReportLines(text)) {
    if (StartsWith(line, "skipping:")) r.skipped = true;
    else if (Contains(line, "zipfile is empty")) r.empty = true;
    else if (MultiPartLine(line)) r.multiPart = true;
    // Bytes in front of the archive (a self-extractor's stub, a banner): no fault of the members.
    else if (Contains(line, "extra bytes at beginning or within zipfile")) r.bytesInFront = true;
    else if (line == "(attempting to process anyway)") continue;
    else if (Contains(line, "bad CRC")) r.crcFailed = true;
    else if (WarningLine(line)) r.warned = true;
    else r.damaged = true;
  }
  return r;
}

// The verdict for unzip's code and report. A fault (1, 2, 3, 51) is given only where unzip itself
// reports an error, and for codes 1 and 2 only where its lines name a failed CRC or damaged data. A
// warning alone (unzip's code 1) is never a fault: bytes in front of sound members are sound, skipped
// members are "nothing to test", and a warning not known here, or not named, gives no certain verdict.
// A part of a multi-part set is never at fault: unzip cannot test it alone, and its errors over the
// part say nothing of the set.
Verdict VerdictOf(int unzipCode, const std::string& text, bool partOfSet) {
  const Report r = ReadReport(text);
  if (unzipCode != 0 && (partOfSet || r.multiPart)) return {kNothingToTest, kMultiPart};
  const Verdict notUnderstood = {kCannotWork, std::string(kNotUnderstood) + " (code " + std::to_string(unzipCode) + ")"};
  switch (unzipCode) {
    case 0: return Plain(kSound);
    case 1:
      if (r.crcFailed || r.damaged || r.warned) return notUnderstood;
      if (r.skipped || r.empty) return Plain(kNothingToTest);
      return r.bytesInFront ? Plain(kSound) : notUnderstood;
    case 2:
      if (r.damaged) return Plain(kDamagedData);
      return r.crcFailed ? Plain(kWarning) : notUnderstood;
    case 3:
    case 9:   // the file exists (it is open on descriptor 3), so it is no ZIP file unzip can read
    case 12:  // a member cut short
      return Plain(kNotSound);
    case 4: case 6: case 7: return Plain(kNoMemory);
    case 5:   // no password could be asked for: encrypted members (or, without a skip, memory)
    case 81:  // a member's method or encryption is not supported
    case 82:  // no member could be decrypted
      // Damage beside the skipped members outweighs them (unzip's code then tells only of the skip).
      if (r.damaged) return Plain(kDamagedData);
      if (r.crcFailed) return Plain(kWarning);
      return Plain(unzipCode == 5 && !r.skipped ? kNoMemory : kNothingToTest);
    case 11: return Plain(kNothingToTest);
    case 50: return Plain(kDiskFull);
    case 51: return Plain(kUnexpectedEnd);
    default: return {kCannotWork, std::string(kBackendAborted) + " (code " + std::to_string(unzipCode) + ")"};
  }
}

// True when the file is a part of a multi-part set by its own structure: an end record that names
// another part (the last part, which holds the directory), or no end record and the split marker in
// front of the first local header (the first part; a set that fit in one part has its end record).
bool PartOfMultiPartSet(int fd) {
  zipdir::Directory directory;
  const zipdir::Status status = zipdir::ReadDirectory(fd, directory);
  if (status == zipdir::Status::Ok) return directory.multiDisk;
  unsigned char head[8];
  if (status != zipdir::Status::NotZip || pread(fd, head, sizeof head, 0) != ssize_t(sizeof head)) return false;
  return zipdir::Get32(head) == 0x08074b50 && zipdir::Get32(head + 4) == 0x04034b50;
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

// Tests the open archive with unzip.
Verdict TestWithUnzip(const std::string& unzip, int archiveFd) {
  const int report = memfd_create("unzip-report", MFD_CLOEXEC);
  if (report < 0) return Plain(kNoMemory);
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
  if (result.execStatus != 0) return {kCannotWork, kBackendFailed};
  if (how == 1 || (how == 0 && status == kUnzipAborted)) EndByCtrlC();
  if (how != 0) return {kCannotWork, kBackendAborted};
  return VerdictOf(status, text, PartOfMultiPartSet(archiveFd));
}

// Tests the open archive: proven sound here, else unzip's verdict.
Verdict TestArchive(int archiveFd) {
  const std::string unzip = dos::FindHostExecutable("unzip");
  if (unzip.empty()) return {kCannotWork, kNoBackend};
  if (pkunzip::ProvenSound(archiveFd)) return Plain(kSound);
  return TestWithUnzip(unzip, archiveFd);
}

}  // namespace

int main(int argc, char** argv) {
  dos::AnswerInfoOption(argc, argv, kInfo);
  // The platform's set-up, step by step: a drive map that cannot be used is "could not work" here,
  // where InitPlatform's exit code 1 would read as a CRC warning.
  dos::InitCommandLine(argc, argv);
  if (!dos::InitDrives()) return kCannotWork;
  if (dos::ParamCount() != 2 || !dos::EqualNoCase(dos::ParamStr(1), "-T")) {
    Say(kUsage);
    return kBadParameters;
  }
  const std::string archive = dos::ParamStr(2);
  Say(kTesting + dos::VisibleText(archive));
  const auto host = dos::HostPath(archive);
  const int fd = host ? open(host->c_str(), O_RDONLY | O_CLOEXEC) : -1;
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    Say(MessageOf(kNotFound));
    return kNotFound;
  }
  const Verdict verdict = TestArchive(fd);
  close(fd);
  Say(verdict.message);
  fflush(stdout);
  return verdict.code;
}
