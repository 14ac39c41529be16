// Notices on standard error: what a Linux user needs to know beside the DOS screen texts (a log that
// cannot be written, where its lines are kept, a host failure that stopped the run).
#pragma once

#include <string>

namespace frame {

// Writes the line to standard error, after whatever the screen holds so far.
void WriteNotice(const std::string& line);
// One line on standard error naming the host path and cause of the last failed host operation.
void ReportHostFailure();

}  // namespace frame
