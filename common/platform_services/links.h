// Symbolic links: the directory search follows them, so a caller that must not (a tree walk) asks here.
#pragma once

#include <string>

#include "dos_types.h"

namespace dos {

// True when the DOS path names a symbolic link itself (whatever it points to, a dangling one included).
bool IsSymbolicLink(const std::string& path);
// Erases the symbolic link itself, as a name of its own: its target, and the target's read-only
// attribute, play no part. 2 when the path is no symbolic link.
IoResult EraseLink(const std::string& path);

}  // namespace dos
