// The test harness: a sandbox folder with drives, the built programs installed into it, runs of a
// program with a chosen environment and its screen transcript, and the recording stand-in's calls.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace harness {

// The folder of the built programs, the command processor and the stand-ins.
std::string BinDir();
// The folder of the test programs and test tools (the recorder, small helper programs of the tests).
std::string TestBinDir();
// The folder of the shared archive fixtures (may be absent).
std::string FixturesDir();
// The fixture's host path, or empty when it is absent (the caller then skips with GTEST_SKIP).
std::string Fixture(const std::string& relative);

// A temporary folder that holds a test's drives. It is removed when the test passed and kept (its path
// printed) when the test failed or MORVANE_KEEP_TESTDIR is set.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // The sandbox's own host folder.
  const std::string& Root() const { return root_; }
  // Maps the drive letter to ROOT/<letter> (made when missing) and returns that host folder.
  std::string Drive(char letter);
  // The MORVANE_DRIVES value of the drives mapped so far ("C=/tmp/x/C;D=/tmp/x/D").
  std::string DrivesValue() const;
  // ROOT + "/" + relative.
  std::string Path(const std::string& relative) const;

  // Makes the folder (with its parents) and returns its host path; relative to ROOT.
  std::string MakeDir(const std::string& relative);
  // Writes a file (parents made) and returns its host path; relative to ROOT.
  std::string WriteFile(const std::string& relative, const std::string& bytes);
  // The bytes of a file relative to ROOT; empty when absent.
  std::string ReadFile(const std::string& relative) const;
  // True when the path relative to ROOT exists (lstat).
  bool Exists(const std::string& relative) const;
  // The names in a folder relative to ROOT, sorted.
  std::vector<std::string> List(const std::string& relative) const;

  // Installs built programs by plain name ("probel", "command", "pkunzip"; from BinDir, else from
  // TestBinDir) into a host folder relative to ROOT (a hard link, or a copy); returns its host path.
  std::string Install(const std::string& relativeDir, const std::vector<std::string>& programs);
  // Installs the recording stand-in under a plain name ("pkunzip") into a folder relative to ROOT.
  // Its calls are appended to Path("record.txt") unless MORVANE_RECORD says otherwise.
  std::string InstallRecorder(const std::string& relativeDir, const std::string& asName);
  // The record file's default path.
  std::string RecordPath() const { return Path("record.txt"); }

 private:
  std::string root_;
  std::map<char, std::string> drives_;
};

// One program run.
struct RunOptions {
  std::string program;                     // host path of the executable
  std::vector<std::string> args;           // argv[1] on
  std::string cwd;                         // host working directory
  std::map<std::string, std::string> env;  // the whole environment besides the base (PATH, HOME,
                                           // LANG=C.UTF-8, TZ as the test runner has it)
  std::string stdinBytes;                  // standard input (empty: /dev/null)
  int timeoutSeconds = 120;                // killed (and the test failed) past this
  bool asNobody = false;                   // run as user and group 65534 (nobody) without supplementary
                                           // groups; needs a test running as root (see RunningAsRoot)
};

// True when the tests run as root, so that a run can be made as an unprivileged user (asNobody).
bool RunningAsRoot();

// What a run left: its exit code (128 + N when ended by signal N) and the screen transcript
// (standard output and standard error together, in order).
struct RunResult {
  int exitCode = -1;
  std::string screen;
  // The transcript split into lines ("\n"; a "\r" before it removed).
  std::vector<std::string> Lines() const;
};

// Runs the program to its end.
RunResult Run(const RunOptions& options);

// A program started in the background (for signal tests).
struct Running {
  pid_t pid = -1;
  int outputFd = -1;
};
// Starts the program in a process group of its own (so a group signal reaches it and its children).
Running Start(const RunOptions& options);
// Reads what it has written so far without waiting (appended to screen).
void Poll(Running& running, std::string& screen);
// Waits for its end and returns the result (screen includes everything read by Poll before).
RunResult Finish(Running& running, std::string screenSoFar = "");

// One call of the recording stand-in.
struct RecordedCall {
  std::string program;            // the plain name it was installed as
  std::string cwd;                // host working directory
  std::vector<std::string> args;  // argv[1] on
  std::string stdinBytes;         // standard input (read only when MORVANE_RECORD_STDIN=1)
};
// The calls recorded in a record file, in order.
std::vector<RecordedCall> ReadRecord(const std::string& recordPath);

// The recording stand-in's environment: MORVANE_RECORD (record file), MORVANE_RECORD_EXITS ("0,1,3":
// the exit code of the first, second, ... call; the last repeats), MORVANE_RECORD_STDIN=1 (record
// standard input), MORVANE_RECORD_SLEEP_MS (wait before exiting), MORVANE_RECORD_SIGNAL (end by that
// signal number instead of exiting), MORVANE_RECORD_PLAN ("A.ZIP=3/200;B.ZIP=0/0": for a call whose
// arguments hold the name, that exit code and wait in milliseconds, whatever the order of the calls),
// MORVANE_RECORD_ECHO=1 (write a line with the arguments to standard output, one to standard error,
// then one more to standard output).

// Host file facts for comparisons.
struct HostStat {
  bool exists = false;
  long long mtimeSec = 0, mtimeNsec = 0;
  unsigned mode = 0;
  std::string dosAttrib;  // the user.DOSATTRIB value, empty when none
};
HostStat Stat(const std::string& hostPath);
// Every entry below a host folder, the folder itself included (as ""), by relative path: its type,
// permission bits, size, modification time to the nanosecond, user.DOSATTRIB and (for files) bytes.
// Two snapshots are equal when nothing in the tree was changed, created or erased.
std::map<std::string, std::string> Snapshot(const std::string& hostDir);
// Sets a file's modification time (seconds, nanoseconds).
void SetMtime(const std::string& hostPath, long long sec, long long nsec);
// Sets user.DOSATTRIB to the text ("0x22").
void SetDosAttrib(const std::string& hostPath, const std::string& value);

// Runs a host command line through /bin/sh (test set-up only: making archives with zip, arc), returns
// its exit code; output goes to *output when given.
int Shell(const std::string& commandLine, std::string* output = nullptr);

}  // namespace harness
