// Symbolic links: the directory search follows them, so a caller that must not (a tree walk) asks here.
#pragma once

#include <string>

namespace dos {

// True when the DOS path names a symbolic link itself (whatever it points to, a dangling one included).
bool IsSymbolicLink(const std::string& path);

}  // namespace dos
