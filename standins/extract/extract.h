// The extracting stand-ins' shared work: the archive's listing, the backend run, the private directory,
// the checks of what was extracted, and the move of the files into the current (work) directory.
//
// Every stand-in extracts flat: a member's stored path is reduced to its last component, so that
// nothing is ever written outside the current directory. The backend writes into a private hidden
// directory made inside the current directory (same file system, so the final move is a rename, and
// nothing outside the directory the stand-in was asked to write is touched); only when every check has
// passed are the files moved up, and the private directory is removed at every end.
//
// Exit codes of every extracting stand-in:
//   0  done: every member extracted
//   1  the archive is damaged: CRC or data error, cut short, or not an archive of this kind
//   2  the archive was not found (or is not a readable file)
//   3  refused content: a link or other non-regular member, two members whose names are equal without
//      regard to case, fewer (or more) files than the archive lists, a name DOS cannot hold, or a name
//      that exists in the current directory already
//   4  could not work: the backend is missing, could not be started, crashed or ran past its time
//      limit, or the private directory could not be made or moved from
//  10  bad parameters
// A backend that ends by Ctrl-C (SIGINT) ends the stand-in by SIGINT as well, after its clean-up.
// In every case other than 0 no file of the archive is left in the current directory.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace extract {

// ---- Exit codes -----------------------------------------------------------------------------------
enum ExitCode {
  kDone = 0,
  kDamaged = 1,
  kNotFound = 2,
  kRefused = 3,
  kCouldNotWork = 4,
  kBadParameters = 10,
};

// ---- The archive's listing ------------------------------------------------------------------------
// One entry of the archive as its listing gives it.
struct Member {
  std::string name;      // the stored path ("SUBDIR/HELLO.TXT", "../license")
  bool isDirectory = false;
  bool isLink = false;
  bool isDeleted = false;  // ZOO keeps deleted entries in the archive
  long index = -1;         // the backend's index of the entry (lsar's XADIndex)
};

struct Listing {
  std::string format;  // the format lsar names ("LZH", "ARC", "Zoo"); empty from nomarch
  std::vector<Member> members;
};

// ---- Start ----------------------------------------------------------------------------------------
// Sets the stand-in up: the platform, Ctrl-Break noted instead of ending the program.
void Start(int argc, char** argv);
// True when the parameters are exactly the words given (switches without regard to case), with the
// archive in the place of "ARCHIVE"; the archive's DOS path is returned.
bool ParseParameters(const std::vector<std::string>& pattern, std::string& archiveDosPath);
// Resolves the archive's DOS path to an absolute host path of a regular file; kNotFound otherwise.
int FindArchive(const std::string& archiveDosPath, std::string& archiveHostPath);

// ---- Private directory ----------------------------------------------------------------------------
// Makes the private directory inside the current directory and, inside it, the directory the backend
// extracts into (returned). kCouldNotWork when that fails.
int MakePrivateDir(std::string& extractDir);
// The path of a scratch file inside the private directory but outside the extraction directory.
std::string ScratchFile(const std::string& name);

// ---- Backends -------------------------------------------------------------------------------------
// Runs the Debian tool by plain name with the arguments, standard input from /dev/null, TZ=UTC, a time
// limit, in hostCwd (empty: the current directory), standard output and standard error to outputFile
// (empty: discarded). Returns kDone, kDamaged for a non-zero exit code, kCouldNotWork when the tool is
// missing, cannot start, or ends by a signal; a Ctrl-C ends this program (after its clean-up).
int RunBackend(const std::string& tool, const std::vector<std::string>& args, const std::string& hostCwd,
               const std::string& outputFile);
// Reads the listing with "lsar -j"; kDamaged when lsar cannot read the archive or names another
// format than expectedFormat.
int ListWithLsar(const std::string& archiveHostPath, const std::string& expectedFormat, Listing& listing);
// Reads the listing with "nomarch -lU" (ARC and PAK files).
int ListWithNomarch(const std::string& archiveHostPath, Listing& listing);

// ---- Checks and the move --------------------------------------------------------------------------
// The last component of a stored path ("/" and "\" both separate).
std::string FlatName(const std::string& storedPath);
// Refuses a listing that holds a link or two files whose flat names are equal without regard to case;
// counts the files it lists (directory entries and, when skipDeleted, deleted entries not counted).
int CheckListing(const Listing& listing, bool skipDeleted, size_t& fileCount);

// One file the backend wrote.
struct Extracted {
  std::string hostPath;  // inside the extraction directory
  std::string name;      // the name it gets in the current directory
};
// Collects the files below the extraction directory, each named by its last component. Refuses
// anything that is not a regular file or a directory (links above all).
int CollectExtracted(const std::string& extractDir, std::vector<Extracted>& files);
// Checks the files (count as listed, names DOS can hold, no two equal without regard to case, none
// present in the current directory) and moves them into the current directory, writing one line for
// each. On any failure nothing is left in the current directory.
int MoveIntoCurrentDir(const std::vector<Extracted>& files, size_t expectedCount);

// ---- The steps every extractor takes --------------------------------------------------------------
// One extraction: the archive as named on the command line, its host path, and the directory the
// backend extracts into.
struct Job {
  std::string archive, host, extractDir;
};
// Start, the command line checked against the pattern (usage line and kBadParameters when it does not
// fit), the archive found and the private directory made; any failure ends the program.
Job BeginJob(int argc, char** argv, const std::vector<std::string>& pattern, const char* usage);
// Gives each extracted file its final name (the stored one) when the backend wrote another.
using Rename = std::function<void(std::vector<Extracted>& files, const Listing& listing)>;
// After the listing check and the backend's run with the code: the damaged text and the archive on
// kDamaged, else the files collected, renamed, checked and moved; ends the program with the result.
[[noreturn]] void EndJob(const Job& job, int code, const char* damagedText, const Listing& listing,
                         size_t fileCount, const Rename& rename = nullptr);

// ---- End ------------------------------------------------------------------------------------------
// Writes the line to the screen.
void Say(const std::string& line);
// Removes the private directory and ends the program with the code (by SIGINT after a Ctrl-Break).
[[noreturn]] void Finish(int code);

}  // namespace extract
