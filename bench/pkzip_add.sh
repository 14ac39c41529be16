#!/bin/sh
# pkzip -a -ex on one 100 MiB text file and one 100 MiB binary file: deflated whole by libdeflate (the
# usual form up to the bound), by zlib's stream at level 9 (the form above the bound, reached here
# through MORVANE_PKZIP_WHOLE_BOUND=0), and Info-ZIP's zip -9 on the same file.
# Run by hand (not in CI): bench/pkzip_add.sh [BUILD_DIR] [MIB]
# Prints the time, peak memory and ZIP size of each, and libdeflate's against zip -9 (targets: time
# ratio at most 1, size ratio at most 1). Every ZIP is tested with unzip -t.
set -eu

build=${1:-$(dirname "$0")/../build}
mib=${2:-100}
bin=$(cd "$build/bin" && pwd)
for tool in zip unzip bc python3; do
  command -v "$tool" >/dev/null || { echo "pkzip_add.sh: $tool is not installed" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "pkzip_add.sh: /usr/bin/time is not installed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/pkzip-add-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/C/BIN" "$work/C/WORK" "$work/C/OUT"
cp "$bin/pkzip" "$work/C/BIN/"

# The text: the licences, the packages' copyright files and the decompressed man pages, in a shuffled
# order with a numbered line before each, repeated to size. The binary: the executables of /usr/bin
# one after another.
python3 - "$work" "$mib" <<'EOF'
import glob, gzip, os, random, sys
work, size = sys.argv[1], int(sys.argv[2]) << 20
random.seed(1)
parts = []
for pattern, opener in (("/usr/share/common-licenses/*", open), ("/usr/share/doc/*/copyright", open),
                        ("/usr/share/man/man*/*.gz", gzip.open)):
    for path in sorted(glob.glob(pattern)):
        try:
            with opener(path, "rb") as f:
                parts.append(f.read())
        except OSError:
            pass
text, n = bytearray(), 0
while len(text) < size:
    random.shuffle(parts)
    for part in parts:
        text += b"=== part %d ===\n" % n + part
        n += 1
        if len(text) >= size:
            break
binary = bytearray()
for path in sorted(glob.glob("/usr/bin/*")):
    if os.path.isfile(path) and not os.path.islink(path):
        with open(path, "rb") as f:
            binary += f.read()
    if len(binary) >= size:
        break
with open(work + "/TEXT.DAT", "wb") as f:
    f.write(text[:size])
with open(work + "/BINARY.DAT", "wb") as f:
    f.write(binary[:size])
EOF

# run LABEL OUTPUT COMMAND...: times the command, tests the ZIP it made, prints one line; sets the
# variables secs and bytes.
run() {
  label=$1 out=$2
  shift 2
  rm -f "$out"
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>&1
  secs=$(cut -d' ' -f1 "$work/time")
  kib=$(cut -d' ' -f2 "$work/time")
  bytes=$(stat -c %s "$out")
  unzip -tqq "$out" >/dev/null 2>&1 || { echo "pkzip_add.sh: $out fails unzip -t" >&2; exit 1; }
  printf '  %-28s %7.2f s  %8d KiB peak  %11d bytes\n' "$label" "$secs" "$kib" "$bytes"
}

for kind in TEXT BINARY; do
  rm -f "$work/C/WORK/"*
  cp "$work/$kind.DAT" "$work/C/WORK/$kind.DAT"
  echo "$kind ($mib MiB):"
  run "pkzip -a -ex, libdeflate" "$work/C/OUT/A.ZIP" \
    env MORVANE_DRIVES="C=$work/C" "$work/C/BIN/pkzip" -a -p- -r- -ex 'C:\OUT\A.ZIP' 'C:\WORK\*.*'
  fast_secs=$secs fast_bytes=$bytes
  run "pkzip -a -ex, zlib stream" "$work/C/OUT/B.ZIP" \
    env MORVANE_DRIVES="C=$work/C" MORVANE_PKZIP_WHOLE_BOUND=0 "$work/C/BIN/pkzip" -a -p- -r- -ex 'C:\OUT\B.ZIP' 'C:\WORK\*.*'
  run "zip -9" "$work/C/OUT/C.ZIP" zip -9 -q -j "$work/C/OUT/C.ZIP" "$work/C/WORK/$kind.DAT"
  printf '  libdeflate / zip -9:          time %.2f, size %.4f (targets at most 1)\n' \
    "$(echo "$fast_secs / $secs" | bc -l)" "$(echo "$fast_bytes / $bytes" | bc -l)"
done
