// zoo: extracts every live member of a ZOO archive, flat, into the current directory (or answers --layout).
// Command line: zoo eO ARCHIVE *.*   Listing: lsar, its entries checked against the archive's own
// directory chain, which must run to the end; extraction: unar, which would also extract the entries
// the archive marks deleted, so it is given the indexes of the live ones.
// Exit codes: see extract.h.
#include "extract.h"

namespace {

const char* const kUsage = "Usage: zoo eO ARCHIVE *.*";
const char* const kBackend = "Linux: extracts with unar and lists with lsar (Debian package unar), live entries only.";
const char* const kDamagedText = "Cannot extract: the archive is damaged (CRC or data error) or not a ZOO file: ";

// unar writes each member under the name lsar lists for it.
bool UnarWrote(const extract::Member& member, const std::string& written) { return member.listedName == written; }

}  // namespace

int main(int argc, char** argv) {
  using namespace extract;
  const Job job = BeginJob(argc, argv, InfoOf("zoo", kUsage, kBackend), {"eO", "ARCHIVE", "*.*"});
  Listing listing;
  size_t fileCount = 0;
  int code = ListWithLsar(job, "Zoo", listing);
  if (code == kDone) code = CheckZooChain(job, listing);
  if (code == kDone) code = CheckListing(listing, true, false, fileCount);
  if (job.layoutOnly) EndLayout(code, listing);
  std::vector<std::string> args = {"-q", "-D", "-f", "-nr", "-k", "skip", "-o", job.extractDir, "-i", "--", job.host};
  for (const Member& m : listing.members)
    if (!m.isDeleted && !m.isDirectory) args.push_back(std::to_string(m.index));
  // Without an index unar would extract everything: an archive without live files extracts nothing.
  if (code == kDone && fileCount > 0) code = RunExtraction("unar", args, "", job, listing);
  EndJob(job, code, kDamagedText, listing, fileCount, UnarWrote);
}
