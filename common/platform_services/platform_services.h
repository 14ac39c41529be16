// The DOS services on Linux, all in one include.
#pragma once

#include "console.h"
#include "dir_search.h"
#include "dos_types.h"
#include "drives.h"
#include "environment.h"
#include "file_identity.h"
#include "file_lock.h"
#include "files.h"
#include "host_failure.h"
#include "info_options.h"
#include "command_line.h"
#include "parallel.h"
#include "process.h"
#include "program_search.h"
#include "quoting.h"

namespace dos {

// Sets the platform up for a program: command line, drive map, current drive. Call first in main.
// On a drive map that cannot be used it writes a message and ends the program with exit code 1.
void InitPlatform(int argc, char** argv);

}  // namespace dos
