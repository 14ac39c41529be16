// pkunpak: extracts every member of an ARC archive, flat, into the current directory.
// Command line: pkunpak -r ARCHIVE *.*   Listing and extraction: nomarch (-U keeps the stored case;
// it always extracts into one directory, a stored path kept in the name). Exit codes: see extract.h.
#include "extract.h"

namespace {

const char* const kUsage = "Usage: pkunpak -r ARCHIVE *.*";
const char* const kDamagedText = "Cannot extract: the archive is damaged (CRC or data error) or not an ARC file: ";

// nomarch keeps a stored path in the file's name, with each "/" turned into "_" ("../x" becomes
// ".._x"); each file gets the last component of the name the archive stores for it, as every
// extraction here is flat.
void FlattenStoredNames(std::vector<extract::Extracted>& files, const extract::Listing& listing) {
  for (auto& file : files)
    for (const auto& member : listing.members) {
      std::string written = member.name;
      for (char& c : written)
        if (c == '/') c = '_';
      if (written == file.name) {
        file.name = extract::FlatName(member.name);
        break;
      }
    }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace extract;
  const Job job = BeginJob(argc, argv, {"-r", "ARCHIVE", "*.*"}, kUsage);
  Listing listing;
  size_t fileCount = 0;
  int code = ListWithNomarch(job.host, listing);
  if (code == kDone) code = CheckListing(listing, false, fileCount);
  if (code == kDone) code = RunBackend("nomarch", {"-U", "--", job.host}, job.extractDir, "");
  EndJob(job, code, kDamagedText, listing, fileCount, FlattenStoredNames);
}
