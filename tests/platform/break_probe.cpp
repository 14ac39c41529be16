// A program for the tests that need a program of their own, with break checking on:
//   platform_break_probe wait LOGFILE         writes "waiting", waits 1 s, then writes "after the wait"
//   platform_break_probe child LOGFILE SCRIPT runs the script (host path) and writes its exit word
//   platform_break_probe find LOGFILE NAME    writes the FindProgram result, COMSPEC and ParamStr(0)
//   platform_break_probe twice LOGFILE SCRIPT runs the script, and again unless a break came meanwhile
//   platform_break_probe parallel LOGFILE SCRIPT... starts every script at once (StartCommand), writes
//                                             "started", waits for all, then writes each one's end
//                                             and, as it is, what it wrote
// Its exit procedure appends "exit procedure" to LOGFILE, so a test can count its runs, and writes
// "exit procedure" on the screen: output during the end after a Ctrl-Break must not end it again.
#include <cstdio>
#include <string>
#include <vector>

#include "platform_services.h"

namespace {

std::string gLog;

void AppendToLog() {
  dos::TextFile log;
  if (dos::TextOpenAppend(dos::DosPathOfHost(gLog), log) != 0 &&
      dos::TextCreate(dos::DosPathOfHost(gLog), log) != 0)
    return;
  dos::TextWriteLine(log, "exit procedure");
  dos::TextClose(log);
  dos::WriteLn("exit procedure");
}

}  // namespace

int main(int argc, char** argv) {
  dos::InitPlatform(argc, argv);
  if (dos::ParamCount() < 2) {
    dos::WriteLn("usage: platform_break_probe wait|child LOGFILE [SCRIPT]");
    dos::Halt(2);
  }
  gLog = dos::ParamStr(2);
  dos::InstallExitProc(AppendToLog);
  dos::EnableBreakChecking();
  if (dos::ParamStr(1) == "wait") {
    dos::WriteLn("waiting");
    dos::Delay(1000);
    dos::WriteLn("after the wait");
  } else if (dos::ParamStr(1) == "find") {
    std::string startName;
    const bool found = dos::FindProgram(dos::ParamStr(3), startName);
    dos::WriteLn(std::string(found ? "found " : "not found ") + startName);
    dos::WriteLn("COMSPEC " + dos::GetEnv("COMSPEC"));
    dos::WriteLn("self " + dos::ParamStr(0));
  } else if (dos::ParamStr(1) == "twice") {
    const std::string line = dos::QuoteArg(dos::DosPathOfHost(dos::ParamStr(3)));
    dos::RunCommand(line, false);
    if (!dos::BreakPressed()) dos::RunCommand(line, false);
  } else if (dos::ParamStr(1) == "parallel") {
    std::vector<dos::StartedChild> children(size_t(dos::ParamCount() - 2));
    for (size_t i = 0; i < children.size(); ++i)
      dos::StartCommand(dos::QuoteArg(dos::DosPathOfHost(dos::ParamStr(int(i) + 3))), false, children[i]);
    dos::WriteLn("started");
    std::vector<std::string> ends;
    uint16_t word = 0;
    std::string output;
    for (size_t i; (i = dos::WaitAnyChild(children, word, output)) < children.size();) {
      char text[64];
      std::snprintf(text, sizeof text, "child %zu word %04X", i, unsigned(word));
      ends.push_back(text);
      ends.push_back(output);
    }
    for (size_t i = 0; i < ends.size(); i += 2) {
      dos::WriteLn(ends[i]);
      dos::WriteChildOutput(ends[i + 1]);
    }
  } else {
    const int16_t status = dos::RunCommand(dos::QuoteArg(dos::DosPathOfHost(dos::ParamStr(3))), false);
    char text[64];
    std::snprintf(text, sizeof text, "status %d word %04X", int(status), unsigned(dos::ExitCodeWord()));
    dos::WriteLn(text);
  }
  dos::WriteLn("not stopped");
  dos::Halt(0);
}
