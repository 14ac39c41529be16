// Several children at once.
#include "parallel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "process_internal.h"

namespace dos {

// Captures whose child has ended and been read, emptied for the next child: a parallel run then
// makes one per job, not one per tool. A capture is written in append mode, so after it is emptied
// the next child's output starts at its beginning.
static std::vector<int> gSpareCaptures;

static int TakeCapture() {
  if (!gSpareCaptures.empty()) {
    const int fd = gSpareCaptures.back();
    gSpareCaptures.pop_back();
    return fd;
  }
  const int fd = memfd_create("child output", MFD_CLOEXEC);
  if (fd >= 0 && fcntl(fd, F_SETFL, O_APPEND) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

static void GiveBackCapture(int fd) {
  if (ftruncate(fd, 0) == 0) gSpareCaptures.push_back(fd);
  else close(fd);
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
        const int capture = TakeCapture();
        if (capture < 0) return internal::ExecErrno(errno);
        tool.redirections = {internal::ToDescriptor(1, capture), internal::ToDescriptor(2, capture)};
        tool.redirections.insert(tool.redirections.end(), redirections.begin(), redirections.end());
        pid_t pid = -1;
        if (int16_t rc = internal::StartChild(tool, pid); rc != kOk) {
          GiveBackCapture(capture);
          return rc;
        }
        child.pid = pid;
        child.captureFd = capture;
        return kOk;
      });
}

// Everything a started child wrote into its capture.
static std::string CapturedOutput(int fd) {
  std::string output;
  char buffer[65536];
  off_t offset = 0;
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
    output = CapturedOutput(c.captureFd);
    GiveBackCapture(c.captureFd);
    c = StartedChild{};
    internal::EndChild();
    return index;
  }
}

}  // namespace dos
