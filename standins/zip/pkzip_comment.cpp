// pkzip -z -q- ARCHIVE: the archive comment becomes standard input's bytes, byte for byte. The comment
// lives in the end record alone, so the new archive is the old one's bytes up to the record's comment
// length, then the new length and comment: every member stays byte for byte.
#include <errno.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "pkzip.h"
#include "platform_services.h"

namespace pkzip {

namespace {

// ---- Texts ----------------------------------------------------------------------------------------
const char* const kCommentTooLong = "Comment longer than 65535 bytes: ZIP file left as it was";
const char* const kCommentSet = "Comment set: ";
const char* const kArchiveLead = "Archive: ";  // the first line, with the archive's full DOS path

constexpr size_t kMaxComment = 0xFFFF;
constexpr uint64_t kCommentLengthAt = 20;  // within the end record

// Reads standard input to its end; false when it holds more than limit bytes.
bool ReadStandardInput(size_t limit, std::string& bytes) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(0, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR && zipstand::PendingSignal() == 0) continue;
    if (n <= 0) return true;
    bytes.append(buffer, size_t(n));
    if (bytes.size() > limit) return false;
  }
}

}  // namespace

int SetComment(const std::string& dosName) {
  // The archive first, so that "Comment set: N bytes" says whose comment it is.
  Say(kArchiveLead + Shown(dos::FullPathName(dos::NormalizeSlashes(dosName))));
  Archive archive;
  const int code = OpenArchive(dosName, true, archive);
  if (code != kDone) return code;
  std::vector<Extent> extents;
  if (!CheckMembers(archive, extents)) return kInconsistent;
  std::string comment;
  const bool fits = ReadStandardInput(kMaxComment, comment);
  if (zipstand::PendingSignal() != 0) zipstand::EndBySignal(zipstand::PendingSignal());
  if (!fits) {
    Say(kCommentTooLong);
    return kBadParameters;
  }
  zipstand::NewFile file;
  if (const int started = StartRewrite(archive, file); started != kDone) return started;
  std::string end;
  zipdir::Put16(end, uint16_t(comment.size()));
  end += comment;
  const bool written = CopyBytes(archive, 0, archive.directory.endOffset + kCommentLengthAt, file) &&
                       zipstand::WriteAll(file.fd, end.data(), end.size());
  const int finished = FinishRewrite(archive, file, written);
  if (finished == kDone) Say(kCommentSet + std::to_string(comment.size()) + " bytes");
  return finished;
}

}  // namespace pkzip
