#!/usr/bin/env bash
# Installs what is missing, builds (showing ninja's progress), then converts sample archives with
# FERRY and tests the new ZIP files with PROBEL in a drive made in a temporary folder, showing what the
# programs print and the files' dates before and after.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
bash scripts/setup.sh
echo "== Building (the first build takes a minute or two)"
bash scripts/build.sh

fixtures="$top/../shared/fixtures"
work=$(mktemp -d "${TMPDIR:-/tmp}/morvane-demo-XXXXXX")
mkdir -p "$work/C/BIN" "$work/C/OLD"
for program in ferry probel command pkzip pkzip-libzip pkunzip pkunpak lharc pak zoo; do
  cp "build/bin/$program" "$work/C/BIN/"
done

# Sample archives: the DOS-era ones of the shared fixtures when they are there, and an ARC file
# made here with Debian's arc.
samples=(arc/unarc-rs_crunch.arc lzh/lha213_lh5.lzh lzh/lharc113_lh1.lzh zoo/unarc-rs_default.zoo
         pak/unarc-rs_license_squashed.pak damaged/unarc-rs_wrongcrc16.zoo)

# Copies one sample with its modification time. The fixtures may be read-only or on another file
# system, where cp's --preserve cannot always set the time (and would stop the demo): the copy is
# made writable (a read-only archive counts as DOS read-only and is passed over), then given the
# fixture's time, which is checked, so the listing shows the sample's own date.
copy_sample() {
  local from=$fixtures/$1 to=$work/C/OLD/${1##*/}
  if ! cp "$from" "$to" || ! chmod u+w "$to"; then
    echo "(sample $1 could not be copied; skipped)"
  elif ! touch -m -r "$from" "$to" 2>/dev/null || [ "$(stat -c %Y "$from")" != "$(stat -c %Y "$to")" ]; then
    echo "$1: dated $(date -r "$from" '+%F %T'); its copy could not keep that date"
  else
    echo "$1: dated $(date -r "$from" '+%F %T'), and so is its copy"
  fi
}
echo; echo "== Samples from $fixtures"
for sample in "${samples[@]}"; do
  if [ -f "$fixtures/$sample" ]; then
    copy_sample "$sample"
  else
    echo "(sample $sample is not there; skipped)"
  fi
done
(cd "$work" && printf 'Hello from MORVANE.\r\n' >hello.txt && printf 'Second file.\r\n' >notes.txt &&
 arc a C/OLD/MADEHERE.ARC hello.txt notes.txt >/dev/null && rm hello.txt notes.txt &&
 touch -d "1991-05-17 12:00:00" C/OLD/MADEHERE.ARC)

export MORVANE_DRIVES="C=$work/C"
cd "$work/C/OLD"
echo; echo "== Before: C:\\OLD"; ls -l --time-style=full-iso
echo; echo "== ferry '*'"
"$work/C/BIN/ferry" '*'
echo; echo "== After: C:\\OLD (each ZIP has its old archive's date)"; ls -l --time-style=full-iso
echo; echo "== probel '*'"
"$work/C/BIN/probel" '*'
echo
if [ -f "$work/C/BIN/PKERRORS.LOG" ]; then
  echo "== C:\\BIN\\PKERRORS.LOG"; tr -d '\r' <"$work/C/BIN/PKERRORS.LOG"
fi
echo; echo "The demo drive C: is $work/C (remove it when done)."
