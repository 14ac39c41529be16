// Setting the platform up for a program.
#include "platform_services.h"

#include <cstdlib>

namespace dos {

void InitPlatform(int argc, char** argv) {
  InitCommandLine(argc, argv);
  if (!InitDrives()) std::exit(1);
}

}  // namespace dos
