// COPY: one file to another, or several joined by "+" into one, in ASCII or binary mode as DOS does.
//
// A switch /A or /B applies to the name just before it and to every name after it until the next
// switch. Without a switch, a single-source copy is binary and a concatenation is ASCII. An ASCII
// source is read up to its first Ctrl-Z; an ASCII destination gets one Ctrl-Z at its end.
#include "copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "platform_services.h"

namespace shell {

static const char kFileNotFound[] = "File not found - ";
static const char kOntoItself[] = "File cannot be copied onto itself";
static const char kAccessDenied[] = "Access denied";
static const char kCreationError[] = "File creation error";
static const char kDiskFull[] = "Insufficient disk space";
static const char kReadError[] = "Read error - ";
static const char kTooManyParameters[] = "Too many parameters";
static const char kParameterMissing[] = "Required parameter missing";
static const char kInvalidDrive[] = "Invalid drive - ";
static const char kNoWildcards[] = "Wildcards are not supported - ";

constexpr char kCtrlZ = 26;

// One name of the COPY line with the mode that applies to it ('A', 'B', or 0 for the default).
struct CopyName {
  std::string text;
  char mode = 0;
  bool afterPlus = false;
};

// The parsed COPY line.
struct CopyLine {
  std::vector<CopyName> names;
  bool concatenation = false;
  char lastMode = 0;
};

// A file the copy reads or writes.
struct Place {
  std::string dosName;
  std::string host;
  bool nul = false;
  bool present = false;  // an existing regular file (or NUL)
  struct stat st {};
  char mode = 'B';
};

// ---- Parsing --------------------------------------------------------------------------------------

static bool IsSwitch(const std::string& word, char& letter) {
  const std::string upper = dos::UpperCase(word);
  letter = 0;
  if (upper == "/A" || upper == "/B") letter = upper[1];
  return letter != 0 || upper == "/V" || upper == "/Y" || upper == "/-Y";
}

// Splits the text after COPY into names, "+" and switches. Blanks, tabs and "+" outside quotes end
// a word; a quoted run may hold them, and "" inside it is one '"'. Only an unquoted word is a switch.
static CopyLine ParseCopyLine(const std::string& text) {
  CopyLine line;
  std::string word;
  bool haveWord = false, wordQuoted = false, inQuote = false, plusPending = false;
  bool lastWasName = false;
  auto flush = [&]() {
    if (!haveWord) return;
    char letter = 0;
    if (!wordQuoted && IsSwitch(word, letter)) {
      if (letter != 0) {
        line.lastMode = letter;
        if (lastWasName) line.names.back().mode = letter;
      }
      lastWasName = false;
    } else {
      line.names.push_back({dos::NormalizeSlashes(word), line.lastMode, plusPending});
      plusPending = false;
      lastWasName = true;
    }
    word.clear();
    haveWord = wordQuoted = false;
  };
  for (size_t pos = 0; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c == '"') {
      if (inQuote && pos + 1 < text.size() && text[pos + 1] == '"') {
        word += '"';
        ++pos;
      } else {
        inQuote = !inQuote;
      }
      haveWord = wordQuoted = true;
    } else if (!inQuote && (c == ' ' || c == '\t')) {
      flush();
    } else if (!inQuote && c == '+') {
      flush();
      line.concatenation = true;
      plusPending = true;
      lastWasName = false;
    } else {
      word += c;
      haveWord = true;
    }
  }
  flush();
  return line;
}

// ---- Files ----------------------------------------------------------------------------------------

static void Say(const std::string& text) { dos::WriteLn(text); }

static int Failed(const std::string& message) {
  Say(message);
  Say("        0 file(s) copied");
  return 1;
}

static bool HasWildcard(const std::string& name) {
  return name.find_first_of("*?") != std::string::npos;
}

// Resolves a DOS name to its host file; false when its drive is not mapped.
static bool Resolve(const std::string& dosName, Place& place) {
  place.dosName = dosName;
  if (dos::IsNulDevice(dosName)) {
    place.nul = place.present = true;
    place.host = "/dev/null";
    return true;
  }
  const auto host = dos::HostPath(dosName);
  if (!host) return false;
  place.host = *host;
  place.present = stat(place.host.c_str(), &place.st) == 0 && S_ISREG(place.st.st_mode);
  return true;
}

static bool IsHostDirectory(const std::string& dosName) {
  if (dos::IsNulDevice(dosName)) return false;
  const auto host = dos::HostPath(dosName);
  struct stat st {};
  return host && stat(host->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

static bool SameFile(const Place& a, const Place& b) {
  return a.present && b.present && !a.nul && !b.nul && a.st.st_dev == b.st.st_dev &&
         a.st.st_ino == b.st.st_ino;
}

static std::string JoinName(const std::string& dir, const std::string& name) {
  if (!dir.empty() && (dir.back() == '\\' || dir.back() == ':')) return dir + name;
  return dir + "\\" + name;
}

static bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

// The length of the text of an open file: up to its first Ctrl-Z, or all of it.
static off_t TextLength(int fd) {
  char buffer[65536];
  off_t offset = 0;
  for (;;) {
    const ssize_t n = pread(fd, buffer, sizeof buffer, offset);
    if (n <= 0) return offset;
    for (ssize_t i = 0; i < n; ++i)
      if (buffer[i] == kCtrlZ) return offset + i;
    offset += n;
  }
}

enum class Outcome { Ok, ReadFailed, WriteFailed };

// Appends one source to the open destination: all of it (binary) or up to its first Ctrl-Z (ASCII).
static Outcome AppendSource(int out, const Place& source) {
  const int in = open(source.host.c_str(), O_RDONLY);
  if (in < 0) return Outcome::ReadFailed;
  char buffer[65536];
  Outcome outcome = Outcome::Ok;
  for (;;) {
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0) outcome = Outcome::ReadFailed;
    if (n <= 0) break;
    size_t take = size_t(n);
    bool end = false;
    if (source.mode == 'A') {
      for (size_t i = 0; i < take; ++i)
        if (buffer[i] == kCtrlZ) {
          take = i;
          end = true;
          break;
        }
    }
    if (!WriteAll(out, buffer, take)) {
      outcome = Outcome::WriteFailed;
      break;
    }
    if (end) break;
  }
  close(in);
  return outcome;
}

// ---- COPY -----------------------------------------------------------------------------------------

int RunCopy(const std::string& arguments) {
  const CopyLine line = ParseCopyLine(arguments);
  if (line.names.empty()) return Failed(kParameterMissing);

  // Sources: the first name and every name after a "+"; then at most one destination.
  size_t sourceCount = 1;
  while (sourceCount < line.names.size() && line.names[sourceCount].afterPlus) ++sourceCount;
  const bool haveDestination = sourceCount < line.names.size();
  if (sourceCount + 1 < line.names.size()) return Failed(kTooManyParameters);
  const char defaultMode = line.concatenation ? 'A' : 'B';

  std::vector<Place> sources(sourceCount);
  for (size_t i = 0; i < sourceCount; ++i) {
    const CopyName& name = line.names[i];
    if (HasWildcard(name.text)) return Failed(kNoWildcards + name.text);
    if (!Resolve(name.text, sources[i])) return Failed(kInvalidDrive + name.text);
    sources[i].mode = name.mode ? name.mode : defaultMode;
  }

  // The destination: given, or the first source (a concatenation), or the current directory; a
  // directory takes the first source's name.
  const std::string firstName = dos::NamePart(sources[0].dosName);
  std::string destinationName;
  char destinationMode = line.lastMode ? line.lastMode : defaultMode;
  if (haveDestination) {
    const CopyName& name = line.names[sourceCount];
    destinationName = name.text;
    destinationMode = name.mode ? name.mode : defaultMode;
    const char last = destinationName.empty() ? 0 : destinationName.back();
    if (!dos::IsNulDevice(destinationName) &&
        (last == '\\' || last == ':' || IsHostDirectory(destinationName)))
      destinationName = JoinName(destinationName, firstName);
  } else {
    destinationName = line.concatenation ? sources[0].dosName : JoinName(dos::CurrentDir(), firstName);
  }
  if (HasWildcard(destinationName)) return Failed(kNoWildcards + destinationName);
  Place destination;
  if (!Resolve(destinationName, destination)) return Failed(kInvalidDrive + destinationName);
  const bool destinationExists = !destination.nul && access(destination.host.c_str(), F_OK) == 0;

  // A concatenation into its first source appends to it, and a later source that is the destination
  // is left out. Any other copy would empty the destination before reading it as a source, so it is
  // refused before anything is touched.
  const bool appending = line.concatenation && SameFile(sources[0], destination);
  std::vector<const Place*> reads;
  for (size_t i = appending ? 1 : 0; i < sources.size(); ++i) {
    if (!sources[i].present) continue;  // a missing source is left out
    if (SameFile(sources[i], destination)) {
      if (!appending) return Failed(kOntoItself);
      Say(kOntoItself);
      continue;
    }
    reads.push_back(&sources[i]);
  }
  if (!line.concatenation && !sources[0].present) return Failed(kFileNotFound + sources[0].dosName);
  if (reads.empty() && !appending) return Failed(kFileNotFound + sources[0].dosName);

  if (destinationExists) {
    // Only a regular file is written (a pipe or device would block or swallow the copy).
    struct stat st {};
    if (stat(destination.host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Failed(kCreationError);
    uint16_t attr = 0;
    if (dos::GetAttributes(destinationName, attr) == dos::kOk && (attr & dos::kAttrReadOnly))
      return Failed(kAccessDenied);
  }
  const int flags = destination.nul ? O_WRONLY : appending ? O_RDWR : O_WRONLY | O_CREAT | O_TRUNC;
  const int out = open(destination.host.c_str(), flags, 0666);
  if (out < 0) return Failed(kCreationError);
  struct stat outStat {};
  if (fstat(out, &outStat) != 0 || (!destination.nul && !S_ISREG(outStat.st_mode))) {
    close(out);
    return Failed(kCreationError);
  }

  // An ASCII append goes on from the first Ctrl-Z of the destination.
  off_t start = 0;
  if (appending) start = sources[0].mode == 'A' ? TextLength(out) : outStat.st_size;
  if (!destination.nul) lseek(out, start, SEEK_SET);

  Outcome outcome = Outcome::Ok;
  const Place* failedSource = nullptr;
  for (const Place* source : reads) {
    outcome = AppendSource(out, *source);
    if (outcome != Outcome::Ok) {
      failedSource = source;
      break;
    }
  }
  if (outcome == Outcome::Ok && destinationMode == 'A' && !WriteAll(out, &kCtrlZ, 1))
    outcome = Outcome::WriteFailed;
  if (!destination.nul) {
    const off_t end = lseek(out, 0, SEEK_CUR);
    if (outcome != Outcome::Ok) {
      if (appending) {
        if (ftruncate(out, start) != 0) {}  // the destination as it was before the copy
      } else {
        unlink(destination.host.c_str());  // nothing half-written is left behind
      }
    } else if (appending && end >= 0 && ftruncate(out, end) != 0) {
      outcome = Outcome::WriteFailed;
    }
  }
  if (close(out) != 0 && outcome == Outcome::Ok) {
    outcome = Outcome::WriteFailed;
    if (!appending && !destination.nul) unlink(destination.host.c_str());
  }
  if (outcome == Outcome::ReadFailed) return Failed(kReadError + failedSource->dosName);
  if (outcome == Outcome::WriteFailed) return Failed(kDiskFull);

  // A single file keeps its date and time, as DOS copies it.
  if (!line.concatenation && !destination.nul && !sources[0].nul) {
    dos::DosFile from, to;
    dos::FileStamp stamp;
    if (dos::OpenFile(sources[0].dosName, dos::OpenMode::Read, from) == dos::kOk &&
        dos::GetFileStamp(from, stamp) == dos::kOk &&
        dos::OpenFile(destinationName, dos::OpenMode::Write, to) == dos::kOk)
      dos::SetFileStamp(to, stamp);
    dos::CloseFile(from);
    dos::CloseFile(to);
  }
  Say("        1 file(s) copied");
  return 0;
}

}  // namespace shell
