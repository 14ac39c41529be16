// FERRY's parallel run (MORVANE_JOBS above 1): the run starts one turn process (FERRY itself, in turn
// mode) per archive, up to one per slot at once, each slot a work directory of its own with its own
// record, WorkFileList and turn file. The turns stand in a window in list order, and each takes its
// result only when every turn before it has, so the screen, the log and the files are those of a
// serial run. An archive whose file or ZIP name is that of a turn still running (another link to it;
// FOO.ARC beside FOO.LZH) starts only once that turn has ended, as in a serial run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform_services.h"
#include "run_file.h"

namespace ferry {

// The variable that makes FERRY a turn process and tells it what to convert where.
extern const char* const kTurnVariable;

// One archive of the parallel run, from its start to the moment it took its result.
struct PendingTurn {
  std::string archive;
  dos::FileIdentity file;   // the file the name reached before its turn (device and inode)
  std::string zipKey;       // its ZIP name, upper-cased
  int slot = -1;            // the slot whose process runs it, -1 once it ended
  int16_t status = 0;       // the ExecStatus of the start (not 0: it could not start)
  uint16_t exitWord = 0;    // how its process ended
  std::string output;       // everything its process wrote
  TurnReport report;        // its turn file when the process ended
  bool accounted = false;   // its log and journal lines are written
  int linesShown = 0;       // how far its screen lines are shown (for the hook's own use)
};

// What the parallel run asks of the program.
struct ParallelHooks {
  size_t slots = 0;
  std::function<std::string(size_t slot)> turnFile;  // the slot's turn file
  // Makes the slot ready for its next turn: nothing of the last one left in it.
  std::function<void(size_t slot)> prepareSlot;
  // The turn variable's value for an archive in a slot.
  std::function<std::string(const std::string& archive, size_t slot)> turnValue;
  std::function<std::string(const std::string& archive)> zipKey;  // the ZIP name, upper-cased
  std::function<void(PendingTurn&)> account;                      // its log and journal lines, once
  // Its screen lines, from where they were left; ending: the program is ending (no stop from here).
  std::function<void(PendingTurn&, bool ending)> show;
};

// The pass over the list file (open for reading): a turn per line, nothing started after a
// Ctrl-Break or after a turn that stops the run (its start failed, or its process reported a stop).
// After a Ctrl-Break the running turns are stopped and waited for, and the turns take their results
// in order until the first screen line ends the program.
void ConvertInParallel(dos::TextFile& list, const ParallelHooks& hooks);
// At the end of the program: every running turn is stopped and waited for, and the turns not yet
// taken write their log and journal lines and then their screen lines, in list order, up to a turn
// that could not start. Nothing when no parallel pass ran.
void EndParallelRun();

}  // namespace ferry
