// The command processor's line.
#include "command_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "drives.h"
#include "files.h"
#include "quoting.h"

namespace dos {

// OpenLineFiles appends the name as the line gave it, never the host path.
static const char kInputNotFoundText[] = "File not found - ";
static const char kCreationErrorText[] = "File creation error - ";
static const char kAccessDeniedText[] = "Access denied - ";

static bool IsBlank(char c) { return c == ' ' || c == '\t'; }
static bool EndsName(char c) { return IsBlank(c) || c == '<' || c == '>' || c == '|'; }

// Reads the file name of a redirection from pos on (blanks before it skipped); pos ends after it.
// Returns false when there is no name (or only "").
static bool ReadName(const std::string& line, size_t& pos, std::string& name) {
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  bool inQuote = false;
  name.clear();
  while (pos < line.size()) {
    const char c = line[pos];
    if (c == '"') {
      if (inQuote && pos + 1 < line.size() && line[pos + 1] == '"') {
        name += '"';
        pos += 2;
        continue;
      }
      inQuote = !inQuote;
      ++pos;
      continue;
    }
    // The ending character stays unread for ParseCommandLine, so in ">a>b" the second ">" starts a
    // redirection of its own.
    if (!inQuote && EndsName(c)) break;
    name += c;
    ++pos;
  }
  // A pair of quotes with nothing between them adds no character, so it counts as a missing name.
  return !name.empty();
}

ParsedLine ParseCommandLine(const std::string& line) {
  ParsedLine parsed;
  bool inQuote = false;
  size_t pos = 0;
  while (pos < line.size()) {
    const char c = line[pos];
    if (c == '"') {
      // Inside a quoted run "" is one '"' and the run goes on.
      if (inQuote && pos + 1 < line.size() && line[pos + 1] == '"') {
        // Both quotes stay in the command, because its words are split by the quoting rule again
        // later.
        parsed.command += "\"\"";
        pos += 2;
        continue;
      }
      inQuote = !inQuote;
    } else if (!inQuote && c == '|') {
      // The bar is only flagged here; it is still copied into the command below.
      parsed.pipe = true;
    } else if (!inQuote && (c == '<' || c == '>')) {
      const bool append = c == '>' && pos + 1 < line.size() && line[pos + 1] == '>';
      // For "DIR>>LOG" pos moves past both signs, ReadName takes "LOG", and the command becomes
      // "DIR" and one blank.
      pos += append ? 2 : 1;
      std::string name;
      if (!ReadName(line, pos, name)) parsed.missingName = true;
      if (c == '<') {
        // A later redirection replaces an earlier one even when its name is missing: "<A <" leaves
        // input empty and missingName set.
        parsed.input = name;
      } else {
        parsed.output = name;
        parsed.append = append;
      }
      parsed.command += ' ';
      continue;
    }
    parsed.command += c;
    ++pos;
  }
  return parsed;
}

// The host file of a redirection's DOS name ("/dev/null" for NUL); empty when its drive is unknown.
static std::string RedirectionHost(const std::string& name) {
  // NUL is tested before the drive lookup, so it needs no mapped drive.
  if (IsNulDevice(name)) return "/dev/null";
  const auto host = HostPath(name);
  return host ? *host : std::string();
}

// Resetting each descriptor to -1 makes a second call harmless; 0 is a valid descriptor and is
// closed too.
void CloseLineFiles(LineFiles& files) {
  for (int* fd : {&files.input, &files.output}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

bool OpenLineFiles(const ParsedLine& parsed, LineFiles& files, std::string& message) {
  files = LineFiles{};
  // The input comes first, so a missing input file stops the line before the output file is
  // created or emptied.
  if (!parsed.input.empty()) {
    const std::string host = RedirectionHost(parsed.input);
    struct stat st {};
    // The directory test is needed because open with O_RDONLY succeeds on a directory.
    if (!host.empty() && stat(host.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
      files.input = open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (files.input < 0) {
      message = kInputNotFoundText + parsed.input;
      return false;
    }
  }
  if (!parsed.output.empty()) {
    const std::string host = RedirectionHost(parsed.output);
    uint16_t attr = 0;
    // This must precede the open, since O_TRUNC would already have emptied the file. When the
    // attributes can't be read, as for a new file, the open decides.
    if (host != "/dev/null" && GetAttributes(parsed.output, attr) == kOk &&
        (attr & (kAttrReadOnly | kAttrDirectory))) {
      CloseLineFiles(files);
      message = kAccessDeniedText + parsed.output;
      return false;
    }
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (parsed.append ? O_APPEND : O_TRUNC);
    if (!host.empty()) files.output = open(host.c_str(), flags, 0666);
    if (files.output < 0) {
      CloseLineFiles(files);
      message = kCreationErrorText + parsed.output;
      return false;
    }
  }
  return true;
}

bool CarriesCommandProcessorMark(const std::string& hostFile) {
  const CommandProcessorMark mark;
  const int fd = open(hostFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char head[16384];
  const ssize_t n = read(fd, head, sizeof head);
  close(fd);
  // The literal is split because "\x7FE" would take the E as a third hex digit.
  if (n < ssize_t(sizeof mark) || std::memcmp(head, "\x7F" "ELF", 4) != 0) return false;
  // Notes are 4-byte aligned.
  for (ssize_t at = 0; at + ssize_t(sizeof mark) <= n; at += 4)
    if (std::memcmp(head + at, &mark, sizeof mark) == 0) return true;
  return false;
}

bool IsCopyCommand(const std::string& command, std::string& arguments) {
  const auto tokens = SplitLine(command);
  if (tokens.empty() || tokens[0].quoted) return false;
  const std::string word = UpperCase(tokens[0].text);
  if (word != "COPY" && word.rfind("COPY/", 0) != 0) return false;
  // Only the four letters are skipped, so a switch stays: "copy/b a+b c" gives "/b a+b c".
  arguments = command.substr(tokens[0].begin + 4);
  return true;
}

}  // namespace dos
