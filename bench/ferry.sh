#!/bin/sh
# FERRY over many small ARC files against a plain shell loop that runs unar and zip per archive.
# Run by hand (not in CI): bench/ferry.sh [BUILD_DIR] [COUNT]
# Prints the time per archive of each and the ratio (FERRY makes no fixed waits).
set -eu

build=${1:-$(dirname "$0")/../build}
count=${2:-200}
bin=$(cd "$build/bin" && pwd)
for tool in arc unar nomarch zip bc; do
  command -v "$tool" >/dev/null || { echo "ferry.sh: $tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/ferry-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/C/BIN" "$work/C/IN" "$work/C/WORK" "$work/loop" "$work/make"
for program in ferry command pkzip pkunpak; do cp "$bin/$program" "$work/C/BIN/"; done
# A stand-in made of two programs needs its partner beside it.
if [ -e "$bin/pkzip-libzip" ]; then cp "$bin/pkzip-libzip" "$work/C/BIN/"; fi

# The archives: each of a small binary member and a short text, made by Debian's arc (which then
# stores or packs them; unar cannot read the crunched members it makes of longer texts).
i=0
while [ "$i" -lt "$count" ]; do
  name=$(printf 'A%04d.ARC' "$i")
  head -c 2000 /dev/urandom > "$work/make/data.bin"
  printf 'archive %d\r\nsecond line\r\n' "$i" > "$work/make/note.txt"
  (cd "$work/make" && arc a "$name" data.bin note.txt </dev/null >/dev/null 2>&1)
  cp "$work/make/$name" "$work/loop/$name"
  mv "$work/make/$name" "$work/C/IN/$name"
  i=$((i + 1))
done

now() { date +%s.%N; }

# FERRY: one run over all of them.
start=$(now)
(cd "$work/C/WORK" && MORVANE_DRIVES="C=$work/C" "$work/C/BIN/ferry" 'C:\IN\*' >/dev/null 2>&1)
ferry_total=$(echo "$(now) - $start" | bc -l)
left=$(find "$work/C/IN" -name '*.ARC' | wc -l)

# The shell loop: unar into a fresh directory (nomarch where unar cannot read arc's crunched
# members), zip its files flat, the archive's date on the ZIP.
fallbacks=0
start=$(now)
for archive in "$work"/loop/*.ARC; do
  out="$work/loop/out"
  mkdir "$out"
  unar -q -D -o "$out" "$archive" >/dev/null 2>&1 ||
    { fallbacks=$((fallbacks + 1)); rm -rf "$out"; mkdir "$out"; (cd "$out" && nomarch "$archive" >/dev/null 2>&1); }
  (cd "$out" && zip -q -j "${archive%.ARC}.zip" ./*)
  touch -r "$archive" "${archive%.ARC}.zip"
  rm -rf "$out" "$archive"
done
loop_total=$(echo "$(now) - $start" | bc -l)

ferry_per=$(echo "$ferry_total / $count" | bc -l)
loop_per=$(echo "$loop_total / $count" | bc -l)
printf 'archives:                 %d (FERRY left %d unconverted)\n' "$count" "$left"
printf 'FERRY total:              %.3f s\n' "$ferry_total"
printf 'FERRY per archive:        %.2f ms\n' "$(echo "$ferry_per * 1000" | bc -l)"
printf 'shell loop total:         %.3f s (nomarch after a failed unar: %d)\n' "$loop_total" "$fallbacks"
printf 'shell loop per archive:   %.2f ms\n' "$(echo "$loop_per * 1000" | bc -l)"
printf 'ratio per archive:        %.2f (target at most 0.5)\n' "$(echo "$ferry_per / $loop_per" | bc -l)"
