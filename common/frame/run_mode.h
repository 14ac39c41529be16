// The Linux run modes every batch program and FERRY share: exit statuses for scripts
// (MORVANE_EXIT_STATUS=1), the dry run (MORVANE_DRY_RUN=1) and the parallel run (MORVANE_JOBS).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace frame {

// ---- Exit statuses --------------------------------------------------------------------------------
// True when MORVANE_EXIT_STATUS is "1": a run's end tells scripts how it went.
bool ExitStatusMode();
// Notes that an archive of this run was logged as failed.
void NoteFailedArchive();
// Notes that the run's mask could not be used (its drive is not mapped): the end of the run then
// counts as a stop before the work.
void NoteMaskFault();
// The exit code of a stop before the run's work (usage, a missing tool, a start-up or file error):
// 2 in exit-status mode, else 0.
int StopCode();
// The exit code at the end of the work: in exit-status mode 2 after a mask fault, 1 when an archive
// was logged as failed, else 0.
int EndCode();

// ---- Dry run --------------------------------------------------------------------------------------
// True when MORVANE_DRY_RUN is "1": the selection is made and shown with each command line, and
// nothing is changed, created or erased.
bool DryRun();

// ---- Parallel run ---------------------------------------------------------------------------------
// The number of tools the batch run loop may run at once: MORVANE_JOBS as a number from 1 to
// kMaxJobs, or "auto" for the number of cores; 1 (serial) when unset. A value that is neither is
// reported once on standard error and the run is serial.
size_t Jobs();
constexpr size_t kMaxJobs = 256;

// ---- Help -----------------------------------------------------------------------------------------
// The Linux section of a batch program's --help: the program's own lines, then the frame's on the
// drive map, the run modes and the exit codes.
std::vector<std::string> LinuxHelp(const std::vector<std::string>& programLines);

}  // namespace frame
