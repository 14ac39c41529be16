// The Linux words --help and --version.
#include "info_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dir_search.h"
#include "drives.h"
#include "host_failure.h"
#include "platform_services.h"

#ifndef MORVANE_VERSION
#define MORVANE_VERSION "0.0.0"
#endif

namespace dos {

std::string ProjectVersion() { return MORVANE_VERSION; }

namespace {

bool IsHelpWord(const char* word) {
  for (const char* help : {"--help", "-h", "-?", "/?"})
    if (std::strcmp(word, help) == 0) return true;
  return false;
}

void WriteLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// True when the word names a directory entry, with any extension, DOS-wise from the current
// directory.
bool NamesAnEntry(const std::string& word) {
  DirSearch search;
  SearchEntry entry;
  return FindFirst(ForceExtension(NormalizeSlashes(word), "*"), kAttrAll, search, entry) == kOk;
}

}  // namespace

void AnswerProgramOptions(int argc, char** argv, const InfoText& info) {
  if (argc < 2 || argv[1] == nullptr) return;
  const char* first = argv[1];
  if (IsHelpWord(first) || std::strcmp(first, "--version") == 0) {
    char* alone[] = {argv[0], const_cast<char*>(IsHelpWord(first) ? "--help" : "--version"), nullptr};
    AnswerInfoOption(2, alone, info);
  }
  if (first[0] != '-') return;
  // The word can only be judged against the drive map; one that cannot be used ends the program as
  // InitPlatform ends it, after its one message.
  InitCommandLine(argc, argv);
  if (!InitDrives()) std::exit(1);
  if (NamesAnEntry(first)) return;
  WriteErrorLine(std::string("unknown option ") + first + " (and no file of that name): see --help");
  WriteLines(info.usage);
  const char* exitStatus = std::getenv("MORVANE_EXIT_STATUS");
  std::exit(exitStatus != nullptr && std::strcmp(exitStatus, "1") == 0 ? 2 : 0);
}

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
  WriteLines(lines);
  std::exit(0);
}

}  // namespace dos
