// The libzip part of pkzip (-a and -v), a program of its own, pkzip-libzip, that pkzip becomes (exec in
// place) for those two commands: libzip brings libcrypto, libbz2 and libz along, and pkzip itself is
// linked statically without them, so -d and -z start in half the time.
#pragma once

#include <zip.h>

#include <string>

namespace pkzip {

// libzip's text for an error code.
std::string LibzipText(int code);
// libzip's cancel callback: asks libzip to stop (and remove its own temporary file) once a signal came.
int CancelOnSignal(zip_t* archive, void* unused);

}  // namespace pkzip
