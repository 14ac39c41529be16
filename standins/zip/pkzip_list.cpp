// pkzip -v ARCHIVE: the verbose listing, through libzip. Six heading lines, the comment line by line,
// the column titles, one line per member, the totals. LARKSPUR reads the comment back from the listing
// in a file: written to a regular file, the comment's lines are its bytes as stored; to a terminal or a
// pipe, their control bytes are made visible, as member names always are.
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>

#include <string>

#include "pkzip.h"
#include "pkzip_libzip.h"

namespace pkzip {

namespace {

// ---- Texts ----------------------------------------------------------------------------------------
// The six heading lines of the listing: none holds a column title, since a reader takes the first line
// with one of them as the end of the comment.
const char* const kListHeading[] = {
    "ZIP file listing (pkzip stand-in)",
    "",
    "Members: %lld",
    "Comment: %d bytes",
    "",
    "Comment of the ZIP file follows:",
};
const char* const kListTitle = "  Length  Method     Size  Ratio   Date        Time   CRC-32    Name";
const char* const kListRule = "--------  -------  --------  -----  ----------  -----  --------  ----";
const char* const kListTotalRule = "--------           --------  -----                               ----";

const char* MethodName(zip_uint16_t method) {
  switch (method) {
    case 0: return "Stored";
    case 1: return "Shrunk";
    case 2: case 3: case 4: case 5: return "Reduced";
    case 6: return "Imploded";
    case 8: return "Deflated";
    case 9: return "Deflat64";
    case 12: return "BZip2";
    case 14: return "LZMA";
    default: return "Unknown";
  }
}

// Saved space in percent, as the DOS archiver showed it.
int Ratio(zip_uint64_t size, zip_uint64_t packed) {
  if (size == 0 || packed >= size) return 0;
  return int(100 - (packed * 100) / size);
}

// True when standard output is a regular file: the listing is data to be read back.
bool OutputIsFile() {
  struct stat st {};
  return fstat(1, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

int ListArchive(const std::string& dosName) {
  const std::string host = HostOf(dosName);
  struct stat st {};
  if (host.empty() || stat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
    Say(kNotFound + Shown(dosName));
    return kNoArchive;
  }
  int error = 0;
  zip_t* archive = zip_open(host.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) {
    if (error == ZIP_ER_MEMORY) {
      Say(kOutOfMemory);
      return kNoMemory;
    }
    if (error == ZIP_ER_NOENT || error == ZIP_ER_OPEN) {
      Say(kCannotOpen + Shown(dosName));
      return kNoArchive;
    }
    Say(kDamaged + Shown(dosName) + ": " + LibzipText(error));
    return error == ZIP_ER_INCONS || error == ZIP_ER_CRC ? kInconsistent : kNotZip;
  }
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  int length = 0;
  const char* stored = zip_get_archive_comment(archive, &length, ZIP_FL_ENC_RAW);
  const std::string comment = stored && length > 0 ? std::string(stored, size_t(length)) : std::string();
  const bool raw = OutputIsFile();

  printf("%s\n%s\n", kListHeading[0], kListHeading[1]);
  printf(kListHeading[2], (long long)count);
  printf("\n");
  printf(kListHeading[3], int(comment.size()));
  printf("\n%s\n%s\n", kListHeading[4], kListHeading[5]);
  // The comment line by line: a line ends at LF (a CR before it goes with the line end).
  size_t begin = 0;
  while (begin < comment.size()) {
    size_t end = comment.find('\n', begin);
    const size_t next = end == std::string::npos ? comment.size() : end + 1;
    if (end == std::string::npos) end = comment.size();
    if (end > begin && comment[end - 1] == '\r' && end < comment.size()) --end;
    const std::string line = comment.substr(begin, end - begin);
    Say(raw ? line : Shown(line));
    begin = next;
  }
  Say(kListTitle);
  Say(kListRule);
  zip_uint64_t totalSize = 0, totalPacked = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t member;
    if (zip_stat_index(archive, zip_uint64_t(i), ZIP_FL_ENC_RAW, &member) != 0) continue;
    struct tm t {};
    gmtime_r(&member.mtime, &t);
    printf("%8llu  %-7s  %8llu  %4d%%  %04d-%02d-%02d  %02d:%02d  %08x  %s\n",
           (unsigned long long)member.size, MethodName(member.comp_method),
           (unsigned long long)member.comp_size, Ratio(member.size, member.comp_size), t.tm_year + 1900,
           t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, unsigned(member.crc),
           Shown(member.name ? member.name : "").c_str());
    totalSize += member.size;
    totalPacked += member.comp_size;
  }
  Say(kListTotalRule);
  printf("%8llu           %8llu  %4d%%                               %lld\n",
         (unsigned long long)totalSize, (unsigned long long)totalPacked, Ratio(totalSize, totalPacked),
         (long long)count);
  zip_discard(archive);
  return kDone;
}

}  // namespace pkzip
