// Environment, DOS version and command line.
#pragma once

#include <string>

namespace dos {

// The value of the first host variable whose name equals name without regard to case, as stored;
// empty when absent. PATH comes as DOS paths joined by ";"; COMSPEC, when unset, names the bundled
// command processor beside the program (ProgramDir\COMMAND.COM), and a Linux path in it (as
// ReadsAsHostPath tells) comes as the DOS path of that file.
std::string GetEnv(const std::string& name);
// Sets a host variable for this program and the children it starts from now on.
void SetEnv(const std::string& name, const std::string& value);
// True when a variable of that name (any case) exists, even with an empty value.
bool EnvExists(const std::string& name);
// The DOS version as major * 256 + minor: 5.0, or MORVANE_DOS_VERSION ("2.11") when set.
int DosVersion();

// Keeps the command line (argv[1] on, empty arguments dropped) and ignores SIGPIPE from now on, so that
// a screen that went away is a failed write, not the end of the program.
void InitCommandLine(int argc, char** argv);
// The number of parameters.
int ParamCount();
// Parameter i (1-based); 0 gives the program's own full path as a DOS path; empty beyond the last.
std::string ParamStr(int i);
// The host path of the running program (from /proc/self/exe).
std::string ProgramHostPath();

}  // namespace dos
