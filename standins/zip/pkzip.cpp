// pkzip: the stand-in for the DOS ZIP archiver. It takes four command lines, by position:
//   pkzip -a -p- -r- OPTION ZIP \WORKDIR\*.*   a new ZIP of the directory's regular files, flat
//   pkzip -a -p -r OPTION ZIP \WORKDIR\*.*     a new ZIP of the directory's tree: paths, folders, links
//   pkzip -d ARCHIVE PATTERN...                 remove the members the patterns match
//   pkzip -z -q- ARCHIVE                        the archive comment becomes standard input's bytes
//   pkzip -v ARCHIVE                            verbose listing: six heading lines, the comment,
//                                               the column titles, one line per member
// pkzip itself is a static program that carries out -a, -d and -z over the project's ZIP writer and
// directory reader, libdeflate and zlib. For -v it becomes (exec in place, no new process)
// pkzip-libzip, the program beside it that lists through libzip, so that the frequent commands start
// without loading libzip.
// An archive is only ever replaced whole, as the same file: the new one is written beside it without a
// name, takes its owner, group, permission bits and extended attributes, is flushed to the disk and
// renamed over it, so a failure or a kill at any moment leaves the old one intact and no copy behind.
// An archive that is a symbolic link has its target changed. SIGINT, SIGTERM and SIGHUP stop the work
// at a safe point, drop the new file and end the program by that signal.
//
// Exit codes (the DOS archiver's errorlevels):
//   0   done
//   1   bad file name: a file to add has a name no DOS path can hold ("\" or a control character)
//   2   error in the ZIP file: its directory does not hold together
//   3   error in the ZIP file: not a ZIP file (empty, truncated, another format), unreadable, or a
//       part of a split set
//   4   out of memory; also the drive map (MORVANE_DRIVES) cannot be used, or pkzip-libzip cannot be
//       started (-v): the work could not be done
//   12  nothing to do: no member matched (-d), no file to add (-a)
//   13  the ZIP file was not found or cannot be opened
//   14  disk full, or the archive could not be written; for -a also a ZIP file of that name exists
//       (it is never updated) or the new archive failed its read-back check
//   15  the ZIP file is read-only
//   16  bad parameters; a comment longer than 65,535 bytes
//   18  a file to add could not be opened or read (or changed its size while read), or is neither a
//       regular file nor a directory (a device, a named pipe; a symbolic link in the flat form): no
//       ZIP file is made
//   19  the ZIP file cannot be rewritten as the same file: it has more than one name (hard links,
//       which a rename would split), or its owner, group or attributes cannot be given to a new copy;
//       it is left as it was
//
// Compression options of -a (deflate levels): -ex 9 (best), -EA 6, -EB 6, -ES 1 (fastest). A file's
// data that deflating does not make smaller is stored.
// Member dates are packed from the file's modification time in UTC, the time zone the extracting
// stand-ins run their backends in; the listing shows them the same way.
#include <errno.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "pkzip.h"
#include "platform_services.h"

namespace {

// ---- Texts ----------------------------------------------------------------------------------------
const char* const kCompanion = "pkzip-libzip";
const char* const kNoCompanion = "pkzip-libzip cannot be started, the work could not be done: ";

// pkzip-libzip beside this program's file (empty when that is unknown: never one from the current
// directory).
std::string CompanionPath() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  const std::string exe(self, size_t(n));
  return exe.substr(0, exe.rfind('/') + 1) + kCompanion;
}

// Becomes pkzip-libzip with the same arguments; returns only when that cannot be started (4).
int BecomeCompanion(char** argv) {
  const std::string path = CompanionPath();
  if (!path.empty()) {
    fflush(stdout);
    execv(path.c_str(), argv);
  }
  pkzip::Say(kNoCompanion + pkzip::Shown(path.empty() ? "(pkzip's own folder unknown)" : path) + ": " +
             strerror(errno));
  return pkzip::kNoMemory;
}

}  // namespace

int main(int argc, char** argv) {
  dos::AnswerInfoOption(argc, argv, {pkzip::kBanner, pkzip::kUsage, pkzip::kLinuxSection});
  std::vector<std::string> args;
  if (!pkzip::StartUp(argc, argv, args)) return pkzip::kNoMemory;
  switch (pkzip::CommandOf(args)) {
    case pkzip::Command::Delete:
      return pkzip::EndWith(pkzip::DeleteMembers(args[1], std::vector<std::string>(args.begin() + 2, args.end())));
    case pkzip::Command::Comment: return pkzip::EndWith(pkzip::SetComment(args[2]));
    case pkzip::Command::Add:
      return pkzip::EndWith(pkzip::AddFiles(args[3], args[4], args[5], dos::EqualNoCase(args[1], "-p")));
    case pkzip::Command::List: return pkzip::EndWith(BecomeCompanion(argv));
    case pkzip::Command::Usage: break;
  }
  return pkzip::EndWith(pkzip::ShowUsage());
}
