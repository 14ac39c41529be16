// FERRY's work directories: their entries, and their erasure that never follows a link out.
#include "work_dir.h"

#include "links.h"

namespace ferry {

bool IsOurs(const WorkArea& work) {
  dos::FileIdentity now;
  return !work.path.empty() && work.identity.valid && dos::GetFileIdentity(work.path, now) == dos::kOk &&
         now.device == work.identity.device && now.inode == work.identity.inode;
}

std::vector<std::string> EntriesOf(const std::string& dir) {
  std::vector<std::string> names;
  dos::DirSearch search;
  dos::SearchEntry entry;
  for (int status = dos::FindFirst(dir + "\\*.*", dos::kAttrAll, search, entry); status == 0;
       status = dos::FindNext(search, entry))
    if (entry.name != "." && entry.name != "..") names.push_back(entry.name);
  return names;
}

namespace {

// Erases a folder of the work directory with everything in it. RemoveDir looks at the name itself: a
// symbolic link is no directory to it (3), so a link is never followed out of the work directory;
// only a real directory that is not empty (5) is entered. A read-only folder is made writable first.
void EraseWorkTree(const std::string& path) {
  if (dos::RemoveDir(path) != dos::kAccessDenied) return;
  uint16_t attr = 0;
  if (dos::GetAttributes(path, attr) == 0 && (attr & dos::kAttrReadOnly))
    dos::SetAttributes(path, attr & ~dos::kAttrReadOnly);
  for (const std::string& name : EntriesOf(path)) EraseWorkEntry(path + "\\" + name);
  dos::RemoveDir(path);
}

}  // namespace

// A folder goes with its contents (a private extraction directory a killed extractor left, say). An
// extractor may give a member the read-only attribute (lhasa keeps a Unix mode of 0444): the attribute
// is cleared when the erase is refused, since a work file left behind would be zipped into the next
// archive's ZIP.
void EraseWorkEntry(const std::string& path) {
  // A link goes as a name: the attributes read and set below would be its target's, perhaps a file of
  // the user's outside the work directory.
  if (dos::IsSymbolicLink(path)) {
    dos::EraseLink(path);
    return;
  }
  uint16_t attr = 0;
  const bool known = dos::GetAttributes(path, attr) == 0;
  if (known && (attr & dos::kAttrDirectory)) {
    EraseWorkTree(path);
    if (!dos::FileExists(path)) return;
  }
  if (dos::EraseFile(path) == 0 || !known || !(attr & dos::kAttrReadOnly) || (attr & dos::kAttrDirectory))
    return;
  dos::SetAttributes(path, attr & ~dos::kAttrReadOnly);
  dos::EraseFile(path);
}

void EraseDanglingLinks(const WorkArea& work) {
  Record record;
  if (!IsOurs(work) || !work.recordMade || !ReadRecord(work.recordPath, record)) return;
  for (const RecordedFile& entry : record.entries) {
    if (entry.kind != EntryKind::Link) continue;
    std::string path = work.path;
    bool belowALink = false;
    for (size_t at = 0;;) {
      const size_t slash = entry.name.find('/', at);
      path += "\\" + entry.name.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
      if (slash == std::string::npos) break;
      belowALink = belowALink || dos::IsSymbolicLink(path);
      at = slash + 1;
    }
    if (!belowALink && !dos::FileExists(path)) dos::EraseLink(path);
  }
}

void EmptyWorkDir(const WorkArea& work) {
  if (!IsOurs(work)) return;
  EraseDanglingLinks(work);
  for (const std::string& name : EntriesOf(work.path)) EraseWorkEntry(work.path + "\\" + name);
}

// A link to a folder (the search follows it) is no folder here: PKZIP keeps it as a link, and the
// proof holds it against the record.
bool ExtractionMadeSubdirectory(const WorkArea& work, const std::set<std::string>& before, const Record& record) {
  dos::DirSearch search;
  dos::SearchEntry entry;
  for (int status = dos::FindFirst(work.path + "\\*.*", dos::kAttrAll, search, entry); status == 0;
       status = dos::FindNext(search, entry))
    if ((entry.attr & dos::kAttrDirectory) && entry.name != "." && entry.name != ".." &&
        before.count(entry.name) == 0 && !ListsFolder(record, entry.name) &&
        !dos::IsSymbolicLink(work.path + "\\" + entry.name))
      return true;
  return false;
}

}  // namespace ferry
