// The recording stand-in: appends its name, working directory, arguments and (on request) standard
// input to the record file, then ends with a chosen exit code or signal. Tests install it under the
// name of an outside archiver to see exactly what a program started.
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
    std::ofstream out(record, std::ios::app | std::ios::binary);
    out << "CALL\nprogram=" << Escape(name) << "\ncwd=" << Escape(cwd) << "\n";
    for (int i = 1; i < argc; ++i) out << "arg=" << Escape(argv[i]) << "\n";
    out << "stdin=" << Escape(input) << "\nEND\n";
  }
  if (const std::string ms = Env("MORVANE_RECORD_SLEEP_MS"); !ms.empty()) {
    // Sleep in small steps so that a signal for this process ends it at once.
    long left = std::atol(ms.c_str());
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
  return ExitCodeFor(Env("MORVANE_RECORD_EXITS"), index);
}
