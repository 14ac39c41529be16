// pak: extracts every member of a PAK archive, flat, into the current directory.
// Command line: pak e /WA ARCHIVE *.*   Listing: lsar (which names PAK files "ARC"); extraction: unar,
// which keeps stored directories inside its output directory; the files are taken up from them.
// Exit codes: see extract.h.
#include "extract.h"

namespace {

const char* const kUsage = "Usage: pak e /WA ARCHIVE *.*";
const char* const kDamagedText = "Cannot extract: the archive is damaged (CRC or data error) or not a PAK file: ";

}  // namespace

int main(int argc, char** argv) {
  using namespace extract;
  const Job job = BeginJob(argc, argv, {"e", "/WA", "ARCHIVE", "*.*"}, kUsage);
  Listing listing;
  size_t fileCount = 0;
  int code = ListWithLsar(job.host, "ARC", listing);
  if (code == kDone) code = CheckListing(listing, false, fileCount);
  if (code == kDone)
    code = RunBackend("unar", {"-q", "-D", "-f", "-nr", "-k", "skip", "-o", job.extractDir, "--", job.host},
                      "", "");
  EndJob(job, code, kDamagedText, listing, fileCount);
}
