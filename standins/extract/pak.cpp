// pak: extracts every member of a PAK archive, flat, into the current directory (or answers --layout).
// Command line: pak e /WA ARCHIVE *.*   Listing: lsar (which names PAK files "ARC"), the names as
// stored and the archive's end from the headers themselves; extraction: unar, which keeps stored
// directories inside its output directory; the files are taken up from them.
// Exit codes: see extract.h.
#include "extract.h"

namespace {

const char* const kUsage = "Usage: pak e /WA ARCHIVE *.*";
const char* const kBackend = "Linux: extracts with unar and lists with lsar (Debian package unar); the names come from the headers.";
const char* const kDamagedText = "Cannot extract: the archive is damaged (CRC or data error) or not a PAK file: ";

// unar writes each member under the name lsar lists for it.
bool UnarWrote(const extract::Member& member, const std::string& written) { return member.listedName == written; }

}  // namespace

int main(int argc, char** argv) {
  using namespace extract;
  const Job job = BeginJob(argc, argv, InfoOf("pak", kUsage, kBackend), {"e", "/WA", "ARCHIVE", "*.*"});
  Listing listing;
  size_t fileCount = 0;
  int code = ListWithLsar(job, "ARC", listing);
  if (code == kDone) code = TakeArcNames(job, listing);
  if (code == kDone) code = CheckListing(listing, false, false, fileCount);
  if (job.layoutOnly) EndLayout(code, listing);
  if (code == kDone)
    code = RunExtraction("unar", {"-q", "-D", "-f", "-nr", "-k", "skip", "-o", job.extractDir, "--", job.host},
                         "", job, listing);
  EndJob(job, code, kDamagedText, listing, fileCount, UnarWrote);
}
