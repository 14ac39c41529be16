// pkunpak: extracts every member of an ARC archive, flat, into the current directory.
// Command line: pkunpak -r ARCHIVE *.*   Listing and extraction: nomarch (-U keeps the stored case;
// it always extracts flat). Exit codes: see extract.h.
#include "extract.h"

namespace {

const char* const kUsage = "Usage: pkunpak -r ARCHIVE *.*";
const char* const kDamagedText = "Cannot extract: the archive is damaged (CRC or data error) or not an ARC file: ";

}  // namespace

int main(int argc, char** argv) {
  using namespace extract;
  Start(argc, argv);
  std::string archive, host;
  if (!ParseParameters({"-r", "ARCHIVE", "*.*"}, archive)) {
    Say(kUsage);
    Finish(kBadParameters);
  }
  if (int code = FindArchive(archive, host)) Finish(code);

  std::string extractDir;
  if (int code = MakePrivateDir(extractDir)) Finish(code);
  Listing listing;
  size_t fileCount = 0;
  int code = ListWithNomarch(host, listing);
  if (code == kDone) code = CheckListing(listing, false, fileCount);
  if (code == kDone) code = RunBackend("nomarch", {"-U", "--", host}, extractDir, "");
  if (code == kDamaged) Say(kDamagedText + archive);
  if (code != kDone) Finish(code);

  std::vector<Extracted> files;
  if (int code = CollectExtracted(extractDir, files)) Finish(code);
  Finish(MoveIntoCurrentDir(files, fileCount));
}
