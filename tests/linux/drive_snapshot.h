// A snapshot of every file and folder under a host folder: path, kind, size, modification time to the
// nanosecond, mode and DOS attributes, so that a test can show a run left a drive exactly as it was.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"

namespace linux_tests {

inline std::vector<std::string> DriveSnapshot(const std::string& hostDir) {
  std::vector<std::string> paths = {hostDir};
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(hostDir, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    paths.push_back(it->path().string());
  std::vector<std::string> entries;
  for (const std::string& path : paths) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    const harness::HostStat facts = harness::Stat(path);
    entries.push_back(path.substr(hostDir.size()) + " mode=" + std::to_string(st.st_mode) +
                      " size=" + std::to_string(S_ISDIR(st.st_mode) ? 0 : st.st_size) +
                      " mtime=" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) +
                      " dos=" + facts.dosAttrib);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace linux_tests
