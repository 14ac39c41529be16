// Several children at once.
#include "parallel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform_internal.h"
#include "process_internal.h"

namespace dos {

// Captures whose child has ended and been read, kept for the next child: a parallel run then makes
// one per job, not one per tool. A capture is written in append mode, and each child's output is what
// it holds past the end its previous child left; a capture is emptied only once it holds more than
// kCaptureKeep bytes, so memory stays small without a truncation for every tool.
struct Capture {
  int fd = -1;
  off_t from = 0;  // where the output of the child that writes into it begins
};
static std::vector<Capture> gSpareCaptures;
static std::vector<Capture> gCapturesInUse;
constexpr off_t kCaptureKeep = 64 * 1024;

static Capture TakeCapture() {
  if (!gSpareCaptures.empty()) {
    const Capture spare = gSpareCaptures.back();
    gSpareCaptures.pop_back();
    return spare;
  }
  Capture fresh;
  fresh.fd = memfd_create("child output", MFD_CLOEXEC);
  if (fresh.fd >= 0 && fcntl(fresh.fd, F_SETFL, O_APPEND) != 0) {
    close(fresh.fd);
    fresh.fd = -1;
  }
  return fresh;
}

// Puts a capture back for the next child; end is where its last child's output ended.
static void GiveBackCapture(Capture capture, off_t end) {
  capture.from = end;
  if (end > kCaptureKeep) {
    if (ftruncate(capture.fd, 0) != 0) {
      close(capture.fd);
      return;
    }
    capture.from = 0;
  }
  gSpareCaptures.push_back(capture);
}

// The capture a running child writes into, taken out of the list of those in use.
static Capture CaptureInUse(int fd) {
  for (size_t i = 0; i < gCapturesInUse.size(); ++i) {
    if (gCapturesInUse[i].fd != fd) continue;
    const Capture capture = gCapturesInUse[i];
    gCapturesInUse[i] = gCapturesInUse.back();
    gCapturesInUse.pop_back();
    return capture;
  }
  return Capture{fd, 0};
}

int16_t StartCommand(const std::string& line, bool useCommandProcessor, StartedChild& child) {
  child = StartedChild{};
  return internal::StartLine(
      line, useCommandProcessor,
      [&](const std::string& hostFile, const std::vector<std::string>& args,
          const std::vector<Redirection>& redirections) -> int16_t {
        ChildSpec tool;
        tool.program = hostFile;
        tool.args = args;
        // A memory file takes everything the child writes, however much, without ever making it wait.
        const Capture capture = TakeCapture();
        if (capture.fd < 0) return internal::ExecErrno(errno);
        tool.redirections = {internal::ToDescriptor(1, capture.fd), internal::ToDescriptor(2, capture.fd)};
        tool.redirections.insert(tool.redirections.end(), redirections.begin(), redirections.end());
        pid_t pid = -1;
        if (int16_t rc = internal::StartChild(tool, pid); rc != kOk) {
          GiveBackCapture(capture, capture.from);
          return rc;
        }
        child.pid = pid;
        child.captureFd = capture.fd;
        gCapturesInUse.push_back(capture);
        return kOk;
      });
}

// Everything a started child wrote into its capture from offset on; offset ends at its end.
static std::string CapturedOutput(int fd, off_t& offset) {
  std::string output;
  char buffer[65536];
  for (;;) {
    const ssize_t n = pread(fd, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(buffer, size_t(n));
    offset += n;
    if (size_t(n) < sizeof buffer) break;  // the end: the child that wrote it has ended
  }
  return output;
}

// The index of the entry that holds pid, or children.size().
static size_t EntryOf(const std::vector<StartedChild>& children, pid_t pid) {
  for (size_t i = 0; i < children.size(); ++i)
    if (children[i].pid != -1 && children[i].pid == pid) return i;
  return children.size();
}

size_t WaitAnyChild(std::vector<StartedChild>& children, uint16_t& exitWord, std::string& output) {
  bool anyRunning = false;
  for (const StartedChild& c : children) anyRunning = anyRunning || c.pid != -1;
  if (!anyRunning) return children.size();
  for (;;) {
    // The next child of this program to end, left unreaped so that one that is not in the list (none
    // is expected) stays its own caller's to wait for.
    siginfo_t info {};
    const int rc = waitid(P_ALL, 0, &info, WEXITED | WNOWAIT);
    if (rc < 0 && errno == EINTR) continue;
    size_t index = rc == 0 ? EntryOf(children, info.si_pid) : children.size();
    int status = 0;
    if (index < children.size()) {
      while (waitpid(children[index].pid, &status, 0) < 0 && errno == EINTR) {
      }
    } else {
      // A child ended that this list does not hold, or the wait failed: each child of the list is
      // looked at in turn, every 10 ms, until one has ended.
      for (size_t i = 0; i < children.size() && index == children.size(); ++i) {
        if (children[i].pid == -1) continue;
        const pid_t done = waitpid(children[i].pid, &status, WNOHANG);
        if (done == children[i].pid || (done < 0 && errno != EINTR)) index = i;
      }
      if (index == children.size()) {
        struct timespec pause {0, 10 * 1000000L};
        nanosleep(&pause, nullptr);
        continue;
      }
    }
    StartedChild& c = children[index];
    exitWord = internal::ExitWordOf(status);
    const Capture capture = CaptureInUse(c.captureFd);
    off_t end = capture.from;
    output = CapturedOutput(capture.fd, end);
    GiveBackCapture(capture, end);
    c = StartedChild{};
    internal::EndChildWait();
    return index;
  }
}

}  // namespace dos
