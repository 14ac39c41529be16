// A test tool: carries out one line through the command processor named by COMSPEC, as the programs
// do, and writes what it got back after whatever the line's program wrote.
//   shell_line_runner run LINE     RunCommand, the program's output straight to the screen
//   shell_line_runner sink LINE    RunCommand with a sink (the windowed runner's way), then its output
//   shell_line_runner start LINE   StartCommand and WaitAnyChild (a parallel run's way), then its output
// The last line is "[status S word W]": the ExecStatus and the exit-code word. LINE_RUNNER_DIRS
// ("D:\\SUB;C:\\") names directories to change to, in order, before the line; LINE_RUNNER_SPOIL=1
// then leaves an unusable drive map in the environment, so that a command processor started for the
// line ends at once with its drive-map message and exit code 1, while this runner keeps its map.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform_services.h"

int main(int argc, char** argv) {
  dos::InitPlatform(argc, argv);
  if (argc != 3) return 2;
  const std::string mode = argv[1], line = argv[2];
  const std::string dirs = dos::GetEnv("LINE_RUNNER_DIRS");
  for (size_t start = 0; start < dirs.size();) {
    const size_t end = dirs.find(';', start) == std::string::npos ? dirs.size() : dirs.find(';', start);
    dos::ChangeDir(dirs.substr(start, end - start));
    start = end + 1;
  }
  if (dos::GetEnv("LINE_RUNNER_SPOIL") == "1") setenv("MORVANE_DRIVES", "C=/nonexistent/morvane", 1);
  int status = 0;
  unsigned word = 0;
  std::string output;
  if (mode == "run") {
    status = dos::RunCommand(line, true);
    word = dos::ExitCodeWord();
  } else if (mode == "sink") {
    status = dos::RunCommand(line, true, [&](const char* data, size_t size) { output.append(data, size); });
    word = dos::ExitCodeWord();
  } else if (mode == "start") {
    std::vector<dos::StartedChild> children(2);
    status = dos::StartCommand(line, true, children[1]);
    uint16_t exitWord = 0;
    if (status == 0 && dos::WaitAnyChild(children, exitWord, output) == 1) word = exitWord;
  } else {
    return 2;
  }
  std::fwrite(output.data(), 1, output.size(), stdout);
  std::printf("[status %d word %u]\n", status, word);
  return 0;
}
