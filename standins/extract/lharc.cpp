// lharc: extracts every member of an LZH archive, flat, into the current directory.
// Command line: lharc e /c /m ARCHIVE *.*   Listing: lsar; extraction: lhasa, which drops stored paths
// but exits 0 on a file that is not LZH at all, stops silently at a damaged header and makes symbolic
// links, hence the listing: the format is checked, the members' data must run to the archive's end,
// links and folders are refused before lhasa runs, and the files are counted against it.
// Exit codes: see extract.h.
#include "extract.h"

#include "platform_services.h"

namespace {

const char* const kUsage = "Usage: lharc e /c /m ARCHIVE *.*";
const char* const kBackend = "Linux: extracts with lhasa (Debian package lhasa), listed and checked with lsar (unar).";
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
  int code = ListWithLsar(job, "LZH", listing);
  if (code == kDone) code = CheckDataRunsToEnd(job, listing);
  if (code == kDone) code = CheckListing(listing, false, fileCount);
  // e: extract, i: without stored paths, f: no overwrite question, q: quiet. lhasa takes no "--"; the
  // archive's path is absolute, so it cannot read as an option.
  if (code == kDone) code = RunExtraction("lhasa", {"eifq", job.host}, job.extractDir, job, listing);
  EndJob(job, code, kDamagedText, listing, fileCount, LhasaWrote);
}
