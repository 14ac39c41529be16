// The Linux words every program and stand-in answers: --help and --version, alone on the line.
#pragma once

#include <string>
#include <vector>

namespace dos {

// What a program shows for the two words: its banner (the first line of --version), its usage lines
// as the program has them, and its Linux section (environment variables it reads, the drive map,
// where its log goes, its exit statuses).
struct InfoText {
  std::string banner;
  std::vector<std::string> usage;
  std::vector<std::string> linuxSection;
};

// The project's version ("1.0.0").
std::string ProjectVersion();
// With "--help" or "--version" as the only argument: writes the usage lines, an empty line and the
// Linux section, or the banner and "MORVANE for Linux " and the version, to standard output, then ends
// the program with exit code 0 before anything else happens. Otherwise returns at once. Call first in
// main, before InitPlatform, so that no drive map, file or wait is touched.
void AnswerInfoOption(int argc, char** argv, const InfoText& info);
// The five programs' first parameter: "--help", "-h", "-?" or "/?" gives the help and "--version" the
// banner, as AnswerInfoOption does, whatever follows. Another first parameter that begins with "-" is
// a name only when it names something in its directory (with any extension: "-x" for -x.ZIP);
// otherwise the program ends with one line on standard error and the usage lines, exit code 2 when
// MORVANE_EXIT_STATUS is 1, else 0. Only the first parameter is judged: member words and comment words
// after it are the program's. Call first in main.
void AnswerProgramOptions(int argc, char** argv, const InfoText& info);

}  // namespace dos
