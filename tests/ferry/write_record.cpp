// A test tool: writes the extraction record for what lies in the current directory, the way an
// extracting stand-in does after moving it there: to <parent>/<last component>.rec, and only when that
// file exists already. A flat directory of regular files gets the version 1 record; a tree with folders
// or symbolic links (never followed), or "--tail N" (N bytes after the archive's end), gets version 2,
// every folder listed before its contents. With names given, only those files are recorded; "--drop"
// records none.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

enum class Kind { File, Folder, Link };
struct Entry {
  Kind kind;
  std::string path;
};

// Everything below dir (a path relative to the current directory, "" for it), sorted by name, each
// folder before its contents.
void Walk(const std::string& dir, std::vector<Entry>& entries) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.empty() ? "." : dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = dir.empty() ? name : dir + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      entries.push_back({Kind::Folder, path + "/"});
      Walk(path, entries);
    } else if (S_ISLNK(st.st_mode)) {
      entries.push_back({Kind::Link, path});
    } else if (S_ISREG(st.st_mode)) {
      entries.push_back({Kind::File, path});
    }
  }
}

// The CRC-32 and size of a file's bytes, or of a link's target text; false when it cannot be read.
bool Sums(const Entry& entry, unsigned long& crc, unsigned long long& size) {
  crc = crc32(0, nullptr, 0);
  size = 0;
  if (entry.kind == Kind::Folder) return true;
  if (entry.kind == Kind::Link) {
    char target[PATH_MAX];
    const ssize_t n = readlink(entry.path.c_str(), target, sizeof target);
    if (n < 0) return false;
    crc = crc32(crc, reinterpret_cast<const Bytef*>(target), uInt(n));
    size = static_cast<unsigned long long>(n);
    return true;
  }
  const int fd = open(entry.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) {
    crc = crc32(crc, buffer, uInt(n));
    size += static_cast<unsigned long long>(n);
  }
  close(fd);
  return n == 0;
}

}  // namespace

int main(int argc, char** argv) {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return 4;
  const std::string record = std::string(cwd) + ".rec";
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string tail;
  if (args.size() >= 2 && args[0] == "--tail") {
    tail = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (!args.empty() && args[0] == "--drop") return 0;
  std::vector<Entry> entries;
  if (!args.empty()) {
    for (const std::string& name : args) entries.push_back({Kind::File, name});
  } else {
    Walk("", entries);
  }
  bool tree = !tail.empty();
  for (const Entry& entry : entries) tree = tree || entry.kind != Kind::File;

  std::string text = tree ? "MORVANE-EXTRACT-RECORD 2\n" : "MORVANE-EXTRACT-RECORD 1\n";
  for (const Entry& entry : entries) {
    unsigned long crc;
    unsigned long long size;
    if (!Sums(entry, crc, size)) return 4;
    char line[64];
    std::snprintf(line, sizeof line, "%08lx %llu ", crc, size);
    if (tree) text += entry.kind == Kind::Folder ? "D " : entry.kind == Kind::Link ? "L " : "F ";
    text += line + entry.path + "\n";
  }
  if (!tail.empty()) text += "TAIL " + tail + "\n";
  text += "END " + std::to_string(entries.size()) + "\n";
  const int out = open(record.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (out < 0) return 0;  // not asked for
  const bool written = write(out, text.data(), text.size()) == ssize_t(text.size());
  close(out);
  return written ? 0 : 4;
}
