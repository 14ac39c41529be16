// Environment, DOS version and command line.
#include "environment.h"

#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <vector>

#include "drives.h"
#include "platform_internal.h"

extern char** environ;

namespace dos {
namespace {

std::vector<std::string> gParams;
// The DOS name of this program's file, found once per drive map: a batch run asks for it (for the
// command processor beside it) at every archive.
std::string gProgramName;
bool gProgramNameKnown = false;

// The first host variable whose name equals name without regard to case.
const char* FindVariable(const std::string& name) {
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq == nullptr) continue;
    if (EqualNoCase(std::string(*e, size_t(eq - *e)), name)) return eq + 1;
  }
  return nullptr;
}

// The host PATH as DOS paths joined by ";"; relative entries have no DOS meaning and are left out.
std::string DosPathList(const std::string& hostList) {
  std::string list;
  size_t start = 0;
  while (start <= hostList.size()) {
    size_t end = hostList.find(':', start);
    if (end == std::string::npos) end = hostList.size();
    const std::string entry = hostList.substr(start, end - start);
    if (!entry.empty() && entry[0] == '/') {
      const std::string dos = DosPathOfHost(entry);
      if (!dos.empty()) list += (list.empty() ? "" : ";") + dos;
    }
    start = end + 1;
  }
  return list;
}

}  // namespace

std::string GetEnv(const std::string& name) {
  const char* value = FindVariable(name);
  if (EqualNoCase(name, "PATH")) return value ? DosPathList(value) : "";
  if (EqualNoCase(name, "COMSPEC") && (value == nullptr || *value == 0)) {
    const std::string self = ParamStr(0);
    const size_t slash = self.rfind('\\');
    return (slash == std::string::npos ? self : self.substr(0, slash)) + "\\COMMAND.COM";
  }
  // A Linux path to the command processor is named by its drive; the drive added for "/" counts
  // here, since the programs and their bundled command processor often lie only under it.
  if (EqualNoCase(name, "COMSPEC") && ReadsAsHostPath(value)) {
    const std::string dos = DosPathOfHost(value);
    if (!dos.empty()) return dos;
  }
  return value ? value : "";
}

bool EnvExists(const std::string& name) { return FindVariable(name) != nullptr; }

void SetEnv(const std::string& name, const std::string& value) { setenv(name.c_str(), value.c_str(), 1); }

int DosVersion() {
  const char* value = FindVariable("MORVANE_DOS_VERSION");
  if (value == nullptr) return 0x0500;
  int major = 0, minor = 0, i = 0;
  if (!std::isdigit(static_cast<unsigned char>(value[i]))) return 0x0500;
  while (std::isdigit(static_cast<unsigned char>(value[i]))) major = major * 10 + (value[i++] - '0');
  if (value[i] == '.') {
    ++i;
    while (std::isdigit(static_cast<unsigned char>(value[i]))) minor = minor * 10 + (value[i++] - '0');
  }
  if (value[i] != 0 || major > 255 || minor > 255) return 0x0500;
  return major * 256 + minor;
}

void InitCommandLine(int argc, char** argv) {
  // A screen pipe whose reader has gone must not kill the program mid-run: the failed write is seen
  // and stops the run as a Ctrl-Break does (children get the default disposition back).
  signal(SIGPIPE, SIG_IGN);
  gParams.clear();
  for (int i = 1; i < argc; ++i)
    if (argv[i] != nullptr && argv[i][0] != 0) gParams.push_back(argv[i]);
}

int ParamCount() { return int(gParams.size()); }

std::string ParamStr(int i) {
  if (i == 0) {
    if (!gProgramNameKnown) gProgramName = DosPathOfHost(ProgramHostPath());
    gProgramNameKnown = true;
    return gProgramName;
  }
  if (i < 0 || size_t(i) > gParams.size()) return "";
  return gParams[size_t(i - 1)];
}

namespace internal {
void ForgetProgramName() { gProgramNameKnown = false; }
}  // namespace internal

std::string ProgramHostPath() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  return std::string(path, size_t(n));
}

}  // namespace dos
