// The command lines of the outside archivers and of the command processor's COPY. Every name and word
// goes through dos::QuoteArg, so each line is exactly the DOS one for every name DOS could hold.
#pragma once

#include <string>
#include <vector>

namespace archivers {

// pkzip -a -p- -r- OPTION ZIP \WORKDIR\*.*  (FERRY; through the command processor)
std::string PkzipAddLine(const std::string& pkzipPath, const std::string& zipOption,
                         const std::string& zipName, const std::string& workDirName);
// pkzip -a -p -r OPTION ZIP \WORKDIR\*.*  (FERRY, for a tree of folders or links: paths kept, recursing)
std::string PkzipAddTreeLine(const std::string& pkzipPath, const std::string& zipOption,
                             const std::string& zipName, const std::string& workDirName);
// One member word as it stands in a member list (quoted when it must be).
std::string MemberWord(const std::string& word);
// pkzip -d ARCHIVE + " " + memberList  (PRUNEL; memberList is "  W1 W2", built with MemberWord)
std::string PkzipDeleteLine(const std::string& pkzipPath, const std::string& archive,
                            const std::string& memberList);
// pkzip -z -q- ARCHIVE < COMMENTFILE  (TAGSMITH \comment.$$$, LARKSPUR \comment2.$$$; command processor)
std::string PkzipCommentLine(const std::string& pkzipPath, const std::string& archive,
                             const std::string& commentFile);
// pkzip -v ARCHIVE > LISTFILE  (LARKSPUR \comment4.$$$; command processor)
std::string PkzipListLine(const std::string& pkzipPath, const std::string& archive,
                          const std::string& listFile);
// pkunzip -T ARCHIVE  (PROBEL; direct)
std::string TesterLine(const std::string& testerPath, const std::string& archive);
// pkunpak -r ARCHIVE *.*   (ARC; direct, trailing blank)
std::string PkunpakLine(const std::string& path, const std::string& archive);
// lharc e /c /m ARCHIVE *.*  (LZH; direct)
std::string LharcLine(const std::string& path, const std::string& archive);
// pak e /WA ARCHIVE *.*   (PAK; direct, trailing blank)
std::string PakLine(const std::string& path, const std::string& archive);
// zoo eO ARCHIVE *.*   (ZOO; direct, trailing blank)
std::string ZooLine(const std::string& path, const std::string& archive);
// dwc ew ARCHIVE  (DWC; direct)
std::string DwcLine(const std::string& path, const std::string& archive);
// EXTRACTOR --layout ARCHIVE  (FERRY's dry run; direct): reads headers only, writes nothing; exit 0
// when every member is a flat regular file, 20 when folders or links would be kept
std::string LayoutLine(const std::string& path, const std::string& archive);
// COMSPEC /C COPY PROGRAMDIR\pkerrors.log+STARTROOTpkerrors.log PROGRAMDIR > nul /B  (log merge)
std::string MergeLogLine(const std::string& comSpec, const std::string& programDir,
                         const std::string& startRoot);
// COMSPEC /C COPY SOURCE \comment.$$$ > nul /B  (TAGSMITH's comment copy)
std::string CopyCommentLine(const std::string& comSpec, const std::string& source);

}  // namespace archivers
