// Console: screen lines, the bright-white rendition, Ctrl-Break, waits, time of day, ending the program.
#include "console.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform_internal.h"

namespace dos {
namespace {

volatile sig_atomic_t gBreak = 0;
volatile sig_atomic_t gChildrenRunning = 0;  // started children not yet waited for
volatile sig_atomic_t gNoted = 0;            // a signal arrived while a child ran
bool gHalting = false;
bool gRenditionChanged = false;
std::vector<ExitProc> gExitProcs;

void OnSignal(int) {
  if (gChildrenRunning > 0) gNoted = 1;
  else gBreak = 1;
}

bool RenditionAllowed() {
  if (!isatty(STDOUT_FILENO)) return false;
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::strcmp(term, "dumb") == 0) return false;
  return std::getenv("NO_COLOR") == nullptr;
}

// A screen that cannot take the text (a pipe whose reader has gone, any write error) is a Ctrl-Break:
// the run ends the way it ends after one.
void WriteRaw(const char* data, size_t size) {
  const bool written = std::fwrite(data, 1, size, stdout) == size;
  if (std::fflush(stdout) != 0 || !written || std::ferror(stdout)) {
    gBreak = 1;
    std::clearerr(stdout);
  }
}

// True when standard output is a pipe that nobody reads any more.
bool ScreenPipeClosed() {
  struct stat st;
  if (fstat(STDOUT_FILENO, &st) != 0 || !S_ISFIFO(st.st_mode)) return false;
  struct pollfd p {STDOUT_FILENO, POLLOUT, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLERR) != 0;
}

// The Ctrl-Break rule of screen output: after a break the program ends with 255.
void CheckBreak() {
  if (gBreak && !gHalting) Halt(255);
}

}  // namespace

namespace internal {

void BeginChildWait() { gChildrenRunning = gChildrenRunning + 1; }

void EndChildWait() {
  if (gChildrenRunning > 0) gChildrenRunning = gChildrenRunning - 1;
  // Every signal that arrived meanwhile stops the run, the terminal's Ctrl-C included: it reached the
  // whole group and ended the child too, and a run over thousands of archives must not need one per
  // archive.
  if (gNoted) gBreak = 1;
  gNoted = 0;
  // The tools write to the same screen: a screen pipe whose reader has gone is a closed screen.
  if (ScreenPipeClosed()) gBreak = 1;
}

}  // namespace internal

// ---- Screen ---------------------------------------------------------------------------------------

void WriteLn(const std::string& line) {
  const std::string text = VisibleText(line) + "\n";
  WriteRaw(text.data(), text.size());
  CheckBreak();
}

void Write(const std::string& text) {
  const std::string shown = VisibleText(text);
  WriteRaw(shown.data(), shown.size());
  CheckBreak();
}

void WriteChildOutput(const std::string& bytes) {
  WriteRaw(bytes.data(), bytes.size());
  CheckBreak();
}

void WriteChildPiece(const char* data, size_t size) { WriteRaw(data, size); }

bool ErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

namespace {

// The length of the well-formed UTF-8 sequence that starts at text[i] (2 to 4), or 0 when none does
// (overlong forms and surrogates are not well formed, so no other spelling of a control passes).
size_t Utf8SequenceAt(const std::string& text, size_t i) {
  auto at = [&](size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u; };
  auto cont = [](unsigned c) { return c >= 0x80 && c <= 0xBF; };
  const unsigned lead = at(0);
  if (lead >= 0xC2 && lead <= 0xDF) return cont(at(1)) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
    return at(1) >= low && at(1) <= high && cont(at(2)) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
    return at(1) >= low && at(1) <= high && cont(at(2)) && cont(at(3)) ? 4 : 0;
  }
  return 0;
}

}  // namespace

std::string VisibleText(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  auto caret = [&shown](unsigned char c) {
    shown += '^';
    shown += c == 127 ? '?' : char(c + 64);
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 32 || c == 127) {
      caret(c);
      continue;
    }
    if (c < 0x80) {
      shown += char(c);
      continue;
    }
    const size_t length = Utf8SequenceAt(text, i);
    const unsigned char second = length ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (length == 2 && c == 0xC2 && second <= 0x9F) {
      // U+0080..U+009F in UTF-8: a terminal in UTF-8 mode takes these as C1 controls.
      shown += "M-";
      caret(static_cast<unsigned char>(second - 0x80));
      ++i;
    } else if (length > 0) {
      shown.append(text, i, length);  // a UTF-8 letter, kept whole
      i += length - 1;
    } else if (c <= 0x9F) {
      // A lone C1 byte: a terminal in an 8-bit mode takes it as a control.
      shown += "M-";
      caret(static_cast<unsigned char>(c - 0x80));
    } else {
      shown += char(c);
    }
  }
  return shown;
}

void SetBrightWhite() {
  if (!RenditionAllowed()) return;
  WriteRaw("\033[1;97m", 7);
  gRenditionChanged = true;
}

void RestoreScreenAttribute() {
  if (!RenditionAllowed()) return;
  WriteRaw("\033[0m", 4);
  gRenditionChanged = false;
}

// ---- Ctrl-Break -----------------------------------------------------------------------------------

void EnableBreakChecking() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // reads and writes go on; the waits check for EINTR themselves
  for (int signo : {SIGINT, SIGTERM, SIGHUP}) sigaction(signo, &action, nullptr);
}

bool BreakPressed() { return gBreak != 0; }

// ---- Time -----------------------------------------------------------------------------------------

void Delay(int milliseconds) {
  if (milliseconds <= 0) return;
  struct timespec left;
  left.tv_sec = milliseconds / 1000;
  left.tv_nsec = long(milliseconds % 1000) * 1000000L;
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

TimeOfDay GetTimeOfDay() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local {};
  localtime_r(&now.tv_sec, &local);
  TimeOfDay t;
  t.hours = local.tm_hour;
  t.minutes = local.tm_min;
  t.seconds = local.tm_sec > 59 ? 59 : local.tm_sec;
  t.hundredths = int(now.tv_nsec / 10000000L);
  return t;
}

// ---- Ending the program ---------------------------------------------------------------------------

void InstallExitProc(ExitProc proc) {
  if (proc != nullptr) gExitProcs.push_back(proc);
}

void Halt(int exitCode) {
  gHalting = true;
  // Each procedure leaves the chain before it runs, so that it runs once even if it halts itself.
  while (!gExitProcs.empty()) {
    const ExitProc proc = gExitProcs.back();
    gExitProcs.pop_back();
    proc();
  }
  if (gRenditionChanged) RestoreScreenAttribute();
  std::fflush(nullptr);
  std::exit(exitCode);
}

}  // namespace dos
