// The error log: the run's PKERRORS.LOG in StartRoot and its merge into ProgramDir's log at exit.
#include "error_log.h"

#include <cstdint>
#include <optional>
#include <string>

#include "archivers.h"
#include "batch.h"
#include "platform_services.h"
#include "run_mode.h"
#include "startup.h"

namespace frame {

namespace {

const char* const kLoggingError = "Logging error...";
const char* const kLogLinePrefix = "ERROR IN FILE - ";
const char* const kSeeLog = "See ";
const char* const kLogName = "PKERRORS.LOG";

// Notices on standard error (DOS names, each followed by its host path).
const char* const kRunLogUnwritable = " cannot be written: this run's error lines go to ";
const char* const kNoLogWritable = "No log can take this error line: ";
const char* const kMergeFailed = "The error lines could not be merged into ";
const char* const kLinesKept = "; they are kept in ";
const char* const kMergedNextRun = " for the next run to merge";
const char* const kComSpecFailed = "The command processor for the merge could not be started: ";

// The size up to which the merged log is read to see whether it holds a run's log already.
constexpr uint64_t kMergedReadLimit = uint64_t{64} << 20;

// This run's error lines go to the merged log directly: the run's log cannot take them.
bool RunLogRefuses = false;
// Lines of this run were written to the merged log directly.
bool WroteToMergedLog = false;

// The merged log beside the program.
std::string MergedLogName() { return Run.ProgramDir + "\\" + kLogName; }

// True when both DOS names lead to one host file (the program lies in the root of the start drive).
bool SameFile(const std::string& a, const std::string& b) {
  const std::optional<std::string> hostA = dos::HostPath(a), hostB = dos::HostPath(b);
  return hostA && hostB && *hostA == *hostB;
}

// A DOS name with its host path, for notices.
std::string Named(const std::string& dosName) {
  const std::optional<std::string> host = dos::HostPath(dosName);
  return host ? dosName + " (" + *host + ")" : dosName;
}

// Appends one line to an existing log (or a new one when it does not exist); true when it was
// written whole.
bool AppendTo(const std::string& logName, const std::string& line) {
  dos::TextFile log;
  int status = dos::TextOpenAppend(logName, log);
  if (status != dos::kOk && !dos::FileExists(logName)) status = dos::TextCreate(logName, log);
  if (status != dos::kOk) return false;
  status = dos::TextWriteLine(log, line);
  const int closed = dos::TextClose(log);
  return status == dos::kOk && closed == dos::kOk;
}

// The run's log refuses lines: said once on standard error, after the host failure behind it.
void NoteRunLogRefuses() {
  if (RunLogRefuses) return;
  RunLogRefuses = true;
  dos::ReportHostFailure();
  const std::string target =
      SameFile(RunLogName(), MergedLogName()) ? std::string("standard error") : Named(MergedLogName());
  dos::WriteErrorLine(Named(RunLogName()) + kRunLogUnwritable + target);
}

uint64_t RunLogSize() {
  dos::DosFile log;
  uint64_t size = 0;
  if (dos::OpenFile(RunLogName(), dos::OpenMode::Read, log) != dos::kOk) return 0;
  if (dos::GetFileSize(log, size) != dos::kOk) size = 0;
  dos::CloseFile(log);
  return size;
}

// True when the merged log already holds the run's log's bytes (a merge made by an earlier run).
bool MergedLogHoldsRunLog() {
  std::string runLog, merged;
  if (dos::ReadFileBytes(RunLogName(), kMergedReadLimit, runLog) != dos::kOk) return false;
  if (runLog.empty()) return true;
  if (dos::ReadFileBytes(MergedLogName(), kMergedReadLimit, merged) != dos::kOk) return false;
  return merged.find(runLog) != std::string::npos;
}

// After a merge the run's log goes; where it cannot be deleted (a root that is not writable), it is
// emptied, so that no later run merges its lines again.
void TakeAwayRunLog() {
  if (dos::EraseFile(RunLogName()) == dos::kOk) return;
  dos::TextFile log;
  if (dos::TextCreate(RunLogName(), log) == dos::kOk) dos::TextClose(log);
}

// A merge that did not happen: why (the host failure on the merged log, or the command processor),
// and where the lines are kept. Nothing is said when the run's log holds no line.
void ReportMergeFailure(int16_t status, bool hostFailureIsCause) {
  if (RunLogSize() == 0) return;
  if (hostFailureIsCause) {
    dos::ReportHostFailure();
  } else if (status != 0) {
    dos::WriteErrorLine(kComSpecFailed + Run.ComSpecPath + " (DOS error " + std::to_string(status) + ")");
  } else {
    dos::TextFile probe;
    if (dos::TextOpenAppend(MergedLogName(), probe) == dos::kOk) dos::TextClose(probe);
    else dos::ReportHostFailure();
  }
  dos::WriteErrorLine(kMergeFailed + Named(MergedLogName()) + kLinesKept + Named(RunLogName()) + kMergedNextRun);
}

}  // namespace

std::string RunLogName() { return Run.StartRoot + kLogName; }

int CreateRunLog() {
  dos::TextFile log;
  if (dos::TextOpenRead(RunLogName(), log) == dos::kOk) {
    dos::TextClose(log);
    if (dos::TextOpenAppend(RunLogName(), log) == dos::kOk) dos::TextClose(log);
    else NoteRunLogRefuses();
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

void AppendLogLine(const std::string& entry) {
  NoteFailedArchive();
  const std::string line = kLogLinePrefix + entry;
  // Another run started from the same drive may have merged the log away meanwhile: a new log takes
  // the line, and this run's exit merges it.
  if (!RunLogRefuses) {
    if (AppendTo(RunLogName(), line)) return;
    NoteRunLogRefuses();
  }
  if (!SameFile(RunLogName(), MergedLogName()) && AppendTo(MergedLogName(), line)) {
    WroteToMergedLog = true;
    return;
  }
  dos::ReportHostFailure();
  dos::WriteErrorLine(kNoLogWritable + line);
}

void WriteLoggingError() { dos::WriteLn(kLoggingError); }

void LogFailedArchive(const std::string& entry) {
  AppendLogLine(entry);
  WriteLoggingError();
}

void ReportErrorLog() {
  dos::DosFile log;
  if (dos::OpenFile(RunLogName(), dos::OpenMode::Read, log) == dos::kOk) {
    uint64_t size = 0;
    const int status = dos::GetFileSize(log, size);
    dos::CloseFile(log);
    if (status != dos::kOk) return;
    if (size == 0) dos::EraseFile(RunLogName());
    if (size == 0 && !WroteToMergedLog) return;
  } else if (!WroteToMergedLog) {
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
  // A read-only run's log can be neither deleted nor emptied after its merge: it is merged only
  // while the merged log does not hold its lines, so that every run does not merge them again.
  uint16_t attr = 0;
  if (dos::GetAttributes(RunLogName(), attr) == dos::kOk && (attr & dos::kAttrReadOnly) &&
      MergedLogHoldsRunLog())
    return;
  // The merged log is made first under the name the "See " line gives, so that the host shows it as
  // PKERRORS.LOG; the COPY then finds it whatever the case of its own words.
  bool made = false;
  if (!dos::FileExists(MergedLogName())) {
    dos::TextFile merged;
    made = dos::TextCreate(MergedLogName(), merged) == dos::kOk;
    dos::TextClose(merged);
    // A program directory that takes no new file takes no COPY either.
    if (!made) {
      ReportMergeFailure(0, true);
      return;
    }
  }
  const int16_t status =
      dos::RunCommand(archivers::MergeLogLine(Run.ComSpecPath, Run.ProgramDir, Run.StartRoot), true);
  // Only a merge that ran and succeeded may take the run's log away; otherwise it stays for the
  // next run's merge, so no error line is lost.
  if (status == 0 && dos::ExitCodeWord() == 0) {
    TakeAwayRunLog();
    return;
  }
  if (made) dos::EraseFile(MergedLogName());
  ReportMergeFailure(status, false);
}

}  // namespace frame
