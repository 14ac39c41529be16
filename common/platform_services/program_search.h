// The program search: which host file a DOS program name starts.
#pragma once

#include <string>

namespace dos {

// The host file of a DOS program name in a host directory: NAME.EXT without regard to case, or NAME
// alone when EXT is EXE or COM. Empty when there is none.
std::string ProgramFileIn(const std::string& hostDir, const std::string& name);
// The program search: the name unchanged when it exists in the current directory and that directory
// is the running program's own one (never among the user's files) or the name is a full path; else
// the program's own directory and the name; else each PATH entry (a "\" added when missing). Returns
// false and leaves startName as name when nothing is found.
bool FindProgram(const std::string& name, std::string& startName);

// The host path of an executable named by a plain name, searched in the host PATH ("" when absent):
// how the stand-ins find their Debian backends.
std::string FindHostExecutable(const std::string& name);

}  // namespace dos
