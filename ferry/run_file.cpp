// FERRY's run file and turn files: lines written as a run goes, read back by its parent run or by a
// later run that clears what an ended one left.
#include "run_file.h"

#include <sstream>

#include "drives.h"
#include "records.h"
#include "run_holds.h"
#include "work_dir.h"

namespace ferry {

const char* const kRunHeader = "MORVANE-FERRY-RUN 1";
const char* const kRunFileExtension = "run";
const char* const kTurnFileExtension = "trn";
const char* const kTurnEnded = "END";
const char* const kTurnLogDue = "LOG";
const char* const kTurnStop = "STOP";
const char* const kTurnDone = "DONE";

namespace {

// The lines a later run writes when it clears what an ended run left.
const char* const kRunCleared = "Files of an ended FERRY run cleared: ";
const char* const kZipUndone = "ZIP file of an ended run's unfinished turn erased: ";

std::string IdentityText(const dos::FileIdentity& id) {
  return std::to_string(id.device) + " " + std::to_string(id.inode) + " " + std::to_string(id.size) + " " +
         std::to_string(id.mtimeSeconds) + " " + std::to_string(id.mtimeNanoseconds);
}

// Splits off the first count blank-separated words of the line; the rest (a path) in rest.
bool Words(const std::string& line, size_t count, std::vector<std::string>& words, std::string& rest) {
  words.clear();
  size_t at = 0;
  while (words.size() < count) {
    const size_t blank = line.find(' ', at);
    if (blank == std::string::npos) return false;
    words.push_back(line.substr(at, blank - at));
    at = blank + 1;
  }
  rest = line.substr(at);
  return !rest.empty();
}

bool Number(const std::string& text, int64_t& value) {
  if (text.empty() || text.size() > 20) return false;
  size_t at = text[0] == '-' ? 1 : 0;
  if (at == text.size()) return false;
  uint64_t magnitude = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return false;
    magnitude = magnitude * 10 + uint64_t(text[at] - '0');
  }
  value = text[0] == '-' ? -int64_t(magnitude) : int64_t(magnitude);
  return true;
}

// "WORD DEVICE INODE SIZE SECONDS NANOSECONDS PATH" (full) or "WORD DEVICE INODE PATH".
bool ParseIdentity(const std::string& line, bool full, dos::FileIdentity& id, std::string& path) {
  std::vector<std::string> words;
  if (!Words(line, full ? 6 : 3, words, path)) return false;
  int64_t v[5] = {0, 0, 0, 0, 0};
  for (size_t i = 1; i < words.size(); ++i)
    if (!Number(words[i], v[i - 1])) return false;
  id = dos::FileIdentity();
  id.device = uint64_t(v[0]);
  id.inode = uint64_t(v[1]);
  id.size = uint64_t(v[2]);
  id.mtimeSeconds = v[3];
  id.mtimeNanoseconds = v[4];
  id.valid = true;
  return true;
}

// The lines of a file that end with a line end (one cut short by a kill is left out).
bool ReadLines(const std::string& dosPath, std::vector<std::string>& lines) {
  std::string bytes;
  lines.clear();
  if (dos::ReadFileBytes(dosPath, uint64_t(1) << 26, bytes) != dos::kOk) return false;
  for (size_t at = 0;;) {
    const size_t end = bytes.find('\n', at);
    if (end == std::string::npos) break;
    lines.push_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  return true;
}

bool SameNode(const dos::FileIdentity& made, const std::string& path) {
  dos::FileIdentity now;
  return made.valid && dos::GetFileIdentity(path, now) == dos::kOk && now.device == made.device &&
         now.inode == made.inode;
}

std::string FixityText(const dos::Fixity& fixity) {
  return fixity.known ? std::to_string(fixity.size) + " " + fixity.sha256 : "-";
}

dos::Fixity FixityOf(const std::string& text) {
  dos::Fixity fixity;
  const size_t blank = text.find(' ');
  int64_t size = 0;
  if (blank == std::string::npos || !Number(text.substr(0, blank), size)) return fixity;
  fixity.known = true;
  fixity.size = uint64_t(size);
  fixity.sha256 = text.substr(blank + 1);
  return fixity;
}

std::vector<std::string> Fields(const std::string& text) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(text);
  while (std::getline(in, field, '\t')) fields.push_back(field);
  if (!text.empty() && text.back() == '\t') fields.push_back("");
  return fields;
}

// True for a name a run file of FERRY can have: a time name ("957t3") and ".run".
bool RunFileName(const std::string& name) {
  const size_t dot = name.find('.');
  if (dot == std::string::npos || name.substr(dot + 1) != kRunFileExtension) return false;
  const std::string stem = name.substr(0, dot);
  const size_t t = stem.find('t');
  if (stem.empty() || stem.size() > 8 || t == 0 || t == std::string::npos) return false;
  for (size_t i = 0; i < stem.size(); ++i)
    if (i != t && (stem[i] < '0' || stem[i] > '9')) return false;
  return true;
}

// True when the DOS path is a time name in the root ("D:\\957t3"), with the extension when given.
bool RootTimeName(const std::string& path, const std::string& root, const std::string& extension = "") {
  if (path.size() <= root.size() || path.compare(0, root.size(), root) != 0) return false;
  std::string name = path.substr(root.size());
  if (!extension.empty()) {
    const std::string end = "." + extension;
    if (name.size() <= end.size() || name.compare(name.size() - end.size(), end.size(), end) != 0) return false;
    name.resize(name.size() - end.size());
  }
  return RunFileName(name + "." + kRunFileExtension);
}

// Clears what one ended run left, as its run file names it. Only names a run makes are taken: a time
// name in this root for a list or a work directory, a work directory's turn file and record beside it.
void ClearRun(const std::vector<std::string>& lines, const std::string& root,
              const std::function<void(const std::string&)>& say) {
  struct Named {
    std::string word, path;
    dos::FileIdentity id;
  };
  std::vector<Named> names;
  for (size_t i = 1; i < lines.size(); ++i) {
    Named named;
    const size_t blank = lines[i].find(' ');
    if (blank == std::string::npos) continue;
    named.word = lines[i].substr(0, blank);
    if (!ParseIdentity(lines[i], false, named.id, named.path)) continue;
    const bool sound = named.word == "TURNS" ? RootTimeName(named.path, root, kTurnFileExtension)
                                             : RootTimeName(named.path, root) &&
                                                   (named.word == "LIST" || named.word == "FILES" || named.word == "DIR");
    if (sound) names.push_back(named);
  }
  for (const Named& dir : names) {
    if (dir.word != "DIR") continue;
    const std::string turnFile = dir.path + "." + kTurnFileExtension;
    TurnReport report;
    bool turnFileOurs = false;
    for (const Named& other : names)
      if (other.word == "TURNS" && other.path == turnFile && SameNode(other.id, turnFile)) turnFileOurs = true;
    const bool turnRead = turnFileOurs && ReadTurnFile(turnFile, report) && report.begun;
    // The ZIP undone is the one a turn makes: the archive's name with ".zip" for its extension.
    const std::string& archive = report.turn.archive;
    const size_t dot = archive.rfind('.'), slash = archive.rfind('\\');
    const bool zipOfArchive = dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
                              report.turn.zipName == archive.substr(0, dot) + ".zip";
    if (turnRead && report.turn.zipMade && !report.ended && zipOfArchive && TurnZipMayBeErased(report.turn) &&
        dos::EraseFile(report.turn.zipName) == dos::kOk)
      say(kZipUndone + dos::VisibleText(report.turn.zipName));
    WorkArea work;
    work.path = dir.path;
    work.identity = dir.id;
    work.recordPath = dir.path + ".rec";
    work.recordMade = turnFileOurs && report.recordMade && SameNode(report.record, work.recordPath);
    EmptyWorkDir(work);
    if (IsOurs(work)) dos::RemoveDir(work.path);
    if (work.recordMade) dos::EraseFile(work.recordPath);
  }
  for (const Named& file : names)
    if (file.word != "DIR" && SameNode(file.id, file.path)) dos::EraseFile(file.path);
}

}  // namespace

void AppendRunLine(const std::string& dosPath, const std::string& line) {
  const auto host = dos::HostPath(dosPath);
  if (host) dos::AppendLocked(*host, line + "\n");
}

std::string NameLine(const char* word, const std::string& dosPath) {
  dos::FileIdentity id;
  dos::GetFileIdentity(dosPath, id);
  return std::string(word) + " " + std::to_string(id.device) + " " + std::to_string(id.inode) + " " + dosPath;
}

void BeginTurnFile(const std::string& turnFile, const std::string& archive, const dos::FileIdentity& archiveAtStart) {
  dos::TextFile file;
  if (dos::TextCreate(turnFile, file) == dos::kOk) dos::TextClose(file);
  AppendRunLine(turnFile, "TURN " + IdentityText(archiveAtStart) + " " + archive);
}

std::string ZipLine(const std::string& zipName, const dos::FileIdentity& zipAsMade) {
  return "ZIP " + IdentityText(zipAsMade) + " " + zipName;
}

std::string RecordLine(const std::string& recordPath) { return NameLine("RECORD", recordPath); }

std::string JournalTurnLine(const frame::JournalEntry& entry) {
  return "J " + entry.action + "\t" + std::to_string(entry.code) + "\t" + entry.reason + "\t" + entry.zip + "\t" +
         FixityText(entry.before) + "\t" + FixityText(entry.after);
}

bool ReadTurnFile(const std::string& turnFile, TurnReport& report) {
  report = TurnReport();
  std::vector<std::string> lines;
  if (!ReadLines(turnFile, lines)) return false;
  for (const std::string& line : lines) {
    std::string path;
    if (line.rfind("TURN ", 0) == 0 && ParseIdentity(line, true, report.turn.archiveAtStart, path)) {
      report.begun = true;
      report.turn.archive = path;
    } else if (line.rfind("ZIP ", 0) == 0 && ParseIdentity(line, true, report.turn.zipAsMade, path)) {
      report.turn.zipName = path;
      report.turn.zipMade = true;
    } else if (line.rfind("RECORD ", 0) == 0 && ParseIdentity(line, false, report.record, path)) {
      report.recordMade = true;
    } else if (line.rfind("J ", 0) == 0) {
      const std::vector<std::string> fields = Fields(line.substr(2));
      if (fields.size() != 6) continue;
      frame::JournalEntry entry;
      int64_t code = -1;
      entry.archive = report.turn.archive;
      entry.action = fields[0];
      if (Number(fields[1], code)) entry.code = int(code);
      entry.reason = fields[2];
      entry.zip = fields[3];
      entry.before = FixityOf(fields[4]);
      entry.after = FixityOf(fields[5]);
      report.journal.push_back(entry);
    } else if (line == kTurnEnded) {
      report.ended = true;
    } else if (line == kTurnLogDue) {
      report.logDue = true;
    } else if (line == kTurnStop) {
      report.stop = true;
    } else if (line == kTurnDone) {
      report.done = true;
    }
  }
  return true;
}

void ClearEndedRuns(const std::function<void(const std::string&)>& say) {
  const std::string root = std::string(1, dos::CurrentDrive()) + ":\\";
  std::vector<std::string> candidates;
  dos::DirSearch search;
  dos::SearchEntry entry;
  for (int status = dos::FindFirst(root + "*." + kRunFileExtension, dos::kAttrAll & ~dos::kAttrDirectory, search, entry);
       status == 0; status = dos::FindNext(search, entry))
    if (!(entry.attr & dos::kAttrDirectory) && RunFileName(entry.name)) candidates.push_back(root + entry.name);
  for (const std::string& runFile : candidates) {
    // A run file is taken only when no process of its run holds it any more, and cleared only when it
    // is one: its first line is the run header.
    dos::FileHold hold;
    if (dos::TakeEndedRunFile(runFile, hold) != dos::kOk) continue;
    std::vector<std::string> lines;
    if (ReadLines(runFile, lines) && !lines.empty() && lines.front() == kRunHeader) {
      ClearRun(lines, root, say);
      dos::EraseFile(runFile);
      say(kRunCleared + dos::VisibleText(runFile));
    }
    dos::ReleaseFile(hold);
  }
}

}  // namespace ferry
