// pak: extracts every member of a PAK archive into the current directory, keeping the clean relative
// folders its path records name (or answers --layout).
// Command line: pak e /WA ARCHIVE *.*   Listing: lsar (which names PAK files "ARC"), the names, the
// paths and the archive's end from the headers and extended records themselves; extraction: unar,
// which passes over PAK's path records, so it is run once for each folder, into a numbered folder of
// the private directory, with the indexes of the members that belong there; the shared move then
// places each file at its stored path.
// Exit codes: see extract.h.
#include "extract.h"

#include <algorithm>

namespace {

const char* const kUsage = "Usage: pak e /WA ARCHIVE *.*";
const char* const kBackend = "Linux: extracts with unar and lists with lsar (Debian package unar); the names and paths come from the headers.";
const char* const kDamagedText = "Cannot extract: the archive is damaged (CRC or data error) or not a PAK file: ";

// unar writes each member under the name lsar lists for it.
bool UnarWrote(const extract::Member& member, const std::string& written) { return member.listedName == written; }

// Runs unar once for each folder the members go to, in archive order of the folders' first members.
int ExtractByFolder(const extract::Job& job, const extract::Listing& listing) {
  using namespace extract;
  std::vector<std::string> folders;
  for (const Member& m : listing.members)
    if (!m.isDirectory && std::find(folders.begin(), folders.end(), m.backendDir) == folders.end())
      folders.push_back(m.backendDir);
  for (const std::string& folder : folders) {
    if (int made = MakeFoldersBelow(job, folder)) return made;
    const std::string into = folder.empty() ? job.extractDir : job.extractDir + "/" + folder;
    std::vector<std::string> args = {"-q", "-D", "-f", "-nr", "-k", "skip", "-o", into, "-i", "--", job.host};
    for (const Member& m : listing.members)
      if (!m.isDirectory && m.backendDir == folder) args.push_back(std::to_string(m.index));
    if (int code = RunExtraction("unar", args, "", job, listing)) return code;
  }
  return kDone;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace extract;
  const Job job = BeginJob(argc, argv, InfoOf("pak", kUsage, kBackend), {"e", "/WA", "ARCHIVE", "*.*"});
  Listing listing;
  size_t fileCount = 0;
  int code = ListWithLsar(job, "ARC", listing);
  if (code == kDone) code = TakeArcNames(job, listing);
  if (code == kDone) code = CheckListing(listing, false, true, fileCount);
  if (job.layoutOnly) EndLayout(code, listing);
  // Without an index unar would extract everything: an archive without files extracts nothing.
  if (code == kDone && fileCount > 0) code = ExtractByFolder(job, listing);
  EndJob(job, code, kDamagedText, listing, fileCount, UnarWrote);
}
