// The Linux run modes: exit statuses for scripts, the dry run and the parallel run.
#include "run_mode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "host_failure.h"

namespace frame {

namespace {

// Turns environment variables into the run's modes and its exit code. Failures are only recorded
// here, in two flags that stay set once raised; EndCode weighs them at the end, while StopCode
// gives the code for a stop. The mode switches read the environment at each call, but the job
// count is parsed once and then kept.
bool FailedArchive = false;
bool MaskFault = false;

bool VariableIsOne(const char* name) {
  const char* value = std::getenv(name);
  // Nothing but the exact text 1 turns a mode on: "01", "yes" and an empty value leave it off.
  return value != nullptr && std::strcmp(value, "1") == 0;
}

// MORVANE_JOBS read once: 0 until then.
size_t JobsValue = 0;

size_t ReadJobs() {
  const char* value = std::getenv("MORVANE_JOBS");
  if (value == nullptr || *value == 0) return 1;
  if (std::strcmp(value, "auto") == 0) {
    const size_t cores = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the core count is unknown; the run is then serial.
    return cores == 0 ? 1 : std::min(cores, kMaxJobs);
  }
  // The digit loop stops as soon as the value exceeds kMaxJobs, so a very long number cannot
  // overflow and still fails the range check. "4x" stops at the x and "0" is below 1, so both get
  // the message and a serial run.
  size_t jobs = 0;
  const char* p = value;
  while (*p >= '0' && *p <= '9' && jobs <= kMaxJobs) jobs = jobs * 10 + size_t(*p++ - '0');
  if (*p == 0 && jobs >= 1 && jobs <= kMaxJobs) return jobs;
  dos::WriteErrorLine(std::string("MORVANE_JOBS=") + value + " is not a number from 1 to " +
              std::to_string(kMaxJobs) + " or auto: the run is serial");
  return 1;
}

}  // namespace

bool ExitStatusMode() { return VariableIsOne("MORVANE_EXIT_STATUS"); }

void NoteFailedArchive() { FailedArchive = true; }

int StopCode() { return ExitStatusMode() ? 2 : 0; }

void NoteMaskFault() { MaskFault = true; }

int EndCode() {
  if (!ExitStatusMode()) return 0;
  // A mask fault outranks a failed archive: with both flags set the code is 2, not 1.
  if (MaskFault) return 2;
  return FailedArchive ? 1 : 0;
}

bool DryRun() { return VariableIsOne("MORVANE_DRY_RUN"); }

std::vector<std::string> LinuxHelp(const std::vector<std::string>& programLines) {
  std::vector<std::string> lines = programLines;
  const std::vector<std::string> frameLines = {
      "  MORVANE_DRIVES maps the drives (LETTER=DIR;..., unset: C=/). The work list \\ZIPSTODO.$$$ lies",
      "  in the root of the mask's drive.",
      "  A mask (and a file that TAGSMITH, LARKSPUR or COMSPEC names) may be a Linux path inside a",
      "  mapped drive: it is read as one when it begins with / and its first folder exists in the",
      "  Linux root but not in the current drive's root; a Linux path outside the mapped drives is",
      "  refused. -h, -? or /? (or --help) as the first parameter gives this help; another first",
      "  parameter that begins with - is refused unless it names a file (-x for -x.zip).",
      "  MORVANE_DRY_RUN=1: writes \"Would run: \" and the command line for each archive the run would",
      "  handle, and changes, creates and erases nothing.",
      "  MORVANE_JOBS=N (or auto, one per core): up to N tools at once; the screen, the log and the",
      "  archives are those of a serial run. Unset or 1: one at a time.",
      "  Exit code: 0; 255 after Ctrl-C or a closed output pipe. With MORVANE_EXIT_STATUS=1: 0 when",
      "  every selected archive was handled without a failure, 1 when an archive failed, 2 when the",
      "  run stopped before its work (usage, an unknown option, a mask on no mapped drive, no tool, a",
      "  start-up or file error), 255 after Ctrl-C.",
  };
  lines.insert(lines.end(), frameLines.begin(), frameLines.end());
  return lines;
}

size_t Jobs() {
  // ReadJobs returns at least 1, so 0 can mean "not read yet", and a bad value is reported once,
  // not at each call.
  if (JobsValue == 0) JobsValue = ReadJobs();
  return JobsValue;
}

}  // namespace frame
