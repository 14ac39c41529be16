// Pieces the files of the process services share: the resolution of a program, the start of a child
// and the start of a line. Not for the programs.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "process.h"

namespace dos::internal {

// A DOS program path resolved by the ProgramFileIn rule: the host file, or the DOS code (2, 3, or 5
// for a directory).
int16_t ResolveProgram(const std::string& dosName, std::string& hostFile);
// The program of a command processor's line: the DOS rule from the current directory, then (for a
// bare name, when searchPath) each PATH entry.
int16_t ResolveShellProgram(const std::string& program, bool searchPath, std::string& hostFile);
// The arguments of a program from the rest of its line. A command processor given "/C" receives the
// rest of the line whole, so that it sees its quotes and redirections exactly as they were built.
std::vector<std::string> ArgumentsOf(const std::string& hostFile, const std::string& rest);

// The DOS code of an errno from a start.
int16_t ExecErrno(int err);
// The exit-code word of a wait status.
uint16_t ExitWordOf(int status);
// A redirection of the child's descriptor fd to the parent's descriptor source.
Redirection ToDescriptor(int fd, int source);
// Starts the child without waiting, counted into the child wait (see Spawn; internal::EndChildWait
// counts it out once it has been waited for). The DOS code when it
// cannot be started.
int16_t StartChild(const ChildSpec& child, pid_t& pid);

// Starts a line by RunCommand's rules through start(hostFile, args, redirections) -> status, where
// redirections are the line's own (when the platform carries it out in place of this system's
// command processor) and must be put after any the caller adds, so that they win.
using LineStart = std::function<int16_t(const std::string& hostFile, const std::vector<std::string>& args,
                                        const std::vector<Redirection>& redirections)>;
int16_t StartLine(const std::string& line, bool useCommandProcessor, const LineStart& start);

}  // namespace dos::internal
