// FERRY's proof of a conversion: what one turn did, the extractor's record of the files it wrote, the
// new ZIP's members compared with it, and the two decisions that guard data: may the archive be
// erased, and may this turn's ZIP be erased when the turn is undone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform_services.h"

namespace ferry {

// ---- One turn -------------------------------------------------------------------------------------
// What one turn has done so far; each step fills in its part.
struct Turn {
  std::string archive;               // the ArchiveList line
  std::string zipName;               // the archive's ZIP name
  std::string recordPath;            // the extraction record beside the WorkDir ("D:\957t3.rec")
  dos::FileIdentity archiveAtStart;  // the archive as its turn found it
  bool open = false;                 // from the extraction on, until the turn has ended
  bool extracted = false;            // the extractor ended with exit code 0
  bool keepsPaths = false;           // the record keeps folders or links: PKZIP keeps paths, recursing
  bool subdirectory = false;         // the extraction made a folder in the WorkDir the record lacks
  bool zipped = false;               // PKZIP ended with exit code 0
  bool zipMade = false;              // zipAsMade is the ZIP this turn made (dated)
  dos::FileIdentity zipAsMade;
  bool zipDressed = false;           // the ZIP took the archive's date, attributes, owner, group, mode
  bool archiveErased = false;
};

// ---- The extraction record ------------------------------------------------------------------------
// What an entry of the extraction is: a regular file, a folder, a symbolic link.
enum class EntryKind { File, Folder, Link };
// One entry the extractor moved into the WorkDir: a file's CRC-32 and size, a link's of its target
// text (what a ZIP link entry holds as data), a folder's 0 and 0; its path relative to the WorkDir,
// "/"-separated, a folder's ending with "/".
struct RecordedFile {
  EntryKind kind = EntryKind::File;
  uint32_t crc = 0;
  uint64_t size = 0;
  std::string name;
};
// The record of one extraction: its entries in archive order, and how many bytes that are not
// padding follow the archive's end (0 when none).
struct Record {
  std::vector<RecordedFile> entries;
  uint64_t tailBytes = 0;
};
// The record's first line: version 1 (flat regular files, "CRC SIZE NAME") and version 2 ("F", "D" or
// "L", then CRC SIZE PATH; an optional "TAIL N").
extern const char* const kRecordHeader;
extern const char* const kRecordHeaderTree;
// Reads the record the extractor wrote. False when it is absent, empty or malformed: another header,
// a line of neither form, a path that leaves the WorkDir or has an empty, "." or ".." component, a
// folder that is not "00000000 0" or a path given twice, an END count that differs from the entry
// lines, a second TAIL, or anything after END.
bool ReadRecord(const std::string& recordPath, Record& record);
// True when the record keeps folders or links: a folder or link entry, or a path with a "/". PKZIP's
// path-keeping, recursing form is then the one that zips the WorkDir.
bool KeepsPaths(const Record& record);
// True when the name, a top-level entry of the WorkDir, is a folder the record lists.
bool ListsFolder(const Record& record, const std::string& name);

// ---- The ZIP against the record -------------------------------------------------------------------
enum class MemberMatch { Same, Unreadable, Missing, Added, Different };
// The kind of a ZIP entry: a folder by its name's "/" end, a link by the Unix link type its external
// attributes carry from a Unix host, else a file.
EntryKind KindOfEntry(const std::string& name, uint16_t versionMadeBy, uint32_t externalAttributes);
// Reads the ZIP's directory (its identity taken from the same open file) and compares its members
// with the record path by path: the same names (bytes), and for each the same kind, size and CRC-32.
// On a difference, name is the first member that differs.
MemberMatch CompareWithRecord(const std::string& zipName, const std::vector<RecordedFile>& record,
                              dos::FileIdentity& zipIdentity, std::string& name);

// ---- The decisions --------------------------------------------------------------------------------
// Why an archive may not be erased; Proven when it may.
enum class Proof {
  Proven,
  NotExtracted,
  Subdirectory,
  NotZipped,
  ZipNotThisTurns,
  ZipNotDressed,
  NoRecord,
  MembersDiffer,
  ArchiveChanged,
  TailFollows,
};
// What the proof found besides its verdict: on MembersDiffer which member and how; on TailFollows
// how many bytes follow the archive's end.
struct Finding {
  MemberMatch match = MemberMatch::Same;
  std::string name;
  uint64_t tailBytes = 0;
};
// The decision to erase the archive: every condition in order; the first that fails keeps it.
Proof ArchiveMayBeErased(const Turn& turn, Finding& finding);
// The decision to erase the ZIP a turn made when the turn is undone (its proof failed, or a stop
// came before the archive's erase).
bool TurnZipMayBeErased(const Turn& turn);

}  // namespace ferry
