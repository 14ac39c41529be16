// pkzip: the stand-in for the DOS ZIP archiver. It takes four command lines, by position:
//   pkzip -a -p- -r- OPTION ZIP \WORKDIR\*.*   a new ZIP of the directory's regular files, flat
//   pkzip -d ARCHIVE PATTERN...                 remove the members the patterns match
//   pkzip -z -q- ARCHIVE                        the archive comment becomes standard input's bytes
//   pkzip -v ARCHIVE                            verbose listing: six heading lines, the comment,
//                                               the column titles, one line per member
// -d and -z work over the project's ZIP directory reader and zlib; -a and -v load libzip when they run.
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
//   4   out of memory; also the drive map (MORVANE_DRIVES) cannot be used or libzip cannot be loaded:
//       the work could not be done
//   12  nothing to do: no member matched (-d), no file to add (-a)
//   13  the ZIP file was not found or cannot be opened
//   14  disk full, or the archive could not be written; for -a also a ZIP file of that name exists
//       (it is never updated) or the new archive failed its read-back check
//   15  the ZIP file is read-only
//   16  bad parameters; a comment longer than 65,535 bytes
//   18  a file to add could not be opened or read, or is neither a regular file nor a directory
//       (a symbolic link, a device): no ZIP file is made
//   19  the ZIP file cannot be rewritten as the same file: it has more than one name (hard links,
//       which a rename would split), or its owner, group or attributes cannot be given to a new copy;
//       it is left as it was
//
// Compression options of -a (deflate levels): -ex 9 (best), -EA 6, -EB 6, -ES 1 (fastest).
// Member dates are packed from the file's modification time in UTC, the time zone the extracting
// stand-ins run their backends in; the listing shows them the same way.
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <string>
#include <vector>

#include "pkzip.h"
#include "platform_services.h"

namespace {

// ---- Texts ----------------------------------------------------------------------------------------
const char* const kBanner = "pkzip stand-in archiver (MORVANE)";
const std::vector<std::string> kUsage = {
    "pkzip stand-in: usage",
    "  pkzip -a -p- -r- -ex|-EA|-EB|-ES ZIPFILE \\DIR\\*.*   new ZIP file of DIR's files",
    "  pkzip -d ZIPFILE NAME...                            remove members",
    "  pkzip -z -q- ZIPFILE < COMMENTFILE                  set the ZIP file comment",
    "  pkzip -v ZIPFILE                                    verbose listing",
};
const std::vector<std::string> kLinuxSection = {
    "On Linux:",
    "  ZIPFILE, DIR and NAME are DOS paths on the drives of MORVANE_DRIVES (LETTER=DIR;...;",
    "  unset means C=/). -d and -z rewrite the archive in place as the same file (owner, group,",
    "  mode, extended attributes and a symbolic link kept); -a and -v load libzip when they run.",
    "  Exit codes: 0 done, 1 bad file name, 2 or 3 error in the ZIP file, 4 could not work",
    "  (drive map, memory, libzip), 12 nothing to do, 13 ZIP file not found, 14 disk full or",
    "  not written, 15 ZIP file read-only, 16 bad parameters, 18 file to add unreadable,",
    "  19 ZIP file with hard links or an owner that cannot be kept (left as it was).",
};

int ShowUsage() {
  for (const std::string& line : kUsage) pkzip::Say(line);
  return pkzip::kBadParameters;
}

// Carries out the command the parameters name, by position, as the DOS archiver took them.
int RunCommandLine(const std::vector<std::string>& args) {
  const auto is = [&](size_t i, const char* word) { return i < args.size() && dos::EqualNoCase(args[i], word); };
  if (is(0, "-a") && args.size() == 6 && is(1, "-p-") && is(2, "-r-") && pkzip::LevelOfOption(args[3]) > 0)
    return pkzip::AddFiles(args[3], args[4], args[5]);
  if (is(0, "-d") && args.size() >= 3)
    return pkzip::DeleteMembers(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
  if (is(0, "-z") && args.size() == 3 && is(1, "-q-")) return pkzip::SetComment(args[2]);
  if (is(0, "-v") && args.size() == 2) return pkzip::ListArchive(args[1]);
  return ShowUsage();
}

}  // namespace

int main(int argc, char** argv) {
  dos::AnswerInfoOption(argc, argv, {kBanner, kUsage, kLinuxSection});
  // The platform's set-up, step by step: a drive map that cannot be used is "could not work" (4)
  // here, where InitPlatform's exit code 1 would read as a bad file name.
  dos::InitCommandLine(argc, argv);
  if (!dos::InitDrives()) return pkzip::kNoMemory;
  setenv("TZ", "UTC", 1);  // libzip turns DOS times into host times and back in local time
  tzset();
  zipstand::CatchEndSignals();
  std::vector<std::string> args;
  for (int i = 1; i <= dos::ParamCount(); ++i) args.push_back(dos::ParamStr(i));
  const int code = RunCommandLine(args);
  fflush(stdout);
  if (zipstand::PendingSignal() != 0) zipstand::EndBySignal(zipstand::PendingSignal());
  return code;
}
