// FERRY's proof of a conversion: the extraction record, the ZIP's members against it, and the
// decisions that guard the archive and this turn's ZIP.
#include "proof.h"

#include <map>

#include "zip_directory.h"

namespace ferry {

const char* const kRecordHeader = "MORVANE-EXTRACT-RECORD 1";
const char* const kRecordHeaderTree = "MORVANE-EXTRACT-RECORD 2";

namespace {

// The largest record read: some hundred bytes a file, so millions of files.
constexpr uint64_t kRecordLimit = uint64_t(1) << 30;

// A decimal number of digits only; false for anything else or one too large.
bool ParseDecimal(const std::string& text, uint64_t& value) {
  if (text.empty() || text.size() > 19) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + uint64_t(c - '0');
  }
  return true;
}

// Eight lower-case hex digits.
bool ParseCrc(const std::string& text, uint32_t& crc) {
  if (text.size() != 8) return false;
  crc = 0;
  for (char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (digit < 0) return false;
    crc = (crc << 4) | uint32_t(digit);
  }
  return true;
}

// "CRC SIZE NAME": the name is everything after the second blank and holds no control byte.
bool ParseFileLine(const std::string& line, RecordedFile& file) {
  const size_t first = line.find(' ');
  if (first == std::string::npos) return false;
  const size_t second = line.find(' ', first + 1);
  if (second == std::string::npos || second + 1 >= line.size()) return false;
  if (!ParseCrc(line.substr(0, first), file.crc)) return false;
  if (!ParseDecimal(line.substr(first + 1, second - first - 1), file.size)) return false;
  file.name = line.substr(second + 1);
  for (unsigned char c : file.name)
    if (c < 32) return false;
  return true;
}

// A path that stays in the WorkDir: relative, no empty, "." or ".." component; a folder's ends with
// "/", another's does not.
bool SoundPath(const std::string& path, bool folder) {
  if (path.empty() || path.front() == '/' || (path.back() == '/') != folder) return false;
  const std::string body = folder ? path.substr(0, path.size() - 1) : path;
  for (size_t at = 0;;) {
    const size_t slash = body.find('/', at);
    const std::string part = body.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string::npos) return true;
    at = slash + 1;
  }
}

// "F|D|L CRC SIZE PATH" of a version 2 record: a folder has no data ("00000000 0").
bool ParseTreeLine(const std::string& line, RecordedFile& entry) {
  if (line.size() < 2 || line[1] != ' ' || !ParseFileLine(line.substr(2), entry)) return false;
  switch (line[0]) {
    case 'F': entry.kind = EntryKind::File; break;
    case 'D': entry.kind = EntryKind::Folder; break;
    case 'L': entry.kind = EntryKind::Link; break;
    default: return false;
  }
  if (entry.kind == EntryKind::Folder && (entry.crc != 0 || entry.size != 0)) return false;
  return SoundPath(entry.name, entry.kind == EntryKind::Folder);
}

// "TAIL N": N bytes that are not padding follow the archive's end.
bool ParseTailLine(const std::string& line, uint64_t& bytes) {
  return line.rfind("TAIL ", 0) == 0 && ParseDecimal(line.substr(5), bytes) && bytes > 0;
}

// True when both identities are of one file, unchanged.
bool Unchanged(const dos::FileIdentity& then, const std::string& path) {
  dos::FileIdentity now;
  return dos::GetFileIdentity(path, now) == dos::kOk && dos::SameFileUnchanged(then, now);
}

}  // namespace

bool ReadRecord(const std::string& recordPath, Record& record) {
  record = Record();
  std::string bytes;
  if (dos::ReadFileBytes(recordPath, kRecordLimit, bytes) != dos::kOk) return false;
  // Every line ends with LF, the END line included.
  if (bytes.empty() || bytes.back() != '\n') return false;
  std::vector<std::string> lines;
  for (size_t at = 0; at < bytes.size();) {
    const size_t end = bytes.find('\n', at);
    lines.push_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  if (lines.size() < 2) return false;
  const bool tree = lines.front() == kRecordHeaderTree;
  if (!tree && lines.front() != kRecordHeader) return false;
  const std::string& last = lines.back();
  uint64_t count = 0;
  if (last.rfind("END ", 0) != 0 || !ParseDecimal(last.substr(4), count)) return false;
  std::map<std::string, bool> seen;
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    RecordedFile entry;
    if (tree && record.tailBytes == 0 && ParseTailLine(lines[i], record.tailBytes)) continue;
    if (!(tree ? ParseTreeLine(lines[i], entry) : ParseFileLine(lines[i], entry))) return false;
    if (!seen.emplace(entry.name, true).second) return false;
    record.entries.push_back(entry);
  }
  return count == record.entries.size();
}

bool KeepsPaths(const Record& record) {
  for (const RecordedFile& entry : record.entries)
    if (entry.kind != EntryKind::File || entry.name.find('/') != std::string::npos) return true;
  return false;
}

bool ListsFolder(const Record& record, const std::string& name) {
  for (const RecordedFile& entry : record.entries)
    if (entry.kind == EntryKind::Folder && entry.name == name + "/") return true;
  return false;
}

EntryKind KindOfEntry(const std::string& name, uint16_t versionMadeBy, uint32_t externalAttributes) {
  constexpr uint16_t kUnixHost = 3;
  constexpr uint32_t kTypeMask = 0170000, kLinkType = 0120000;
  if (!name.empty() && name.back() == '/') return EntryKind::Folder;
  if ((versionMadeBy >> 8) == kUnixHost && ((externalAttributes >> 16) & kTypeMask) == kLinkType)
    return EntryKind::Link;
  return EntryKind::File;
}

MemberMatch CompareWithRecord(const std::string& zipName, const std::vector<RecordedFile>& record,
                              dos::FileIdentity& zipIdentity, std::string& name) {
  zipIdentity = dos::FileIdentity();
  name.clear();
  dos::DosFile zip;
  if (dos::OpenFile(zipName, dos::OpenMode::Read, zip) != dos::kOk) return MemberMatch::Unreadable;
  zipIdentity = dos::IdentityOfDescriptor(zip.fd);
  zipdir::Directory directory;
  const zipdir::Status status = zipdir::ReadDirectory(zip.fd, directory);
  dos::CloseFile(zip);
  if (status != zipdir::Status::Ok || directory.multiDisk) return MemberMatch::Unreadable;

  std::map<std::string, const RecordedFile*> expected;
  for (const RecordedFile& file : record) expected[file.name] = &file;
  std::map<std::string, bool> found;
  for (const zipdir::Entry& entry : directory.entries) {
    const auto it = expected.find(entry.name);
    if (it == expected.end() || !found.emplace(entry.name, true).second) {
      name = entry.name;
      return MemberMatch::Added;
    }
    // A link turned into a file of its target text's bytes has the same size and CRC: the kind tells.
    if (entry.size != it->second->size || entry.crc != it->second->crc ||
        KindOfEntry(entry.name, entry.versionMadeBy, entry.externalAttributes) != it->second->kind) {
      name = entry.name;
      return MemberMatch::Different;
    }
  }
  for (const RecordedFile& file : record)
    if (found.count(file.name) == 0) {
      name = file.name;
      return MemberMatch::Missing;
    }
  return MemberMatch::Same;
}

Proof ArchiveMayBeErased(const Turn& turn, Finding& finding) {
  finding = Finding();
  // 1. The extractor ended with exit code 0: it reports that it read the whole archive and moved
  //    every member into the WorkDir.
  if (!turn.extracted) return Proof::NotExtracted;
  // 2. The extraction made no folder that its record does not list: PKZIP adds what the record names,
  //    so the files of a stray folder would be missing from the ZIP.
  if (turn.subdirectory) return Proof::Subdirectory;
  // 3. PKZIP, passed on by the command processor, ended with exit code 0: it wrote the ZIP whole
  //    and read it back.
  if (!turn.zipped) return Proof::NotZipped;
  // 4. This turn made the ZIP and dated it: a ZIP that appeared from elsewhere proves nothing.
  if (!turn.zipMade) return Proof::ZipNotThisTurns;
  // 5. The extractor's record is there and whole: without it nothing says what the archive held.
  Record record;
  if (!ReadRecord(turn.recordPath, record)) return Proof::NoRecord;
  // 6. The ZIP name still holds the file this turn made, and its members are exactly the recorded
  //    entries, path by path (name bytes, kind, size, CRC-32): a work file removed, added or changed
  //    between the extraction and PKZIP, a link stored as a file, or a ZIP replaced since, would
  //    otherwise lose data.
  dos::FileIdentity zipNow;
  finding.match = CompareWithRecord(turn.zipName, record.entries, zipNow, finding.name);
  if (!dos::SameFileUnchanged(turn.zipAsMade, zipNow)) return Proof::ZipNotThisTurns;
  if (finding.match != MemberMatch::Same) return Proof::MembersDiffer;
  // 7. The archive is still the file the turn extracted (device, inode, size, modification time): one
  //    replaced, changed or removed meanwhile is not the file the ZIP holds.
  if (!Unchanged(turn.archiveAtStart, turn.archive)) return Proof::ArchiveChanged;
  // 8. The ZIP took the archive's date, attributes, owner, group and mode: the new file stands for
  //    the old one, and one that does not must not replace it.
  if (!turn.zipDressed) return Proof::ZipNotDressed;
  // 9. No bytes but padding follow the archive's end: bytes after it (another archive, a message, a
  //    signature) are in no member, so only the archive holds them; the user judges them.
  if (record.tailBytes != 0) {
    finding.tailBytes = record.tailBytes;
    return Proof::TailFollows;
  }
  return Proof::Proven;
}

bool TurnZipMayBeErased(const Turn& turn) {
  // 1. This turn made the ZIP: a ZIP of that name that another run or program made is never erased.
  if (!turn.zipMade) return false;
  // 2. The ZIP name still holds that very file, unchanged since it was made and dated.
  if (!Unchanged(turn.zipAsMade, turn.zipName)) return false;
  // 3. The archive was not erased: the ZIP is then the only copy of what it held.
  if (turn.archiveErased) return false;
  // 4. The archive is still the file the turn extracted: the ZIP then holds nothing that the archive
  //    does not, so erasing it loses nothing (after a change or a removal it may be the only copy).
  return Unchanged(turn.archiveAtStart, turn.archive);
}

}  // namespace ferry
