// Pieces the platform's own files share: path resolution, attribute reading, errno mapping and the
// signal bookkeeping around a child. Not for the programs.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "dos_types.h"

namespace dos::internal {

// A DOS path resolved on its drive: the drive index (0 = A), the host components below the root,
// and the host path.
struct Resolved {
  int drive = -1;
  std::vector<std::string> comps;
  std::string host;
};
// Resolves a DOS path; false when its drive is not mapped.
bool Resolve(const std::string& dosPath, Resolved& out);
// Maps the default drives when InitDrives has not run yet.
void EnsureDrives();
// The host path of every drive's current directory (for the "in use" test of RemoveDir).
std::vector<std::string> CurrentHostDirs();
// The host root of a drive index.
std::string RootOf(int drive);

// The attribute word of a host file already stat()ed; name is its last component.
uint16_t AttributesOf(const std::string& hostPath, const std::string& name, const struct stat& st);
// 2 when the parent directory of hostPath exists, else 3.
IoResult MissingCode(const std::string& hostPath);
// The DOS code of an errno from an operation on hostPath; notes the failure for ReportHostFailure
// ("cannot <operation> <hostPath>: <cause>").
IoResult ErrnoToDos(int err, const std::string& hostPath, const char* operation = "access");
// Notes a host failure with the operation that failed, from an errno or as a cause of the platform's
// own (a refusal by the DOS rules: "the file is read-only").
void NoteHostFailure(const std::string& hostPath, int err, const std::string& operation);
void NoteHostFailure(const std::string& hostPath, const std::string& operation, const std::string& cause);
// The last noted failure, to be put back.
struct NotedFailure {
  std::string hostPath, operation, cause;
};
NotedFailure LastNotedFailure();
void RestoreNotedFailure(const NotedFailure& failure);
// For the length of a question whose "no" is an answer, not a failure (does the file exist, where is
// the program): keeps the noted failure as it was, so a later report names the operation that failed.
class QuestionScope {
 public:
  QuestionScope() : saved_(LastNotedFailure()) {}
  ~QuestionScope() { RestoreNotedFailure(saved_); }
  QuestionScope(const QuestionScope&) = delete;
  QuestionScope& operator=(const QuestionScope&) = delete;

 private:
  NotedFailure saved_;
};
// True when the read-only attribute is set (the owner's write bit is clear).
inline bool ReadOnlyMode(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

// While any started child runs, signals are only noted; each wait that returns turns them into the
// break flag (see Spawn). BeginChildWait counts a child in, EndChildWait counts one out.
void BeginChildWait();
void EndChildWait();
// Forgets the host files of the programs started so far (see RunCommand).
void ForgetPrograms();
// Forgets the DOS name of this program's file (see ParamStr), which belongs to the drive map.
void ForgetProgramName();

}  // namespace dos::internal
