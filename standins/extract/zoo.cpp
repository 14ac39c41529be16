// zoo: extracts every live member of a ZOO archive, flat, into the current directory.
// Command line: zoo eO ARCHIVE *.*   Listing: lsar; extraction: unar, which would also extract the
// entries the archive marks deleted, so it is given the indexes of the live ones.
// Exit codes: see extract.h.
#include "extract.h"

namespace {

const char* const kUsage = "Usage: zoo eO ARCHIVE *.*";
const char* const kDamagedText = "Cannot extract: the archive is damaged (CRC or data error) or not a ZOO file: ";

}  // namespace

int main(int argc, char** argv) {
  using namespace extract;
  const Job job = BeginJob(argc, argv, {"eO", "ARCHIVE", "*.*"}, kUsage);
  Listing listing;
  size_t fileCount = 0;
  int code = ListWithLsar(job.host, "Zoo", listing);
  if (code == kDone) code = CheckListing(listing, true, fileCount);
  std::vector<std::string> args = {"-q", "-D", "-f", "-nr", "-k", "skip", "-o", job.extractDir, "-i", "--", job.host};
  for (const Member& m : listing.members)
    if (!m.isDeleted && !m.isDirectory) args.push_back(std::to_string(m.index));
  // Without an index unar would extract everything: an archive without live files extracts nothing.
  if (code == kDone && fileCount > 0) code = RunBackend("unar", args, "", "");
  EndJob(job, code, kDamagedText, listing, fileCount);
}
