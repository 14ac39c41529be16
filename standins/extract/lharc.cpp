// lharc: extracts every member of an LZH archive into the current directory, keeping clean relative
// folders, directory entries and symbolic links.
// Command line: lharc e /c /m ARCHIVE *.*   (or lharc --layout ARCHIVE)   Listing: the LZH headers
// themselves (levels 0 to 3); extraction: lhasa (-lh0- to -lh7-, -lhx-, LArc's -lzs-, -lz4-, -lz5-,
// PMarc's -pm0- to -pm2-), which exits 0 on a file that is not LZH at all and stops silently at a
// damaged header, hence the headers walked first: the members must run to the archive's end, and what
// lhasa wrote is counted against them. A flat archive extracts with paths ignored, as before.
// Exit codes: see extract.h.
#include "extract.h"

#include "platform_services.h"

namespace {

const char* const kUsage = "Usage: lharc e /c /m ARCHIVE *.*";
const char* const kBackend = "Linux: extracts with lhasa (Debian package lhasa), listed and checked from the LZH headers.";
const char* const kDamagedText = "Cannot extract: the archive is damaged (CRC or data error) or not an LZH file: ";

// lhasa writes the all-capital names of DOS archives in lower case; the member is the one whose stored
// name it is, case aside (its stored bytes then become the file's name).
bool LhasaWrote(const extract::Member& member, const std::string& written) {
  return dos::EqualNoCase(member.name, written);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace extract;
  const Job job = BeginJob(argc, argv, InfoOf("lharc", kUsage, kBackend), {"e", "/c", "/m", "ARCHIVE", "*.*"});
  Listing listing;
  size_t fileCount = 0;
  int code = ListLzhHeaders(job, listing);
  if (code == kDone) code = CheckListing(listing, false, true, fileCount);
  if (job.layoutOnly) EndLayout(code, listing);
  // x: extract keeping paths (e with i: without them), f: no overwrite question, q: quiet. lhasa takes
  // no "--"; the archive's path is absolute, so it cannot read as an option.
  const std::string command = KeepsFolders(listing) ? "xfq" : "eifq";
  if (code == kDone) code = RunExtraction("lhasa", {command, job.host}, job.extractDir, job, listing);
  EndJob(job, code, kDamagedText, listing, fileCount, LhasaWrote);
}
