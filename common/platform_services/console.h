// Console: screen lines, the bright-white rendition, Ctrl-Break, waits, time of day, ending the program.
#pragma once

#include <cstddef>
#include <string>

namespace dos {

// ---- Screen ---------------------------------------------------------------------------------------
// Writes the line, shown through VisibleText, and "\n" to standard output in the current rendition.
// After a Ctrl-Break, or when the screen cannot take the text (a closed pipe: a Ctrl-Break too), the
// program then ends with exit code 255 through its exit procedures.
void WriteLn(const std::string& line);
// Writes the text, shown through VisibleText, without a line end (same Ctrl-Break rule).
void Write(const std::string& text);
// Writes what a child wrote to its screen (captured while it ran, see WaitAnyChild) byte for byte, as
// the child would have written it itself: the tools show text from archives in its visible form
// themselves. Same Ctrl-Break and closed-screen rule as WriteLn.
void WriteChildOutput(const std::string& bytes);
// Writes a piece of a running child's output byte for byte as it arrives. A screen that cannot take
// it counts as a Ctrl-Break, which ends the program at the next screen line (never while the child runs).
void WriteChildPiece(const char* data, size_t size);
// The text with every control byte in a visible form, so that text from an archive or a backend can
// never drive the terminal: bytes below 32 as "^@".."^_", 127 as "^?", and the C1 controls (a lone
// byte 0x80..0x9F, or its UTF-8 form) as "M-^@".."M-^_". Other bytes stay: well-formed UTF-8 letters
// whole (their continuation bytes may lie in 0x80..0x9F), other high bytes as they are.
std::string VisibleText(const std::string& text);
// Switches to bright white (bold bright-white) when standard output is a terminal, TERM is not "dumb"
// and NO_COLOR is unset; otherwise nothing.
void SetBrightWhite();
// True when standard error is a terminal (a person watches it: progress lines are worth writing).
bool ErrorIsTerminal();
// Puts back the rendition the screen had at start.
void RestoreScreenAttribute();

// ---- Ctrl-Break -----------------------------------------------------------------------------------
// Handles SIGINT, SIGTERM and SIGHUP from now on: each only sets the break flag.
void EnableBreakChecking();
// True once Ctrl-Break (a signal) has arrived.
bool BreakPressed();

// ---- Time -----------------------------------------------------------------------------------------
// Waits the given milliseconds (a signal does not cut the wait short).
void Delay(int milliseconds);
struct TimeOfDay {
  int hours = 0, minutes = 0, seconds = 0, hundredths = 0;
};
// The local time of day.
TimeOfDay GetTimeOfDay();

// ---- Ending the program ---------------------------------------------------------------------------
using ExitProc = void (*)();
// Puts an exit procedure at the head of the chain; each installed procedure runs once, newest first.
void InstallExitProc(ExitProc proc);
// Ends the program: runs the exit chain once, resets the rendition, flushes and exits with the code.
[[noreturn]] void Halt(int exitCode);

}  // namespace dos
