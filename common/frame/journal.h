// The journal: one JSON line per archive a run acted on, kept beside the merged log (or where
// MORVANE_JOURNAL names), appended whole under a record lock so that runs at once, on one host or on
// several over one file system, never interleave; and the run's closing summary on standard error.
#pragma once

#include <cstdint>
#include <string>

#include "fixity.h"

namespace frame {

// ---- Journal --------------------------------------------------------------------------------------
// What became of one archive.
struct JournalEntry {
  std::string archive;   // its DOS path
  std::string action;    // tested, converted, erased, deleted, rewritten, kept, passed-over
  int code = -1;         // the tool's exit code (-1: no tool ended for it)
  std::string reason;    // the reason the screen gave (empty: none)
  std::string zip;       // the ZIP file written for it (DOS path; empty: none)
  dos::Fixity before;    // size and SHA-256 before the act (erased, deleted, rewritten)
  dos::Fixity after;     // and after it (rewritten), or of the new ZIP file (converted)
};
// The journal's host path for this run: MORVANE_JOURNAL (a host path, or a DOS path; a relative one
// from the start directory) when set, else MORVANE-JOURNAL.jsonl in the program's directory. Made
// once; ProgramDir and StartDir must be known.
std::string JournalPath();
// Appends the entry's line. A journal that cannot be written is named once on standard error, and
// its lines go to MORVANE-JOURNAL.jsonl in the start drive's root instead.
void WriteJournal(const JournalEntry& entry);
// The tool's code as a shell gives it, for an entry: the exit status of a tool that ended by itself,
// else 128 and the signal that ended it (a Ctrl-C: 130).
int ToolCode(uint16_t exitWord);
// The JSON line for an entry, without its line end (time, program, run id and paths filled in).
std::string JournalLine(const JournalEntry& entry);

// ---- Closing summary ------------------------------------------------------------------------------
// What the run did, counted as it goes.
struct Tally {
  long selected = 0, handled = 0, logged = 0, erased = 0, deleted = 0, kept = 0;
};
extern Tally RunTally;
// One line on standard error: what was selected, handled, logged, erased or deleted, and where the
// journal is (when this run wrote to it). With MORVANE_SWEEP_TALLY set (by sweep), the counts are also appended to that file.
void WriteSummary();

}  // namespace frame
