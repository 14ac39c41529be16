// pkunzip's own test of a plain ZIP file: proves an archive sound, or gives up and leaves the verdict
// to unzip. It never calls an archive damaged.
#pragma once

namespace pkunzip {

// True only when the archive open on fd is proven sound: a directory exactly as written by a plain
// archiver (no bytes in front, members back to back, one part), every member stored or deflated and
// not encrypted, each local header agreeing with its central record (names byte for byte, no Unicode Path
// extra field), and every member's data giving
// its size and CRC-32. False for anything else, sound or not.
bool ProvenSound(int fd);

}  // namespace pkunzip
