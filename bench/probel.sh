#!/usr/bin/env bash
# PROBEL's cost, run by hand (not by CI):
#   - its time over 2,000 small ZIP files against a plain shell loop running unzip -tqq on each,
#     both measured in this one run (three alternating rounds, the median of each), as a ratio, and
#     the same with a tester that does nothing, which shows PROBEL's own share;
#   - its peak memory at 200 and at 20,000 archives, as /usr/bin/time -v reports it (the largest of
#     PROBEL, the tester and unzip) and as PROBEL's own high-water mark sampled from /proc.
# Usage: bench/probel.sh [BIN_DIR]   (default: build/bin beside this folder)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build/bin}
for tool in probel command pkunzip; do
  [ -x "$bin/$tool" ] || { echo "missing $bin/$tool: build the project first" >&2; exit 1; }
done
for tool in zip unzip; do
  command -v "$tool" > /dev/null || { echo "missing $tool (apt-get install $tool)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (apt-get install time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/probel-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/C/UTIL"
for tool in probel command pkunzip; do cp "$bin/$tool" "$work/C/UTIL/"; done
printf 'a small member\n' > "$work/member.txt"
(cd "$work" && zip -q -X one.zip member.txt)

# make_archives DIR COUNT: COUNT copies of one small sound ZIP file in C:\DIR.
make_archives() {
  mkdir -p "$work/C/$1"
  (cd "$work/C/$1" && seq -f 'Z%05g.ZIP' "$2" | xargs -n 500 sh -c 'tee "$@" < "$0" > /dev/null' "$work/one.zip")
}

# probel_in DIR [WRAPPER...]: PROBEL over C:\DIR\*, its screen thrown away.
probel_in() {
  local dir=$1
  shift
  (cd "$work/C" && MORVANE_DRIVES="C=$work/C" "$@" "$work/C/UTIL/probel" "C:\\$dir\\*" > /dev/null)
}

loop_in() {
  local f
  for f in "$work/C/$1"/*.ZIP; do unzip -tqq "$f" > /dev/null 2>&1 || true; done
}

seconds() { # COMMAND...: wall-clock seconds of the command
  local start end
  start=$(date +%s.%N)
  "$@"
  end=$(date +%s.%N)
  echo "$start $end" | awk '{ printf "%.3f", $2 - $1 }'
}

median3() { printf '%s\n' "$@" | sort -n | sed -n 2p; }

# ---- Time: 2,000 archives ------------------------------------------------------------------------
make_archives T 2000
probel_in T  # warm the caches
loops=() probels=()
for round in 1 2 3; do
  loops+=("$(seconds loop_in T)")
  probels+=("$(seconds probel_in T)")
done
loop=$(median3 "${loops[@]}")
probel=$(median3 "${probels[@]}")
echo "time over 2000 archives: shell loop of unzip -tqq ${loop} s (rounds: ${loops[*]})"
echo "time over 2000 archives: PROBEL ${probel} s (rounds: ${probels[*]})"
echo "$probel $loop" | awk '{ printf "ratio PROBEL / shell loop: %.2f (target at most 1.15)\n", $1 / $2 }'

# The same with a tester that does nothing (/bin/true as PKUNZIP.EXE, and a loop of /bin/true): the
# cost of PROBEL itself, without the tester's.
cp "$work/C/UTIL/pkunzip" "$work/pkunzip.real"
cp /bin/true "$work/C/UTIL/pkunzip"
true_loop() {
  local f
  for f in "$work/C/$1"/*.ZIP; do /bin/true "$f"; done
}
loops=() probels=()
for round in 1 2 3; do
  loops+=("$(seconds true_loop T)")
  probels+=("$(seconds probel_in T)")
done
echo "$(median3 "${probels[@]}") $(median3 "${loops[@]}")" |
  awk '{ printf "with a tester that does nothing: PROBEL %s s, shell loop %s s, ratio %.2f\n", $1, $2, $1 / $2 }'
cp "$work/pkunzip.real" "$work/C/UTIL/pkunzip"
rm -rf "$work/C/T"

# ---- Peak memory: 200 and 20,000 archives --------------------------------------------------------
# own_peak DIR: PROBEL's own VmHWM in kB, sampled from /proc while it runs.
own_peak() {
  local dir=$1 pid key value rest hwm=0
  (cd "$work/C" && MORVANE_DRIVES="C=$work/C" exec "$work/C/UTIL/probel" "C:\\$dir\\*" > /dev/null) &
  pid=$!
  while [ -r "/proc/$pid/status" ]; do
    while read -r key value rest; do
      [ "$key" = "VmHWM:" ] && [ "$value" -gt "$hwm" ] && hwm=$value
    done < "/proc/$pid/status" 2> /dev/null || true
    sleep 0.02
  done
  wait "$pid" || true
  echo "$hwm"
}

declare -A rss own
for count in 200 20000; do
  make_archives "M$count" "$count"
  rss[$count]=$(probel_in "M$count" /usr/bin/time -f '%M' -o "$work/time.txt" && cat "$work/time.txt")
  own[$count]=$(own_peak "M$count")
  echo "peak memory at $count archives: ${rss[$count]} kB (/usr/bin/time), PROBEL's own ${own[$count]} kB"
  rm -rf "$work/C/M$count"
done
echo "${rss[200]} ${rss[20000]}" |
  awk '{ printf "peak memory 20000 / 200 (/usr/bin/time): %.3f (target within 10%%)\n", $2 / $1 }'
echo "${own[200]} ${own[20000]}" |
  awk '{ printf "peak memory 20000 / 200 (PROBEL alone): %.3f (target within 10%%)\n", $2 / $1 }'
