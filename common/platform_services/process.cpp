// Programs: quoting of command lines, the program search, starting children, exit codes.
#include "process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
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

// The file of one name in a host directory: the exact name, else the first (in byte order) name
// equal to it without regard to case.
std::string FileNamedIn(const std::string& hostDir, const std::string& name) {
  if (name.empty()) return "";
  if (IsRegularFile(JoinHost(hostDir, name))) return JoinHost(hostDir, name);
  DIR* d = opendir(hostDir.c_str());
  if (d == nullptr) return "";
  std::string best;
  while (struct dirent* e = readdir(d)) {
    if (!EqualNoCase(e->d_name, name)) continue;
    if (!IsRegularFile(JoinHost(hostDir, e->d_name))) continue;
    if (best.empty() || std::strcmp(e->d_name, best.c_str()) < 0) best = e->d_name;
  }
  closedir(d);
  return best.empty() ? "" : JoinHost(hostDir, best);
}

// A DOS program path resolved by the ProgramFileIn rule: the host file, or the DOS code.
int16_t ResolveProgram(const std::string& dosName, std::string& hostFile) {
  const std::string name = NormalizeSlashes(dosName);
  internal::Resolved dir;
  if (!internal::Resolve(DirectoryPart(name), dir)) return kPathNotFound;
  if (!IsDirectory(dir.host)) return kPathNotFound;
  hostFile = ProgramFileIn(dir.host, NamePart(name));
  if (!hostFile.empty()) return kOk;
  const std::string asNamed = JoinHost(dir.host, NamePart(name));
  return IsDirectory(asNamed) ? kAccessDenied : kFileNotFound;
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
      return r.kind == Redirection::Kind::Descriptor ? kInvalidHandle
                                                      : internal::ErrnoToDos(err, r.hostPath);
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

// Starts the child and waits for it; with outputFd, everything arriving on it goes to sink first.
ChildResult SpawnWith(const ChildSpec& child, int outputFd, int closeAfterFork, const OutputSink& sink) {
  ChildResult result;
  std::fflush(nullptr);
  std::vector<int> fds;
  if (int16_t rc = OpenRedirections(child.redirections, fds); rc != kOk) {
    result.execStatus = rc;
    return result;
  }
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
  int highest = 2;
  for (const Redirection& r : child.redirections) highest = std::max(highest, r.fd);

  int errorPipe[2];
  if (pipe2(errorPipe, O_CLOEXEC) != 0) {
    for (int fd : fds) close(fd);
    result.execStatus = ExecErrno(errno);
    return result;
  }
  sigset_t block, old;
  sigemptyset(&block);
  for (int signo : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&block, signo);
  sigprocmask(SIG_BLOCK, &block, &old);
  internal::BeginChildWait();
  const pid_t pid = fork();
  if (pid == 0) {
    // The child: default dispositions, redirections, directory, then the program.
    for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(signo, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int err = 0;
    std::vector<int> moved;
    for (int fd : fds) {
      const int high = fcntl(fd, F_DUPFD_CLOEXEC, highest + 1);
      if (high < 0) err = errno;
      moved.push_back(high);
    }
    for (size_t i = 0; i < moved.size() && err == 0; ++i)
      if (dup2(moved[i], child.redirections[i].fd) < 0) err = errno;
    if (err == 0 && !child.hostCwd.empty() && chdir(child.hostCwd.c_str()) != 0) err = errno;
    if (err == 0) {
      execve(child.program.c_str(), argv.data(), envp.data());
      err = errno;
    }
    // The parent learns why the start failed; nothing more can be done if even this write fails.
    [[maybe_unused]] const ssize_t told = write(errorPipe[1], &err, sizeof err);
    _exit(127);
  }
  const int forkErr = errno;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  close(errorPipe[1]);
  if (closeAfterFork >= 0) close(closeAfterFork);
  for (int fd : fds) close(fd);
  if (pid < 0) {
    close(errorPipe[0]);
    internal::EndChildWait(false);
    result.execStatus = ExecErrno(forkErr);
    return result;
  }
  int childErr = 0;
  ssize_t got;
  do got = read(errorPipe[0], &childErr, sizeof childErr);
  while (got < 0 && errno == EINTR);
  close(errorPipe[0]);

  const double deadline = child.timeLimitSeconds > 0 ? Now() + child.timeLimitSeconds : 0;
  bool killed = false;
  auto checkLimit = [&]() {
    if (deadline > 0 && !killed && Now() >= deadline) {
      kill(pid, SIGKILL);
      killed = true;
    }
  };
  if (got == sizeof childErr) {
    outputFd = -1;  // nothing ran, nothing to read
  }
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
  const bool bySigint = WIFSIGNALED(status) && WTERMSIG(status) == SIGINT;
  internal::EndChildWait(bySigint);
  if (got == sizeof childErr) {
    result.execStatus = ExecErrno(childErr);
    return result;
  }
  result.exitWord = ExitWordOf(status);
  return result;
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
  for (int fd : {1, 2}) {
    Redirection r;
    r.fd = fd;
    r.kind = Redirection::Kind::Descriptor;
    r.sourceFd = pipeFds[1];
    redirections.push_back(r);
  }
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
  const std::string found = FileNamedIn(hostDir, name);
  if (!found.empty()) return found;
  const std::string ext = ExtensionOf(name);
  if (ext == "EXE" || ext == "COM") return FileNamedIn(hostDir, name.substr(0, name.rfind('.')));
  return "";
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

bool FindProgram(const std::string& name, std::string& startName) {
  startName = name;
  if (name.empty()) return false;
  if (ProgramExists(name)) return true;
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

int16_t RunCommand(const std::string& line, bool useCommandProcessor, const OutputSink& sink) {
  std::string program, rest;
  const bool direct = !useCommandProcessor && FirstToken(line, program, rest);
  std::string hostFile;
  std::vector<std::string> args;
  if (direct) {
    // DOS's EXEC: a bare name is looked for in the current directory only.
    const int16_t rc = ResolveProgram(program, hostFile);
    if (rc != kOk) return rc;
    args = ArgumentsOf(hostFile, rest);
  } else {
    const int16_t rc = ResolveProgram(GetEnv("COMSPEC"), hostFile);
    if (rc != kOk) return rc;
    args = {"/C", line};
  }
  const ChildResult result = StartResolved(hostFile, args, {}, sink);
  if (result.execStatus == 0) gLastExitWord = result.exitWord;
  return result.execStatus;
}

uint16_t ExitCodeWord() { return gLastExitWord; }

ChildResult RunLine(const std::string& line, const std::vector<Redirection>& redirections, bool searchPath) {
  ChildResult result;
  std::string program, rest, hostFile;
  if (!FirstToken(line, program, rest)) {
    result.execStatus = kFileNotFound;
    return result;
  }
  int16_t rc = ResolveProgram(program, hostFile);
  if (rc == kFileNotFound && searchPath && IsBareName(program)) {
    for (const std::string& entry : DosPathEntries())
      if (ResolveProgram(entry + program, hostFile) == kOk) {
        rc = kOk;
        break;
      }
  }
  if (rc != kOk) {
    result.execStatus = rc;
    return result;
  }
  return StartResolved(hostFile, ArgumentsOf(hostFile, rest), redirections, nullptr);
}

}  // namespace dos
