// The batch frame's run settings and start-up operations.
#include "startup.h"

#include <cstdint>
#include <string>

#include "platform_services.h"
#include "run_mode.h"

namespace frame {

namespace {

const char* const kDosTooOld = "DOS 3.++ or higher needed to operate...";
const char* const kInvalidZipTime = "Invalid ZIPTIME use SET ZIPTIME=YYYYMMDD or SET ZIPTIME=ARCHIVE";
const char* const kAllFiles = "Process all files";
const char* const kArchiveBitFiles = "Process files with archive bit set";
const char* const kFilesDatedFrom = "Process files dated >= ";
const char* const kNotOnMappedDrive = "Not on a mapped drive: ";

constexpr int kDos30 = 0x0300;
constexpr int32_t kInvalidDateFrom = 19800101;  // the bound an invalid ZIPTIME falls back to
constexpr size_t kDateValueLength = 8;          // YYYYMMDD

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// True when the directory part names its directory from a root ("\X", "C:\X"), false when it hangs
// on some current directory ("ARC", "C:ARC"). A drive alone ("C:") counts as relative: the search
// then takes the mask's last component in that drive's current directory, which is the same place.
bool IsAbsoluteDir(const std::string& dir) {
  if (!dir.empty() && dir[0] == '\\') return true;
  return dir.size() >= 3 && dir[1] == ':' && dir[2] == '\\';
}

}  // namespace

RunSettings Run;

// ---- Start-up operations --------------------------------------------------------------------------

void StartConsole(const std::string& banner) {
  dos::SetBrightWhite();
  dos::WriteLn("");
  dos::WriteLn(banner);
}

void FindProgramDir() {
  const std::string own = dos::ParamStr(0);
  const size_t slash = own.rfind('\\');
  Run.ProgramDir = slash == std::string::npos ? std::string() : own.substr(0, slash);
}

void EnableBreakChecking() { dos::EnableBreakChecking(); }

// The screen needs no re-initialisation on Linux: output goes to standard output as it is, so there
// is no video buffer to detect.
void ReinitScreen() {}

void PrepareScreen() {
  EnableBreakChecking();
  ReinitScreen();
}

void CheckDosVersion() {
  if (dos::DosVersion() >= kDos30) return;
  dos::WriteLn("");
  dos::WriteLn(kDosTooOld);
  dos::Halt(StopCode());
}

void ReadComSpec() { Run.ComSpecPath = dos::GetEnv("COMSPEC"); }

bool ConvertDateValue(const std::string& text, int32_t& value) {
  size_t i = 0, end = text.size();
  while (i < end && IsBlank(text[i])) ++i;
  while (end > i && IsBlank(text[end - 1])) --end;
  bool negative = false;
  if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const bool hex = i < end && text[i] == '$';
  if (hex) ++i;
  if (i == end) return false;
  // Decimal values must fit the signed range; a hexadecimal one is a 32-bit pattern (so $FFFFFFFF
  // is -1), as DOS-era number conversion reads it.
  const int64_t limit = hex ? int64_t{0xFFFFFFFF} : (negative ? int64_t{2147483648} : int64_t{2147483647});
  int64_t magnitude = 0;
  for (; i < end; ++i) {
    const int digit = hex ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (digit < 0) return false;
    magnitude = magnitude * (hex ? 16 : 10) + digit;
    if (magnitude > limit) return false;
  }
  const uint32_t bits = static_cast<uint32_t>(negative ? -magnitude : magnitude);
  value = static_cast<int32_t>(bits);
  return true;
}

bool ArchiveBitMode() { return dos::UpperCase(Run.ZipTimeValue) == "ARCHIVE"; }

void ReadDateFilterValue(bool ignoreZipTime) {
  Run.ZipTimeValue = ignoreZipTime ? std::string() : dos::GetEnv("ZIPTIME");
  Run.DateFrom = 0;
  if (Run.ZipTimeValue.empty()) return;
  if (!ConvertDateValue(Run.ZipTimeValue, Run.DateFrom)) Run.DateFrom = 0;
  if (Run.ZipTimeValue.size() != kDateValueLength && !ArchiveBitMode()) {
    dos::WriteLn("");
    dos::WriteLn(kInvalidZipTime);
    Run.DateFrom = kInvalidDateFrom;
  }
}

void WriteModeMessage() {
  dos::WriteLn("");
  if (Run.ZipTimeValue.empty())
    dos::WriteLn(kAllFiles);
  else if (ArchiveBitMode())
    dos::WriteLn(kArchiveBitFiles);
  else
    dos::WriteLn(kFilesDatedFrom + std::to_string(Run.DateFrom));
}

void ReadDateFilter() {
  ReadDateFilterValue();
  WriteModeMessage();
}

int32_t DateKeyOf(uint32_t packed) {
  const uint32_t date = packed >> 16;
  const int32_t year = 1980 + int32_t(date >> 9);
  const int32_t month = int32_t((date >> 5) & 0x0F);
  const int32_t day = int32_t(date & 0x1F);
  return year * 10000 + month * 100 + day;
}

bool DateFilterPasses(const std::string& name, uint32_t packed) {
  if (ArchiveBitMode()) {
    uint16_t attr = 0;
    if (dos::GetAttributes(name, attr) != dos::kOk) attr = 0;
    return (attr & dos::kAttrArchive) != 0;
  }
  return DateKeyOf(packed) >= Run.DateFrom;
}

void RecordStartDir() {
  Run.StartRoot = std::string(1, dos::CurrentDrive()) + ":\\";
  Run.StartDir = dos::CurrentDir();
}

int EnterDirOf(const std::string& mask) {
  Run.SearchMask = mask;
  const std::string dir = dos::DirectoryPart(mask);
  if (dir.empty()) return dos::kOk;
  const int status = dos::ChangeDir(dir);
  // A relative directory part has been entered from the current directory; searching the mask as
  // typed would then look for it a second time below itself, so the search takes the last component.
  // After a failed change the mask stays whole, and its search finds nothing.
  if (status == dos::kOk && !IsAbsoluteDir(dir)) Run.SearchMask = dos::NamePart(mask);
  return status;
}

std::string UserPathOrStop(const std::string& path) {
  if (const auto dos = dos::DosPathOfUserPath(path)) return *dos;
  dos::WriteLn("");
  dos::WriteLn(kNotOnMappedDrive + path);
  dos::WriteErrorLine(dos::VisibleText(dos::OutsideDrivesLine(path)));
  dos::Halt(StopCode());
}

void EnterMaskDir() {
  Run.MatchFound = false;
  Run.ZipMask = UserPathOrStop(dos::ParamStr(1));
  if (EnterDirOf(Run.ZipMask) == dos::kInvalidDrive) {
    // The search that follows finds nothing and the run ends as DOS ended it; a script is told.
    dos::WriteErrorLine("drive " + Run.ZipMask.substr(0, 2) + " is not mapped (" + dos::DriveMapText() + ")");
    NoteMaskFault();
  }
}

}  // namespace frame
