#include "journal.h"

#include <cstdio>

#include "drives.h"
#include "environment.h"
#include "host_failure.h"
#include "records.h"
#include "run_mode.h"
#include "startup.h"

namespace frame {

Tally RunTally;

namespace {

const char* const kJournalName = "MORVANE-JOURNAL.jsonl";

std::string gJournalPath;
std::string gRunId;
bool gFellBack = false;
bool gWrote = false;  // this run has written a journal line

// The program's name as the user starts it ("probel").
const std::string& ProgramWord() {
  static std::string word;
  if (!word.empty()) return word;
  std::string self = dos::ProgramHostPath();
  const size_t slash = self.rfind('/');
  if (slash != std::string::npos) self = self.substr(slash + 1);
  word = self;
  return word;
}

// The length of the UTF-8 sequence that starts at i, 0 when the bytes there are not one.
size_t Utf8Length(const std::string& text, size_t i) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k)
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
  // Overlong forms and surrogates are no UTF-8.
  const unsigned char d = length > 1 ? static_cast<unsigned char>(text[i + 1]) : 0;
  if ((length == 2 && c < 0xC2) || (length == 3 && c == 0xE0 && d < 0xA0) ||
      (length == 3 && c == 0xED && d >= 0xA0) || (length == 4 && c == 0xF0 && d < 0x90) ||
      (length == 4 && (c > 0xF4 || (c == 0xF4 && d >= 0x90))))
    return 0;
  return length;
}

bool IsUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const size_t n = Utf8Length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// A JSON string: UTF-8 kept, control characters and '"' '\' escaped, and each byte that is not part
// of a UTF-8 sequence as the character of its value (the exact bytes then follow in a "_hex" field).
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t n = Utf8Length(text, i);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F || n == 0) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
      i += 1;
      continue;
    } else {
      out.append(text, i, n);
      i += n;
      continue;
    }
    ++i;
  }
  return out + "\"";
}

std::string Hex(const std::string& bytes) {
  static const char* const kHex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
  return out;
}

// "name": "text", with the exact bytes beside it when the text is not UTF-8.
std::string TextField(const char* name, const std::string& text) {
  std::string field = std::string(",\"") + name + "\":" + JsonString(text);
  if (!IsUtf8(text)) field += std::string(",\"") + name + "_hex\":\"" + Hex(text) + "\"";
  return field;
}

std::string FixityField(const char* name, const dos::Fixity& fixity) {
  if (!fixity.known) return "";
  return std::string(",\"") + name + "\":{\"size\":" + std::to_string(fixity.size) + ",\"sha256\":\"" +
         fixity.sha256 + "\"}";
}

// The host path of a DOS path, or the DOS path itself when no drive holds it.
std::string HostOf(const std::string& dosPath) {
  const auto host = dos::HostPath(dosPath);
  return host ? *host : std::string();
}

const std::string& RunId() {
  if (gRunId.empty()) gRunId = dos::NewRunId();
  return gRunId;
}

// The journal in the start drive's root: where the lines go when the chosen journal cannot be written.
std::string FallbackPath() {
  if (Run.StartRoot.empty()) return "";
  return HostOf(Run.StartRoot + kJournalName);
}

}  // namespace

std::string JournalPath() {
  if (!gJournalPath.empty()) return gJournalPath;
  std::string named = dos::GetEnv("MORVANE_JOURNAL");
  // A relative name is taken from where the user started the program, not from the mask's directory.
  const bool relative = !named.empty() && named[0] != '/' && named[0] != '\\' && named.find(':') == std::string::npos;
  if (relative && !Run.StartDir.empty())
    named = Run.StartDir + (Run.StartDir.back() == '\\' ? "" : "\\") + named;
  if (!named.empty()) gJournalPath = named[0] == '/' ? named : HostOf(dos::NormalizeSlashes(named));
  else gJournalPath = HostOf(Run.ProgramDir + "\\" + kJournalName);
  return gJournalPath;
}

int ToolCode(uint16_t exitWord) {
  const int how = exitWord >> 8;
  if (how == 0) return exitWord & 0xFF;
  return 128 + (how == 1 ? 2 : (exitWord & 0xFF));
}

std::string JournalLine(const JournalEntry& entry) {
  std::string line = "{\"time\":" + JsonString(dos::IsoTimeNow());
  line += TextField("program", ProgramWord());
  line += TextField("run", RunId());
  line += TextField("host_path", HostOf(entry.archive));
  line += TextField("dos_path", entry.archive);
  line += TextField("action", entry.action);
  if (entry.code >= 0) line += ",\"code\":" + std::to_string(entry.code);
  if (!entry.reason.empty()) line += TextField("reason", entry.reason);
  if (!entry.zip.empty()) {
    line += TextField("zip", entry.zip);
    line += TextField("zip_host_path", HostOf(entry.zip));
  }
  line += FixityField("before", entry.before);
  line += FixityField("after", entry.after);
  return line + "}";
}

void WriteJournal(const JournalEntry& entry) {
  const std::string text = JournalLine(entry) + "\n";
  gWrote = true;
  if (!gFellBack) {
    const std::string path = JournalPath();
    if (!path.empty() && dos::AppendLocked(path, text) == dos::kOk) return;
    const std::string fallback = FallbackPath();
    dos::WriteErrorLine("journal " + (path.empty() ? std::string("(no path)") : path) +
                        " cannot be written: this run's journal lines go to " +
                        (fallback.empty() ? std::string("standard error") : fallback));
    dos::ReportHostFailure();
    gFellBack = true;
    gJournalPath = fallback;
  }
  if (gJournalPath.empty() || dos::AppendLocked(gJournalPath, text) != dos::kOk)
    std::fputs(text.c_str(), stderr);
}

void WriteSummary() {
  const Tally& t = RunTally;
  std::string line = std::to_string(t.selected) + " selected, " + std::to_string(t.handled) + " handled, " +
                     std::to_string(t.logged) + " logged";
  if (t.erased) line += ", " + std::to_string(t.erased) + " erased";
  if (t.deleted) line += ", " + std::to_string(t.deleted) + " deleted";
  if (t.kept) line += ", " + std::to_string(t.kept) + " kept";
  if (DryRun()) line += " (dry run: nothing was run)";
  if (gWrote) line += "; journal: " + JournalPath();
  dos::WriteErrorLine(line);
  const std::string sweepTally = dos::GetEnv("MORVANE_SWEEP_TALLY");
  if (!sweepTally.empty())
    dos::AppendLocked(sweepTally, std::to_string(t.selected) + " " + std::to_string(t.handled) + " " +
                                      std::to_string(t.logged) + " " + std::to_string(t.erased) + " " +
                                      std::to_string(t.deleted) + " " + std::to_string(t.kept) + "\n");
}

}  // namespace frame
