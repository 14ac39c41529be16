// lharc: extracts every member of an LZH archive, flat, into the current directory.
// Command line: lharc e /c /m ARCHIVE *.*   Listing: lsar; extraction: lhasa, which drops stored paths
// but exits 0 on a file that is not LZH at all and makes symbolic links, hence the listing: the format
// is checked, links are refused before lhasa runs, and the files are counted against it.
// Exit codes: see extract.h.
#include "extract.h"

#include "platform_services.h"

namespace {

const char* const kUsage = "Usage: lharc e /c /m ARCHIVE *.*";
const char* const kDamagedText = "Cannot extract: the archive is damaged (CRC or data error) or not an LZH file: ";

// lhasa writes the all-capital names of DOS archives in lower case; each file gets back the name the
// archive stores for it.
void RestoreStoredNames(std::vector<extract::Extracted>& files, const extract::Listing& listing) {
  for (auto& file : files)
    for (const auto& member : listing.members)
      if (!member.isDirectory && dos::EqualNoCase(extract::FlatName(member.name), file.name)) {
        file.name = extract::FlatName(member.name);
        break;
      }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace extract;
  const Job job = BeginJob(argc, argv, {"e", "/c", "/m", "ARCHIVE", "*.*"}, kUsage);
  Listing listing;
  size_t fileCount = 0;
  int code = ListWithLsar(job.host, "LZH", listing);
  if (code == kDone) code = CheckListing(listing, false, fileCount);
  // e: extract, i: without stored paths, f: no overwrite question, q: quiet. lhasa takes no "--"; the
  // archive's path is absolute, so it cannot read as an option.
  if (code == kDone) code = RunBackend("lhasa", {"eifq", job.host}, job.extractDir, "");
  EndJob(job, code, kDamagedText, listing, fileCount, RestoreStoredNames);
}
