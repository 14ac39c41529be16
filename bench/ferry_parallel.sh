#!/bin/sh
# FERRY over a collection of ARC files of about 230 KB each: serial, with MORVANE_JOBS, and a
# parallel(1) loop of nomarch and zip -9 per archive for scale. Run by hand (not in CI):
#   bench/ferry_parallel.sh [BUILD_DIR] [COUNT] [JOBS]   (defaults: build, 200, 16)
# Prints the wall time of each and how many archives each left unconverted.
set -eu

build=${1:-$(dirname "$0")/../build}
count=${2:-200}
jobs=${3:-16}
bin=$(cd "$build/bin" && pwd)
for tool in arc nomarch zip parallel bc; do
  command -v "$tool" >/dev/null || { echo "ferry_parallel.sh: $tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/ferry-parallel-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/C/BIN" "$work/C/WORK" "$work/make" "$work/golden"
for program in ferry command pkzip pkunpak; do cp "$bin/$program" "$work/C/BIN/"; done
if [ -e "$bin/pkzip-libzip" ]; then cp "$bin/pkzip-libzip" "$work/C/BIN/"; fi

# Each archive: 200 KB of text that compresses (arc packs it) and 30 KB of random bytes it stores.
i=0
while [ "$i" -lt "$count" ]; do
  name=$(printf 'A%04d.ARC' "$i")
  seq "$((i * 1000))" "$((i * 1000 + 30000))" | head -c 200000 > "$work/make/text.txt"
  head -c 30000 /dev/urandom > "$work/make/data.bin"
  (cd "$work/make" && arc a "$name" text.txt data.bin </dev/null >/dev/null 2>&1)
  mv "$work/make/$name" "$work/golden/$name"
  i=$((i + 1))
done

now() { date +%s.%N; }
fresh() { rm -rf "$work/C/IN"; cp -a "$work/golden" "$work/C/IN"; }

run_ferry() {
  fresh
  start=$(now)
  (cd "$work/C/WORK" && MORVANE_JOBS=$1 MORVANE_DRIVES="C=$work/C" "$work/C/BIN/ferry" 'C:\IN\*' >/dev/null 2>&1)
  echo "$(now) - $start" | bc -l
}
serial=$(run_ferry 1)
serial_left=$(find "$work/C/IN" -name '*.ARC' | wc -l)
par=$(run_ferry "$jobs")
par_left=$(find "$work/C/IN" -name '*.ARC' | wc -l)

# The loop: nomarch into a directory of its own, zip -9 its files flat, the archive's date kept.
fresh
cat > "$work/one.sh" <<'ONE'
#!/bin/sh
out="$1.out"; mkdir "$out" && (cd "$out" && nomarch "$1" >/dev/null 2>&1) &&
  (cd "$out" && zip -q -9 -j "${1%.ARC}.zip" ./*) && touch -r "$1" "${1%.ARC}.zip" && rm -rf "$out" "$1"
ONE
chmod +x "$work/one.sh"
start=$(now)
ls "$work/C/IN"/*.ARC | parallel -j"$jobs" "$work/one.sh" {}
loop=$(echo "$(now) - $start" | bc -l)

printf 'archives:                  %d of about 230 KB\n' "$count"
printf 'FERRY serial:              %.2f s (%d left)\n' "$serial" "$serial_left"
printf 'FERRY MORVANE_JOBS=%-3s     %.2f s (%d left)\n' "$jobs:" "$par" "$par_left"
printf 'parallel -j%s nomarch+zip: %.2f s\n' "$jobs" "$loop"
