// Notices on standard error.
#include "notice.h"

#include <cstdio>

#include "environment.h"

namespace frame {

// Puts the program's base name before the line and flushes stdout first, so buffered screen text
// comes out ahead of it.
void WriteNotice(const std::string& line) {
  const std::string self = dos::ProgramHostPath();
  const std::string name = self.substr(self.rfind('/') + 1);
  std::fflush(stdout);
  std::fprintf(stderr, "morvane: %s: %s\n", name.c_str(), line.c_str());
  std::fflush(stderr);
}

}  // namespace frame
