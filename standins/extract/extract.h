// The extracting stand-ins' shared work: the archive's listing, the checks of the archive and of what
// was extracted, the backend run, the private directory, the move of the files into the current (work)
// directory, and the record of what was moved.
//
// Every stand-in extracts flat, and only archives that are flat: a member whose stored path still
// names a folder once its "." and ".." parts and a leading root are taken away ("SUBDIR/HELLO.TXT",
// "/usr/src/x.c", "foo/../../x"), and any directory entry that names a folder (even an empty one:
// the new flat archive could not hold it), refuse the archive, so no folder structure is ever lost.
// A member stored as "../x" or "/x" names no folder and lands as "x". Each file keeps the bytes of its
// stored name. The backend writes into a private hidden directory made inside the current directory
// (same file system, so the final move is a rename, and nothing outside the directory the stand-in was
// asked to write is touched); only when every check has passed are the files moved up, and the private
// directory is removed at every end.
//
// Before the backend runs, the archive's own bytes are checked to end after its last member: only the
// format's end marker and padding (fewer than 1024 bytes of 0x00 or 0x1A, as old transfers filled their
// last block) may follow. A header that a backend took for the end of the archive would otherwise pass
// for a smaller whole archive. Per format: LZH, the last member's data as lsar gives it, then its end
// byte 0x00; ARC, its headers walked to the end marker 0x1A 0x00; PAK, the same and then its extended
// records (0xFE ... up to 0xFE 0x00); ZOO, its directory chain walked to the end entry, past every
// entry, data and comment it points to.
//
// Exit codes of every extracting stand-in:
//   0  done: every member extracted
//   1  the archive is damaged: CRC or data error, cut short, more than its end marker and padding after
//      its last member, or not an archive of this kind
//   2  the archive was not found (or is not a readable file)
//   3  refused content: a link or other non-regular member, a member in a folder or a folder entry, two
//      members whose names are equal without regard to case, fewer (or more) files than the archive
//      lists, a name DOS cannot hold, or a name that exists in the current directory already
//   4  could not work: the backend is missing, could not be started, crashed or ran past its time
//      limit, the private directory could not be made or moved from, or the record could not be written
//  10  bad parameters
//  50  disk full: the work directory's file system has no room for the files or the record (the DOS
//      extractors give no code of their own for it; 50 is the one pkunzip gives)
// A backend that ends by Ctrl-C (SIGINT) ends the stand-in by SIGINT as well, after its clean-up.
// In every case other than 0 no file of the archive is left in the current directory.
//
// The extraction record: after every file was moved, when the regular file
// "<parent of the current directory>/<its name>.rec" exists, it is rewritten with one line per file
// moved ("MORVANE-EXTRACT-RECORD 1", then "<crc32 hex> <size> <name>" each, then "END <count>"); on any
// other end after the command line was taken, that file is left empty. A record that cannot be written
// whole takes the moved files back out of the current directory (code 50 or 4).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "info_options.h"

namespace extract {

// ---- Exit codes -----------------------------------------------------------------------------------
enum ExitCode {
  kDone = 0,
  kDamaged = 1,
  kNotFound = 2,
  kRefused = 3,
  kCouldNotWork = 4,
  kBadParameters = 10,
  kDiskFull = 50,
};

// ---- The archive's listing ------------------------------------------------------------------------
// One entry of the archive as its listing gives it.
struct Member {
  std::string path;        // the stored path as the listing gives it ("SUBDIR/HELLO.TXT", "../license")
  std::string name;        // the file's name: the stored bytes of the path's last component
  std::string listedName;  // that component as lsar gives it (its own guess of the encoding, in UTF-8)
  bool isDirectory = false;
  bool isLink = false;
  bool isDeleted = false;  // ZOO keeps deleted entries in the archive
  long index = -1;         // the backend's index of the entry (lsar's XADIndex)
  uint64_t size = 0;       // the original size
  int64_t dataOffset = -1, dataLength = -1;  // where its data lies in the archive (-1: not given)
};

struct Listing {
  std::string format;  // the format lsar names ("LZH", "ARC", "Zoo"); empty from the ARC headers
  std::vector<Member> members;
};

// ---- The steps every extractor takes --------------------------------------------------------------
// One extraction: the archive as named on the command line, its host path, its bytes (mapped, read
// only), and the directory the backend extracts into.
struct Job {
  std::string archive, host, extractDir;
  std::string_view bytes;
};
// What --help and --version show for a stand-in: its name, its usage line, and its backend.
dos::InfoText InfoOf(const std::string& standin, const std::string& usage, const std::string& backend);
// --help and --version answered, the platform set up, the command line checked against the pattern
// (usage line and kBadParameters when it does not fit), the archive found and mapped and the private
// directory made; any failure ends the program.
Job BeginJob(int argc, char** argv, const dos::InfoText& info, const std::vector<std::string>& pattern);
// True when a file the backend wrote under the name `written` is the member's.
using NameMatch = std::function<bool(const Member& member, const std::string& written)>;
// After the checks and the backend's run with the code: the damaged text and the archive on kDamaged,
// else the files collected, each given its member's stored name, checked and moved, the record written;
// ends the program with the result.
[[noreturn]] void EndJob(const Job& job, int code, const char* damagedText, const Listing& listing,
                         size_t fileCount, const NameMatch& match);

// ---- Listings -------------------------------------------------------------------------------------
// Reads the listing with "lsar -j"; kDamaged when lsar cannot read the archive or names another
// format than expectedFormat. Names are taken from the raw name data lsar gives where it gives any.
int ListWithLsar(const Job& job, const std::string& expectedFormat, Listing& listing);
// Reads the listing from the ARC headers themselves, names as stored; kDamaged when the headers do not
// run to the end marker and padding.
int ListArcHeaders(const Job& job, Listing& listing);
// Takes each member's stored name from the ARC headers (PAK files, listed by lsar, which guesses an
// encoding for the names); kDamaged when the headers do not run to the end or lsar lists another count.
int TakeArcNames(const Job& job, Listing& listing);

// ---- Checks of the archive ------------------------------------------------------------------------
// kDamaged (with a line) unless only the end byte and padding follow the last member's data as the
// listing gives it (LZH).
int CheckDataRunsToEnd(const Job& job, const Listing& listing);
// kDamaged (with a line) unless the ZOO directory chain runs to the end and holds as many entries as
// the listing.
int CheckZooChain(const Job& job, const Listing& listing);
// Refuses a listing that holds a link, a member in a folder, a folder entry, a name DOS cannot hold, or
// two files whose names are equal without regard to case; counts the files it lists (directory entries
// that name no folder and, when skipDeleted, deleted entries not counted).
int CheckListing(const Listing& listing, bool skipDeleted, size_t& fileCount);
// The last component of a stored path ("/" and "\" both separate).
std::string FlatName(const std::string& storedPath);

// ---- Backends -------------------------------------------------------------------------------------
// Runs the Debian tool by plain name with the arguments, standard input from /dev/null, TZ=UTC, a time
// limit, in hostCwd (empty: the current directory), standard output to the descriptor outputFd (-1:
// discarded), standard error discarded. Returns kDone, kDamaged for a non-zero exit code, kCouldNotWork
// when the tool is missing, cannot start, or ends by a signal; a Ctrl-C ends this program (after its
// clean-up).
int RunBackend(const std::string& tool, const std::vector<std::string>& args, const std::string& hostCwd,
               int outputFd);
// Runs the extracting backend as RunBackend does; a failure that left the file system without room for
// the listed files gives kDiskFull (with its line) instead of kDamaged.
int RunExtraction(const std::string& tool, const std::vector<std::string>& args, const std::string& hostCwd,
                  const Job& job, const Listing& listing);

// ---- End ------------------------------------------------------------------------------------------
// Writes the line to the screen, every control byte in it in a visible form.
void Say(const std::string& line);
// Removes the private directory, empties the record on a failure, and ends the program with the code
// (by SIGINT after a Ctrl-C).
[[noreturn]] void Finish(int code);

}  // namespace extract
