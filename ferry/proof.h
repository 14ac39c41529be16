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
  bool subdirectory = false;         // the extraction made a subdirectory in the WorkDir
  bool zipped = false;               // PKZIP ended with exit code 0
  bool zipMade = false;              // zipAsMade is the ZIP this turn made (dated)
  dos::FileIdentity zipAsMade;
  bool zipDressed = false;           // the ZIP took the archive's date, attributes, owner, group, mode
  bool archiveErased = false;
};

// ---- The extraction record ------------------------------------------------------------------------
// One file the extractor moved into the WorkDir.
struct RecordedFile {
  uint32_t crc = 0;
  uint64_t size = 0;
  std::string name;
};
// The record's first line.
extern const char* const kRecordHeader;
// Reads the record the extractor wrote. False when it is absent, empty or malformed: a header other
// than the record's, a line that is not "CRC SIZE NAME", a name given twice, an END count that differs
// from the lines, or anything after END.
bool ReadRecord(const std::string& recordPath, std::vector<RecordedFile>& files);

// ---- The ZIP against the record -------------------------------------------------------------------
enum class MemberMatch { Same, Unreadable, Missing, Added, Different };
// Reads the ZIP's directory (its identity taken from the same open file) and compares its members
// with the record: the same names (bytes), and for each the same size and CRC-32. On a difference,
// name is the first member that differs.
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
};
// The decision to erase the archive: every condition in order; the first that fails keeps it. On
// MembersDiffer, match and name tell which member and how.
Proof ArchiveMayBeErased(const Turn& turn, MemberMatch& match, std::string& name);
// The decision to erase the ZIP a turn made when the turn is undone (its proof failed, or a stop
// came before the archive's erase).
bool TurnZipMayBeErased(const Turn& turn);

}  // namespace ferry
