#!/usr/bin/env bash
# The directory search's cost, run by hand (not by CI). PROBEL's selection of one folder of 10,000 and
# of 200,000 empty .ZIP files, each figure printed with its target:
#   - the selection alone: a dry run (MORVANE_DRY_RUN=1) with ZIPTIME=99991231, so that the search
#     walks every name (each one's attributes and date read) and none is selected; the time of each,
#     the per-name ratio of 200,000 against 10,000 (target at most 1.5) and the time of 200,000
#     (target under 0.5 s);
#   - the dry run that names every archive it would test, the same ratio (target at most 1.5);
#   - the peak memory (VmHWM, the maximum resident set of the finished process) of the selection at
#     both sizes: the difference per added name (target about 64 bytes);
#   - for scale, find(1) reading the same folder with one stat per name (no target).
# Every time is the median of three runs after one warm-up. The folders are made on the disk under
# TMPDIR (default /tmp) and removed at the end.
# Usage: bench/dir_search.sh [BIN_DIR]   (default: build/bin beside this folder; SMALL=10000, LARGE=200000)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build/bin}
for tool in probel command pkunzip; do
  [ -x "$bin/$tool" ] || { echo "missing $bin/$tool: build the project first" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (apt-get install time)" >&2; exit 1; }
small=${SMALL:-10000}
large=${LARGE:-200000}

work=$(mktemp -d "${TMPDIR:-/tmp}/dir-search-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/C/UTIL"
for tool in probel command pkunzip; do cp "$bin/$tool" "$work/C/UTIL/"; done

# make_folder DIR COUNT: COUNT empty files Z000001.ZIP ... in C:\DIR.
make_folder() {
  mkdir -p "$work/C/$1"
  (cd "$work/C/$1" && seq -f 'Z%06g.ZIP' "$2" | xargs touch)
}

# dry_run DIR [ENV...]: PROBEL's dry run over C:\DIR\*, its screen thrown away.
dry_run() {
  local dir=$1
  shift
  (cd "$work/C" && env MORVANE_DRIVES="C=$work/C" MORVANE_DRY_RUN=1 "$@" "$work/C/UTIL/probel" "C:\\$dir\\*" > /dev/null)
}
selection() { dry_run "$1" ZIPTIME=99991231; }
listing() { dry_run "$1"; }
find_stat() { find "$work/C/$1" -maxdepth 1 -name '*.ZIP' -printf '%T@ %s\n' > /dev/null; }

seconds() { # COMMAND...: wall-clock seconds of the command
  local start end
  start=$(date +%s.%N)
  "$@"
  end=$(date +%s.%N)
  echo "$start $end" | awk '{ printf "%.3f", $2 - $1 }'
}

median3() { # COMMAND...: the median of three timed runs after a warm-up
  "$@"
  printf '%s\n' "$(seconds "$@")" "$(seconds "$@")" "$(seconds "$@")" | sort -n | sed -n 2p
}

# per_name_line WHAT T_SMALL T_LARGE: the per-name ratio of the large folder against the small one.
per_name_line() {
  echo "$2 $3" | awk -v what="$1" -v s="$small" -v l="$large" \
    '{ r = ($2 / l) / ($1 / s); printf "%s: %s s at %d names, %s s at %d names, per-name ratio %.2f (target at most 1.5: %s)\n",
       what, $1, s, $2, l, r, (r <= 1.5) ? "met" : "missed" }'
}

peak_kb() { # DIR: the selection's peak resident memory in kB
  (cd "$work/C" && MORVANE_DRIVES="C=$work/C" MORVANE_DRY_RUN=1 ZIPTIME=99991231 \
    /usr/bin/time -f '%M' -o "$work/peak" "$work/C/UTIL/probel" "C:\\$1\\*" > /dev/null)
  cat "$work/peak"
}

make_folder S "$small"
make_folder L "$large"

sel_small=$(median3 selection S)
sel_large=$(median3 selection L)
per_name_line "the selection (every name read, none selected)" "$sel_small" "$sel_large"
echo "$sel_large" | awk -v l="$large" \
  '{ printf "the selection of %d names: %s s (target under 0.5 s: %s)\n", l, $1, ($1 < 0.5) ? "met" : "missed" }'

list_small=$(median3 listing S)
list_large=$(median3 listing L)
per_name_line "the dry run naming every archive" "$list_small" "$list_large"

find_large=$(median3 find_stat L)
echo "for scale: find with one stat a name over $large names: $find_large s (no target)"

peak_small=$(peak_kb S)
peak_large=$(peak_kb L)
echo "$peak_small $peak_large" | awk -v s="$small" -v l="$large" \
  '{ b = ($2 - $1) * 1024 / (l - s); printf "peak memory (VmHWM) of the selection: %d kB at %d names, %d kB at %d names, %.1f bytes per added name (target about 64: %s)\n",
     $1, s, $2, l, b, (b <= 64 * 1.1) ? "met" : "missed" }'
