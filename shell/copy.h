// The command processor's built-in COPY.
#pragma once

#include <string>

namespace shell {

// Carries out COPY with the text that follows the word COPY: sources joined by "+", an optional
// destination, the switches /A, /B (and /V, /Y, /-Y, accepted and ignored). Writes its messages and
// the "file(s) copied" line to standard output. Returns 0 when the destination was written, else 1.
int RunCopy(const std::string& arguments);

}  // namespace shell
