// FERRY's parallel run: the window of turns in list order, the turn processes, their results.
#include "parallel.h"

#include <deque>
#include <vector>

#include "run_holds.h"

namespace ferry {

const char* const kTurnVariable = "MORVANE_FERRY_TURN";

namespace {

// The window holds at most this many turns per slot, so memory stays flat whatever the list's length.
constexpr size_t kWindowPerJob = 4;

struct Parallel {
  ParallelHooks hooks;
  std::deque<PendingTurn> window;
  std::vector<dos::StartedChild> children;  // one per slot; pid -1 where none runs
  std::vector<PendingTurn*> slotTurn;
  size_t running = 0;
  bool stop = false;  // a turn stopped the run
};
Parallel Pool;

// Asks every running turn process to stop as a Ctrl-Break stops a serial run.
void StopRunningTurns() {
  for (const dos::StartedChild& child : Pool.children) dos::StopChild(child);
}

// Waits for one turn process to end and reads its turn file.
void WaitForOneTurn() {
  uint16_t exitWord = 0;
  std::string output;
  const size_t index = dos::WaitAnyChild(Pool.children, exitWord, output);
  if (index >= Pool.children.size()) {
    Pool.running = 0;
    return;
  }
  PendingTurn& turn = *Pool.slotTurn[index];
  turn.exitWord = exitWord;
  turn.output = std::move(output);
  ReadTurnFile(Pool.hooks.turnFile(index), turn.report);
  if (turn.report.stop) Pool.stop = true;
  turn.slot = -1;
  Pool.slotTurn[index] = nullptr;
  --Pool.running;
  if (dos::BreakPressed()) StopRunningTurns();
}

bool Running(const PendingTurn& turn) { return turn.slot >= 0; }

// True when a running turn works on the same file or makes the same ZIP.
bool Busy(const PendingTurn& next) {
  for (const PendingTurn& turn : Pool.window)
    if (Running(turn) && (turn.zipKey == next.zipKey ||
                          (next.file.valid && turn.file.valid && turn.file.device == next.file.device &&
                           turn.file.inode == next.file.inode)))
      return true;
  return false;
}

// Takes the results of the ended turns at the head of the window; then waits for a turn process
// while no slot is free, the window is full, or (next given) a turn on next's file or ZIP runs; with
// drain, until every turn has ended and taken its result.
void Settle(bool drain, const PendingTurn* next = nullptr) {
  for (;;) {
    while (!Pool.window.empty() && !Running(Pool.window.front()) && !dos::BreakPressed()) {
      Pool.hooks.account(Pool.window.front());
      Pool.hooks.show(Pool.window.front(), false);
      Pool.window.pop_front();
    }
    const bool full = Pool.running >= Pool.children.size() || Pool.window.size() >= kWindowPerJob * Pool.hooks.slots;
    const bool busy = next != nullptr && Busy(*next);
    if (Pool.running == 0 || !(drain || full || busy || dos::BreakPressed() || Pool.stop)) break;
    if (dos::BreakPressed() || Pool.stop) StopRunningTurns();
    WaitForOneTurn();
  }
  if (!dos::BreakPressed()) return;
  for (PendingTurn& turn : Pool.window) Pool.hooks.account(turn);
  while (!Pool.window.empty()) {
    Pool.hooks.show(Pool.window.front(), false);
    Pool.window.pop_front();
  }
}

// Starts the archive's turn process in a free slot.
void StartTurn(PendingTurn&& next) {
  Pool.window.push_back(std::move(next));
  PendingTurn& turn = Pool.window.back();
  size_t slot = 0;
  while (Pool.slotTurn[slot] != nullptr) ++slot;
  Pool.hooks.prepareSlot(slot);
  dos::SetChildVariable(kTurnVariable, Pool.hooks.turnValue(turn.archive, slot));
  turn.status = dos::StartCommand(dos::QuoteArg(dos::ParamStr(0)), false, Pool.children[slot]);
  dos::SetChildVariable(kTurnVariable, "");
  if (turn.status != 0) {
    // As in a serial run, nothing after an archive whose tool could not start is handled.
    Pool.stop = true;
    return;
  }
  turn.slot = int(slot);
  Pool.slotTurn[slot] = &turn;
  ++Pool.running;
}

}  // namespace

void ConvertInParallel(dos::TextFile& list, const ParallelHooks& hooks) {
  Pool.hooks = hooks;
  Pool.children.assign(hooks.slots, dos::StartedChild());
  Pool.slotTurn.assign(hooks.slots, nullptr);
  while (dos::TextIsOpen(list) && !dos::TextEof(list) && !dos::BreakPressed() && !Pool.stop) {
    PendingTurn next;
    if (dos::TextReadLine(list, next.archive) != dos::kOk) break;
    dos::GetFileIdentity(next.archive, next.file);
    next.zipKey = hooks.zipKey(next.archive);
    Settle(false, &next);
    if (dos::BreakPressed() || Pool.stop) break;
    StartTurn(std::move(next));
    Settle(false);
  }
  Settle(true);
}

void EndParallelRun() {
  if (!Pool.hooks.account) return;
  if (Pool.running > 0) StopRunningTurns();
  while (Pool.running > 0) WaitForOneTurn();
  for (PendingTurn& turn : Pool.window) Pool.hooks.account(turn);
  for (PendingTurn& turn : Pool.window) {
    Pool.hooks.show(turn, true);
    if (turn.status != 0) break;
  }
  Pool.window.clear();
}

}  // namespace ferry
