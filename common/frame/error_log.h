// The error log: the run's PKERRORS.LOG in StartRoot, merged at exit into ProgramDir's PKERRORS.LOG.
#pragma once

#include <string>

namespace frame {

// StartRoot + "PKERRORS.LOG".
std::string RunLogName();
// Makes sure the run's log exists (an existing one is kept); returns the DOS status of the creation.
int CreateRunLog();
// CreateRunLog; a failure stops the program through ReportExecStatus.
void OpenErrorLog();
// "Logging error..." on the screen, then "ERROR IN FILE - " + entry appended to the run's log.
void LogFailedArchive(const std::string& entry);
// Deletes an empty run's log, or writes an empty line and "See " + ProgramDir + "\PKERRORS.LOG".
void ReportErrorLog();
// Appends the run's log to ProgramDir's log through the command processor's COPY. The run's log is
// deleted only when the merge ran and reported success and the two logs are different files, so no
// error line is ever lost; a log kept here is carried over by the next run's merge.
void MergeErrorLog();

}  // namespace frame
