// pkunpak: extracts every member of an ARC archive, flat, into the current directory (or answers --layout).
// Command line: pkunpak -r ARCHIVE *.*   Listing: the ARC headers themselves, which also show that the
// members run to the archive's end; extraction: nomarch (-U keeps the stored case; it always extracts
// into one directory, a stored path kept in the name). Exit codes: see extract.h.
#include "extract.h"

namespace {

const char* const kUsage = "Usage: pkunpak -r ARCHIVE *.*";
const char* const kBackend = "Linux: extracts with nomarch (Debian package nomarch); the names come from the ARC headers.";
const char* const kDamagedText = "Cannot extract: the archive is damaged (CRC or data error) or not an ARC file: ";

// nomarch writes a member under its stored name with the eighth bit of every byte dropped (a CP437
// name loses its letters) and each "/" turned into "_" ("../x" becomes ".._x"); the file then gets the
// stored bytes of the name's last component.
bool NomarchWrote(const extract::Member& member, const std::string& written) {
  std::string name = member.path;
  for (char& c : name) {
    c = char(static_cast<unsigned char>(c) & 0x7F);
    if (c == '/') c = '_';
  }
  return name == written;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace extract;
  const Job job = BeginJob(argc, argv, InfoOf("pkunpak", kUsage, kBackend), {"-r", "ARCHIVE", "*.*"});
  Listing listing;
  size_t fileCount = 0;
  int code = ListArcHeaders(job, listing);
  if (code == kDone) code = CheckListing(listing, false, false, fileCount);
  if (job.layoutOnly) EndLayout(code, listing);
  if (code == kDone) code = RunExtraction("nomarch", {"-U", "--", job.host}, job.extractDir, job, listing);
  EndJob(job, code, kDamagedText, listing, fileCount, NomarchWrote);
}
