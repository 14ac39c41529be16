// The test harness: sandbox drives, installed programs, runs with a screen transcript, and the
// recording stand-in's record.
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include <grp.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace harness {

namespace {

// The sandbox of the running test, so that runs get its drives and record file by default.
Sandbox* current = nullptr;

// A variable set to the empty string counts as unset: with TMPDIR="" the sandbox still goes under
// /tmp.
std::string EnvOr(const char* name, const std::string& fallback) {
  const char* value = getenv(name);
  return value && *value ? value : fallback;
}

// Makes every entry below path writable and searchable again, so that it can be removed.
void MakeRemovable(const fs::path& path) {
  std::error_code ec;
  // The owner's rights come first, because a directory without read and search permission could
  // not be listed below. Errors land in ec and are passed over, so one stubborn entry does not end
  // the cleanup.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
  // symlink_status looks at a link itself, so a link to a directory is not descended into and the
  // walk stays inside the tree.
  if (fs::is_directory(fs::symlink_status(path, ec)))
    for (auto& entry : fs::directory_iterator(path, ec)) MakeRemovable(entry.path());
}

// Undoes the record file's escapes, left to right in pairs: \n and \r become the control
// characters, and any other escaped character stands for itself. The text a\\n therefore yields a,
// one backslash and n, not a line break, since the first backslash uses up the second. A lone
// backslash at the very end is kept.
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      char c = text[++i];
      out += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Builds the child's environment from nothing rather than from the harness's own, so a stray
// variable in the developer's shell cannot change a test. TZ passes through only when it is set.
std::vector<std::string> BuildEnvironment(const RunOptions& options) {
  std::map<std::string, std::string> env;
  env["PATH"] = EnvOr("PATH", "/usr/local/bin:/usr/bin:/bin");
  env["HOME"] = EnvOr("HOME", "/root");
  env["LANG"] = "C.UTF-8";
  if (const char* tz = getenv("TZ")) env["TZ"] = tz;
  if (current) {
    env["MORVANE_DRIVES"] = current->DrivesValue();
    env["MORVANE_RECORD"] = current->RecordPath();
  }
  // Applied last, so a test's own value replaces any default above, MORVANE_DRIVES included.
  for (auto& [name, value] : options.env) env[name] = value;
  std::vector<std::string> list;
  for (auto& [name, value] : env) list.push_back(name + "=" + value);
  return list;
}

// Forks and executes the program with output on one pipe; returns the child and the pipe's read end.
Running Launch(const RunOptions& options) {
  int out[2];
  // Close-on-exec drops the original descriptors in the started program. The copies made by dup2
  // do not carry the flag, so 1 and 2 stay open there.
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  // Standard input comes from a file in memory, not a pipe: all the bytes can be written before
  // the program exists, without blocking on a full pipe.
  int in = memfd_create("stdin", MFD_CLOEXEC);
  if (in >= 0 && !options.stdinBytes.empty()) {
    if (write(in, options.stdinBytes.data(), options.stdinBytes.size()) < 0) {}
    // The child shares this descriptor's offset. Without the rewind the program would meet end of
    // file at its first read.
    lseek(in, 0, SEEK_SET);
  }
  std::vector<std::string> env = BuildEnvironment(options);
  // envp and argv hold pointers into the strings of env and args, so those vectors must not change
  // or go away before execve.
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> args{options.program};
  args.insert(args.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    // Parent and child both set the group, so it exists whichever runs first. The timeout kills by
    // group and depends on it.
    setpgid(0, 0);
    // Ignored signals and the blocked mask survive execve, so both are reset to give the program
    // the usual defaults.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // The order matters: once the user id is given up, the process may no longer change its groups
    // or group id.
    if (options.asNobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
      dprintf(2, "harness: cannot become nobody: %s\n", strerror(errno));
      _exit(125);
    }
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    int nul = open("/dev/null", O_RDONLY);
    // Without input bytes the program reads /dev/null and gets end of file at once instead of
    // waiting on the terminal.
    dup2(options.stdinBytes.empty() || in < 0 ? nul : in, 0);
    dup2(out[1], 1);
    // Both streams share one pipe, so the transcript keeps messages and errors in the order they
    // were written.
    dup2(out[1], 2);
    execve(options.program.c_str(), argv.data(), envp.data());
    // Reached only when execve fails. Descriptor 2 is the pipe by now, so this message shows up in
    // the run's screen text.
    dprintf(2, "harness: cannot start %s: %s\n", options.program.c_str(), strerror(errno));
    _exit(127);
  }
  setpgid(pid, pid);
  // The parent's write end must go, or reading would never reach end of file after the program
  // ends.
  close(out[1]);
  if (in >= 0) close(in);
  return Running{pid, out[0]};
}

}  // namespace

std::string BinDir() { return MORVANE_BIN_DIR; }
std::string TestBinDir() { return MORVANE_TEST_BIN_DIR; }
std::string FixturesDir() { return MORVANE_FIXTURES_DIR; }

// A fixture that is not there gives an empty string, which a caller can test for.
std::string Fixture(const std::string& relative) {
  std::string path = FixturesDir() + "/" + relative;
  return fs::exists(path) ? path : "";
}

Sandbox::Sandbox() {
  std::string base = EnvOr("TMPDIR", "/tmp") + "/morvane-test-XXXXXX";
  // mkdtemp writes the generated name over the X characters, so it needs a writable buffer with a
  // closing zero.
  std::vector<char> name(base.begin(), base.end());
  name.push_back(0);
  if (mkdtemp(name.data()) == nullptr) ADD_FAILURE() << "cannot make a sandbox: " << strerror(errno);
  // Links in the temporary path are resolved here, so paths built from root_ match those a program
  // reports from its working directory.
  root_ = fs::canonical(name.data()).string();
  current = this;
}

Sandbox::~Sandbox() {
  // A sandbox made later may have taken over as the current one; in that case it is left in place.
  if (current == this) current = nullptr;
  // After a failed test the files stay for inspection.
  const bool keep = ::testing::Test::HasFailure() || getenv("MORVANE_KEEP_TESTDIR");
  if (keep) {
    std::cerr << "[ sandbox ] kept " << root_ << "\n";
    return;
  }
  MakeRemovable(root_);
  std::error_code ec;
  fs::remove_all(root_, ec);
}

std::string Sandbox::Drive(char letter) {
  letter = char(toupper(letter));
  std::string dir = root_ + "/" + std::string(1, letter);
  fs::create_directories(dir);
  drives_[letter] = dir;
  return dir;
}

// Gives the form MORVANE_DRIVES takes, such as C=/tmp/x/C;D=/tmp/x/D, with no separator at the
// end.
std::string Sandbox::DrivesValue() const {
  std::string value;
  for (auto& [letter, dir] : drives_) {
    if (!value.empty()) value += ";";
    value += std::string(1, letter) + "=" + dir;
  }
  return value;
}

std::string Sandbox::Path(const std::string& relative) const {
  return relative.empty() ? root_ : root_ + "/" + relative;
}

std::string Sandbox::MakeDir(const std::string& relative) {
  fs::create_directories(Path(relative));
  return Path(relative);
}

std::string Sandbox::WriteFile(const std::string& relative, const std::string& bytes) {
  fs::path path = Path(relative);
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return path.string();
}

// A missing file also reads as an empty string; Exists tells the two apart.
std::string Sandbox::ReadFile(const std::string& relative) const {
  std::ifstream in(Path(relative), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Sandbox::Exists(const std::string& relative) const {
  struct stat st;
  // lstat does not follow links, so a dangling link counts as existing.
  return lstat(Path(relative).c_str(), &st) == 0;
}

std::vector<std::string> Sandbox::List(const std::string& relative) const {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto& entry : fs::directory_iterator(Path(relative), ec)) names.push_back(entry.path().filename());
  // Directory order is unspecified; sorting lets tests compare with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

std::string Sandbox::Install(const std::string& relativeDir, const std::vector<std::string>& programs) {
  std::string dir = MakeDir(relativeDir);
  // pkzip does -a and -v through pkzip-libzip, the program beside it: the two are installed together.
  std::vector<std::string> all = programs;
  // Walks programs while adding to all, since growing the vector being walked would invalidate the
  // loop's iterators.
  for (const std::string& program : programs)
    if (program == "pkzip" && fs::exists(BinDir() + "/pkzip-libzip")) all.push_back("pkzip-libzip");
  for (auto& program : all) {
    std::string from = BinDir() + "/" + program, to = dir + "/" + program;
    if (!fs::exists(from)) from = TestBinDir() + "/" + program;
    if (!fs::exists(from)) {
      ADD_FAILURE() << "program not built: " << from;
      continue;
    }
    std::error_code ec;
    // An old entry has to go first: link refuses an existing name, and copying over an earlier
    // hard link would write into the built program itself.
    fs::remove(to, ec);
    // A hard link cannot cross file systems, so a sandbox on another one gets a copy.
    if (link(from.c_str(), to.c_str()) != 0)
      fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  }
  return dir;
}

// Puts the recorder under the name of the program it replaces, so that a caller looking for asName
// starts it instead.
std::string Sandbox::InstallRecorder(const std::string& relativeDir, const std::string& asName) {
  std::string dir = MakeDir(relativeDir);
  std::string from = TestBinDir() + "/recorder", to = dir + "/" + asName;
  std::error_code ec;
  fs::remove(to, ec);
  if (link(from.c_str(), to.c_str()) != 0)
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (!fs::exists(to)) ADD_FAILURE() << "recorder not built: " << from;
  return dir;
}

// Splits at line feeds and drops one carriage return before each. "a\r\n\r\nb\n" gives a, an empty
// line and b; the final line feed adds no further line.
std::vector<std::string> RunResult::Lines() const {
  std::vector<std::string> lines;
  std::string line;
  std::stringstream in(screen);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

Running Start(const RunOptions& options) { return Launch(options); }

// Takes whatever output is waiting and returns without blocking. At end of file it leaves the
// descriptor open, so Finish is still needed to close it and collect the child.
void Poll(Running& running, std::string& screen) {
  if (running.outputFd < 0) return;
  char buffer[4096];
  while (true) {
    struct pollfd p{running.outputFd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return;
    ssize_t n = read(running.outputFd, buffer, sizeof buffer);
    if (n <= 0) return;
    screen.append(buffer, size_t(n));
  }
}

namespace {

// Reads until every holder of the pipe's write end has closed it, then collects the exit status. A
// background process that keeps the output open therefore holds this up until the deadline, even
// if the program itself has ended.
RunResult FinishWithin(Running& running, std::string screen, int timeoutSeconds) {
  RunResult result;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  char buffer[4096];
  bool timedOut = false;
  while (running.outputFd >= 0) {
    int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                       deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0) {
      timedOut = true;
      // The negative id addresses the whole process group, so programs started by the program
      // under test die too.
      kill(-running.pid, SIGKILL);
      break;
    }
    struct pollfd p{running.outputFd, POLLIN, 0};
    int ready = poll(&p, 1, std::min(left, 1000));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    ssize_t n = read(running.outputFd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    screen.append(buffer, size_t(n));
  }
  if (running.outputFd >= 0) close(running.outputFd);
  running.outputFd = -1;
  int status = 0;
  // Runs after a timeout as well, so that no zombie is left.
  while (waitpid(running.pid, &status, 0) < 0 && errno == EINTR) {}
  // Death by a signal is reported the way shells do it: SIGKILL, signal 9, gives 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.screen = screen;
  if (timedOut) ADD_FAILURE() << "program timed out; screen so far:\n" << screen;
  return result;
}

}  // namespace

// screenSoFar is the text already taken by Poll; the rest is appended to it. The limit is a fixed
// 120 seconds here, while Run uses the one in its options.
RunResult Finish(Running& running, std::string screenSoFar) {
  return FinishWithin(running, std::move(screenSoFar), 120);
}

RunResult Run(const RunOptions& options) {
  Running running = Launch(options);
  if (running.pid < 0) {
    ADD_FAILURE() << "cannot start " << options.program;
    return {};
  }
  return FinishWithin(running, "", options.timeoutSeconds);
}

// Reads the record as one block per call: CALL opens a block, and key=value lines fill the latest
// one. Repeated arg lines keep their order. A missing file gives an empty list, the same as no
// calls.
std::vector<RecordedCall> ReadRecord(const std::string& recordPath) {
  std::vector<RecordedCall> calls;
  std::ifstream in(recordPath, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (line == "CALL") {
      calls.emplace_back();
      continue;
    }
    if (calls.empty() || line == "END") continue;
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Splits at the first equals sign only, so arg=A=B yields the value A=B.
    std::string key = line.substr(0, eq), value = Unescape(line.substr(eq + 1));
    RecordedCall& call = calls.back();
    if (key == "program") call.program = value;
    else if (key == "cwd") call.cwd = value;
    else if (key == "arg") call.args.push_back(value);
    else if (key == "stdin") call.stdinBytes = value;
  }
  return calls;
}

HostStat Stat(const std::string& hostPath) {
  HostStat result;
  struct stat st;
  if (lstat(hostPath.c_str(), &st) != 0) return result;
  result.exists = true;
  result.mtimeSec = st.st_mtim.tv_sec;
  result.mtimeNsec = st.st_mtim.tv_nsec;
  result.mode = st.st_mode;
  char value[256];
  // A missing attribute, or a value longer than the buffer, returns -1 and leaves dosAttrib empty.
  ssize_t n = getxattr(hostPath.c_str(), "user.DOSATTRIB", value, sizeof value);
  if (n > 0) {
    result.dosAttrib.assign(value, size_t(n));
    while (!result.dosAttrib.empty() && result.dosAttrib.back() == '\0') result.dosAttrib.pop_back();
  }
  return result;
}

bool RunningAsRoot() { return geteuid() == 0; }

// Describes each entry as one string keyed by its path, the directory itself under the empty key,
// so two snapshots compare with a plain ==. Access times are left out, since reading the files
// here could change them.
std::map<std::string, std::string> Snapshot(const std::string& hostDir) {
  std::map<std::string, std::string> entries;
  auto describe = [&](const fs::path& path, const std::string& relative) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    const HostStat facts = Stat(path.string());
    std::ostringstream text;
    text << std::oct << st.st_mode << std::dec << " size " << st.st_size << " mtime " << st.st_mtim.tv_sec << "."
         << st.st_mtim.tv_nsec << " attrib '" << facts.dosAttrib << "'";
    // Only regular files are read; opening a named pipe, for one, could block.
    if (S_ISREG(st.st_mode)) {
      std::ifstream in(path, std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      text << " bytes " << bytes.str();
    }
    entries[relative] = text.str();
  };
  describe(hostDir, "");
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(hostDir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    describe(it->path(), fs::relative(it->path(), hostDir).string());
  return entries;
}

void SetMtime(const std::string& hostPath, long long sec, long long nsec) {
  struct timespec times[2];
  times[0].tv_sec = sec;
  times[0].tv_nsec = nsec;
  times[1] = times[0];
  // Sets the time of a link itself, matching Stat, which reads it with lstat.
  if (utimensat(AT_FDCWD, hostPath.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    ADD_FAILURE() << "cannot set the time of " << hostPath;
}

void SetDosAttrib(const std::string& hostPath, const std::string& value) {
  if (setxattr(hostPath.c_str(), "user.DOSATTRIB", value.data(), value.size(), 0) != 0)
    ADD_FAILURE() << "cannot set user.DOSATTRIB on " << hostPath << ": " << strerror(errno);
}

// Returns the command's exit code, or -1 if it could not be started or was ended by a signal.
// Output is drained before pclose, so the command cannot stall on a full pipe.
int Shell(const std::string& commandLine, std::string* output) {
  std::string line = commandLine + " 2>&1";
  FILE* pipe = popen(line.c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  std::string text;
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  int status = pclose(pipe);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace harness
