// The extracting stand-ins' shared work: the archive's listing, the checks of the archive and of what
// was extracted, the backend run, the private directory, the move of the tree into the current (work)
// directory, and the record of what was moved (record.h writes it).
//
// An archive's members land with their folders where the stand-in's backend keeps them (lharc): a
// member stored under clean relative folders ("SUBDIR/SUBDIR2/HELLO.TXT") lands there, every folder
// made, directory entries (empty ones too) included, and a stored symbolic link lands as a symbolic
// link with its target text exactly as stored, never followed. A stored path that is absolute or holds
// ".." lands flat by its last component when no folder remains once its "." and ".." parts and a
// leading root are taken away ("../x", "/x" land as "x"); otherwise ("/usr/src/x.c", "foo/../../x")
// the archive is refused, so nothing can land outside the current directory. The other stand-ins
// (pkunpak, pak, zoo) extract flat only: any folder or link refuses the archive. Two member paths equal
// without regard to case anywhere in them, or a file (or link) and a folder of one name, refuse the
// archive rather than be merged. Each file keeps the bytes of its stored path. The backend writes into
// a private hidden directory made inside the current directory (same file system, so the final move is
// a rename, and nothing outside the directory the stand-in was asked to write is touched); only when
// every check has passed are the top-level entries moved up, and the private directory is removed at
// every end.
//
// Before the backend runs, the archive's own headers are walked to its end (LZH, each header of level
// 0 to 3 with its checksum or header CRC, to the end byte 0x00; ARC, its headers to the end marker 0x1A
// 0x00; PAK, the same and then its extended records (0xFE ... up to 0xFE 0x00); ZOO, its directory
// chain to the end entry, past every entry, data and comment it points to). What follows that end is
// padding (fewer than 1024 bytes of 0x00 or 0x1A, as old transfers filled their last block: ignored),
// a tail that holds no member header (the archive extracts in full and the record names the tail's
// length), or bytes that hold a member header, which a backend would skip: the archive is damaged.
//
// Exit codes of every extracting stand-in:
//   0  done: every member extracted
//   1  the archive is damaged: CRC or data error, a header that fails its check, cut short, a member
//      header after its end, or not an archive of this kind
//   2  the archive was not found (or is not a readable file)
//   3  refused content: a special member (a device, a FIFO; a link or a folder where the stand-in
//      keeps none), a stored path that leaves the current directory and still names a folder, two
//      member paths equal without regard to case or a file and a folder of one name, fewer (or
//      more) files than the archive lists, a name DOS cannot hold, or a name that exists in the
//      current directory already
//   4  could not work: the backend is missing, could not be started, crashed or ran past its time
//      limit, the private directory could not be made or moved from, or the record could not be written
//  10  bad parameters
//  20  (--layout only) the archive would extract with folders, directory entries or links
//  50  disk full: the work directory's file system has no room for the files or the record (the DOS
//      extractors give no code of their own for it; 50 is the one pkunzip gives)
// A backend that ends by Ctrl-C (SIGINT) ends the stand-in by SIGINT as well, after its clean-up.
// In every case other than 0 no file of the archive is left in the current directory.
//
// The read-only query "NAME --layout ARCHIVE" (ARCHIVE a DOS path) reads the listing and the headers
// only and writes nothing (no private directory, no record). It prints nothing and ends with 0 when
// every member would land as a flat regular file, 20 when folders, directory entries or links would be
// kept; otherwise it says why and ends with the code the extraction would give (1, 2, 3 or 4).
//
// The extraction record: after everything was moved, when the regular file
// "<parent of the current directory>/<its name>.rec" exists, it is rewritten; on any other end after
// the command line was taken, that file is left empty. A record that cannot be written whole takes
// what was moved back out of the current directory (code 50 or 4). LF line ends throughout.
// A flat archive of regular files without a tail gives version 1, its files sorted by name:
//   MORVANE-EXTRACT-RECORD 1
//   <crc32 8 hex> <size> <name>            one line per file
//   END <count>
// Any folder, directory entry, link or tail gives version 2, lines in archive order, every folder
// (parents included, empty or not) before its contents:
//   MORVANE-EXTRACT-RECORD 2
//   F <crc32 8 hex> <size> <path>          a regular file; path relative, "/"-separated, stored bytes
//   D 00000000 0 <path>/                   a folder
//   L <crc32 of target> <target length> <path>   a symbolic link; the target text is what a ZIP link
//                                          entry holds as data
//   TAIL <bytes>                           only when bytes that are not padding follow the end
//   END <number of F, D and L lines>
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
  kKeepsFolders = 20,  // --layout only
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
  std::string linkTarget;  // a link's target as stored (empty: unknown, a special member)
  int64_t mtime = -1;      // a directory entry's time from its header (-1: none)
  long index = -1;         // the backend's index of the entry (lsar's XADIndex)
  uint64_t size = 0;       // the original size
  int64_t dataOffset = -1, dataLength = -1;  // where its data lies in the archive (-1: not given)
};

// One entry of the tree the extraction leaves: a file, a folder or a link, at its final path.
struct Placed {
  char kind = 'F';      // 'F' file, 'D' folder, 'L' link
  std::string path;     // relative, "/"-separated, the stored bytes
  long member = -1;     // its member in the listing (-1: a folder only its contents name)
};

struct Listing {
  std::string format;  // the format lsar names ("LZH", "ARC", "Zoo"); empty from the headers
  std::vector<Member> members;
  uint64_t tail = 0;            // bytes after the archive's end that are not padding
  std::vector<Placed> placed;   // the tree, in archive order (made by CheckListing)
};

// ---- The steps every extractor takes --------------------------------------------------------------
// One extraction: the archive as named on the command line, its host path, its bytes (mapped, read
// only), and the directory the backend extracts into.
struct Job {
  std::string archive, host, extractDir;
  std::string_view bytes;
  bool layoutOnly = false;  // "--layout": read the listing only, write nothing
};
// What --help and --version show for a stand-in: its name, its usage line, and its backend.
dos::InfoText InfoOf(const std::string& standin, const std::string& usage, const std::string& backend);
// --help and --version answered, the platform set up, the command line checked against the pattern
// (usage line and kBadParameters when it does not fit) or the form "--layout ARCHIVE", the archive
// found and mapped and, unless for --layout, the private directory made; any failure ends the program.
Job BeginJob(int argc, char** argv, const dos::InfoText& info, const std::vector<std::string>& pattern);
// True when a file the backend wrote under the name `written` is the member's.
using NameMatch = std::function<bool(const Member& member, const std::string& written)>;
// After the checks and the backend's run with the code: the damaged text and the archive on kDamaged,
// else the files collected, each given its member's stored name, checked and moved, the record written;
// ends the program with the result.
[[noreturn]] void EndJob(const Job& job, int code, const char* damagedText, const Listing& listing,
                         size_t fileCount, const NameMatch& match);

// Ends a --layout query after the listing and its checks gave `code`: 0 for a flat tree of files, 20
// for folders, directory entries or links, else the code.
[[noreturn]] void EndLayout(int code, const Listing& listing);
// True when the tree holds a folder, a directory entry or a link (the record's version 2 and the
// backend's path-keeping form).
bool KeepsFolders(const Listing& listing);

// ---- Listings -------------------------------------------------------------------------------------
// Reads the listing with "lsar -j"; kDamaged when lsar cannot read the archive or names another
// format than expectedFormat. Names are taken from the raw name data lsar gives where it gives any.
int ListWithLsar(const Job& job, const std::string& expectedFormat, Listing& listing);
// Reads the listing from the ARC headers themselves, names as stored; kDamaged when the headers do not
// run to the end marker or a member header follows it (a tail without one is noted in the listing).
int ListArcHeaders(const Job& job, Listing& listing);
// Reads the listing from the LZH headers themselves, paths as stored; kDamaged when a header fails its
// check, the file holds no LZH header, or a member header follows the archive's end.
int ListLzhHeaders(const Job& job, Listing& listing);
// Takes each member's stored name from the ARC headers (PAK files, listed by lsar, which guesses an
// encoding for the names); kDamaged when the headers do not run to the end or lsar lists another count.
int TakeArcNames(const Job& job, Listing& listing);

// ---- Checks of the archive ------------------------------------------------------------------------
// kDamaged (with a line) unless the ZOO directory chain runs to its end entry, holds as many entries
// as the listing, and no entry follows it; a tail after it is noted in the listing.
int CheckZooChain(const Job& job, Listing& listing);
// Settles the tree the listing would leave (listing.placed): refuses a special member, a folder or link
// where keepsFolders is false, a stored path that leaves the directory and still names a folder, a name
// DOS cannot hold, two paths equal without regard to case or a file and a folder of one name; counts
// the files and links it lists (directory entries and, when skipDeleted, deleted entries not counted).
int CheckListing(Listing& listing, bool skipDeleted, bool keepsFolders, size_t& fileCount);
// The last component of a stored path ("/" and "\" both separate).
std::string FlatName(const std::string& storedPath);

// ---- Backends -------------------------------------------------------------------------------------
// Runs the Debian tool by plain name with the arguments, standard input from /dev/null, TZ=UTC and
// LC_ALL=C.UTF-8 (whatever the caller's locale, so names and messages do not change with it), a time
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
