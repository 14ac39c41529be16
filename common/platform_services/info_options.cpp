// The Linux words --help and --version.
#include "info_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef MORVANE_VERSION
#define MORVANE_VERSION "0.0.0"
#endif

namespace dos {

std::string ProjectVersion() { return MORVANE_VERSION; }

void AnswerInfoOption(int argc, char** argv, const InfoText& info) {
  if (argc != 2) return;
  std::vector<std::string> lines;
  if (std::strcmp(argv[1], "--help") == 0) {
    lines = info.usage;
    if (!info.linuxSection.empty()) {
      lines.push_back("");
      lines.insert(lines.end(), info.linuxSection.begin(), info.linuxSection.end());
    }
  } else if (std::strcmp(argv[1], "--version") == 0) {
    lines = {info.banner, "MORVANE for Linux " + ProjectVersion()};
  } else {
    return;
  }
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  std::exit(0);
}

}  // namespace dos
