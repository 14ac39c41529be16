// The error log: the run's PKERRORS.LOG in StartRoot, merged at exit into ProgramDir's PKERRORS.LOG.
#pragma once

#include <string>

namespace frame {

// StartRoot + "PKERRORS.LOG".
std::string RunLogName();
// Makes sure the run's log exists (an existing one is kept); returns the DOS status of the creation.
// An existing log that cannot be appended to is reported on standard error, and this run's lines
// then go to the merged log directly.
int CreateRunLog();
// CreateRunLog; a failure stops the program through ReportExecStatus.
void OpenErrorLog();
// Notes the failed archive for the exit status and appends "ERROR IN FILE - " + entry to the run's
// log, held against other runs while the line is written; when the run's log cannot take it, to the
// merged log; when neither can, the line goes to standard error. Nothing on the screen.
void AppendLogLine(const std::string& entry);
// Writes "Logging error..." on the screen.
void WriteLoggingError();
// AppendLogLine, then WriteLoggingError (the log line first: after a Ctrl-Break the screen line ends
// the program).
void LogFailedArchive(const std::string& entry);
// Deletes an empty run's log; when the run's log holds lines or this run wrote lines to the merged
// log directly, writes an empty line and "See " with the log that holds the lines: ProgramDir +
// "\PKERRORS.LOG" when the merge at exit can be made (or this run wrote there), else the run's log.
void ReportErrorLog();
// Appends the run's log to ProgramDir's log through the command processor's COPY, holding both logs
// (record locks that hold across hosts on a shared file system) for the whole merge, after ending a
// last line cut short in either, so runs at once never lose or mix a line. The run's log is
// deleted (or, when it cannot be deleted, emptied) only when the merge ran and reported success and
// the two logs are different files, so no error line is ever lost; a log kept here is carried over by
// the next run's merge, and standard error says why and where. A run's log that can be neither
// deleted nor emptied is merged only while the merged log does not hold its lines yet, so its lines
// are merged once.
void MergeErrorLog();

}  // namespace frame
