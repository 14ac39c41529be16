// Symbolic links.
#include "links.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform_internal.h"

namespace dos {

bool IsSymbolicLink(const std::string& path) {
  internal::Resolved r;
  if (!internal::Resolve(path, r)) return false;
  struct stat st;
  // lstat looks at the link itself where stat would follow it; st is read only after lstat
  // succeeds.
  return lstat(r.host.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

IoResult EraseLink(const std::string& path) {
  internal::Resolved r;
  struct stat st;
  // Without the link test, unlink below would erase an ordinary file; an unmapped drive gives this
  // code too.
  if (!internal::Resolve(path, r) || lstat(r.host.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return kFileNotFound;
  if (unlink(r.host.c_str()) != 0) return internal::ErrnoToDos(errno, r.host, "erase");
  return kOk;
}

}  // namespace dos
