// The extraction record: the file "<parent of the current directory>/<its name>.rec" that a caller
// makes (empty) to ask for the list of what an extraction moved into the current directory. Its
// format is in extract.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace extract {

// One entry moved into the current directory, as the record names it.
struct RecordLine {
  char kind = 'F';  // 'F', 'D' or 'L'
  uint32_t crc = 0;
  uint64_t size = 0;
  std::string name;  // the path; a folder's ends with "/"
};

// The record's text: version 1 (no kinds, no tail) for flat files without a tail, else version 2.
std::string RecordText(const std::vector<RecordLine>& lines, bool version2, uint64_t tail);
// Writes the text whole into the record when it was asked for (a regular file; a link is never
// followed); 0 when done or not asked for, else the errno of the failure, the record then left empty.
// `path` is the record's host path.
int WriteRecordText(const std::string& text, std::string& path);
// Empties the record when there is one.
void ClearRecord();

}  // namespace extract
