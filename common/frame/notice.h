// Notices on standard error: what a Linux user needs to know beside the DOS screen texts (a log that
// cannot be written, where its lines are kept).
#pragma once

#include <string>

namespace frame {

// Writes "morvane: PROGRAM: " and the line to standard error, after whatever the screen holds so far.
void WriteNotice(const std::string& line);

}  // namespace frame
