// The error log: the run's PKERRORS.LOG in StartRoot and its merge into ProgramDir's log at exit.
#include "error_log.h"

#include <cstdint>
#include <optional>
#include <string>

#include "archivers.h"
#include "batch.h"
#include "platform_services.h"
#include "startup.h"

namespace frame {

namespace {

const char* const kLoggingError = "Logging error...";
const char* const kLogLinePrefix = "ERROR IN FILE - ";
const char* const kSeeLog = "See ";
const char* const kLogName = "PKERRORS.LOG";

// The merged log beside the program.
std::string MergedLogName() { return Run.ProgramDir + "\\" + kLogName; }

// True when both DOS names lead to one host file (the program lies in the root of the start drive).
bool SameFile(const std::string& a, const std::string& b) {
  const std::optional<std::string> hostA = dos::HostPath(a), hostB = dos::HostPath(b);
  return hostA && hostB && *hostA == *hostB;
}

}  // namespace

std::string RunLogName() { return Run.StartRoot + kLogName; }

int CreateRunLog() {
  dos::TextFile log;
  if (dos::TextOpenRead(RunLogName(), log) == dos::kOk) {
    dos::TextClose(log);
    return dos::kOk;
  }
  const int status = dos::TextCreate(RunLogName(), log);
  if (status != dos::kOk) return status;
  return dos::TextClose(log);
}

void OpenErrorLog() {
  const int status = CreateRunLog();
  if (status != dos::kOk) ReportExecStatus(status);
}

void LogFailedArchive(const std::string& entry) {
  // The line goes to the log before the screen line: after a Ctrl-Break the screen line ends the
  // program, and the archive's line must not be lost with it.
  dos::TextFile log;
  int status = dos::TextOpenAppend(RunLogName(), log);
  // Another run started from the same drive may have merged the log away meanwhile: a new log takes
  // the line, and this run's exit merges it.
  if (status != dos::kOk && !dos::FileExists(RunLogName())) status = dos::TextCreate(RunLogName(), log);
  if (status == dos::kOk) {
    dos::TextWriteLine(log, kLogLinePrefix + entry);
    dos::TextClose(log);
  }
  dos::WriteLn(kLoggingError);
}

void ReportErrorLog() {
  dos::DosFile log;
  uint64_t size = 0;
  if (dos::OpenFile(RunLogName(), dos::OpenMode::Read, log) != dos::kOk) return;
  const int status = dos::GetFileSize(log, size);
  dos::CloseFile(log);
  if (status != dos::kOk) return;
  if (size == 0) {
    dos::EraseFile(RunLogName());
    return;
  }
  dos::WriteLn("");
  dos::WriteLn(kSeeLog + MergedLogName());
}

void MergeErrorLog() {
  // Nothing to carry over before the start directory is known or when this run left no log.
  if (Run.StartRoot.empty() || Run.ComSpecPath.empty() || !dos::FileExists(RunLogName())) return;
  // In the root of the start drive the run's log is the merged log: it stays as it is.
  if (SameFile(RunLogName(), MergedLogName())) return;
  // The merged log is made first under the name the "See " line gives, so that the host shows it as
  // PKERRORS.LOG; the COPY then finds it whatever the case of its own words.
  bool made = false;
  if (!dos::FileExists(MergedLogName())) {
    dos::TextFile merged;
    made = dos::TextCreate(MergedLogName(), merged) == dos::kOk;
    dos::TextClose(merged);
  }
  const int16_t status =
      dos::RunCommand(archivers::MergeLogLine(Run.ComSpecPath, Run.ProgramDir, Run.StartRoot), true);
  // Only a merge that ran and succeeded may take the run's log away; otherwise it stays for the
  // next run's merge, so no error line is lost.
  if (status == 0 && dos::ExitCodeWord() == 0) {
    dos::EraseFile(RunLogName());
  } else if (made) {
    dos::EraseFile(MergedLogName());
  }
}

}  // namespace frame
