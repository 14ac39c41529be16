// The libzip part of pkzip (-v), a program of its own, pkzip-libzip, that pkzip becomes (exec in place)
// for that command: libzip brings libcrypto, libbz2 and libz along, and pkzip itself is linked
// statically without them, so -a, -d and -z start in half the time.
#pragma once

#include <zip.h>

#include <string>

namespace pkzip {

// libzip's text for an error code.
std::string LibzipText(int code);

}  // namespace pkzip
