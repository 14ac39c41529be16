// A test tool: writes the extraction record for the regular files in the current directory, the way
// an extracting stand-in does after moving them there: to <parent>/<last component>.rec, and only when
// that file exists already. With names given, only those files are recorded; "--drop" records none.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return 4;
  const std::string dir = cwd;
  const std::string record = dir + ".rec";
  std::vector<std::string> names;
  if (argc > 1 && std::string(argv[1]) == "--drop") return 0;
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) names.push_back(argv[i]);
  } else if (DIR* d = opendir(".")) {
    while (dirent* e = readdir(d)) {
      struct stat st;
      if (lstat(e->d_name, &st) == 0 && S_ISREG(st.st_mode)) names.push_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
  }
  std::string text = "MORVANE-EXTRACT-RECORD 1\n";
  for (const std::string& name : names) {
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 4;
    uLong crc = crc32(0, nullptr, 0);
    unsigned long long size = 0;
    unsigned char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
      crc = crc32(crc, buffer, uInt(n));
      size += static_cast<unsigned long long>(n);
    }
    close(fd);
    char line[64];
    std::snprintf(line, sizeof line, "%08lx %llu ", crc, size);
    text += line + name + "\n";
  }
  text += "END " + std::to_string(names.size()) + "\n";
  const int out = open(record.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (out < 0) return 0;  // not asked for
  const bool written = write(out, text.data(), text.size()) == ssize_t(text.size());
  close(out);
  return written ? 0 : 4;
}
