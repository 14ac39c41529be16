#!/usr/bin/env bash
# Checks the Debian package on this machine: builds it with `cpack -G DEB`, installs it with dpkg,
# runs the installed probel from /usr/bin as an ordinary user and as root in a drive made in a
# temporary folder, on a damaged and on a sound ZIP, then purges the package and checks that nothing
# it installed is left. Needs root for dpkg (CI runs it as root; elsewhere sudo is used). A morvane
# package installed before is never touched: the check then stops.
set -euo pipefail
cd "$(dirname "$0")/.."
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
bash scripts/setup.sh
bash scripts/build.sh

fail() { echo "check_package: $*" >&2; exit 1; }
if dpkg-query -W -f='${Status}' morvane 2>/dev/null | grep -q 'ok installed'; then
  fail "a morvane package is installed already; remove it first (this check installs and purges its own)"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/morvane-package-XXXXXX")
installed=""
finish() {
  if [ -n "$installed" ] && dpkg-query -W -f='${Status}' morvane 2>/dev/null | grep -q 'ok installed'; then
    $sudo dpkg -P morvane >/dev/null || true
  fi
  $sudo rm -rf "$work"
}
trap finish EXIT

echo "== cpack -G DEB"
(cd build && cpack -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1) || fail "cpack failed: $(cat "$work/cpack.log")"
deb=$(ls "$work"/deb/morvane_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "$(basename "$deb"): Depends: $depends"
for package in unzip unar lhasa nomarch libzip4; do
  [[ ", $depends," == *", $package"[\ ,]* ]] || fail "Depends does not name $package"
done

echo "== dpkg -i"
installed=yes
$sudo dpkg -i "$deb" >/dev/null
dpkg-query -L morvane | sort >"$work/listed"
for path in /usr/bin/probel /usr/lib/morvane/probel /usr/lib/morvane/command /usr/lib/morvane/pkunzip \
            /usr/share/man/man1/morvane-command.1 /usr/share/bash-completion/completions/probel; do
  grep -qx "$path" "$work/listed" || fail "the package does not install $path"
done
[ "$(readlink /usr/bin/probel)" = ../lib/morvane/probel ] || fail "/usr/bin/probel is not a link to ../lib/morvane/probel"
[ "$(command -v probel)" = /usr/bin/probel ] || fail "probel on PATH is $(command -v probel), not /usr/bin/probel"
[ "$(man -w morvane-command)" = /usr/share/man/man1/morvane-command.1 ] || fail "man -w morvane-command: $(man -w morvane-command)"
# bash-completion loads the programs' completion by their names.
if [ -f /usr/share/bash-completion/bash_completion ]; then
  loaded=$(bash -c '. /usr/share/bash-completion/bash_completion
                  if declare -F _comp_load >/dev/null; then _comp_load sweep; else _completion_loader sweep; fi
                  complete -p sweep' 2>&1) || true
  [[ $loaded == *"-F _morvane "* ]] || fail "bash-completion does not load the completion of sweep: $loaded"
fi

# A drive with one damaged and one sound ZIP; the screen and the files left are checked.
make_drive() {
  $sudo rm -rf "$work/C"
  mkdir -p "$work/C/ARC"
  printf 'PK\003\004 this is no archive at all\r\n' >"$work/C/ARC/BAD.ZIP"
  (cd "$work" && printf 'Hello.\r\n' >HELLO.TXT && zip -q -X C/ARC/GOOD.ZIP HELLO.TXT && rm HELLO.TXT)
  chmod 755 "$work"
  $sudo chown -R "$1" "$work/C"
}
# probel '*' in C:\ARC as the given user, with the environment of a login shell's PATH.
run_probel() {
  local user=$1
  (cd "$work/C/ARC" && $sudo runuser -u "$user" -- env -i PATH=/usr/local/bin:/usr/bin:/bin \
     HOME="$work" MORVANE_DRIVES="C=$work/C" probel '*' >"$work/screen" 2>"$work/errors") ||
    fail "probel as $user ended with exit code $?: $(cat "$work/screen" "$work/errors")"
  tr -d '\r' <"$work/screen" >"$work/screen.txt"
  for line in 'Testing: C:\ARC\BAD.ZIP' 'Testing: C:\ARC\GOOD.ZIP' 'OK'; do
    grep -qxF "$line" "$work/screen.txt" || fail "probel as $user did not show \"$line\": $(cat "$work/screen.txt")"
  done
}

echo "== probel as an ordinary user (nobody)"
make_drive nobody
run_probel nobody
# The merged log in /usr/lib/morvane cannot be written by a user: the program says why on standard
# error and the run's log stays in the drive's root.
[ -s "$work/errors" ] || fail "probel as a user gave no reason on standard error why the merge failed"
[ "$(tr -d '\r' <"$work/C/PKERRORS.LOG")" = 'ERROR IN FILE - C:\ARC\BAD.ZIP' ] ||
  fail "the run's log in C:\\ is not the damaged ZIP's line: $(cat "$work/C/PKERRORS.LOG" 2>&1)"
[ ! -e /usr/lib/morvane/PKERRORS.LOG ] || fail "a user's run wrote /usr/lib/morvane/PKERRORS.LOG"
sed 's/^/  /' "$work/screen.txt" "$work/errors"

echo "== probel as root"
make_drive root
run_probel root
[ "$(tail -n 1 "$work/screen.txt")" = 'See Z:\usr\lib\morvane\PKERRORS.LOG' ] ||
  fail "probel as root did not point to the merged log: $(tail -n 1 "$work/screen.txt")"
[ "$(tr -d '\r' </usr/lib/morvane/PKERRORS.LOG)" = 'ERROR IN FILE - C:\ARC\BAD.ZIP' ] ||
  fail "the merged log is not the damaged ZIP's line: $(cat /usr/lib/morvane/PKERRORS.LOG 2>&1)"
[ ! -e "$work/C/PKERRORS.LOG" ] || fail "the run's log was not merged"
sed 's/^/  /' "$work/screen.txt"

echo "== dpkg -P (purge)"
while read -r path; do
  if [ -d "$path" ] && [ ! -L "$path" ]; then echo "$path" >>"$work/dirs"; else echo "$path" >>"$work/files"; fi
done <"$work/listed"
$sudo dpkg -P morvane >/dev/null
installed=""
left=0
while read -r path; do
  if [ -e "$path" ] || [ -L "$path" ]; then echo "left behind: $path" >&2; left=1; fi
done <"$work/files"
# A folder may stay only when another package owns it too.
while read -r path; do
  if [ -e "$path" ] && ! dpkg-query -S "$path" >/dev/null 2>&1; then echo "left behind: $path/" >&2; left=1; fi
done <"$work/dirs"
((left == 0)) || fail "the purge left the paths above"
echo "purged: none of the $(wc -l <"$work/files") files and links is left, nor a folder of its own"
