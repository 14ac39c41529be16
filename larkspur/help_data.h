// LARKSPUR's help: three topics, held in the program.
#pragma once

#include "help.h"

namespace larkspur {

extern const help::HelpData HelpData;

}  // namespace larkspur
