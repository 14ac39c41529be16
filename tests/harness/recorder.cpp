// The recording stand-in: appends its name, working directory, arguments and (on request) standard
// input to the record file, then ends with a chosen exit code or signal. Tests install it under the
// name of an outside archiver to see exactly what a program started.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Escapes a field so that one call stays one block of lines: "\" and line ends are written as
// escapes.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

// The number of calls already in the record file.
int CallsSoFar(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  int calls = 0;
  while (std::getline(in, line))
    if (line == "CALL") ++calls;
  return calls;
}

// The exit code of call number index from a list such as "0,1,3" (the last one repeats).
int ExitCodeFor(const std::string& list, int index) {
  std::vector<int> codes;
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ','))
    if (!item.empty()) codes.push_back(std::atoi(item.c_str()));
  if (codes.empty()) return 0;
  return codes[std::min<size_t>(index, codes.size() - 1)];
}

// The plan for a call whose arguments name one of the plan's archives: MORVANE_RECORD_PLAN holds
// "NAME=EXIT/SLEEPMS" entries separated by ";" (NAME found inside any argument). False when none is.
bool PlanFor(const std::string& plan, int argc, char** argv, int& exitCode, long& sleepMs) {
  std::stringstream in(plan);
  std::string item;
  while (std::getline(in, item, ';')) {
    const size_t eq = item.find('='), slash = item.find('/');
    if (eq == std::string::npos) continue;
    const std::string name = item.substr(0, eq);
    for (int i = 1; i < argc; ++i) {
      if (name.empty() || std::string(argv[i]).find(name) == std::string::npos) continue;
      exitCode = std::atoi(item.c_str() + eq + 1);
      sleepMs = slash == std::string::npos ? 0 : std::atol(item.c_str() + slash + 1);
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::string record = Env("MORVANE_RECORD");
  if (record.empty()) record = "record.txt";
  std::string name = argv[0];
  if (auto slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
  char cwd[4096] = "";
  if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;

  std::string input;
  if (Env("MORVANE_RECORD_STDIN") == "1")
    input.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());

  const int index = CallsSoFar(record);
  {
    // One write on an appending descriptor, so that calls made at the same time never mix.
    std::string block = "CALL\nprogram=" + Escape(name) + "\ncwd=" + Escape(cwd) + "\n";
    for (int i = 1; i < argc; ++i) block += "arg=" + Escape(argv[i]) + "\n";
    block += "stdin=" + Escape(input) + "\nEND\n";
    const int fd = open(record.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
      if (write(fd, block.data(), block.size()) < 0) {}
      close(fd);
    }
  }
  int exitCode = ExitCodeFor(Env("MORVANE_RECORD_EXITS"), index);
  long sleepMs = std::atol(Env("MORVANE_RECORD_SLEEP_MS").c_str());
  PlanFor(Env("MORVANE_RECORD_PLAN"), argc, argv, exitCode, sleepMs);
  if (Env("MORVANE_RECORD_ECHO") == "1") {
    std::string args;
    for (int i = 1; i < argc; ++i) args += std::string(" ") + argv[i];
    std::cout << name << " out:" << args << std::endl;
    std::cerr << name << " err:" << args << std::endl;
    std::cout << name << " out again" << std::endl;
  }
  if (sleepMs > 0) {
    // Sleep in small steps so that a signal for this process ends it at once.
    long left = sleepMs;
    while (left > 0) {
      usleep(10000);
      left -= 10;
    }
  }
  if (const std::string sig = Env("MORVANE_RECORD_SIGNAL"); !sig.empty()) {
    const int number = std::atoi(sig.c_str());
    signal(number, SIG_DFL);
    raise(number);
  }
  return exitCode;
}
