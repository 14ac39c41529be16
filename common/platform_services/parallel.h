// Several children at once: started without waiting, their output caught, waited for in any order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dos {

// A child started by StartCommand and not yet waited for (pid -1: none).
struct StartedChild { int pid = -1; int captureFd = -1; };
// Starts the line as RunCommand does (same program resolution, same command-processor rule, the same
// lines carried out in place of this system's own command processor) without waiting; the child's
// standard output and standard error go into a capture in memory (a memory file, so the child never
// blocks on it; a capture is used again by a later child once its own has been read). Returns the
// ExecStatus (0 when started).
int16_t StartCommand(const std::string& line, bool useCommandProcessor, StartedChild& child);
// Waits until one of the started children (entries with pid != -1) ends and returns its index; gives
// back its exit-code word and everything it wrote, and resets its entry. While any child runs, signals
// are only noted; when a wait returns, the noted signals set the break flag (the other children go on
// running). Returns children.size() at once when no entry holds a child.
size_t WaitAnyChild(std::vector<StartedChild>& children, uint16_t& exitWord, std::string& output);

}  // namespace dos
