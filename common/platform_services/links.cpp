// Symbolic links.
#include "links.h"

#include <sys/stat.h>

#include "platform_internal.h"

namespace dos {

bool IsSymbolicLink(const std::string& path) {
  internal::Resolved r;
  if (!internal::Resolve(path, r)) return false;
  struct stat st;
  return lstat(r.host.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace dos
