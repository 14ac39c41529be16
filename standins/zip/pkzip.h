// What pkzip's commands share: the command line, the exit codes, the messages about an archive, and
// the archive opened over the ZIP directory reader for a command that reads or rewrites it. Each
// command has its own file: pkzip_delete.cpp (-d), pkzip_comment.cpp (-z), pkzip_list.cpp (-v),
// pkzip_add.cpp (-a, over zip_writer.h). All but -v are pkzip's own (a static program without libzip);
// -v is pkzip-libzip's, which pkzip becomes for it (pkzip_libzip.h).
#pragma once

#include <string>
#include <vector>

#include "zip_directory.h"
#include "zip_support.h"

namespace pkzip {

// ---- Texts ----------------------------------------------------------------------------------------
inline const char* const kBanner = "pkzip stand-in archiver (MORVANE)";
inline const std::vector<std::string> kUsage = {
    "pkzip stand-in: usage",
    "  pkzip -a -p- -r- -ex|-EA|-EB|-ES ZIPFILE \\DIR\\*.*   new ZIP file of DIR's files",
    "  pkzip -a -p -r -ex|-EA|-EB|-ES ZIPFILE \\DIR\\*.*     the same, DIR's folders and links kept",
    "  pkzip -d ZIPFILE NAME...                            remove members",
    "  pkzip -z -q- ZIPFILE < COMMENTFILE                  set the ZIP file comment",
    "  pkzip -v ZIPFILE                                    verbose listing",
};
inline const std::vector<std::string> kLinuxSection = {
    "On Linux:",
    "  ZIPFILE, DIR and NAME are DOS paths on the drives of MORVANE_DRIVES (LETTER=DIR;...;",
    "  unset means C=/). -d and -z rewrite the archive in place as the same file (owner, group,",
    "  mode, extended attributes and a symbolic link kept); -v is carried out by",
    "  pkzip-libzip (over libzip), which must lie beside pkzip. -a stores a file that",
    "  deflating does not make smaller.",
    "  Exit codes: 0 done, 1 bad file name, 2 or 3 error in the ZIP file, 4 could not work",
    "  (drive map, memory, pkzip-libzip), 12 nothing to do, 13 ZIP file not found, 14 disk full",
    "  or not written, 15 ZIP file read-only, 16 bad parameters, 18 file to add unreadable,",
    "  19 ZIP file with hard links or an owner that cannot be kept (left as it was).",
};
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

// ---- Start and command line -----------------------------------------------------------------------
// The platform's set-up, step by step, and the parameters; false when the drive map cannot be used
// ("could not work", 4, where InitPlatform's exit code 1 would read as a bad file name).
bool StartUp(int argc, char** argv, std::vector<std::string>& args);
// The command the parameters name, by position, as the DOS archiver took them.
enum class Command { Add, Delete, Comment, List, Usage };
Command CommandOf(const std::vector<std::string>& args);
// Writes the usage lines; 16.
int ShowUsage();
// Ends the program with the code, or by the signal that came meanwhile.
int EndWith(int code);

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

// One member's bytes in the file: its local header up to the end of its data descriptor.
struct Extent {
  size_t entry = 0;
  uint64_t start = 0, end = 0;
};
// The bytes of every member in the order of the file, checked against the directory: a local header
// where the central record says, with the same name and method, data and descriptor that end before
// the central directory, and no two members sharing bytes. false (2, its message written) otherwise.
bool CheckMembers(const Archive& archive, std::vector<Extent>& extents);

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
// -a: a new ZIP file of the directory's regular files; with keepPaths (-p -r) of its whole tree, with
// relative paths, folder entries and symbolic links as links.
int AddFiles(const std::string& option, const std::string& zipName, const std::string& source, bool keepPaths);
// The deflate level of a compression option of -a, -1 when it is none.
int LevelOfOption(const std::string& option);

}  // namespace pkzip
