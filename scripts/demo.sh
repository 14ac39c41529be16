#!/usr/bin/env bash
# Installs what is missing, builds, then converts sample archives with FERRY and tests the new ZIP
# files with PROBEL in a drive made in a temporary folder, showing what the programs print.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
bash scripts/setup.sh
bash scripts/build.sh >/dev/null

fixtures="$top/../shared/fixtures"
work=$(mktemp -d "${TMPDIR:-/tmp}/morvane-demo-XXXXXX")
mkdir -p "$work/C/BIN" "$work/C/OLD"
for program in ferry probel command pkzip pkzip-libzip pkunzip pkunpak lharc pak zoo; do
  cp "build/bin/$program" "$work/C/BIN/"
done

# Sample archives: the DOS-era ones of the shared fixtures when they are there, and two ARC files
# made here with Debian's arc.
samples=(arc/unarc-rs_crunch.arc lzh/lha213_lh5.lzh lzh/lharc113_lh1.lzh zoo/unarc-rs_default.zoo
         pak/unarc-rs_license_squashed.pak damaged/unarc-rs_wrongcrc16.zoo)
for sample in "${samples[@]}"; do
  if [ -f "$fixtures/$sample" ]; then
    cp --preserve=timestamps "$fixtures/$sample" "$work/C/OLD/"
  else
    echo "(sample $sample is not there; skipped)"
  fi
done
chmod u+w "$work/C/OLD"/* 2>/dev/null || true
(cd "$work" && printf 'Hello from MORVANE.\r\n' >hello.txt && printf 'Second file.\r\n' >notes.txt &&
 arc a C/OLD/MADEHERE.ARC hello.txt notes.txt >/dev/null && rm hello.txt notes.txt &&
 touch -d "1991-05-17 12:00:00" C/OLD/MADEHERE.ARC)

export MORVANE_DRIVES="C=$work/C"
cd "$work/C/OLD"
echo "== Before: C:\\OLD"; ls -l --time-style=full-iso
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
