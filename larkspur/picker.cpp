// The directory picker.
#include "picker.h"

#include <algorithm>
#include <vector>

#include "dir_search.h"
#include "drives.h"

namespace picker {
namespace {

constexpr int kNarrowestColumn = 11;  // room for an 8.3 directory name, its "\" and a blank each side
constexpr int kNarrowestInterior = 55;

struct Entry {
  std::string name;  // as the directory holds it
  // The text drawn in the list and compared by the letter search; paths are built from name, so a
  // dropped extension or an added "\" never reaches them.
  std::string shown;
  bool directory;
};

// A directory already ending in "\", such as a root, gets no second one: "C:\" and "A.TXT" give
// "C:\A.TXT".
std::string Join(const std::string& dir, const std::string& name) {
  return (!dir.empty() && dir.back() == '\\') ? dir + name : dir + "\\" + name;
}

// Directories go straight into entries and files are held back, so directories come first, each
// group in search order. An empty result gives kNoMoreFiles, so a kOk listing has at least one
// entry.
dos::IoResult ListDirectory(const std::string& dir, const std::string& mask, uint16_t attr,
                            const Settings& settings, std::vector<Entry>& entries) {
  entries.clear();
  std::vector<Entry> files;
  dos::DirSearch search;
  dos::SearchEntry found;
  // Searches for everything rather than the mask, because the mask must not hide subdirectories;
  // it is applied to files below.
  dos::IoResult result = dos::FindFirst(Join(dir, "*.*"), attr, search, found);
  if (result == dos::kPathNotFound) return result;
  for (; result == dos::kOk; result = dos::FindNext(search, found)) {
    if ((found.attr & dos::kAttrDirectory) != 0) {
      if ((attr & dos::kAttrDirectory) != 0 && found.name != ".")
        entries.push_back({found.name, found.name + "\\", true});
      continue;
    }
    if ((found.attr & (dos::kAttrHidden | dos::kAttrSystem | dos::kAttrVolume)) != 0) continue;
    if (!dos::WildcardMatch(mask, found.name)) continue;
    std::string shown = found.name;
    const size_t dot = shown.rfind('.');
    // Only the last extension goes ("A.TAR.GZ" shows as "A.TAR"), and a name whose only dot comes
    // first stays whole.
    if (!settings.showExtension && dot != std::string::npos && dot > 0) shown.erase(dot);
    files.push_back({found.name, shown, false});
  }
  entries.insert(entries.end(), files.begin(), files.end());
  return entries.empty() ? dos::kNoMoreFiles : dos::kOk;
}

bool BeginsWith(const std::string& name, const std::string& letters) {
  return name.size() >= letters.size() && dos::EqualNoCase(name.substr(0, letters.size()), letters);
}

// One listing of a directory on the screen, until the user enters a directory, chooses or leaves.
enum class Outcome { Chosen, Entered, Left, Failed };

// Needs at least one entry, since indexes are clamped to count - 1 and taken modulo count. Sets
// picked only on Enter, and closes its window before returning on either key.
Outcome RunList(const std::vector<Entry>& entries, const std::string& header, int left, int top,
                int bottom, int maxColumns, const Colours& colours, const Settings& settings,
                size_t& picked) {
  const int count = int(entries.size());
  // The last term keeps the right border on the screen: with left 1 and a width of 80, interior is
  // at most 78 and right at most 80.
  const int interior = std::min(std::max(kNarrowestInterior, int(header.size())), display::Width() - left - 1);
  int longest = 0;
  for (const auto& e : entries) longest = std::max(longest, int(e.shown.size()));
  const int columnWidth = std::min(interior, std::max(kNarrowestColumn, longest + 2));
  const int columns = std::clamp(interior / columnWidth, 1, std::max(1, maxColumns));
  // Rounds up so that a part-filled last row counts: 23 entries in 5 columns need 27 / 5 = 5 rows.
  const int rowsNeeded = (count + columns - 1) / columns;
  const int rows = std::max(1, std::min(rowsNeeded, bottom - top - 1));
  const int right = left + interior + 1;
  if (!display::OpenWindow(left, top, right, top + rows + 1, colours.file, colours.frame, colours.header,
                          header))
    return Outcome::Failed;

  // The selection starts on the first file, or on entry 0 when there are only directories.
  int current = 0;
  for (int i = 0; i < count; ++i)
    if (!entries[i].directory) {
      current = i;
      break;
    }
  int firstRow = 0;
  std::string letters;
  for (;;) {
    const int row = current / columns;
    // Scrolls just enough to keep the selected row in view: with 6 rows, moving to row 8 from
    // firstRow 0 gives 3, showing rows 3 to 8.
    firstRow = std::clamp(firstRow, row - rows + 1, row);
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        const int i = (firstRow + r) * columns + c;
        std::string cell = " " + (i < count ? entries[i].shown : std::string());
        // Padding to the full width overwrites what the cell held before a scroll; cells past the
        // last entry are drawn blank for the same reason.
        cell.resize(size_t(columnWidth), ' ');
        display::Attr attr = colours.file;
        if (i < count && entries[i].directory)
          attr = i == current ? colours.directorySelected : colours.directory;
        else if (i == current)
          attr = colours.fileSelected;
        display::WriteAt(left + 1 + c * columnWidth, top + 1 + r, cell, attr);
      }
    }
    const int key = display::ReadKey();
    // The moves may overshoot either end; the clamp after the switch brings them back, so Down
    // from the last row selects the last entry.
    int moved = current;
    switch (key) {
      case display::kLeft: moved = current - 1; break;
      case display::kRight: moved = current + 1; break;
      case display::kUp: moved = current - columns; break;
      case display::kDown: moved = current + columns; break;
      case display::kPageUp: moved = current - columns * rows; break;
      case display::kPageDown: moved = current + columns * rows; break;
      case display::kHome: moved = 0; break;
      case display::kEnd: moved = count - 1; break;
      case display::kEsc:
        display::CloseWindow();
        return Outcome::Left;
      case display::kEnter:
        display::CloseWindow();
        picked = size_t(current);
        return entries[current].directory ? Outcome::Entered : Outcome::Chosen;
      case display::kBackspace:
        if (!letters.empty()) letters.pop_back();
        // Continues the outer loop, skipping the clearing of letters below; the selection stays
        // put.
        continue;
      default:
        if (settings.letterSearch && key > 32 && key < 256 && int(letters.size()) < settings.searchLength) {
          const std::string wanted = letters + char(key);
          for (int n = 0; n < count; ++n) {
            // Starts at the current entry and wraps round, so a longer prefix keeps the selection
            // while it still matches. If nothing matches, the new letter is dropped and letters
            // stays as it was.
            const int i = (current + n) % count;
            if (BeginsWith(entries[i].shown, wanted)) {
              letters = wanted;
              current = i;
              break;
            }
          }
        }
        continue;
    }
    letters.clear();
    current = std::clamp(moved, 0, count - 1);
  }
}

}  // namespace

// Each pass lists dir and opens a fresh window sized for it. Entering a directory changes only the
// local dir, and a listing that fails there ends the picker with its status.
dos::IoResult PickFile(const std::string& mask, uint16_t attr, int left, int top, int bottom, int columns,
                       const Colours& colours, const Settings& settings, std::string& chosen) {
  chosen.clear();
  std::string dir = dos::CurrentDir();
  for (;;) {
    std::vector<Entry> entries;
    const dos::IoResult listed = ListDirectory(dir, mask, attr, settings, entries);
    if (listed != dos::kOk) return listed;
    const std::string header = " " + dos::UpperCase(Join(dir, mask)) + " ";
    size_t picked = 0;
    switch (RunList(entries, header, left, top, bottom, columns, colours, settings, picked)) {
      case Outcome::Left:
        // chosen is still empty from the clear above, which is how the caller tells leaving from
        // choosing.
        return dos::kOk;
      case Outcome::Failed:
        return dos::kNotEnoughMemory;
      case Outcome::Chosen:
        chosen = Join(dir, entries[picked].name);
        return dos::kOk;
      case Outcome::Entered:
        dir = entries[picked].name == ".." ? dos::DirectoryPart(dir) : Join(dir, entries[picked].name);
        break;
    }
  }
}

}  // namespace picker
