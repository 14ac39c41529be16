// The Linux run modes: exit statuses for scripts and the dry run.
#include "run_mode.h"

#include <cstdlib>
#include <cstring>

namespace frame {

namespace {

bool FailedArchive = false;

bool VariableIsOne(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace

bool ExitStatusMode() { return VariableIsOne("MORVANE_EXIT_STATUS"); }

void NoteFailedArchive() { FailedArchive = true; }

int StopCode() { return ExitStatusMode() ? 2 : 0; }

int EndCode() { return ExitStatusMode() && FailedArchive ? 1 : 0; }

bool DryRun() { return VariableIsOne("MORVANE_DRY_RUN"); }

}  // namespace frame
