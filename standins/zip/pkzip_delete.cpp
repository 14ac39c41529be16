// pkzip -d ARCHIVE PATTERN...: removes the members the patterns match. The new archive is the old one's
// bytes without the removed members: whatever stands in front of the first member, then each kept
// member as stored (local header, data, data descriptor) in the order of the file, then the kept
// central records (only their offsets changed) and new end records (the ZIP64 ones where the archive
// had them or now needs them). Removing every member leaves a ZIP file without members that keeps the
// comment: the plain 22-byte end record and the comment, whatever the archive was.
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pkzip.h"
#include "platform_services.h"

namespace pkzip {

namespace {

// ---- Texts ----------------------------------------------------------------------------------------
const char* const kDeleting = "Deleting: ";
const char* const kArchiveLead = "Archive: ";  // the first line, with the archive's full DOS path

constexpr uint16_t kZip64ExtraId = 0x0001;

const unsigned char* Bytes(const std::string& s, size_t at = 0) {
  return reinterpret_cast<const unsigned char*>(s.data()) + at;
}
constexpr size_t kCentralFixed = 46;

// ---- Patterns -------------------------------------------------------------------------------------

// The components of a path, split at "\" or "/", empty ones left out.
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path + "\\") {
    if (c == '\\' || c == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  return parts;
}

// True when the member name matches the pattern by the DOS wildcard rule, without regard to case. A
// pattern without a path matches the member's last component; one with a path (or a drive or a
// leading "\") matches component by component.
bool MemberMatches(const std::string& pattern, const std::string& member) {
  std::string text = pattern;
  bool withPath = false;
  if (text.size() >= 2 && text[1] == ':') {
    text.erase(0, 2);
    withPath = true;
  }
  const std::vector<std::string> want = Components(text);
  const std::vector<std::string> have = Components(member);
  if (want.empty() || have.empty()) return false;
  withPath = withPath || want.size() > 1 || text[0] == '\\' || text[0] == '/';
  if (!withPath) return dos::WildcardMatch(want[0], have.back());
  if (want.size() != have.size()) return false;
  for (size_t i = 0; i < want.size(); ++i)
    if (!dos::WildcardMatch(want[i], have[i])) return false;
  return true;
}

// ---- The new directory ----------------------------------------------------------------------------

// Gives the central record its member's new local header offset, where the record keeps it: in its
// fixed part, or in its ZIP64 extra field when the fixed part is all ones. The offset never grows (the
// members keep their order and only lose what stood between them), so a fixed field still holds it.
bool SetLocalOffset(std::string& record, uint64_t offset) {
  const unsigned char* p = Bytes(record);
  if (zipdir::Get32(p + 42) != 0xFFFFFFFFu) {
    if (offset >= 0xFFFFFFFFu) return false;
    std::string field;
    zipdir::Put32(field, uint32_t(offset));
    record.replace(42, 4, field);
    return true;
  }
  const size_t nameLength = zipdir::Get16(p + 28), extraLength = zipdir::Get16(p + 30);
  size_t at = kCentralFixed + nameLength;
  const size_t extraEnd = at + extraLength;
  while (at + 4 <= extraEnd) {
    const uint16_t id = zipdir::Get16(Bytes(record, at)), length = zipdir::Get16(Bytes(record, at + 2));
    if (id == kZip64ExtraId) {
      size_t field = at + 4;
      if (zipdir::Get32(p + 24) == 0xFFFFFFFFu) field += 8;  // the size comes first
      if (zipdir::Get32(p + 20) == 0xFFFFFFFFu) field += 8;  // then the compressed size
      if (field + 8 > at + 4 + length) return false;
      std::string value;
      zipdir::Put64(value, offset);
      record.replace(field, 8, value);
      return true;
    }
    at += 4 + length;
  }
  return false;
}

// The end records for the new central directory, in the form the old archive used: its ZIP64 end
// record and locator kept (versions as they were), fields all ones where the old end record had them
// so, and ZIP64 added where a count, size or offset no longer fits. An archive left without members
// gets the plain end record alone unless its offset needs ZIP64: an empty ZIP64 end is a form some
// readers refuse, and nothing in an empty directory needs it.
bool MakeEndRecords(const Archive& archive, uint64_t count, uint64_t centralSize, uint64_t centralOffset,
                    uint64_t zip64Offset, std::string& out) {
  const zipdir::Directory& d = archive.directory;
  std::string oldEnd, oldZip64;
  oldEnd.resize(22);
  if (pread(archive.fd, oldEnd.data(), oldEnd.size(), off_t(d.endOffset)) != 22) return false;
  const bool wasZip64 = d.zip64 && count > 0;
  if (wasZip64) {
    oldZip64.resize(56);
    if (pread(archive.fd, oldZip64.data(), oldZip64.size(), off_t(d.zip64EndOffset)) != 56) return false;
  }
  const bool zip64 = wasZip64 || count >= 0xFFFF || centralSize >= 0xFFFFFFFFu || centralOffset >= 0xFFFFFFFFu;
  if (zip64)
    zipdir::PutZip64End(out, wasZip64 ? zipdir::Get16(Bytes(oldZip64, 12)) : 45,
                        wasZip64 ? zipdir::Get16(Bytes(oldZip64, 14)) : 45, count, centralSize, centralOffset,
                        zip64Offset);
  const unsigned char* e = Bytes(oldEnd);
  const auto field16 = [&](size_t at, uint64_t value) {
    const bool allOnes = value >= 0xFFFF || (wasZip64 && zipdir::Get16(e + at) == 0xFFFF);
    zipdir::Put16(out, allOnes ? 0xFFFF : uint16_t(value));
  };
  const auto field32 = [&](size_t at, uint64_t value) {
    const bool allOnes = value >= 0xFFFFFFFFu || (wasZip64 && zipdir::Get32(e + at) == 0xFFFFFFFFu);
    zipdir::Put32(out, allOnes ? 0xFFFFFFFFu : uint32_t(value));
  };
  zipdir::Put32(out, 0x06054b50);
  zipdir::Put16(out, 0);
  zipdir::Put16(out, 0);
  field16(8, count);
  field16(10, count);
  field32(12, centralSize);
  field32(16, centralOffset);
  zipdir::Put16(out, uint16_t(d.comment.size()));
  out += d.comment;
  return true;
}

// Writes the archive without the doomed members into the new file; false when a read or write failed
// (or a signal came).
bool WriteWithout(const Archive& archive, const std::vector<Extent>& extents, const std::vector<bool>& doomed,
                  const zipstand::NewFile& file) {
  const zipdir::Directory& d = archive.directory;
  // What stands in front of the first member (a self-extractor's stub) stays.
  uint64_t position = extents.empty() ? d.centralStart : extents.front().start;
  if (!CopyBytes(archive, 0, position, file)) return false;
  std::vector<uint64_t> newOffset(d.entries.size(), 0);
  for (const Extent& extent : extents) {
    if (doomed[extent.entry]) continue;
    newOffset[extent.entry] = position - d.prefix;
    if (!CopyBytes(archive, extent.start, extent.end - extent.start, file)) return false;
    position += extent.end - extent.start;
  }
  std::string central;
  central.resize(size_t(d.centralSize));
  if (pread(archive.fd, central.data(), central.size(), off_t(d.centralStart)) != ssize_t(central.size()))
    return false;
  std::string out;
  uint64_t count = 0;
  for (size_t i = 0; i < d.entries.size(); ++i) {
    if (doomed[i]) continue;
    const zipdir::Entry& e = d.entries[i];
    std::string record = central.substr(size_t(e.recordOffset - d.centralStart), size_t(e.recordSize));
    if (!SetLocalOffset(record, newOffset[i])) return false;
    out += record;
    ++count;
  }
  // With no member left nothing tells whether the offsets counted the bytes in front: they count
  // from the central directory then, as a reader expects of an empty ZIP file behind a stub.
  const uint64_t centralOffset = count == 0 ? 0 : position - d.prefix;
  const uint64_t centralSize = out.size();
  if (!MakeEndRecords(archive, count, centralSize, centralOffset, centralOffset + centralSize, out))
    return false;
  return zipstand::WriteAll(file.fd, out.data(), out.size());
}

}  // namespace

int DeleteMembers(const std::string& dosName, const std::vector<std::string>& patterns) {
  // The archive first, so that the lines below ("Nothing to do", the deletions) say whose they are.
  Say(kArchiveLead + Shown(dos::FullPathName(dos::NormalizeSlashes(dosName))));
  Archive archive;
  int code = OpenArchive(dosName, true, archive);
  if (code != kDone) return code;
  std::vector<Extent> extents;
  if (!CheckMembers(archive, extents)) return kInconsistent;
  const std::vector<zipdir::Entry>& entries = archive.directory.entries;
  std::vector<bool> doomed(entries.size(), false);
  bool any = false;
  for (size_t i = 0; i < entries.size(); ++i) {
    for (const std::string& pattern : patterns) {
      if (MemberMatches(pattern, entries[i].name)) {
        doomed[i] = any = true;
        Say(kDeleting + Shown(entries[i].name));
        break;
      }
    }
  }
  if (!any) {
    Say(kNothingToDo);
    return kNothing;
  }
  zipstand::NewFile file;
  code = StartRewrite(archive, file);
  if (code != kDone) return code;
  const bool written = WriteWithout(archive, extents, doomed, file);
  return FinishRewrite(archive, file, written);
}

}  // namespace pkzip
