#!/usr/bin/env bash
# PROBEL's cost, run by hand (not by CI). Every figure is printed with its target:
#   - its time over 2,000 small ZIP files against a plain shell loop running unzip -tqq on each, both
#     measured in this one run (three alternating rounds, the median of each), as a ratio; the same
#     with MORVANE_JOBS=16 against the same serial loop and against xargs -P16 running unzip -tqq;
#     and with a tester that does nothing, which shows PROBEL's own share;
#   - its time over 20 ZIP files of 50 MB against the loop;
#   - PROBEL's own peak memory (VmHWM and RssAnon sampled from /proc) at 200, 2,000 and 20,000
#     archives, serial and with MORVANE_JOBS=16;
#   - the peak memory its selection takes per name: a dry run (MORVANE_DRY_RUN=1) over 200,000 empty
#     ZIP files against one over 1,000, the difference of their VmHWM (from /usr/bin/time -v) divided
#     by the difference of the names.
# Usage: bench/probel.sh [BIN_DIR]   (default: build/bin beside this folder; JOBS=16, BIG_MB=50)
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
jobs=${JOBS:-16}
big_mb=${BIG_MB:-50}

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

# ratio_line WHAT A B TARGET: "WHAT: ratio A/B (target at most TARGET: met|missed)".
ratio_line() {
  echo "$2 $3" | awk -v what="$1" -v t="$4" \
    '{ r = $1 / $2; printf "%s: ratio %.2f (target at most %s: %s)\n", what, r, t, (r <= t) ? "met" : "missed" }'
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

# xargs_in DIR: unzip -tqq on each ZIP of C:\DIR, up to $jobs at once.
xargs_in() {
  find "$work/C/$1" -name '*.ZIP' -print0 | xargs -0 -n 1 -P "$jobs" unzip -tqq > /dev/null 2>&1 || true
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
loops=() probels=() parallels=() xargses=()
for round in 1 2 3; do
  loops+=("$(seconds loop_in T)")
  probels+=("$(seconds probel_in T)")
  parallels+=("$(seconds probel_in T env MORVANE_JOBS="$jobs")")
  xargses+=("$(seconds xargs_in T)")
done
loop=$(median3 "${loops[@]}")
probel=$(median3 "${probels[@]}")
parallel=$(median3 "${parallels[@]}")
xargs_p=$(median3 "${xargses[@]}")
echo "time over 2000 archives: shell loop of unzip -tqq ${loop} s (rounds: ${loops[*]})"
echo "time over 2000 archives: xargs -P$jobs of unzip -tqq ${xargs_p} s (rounds: ${xargses[*]})"
echo "time over 2000 archives: PROBEL ${probel} s (rounds: ${probels[*]})"
echo "time over 2000 archives: PROBEL with MORVANE_JOBS=$jobs ${parallel} s (rounds: ${parallels[*]})"
ratio_line "PROBEL / shell loop, 2000 small ZIPs" "$probel" "$loop" 0.5
ratio_line "PROBEL MORVANE_JOBS=$jobs / serial shell loop, 2000 small ZIPs" "$parallel" "$loop" 0.1
ratio_line "PROBEL MORVANE_JOBS=$jobs / xargs -P$jobs of unzip -tqq, 2000 small ZIPs" "$parallel" "$xargs_p" 0.5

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
  awk '{ printf "with a tester that does nothing: PROBEL %s s, shell loop %s s, ratio %.2f (no target)\n", $1, $2, $1 / $2 }'
cp "$work/pkunzip.real" "$work/C/UTIL/pkunzip"
rm -rf "$work/C/T"

# ---- Time: 20 archives of 50 MB -----------------------------------------------------------------
# One ZIP of a 50 MB member that deflates a little (random text lines), copied 20 times.
mkdir -p "$work/big"
head -c $((big_mb * 1024 * 1024 * 3 / 4)) /dev/urandom | base64 -w 76 > "$work/big/big.txt"
truncate -s $((big_mb * 1024 * 1024)) "$work/big/big.txt"
(cd "$work/big" && zip -q -X -1 ../big.zip big.txt)
rm -rf "$work/big"
mkdir -p "$work/C/B"
for i in $(seq -w 1 20); do cp "$work/big.zip" "$work/C/B/BIG$i.ZIP"; done
probel_in B  # warm the caches
loops=() probels=()
for round in 1 2 3; do
  loops+=("$(seconds loop_in B)")
  probels+=("$(seconds probel_in B)")
done
echo "time over 20 archives of $big_mb MB: shell loop $(median3 "${loops[@]}") s, PROBEL $(median3 "${probels[@]}") s"
ratio_line "PROBEL / shell loop, 20 ZIPs of $big_mb MB" "$(median3 "${probels[@]}")" "$(median3 "${loops[@]}")" 0.7
rm -rf "$work/C/B" "$work/big.zip"

# ---- Peak memory: 200 and 20,000 archives, serial and parallel -----------------------------------
# own_peak DIR [ENV...]: PROBEL's own peak memory in kB, sampled from /proc while it runs: "VMHWM
# ANON", the kernel's high-water mark of its resident memory (the program's mapped code included,
# and any page a child touches before its exec), and the largest RssAnon seen (its own data).
own_peak() {
  local dir=$1 pid key value rest hwm=0 anon=0
  shift
  (cd "$work/C" && exec env MORVANE_DRIVES="C=$work/C" "$@" "$work/C/UTIL/probel" "C:\\$dir\\*" > /dev/null) &
  pid=$!
  while [ -r "/proc/$pid/status" ]; do
    # Only PROBEL itself counts, not the shell before its exec.
    if [ "$(cat "/proc/$pid/comm" 2> /dev/null)" != probel ]; then sleep 0.001; continue; fi
    while read -r key value rest; do
      case $key in
        VmHWM:) [ "$value" -gt "$hwm" ] && hwm=$value ;;
        RssAnon:) [ "$value" -gt "$anon" ] && anon=$value ;;
      esac
    done 2> /dev/null < "/proc/$pid/status" || true
    sleep 0.01
  done
  wait "$pid" || true
  echo "$hwm $anon"
}

# The search keeps every name of the folder (about 30 bytes each; its target is per name, below), so
# the peak grows with the work list: these ratios are shown without a target.
flat_line() { # WHAT AT200 AT20000
  echo "$2 $3" | awk -v what="$1" \
    '{ r = $2 / $1; printf "%s: %.3f (no target: the search keeps every name; see the memory per name)\n", what, r }'
}

declare -A hwm anon
for count in 200 2000 20000; do
  make_archives "M$count" "$count"
  for mode in serial parallel; do
    if [ "$mode" = serial ]; then read -r h a < <(own_peak "M$count"); else read -r h a < <(own_peak "M$count" MORVANE_JOBS="$jobs"); fi
    hwm[$mode$count]=$h
    anon[$mode$count]=$a
    echo "PROBEL's peak memory at $count archives, $mode: VmHWM $h kB, RssAnon $a kB"
  done
  rm -rf "$work/C/M$count"
done
for mode in serial parallel; do
  label=$mode
  [ "$mode" = parallel ] && label="MORVANE_JOBS=$jobs"
  flat_line "peak memory 20000 / 200, $label, VmHWM" "${hwm[${mode}200]}" "${hwm[${mode}20000]}"
  flat_line "peak memory 20000 / 200, $label, RssAnon" "${anon[${mode}200]}" "${anon[${mode}20000]}"
  # The directory search keeps every name of the folder (about 30 bytes each) while it is listed.
  echo "${anon[${mode}2000]} ${anon[${mode}20000]}" |
    awk -v what="peak memory 20000 / 2000, $label, RssAnon" \
      '{ printf "%s: %.3f (no target)\n", what, $2 / $1 }'
done

# ---- Peak memory per name of the selection -------------------------------------------------------
# dry_hwm COUNT: the VmHWM in kB of a dry run over COUNT empty ZIP files (nothing is tested).
dry_hwm() {
  mkdir -p "$work/C/N$1"
  (cd "$work/C/N$1" && seq -f 'E%06g.ZIP' "$1" | xargs touch)
  (cd "$work/C" && MORVANE_DRY_RUN=1 MORVANE_DRIVES="C=$work/C" /usr/bin/time -v -o "$work/time.txt" \
    "$work/C/UTIL/probel" "C:\\N$1\\*" > /dev/null 2>&1) || true
  rm -rf "$work/C/N$1"
  awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt"
}
few=1000 many=200000
hwm_few=$(dry_hwm "$few")
hwm_many=$(dry_hwm "$many")
echo "$hwm_few $hwm_many" | awk -v few="$few" -v many="$many" '{
  per = ($2 - $1) * 1024 / (many - few)
  printf "dry run peak memory: VmHWM %d kB at %d names, %d kB at %d names\n", $1, few, $2, many
  printf "peak memory per name of the selection: %.1f bytes (target about 64, met at most 80: %s)\n", per, (per <= 80) ? "met" : "missed"
}'
