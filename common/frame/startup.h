// The batch frame's run settings and start-up operations, shared by PRUNEL, PROBEL, TAGSMITH and FERRY.
#pragma once

#include <cstdint>
#include <string>

namespace frame {

// ---- Run settings ---------------------------------------------------------------------------------
// Written once during start-up, only read afterwards (MatchFound excepted).
struct RunSettings {
  std::string ProgramDir;    // directory of the running program, no trailing "\" ("C:" in a root)
  std::string ComSpecPath;   // value of COMSPEC
  std::string ZipTimeValue;  // value of ZIPTIME as stored
  int32_t DateFrom = 0;      // lower bound of the date rule (a DateKey)
  std::string StartRoot;     // "C:\" of the drive current at start
  std::string StartDir;      // that drive's current directory at start ("C:\WORK")
  std::string ZipMask;       // parameter 1 as typed (FERRY: its full path)
  std::string SearchMask;    // the mask the directory search uses (its last component alone when
                             // the mask's directory part was relative and has been entered)
  bool MatchFound = false;
};
extern RunSettings Run;

// ---- Start-up operations --------------------------------------------------------------------------
// Bright white text, an empty line, the banner.
void StartConsole(const std::string& banner);
// ProgramDir from the program's own path (text before its last "\").
void FindProgramDir();
// Ctrl-Break checking on (the first part of PrepareScreen).
void EnableBreakChecking();
// Re-initialises the screen (the rest of PrepareScreen; the rendition does not change).
void ReinitScreen();
// Both parts of PrepareScreen.
void PrepareScreen();
// Below DOS 3.0: an empty line, "DOS 3.++ or higher needed to operate...", stop with exit code 0.
void CheckDosVersion();
// ComSpecPath := COMSPEC.
void ReadComSpec();
// ZIPTIME into ZipTimeValue and DateFrom, with the invalid-value line (steps 1 to 4). With
// ignoreZipTime the value is taken as empty.
void ReadDateFilterValue(bool ignoreZipTime = false);
// The mode message (step 5).
void WriteModeMessage();
// ReadDateFilterValue and WriteModeMessage in one go.
void ReadDateFilter();
// The signed 32-bit conversion of ZIPTIME: blanks around, a sign, decimal digits or "$" and hex
// digits; false when it fails.
bool ConvertDateValue(const std::string& text, int32_t& value);
// True in archive-bit mode (ZipTimeValue upper-cased is "ARCHIVE").
bool ArchiveBitMode();
// The DateKey (YYYYMMDD) of a packed DOS date and time; no calendar check, time bits unused.
int32_t DateKeyOf(uint32_t packed);
// The date rule for one directory entry: in archive-bit mode the archive bit of the name (read by
// name in the current directory; unreadable counts as 0), else DateKeyOf(packed) >= DateFrom.
bool DateFilterPasses(const std::string& name, uint32_t packed);
// StartRoot and StartDir from the current drive and directory.
void RecordStartDir();
// Changes to the directory part of mask (relative parts from the start directory) and sets
// Run.SearchMask; returns the DOS status of the change (0 when there is no directory part).
int EnterDirOf(const std::string& mask);
// The DOS path of a path the user gave (a mask, a file a variable names). A Linux path outside the
// mapped drives stops the program: an empty line, "Not on a mapped drive: " and the path, the line
// naming the drive map on standard error, exit code StopCode().
std::string UserPathOrStop(const std::string& path);
// MatchFound := false, ZipMask := parameter 1 as a DOS path (UserPathOrStop), then EnterDirOf(ZipMask)
// with the failure not reported on the screen; a drive that is not mapped is named on standard error
// and makes the run's end a stop (NoteMaskFault).
void EnterMaskDir();

}  // namespace frame
