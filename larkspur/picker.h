// The directory picker: a framed list of a directory's subdirectories and the files that match a
// mask, in columns; directories are entered, a file is chosen.
#pragma once

#include <cstdint>
#include <string>

#include "dos_types.h"
#include "screen.h"

namespace picker {

// The six attributes of the picker, in their order.
struct Colours {
  display::Attr file, frame, header, fileSelected, directory, directorySelected;
};

// How the picker behaves.
struct Settings {
  bool letterSearch = true;  // typed letters move to the next name beginning with them
  int searchLength = 16;     // letters kept for the search
  bool showExtension = false;
  bool showDetails = false;  // size, date and time columns (not offered)
};

// Lets the user pick a file matching the mask, starting in the current directory; with the
// directory bit in attr the subdirectories are listed too. Status 0 with the chosen file's full name,
// 0 with an empty name when the user leaves with Esc; 18 when there is nothing to list, 3 when the
// directory cannot be read, 8 when the window cannot be made.
dos::IoResult PickFile(const std::string& mask, uint16_t attr, int left, int top, int bottom, int columns,
                       const Colours& colours, const Settings& settings, std::string& chosen);

}  // namespace picker
