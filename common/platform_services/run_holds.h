// What tells a live run from an ended one, and what a run gives the processes it starts for its work:
// a run file made and held shared at once, joined (held shared too) by those processes, and taken by a
// later run only when none of them lives any more; a variable for the children; a stop sent to one.
#pragma once

#include <string>

#include "dos_types.h"
#include "file_lock.h"
#include "process.h"

namespace dos {

// ---- Run files ------------------------------------------------------------------------------------
// Makes the file named by a DOS path (only when nothing of that name exists: 80 when taken) and holds
// it shared until ReleaseFile or the end of the program and of every program started meanwhile (they
// inherit the hold). Else the DOS code (3, 4, 5).
IoResult HoldNewRunFile(const std::string& dosPath, FileHold& hold);
// Holds an existing run file of this user shared, without waiting and without making it: 0; 2 when
// absent; 33 when a later run holds it to clear it; 5 when another user owns it.
IoResult JoinRunFile(const std::string& dosPath, FileHold& hold);
// Holds an existing file of this user exclusively, without waiting and without making it: 0 when no
// process holds it (the run it belongs to has ended); 33 while one does; 2 when absent; 5 when another
// user owns it.
IoResult TakeEndedRunFile(const std::string& dosPath, FileHold& hold);

// ---- Children -------------------------------------------------------------------------------------
// Sets the variable for the children started from now on (an empty value removes it).
void SetChildVariable(const std::string& name, const std::string& value);
// Asks a started child to stop as a Ctrl-Break stops it (SIGTERM); nothing when none runs there.
void StopChild(const StartedChild& child);

}  // namespace dos
