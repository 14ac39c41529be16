// What pkzip's commands share: the exit codes, the messages about an archive, and the archive opened
// over the ZIP directory reader for a command that reads or rewrites it. Each command has its own file:
// pkzip_delete.cpp (-d), pkzip_comment.cpp (-z), pkzip_list.cpp (-v), pkzip_add.cpp (-a); the last two
// work through libzip, which only they load (pkzip_libzip.h).
#pragma once

#include <string>
#include <vector>

#include "zip_directory.h"
#include "zip_support.h"

namespace pkzip {

// ---- Texts ----------------------------------------------------------------------------------------
inline const char* const kNotFound = "ZIP file not found: ";
inline const char* const kCannotOpen = "ZIP file cannot be opened: ";
inline const char* const kDamaged = "Error in ZIP file ";
inline const char* const kNotZipText = ": not a ZIP file (no end record)";
inline const char* const kInconsistentText = ": its directory does not hold together";
inline const char* const kSplitText = ": a part of a split ZIP file";
inline const char* const kReadOnly = "ZIP file is read-only: ";
inline const char* const kCannotWrite = "ZIP file could not be written: ";
inline const char* const kHardLinked =
    "ZIP file has more than one name (hard links) and is left as it was: ";
inline const char* const kOwnerNotKept =
    "ZIP file's owner, group or attributes cannot be kept on a new copy; left as it was: ";
inline const char* const kNothingToDo = "Nothing to do";
inline const char* const kOutOfMemory = "Out of memory";

// ---- Exit codes (the DOS archiver's errorlevels; the list is in pkzip.cpp) ----------------------
enum ExitCode {
  kDone = 0,
  kBadFileName = 1,
  kInconsistent = 2,
  kNotZip = 3,
  kNoMemory = 4,
  kNothing = 12,
  kNoArchive = 13,
  kWriteFailed = 14,
  kArchiveReadOnly = 15,
  kBadParameters = 16,
  kUnreadableFile = 18,
  kNotSameFile = 19,
};

// ---- Screen ---------------------------------------------------------------------------------------
// Writes the line and a line end to standard output.
void Say(const std::string& line);
// A name or other text from an archive or the command line, with its control bytes made visible.
std::string Shown(const std::string& text);

// ---- The archive ----------------------------------------------------------------------------------
// The host path of a DOS name ("" when its drive is not mapped).
std::string HostOf(const std::string& dosName);

// An archive open for reading, its directory read.
struct Archive {
  std::string dosName;
  std::string target;  // the host file (symbolic links followed): the one a rewrite replaces
  int fd = -1;
  zipdir::Directory directory;
  Archive() = default;
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;
  ~Archive();
};
// Opens the archive and reads its directory. A missing archive gives 13, a read-only one 15 (forChange),
// one without an end record or unreadable 3, a directory that does not hold together 2; each with its
// message.
int OpenArchive(const std::string& dosName, bool forChange, Archive& archive);

// ---- Rewriting the archive ------------------------------------------------------------------------
// Starts the new file beside the archive: 19 when the archive has more than one hard link (a rename
// would split its names), 14 when no new file can be made.
int StartRewrite(const Archive& archive, zipstand::NewFile& file);
// Copies length bytes from the archive at offset to the end of the new file, in 64 KiB pieces; false on
// an error or once a signal came.
bool CopyBytes(const Archive& archive, uint64_t offset, uint64_t length, const zipstand::NewFile& file);
// Ends the rewrite: after a signal the new file is dropped and the program ends by it; when written is
// false, or the new file cannot take the archive's place, 14; when the archive's owner cannot be kept,
// 19; otherwise the new file is the archive (0).
int FinishRewrite(const Archive& archive, zipstand::NewFile& file, bool written);

// ---- The commands ---------------------------------------------------------------------------------
// -d: removes the members the patterns match.
int DeleteMembers(const std::string& dosName, const std::vector<std::string>& patterns);
// -z: the archive comment becomes standard input's bytes.
int SetComment(const std::string& dosName);
// -v: the verbose listing.
int ListArchive(const std::string& dosName);
// -a: a new ZIP file of the directory's regular files.
int AddFiles(const std::string& option, const std::string& zipName, const std::string& source);
// The deflate level of a compression option of -a, -1 when it is none.
int LevelOfOption(const std::string& option);

}  // namespace pkzip
