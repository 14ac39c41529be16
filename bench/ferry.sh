#!/usr/bin/env bash
# FERRY's cost, run by hand (not in CI). Every figure comes from this one run, each ratio with its
# target:
#   - FERRY per small ARC archive against a plain shell loop of unar and zip per archive (a run's
#     fixed cost, taken from FERRY over one archive, left out);
#   - FERRY over the small archives against a serial loop of nomarch and zip -9, and with
#     MORVANE_JOBS=16 against GNU parallel -j16 running the same per archive;
#   - sweep ferry '*' over 50 empty folders;
#   - FERRY on one ARC archive of 100 MiB of text against nomarch and zip -9, with both ZIPs' sizes.
# Usage: bench/ferry.sh [BUILD_DIR] [COUNT]   (COUNT=200 small archives; JOBS=16, FOLDERS=50, BIG_MIB=100)
set -euo pipefail

build=${1:-$(cd "$(dirname "$0")/.." && pwd)/build}
count=${2:-200}
jobs=${JOBS:-16}
big_mib=${BIG_MIB:-100}
folders=${FOLDERS:-50}
bin=$(cd "$build/bin" && pwd)
for program in ferry sweep command pkzip pkzip-libzip pkunpak; do
  [[ -x $bin/$program ]] || { echo "ferry.sh: missing $bin/$program: build the project first" >&2; exit 1; }
done
missing=0
for tool in arc:arc unar:unar nomarch:nomarch zip:zip unzip:unzip parallel:parallel bc:bc; do
  command -v "${tool%%:*}" >/dev/null ||
    { echo "ferry.sh: ${tool%%:*} is not installed (apt-get install ${tool#*:})" >&2; missing=1; }
done
if command -v parallel >/dev/null && ! parallel --version 2>/dev/null | grep -q 'GNU parallel'; then
  echo "ferry.sh: the parallel on PATH is not GNU parallel (apt-get install parallel)" >&2
  missing=1
fi
[[ $missing == 0 ]] || exit 1

work=$(mktemp -d "${TMPDIR:-/tmp}/ferry-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/C/BIN" "$work/C/WORK" "$work/seed" "$work/make"
for program in ferry sweep command pkzip pkzip-libzip pkunpak; do cp "$bin/$program" "$work/C/BIN/"; done

# The archives: each of a small binary member and a short text, made by Debian's arc (which then
# stores or packs them; unar cannot read the crunched members it makes of longer texts).
for ((i = 0; i < count; i++)); do
  name=$(printf 'A%04d.ARC' "$i")
  head -c 2000 /dev/urandom >"$work/make/data.bin"
  printf 'archive %d\r\nsecond line\r\n' "$i" >"$work/make/note.txt"
  (cd "$work/make" && arc a "$name" data.bin note.txt </dev/null >/dev/null 2>&1)
  mv "$work/make/$name" "$work/seed/$name"
done

# One archive's conversion as a shell does it: nomarch into a fresh folder, zip -9 of its files
# flat, the archive's date on the ZIP, the archive erased.
cat >"$work/convert.sh" <<'EOF'
#!/bin/sh
set -e
archive=$1
out=$archive.d
mkdir "$out"
(cd "$out" && nomarch "$archive" >/dev/null)
(cd "$out" && zip -q -9 -j "${archive%.*}.ZIP" ./*)
touch -r "$archive" "${archive%.*}.ZIP"
rm -rf "$out" "$archive"
EOF
chmod +x "$work/convert.sh"

now() { date +%s.%N; }
since() { echo "$(now) - $1" | bc -l; }

# fresh DIR [N]: C:\DIR holding the first N (all) of the small archives.
fresh() {
  rm -rf "${work:?}/C/$1"
  mkdir -p "$work/C/$1"
  find "$work/seed" -name '*.ARC' | sort | head -n "${2:-$count}" | xargs cp -t "$work/C/$1"
}

# ferry_in DIR [ENV...]: FERRY over C:\DIR\*, its screen thrown away.
ferry_in() {
  local dir=$1
  shift
  (cd "$work/C/WORK" && env MORVANE_DRIVES="C=$work/C" "$@" "$work/C/BIN/ferry" "C:\\$dir\\*" >/dev/null 2>&1)
}

# left DIR: the ARC archives still in C:\DIR.
left() { find "$work/C/$1" -name '*.ARC' | wc -l; }

# ratio_line WHAT A B TARGET: "WHAT: ratio A/B (target at most TARGET: met|missed)".
ratio_line() {
  echo "$2 $3" | awk -v what="$1" -v t="$4" \
    '{ r = $1 / $2; printf "%s: ratio %.2f (target at most %s: %s)\n", what, r, t, (r <= t) ? "met" : "missed" }'
}

# ---- Small archives ------------------------------------------------------------------------------
fresh ONE 1
start=$(now); ferry_in ONE; ferry_fixed=$(since "$start")

fresh IN
start=$(now); ferry_in IN; ferry_serial=$(since "$start")
left_serial=$(left IN)

fresh IN
start=$(now); ferry_in IN MORVANE_JOBS="$jobs"; ferry_jobs=$(since "$start")
left_jobs=$(left IN)

# The first shell loop: unar into a fresh directory (nomarch where unar cannot read arc's crunched
# members), zip its files flat, the archive's date on the ZIP.
fresh LOOP
fallbacks=0
start=$(now)
for archive in "$work"/C/LOOP/*.ARC; do
  out="$work/C/LOOP/out"
  mkdir "$out"
  unar -q -D -o "$out" "$archive" >/dev/null 2>&1 ||
    { fallbacks=$((fallbacks + 1)); rm -rf "$out"; mkdir "$out"; (cd "$out" && nomarch "$archive" >/dev/null 2>&1); }
  (cd "$out" && zip -q -j "${archive%.ARC}.zip" ./*)
  touch -r "$archive" "${archive%.ARC}.zip"
  rm -rf "$out" "$archive"
done
loop_unar=$(since "$start")

fresh LOOP
start=$(now)
for archive in "$work"/C/LOOP/*.ARC; do "$work/convert.sh" "$archive"; done
loop_serial=$(since "$start")
[[ $(left LOOP) == 0 ]] || { echo "ferry.sh: the serial loop of nomarch and zip -9 left archives" >&2; exit 1; }

fresh LOOP
start=$(now)
find "$work/C/LOOP" -name '*.ARC' | parallel -j"$jobs" "$work/convert.sh" {}
loop_parallel=$(since "$start")
[[ $(left LOOP) == 0 ]] || { echo "ferry.sh: parallel -j$jobs of nomarch and zip -9 left archives" >&2; exit 1; }

ferry_per=$(echo "($ferry_serial - $ferry_fixed) / ($count - 1)" | bc -l)
loop_per=$(echo "$loop_unar / $count" | bc -l)
printf 'small archives: %d (FERRY left %d unconverted serially, %d with MORVANE_JOBS=%s)\n' \
  "$count" "$left_serial" "$left_jobs" "$jobs"
printf 'FERRY over one archive (the fixed cost of a run): %.3f s\n' "$ferry_fixed"
printf 'FERRY: %.3f s serially, %.3f s with MORVANE_JOBS=%s\n' "$ferry_serial" "$ferry_jobs" "$jobs"
printf 'loop of unar and zip: %.3f s (nomarch after a failed unar: %d)\n' "$loop_unar" "$fallbacks"
printf 'loop of nomarch and zip -9: %.3f s serially, %.3f s under parallel -j%s\n' \
  "$loop_serial" "$loop_parallel" "$jobs"
printf 'per archive: FERRY %.2f ms (fixed cost left out), loop of unar and zip %.2f ms\n' \
  "$(echo "$ferry_per * 1000" | bc -l)" "$(echo "$loop_per * 1000" | bc -l)"
ratio_line "FERRY per archive / loop of unar and zip" "$ferry_per" "$loop_per" 0.5
ratio_line "FERRY serial / serial loop of nomarch and zip -9, $count archives" "$ferry_serial" "$loop_serial" 1.0
ratio_line "FERRY MORVANE_JOBS=$jobs / parallel -j$jobs of nomarch and zip -9, $count archives" \
  "$ferry_jobs" "$loop_parallel" 2.0
rm -rf "$work/C/ONE" "$work/C/IN" "$work/C/LOOP"

# ---- sweep over empty folders --------------------------------------------------------------------
mkdir -p "$work/C/TREE"
for ((i = 1; i <= folders; i++)); do mkdir "$work/C/TREE/$(printf 'D%02d' "$i")"; done
start=$(now)
(cd "$work/C/TREE" && MORVANE_DRIVES="C=$work/C" "$work/C/BIN/sweep" ferry '*' >/dev/null 2>&1)
sweep_total=$(since "$start")
echo "$sweep_total" | awk -v n="$folders" \
  '{ printf "sweep ferry * over %d empty folders (and their empty parent): %.3f s (target under 5 s: %s)\n", n, $1, ($1 < 5) ? "met" : "missed" }'
rm -rf "$work/C/TREE"

# ---- One archive of 100 MiB of text --------------------------------------------------------------
# The text: the licence texts, then the man pages and the compressed documents decompressed, kept to
# printable ASCII and line ends; on a machine with less than that much, what there is, repeated.
big_bytes=$((big_mib * 1024 * 1024))
mkdir -p "$work/big"
{
  cat /usr/share/common-licenses/* 2>/dev/null || true
  find /usr/share/man /usr/share/doc -type f -name '*.gz' -print0 2>/dev/null | sort -z | xargs -0 -r zcat -f 2>/dev/null || true
} | LC_ALL=C tr -cd '\t\n\r\040-\176' | head -c "$big_bytes" >"$work/big/corpus.txt" || true
corpus=$(stat -c %s "$work/big/corpus.txt")
[[ $corpus -gt 0 ]] || { echo "ferry.sh: no text found on this machine for the large archive" >&2; exit 1; }
cp "$work/big/corpus.txt" "$work/big/big.txt"
while [[ $(stat -c %s "$work/big/big.txt") -lt $big_bytes ]]; do cat "$work/big/corpus.txt" >>"$work/big/big.txt"; done
truncate -s "$big_bytes" "$work/big/big.txt"
rm "$work/big/corpus.txt"
(cd "$work/big" && arc a BIG.ARC big.txt </dev/null >/dev/null 2>&1)
method=$(cd "$work/big" && arc v BIG.ARC 2>/dev/null | awk '$1 == "big.txt" { print $3 }')
mkdir -p "$work/C/BIG" "$work/C/BIGLOOP"
cp "$work/big/BIG.ARC" "$work/C/BIG/"
cp "$work/big/BIG.ARC" "$work/C/BIGLOOP/"
start=$(now); ferry_in BIG; ferry_big=$(since "$start")
start=$(now); "$work/convert.sh" "$work/C/BIGLOOP/BIG.ARC"; loop_big=$(since "$start")
# Both ZIPs must hold the text as it went in: this also shows nomarch reads arc's large member.
ferry_zip=$(find "$work/C/BIG" -iname 'BIG.ZIP')
loop_zip=$work/C/BIGLOOP/BIG.ZIP
for zipfile in "$ferry_zip" "$loop_zip"; do
  if [[ ! -f $zipfile ]] || ! unzip -p "$zipfile" | cmp -s - "$work/big/big.txt"; then
    echo "ferry.sh: ${zipfile:-the ZIP of FERRY} does not hold the text of BIG.ARC" >&2
    exit 1
  fi
done
printf 'one ARC of %d MiB of text (%d bytes of distinct text, stored by arc as %s): %d bytes\n' \
  "$big_mib" "$corpus" "$method" "$(stat -c %s "$work/big/BIG.ARC")"
printf 'FERRY %.3f s, ZIP of %d bytes; nomarch and zip -9 %.3f s, ZIP of %d bytes\n' \
  "$ferry_big" "$(stat -c %s "$ferry_zip")" "$loop_big" "$(stat -c %s "$loop_zip")"
ratio_line "FERRY / nomarch and zip -9, one ARC of $big_mib MiB of text" "$ferry_big" "$loop_big" 1.0
