// Drives and paths: DOS drive letters mapped to host directories, one current directory per drive.
#pragma once

#include <optional>
#include <string>

#include "dos_types.h"

namespace dos {

// ---- The drive map --------------------------------------------------------------------------------
// Reads MORVANE_DRIVES ("C=/home/ann/dos;D=/mnt/x"; unset or empty means C=/), adds Z: (or the highest
// free letter) for / when no entry maps it, and makes the drive of the host working directory current.
// Returns false with a message on standard error when the map cannot be used.
bool InitDrives();
// True when the letter (any case) is a mapped drive.
bool DriveExists(char letter);
// The host root directory of a drive, or nullopt when the letter is not mapped.
std::optional<std::string> DriveRoot(char letter);

// ---- Current drive and directories ----------------------------------------------------------------
// The current drive's letter, upper case.
char CurrentDrive();
// The current drive's current directory as "C:\WORK" (or "C:\" in the root).
std::string CurrentDir();
// The current directory of the given drive (0 = the current drive) as "D:\ARC"; empty for no drive.
std::string CurrentDirOf(char letter);
// Makes the drive current (DOS service 0Eh); returns false and changes nothing when it is not mapped.
bool SelectDrive(char letter);
// DOS change directory: empty does nothing; "D:" alone or "D:\X" first selects D, then the rest becomes
// that drive's current directory. Fails with 3 (path not found) or 15 (invalid drive).
IoResult ChangeDir(const std::string& path);

// ---- Resolution -----------------------------------------------------------------------------------
// The host path of a DOS path (drive, absolute or relative, "/" or "\", "." and ".."; ".." stops at the
// drive root). Components are matched exactly, then without regard to ASCII case; a component that
// does not exist is taken as written. nullopt when the drive is not mapped.
std::optional<std::string> HostPath(const std::string& dosPath);
// Remembers a DOS path's resolution from its next one on, until ForgetResolution: a run loop working on
// one file many times then matches its components once. Holds of the same text count; any change of
// drive map, drive or directory forgets them all (a relative path then names another place).
void HoldResolution(const std::string& dosPath);
// Drops one hold of the path's resolution (the last drop forgets it).
void ForgetResolution(const std::string& dosPath);
// The DOS path ("C:\X\Y") of an absolute host path: the drive whose root is its longest leading match.
std::string DosPathOfHost(const std::string& hostPath);
// ---- Paths the user gives ------------------------------------------------------------------------
// A mask or a file named in a variable may be a Linux path. It is read as one when it begins with "/",
// its first component exists in the host's "/", and that component is not found (in any case) in the
// current drive's root; every other path is a DOS path, as before (so "/ARC/A*" still means "\ARC\A*"
// on the current drive whenever ARC exists there).
bool ReadsAsHostPath(const std::string& path);
// The DOS path of a path the user gave: a DOS path with its slashes made backslashes, or a Linux path
// named by its drive (DosPathOfHost). nullopt for a Linux path that only the drive added for "/" holds
// while that drive is not the current one: it lies outside the drives the user mapped.
std::optional<std::string> DosPathOfUserPath(const std::string& path);
// The drive map as LETTER=ROOT;... with the drive added for "/" marked "(added for /)".
std::string DriveMapText();
// The line that refuses such a path: the path, the drive map, and the DOS name it has through the
// drive added for "/".
std::string OutsideDrivesLine(const std::string& path);
// The DOS device NUL (any case, with or without an extension or colon, in any directory).
bool IsNulDevice(const std::string& dosPath);

// ---- Directories ----------------------------------------------------------------------------------
// Makes a directory; 5 when it (or a file of that name) exists, 3 when the parent is missing.
IoResult MakeDir(const std::string& path);
// Removes an empty directory; 5 when it is not empty or is the current directory of a drive, 3 when absent.
IoResult RemoveDir(const std::string& path);

// ---- Path text (the kit's string routines) --------------------------------------------------------
// The path with every "/" turned into "\".
std::string NormalizeSlashes(const std::string& path);
// The full DOS path of a name: "X:\..." unchanged; "X:rest" gets X's current directory; "\rest" gets
// the current drive; anything else the current directory. "." and ".." stay as written.
std::string FullPathName(const std::string& name);
// The text up to the last "\" or ":", without that "\" unless it follows the colon or stands first:
// C:\ARC\A* -> C:\ARC, \ARC\A* -> \ARC, C:\A* -> C:\, \A* -> \, C:A* -> C:, A* -> "".
std::string DirectoryPart(const std::string& path);
// The last component: the text after the last "\" or ":".
std::string NamePart(const std::string& path);
// The name with its extension replaced by ext (no dot): the text after the last "." of the last
// component is replaced, the dot kept; without a dot ".ext" is appended. FOO -> FOO.ZIP, a. -> a.ZIP.
std::string ForceExtension(const std::string& name, const std::string& ext);
// The upper-cased extension of the last component (text after its last "."), empty without one.
std::string ExtensionOf(const std::string& name);
// ASCII upper case.
std::string UpperCase(const std::string& text);
// Equal without regard to ASCII case.
bool EqualNoCase(const std::string& a, const std::string& b);

}  // namespace dos
