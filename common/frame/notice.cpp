// Notices on standard error.
#include "notice.h"

#include <cstdio>

#if __has_include("host_failure.h")
#include "host_failure.h"
#define MORVANE_HAVE_HOST_FAILURE 1
#endif

namespace frame {

void WriteNotice(const std::string& line) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

void ReportHostFailure() {
#ifdef MORVANE_HAVE_HOST_FAILURE
  std::fflush(stdout);
  dos::ReportHostFailure();
#endif
}

}  // namespace frame
