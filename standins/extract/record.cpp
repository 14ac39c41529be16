// The extraction record beside the work directory (see record.h and the format in extract.h).
#include "record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace extract {

namespace {

const char* const kRecordHeading = "MORVANE-EXTRACT-RECORD 1";
const char* const kRecordHeading2 = "MORVANE-EXTRACT-RECORD 2";

std::string CurrentHostDir() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string(".");
}

// "<parent of the current directory>/<its last component>.rec"; empty in the root.
std::string RecordPath() {
  const std::string here = CurrentHostDir();
  const size_t cut = here.find_last_of('/');
  if (cut == std::string::npos || cut + 1 >= here.size()) return "";
  return here.substr(0, cut) + "/" + here.substr(cut + 1) + ".rec";
}

// True when the record was asked for: the file exists as a regular file (a link is never followed).
bool RecordAsked(const std::string& path) {
  struct stat st;
  return !path.empty() && lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int OpenRecord(const std::string& path) {
  return open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
}

}  // namespace

void ClearRecord() {
  const std::string path = RecordPath();
  if (!RecordAsked(path)) return;
  const int fd = OpenRecord(path);
  if (fd >= 0) close(fd);
}

std::string RecordText(const std::vector<RecordLine>& lines, bool version2, uint64_t tail) {
  std::string text = std::string(version2 ? kRecordHeading2 : kRecordHeading) + "\n";
  for (const RecordLine& line : lines) {
    char head[64];
    std::snprintf(head, sizeof head, "%08lx %llu ", static_cast<unsigned long>(line.crc),
                  static_cast<unsigned long long>(line.size));
    if (version2) text += std::string(1, line.kind) + " ";
    text += head + line.name + "\n";
  }
  if (tail > 0) text += "TAIL " + std::to_string(tail) + "\n";
  text += "END " + std::to_string(lines.size()) + "\n";
  return text;
}

int WriteRecordText(const std::string& text, std::string& path) {
  path = RecordPath();
  if (!RecordAsked(path)) return 0;

  int error = 0;
  const int fd = OpenRecord(path);
  struct stat st;
  if (fd < 0) error = errno;
  else if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) error = EINVAL;
  for (size_t done = 0; error == 0 && done < text.size();) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) error = wrote < 0 ? errno : EIO;
    else done += size_t(wrote);
  }
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (fd >= 0) {
    if (error != 0 && ftruncate(fd, 0) != 0) {
      // Nothing more can be done: the record is not whole, and FERRY treats it as no proof.
    }
    if (close(fd) != 0 && error == 0) error = errno;
  }
  return error;
}

}  // namespace extract
