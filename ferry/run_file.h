// FERRY's run file and turn files. A run keeps, in the root of the archives' drive, a run file that
// names everything it made there (with each one's identity), held shared for as long as the run or a
// process it started for a turn lives; and beside each work directory a turn file with the turn in
// hand (the archive and, once made, the ZIP, each with its identity). A later run takes the run file
// of a run that has ended (killed, say) and clears what it left, after the same checks as a turn's
// undo. A turn process also reports through its turn file what the run must log and journal.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "journal.h"
#include "proof.h"

namespace ferry {

// The run file's first line, and the extensions of run and turn files ("957t3.run", "957t4.trn").
extern const char* const kRunHeader;
extern const char* const kRunFileExtension;
extern const char* const kTurnFileExtension;

// ---- Writing --------------------------------------------------------------------------------------
// Appends the line to the file named by a DOS path, whole, under a record lock.
void AppendRunLine(const std::string& dosPath, const std::string& line);
// The run file's line for a file or folder this run made: the word ("LIST", "FILES", "DIR", "TURNS"),
// its device and inode, its DOS path.
std::string NameLine(const char* word, const std::string& dosPath);
// Empties the turn file and writes its first line: the archive of the turn and its identity.
void BeginTurnFile(const std::string& turnFile, const std::string& archive, const dos::FileIdentity& archiveAtStart);
// The turn file's line for the ZIP this turn made, with its identity as made and dated.
std::string ZipLine(const std::string& zipName, const dos::FileIdentity& zipAsMade);
// The turn file's line for the extraction record this turn made.
std::string RecordLine(const std::string& recordPath);
// The turn file's line for one journal entry of the turn.
std::string JournalTurnLine(const frame::JournalEntry& entry);
// The turn file's words: the ZIP stays whatever comes (END), the archive is due in the error log
// (LOG), the run must stop (STOP), the turn process ended its turn (DONE).
extern const char* const kTurnEnded;
extern const char* const kTurnLogDue;
extern const char* const kTurnStop;
extern const char* const kTurnDone;

// ---- Reading --------------------------------------------------------------------------------------
// What a turn file says.
struct TurnReport {
  bool begun = false;           // a TURN line: turn.archive and turn.archiveAtStart
  Turn turn;                    // with zipName, zipAsMade and zipMade from a ZIP line
  bool ended = false, logDue = false, stop = false, done = false;
  bool recordMade = false;      // a RECORD line
  dos::FileIdentity record;
  std::vector<frame::JournalEntry> journal;
};
// Reads a turn file; false when it cannot be read. Lines cut short by a kill are left out.
bool ReadTurnFile(const std::string& turnFile, TurnReport& report);

// ---- Clearing what ended runs left ----------------------------------------------------------------
// Takes, in the root of the current drive, every run file of a run that has ended and clears what it
// names: its turn's ZIP when the turn may be undone, its work directories when they are still the
// ones it made (emptied, removed), its lists, records and turn files when they are still its own, and
// the run file. A file that merely looks like a run file (no run header) is left alone. Each line to
// show goes to say.
void ClearEndedRuns(const std::function<void(const std::string&)>& say);

}  // namespace ferry
