#!/usr/bin/env bash
# Times PRUNEL and TAGSMITH over many small ZIP files against a plain shell loop that calls Info-ZIP
# zip -d and zip -z on each file, and prints each program's time as a ratio to its loop's. A second
# ratio compares each program with a shell loop that starts the same tools it starts (the pkzip
# stand-in; for TAGSMITH through the command processor), so the cost of the programs themselves
# shows apart from the cost of the tools. Each program also runs with MORVANE_JOBS=16 (JOBS=...)
# against the same serial loops. Every figure is printed with its target, which holds on a disk,
# where each rewrite's flush costs what it costs (the bench says when its folder is on tmpfs).
# Run by hand (not part of CI):  bench/prunel_tagsmith.sh [BUILD_DIR]   (COUNT=2000, ROUNDS=3, JOBS=16)
set -euo pipefail

build=${1:-$(cd "$(dirname "$0")/.." && pwd)/build}
count=${COUNT:-2000}
rounds=${ROUNDS:-3}
jobs=${JOBS:-16}
for program in prunel tagsmith pkzip command; do
  [[ -x $build/bin/$program ]] || { echo "missing $build/bin/$program: build it first" >&2; exit 1; }
done
for tool in zip unzip zipinfo; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (apt-get install ${tool/zipinfo/unzip})" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/prtg-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/C/BIN" "$work/seed"
for program in prunel tagsmith pkzip command; do
  ln "$build/bin/$program" "$work/C/BIN/$program" 2>/dev/null || cp "$build/bin/$program" "$work/C/BIN/"
done

# One small archive, copied count times into a fresh folder before each timed run.
printf 'kept member\r\n' >"$work/seed/KEEP.TXT"
printf 'backup member\r\n' >"$work/seed/OLD.BAK"
(cd "$work/seed" && zip -q -X ../seed.zip KEEP.TXT OLD.BAK)
printf '\r\n\r\nHome Computer\r\n' >"$work/comment.txt"

fresh_set() {
  rm -rf "$work/C/ARC"
  mkdir -p "$work/C/ARC"
  for ((i = 1; i <= count; i++)); do cp "$work/seed.zip" "$work/C/ARC/A$i.ZIP"; done
  sync
}

now() { date +%s.%N; }

# Seconds taken by the named run over a fresh set.
timed() {
  fresh_set
  local start end
  start=$(now)
  case $1 in
    prunel) (cd "$work/C" && MORVANE_DRIVES="C=$work/C" ./BIN/prunel 'C:\ARC\*' '*.BAK' >/dev/null) ;;
    prunel-jobs)
      (cd "$work/C" && MORVANE_JOBS=$jobs MORVANE_DRIVES="C=$work/C" ./BIN/prunel 'C:\ARC\*' '*.BAK' >/dev/null) ;;
    zip-d) for f in "$work"/C/ARC/*.ZIP; do zip -q -d "$f" '*.BAK' >/dev/null; done ;;
    tagsmith) (cd "$work/C" && MORVANE_DRIVES="C=$work/C" ./BIN/tagsmith 'C:\ARC\*' Home Computer >/dev/null) ;;
    tagsmith-jobs)
      (cd "$work/C" && MORVANE_JOBS=$jobs MORVANE_DRIVES="C=$work/C" ./BIN/tagsmith 'C:\ARC\*' Home Computer >/dev/null) ;;
    zip-z) for f in "$work"/C/ARC/*.ZIP; do zip -q -z "$f" <"$work/comment.txt" >/dev/null; done ;;
    pkzip-d)
      (cd "$work/C/ARC" && export MORVANE_DRIVES="C=$work/C" &&
        for f in *.ZIP; do ../BIN/pkzip -d "C:\\ARC\\$f" '*.BAK' >/dev/null; done) ;;
    pkzip-z)
      cp "$work/comment.txt" "$work/C/comment.txt"
      (cd "$work/C/ARC" && export MORVANE_DRIVES="C=$work/C" &&
        for f in *.ZIP; do
          ../BIN/command /C "C:\\BIN\\PKZIP.EXE -z -q- C:\\ARC\\$f < \\comment.txt" >/dev/null
        done) ;;
  esac
  end=$(now)
  checked "$1"
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }'
}

# Stops the bench when a run did not do its work (the last archive still holds OLD.BAK, or has no
# comment), so that a broken loop is never timed as a fast one.
checked() {
  local last="$work/C/ARC/A$count.ZIP"
  case $1 in
    prunel | prunel-jobs | zip-d | pkzip-d)
      if zipinfo -1 "$last" | grep -q OLD.BAK; then echo "$1 left OLD.BAK in $last" >&2; exit 1; fi ;;
    *)
      if ! unzip -z "$last" | grep -q 'Home Computer'; then echo "$1 set no comment in $last" >&2; exit 1; fi ;;
  esac
}

# The best of the rounds, the runs of each pair taking turns.
declare -A best
for ((r = 1; r <= rounds; r++)); do
  for run in prunel prunel-jobs zip-d pkzip-d tagsmith tagsmith-jobs zip-z pkzip-z; do
    t=$(timed "$run")
    if [[ -z ${best[$run]:-} ]] || awk -v t="$t" -v b="${best[$run]}" 'BEGIN { exit !(t < b) }'; then
      best[$run]=$t
    fi
  done
done

fs=$(stat -f -c %T "$work")
printf '%d archives, best of %d rounds, on %s\n' "$count" "$rounds" "$fs"
# The targets hold with every rewrite flushed to a disk; on tmpfs the flush costs nothing.
if [[ $fs == tmpfs || $fs == ramfs ]]; then
  echo '  (a memory file system: the figures below leave out the flush; set TMPDIR to a disk folder for the targets)'
fi
ratio() { awk -v a="${best[$1]}" -v b="${best[$2]}" 'BEGIN { printf "%.3f", a / b }'; }
# verdict RUN LOOP TARGET: the ratio, its target, and whether it is met.
verdict() {
  awk -v a="${best[$1]}" -v b="${best[$2]}" -v t="$3" \
    'BEGIN { r = a / b; printf "ratio %.3f (target at most %s: %s)", r, t, (r <= t) ? "met" : "missed" }'
}
printf '  PRUNEL    %7.3f s | loop of zip -d %7.3f s, %s | loop of the stand-in %7.3f s, ratio %s\n' \
  "${best[prunel]}" "${best[zip-d]}" "$(verdict prunel zip-d 1.0)" "${best[pkzip-d]}" "$(ratio prunel pkzip-d)"
printf '  TAGSMITH  %7.3f s | loop of zip -z %7.3f s, %s | loop of the stand-in %7.3f s, ratio %s\n' \
  "${best[tagsmith]}" "${best[zip-z]}" "$(verdict tagsmith zip-z 1.1)" "${best[pkzip-z]}" "$(ratio tagsmith pkzip-z)"
printf '  PRUNEL   MORVANE_JOBS=%s %7.3f s | serial loop of zip -d, %s\n' \
  "$jobs" "${best[prunel-jobs]}" "$(verdict prunel-jobs zip-d 0.3)"
printf '  TAGSMITH MORVANE_JOBS=%s %7.3f s | serial loop of zip -z, %s\n' \
  "$jobs" "${best[tagsmith-jobs]}" "$(verdict tagsmith-jobs zip-z 0.3)"
