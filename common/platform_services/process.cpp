// Programs: quoting of command lines, the program search, starting children, exit codes.
#include "process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "drives.h"
#include "environment.h"
#include "platform_internal.h"

extern char** environ;

namespace dos {
namespace {

uint16_t gLastExitWord = 0;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsRegularFile(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string JoinHost(const std::string& dir, const std::string& name) {
  return dir + (!dir.empty() && dir.back() == '/' ? "" : "/") + name;
}

// The regular file named exactly so in a host directory, else the first (in byte order) entry equal to
// the name without regard to case, found in one scan of the directory for both names given (the
// second may be empty: none).
void NamesIn(const std::string& hostDir, const std::string& first, const std::string& second,
             std::string& firstFound, std::string& secondFound) {
  firstFound.clear();
  secondFound.clear();
  DIR* d = opendir(hostDir.c_str());
  if (d == nullptr) return;
  while (struct dirent* e = readdir(d)) {
    auto consider = [&](const std::string& name, std::string& best) {
      if (name.empty() || !EqualNoCase(e->d_name, name)) return;
      if (!best.empty() && std::strcmp(e->d_name, best.c_str()) >= 0) return;
      if (IsRegularFile(JoinHost(hostDir, e->d_name))) best = e->d_name;
    };
    consider(first, firstFound);
    consider(second, secondFound);
  }
  closedir(d);
}

// A DOS program path resolved by the ProgramFileIn rule: the host file, or the DOS code.
int16_t ResolveProgram(const std::string& dosName, std::string& hostFile) {
  const std::string name = NormalizeSlashes(dosName);
  internal::Resolved dir;
  if (!internal::Resolve(DirectoryPart(name), dir)) return kPathNotFound;
  if (!IsDirectory(dir.host)) {
    internal::NoteHostFailure(dir.host, ENOENT, "find programs in");
    return kPathNotFound;
  }
  hostFile = ProgramFileIn(dir.host, NamePart(name));
  if (!hostFile.empty()) return kOk;
  const std::string asNamed = JoinHost(dir.host, NamePart(name));
  const bool directory = IsDirectory(asNamed);
  internal::NoteHostFailure(asNamed, directory ? EISDIR : ENOENT, "start");
  return directory ? kAccessDenied : kFileNotFound;
}

// True when the DOS candidate names a program by the ProgramFileIn rule.
bool ProgramExists(const std::string& dosCandidate) {
  std::string host;
  return ResolveProgram(dosCandidate, host) == kOk;
}

bool IsCommandProcessor(const std::string& hostFile) {
  const std::string base = hostFile.substr(hostFile.rfind('/') + 1);
  return EqualNoCase(base, "command") || EqualNoCase(base, "command.com");
}

// The arguments of a program from the rest of its line. A command processor given "/C" receives the
// rest of the line whole, so that it sees its quotes and redirections exactly as they were built.
std::vector<std::string> ArgumentsOf(const std::string& hostFile, const std::string& rest) {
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

int16_t ExecErrno(int err) {
  switch (err) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return kPathNotFound;
    case EMFILE: case ENFILE: return kTooManyOpenFiles;
    case ENOMEM: case E2BIG: case EAGAIN: return kNotEnoughMemory;
    default: return kAccessDenied;
  }
}

uint16_t ExitWordOf(int status) {
  if (WIFEXITED(status)) return uint16_t(WEXITSTATUS(status) & 0xFF);
  // Any other signal keeps its number in the low byte, so a command processor can end the same way.
  if (WIFSIGNALED(status))
    return WTERMSIG(status) == SIGINT ? 0x0100 : uint16_t(0x0200 | (WTERMSIG(status) & 0xFF));
  return 0x0200;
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

// Opens the parent's side of each file redirection; the DOS code of the first that fails.
int16_t OpenRedirections(const std::vector<Redirection>& list, std::vector<int>& fds) {
  for (const Redirection& r : list) {
    int fd = -1;
    switch (r.kind) {
      case Redirection::Kind::ReadFile: fd = open(r.hostPath.c_str(), O_RDONLY | O_CLOEXEC); break;
      case Redirection::Kind::WriteFile:
        fd = open(r.hostPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        break;
      case Redirection::Kind::AppendFile:
        fd = open(r.hostPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        break;
      case Redirection::Kind::Null: fd = open("/dev/null", O_RDWR | O_CLOEXEC); break;
      case Redirection::Kind::Descriptor:
        fd = fcntl(r.sourceFd, F_DUPFD_CLOEXEC, 0);
        break;
    }
    if (fd < 0) {
      const int err = errno;
      for (int open : fds) close(open);
      fds.clear();
      if (r.kind == Redirection::Kind::Descriptor) return kInvalidHandle;
      return internal::ErrnoToDos(err, r.hostPath, r.kind == Redirection::Kind::ReadFile ? "read" : "write");
    }
    fds.push_back(fd);
  }
  return kOk;
}

double Now() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The parent's descriptors of a child's redirections, each moved above every descriptor the child
// gets, so that putting one in place can never overwrite another's source.
struct OpenedRedirections {
  std::vector<int> fds;
  ~OpenedRedirections() {
    for (int fd : fds) close(fd);
  }
};

int16_t OpenHigh(const std::vector<Redirection>& list, OpenedRedirections& opened) {
  std::vector<int> low;
  if (int16_t rc = OpenRedirections(list, low); rc != kOk) return rc;
  int highest = 2;
  for (const Redirection& r : list) highest = std::max(highest, r.fd);
  int16_t rc = kOk;
  for (int fd : low) {
    const int high = rc == kOk ? fcntl(fd, F_DUPFD_CLOEXEC, highest + 1) : -1;
    if (high < 0 && rc == kOk) rc = ExecErrno(errno);
    if (high >= 0) opened.fds.push_back(high);
    close(fd);
  }
  return rc;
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
};

// The child side of a start: no controlling terminal (a tool that would ask the keyboard, as unzip
// does for a password through /dev/tty, then fails at once instead of waiting unseen behind a
// swallowed prompt), the redirections, the working directory, the default disposition of the signals
// this program handles or ignores and of any other that has a handler (a handler must never run in the
// child, which shares this process's memory), an empty signal mask, the exec. Only async-signal-safe
// calls. The error of what failed is left in *startError.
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
  for (int signo = 1; signo < NSIG; ++signo) {
    if (signo == SIGKILL || signo == SIGSTOP) continue;
    const bool reset = signo == SIGINT || signo == SIGTERM || signo == SIGHUP || signo == SIGPIPE;
    struct sigaction now {};
    // Signals the C library keeps for itself refuse the question; they never have a handler here.
    if (!reset && (sigaction(signo, nullptr, &now) != 0 || now.sa_handler == SIG_DFL ||
                   now.sa_handler == SIG_IGN))
      continue;
    sigaction(signo, &defaults, nullptr);
  }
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
  list.push_back(null);
  return list;
}

// Starts the child without waiting: vfork (no copy of this process's memory, this process waits only
// until the child's exec), with every signal held back in this process meanwhile so that none is
// handled in the child before its dispositions are reset. Counts the child into the child wait, so
// that signals are only noted while it runs. The DOS code when it cannot be started.
int16_t StartChild(const ChildSpec& child, pid_t& pid) {
  pid = -1;
  std::fflush(nullptr);
  const std::vector<Redirection> redirections = WithStandardInput(child.redirections);
  OpenedRedirections opened;
  if (int16_t rc = OpenHigh(redirections, opened); rc != kOk) return rc;
  std::vector<std::string> envText = ChildEnvironment(child);
  std::vector<char*> envp;
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argText;
  argText.push_back(child.program);
  for (const std::string& a : child.args) argText.push_back(a);
  std::vector<char*> argv;
  for (std::string& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<int> toFds;
  for (size_t i = 0; i < opened.fds.size(); ++i) toFds.push_back(redirections[i].fd);
  const ChildStart start{child.program.c_str(), argv.data(), envp.data(), opened.fds.data(), toFds.data(),
                         opened.fds.size(), child.hostCwd.empty() ? nullptr : child.hostCwd.c_str()};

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
  return err == 0 ? kOk : ExecErrno(err);
}

// Waits for a started child to end (its output on outputFd to the sink first, when given) and
// returns its wait status; past the time limit (0: none) it is killed. Counts it out of the child
// wait, so that the signals noted meanwhile become the break flag.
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
  result.execStatus = StartChild(child, pid);
  if (closeAfterStart >= 0) close(closeAfterStart);
  if (result.execStatus != kOk) return result;
  result.exitWord = ExitWordOf(WaitChild(pid, child.timeLimitSeconds, outputFd, sink));
  return result;
}

// A redirection of the child's descriptor fd to the parent's descriptor source.
Redirection ToDescriptor(int fd, int source) {
  Redirection r;
  r.fd = fd;
  r.kind = Redirection::Kind::Descriptor;
  r.sourceFd = source;
  return r;
}

// Starts a program found for a line, its output to sink when there is one.
ChildResult StartResolved(const std::string& hostFile, const std::vector<std::string>& args,
                          std::vector<Redirection> redirections, const OutputSink& sink) {
  ChildSpec child;
  child.program = hostFile;
  child.args = args;
  if (!sink) {
    child.redirections = std::move(redirections);
    return SpawnWith(child, -1, -1, nullptr);
  }
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    ChildResult failed;
    failed.execStatus = ExecErrno(errno);
    return failed;
  }
  // Standard output and standard error are one pipe, so the sink sees them in the order written.
  for (int fd : {1, 2}) redirections.push_back(ToDescriptor(fd, pipeFds[1]));
  child.redirections = std::move(redirections);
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

bool IsBareName(const std::string& name) { return name.find_first_of("\\/:") == std::string::npos; }

}  // namespace

// ---- Quoting --------------------------------------------------------------------------------------

std::string QuoteArg(const std::string& word) {
  if (word.find_first_of(" \t\"<>|") == std::string::npos) return word;
  std::string quoted = "\"";
  for (char c : word) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::vector<LineToken> SplitLine(const std::string& line) {
  std::vector<LineToken> tokens;
  size_t i = 0;
  const size_t n = line.size();
  while (i < n) {
    while (i < n && IsBlank(line[i])) ++i;
    if (i >= n) break;
    LineToken token;
    token.begin = i;
    bool inQuote = false;
    while (i < n && (inQuote || !IsBlank(line[i]))) {
      if (line[i] == '"') {
        token.quoted = true;
        if (inQuote && i + 1 < n && line[i + 1] == '"') {
          token.text += '"';
          i += 2;
        } else {
          inQuote = !inQuote;
          ++i;
        }
      } else {
        token.text += line[i++];
      }
    }
    token.end = i;
    tokens.push_back(token);
  }
  return tokens;
}

std::vector<std::string> SplitArgs(const std::string& line) {
  std::vector<std::string> args;
  for (const LineToken& t : SplitLine(line)) args.push_back(t.text);
  return args;
}

// ---- Program search -------------------------------------------------------------------------------

std::string ProgramFileIn(const std::string& hostDir, const std::string& name) {
  if (name.empty()) return "";
  if (IsRegularFile(JoinHost(hostDir, name))) return JoinHost(hostDir, name);
  // Then the name without regard to case; then, for a .EXE or .COM, the name without its extension,
  // exact and then without regard to case. One scan of the directory serves both.
  const std::string ext = ExtensionOf(name);
  const std::string stem = ext == "EXE" || ext == "COM" ? name.substr(0, name.rfind('.')) : "";
  std::string named, stemNamed;
  NamesIn(hostDir, name, stem, named, stemNamed);
  if (!named.empty()) return JoinHost(hostDir, named);
  if (stem.empty()) return "";
  if (IsRegularFile(JoinHost(hostDir, stem))) return JoinHost(hostDir, stem);
  return stemNamed.empty() ? "" : JoinHost(hostDir, stemNamed);
}

// The entries of the DOS PATH in order, each ending in "\\"; empty entries left out.
static std::vector<std::string> DosPathEntries() {
  std::vector<std::string> entries;
  const std::string path = GetEnv("PATH");
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find(';', start);
    if (end == std::string::npos) end = path.size();
    std::string entry = path.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;
    if (entry.back() != '\\') entry += '\\';
    entries.push_back(entry);
  }
  return entries;
}

// True when the DOS path names its directory from a root ("\X", "C:\X"), not from a current one.
static bool IsAbsoluteDos(const std::string& name) {
  const std::string n = NormalizeSlashes(name);
  return (!n.empty() && n[0] == '\\') || (n.size() >= 3 && n[1] == ':' && n[2] == '\\');
}

// True when the current directory is the running program's own directory: the same host directory
// (device and inode), however either is named.
static bool CurrentDirIsProgramDir() {
  internal::Resolved here;
  if (!internal::Resolve(CurrentDir(), here)) return false;
  const std::string self = ProgramHostPath();
  const size_t slash = self.rfind('/');
  if (slash == std::string::npos) return false;
  const std::string dir = slash == 0 ? "/" : self.substr(0, slash);
  struct stat a, b;
  return stat(here.host.c_str(), &a) == 0 && stat(dir.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

bool FindProgram(const std::string& name, std::string& startName) {
  const internal::QuestionScope question;
  startName = name;
  if (name.empty()) return false;
  // The current directory holds the user's archives: a program found among them (a downloaded
  // collection with an executable "pkunzip") must never run in place of the tools. So it is
  // searched only when it is the programs' own directory.
  if ((IsAbsoluteDos(name) || CurrentDirIsProgramDir()) && ProgramExists(name)) return true;
  if (DosVersion() >= 0x0300) {
    const std::string self = ParamStr(0);
    const size_t slash = self.rfind('\\');
    std::string dir = slash == std::string::npos ? self : self.substr(0, slash);
    const std::string candidate = dir + "\\" + name;
    if (ProgramExists(candidate)) {
      startName = candidate;
      return true;
    }
  }
  for (const std::string& entry : DosPathEntries()) {
    if (ProgramExists(entry + name)) {
      startName = entry + name;
      return true;
    }
  }
  return false;
}

std::string FindHostExecutable(const std::string& name) {
  auto executable = [](const std::string& path) {
    return IsRegularFile(path) && access(path.c_str(), X_OK) == 0;
  };
  if (name.empty()) return "";
  if (name.find('/') != std::string::npos) return executable(name) ? name : "";
  const char* value = std::getenv("PATH");
  const std::string path = value ? value : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string dir = path.substr(start, end - start);
    start = end + 1;
    if (dir.empty()) continue;  // an empty entry (the working directory) is not searched
    const std::string candidate = JoinHost(dir, name);
    if (executable(candidate)) return candidate;
  }
  return "";
}

// ---- Starting children ----------------------------------------------------------------------------

ChildResult Spawn(const ChildSpec& child) { return SpawnWith(child, -1, -1, nullptr); }

// The host files of the programs RunCommand has started, by full DOS name: a batch run starts the
// same tool for every archive, and looking it up each time would stat and scan its folder again.
static std::map<std::string, std::string> gResolvedPrograms;

namespace internal {
void ForgetPrograms() { gResolvedPrograms.clear(); }
}  // namespace internal

// ResolveProgram, through that memory when remember is given (*remember then tells whether the
// answer came from it).
static int16_t ResolveRemembered(const std::string& dosName, std::string& hostFile, bool* remembered) {
  if (remembered == nullptr) return ResolveProgram(dosName, hostFile);
  const std::string key = FullPathName(NormalizeSlashes(dosName));
  if (const auto known = gResolvedPrograms.find(key); known != gResolvedPrograms.end()) {
    hostFile = known->second;
    *remembered = true;
    return kOk;
  }
  *remembered = false;
  const int16_t rc = ResolveProgram(dosName, hostFile);
  if (rc == kOk) gResolvedPrograms[key] = hostFile;
  return rc;
}

// The program and arguments RunCommand starts for a line, or the DOS code when there is none.
static int16_t ResolveLine(const std::string& line, bool useCommandProcessor, std::string& hostFile,
                           std::vector<std::string>& args, bool* remembered) {
  std::string program, rest;
  if (!useCommandProcessor && FirstToken(line, program, rest)) {
    // DOS's EXEC: a bare name is looked for in the current directory only.
    const int16_t rc = ResolveRemembered(program, hostFile, remembered);
    if (rc != kOk) return rc;
    args = ArgumentsOf(hostFile, rest);
    return kOk;
  }
  const int16_t rc = ResolveRemembered(GetEnv("COMSPEC"), hostFile, remembered);
  if (rc != kOk) return rc;
  args = {"/C", line};
  return kOk;
}

// Starts the line's program through fn(hostFile, args) -> status. A remembered program whose start
// fails (the file went away or changed) is looked up again, so the status is that of a first start.
template <typename StartFn>
static int16_t StartLine(const std::string& line, bool useCommandProcessor, StartFn start) {
  std::string hostFile;
  std::vector<std::string> args;
  bool remembered = false;
  if (int16_t rc = ResolveLine(line, useCommandProcessor, hostFile, args, &remembered); rc != kOk) return rc;
  const int16_t status = start(hostFile, args);
  if (status == kOk || !remembered) return status;
  internal::ForgetPrograms();
  if (int16_t rc = ResolveLine(line, useCommandProcessor, hostFile, args, nullptr); rc != kOk) return rc;
  return start(hostFile, args);
}

int16_t RunCommand(const std::string& line, bool useCommandProcessor, const OutputSink& sink) {
  return StartLine(line, useCommandProcessor, [&](const std::string& hostFile, const std::vector<std::string>& args) -> int16_t {
    const ChildResult result = StartResolved(hostFile, args, {}, sink);
    if (result.execStatus == 0) gLastExitWord = result.exitWord;
    return result.execStatus;
  });
}

int16_t StartCommand(const std::string& line, bool useCommandProcessor, StartedChild& child) {
  child = StartedChild{};
  return StartLine(line, useCommandProcessor, [&](const std::string& hostFile, const std::vector<std::string>& args) -> int16_t {
    ChildSpec tool;
    tool.program = hostFile;
    tool.args = args;
    // A memory file takes everything the child writes, however much, without ever making it wait.
    const int capture = memfd_create("child output", MFD_CLOEXEC);
    if (capture < 0) return ExecErrno(errno);
    tool.redirections = {ToDescriptor(1, capture), ToDescriptor(2, capture)};
    pid_t pid = -1;
    if (int16_t rc = StartChild(tool, pid); rc != kOk) {
      close(capture);
      return rc;
    }
    child.pid = pid;
    child.captureFd = capture;
    child.pidFd = int(syscall(SYS_pidfd_open, pid, 0));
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
  }
  return output;
}

size_t WaitAnyChild(std::vector<StartedChild>& children, uint16_t& exitWord, std::string& output) {
  for (;;) {
    bool anyRunning = false, allHavePidFds = true;
    std::vector<struct pollfd> waits;
    for (size_t i = 0; i < children.size(); ++i) {
      StartedChild& c = children[i];
      if (c.pid == -1) continue;
      anyRunning = true;
      int status = 0;
      const pid_t done = waitpid(c.pid, &status, WNOHANG);
      if (done == c.pid || (done < 0 && errno != EINTR)) {
        exitWord = ExitWordOf(status);
        output = CapturedOutput(c.captureFd);
        close(c.captureFd);
        if (c.pidFd >= 0) close(c.pidFd);
        c = StartedChild{};
        internal::EndChildWait();
        return i;
      }
      if (c.pidFd >= 0) waits.push_back({c.pidFd, POLLIN, 0});
      else allHavePidFds = false;
    }
    if (!anyRunning) return children.size();
    // A process descriptor becomes readable when its child ends; without one (an old kernel) the
    // children are looked at every 10 ms.
    poll(waits.data(), nfds_t(waits.size()), allHavePidFds ? -1 : 10);
  }
}

uint16_t ExitCodeWord() { return gLastExitWord; }

// The program of a command processor's line: the DOS rule from the current directory, then (for a
// bare name, when searchPath) PATH; its arguments by the line's rule.
static int16_t ResolveShellLine(const std::string& line, bool searchPath, std::string& hostFile,
                                std::vector<std::string>& args) {
  std::string program, rest;
  if (!FirstToken(line, program, rest)) return kFileNotFound;
  int16_t rc = ResolveProgram(program, hostFile);
  if (rc == kFileNotFound && searchPath && IsBareName(program)) {
    for (const std::string& entry : DosPathEntries())
      if (ResolveProgram(entry + program, hostFile) == kOk) {
        rc = kOk;
        break;
      }
  }
  if (rc == kOk) args = ArgumentsOf(hostFile, rest);
  return rc;
}

ChildResult RunLine(const std::string& line, const std::vector<Redirection>& redirections, bool searchPath) {
  ChildResult result;
  std::string hostFile;
  std::vector<std::string> args;
  result.execStatus = ResolveShellLine(line, searchPath, hostFile, args);
  if (result.execStatus != kOk) return result;
  return StartResolved(hostFile, args, redirections, nullptr);
}

int16_t ExecLine(const std::string& line, bool searchPath) {
  std::string hostFile;
  std::vector<std::string> args;
  if (int16_t rc = ResolveShellLine(line, searchPath, hostFile, args); rc != kOk) return rc;
  std::vector<std::string> argText{hostFile};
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
  return ExecErrno(err);
}

}  // namespace dos
