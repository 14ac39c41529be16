// The archivers' command lines. Each is the DOS line, blank for blank; every name and word goes
// through dos::QuoteArg, so a name can never add a redirection, an argument or a command.
#include "archivers.h"

#include "process.h"

namespace archivers {

using dos::QuoteArg;

// A word of a COPY line. COPY also splits at "+" and takes a word beginning with "/" as a switch;
// no DOS name holds "+" or begins with "/", but a host name can, so such a word is quoted as well.
static std::string CopyWord(const std::string& word) {
  const std::string quoted = QuoteArg(word);
  if (quoted != word) return quoted;
  if (word.find('+') != std::string::npos || (!word.empty() && word[0] == '/'))
    return "\"" + word + "\"";
  return word;
}

// The COPY destination for a directory. A drive alone ("C:", the program directory in a root) names
// that drive's current directory, so its root is written out.
static std::string DirectoryTarget(const std::string& dir) {
  if (!dir.empty() && dir.back() == ':') return dir + "\\";
  return dir;
}

std::string PkzipAddLine(const std::string& pkzipPath, const std::string& zipOption,
                         const std::string& zipName, const std::string& workDirName) {
  return QuoteArg(pkzipPath) + " -a -p- -r- " + QuoteArg(zipOption) + " " + QuoteArg(zipName) + " " +
         QuoteArg("\\" + workDirName + "\\*.*");
}

std::string PkzipAddTreeLine(const std::string& pkzipPath, const std::string& zipOption,
                             const std::string& zipName, const std::string& workDirName) {
  return QuoteArg(pkzipPath) + " -a -p -r " + QuoteArg(zipOption) + " " + QuoteArg(zipName) + " " +
         QuoteArg("\\" + workDirName + "\\*.*");
}

std::string MemberWord(const std::string& word) { return QuoteArg(word); }

std::string PkzipDeleteLine(const std::string& pkzipPath, const std::string& archive,
                            const std::string& memberList) {
  return QuoteArg(pkzipPath) + " -d " + QuoteArg(archive) + " " + memberList;
}

std::string PkzipCommentLine(const std::string& pkzipPath, const std::string& archive,
                             const std::string& commentFile) {
  return QuoteArg(pkzipPath) + " -z -q- " + QuoteArg(archive) + " < " + QuoteArg(commentFile);
}

std::string PkzipListLine(const std::string& pkzipPath, const std::string& archive,
                          const std::string& listFile) {
  return QuoteArg(pkzipPath) + " -v " + QuoteArg(archive) + " > " + QuoteArg(listFile);
}

std::string TesterLine(const std::string& testerPath, const std::string& archive) {
  return QuoteArg(testerPath) + " -T " + QuoteArg(archive);
}

std::string PkunpakLine(const std::string& path, const std::string& archive) {
  return QuoteArg(path) + " -r " + QuoteArg(archive) + " *.* ";
}

std::string LharcLine(const std::string& path, const std::string& archive) {
  return QuoteArg(path) + " e /c /m " + QuoteArg(archive) + " *.*";
}

std::string PakLine(const std::string& path, const std::string& archive) {
  return QuoteArg(path) + " e /WA " + QuoteArg(archive) + " *.* ";
}

std::string ZooLine(const std::string& path, const std::string& archive) {
  return QuoteArg(path) + " eO " + QuoteArg(archive) + " *.* ";
}

std::string DwcLine(const std::string& path, const std::string& archive) {
  return QuoteArg(path) + " ew " + QuoteArg(archive);
}

std::string LayoutLine(const std::string& path, const std::string& archive) {
  return QuoteArg(path) + " --layout " + QuoteArg(archive);
}

std::string MergeLogLine(const std::string& comSpec, const std::string& programDir,
                         const std::string& startRoot) {
  return QuoteArg(comSpec) + " /C COPY " + CopyWord(programDir + "\\pkerrors.log") + "+" +
         CopyWord(startRoot + "pkerrors.log") + " " + CopyWord(DirectoryTarget(programDir)) +
         " > nul /B";
}

std::string CopyCommentLine(const std::string& comSpec, const std::string& source) {
  return QuoteArg(comSpec) + " /C COPY " + CopyWord(source) + " \\comment.$$$ > nul /B";
}

}  // namespace archivers
