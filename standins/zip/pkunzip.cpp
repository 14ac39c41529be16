// pkunzip: the stand-in for the DOS ZIP extractor's test, "pkunzip -T ARCHIVE". A plain archive
// (stored and deflated members, back to back, no bytes in front, names that agree) is first tested
// here over zlib; only a proof of soundness ends the test there. Everything else, and every archive
// that test does not prove sound, is tested by Info-ZIP unzip ("unzip -tqq"), started directly with
// standard input from /dev/null, TZ=UTC, LC_ALL=C.UTF-8 (and no other locale variable) and a time
// limit that grows with the archive's size. unzip gets the archive as /dev/fd/3, open on its
// descriptor 3, because it takes a name as a wildcard pattern and falls back to NAME.zip. Its own
// messages are caught and read to tell a damaged archive from one it cannot test.
//
// unzip is one reader, not the truth: it refuses some archives whose every member reads in full. So
// a fault verdict needs a second witness, member by member: the reader of this program's own
// (pkunzip_reader), then 7-Zip ("7zz t", started the same way, with decoders of its own for the old
// methods). When either reads every member in full, the archive is kept with code 13. Otherwise the
// fault stands only on a member failure a second reader finds, on no central directory at all, or on
// unzip's own report of a member's data failing; a complaint about the structure alone over members no
// second reader checked gives 11 (all of them encrypted), 13 ("unzip -t" tests every member OK) or 8.
//
// Exit codes (the DOS extractor's errorlevels, and two of this stand-in's own):
//   0   the archive is sound (bytes in front of it, such as a self-extractor's stub, included)
//   1   warning: a CRC check failed
//   2   error in the ZIP file: damaged member data
//   3   error in the ZIP file: not a sound ZIP file (truncated, a damaged directory, a member cut short)
//   4   out of memory: the test could not be made
//   8   the test could not be made, or gave no verdict that can be relied on: unzip missing, not
//       startable, killed, past its time limit, with a code or a warning not known here; a fault of
//       the structure over members in a method no second reader decodes that "unzip -t" does not
//       test OK one by one; or the drive map (MORVANE_DRIVES) cannot be used
//   9   the ZIP file was not found (or cannot be opened)
//   10  bad parameters
//   11  nothing that can be tested: no members, members that cannot be tested (encrypted, or a
//       compression method unzip lacks; encrypted members beside a fault of the structure alone), or
//       a part of a multi-part (split or spanned) set, which cannot be tested alone; the archive
//       itself is not shown to be at fault
//   12  not a ZIP file at all: no local header at its start and no end record (an empty file, text,
//       a gzip file named .ZIP)
//   13  readable despite damage: unzip reports damage, but a second reader reads every member in
//       full with its CRC; not a fault
//   50  disk full
//   51  unexpected end of the ZIP file
// Only 1, 2, 3 and 51 say that the archive is at fault, and only with two witnesses. An unzip ended
// by Ctrl-C (its code 80, or SIGINT) ends this program by SIGINT too.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "pkunzip_fast.h"
#include "pkunzip_reader.h"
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
const char* const kTimedOut = "Cannot test: unzip did not end within its time limit";
const char* const kReadableLine = "Readable despite damage, kept: unzip: ";
const char* const kUnzipSays = ": unzip: ";
const char* const kNoSecondReader = "Cannot test: no second reader for ";

const dos::InfoText kInfo = {
    "pkunzip stand-in archive tester (MORVANE)",
    {kUsage},
    {
        "Linux: plain archives are tested here over zlib; every other verdict is that of Info-ZIP",
        "unzip (\"unzip -tqq\", found on PATH, which must be installed), under a time limit of 60",
        "seconds (MORVANE_TEST_SECONDS, when set) plus 10 seconds per MiB of the archive. A fault is",
        "given only when no second reader (this program's own, then 7-Zip's \"7zz t\", which also",
        "decodes the old methods) reads every member in full, and a member fails for a second reader,",
        "or no directory is found, or unzip names a member's data failing. ZIPFILE is a DOS path;",
        "the drives come from MORVANE_DRIVES (\"C=/srv/dos;D=/mnt\").",
        "Reads PATH, MORVANE_DRIVES and MORVANE_TEST_SECONDS; writes no log and changes no file.",
        "Exit codes (1, 2, 3 and 51: the archive is at fault):",
        "  0   sound (bytes in front of the ZIP, such as a self-extractor's stub, included)",
        "  1   a CRC check failed",
        "  2   damaged member data",
        "  3   not a sound ZIP file (truncated, a damaged directory, a member cut short)",
        "  4   out of memory",
        "  8   the test could not be made, or gave no certain verdict (unzip missing, failing or past",
        "      its time limit, no second reader for a method); the line names unzip's reason",
        "  9   the ZIP file was not found",
        "  10  bad parameters",
        "  11  nothing to test: no members, encrypted, a method unzip lacks, a part of a multi-part set",
        "  12  not a ZIP file (no local header at its start, no end record): not a fault",
        "  13  readable despite damage: unzip refuses it, a second reader reads every member: kept",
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
  kNotZip = 12,
  kReadableDespiteDamage = 13,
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
    case kNotZip: return "Not a ZIP file (no ZIP structure in it): not tested";
    case kDiskFull: return "Disk full";
    case kUnexpectedEnd: return "Error in ZIP file: unexpected end of the ZIP file";
    default: return "Cannot test";
  }
}

// The time limit of a backend: a base (60 seconds, or MORVANE_TEST_SECONDS when that is a positive
// number) and 10 seconds for each MiB of the archive, in proportion. unzip can spin forever over
// some damaged members; past the limit the verdict is "cannot test".
constexpr int kBaseSeconds = 60, kSecondsPerMiB = 10;
constexpr int kUnzipAborted = 80;  // unzip's code after Ctrl-C

void Say(const std::string& line) {
  fwrite(line.data(), 1, line.size(), stdout);
  fputc('\n', stdout);
}

// ---- unzip's report -------------------------------------------------------------------------------

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }
bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// True when the (trimmed) line begins a message of its own, whatever its indentation.
bool OpensAMessage(const std::string& line) {
  for (const char* start : {"error", "warning", "caution", "skipping:", "testing:", "file #"})
    if (StartsWith(line, start)) return true;
  return false;
}

// The messages unzip wrote, one a line: blanks at both ends removed, empty lines left out, and the
// indented lines that go on with a sentence unzip broke at its own line width joined to it, so that
// each message is whole ("...reported length of central directory is" goes on with "954 bytes too
// long ...").
std::vector<std::string> ReportLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    const std::string raw = text.substr(begin, end - begin);
    begin = end + 1;
    const size_t first = raw.find_first_not_of(" \t\r");
    if (first == std::string::npos) continue;
    const std::string line = raw.substr(first, raw.find_last_not_of(" \t\r") - first + 1);
    const bool goesOn = first > 0 && !lines.empty() && !OpensAMessage(line) &&
                        std::string(".)!?").find(lines.back().back()) == std::string::npos;
    if (goesOn) lines.back() += " " + line;
    else lines.push_back(line);
  }
  return lines;
}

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
  std::vector<std::string> memberFailures;  // the lines that name a failure of a member's data
  bool warned = false;        // a warning not known here ("warning: ...", a mismatching local name)
  bool damaged = false;       // any other line: the damage unzip found
  std::string reason;         // the first line that tells of damage, else of a warning, else the first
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

// A line in which unzip names a failure of a member's data (not of the archive's structure).
bool MemberFailureLine(const std::string& line) {
  return Contains(line, "bad CRC") || Contains(line, "invalid compressed data") || Contains(line, "unexpected end of file");
}

Report ReadReport(const std::string& text) {
  Report r;
  const std::vector<std::string> lines = ReportLines(text);
  std::string firstWarning;
  for (const std::string& line : lines) {
    const bool told = r.crcFailed || r.damaged, warnedBefore = r.warned;
    if (StartsWith(line, "skipping:")) r.skipped = true;
    else if (Contains(line, "zipfile is empty")) r.empty = true;
    else if (MultiPartLine(line)) r.multiPart = true;
    // Bytes in front of the archive (a self-extractor's stub, a banner): no fault of the members.
    else if (Contains(line, "extra bytes at beginning or within zipfile")) r.bytesInFront = true;
    else if (line == "(attempting to process anyway)") continue;
    else if (Contains(line, "bad CRC")) r.crcFailed = true;
    else if (WarningLine(line)) r.warned = true;
    else r.damaged = true;
    if (MemberFailureLine(line)) r.memberFailures.push_back(line);
    if (!told && (r.crcFailed || r.damaged)) r.reason = line;
    if (!warnedBefore && r.warned) firstWarning = line;
  }
  if (r.reason.empty()) r.reason = firstWarning;
  if (r.reason.empty() && !lines.empty()) r.reason = lines.front();
  return r;
}

// unzip's reason as this program shows it: blanks run together, control bytes made visible.
std::string Shown(const std::string& reason) {
  std::string text;
  for (const char ch : reason)
    if (!(ch == ' ' && !text.empty() && text.back() == ' ')) text += ch;
  return dos::VisibleText(text);
}

// A verdict of "cannot test" that names unzip's reason, when it gave one.
Verdict CannotWork(const std::string& message, const Report& r) {
  return {kCannotWork, r.reason.empty() ? message : message + kUnzipSays + Shown(r.reason)};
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
  const Verdict notUnderstood = CannotWork(std::string(kNotUnderstood) + " (code " + std::to_string(unzipCode) + ")", r);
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
    default: return CannotWork(std::string(kBackendAborted) + " (code " + std::to_string(unzipCode) + ")", r);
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

// ---- Starting a backend ---------------------------------------------------------------------------

// The time limit for an archive of the size (see kBaseSeconds).
int TimeLimitSeconds(uint64_t archiveSize) {
  int base = kBaseSeconds;
  if (const char* value = getenv("MORVANE_TEST_SECONDS"); value != nullptr && *value != '\0') {
    char* end = nullptr;
    const long seconds = strtol(value, &end, 10);
    if (*end == '\0' && seconds > 0 && seconds <= 86400) base = int(seconds);
  }
  const uint64_t extra = archiveSize / ((1u << 20) / kSecondsPerMiB);  // 10 s per MiB, in proportion
  return int(std::min<uint64_t>(uint64_t(base) + extra, 7 * 86400));
}

// The locale variables of this program's environment that could override LC_ALL in a child.
std::vector<std::string> LocaleVariables() {
  std::vector<std::string> names = {"LANG", "LANGUAGE"};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    if (name.rfind("LC_", 0) == 0 && name != "LC_ALL") names.push_back(name);
  }
  return names;
}

// What became of a backend run over the archive.
struct BackendRun {
  dos::ChildResult result;
  bool timedOut = false;
  std::string text;  // what it wrote to standard output and standard error
};

// Starts the backend directly with the arguments, the archive open on its descriptor 3, standard input
// from /dev/null, its output caught, one locale that reads UTF-8 names whatever the caller's, and
// the time limit.
BackendRun RunBackend(const std::string& program, const std::vector<std::string>& args, int archiveFd,
                      uint64_t archiveSize) {
  BackendRun run;
  const int report = memfd_create("backend-report", MFD_CLOEXEC);
  if (report < 0) {
    run.result.execStatus = 8;
    return run;
  }
  dos::ChildSpec child;
  child.program = program;
  child.args = args;
  child.redirections = {
      {0, dos::Redirection::Kind::Null, "", -1},
      {1, dos::Redirection::Kind::Descriptor, "", report},
      {2, dos::Redirection::Kind::Descriptor, "", report},
      {3, dos::Redirection::Kind::Descriptor, "", archiveFd},
  };
  child.env = {{"TZ", "UTC"}, {"LC_ALL", "C.UTF-8"}};
  child.unsetEnv = LocaleVariables();
  child.timeLimitSeconds = TimeLimitSeconds(archiveSize);
  timespec begin{}, end{};
  clock_gettime(CLOCK_MONOTONIC, &begin);
  run.result = dos::Spawn(child);
  clock_gettime(CLOCK_MONOTONIC, &end);
  // Killed by the time limit: SIGKILL once the limit has passed.
  const double elapsed = double(end.tv_sec - begin.tv_sec) + double(end.tv_nsec - begin.tv_nsec) / 1e9;
  run.timedOut = run.result.exitWord == ((2 << 8) | SIGKILL) && elapsed >= child.timeLimitSeconds - 0.2;
  run.text = ReadAll(report);
  close(report);
  return run;
}

// ---- The witnesses --------------------------------------------------------------------------------

// What 7-Zip, a reader independent of unzip and of this program, made of the archive.
struct SevenZipReading {
  bool readsAll = false;                    // every member tested sound (it decodes shrink, reduce,
                                            // implode, bzip2 and more)
  std::vector<std::string> failedMembers;   // the members whose data it found failing (a CRC, a data
                                            // error, the data cut short), by name
};

// The member a line of 7-Zip's names as failing ("ERROR: CRC Failed : NAME"); empty for any other
// line, and for a missing password.
std::string SevenZipFailedMember(const std::string& line) {
  const bool failure = StartsWith(line, "ERROR: CRC Failed") || StartsWith(line, "ERROR: Data Error") ||
                       StartsWith(line, "ERROR: Unexpected end of data");
  const size_t at = line.find(" : ");
  if (!failure || at == std::string::npos || Contains(line, "encrypted") || Contains(line, "password")) return "";
  return line.substr(at + 3);
}

SevenZipReading SevenZipReads(int archiveFd, uint64_t archiveSize) {
  SevenZipReading reading;
  std::string program = dos::FindHostExecutable("7zz");
  if (program.empty()) program = dos::FindHostExecutable("7z");
  if (program.empty()) return reading;
  const BackendRun run = RunBackend(program, {"t", "-tzip", "-bd", "--", "/dev/fd/3"}, archiveFd, archiveSize);
  if (run.result.execStatus != 0 || run.timedOut) return reading;
  reading.readsAll = run.result.exitWord == 0;
  for (const std::string& line : ReportLines(run.text))
    if (const std::string name = SevenZipFailedMember(line); !name.empty()) reading.failedMembers.push_back(name);
  return reading;
}

// The name of a compression method that neither second reader decoded.
std::string MethodName(uint16_t method) {
  switch (method) {
    case 1: return "shrink";
    case 2: case 3: case 4: case 5: return "reduce";
    case 6: return "implode";
    case 9: return "deflate64";
    case 12: return "bzip2";
    case 14: return "LZMA";
    case 93: return "Zstandard";
    case 95: return "xz";
    case 98: return "PPMd";
    default: return "method " + std::to_string(method);
  }
}

// The member one of unzip's failure lines names ("NAME  bad CRC 1234abcd  (should be ...)", "invalid
// compressed data to METHOD NAME"), and for a "bad CRC" line the CRC-32 unzip computed.
struct NamedFailure {
  std::string name;  // empty where the line names none
  bool hasCrc = false;
  uint32_t computed = 0;
};

NamedFailure NameInFailure(const std::string& line) {
  NamedFailure failure;
  const std::string crcMark = " bad CRC ", dataMark = "invalid compressed data to ";
  if (const size_t at = line.find(crcMark); at != std::string::npos) {
    std::string name = line.substr(0, at);
    if (StartsWith(name, "testing:")) name = name.substr(8);
    const size_t first = name.find_first_not_of(' '), last = name.find_last_not_of(' ');
    if (first != std::string::npos) failure.name = name.substr(first, last - first + 1);
    const std::string hex = line.substr(at + crcMark.size(), 8);
    char* end = nullptr;
    failure.computed = uint32_t(strtoul(hex.c_str(), &end, 16));
    failure.hasCrc = hex.size() == 8 && end == hex.c_str() + 8;
  } else if (const size_t data = line.find(dataMark); data != std::string::npos) {
    const size_t space = line.find(' ', data + dataMark.size());
    if (space != std::string::npos) failure.name = line.substr(space + 1);
  }
  return failure;
}

// The member of that name, as the own reader saw it; null when there is none.
const pkunzip::Seen* MemberNamed(const pkunzip::Outcome& own, const std::string& name) {
  for (const pkunzip::Seen& member : own.seen)
    if (member.name == name) return &member;
  return nullptr;
}

// True when a "bad CRC" line shows the member's data giving its central CRC-32: unzip checked it
// against a local header that disagrees.
bool CentralCrcMatches(const NamedFailure& failure, const pkunzip::Seen* member) {
  return member != nullptr && failure.hasCrc && failure.computed == member->crc;
}

// True when a reader's failure on the member of that name proves a fault: the name is of no member
// the own reader knows (kept as proof), or of a member left unread whose local header agrees with its
// central record and whose data was not found to give the central CRC-32. A member read in full by
// the own reader is whole whatever another reader says of it; and where the local header disagrees,
// the other reader read the member by a description the directory does not give.
bool ProvesAFailure(const NamedFailure& failure, const pkunzip::Outcome& own) {
  if (failure.name.empty()) return true;
  const pkunzip::Seen* member = MemberNamed(own, failure.name);
  if (member == nullptr) return true;
  return !member->read && !member->localDisagrees && !CentralCrcMatches(failure, member);
}

// What "unzip -t" (not quiet: one "testing: NAME OK" line a member) made of the members.
struct UnzipByMember {
  bool clean = false;                  // it ended, skipped no member and named no other failure
  std::vector<std::string> testedOk;   // the members it tested OK, by name; a "bad CRC" whose computed
                                       // CRC-32 is the member's central one counts (unzip checked
                                       // against a local header that disagrees)
};

// Runs "unzip -t" as the first test was run.
UnzipByMember UnzipTestsByMember(const std::string& unzip, int archiveFd, uint64_t archiveSize,
                                 const pkunzip::Outcome& own) {
  UnzipByMember by;
  const BackendRun run = RunBackend(unzip, {"-t", "/dev/fd/3"}, archiveFd, archiveSize);
  const int how = run.result.exitWord >> 8, status = run.result.exitWord & 0xFF;
  if (run.result.execStatus == 0 && (how == 1 || (how == 0 && status == kUnzipAborted))) EndByCtrlC();
  if (run.result.execStatus != 0 || run.timedOut || how != 0) return by;
  by.clean = true;
  for (const std::string& line : ReportLines(run.text)) {
    if (StartsWith(line, "skipping:")) by.clean = false;
    if (MemberFailureLine(line)) {
      const NamedFailure failure = NameInFailure(line);
      if (StartsWith(line, "testing:") && CentralCrcMatches(failure, MemberNamed(own, failure.name)))
        by.testedOk.push_back(failure.name);
      else
        by.clean = false;
      continue;
    }
    if (!StartsWith(line, "testing:")) continue;
    if (line.size() < 3 || line.compare(line.size() - 3, 3, " OK") != 0) {
      by.clean = false;
      continue;
    }
    std::string name = line.substr(8, line.size() - 3 - 8);
    const size_t first = name.find_first_not_of(' '), last = name.find_last_not_of(' ');
    if (first != std::string::npos) by.testedOk.push_back(name.substr(first, last - first + 1));
  }
  return by;
}

bool TestedOk(const UnzipByMember& by, const std::string& name) {
  return std::find(by.testedOk.begin(), by.testedOk.end(), name) != by.testedOk.end();
}

bool AtFault(int code) { return code == kWarning || code == kDamagedData || code == kNotSound || code == kUnexpectedEnd; }

// The final verdict over unzip's. A fault code deletes the archive under ZIPKILL, so it needs two
// independent witnesses, member by member; the conditions, in order:
Verdict Judge(const Verdict& unzipVerdict, const Report& unzipReport, const std::string& unzip, int archiveFd,
              uint64_t archiveSize) {
  // 1. unzip finds no fault: its verdict stands, there is nothing to prove.
  if (!AtFault(unzipVerdict.code)) return unzipVerdict;
  // 2. This program's own reader, which reads each member's data where its local header says and
  //    checks it against the central CRC, reads every member in full: the data is whole, whatever
  //    unzip found odd in the structure. Kept.
  const Verdict kept = {kReadableDespiteDamage, kReadableLine + Shown(unzipReport.reason)};
  const pkunzip::Outcome own = pkunzip::ReadEveryMember(archiveFd);
  if (own.reading == pkunzip::Reading::AllRead) return kept;
  // 3. 7-Zip, a third reader with its own decoders (shrink, reduce, implode, bzip2 and more, and its
  //    own inflate), tests every member sound. Kept.
  const SevenZipReading seven = SevenZipReads(archiveFd, archiveSize);
  if (seven.readsAll) return kept;
  // 4. The fault stands where a second reader fails on a member it decodes (a CRC, a size, a data
  //    error). A 7-Zip failure on a member no own reader decodes stands unless unzip, asked to test
  //    each member, tests that one OK with its central CRC-32: 7-Zip refuses some bzip2 streams that
  //    decode to the very bytes stored.
  if (own.reading == pkunzip::Reading::MemberFailed) return unzipVerdict;
  std::optional<UnzipByMember> byMember;
  auto unzipByMember = [&]() -> const UnzipByMember& {
    if (!byMember) byMember = UnzipTestsByMember(unzip, archiveFd, archiveSize, own);
    return *byMember;
  };
  for (const std::string& name : seven.failedMembers)
    if (ProvesAFailure({name}, own) && !(MemberNamed(own, name) != nullptr && TestedOk(unzipByMember(), name)))
      return unzipVerdict;
  // 5. ... where the own reader finds no central directory to walk at all (a truncated ZIP) ...
  if (own.reading == pkunzip::Reading::NoDirectory) return unzipVerdict;
  // 6. ... and where unzip itself names a failure of a member's data, which stands as its proof for
  //    a member that no second reader decodes.
  for (const std::string& line : unzipReport.memberFailures)
    if (ProvesAFailure(NameInFailure(line), own)) return unzipVerdict;
  // 7. Otherwise unzip's complaint is of the structure alone, and some members were checked by no
  //    second reader. When those are all encrypted, there is nothing that can be tested.
  if (own.methods.empty()) return Plain(kNothingToTest);
  // 8. Members in a method neither reader decodes: kept as readable when unzip, asked to test each
  //    member by name, tests every one OK; else no certain verdict. Kept either way.
  if (own.encrypted == 0 && unzipByMember().clean && unzipByMember().testedOk.size() == own.members) return kept;
  std::string methods;
  for (const uint16_t method : own.methods) methods += (methods.empty() ? "" : ", ") + MethodName(method);
  const std::string line = kNoSecondReader + methods;
  return {kCannotWork, unzipReport.reason.empty() ? line : line + "; unzip: " + Shown(unzipReport.reason)};
}

// ---- The test -------------------------------------------------------------------------------------

// Tests the open archive with unzip, and weighs a fault against a second reader.
Verdict TestWithUnzip(const std::string& unzip, int archiveFd, uint64_t archiveSize) {
  const BackendRun run = RunBackend(unzip, {"-tqq", "/dev/fd/3"}, archiveFd, archiveSize);
  const int how = run.result.exitWord >> 8, status = run.result.exitWord & 0xFF;
  if (run.result.execStatus == 8) return Plain(kNoMemory);
  if (run.result.execStatus != 0) return {kCannotWork, kBackendFailed};
  if (run.timedOut) return {kCannotWork, kTimedOut};
  if (how == 1 || (how == 0 && status == kUnzipAborted)) EndByCtrlC();
  if (how != 0) return {kCannotWork, kBackendAborted};
  const Verdict verdict = VerdictOf(status, run.text, PartOfMultiPartSet(archiveFd));
  return Judge(verdict, ReadReport(run.text), unzip, archiveFd, archiveSize);
}

// Tests the open archive: no ZIP at all, proven sound here, else unzip's verdict weighed. unzip is
// looked for only when it is needed.
Verdict TestArchive(int archiveFd, uint64_t archiveSize) {
  if (pkunzip::NoZipStructure(archiveFd)) return Plain(kNotZip);
  if (pkunzip::ProvenSound(archiveFd)) return Plain(kSound);
  const std::string unzip = dos::FindHostExecutable("unzip");
  if (unzip.empty()) return {kCannotWork, kNoBackend};
  return TestWithUnzip(unzip, archiveFd, archiveSize);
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
  const Verdict verdict = TestArchive(fd, uint64_t(st.st_size));
  close(fd);
  Say(verdict.message);
  fflush(stdout);
  return verdict.code;
}
