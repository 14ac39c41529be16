// The error log: the run's PKERRORS.LOG in StartRoot and its merge into ProgramDir's log at exit.
#include "error_log.h"

#include <cstdint>
#include <optional>
#include <string>

#include "archivers.h"
#include "batch.h"
#include "file_lock.h"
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

// Holds a log against every other run, here and on other hosts over a shared file system, making it
// empty when it does not exist (under its DOS name, so the case of the name is the one given; never
// emptying a log that another run has just made and filled). 0 when held, else the DOS code.
int HoldLog(const std::string& logName, dos::FileHold& hold, bool& made) {
  const int status = dos::WaitForFile(logName, true, hold);
  made = hold.made;
  return status;
}

// Appends one line to a log (made when it does not exist) while holding it, after ending a line
// that a run cut short, so that the line is never glued to another; true when it was written whole.
bool AppendTo(const std::string& logName, const std::string& line) {
  dos::FileHold hold;
  bool made = false;
  if (HoldLog(logName, hold, made) != dos::kOk) return false;
  dos::TextFile log;
  int status = dos::TextOpenAppend(logName, log);
  if (status == dos::kOk) {
    dos::EndLastLine(hold);
    status = dos::TextWriteLine(log, line);
    const int closed = dos::TextClose(log);
    if (status == dos::kOk) status = closed;
  }
  dos::ReleaseFile(hold);
  return status == dos::kOk;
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

uint64_t LogSize(const std::string& logName) {
  dos::DosFile log;
  uint64_t size = 0;
  if (dos::OpenFile(logName, dos::OpenMode::Read, log) != dos::kOk) return 0;
  if (dos::GetFileSize(log, size) != dos::kOk) size = 0;
  dos::CloseFile(log);
  return size;
}

uint64_t RunLogSize() { return LogSize(RunLogName()); }

// A merged log this run made for a merge that failed goes again, unless another run's merge has
// filled it meanwhile.
void EraseIfEmpty(const std::string& logName) {
  if (dos::FileExists(logName) && LogSize(logName) == 0) dos::EraseFile(logName);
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

// True when the merge at exit can put the run's lines into the merged log: a command processor to
// run the COPY, two different files, and a merged log that this run can write (or, when there is
// none yet, a program directory that takes one). Asked before the merge, for the "See " line.
bool MergeCanSucceed() {
  if (Run.ComSpecPath.empty()) return false;
  if (SameFile(RunLogName(), MergedLogName())) return true;
  std::string comSpec;
  if (!dos::FindProgram(Run.ComSpecPath, comSpec)) return false;
  // A merged log the probe has to make stays: the merge at exit fills it in a moment (this run has
  // lines to merge), and taking it away again could take it from under another run's merge.
  dos::FileHold hold;
  bool made = false;
  if (HoldLog(MergedLogName(), hold, made) != dos::kOk) return false;
  dos::TextFile probe;
  const bool writable = dos::TextOpenAppend(MergedLogName(), probe) == dos::kOk;
  dos::TextClose(probe);
  dos::ReleaseFile(hold);
  return writable;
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
  dos::WriteLn(kSeeLog + (WroteToMergedLog || MergeCanSucceed() ? MergedLogName() : RunLogName()));
}

void MergeErrorLog() {
  // Nothing to carry over before the start directory is known or when this run left no log.
  if (Run.StartRoot.empty() || Run.ComSpecPath.empty() || !dos::FileExists(RunLogName())) return;
  // In the root of the start drive the run's log is the merged log: it stays as it is.
  if (SameFile(RunLogName(), MergedLogName())) return;
  // Another run from the same start drive may be appending to the run's log or merging it: the
  // hold keeps its lines from being added after the copy and then erased with the log. A log merged
  // away by that run meanwhile leaves nothing to do.
  dos::FileHold runHold;
  if (dos::WaitForFile(RunLogName(), false, runHold) != dos::kOk) return;
  // A read-only run's log can be neither deleted nor emptied after its merge: it is merged only
  // while the merged log does not hold its lines, so that every run does not merge them again.
  uint16_t attr = 0;
  if (dos::GetAttributes(RunLogName(), attr) == dos::kOk && (attr & dos::kAttrReadOnly) &&
      MergedLogHoldsRunLog()) {
    dos::ReleaseFile(runHold);
    return;
  }
  // The merged log is made first under the name the "See " line gives, so that the host shows it as
  // PKERRORS.LOG; the COPY then finds it whatever the case of its own words. It is held for the
  // whole merge, so that runs on this host and on others that share its file system append one after
  // another: no line lost, none mixed into another.
  dos::FileHold mergedHold;
  bool made = false;
  if (HoldLog(MergedLogName(), mergedHold, made) != dos::kOk) {
    // A program directory that takes no new file takes no COPY either.
    ReportMergeFailure(0, true);
    return;
  }
  // Both logs end with a whole line before the copy: a line cut short by a run that was killed
  // while it wrote is ended, so the next line starts on its own.
  dos::EndLastLine(runHold);
  dos::EndLastLine(mergedHold);
  const int16_t status =
      dos::RunCommand(archivers::MergeLogLine(Run.ComSpecPath, Run.ProgramDir, Run.StartRoot), true);
  // Only a merge that ran and succeeded may take the run's log away; otherwise it stays for the
  // next run's merge, so no error line is lost.
  const bool merged = status == 0 && dos::ExitCodeWord() == 0;
  if (merged) TakeAwayRunLog();
  else if (made) EraseIfEmpty(MergedLogName());
  dos::ReleaseFile(mergedHold);
  dos::ReleaseFile(runHold);
  if (!merged) ReportMergeFailure(status, false);
}

}  // namespace frame
