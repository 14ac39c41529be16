// The batch frame's work list, run loop and exit clean-up: written once, told apart per program only
// by the hook values below.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "file_identity.h"
#include "journal.h"

namespace frame {

// ---- Hooks ----------------------------------------------------------------------------------------
enum class CleanupForm { Full, Reduced };

struct BatchHooks {
  std::vector<std::string> toolNames;  // searched in this order ("PKUNZIP.EXE", "PKXZIP.EXE")
  std::string toolMissingLine;         // first line of the tool-not-found message
  std::vector<std::string> excludedNames;  // never listed ("PKERRORS.ZIP", "ZIPSTODO.ZIP")
  bool bareNamesInArchiveMode = false;     // list bare names under ZIPTIME=ARCHIVE (PROBEL)
  // The command line for one archive, given the tool path and the work-list entry.
  std::function<std::string(const std::string& toolPath, const std::string& entry)> commandLine;
  bool useCommandProcessor = false;        // start it through COMSPEC
  bool keepDateAndAttributes = false;      // put the archive's stamp and attributes back afterwards
  bool checkResults = true;                // ExecStatus -> ReportExecStatus; exit word -> LogFailedArchive
  // Called after an archive was logged as failed and its "Logging error..." line shown, with the
  // entry, the exit-code word, the file the entry reached when it was opened before the tool ran, and
  // the archive's journal entry, which it may change (PROBEL's deletion under ZIPKILL: "deleted" and
  // the fixity taken right before the deletion).
  std::function<void(const std::string& entry, uint16_t exitWord, const dos::FileIdentity& tested,
                     JournalEntry& journal)>
      afterFailure;
  // The journal's action for a failed archive the afterFailure hook leaves alone ("tested"; PROBEL
  // under ZIPKILL "kept").
  std::string failedAction = "tested";
  // The tool changes archives (PRUNEL, TAGSMITH): each archive's size and SHA-256 are taken right
  // before its tool runs and after it, and an archive the tool ended with 0 or whose bytes changed is
  // journaled "rewritten"; any other "kept".
  bool fixityAroundTool = false;
  int nothingToDoCode = -1;  // the tool's code for nothing to do (PRUNEL: 12): journaled "passed-over"
  bool emptyLineAfterArchive = false;      // one empty line after each handled archive (TAGSMITH)
  bool errorLog = true;                    // OpenErrorLog, ReportErrorLog and the merge at exit
  CleanupForm cleanup = CleanupForm::Full;
  std::string commentFile;                 // deleted by the reduced clean-up when not empty
  std::string dryRunNote;                  // added to each line of a dry run (PROBEL under ZIPKILL)
};
extern BatchHooks Hooks;

// ---- Exit clean-up --------------------------------------------------------------------------------
// Makes ExitCleanup (in the form the hooks name) run once at every later end of the program.
void InstallExitCleanup();

// ---- Work list ------------------------------------------------------------------------------------
// Creates \zipstodo.$$$ in the root of the current drive, empty, open for writing and locked for this
// run. A list that cannot be made stops through ReportExecStatus; one held by another run stops with
// "Work list \ZIPSTODO.$$$ in use by another run...". A dry run makes no list.
void CreateWorkList();
// The first step of the search over the mask with its extension forced to ZIP; sets MatchFound and
// lists the entry when it qualifies.
void ListFirstMatch();
// The remaining steps of the search, then closes the work list; a list that could not be written
// whole stops through ReportExecStatus. In a dry run the search is left to the run loop.
void ListNextMatches();

// ---- Run --------------------------------------------------------------------------------------------
// The tool lookup: the first of the hooks' tool names found by the program search, or the message and
// a stop with the stop code.
std::string FindTool();
// The run loop over the work list with the hooks' command line, using the tool path. A list that
// cannot be read back stops through ReportExecStatus. In a dry run it takes the entries from the
// search and writes each command line instead of running it.
void RunArchives(const std::string& toolPath);
// A dry run's line for a command it would run: "Would run: " + line.
void WriteWouldRun(const std::string& line);
// The program a start name found by the program search (FindProgram) names, as the DOS path of the
// host file that would really run ("C:\UTIL\PKUNZIP.EXE" found as C:\UTIL\pkunzip gives the
// latter); the start name unchanged when no such file is found.
std::string ShownProgramPath(const std::string& startName);
// The message for a status ("Path not found...", "DOS error - N", ...), the host failure behind it on
// standard error, and a stop with the stop code (0, or 2 in exit-status mode).
[[noreturn]] void ReportExecStatus(int status);
// The screen line of a start status ("Path not found...", "DOS error - N").
std::string StatusLine(int status);
// Steps after start-up: the usage check (usageOk false: the usage lines, each written as given, an
// empty string being an empty line, and a stop), the tool lookup, the listing, error log, run loop and
// report, or "No ZIP files to process..."; then a stop with the end code (0, or 1 in exit-status mode
// when an archive failed; 255 when a Ctrl-Break ended the loop). Every end after the tool lookup
// writes the closing summary on standard error. It never returns.
[[noreturn]] void RunBatch(bool usageOk, const std::vector<std::string>& usageLines);

}  // namespace frame
