// Programs: starting children, the lines of RunCommand, exit codes.
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "command_line.h"
#include "drives.h"
#include "environment.h"
#include "platform_internal.h"
#include "process_internal.h"

extern char** environ;

namespace dos {
namespace {

uint16_t gLastExitWord = 0;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsCommandProcessor(const std::string& hostFile) {
  const std::string base = hostFile.substr(hostFile.rfind('/') + 1);
  return EqualNoCase(base, "command") || EqualNoCase(base, "command.com");
}

// The environment of a child: the host one with the child's removals and additions.
std::vector<std::string> ChildEnvironment(const ChildSpec& child) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    const std::string name = eq ? std::string(*e, size_t(eq - *e)) : std::string(*e);
    bool drop = false;
    for (const std::string& u : child.unsetEnv) drop = drop || u == name;
    for (const auto& [n, v] : child.env) drop = drop || n == name;
    if (!drop) env.push_back(*e);
  }
  for (const auto& [n, v] : child.env) env.push_back(n + "=" + v);
  return env;
}

// /dev/null, opened once for every child whose standard input it is.
int NullDevice() {
  static int null = -1;
  if (null < 0) null = open("/dev/null", O_RDWR | O_CLOEXEC);
  return null;
}

// The parent's descriptors of a child's redirections, each above every descriptor the child gets, so
// that putting one in place can never overwrite another's source. A descriptor the caller or the
// platform keeps (a capture, a pipe, /dev/null) is used as it is when it already lies that high;
// only what was opened or copied here is closed after the start.
struct OpenedRedirections {
  std::vector<int> fds;
  std::vector<int> owned;
  ~OpenedRedirections() {
    for (int fd : owned) close(fd);
  }
};

int16_t OpenHigh(const std::vector<Redirection>& list, OpenedRedirections& opened) {
  int highest = 2;
  for (const Redirection& r : list) highest = std::max(highest, r.fd);
  for (const Redirection& r : list) {
    int fd = -1;
    bool kept = false;
    switch (r.kind) {
      case Redirection::Kind::ReadFile: fd = open(r.hostPath.c_str(), O_RDONLY | O_CLOEXEC); break;
      case Redirection::Kind::WriteFile:
        fd = open(r.hostPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        break;
      case Redirection::Kind::AppendFile:
        fd = open(r.hostPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        break;
      case Redirection::Kind::Null:
        fd = NullDevice();
        kept = true;
        break;
      case Redirection::Kind::Descriptor:
        // A descriptor that is not open fails the child's dup2 (EBADF: an invalid handle).
        fd = r.sourceFd;
        kept = true;
        if (fd < 0) errno = EBADF;
        break;
    }
    if (fd < 0) {
      const int err = errno;
      if (r.kind == Redirection::Kind::Descriptor) return kInvalidHandle;
      if (r.kind == Redirection::Kind::Null) return internal::ExecErrno(err);
      return internal::ErrnoToDos(err, r.hostPath, r.kind == Redirection::Kind::ReadFile ? "read" : "write");
    }
    if (fd <= highest) {
      const int high = fcntl(fd, F_DUPFD_CLOEXEC, highest + 1);
      const int err = errno;
      if (!kept) close(fd);
      if (high < 0) return internal::ExecErrno(err);
      fd = high;
      kept = false;
    }
    opened.fds.push_back(fd);
    if (!kept) opened.owned.push_back(fd);
  }
  return kOk;
}

double Now() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The signals a child must set back to their default before its exec: the ones this program handles
// or ignores (an ignored signal stays ignored across an exec), and every other one with a handler
// here (a handler must never run in the child, which shares this process's memory until its exec;
// the exec itself sets every handled signal back). Read once, at the first start: the programs
// install their handlers at start-up (the platform's, the screen library's when the screen opens)
// and never while they start tools, so a run of thousands of tools reads them once.
struct HandledSignals {
  int list[NSIG];
  int count = 0;
};
const HandledSignals& SignalsToReset() {
  static HandledSignals handled;
  static bool known = false;
  if (known) return handled;
  for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) handled.list[handled.count++] = signo;
  for (int signo = 1; signo < NSIG; ++signo) {
    if (signo == SIGKILL || signo == SIGSTOP || signo == SIGINT || signo == SIGTERM || signo == SIGHUP ||
        signo == SIGPIPE)
      continue;
    struct sigaction now {};
    // Signals the C library keeps for itself refuse the question; they never have a handler here.
    if (sigaction(signo, nullptr, &now) != 0 || now.sa_handler == SIG_DFL || now.sa_handler == SIG_IGN)
      continue;
    handled.list[handled.count++] = signo;
  }
  known = true;
  return handled;
}

// What the child side of a start needs, all made before the start: the child may only make system
// calls, as it runs on this process's memory until its exec.
struct ChildStart {
  const char* program;
  char* const* argv;
  char* const* envp;
  const int* fromFds;
  const int* toFds;
  size_t fdCount;
  const char* cwd;  // nullptr: this process's
  const HandledSignals* signals;
};

// The child side of a start: no controlling terminal (a tool that would ask the keyboard, as unzip
// does for a password through /dev/tty, then fails at once instead of waiting unseen behind a
// swallowed prompt), the redirections, the working directory, the default disposition of the signals
// this program handles or ignores and of any other that has a handler, an empty signal mask, the
// exec. Only async-signal-safe calls. The error of what failed is left in *startError.
//
// The child gives up the terminal but stays in this program's process group: the terminal's Ctrl-C
// (sent to the whole foreground group) still reaches the running tool directly, and a signal sent to
// this program alone still leaves the tool to finish, as before. A child that is no session leader can
// never take a controlling terminal again, nor can anything it starts.
[[noreturn]] void StartInChild(const ChildStart& start, volatile int* startError) {
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty >= 0) {
    ioctl(tty, TIOCNOTTY);
    close(tty);
  }
  for (size_t i = 0; i < start.fdCount; ++i) {
    if (dup2(start.fromFds[i], start.toFds[i]) < 0) {
      *startError = errno;
      _exit(127);
    }
  }
  if (start.cwd != nullptr && chdir(start.cwd) != 0) {
    *startError = errno;
    _exit(127);
  }
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  for (int i = 0; i < start.signals->count; ++i) sigaction(start.signals->list[i], &defaults, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(start.program, start.argv, start.envp);
  *startError = errno;
  _exit(127);
}

// The child's redirections, with standard input from /dev/null when none of them gives it one: no
// tool reads the keyboard.
std::vector<Redirection> WithStandardInput(const std::vector<Redirection>& given) {
  std::vector<Redirection> list = given;
  for (const Redirection& r : given)
    if (r.fd == 0) return list;
  Redirection null;
  null.fd = 0;
  null.kind = Redirection::Kind::Null;
  list.insert(list.begin(), null);
  return list;
}

// Waits for a started child to end (its output on outputFd to the sink first, when given) and
// returns its wait status; past the time limit (0: none) it is killed.
int WaitChild(pid_t pid, int timeLimitSeconds, int outputFd, const OutputSink& sink) {
  const double deadline = timeLimitSeconds > 0 ? Now() + timeLimitSeconds : 0;
  bool killed = false;
  auto checkLimit = [&]() {
    if (deadline > 0 && !killed && Now() >= deadline) {
      kill(pid, SIGKILL);
      killed = true;
    }
  };
  // The child's output until its end (EOF on the pipe).
  while (outputFd >= 0) {
    struct pollfd p {outputFd, POLLIN, 0};
    const int ready = poll(&p, 1, deadline > 0 ? 100 : -1);
    checkLimit();
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(outputFd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (sink) sink(buffer, size_t(n));
  }
  // Under a time limit the end is awaited on a process descriptor, so the wait returns as soon as the
  // child ends; only without one (an old kernel) does it fall back to looking every 10 ms.
  int status = 0;
  const int pidFd = deadline > 0 ? int(syscall(SYS_pidfd_open, pid, 0)) : -1;
  for (;;) {
    const bool limited = deadline > 0 && !killed;
    if (limited && pidFd >= 0) {
      struct pollfd p {pidFd, POLLIN, 0};
      const int left = std::max(0, int((deadline - Now()) * 1000) + 1);
      if (poll(&p, 1, left) == 0) checkLimit();
    }
    const pid_t done = waitpid(pid, &status, deadline > 0 && !killed ? WNOHANG : 0);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) break;
    if (done == 0) {
      checkLimit();
      if (pidFd < 0) {
        struct timespec pause {0, 10 * 1000000L};
        nanosleep(&pause, nullptr);
      }
    }
  }
  if (pidFd >= 0) close(pidFd);
  internal::EndChildWait();
  return status;
}

// Starts the child and waits for it; with outputFd, everything arriving on it goes to sink first.
// closeAfterStart is the parent's copy of the child's end of that pipe.
ChildResult SpawnWith(const ChildSpec& child, int outputFd, int closeAfterStart, const OutputSink& sink) {
  ChildResult result;
  pid_t pid = -1;
  result.execStatus = internal::StartChild(child, pid);
  if (closeAfterStart >= 0) close(closeAfterStart);
  if (result.execStatus != kOk) return result;
  result.exitWord = internal::ExitWordOf(WaitChild(pid, child.timeLimitSeconds, outputFd, sink));
  return result;
}

// Starts a program found for a line and waits for it, its standard output and standard error to sink
// when there is one (the line's own redirections, put after, still win).
ChildResult StartResolved(const std::string& hostFile, const std::vector<std::string>& args,
                          const std::vector<Redirection>& redirections, const OutputSink& sink) {
  ChildSpec child;
  child.program = hostFile;
  child.args = args;
  if (!sink) {
    child.redirections = redirections;
    return SpawnWith(child, -1, -1, nullptr);
  }
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    ChildResult failed;
    failed.execStatus = internal::ExecErrno(errno);
    return failed;
  }
  // Standard output and standard error are one pipe, so the sink sees them in the order written.
  for (int fd : {1, 2}) child.redirections.push_back(internal::ToDescriptor(fd, pipeFds[1]));
  child.redirections.insert(child.redirections.end(), redirections.begin(), redirections.end());
  const ChildResult result = SpawnWith(child, pipeFds[0], pipeFds[1], sink);
  close(pipeFds[0]);
  return result;
}

// The program of a line and the rest after its first token.
bool FirstToken(const std::string& line, std::string& program, std::string& rest) {
  const std::vector<LineToken> tokens = SplitLine(line);
  if (tokens.empty()) return false;
  program = tokens[0].text;
  rest = line.substr(tokens[0].end);
  return true;
}

// The host files of the programs RunCommand has started, by full DOS name: a batch run starts the
// same tool for every archive, and looking it up each time would stat and scan its folder again.
std::map<std::string, std::string> gResolvedPrograms;
// Whether a host file is this system's own command processor, by host file.
std::map<std::string, bool> gOwnCommandProcessor;

// ResolveProgram, through that memory when remember is given (*remember then tells whether the
// answer came from it).
int16_t ResolveRemembered(const std::string& dosName, std::string& hostFile, bool* remembered) {
  if (remembered == nullptr) return internal::ResolveProgram(dosName, hostFile);
  const std::string key = FullPathName(NormalizeSlashes(dosName));
  if (const auto known = gResolvedPrograms.find(key); known != gResolvedPrograms.end()) {
    hostFile = known->second;
    *remembered = true;
    return kOk;
  }
  *remembered = false;
  const int16_t rc = internal::ResolveProgram(dosName, hostFile);
  if (rc == kOk) gResolvedPrograms[key] = hostFile;
  return rc;
}

// The program and arguments RunCommand starts for a line, or the DOS code when there is none;
// throughCommandProcessor tells that the program is COMSPEC's.
int16_t ResolveLine(const std::string& line, bool useCommandProcessor, std::string& hostFile,
                    std::vector<std::string>& args, bool* remembered, bool& throughCommandProcessor) {
  std::string program, rest;
  throughCommandProcessor = useCommandProcessor || !FirstToken(line, program, rest);
  if (!throughCommandProcessor) {
    // DOS's EXEC: a bare name is looked for in the current directory only.
    const int16_t rc = ResolveRemembered(program, hostFile, remembered);
    if (rc != kOk) return rc;
    args = internal::ArgumentsOf(hostFile, rest);
    return kOk;
  }
  const int16_t rc = ResolveRemembered(GetEnv("COMSPEC"), hostFile, remembered);
  if (rc != kOk) return rc;
  args = {"/C", line};
  return kOk;
}

// True when the host file is this system's own command processor: the command in the running
// program's directory, by name or as the same file (device and inode), carrying the command
// processor's mark.
bool IsOwnCommandProcessor(const std::string& hostFile) {
  if (const auto known = gOwnCommandProcessor.find(hostFile); known != gOwnCommandProcessor.end())
    return known->second;
  const std::string self = ProgramHostPath();
  const size_t slash = self.rfind('/');
  const std::string own = slash == std::string::npos ? "" : ProgramFileIn(self.substr(0, slash + 1), "COMMAND.COM");
  struct stat a {}, b {};
  const bool same = !own.empty() && (own == hostFile || (stat(own.c_str(), &a) == 0 &&
                                                         stat(hostFile.c_str(), &b) == 0 &&
                                                         a.st_dev == b.st_dev && a.st_ino == b.st_ino));
  // A wrapper or another program put there under that name does more than its lines say.
  const bool ownOne = same && CarriesCommandProcessorMark(hostFile);
  gOwnCommandProcessor[hostFile] = ownOne;
  return ownOne;
}

// The program of a command processor's line, as the command processor finds it (current directory,
// then PATH), the current directory's answer remembered.
int16_t ResolveShellRemembered(const std::string& program, std::string& hostFile, bool* remembered) {
  const int16_t rc = ResolveRemembered(program, hostFile, remembered);
  if (rc == kOk) return rc;
  if (remembered != nullptr) *remembered = false;
  return internal::ResolveShellProgram(program, true, hostFile);
}

// True when a name the command processor resolves itself (its program, its files) is relative to the
// current directory of a drive other than the current one ("D:FILE"): the command processor, a fresh
// process, has every other drive in its root, where this program may have moved on.
bool OnAnotherDrivesCurrentDir(const std::string& name) {
  const std::string n = NormalizeSlashes(name);
  if (n.size() < 2 || n[1] != ':' || (n.size() > 2 && n[2] == '\\')) return false;
  const std::string here = CurrentDir();
  return here.empty() || std::toupper(static_cast<unsigned char>(n[0])) != std::toupper(static_cast<unsigned char>(here[0]));
}

// True when a command processor started now would have this program's current drive and directory:
// it takes the drive whose root holds the host working directory best, which differs from the
// current one where one drive's root lies inside another's. Known for the last current directory.
std::string gCheckedDir;
bool gCheckedDirSame = false;
bool ChildSeesThisCurrentDir() {
  const std::string here = CurrentDir();
  if (here == gCheckedDir) return gCheckedDirSame;
  char host[PATH_MAX];
  gCheckedDirSame = getcwd(host, sizeof host) != nullptr && EqualNoCase(DosPathOfHost(host), here);
  gCheckedDir = here;
  return gCheckedDirSame;
}

// Carries out a line in place of this system's own command processor, exactly as it would: the same
// parsing, the same files opened with the same checks, the same program search and arguments, the
// program started with the line's redirections. False when the line is not one the command processor
// only hands to a program (a pipe, a redirection without a name, COPY, no program) or when something
// fails on the way (a missing file, no program, a start that fails), and when it names a file on
// another drive's current directory or the command processor would take another current drive: the
// command processor then runs
// and gives its own message and exit code. The line's files may then have been opened here already;
// the command processor opens them again, with the same effect.
bool StartInPlaceOfCommandProcessor(const std::string& line, const internal::LineStart& start,
                                    int16_t& status) {
  const ParsedLine parsed = ParseCommandLine(line);
  std::string copyArguments, program, rest;
  if (parsed.pipe || parsed.missingName || IsCopyCommand(parsed.command, copyArguments) ||
      !FirstToken(parsed.command, program, rest))
    return false;
  for (const std::string& name : {program, parsed.input, parsed.output})
    if (OnAnotherDrivesCurrentDir(name)) return false;
  if (!ChildSeesThisCurrentDir()) return false;
  const internal::QuestionScope question;  // a failure here is the command processor's to report
  std::string hostFile;
  bool remembered = false;
  if (ResolveShellRemembered(program, hostFile, &remembered) != kOk) return false;
  LineFiles files;
  std::string message;
  if (!OpenLineFiles(parsed, files, message)) return false;
  std::vector<Redirection> redirections;
  if (files.input >= 0) redirections.push_back(internal::ToDescriptor(0, files.input));
  if (files.output >= 0) redirections.push_back(internal::ToDescriptor(1, files.output));
  status = start(hostFile, internal::ArgumentsOf(hostFile, rest), redirections);
  if (status != kOk && remembered) {
    internal::ForgetPrograms();
    if (ResolveShellRemembered(program, hostFile, nullptr) == kOk)
      status = start(hostFile, internal::ArgumentsOf(hostFile, rest), redirections);
  }
  CloseLineFiles(files);
  return status == kOk;
}

}  // namespace

// ---- Pieces shared with the other process files ---------------------------------------------------

std::vector<std::string> internal::ArgumentsOf(const std::string& hostFile, const std::string& rest) {
  size_t i = 0;
  while (i < rest.size() && IsBlank(rest[i])) ++i;
  if (IsCommandProcessor(hostFile) && i + 1 < rest.size() && rest[i] == '/' &&
      (rest[i + 1] == 'C' || rest[i + 1] == 'c')) {
    size_t start = i + 2;
    if (start < rest.size() && IsBlank(rest[start])) ++start;
    return {"/C", rest.substr(start)};
  }
  return SplitArgs(rest);
}

int16_t internal::ExecErrno(int err) {
  switch (err) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return kPathNotFound;
    case EMFILE: case ENFILE: return kTooManyOpenFiles;
    case EBADF: return kInvalidHandle;
    case ENOMEM: case E2BIG: case EAGAIN: return kNotEnoughMemory;
    default: return kAccessDenied;
  }
}

uint16_t internal::ExitWordOf(int status) {
  if (WIFEXITED(status)) return uint16_t(WEXITSTATUS(status) & 0xFF);
  // Any other signal keeps its number in the low byte, so a command processor can end the same way.
  if (WIFSIGNALED(status))
    return WTERMSIG(status) == SIGINT ? 0x0100 : uint16_t(0x0200 | (WTERMSIG(status) & 0xFF));
  return 0x0200;
}

Redirection internal::ToDescriptor(int fd, int source) {
  Redirection r;
  r.fd = fd;
  r.kind = Redirection::Kind::Descriptor;
  r.sourceFd = source;
  return r;
}

// Starts the child without waiting: vfork (no copy of this process's memory, this process waits only
// until the child's exec), with every signal held back in this process meanwhile so that none is
// handled in the child before its dispositions are reset. Counts the child into the child wait, so
// that signals are only noted while it runs. The DOS code when it cannot be started.
int16_t internal::StartChild(const ChildSpec& child, pid_t& pid) {
  pid = -1;
  std::fflush(nullptr);
  const std::vector<Redirection> redirections = WithStandardInput(child.redirections);
  OpenedRedirections opened;
  if (int16_t rc = OpenHigh(redirections, opened); rc != kOk) return rc;
  // The host environment as it stands when the child changes nothing in it.
  std::vector<std::string> envText;
  std::vector<char*> envp;
  if (!child.env.empty() || !child.unsetEnv.empty()) {
    envText = ChildEnvironment(child);
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  std::vector<std::string> argText;
  argText.push_back(child.program);
  for (const std::string& a : child.args) argText.push_back(a);
  std::vector<char*> argv;
  for (std::string& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<int> toFds;
  for (const Redirection& r : redirections) toFds.push_back(r.fd);
  const ChildStart start{child.program.c_str(), argv.data(), envp.empty() ? environ : envp.data(),
                         opened.fds.data(),     toFds.data(), opened.fds.size(),
                         child.hostCwd.empty() ? nullptr : child.hostCwd.c_str(), &SignalsToReset()};

  sigset_t all, saved;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &saved);
  internal::BeginChildWait();
  volatile int startError = 0;
  const pid_t started = vfork();
  if (started == 0) StartInChild(start, &startError);
  int err = started < 0 ? errno : startError;
  if (started > 0 && err != 0) {
    int status = 0;
    while (waitpid(started, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (err == 0) pid = started;
  else internal::EndChildWait();
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  if (err != 0) internal::NoteHostFailure(child.program, err, "start");
  return err == 0 ? kOk : internal::ExecErrno(err);
}

namespace internal {
void ForgetPrograms() {
  gResolvedPrograms.clear();
  gOwnCommandProcessor.clear();
  gCheckedDir.clear();
}
}  // namespace internal

// Starts the line's program through start. A remembered program whose start fails (the file went
// away or changed) is looked up again, so the status is that of a first start. A line for this
// system's own command processor is carried out here when it can be, without its start.
int16_t internal::StartLine(const std::string& line, bool useCommandProcessor, const LineStart& start) {
  std::string hostFile;
  std::vector<std::string> args;
  bool remembered = false, throughCommandProcessor = false;
  if (int16_t rc = ResolveLine(line, useCommandProcessor, hostFile, args, &remembered, throughCommandProcessor);
      rc != kOk)
    return rc;
  if (throughCommandProcessor && IsOwnCommandProcessor(hostFile)) {
    int16_t status = kOk;
    if (StartInPlaceOfCommandProcessor(line, start, status)) return status;
  }
  const int16_t status = start(hostFile, args, {});
  if (status == kOk || !remembered) return status;
  internal::ForgetPrograms();
  if (int16_t rc = ResolveLine(line, useCommandProcessor, hostFile, args, nullptr, throughCommandProcessor);
      rc != kOk)
    return rc;
  return start(hostFile, args, {});
}

// ---- Starting children ----------------------------------------------------------------------------

ChildResult Spawn(const ChildSpec& child) { return SpawnWith(child, -1, -1, nullptr); }

int16_t RunCommand(const std::string& line, bool useCommandProcessor, const OutputSink& sink) {
  return internal::StartLine(
      line, useCommandProcessor,
      [&](const std::string& hostFile, const std::vector<std::string>& args,
          const std::vector<Redirection>& redirections) -> int16_t {
        const ChildResult result = StartResolved(hostFile, args, redirections, sink);
        if (result.execStatus == 0) gLastExitWord = result.exitWord;
        return result.execStatus;
      });
}

uint16_t ExitCodeWord() { return gLastExitWord; }

ChildResult RunLine(const std::string& line, const std::vector<Redirection>& redirections, bool searchPath) {
  ChildResult result;
  std::string program, rest, hostFile;
  if (!FirstToken(line, program, rest)) {
    result.execStatus = kFileNotFound;
    return result;
  }
  result.execStatus = internal::ResolveShellProgram(program, searchPath, hostFile);
  if (result.execStatus != kOk) return result;
  return StartResolved(hostFile, internal::ArgumentsOf(hostFile, rest), redirections, nullptr);
}

int16_t ExecLine(const std::string& line, bool searchPath) {
  std::string program, rest, hostFile;
  if (!FirstToken(line, program, rest)) return kFileNotFound;
  if (int16_t rc = internal::ResolveShellProgram(program, searchPath, hostFile); rc != kOk) return rc;
  std::vector<std::string> argText{hostFile};
  const std::vector<std::string> args = internal::ArgumentsOf(hostFile, rest);
  argText.insert(argText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  // The program gets what any child gets: default dispositions and an empty mask.
  struct sigaction defaults {}, saved[4];
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  const int signals[4] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
  for (int i = 0; i < 4; ++i) sigaction(signals[i], &defaults, &saved[i]);
  sigset_t none, oldMask;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, &oldMask);
  execve(hostFile.c_str(), argv.data(), environ);
  const int err = errno;
  sigprocmask(SIG_SETMASK, &oldMask, nullptr);
  for (int i = 0; i < 4; ++i) sigaction(signals[i], &saved[i], nullptr);
  internal::NoteHostFailure(hostFile, err, "start");
  return internal::ExecErrno(err);
}

}  // namespace dos
