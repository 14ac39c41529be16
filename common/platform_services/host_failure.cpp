// Host failures: what the host said when an operation behind a DOS code failed.
#include "host_failure.h"

#include <cstdio>
#include <cstring>

#include "drives.h"
#include "environment.h"
#include "platform_internal.h"

namespace dos {
namespace {

// The last failure noted; an empty path means none.
using Failure = internal::NotedFailure;
Failure gLast;

std::string ParentOf(const std::string& hostPath) {
  const size_t slash = hostPath.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : hostPath.substr(0, slash);
}

std::string WithoutTrailingSlash(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// The letter of the drive whose root holds the file directly; 0 when none does.
char RootDriveOf(const std::string& hostPath) {
  const std::string parent = ParentOf(hostPath);
  if (parent.empty()) return 0;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const auto root = DriveRoot(letter);
    if (root && WithoutTrailingSlash(*root) == parent) return letter;
  }
  return 0;
}

std::string ProgramName() {
  const std::string self = ProgramHostPath();
  const size_t slash = self.rfind('/');
  return slash == std::string::npos ? self : self.substr(slash + 1);
}

}  // namespace

namespace internal {

void NoteHostFailure(const std::string& hostPath, const std::string& operation, const std::string& cause) {
  if (hostPath.empty()) return;
  gLast = Failure{hostPath, operation, cause};
}

void NoteHostFailure(const std::string& hostPath, int err, const std::string& operation) {
  NoteHostFailure(hostPath, operation, std::strerror(err));
}

NotedFailure LastNotedFailure() { return gLast; }
void RestoreNotedFailure(const NotedFailure& failure) { gLast = failure; }

}  // namespace internal

void NoteHostFailure(const std::string& hostPath, int err) { internal::NoteHostFailure(hostPath, err, "access"); }

void ReportHostFailure() {
  if (gLast.hostPath.empty()) return;
  std::string line = "cannot " + gLast.operation + " " + gLast.hostPath + ": " +
                     gLast.cause;
  // The programs make their temporary files and the run's log in drive roots: a root that takes no
  // writes is what the user must change. (A file the run only reads or starts says nothing of it.)
  const bool reads = gLast.operation == "read" || gLast.operation == "start" ||
                     gLast.operation == "read the directory" || gLast.operation == "enter";
  if (const char letter = reads ? 0 : RootDriveOf(gLast.hostPath)) {
    const std::string drive = std::string(1, letter) + ":";
    line += " (the root of drive " + drive + " must be writable: map a writable folder of your own as " + drive +
            ", for example MORVANE_DRIVES=\"" + std::string(1, letter) + "=$HOME/dos\")";
  }
  gLast = Failure{};
  WriteErrorLine(line);
}

void WriteErrorLine(const std::string& line) {
  std::fflush(stdout);
  std::fputs(("morvane: " + ProgramName() + ": " + line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace dos
