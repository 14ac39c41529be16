// FERRY's work directories: the one a turn extracts into, with its extraction record beside it, and
// how everything in one goes without a link ever being followed out of it.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform_services.h"
#include "proof.h"

namespace ferry {

// A work directory of this run (or one an ended run left): its DOS path, the identity it had when it
// was made, and the extraction record beside it.
struct WorkArea {
  std::string path;             // "D:\957t3"
  dos::FileIdentity identity;   // device and inode tell it from anything that took its name since
  std::string recordPath;       // path + ".rec"
  bool recordMade = false;      // the record there is this turn's
};

// True when the path still leads to the directory that was made (same device and inode).
bool IsOurs(const WorkArea& work);
// The names in a directory, "." and ".." left out, every entry included (hidden, system, folders).
std::vector<std::string> EntriesOf(const std::string& dir);
// Erases one entry of a work directory, whatever it is: a folder with its contents, a file (made
// writable when read-only), a link as a name.
void EraseWorkEntry(const std::string& path);
// Erases the links of the record that point nowhere (the directory search does not show them), each
// by its own name and only below real folders of the work directory.
void EraseDanglingLinks(const WorkArea& work);
// Everything in the work directory goes, without a word on the screen; nothing when it is not ours.
void EmptyWorkDir(const WorkArea& work);
// True when the work directory holds a folder that was not there before the extraction and that the
// record does not list (a backend's stray folder, whose files the ZIP would lack).
bool ExtractionMadeSubdirectory(const WorkArea& work, const std::set<std::string>& before, const Record& record);

}  // namespace ferry
