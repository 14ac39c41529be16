#!/usr/bin/env bash
# Runs PROBEL over a tree of a few thousand ZIP files spread over K hosts with GNU parallel, as on a
# cluster whose hosts share one file system, and checks the outcome:
#
#   bash scripts/many_hosts.sh K      (as root; K hosts, 3 when not given)
#
# Each host is a network namespace on a bridge of this machine (addresses in 198.18.0.0/15, the range
# kept for network tests, and only inside these namespaces) with its own sshd on a throwaway host key,
# and a mount namespace of its own: like a real host it has its own drive root (its own work list and
# run's log), while the tree and the programs, and with them the merged PKERRORS.LOG, lie on the
# shared file system at the same path on every host. The controller lists the folders with
# `sweep --folders` and runs `parallel --sshlogin ... --joblog` with one PROBEL run per folder, one
# run at a time per host (a run's work list lies in the root of its drive, one per host).
#
# Checked: every archive was tested exactly once; the merged log holds every damaged archive exactly
# once, as a whole CR LF line, and no sound one; each job's exit status is 1 for a folder with a
# damaged archive and 0 for the others; no work list or run's log is left. Everything made (the
# namespaces, the bridge, the sshd processes, the temporary folder) is taken away at every end.
# Prints one PASS or FAIL line; exit code 0 on a pass, 1 on a failure, 77 when it cannot run here
# (not root, no namespaces, a tool missing with MANY_HOSTS_NO_INSTALL=1).
#
# Environment: MORVANE_BIN, the folder of the built programs (default build/bin of this checkout);
# MANY_HOSTS_FOLDERS and MANY_HOSTS_PER_FOLDER, the tree's size (default 200 folders of 15 ZIPs).
set -euo pipefail

hosts=${1:-3}
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${MORVANE_BIN:-$here/build/bin}
folders=${MANY_HOSTS_FOLDERS:-200}
per_folder=${MANY_HOSTS_PER_FOLDER:-15}

skip() { echo "SKIP many_hosts: $*"; exit 77; }
fail() { echo "FAIL many_hosts: $*"; exit 1; }

[[ $hosts =~ ^[1-9][0-9]?$ ]] || { echo "usage: many_hosts.sh K (1 to 99 hosts)" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || skip "needs root (network namespaces, sshd)"
for program in probel command pkunzip sweep; do
  [ -x "$bin/$program" ] || skip "$bin/$program is not built (bash scripts/build.sh)"
done
need_install=0
for tool in ip sshd ssh ssh-keygen parallel python3 unzip unshare mount; do
  command -v "$tool" >/dev/null 2>&1 || [ -x "/usr/sbin/$tool" ] || need_install=1
done
if [ "$need_install" -eq 1 ]; then
  [ "${MANY_HOSTS_NO_INSTALL:-}" = 1 ] && skip "a tool is missing (ip, sshd, ssh, parallel, python3, unzip): bash scripts/setup.sh"
  bash "$here/scripts/setup.sh"
fi
sshd_path=$(command -v sshd || echo /usr/sbin/sshd)

# ---- Everything this run makes, and its removal at every end ---------------------------------------
id=$(( $$ % 100000 ))
net=$(( 18 + (id % 2) )).$(( (id / 2) % 250 ))  # 198.18.x or 198.19.x: a /24 of the test range
bridge="mhb$id"
work=$(mktemp -d "${TMPDIR:-/tmp}/many-hosts.XXXXXX")
chmod 755 "$work"
made_run_sshd=0
namespaces=()

cleanup() {
  local pidfile pid ns k
  # The connections kept open for the jobs (ControlPersist), each ended through its own socket.
  for k in $(seq 1 "$hosts"); do
    [ -S "$work/ssh/cm-host$k" ] && ssh -F "$work/ssh/config" -O exit "host$k" 2>/dev/null || true
  done
  for pidfile in "$work"/ssh/sshd-*.pid; do
    [ -f "$pidfile" ] || continue
    pid=$(cat "$pidfile" 2>/dev/null || true)
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  for ns in "${namespaces[@]}"; do
    # Any process still in the namespace is one of ours (an sshd session); its pid, never a name.
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill "$pid" 2>/dev/null || true; done
    ip netns del "$ns" 2>/dev/null || true
  done
  ip link del "$bridge" 2>/dev/null || true
  [ "$made_run_sshd" -eq 1 ] && rmdir /run/sshd 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

ip link add "$bridge" type bridge 2>/dev/null || skip "network namespaces or bridges cannot be made here"
ip addr add "198.$net.1/24" dev "$bridge"
ip link set "$bridge" up

# ---- Keys and configuration, all in the temporary folder -----------------------------------------
mkdir -p "$work/ssh" "$work/home" "$work/shared/morvane" "$work/shared/tree" "$work/root"
ssh-keygen -q -t ed25519 -N '' -f "$work/ssh/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/ssh/client_key"
cp "$work/ssh/client_key.pub" "$work/ssh/authorized_keys"
if [ ! -d /run/sshd ]; then mkdir -p /run/sshd && chmod 755 /run/sshd && made_run_sshd=1; fi
: > "$work/ssh/config"
for k in $(seq 1 "$hosts"); do
  cat > "$work/ssh/sshd-$k.conf" <<EOF
ListenAddress 198.$net.$((10 + k))
Port 22
HostKey $work/ssh/host_key
PidFile $work/ssh/sshd-$k.pid
AuthorizedKeysFile $work/ssh/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PrintMotd no
LogLevel ERROR
MaxStartups 100
MaxSessions 100
EOF
  cat >> "$work/ssh/config" <<EOF
Host host$k
  HostName 198.$net.$((10 + k))
  User root
  IdentityFile $work/ssh/client_key
  IdentitiesOnly yes
  UserKnownHostsFile $work/ssh/known_hosts
  StrictHostKeyChecking no
  BatchMode yes
  LogLevel ERROR
  ConnectTimeout 10
  ControlMaster auto
  ControlPath $work/ssh/cm-%h
  ControlPersist 60
EOF
done
ssh_command="ssh -F $work/ssh/config"

# ---- The shared file system: the programs and the tree ---------------------------------------------
cp "$bin/probel" "$bin/command" "$bin/pkunzip" "$bin/sweep" "$work/shared/morvane/"
python3 - "$work/shared/tree" "$folders" "$per_folder" > "$work/damaged.txt" <<'EOF'
# A tree of folders (three levels), each with sound ZIP files and, in every third folder, one or two
# damaged ones (a data byte changed: a CRC error). Prints the damaged ones' DOS paths on drive C:,
# whose root holds the tree as \TREE.
import io, os, sys, zipfile
top, folders, per_folder = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
buffer = io.BytesIO()
with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("README.TXT", "A small member of a test archive.\r\n" * 20)
sound = buffer.getvalue()
damaged = bytearray(sound)
damaged[30 + len("README.TXT") + 5] ^= 0xFF  # inside the compressed data of the one member
for n in range(folders):
    parts = ["D%02d" % (n % 10)] + (["E%02d" % (n // 10 % 10)] if n >= 10 else []) + (["F%02d" % (n // 100)] if n >= 100 else [])
    folder = os.path.join(top, *parts)
    os.makedirs(folder, exist_ok=True)
    bad = {0, per_folder - 1} if n % 6 == 0 else {per_folder // 2} if n % 3 == 0 else set()
    for i in range(per_folder):
        name = "A%03d.ZIP" % i
        with open(os.path.join(folder, name), "wb") as f:
            f.write(bytes(damaged) if i in bad else sound)
        if i in bad:
            print("C:\\TREE\\" + "\\".join(parts + [name]))
EOF
find "$work/shared/tree" -type d | sort > "$work/all-folders.txt"
archives=$(find "$work/shared/tree" -name '*.ZIP' | wc -l)

# ---- The hosts ---------------------------------------------------------------------------------------
for k in $(seq 1 "$hosts"); do
  ns="mh$id-$k"
  ip netns add "$ns" || skip "network namespaces cannot be made here"
  namespaces+=("$ns")
  ip link add "mhv$id$k" type veth peer name "mhp$id$k"
  ip link set "mhp$id$k" netns "$ns"
  ip link set "mhv$id$k" master "$bridge" up
  ip -n "$ns" addr add "198.$net.$((10 + k))/24" dev "mhp$id$k"
  ip -n "$ns" link set "mhp$id$k" up
  ip -n "$ns" link set lo up
  # The host's own root: its folder mounted on the common path, the shared tree mounted inside it,
  # in a mount namespace of the host's own, so no other host and nothing outside sees either mount.
  mkdir -p "$work/hosts/$k/TREE"
  ip netns exec "$ns" unshare --mount --propagation private sh -c \
    "mount --bind '$work/hosts/$k' '$work/root' && mount --bind '$work/shared/tree' '$work/root/TREE' && exec '$sshd_path' -f '$work/ssh/sshd-$k.conf'" \
    || fail "sshd on host $k did not start"
done
for k in $(seq 1 "$hosts"); do
  up=0
  for _ in $(seq 1 100); do
    if $ssh_command "host$k" true 2>/dev/null; then up=1; break; fi
    sleep 0.1
  done
  [ "$up" -eq 1 ] || fail "host $k does not answer on ssh"
done

# ---- The run -----------------------------------------------------------------------------------------
programs="$work/shared/morvane"
mkdir -p "$work/tmp"
export HOME="$work/home" PARALLEL_HOME="$work/home/.parallel" TMPDIR="$work/tmp"
$ssh_command host1 "cd '$work/root/TREE' && MORVANE_DRIVES='C=$work/root' '$programs/sweep' --folders" \
  > "$work/folders.txt"
[ "$(wc -l < "$work/folders.txt")" -eq "$(wc -l < "$work/all-folders.txt")" ] ||
  fail "sweep --folders listed $(wc -l < "$work/folders.txt") folders of $(wc -l < "$work/all-folders.txt")"
logins=$(for k in $(seq 1 "$hosts"); do printf '1/host%s,' "$k"; done)
start=$(date +%s.%N)
timeout 300 parallel --will-cite --ssh "$ssh_command" --sshlogin "${logins%,}" --joblog "$work/joblog.txt" \
  -a "$work/folders.txt" \
  "cd {} && MORVANE_DRIVES='C=$work/root' MORVANE_EXIT_STATUS=1 MORVANE_JOBS=4 '$programs/probel' '*'" \
  < /dev/null > "$work/screen.txt" 2> "$work/errors.txt" || true
seconds=$(echo "$(date +%s.%N) - $start" | bc)

# ---- The checks ----------------------------------------------------------------------------------------
problems=()
# Every archive tested once: one "Testing: " line for each, and none twice.
tested=$(grep -c '^Testing: ' "$work/screen.txt" || true)
twice=$(grep '^Testing: ' "$work/screen.txt" | sort | uniq -d | wc -l)
[ "$tested" -eq "$archives" ] || problems+=("$tested tests for $archives archives")
[ "$twice" -eq 0 ] || problems+=("$twice archives tested more than once")
# The merged log: every damaged archive once, as a whole CR LF line; nothing else.
merged="$programs/PKERRORS.LOG"
if [ -f "$merged" ]; then
  broken=$(grep -c -v $'^ERROR IN FILE - C:\\\\TREE\\\\[A-Z0-9\\\\]*\\.ZIP\r$' "$merged" || true)
  [ "$broken" -eq 0 ] || problems+=("$broken broken lines in the merged log")
  [ "$(tail -c 2 "$merged" | od -An -c | tr -d ' ')" = '\r\n' ] || problems+=("the merged log ends inside a line")
  sed -e 's/^ERROR IN FILE - //' -e 's/\r$//' "$merged" | sort > "$work/logged.txt"
  sort "$work/damaged.txt" > "$work/expected.txt"
  diff -q "$work/expected.txt" "$work/logged.txt" > /dev/null ||
    problems+=("the merged log holds $(wc -l < "$work/logged.txt") lines for $(wc -l < "$work/expected.txt") damaged archives (or others)")
else
  problems+=("no merged log")
fi
# The job log: one job per folder; exit status 1 exactly where a damaged archive lies.
jobs=$(tail -n +2 "$work/joblog.txt" | wc -l)
[ "$jobs" -eq "$(wc -l < "$work/folders.txt")" ] || problems+=("$jobs jobs for $(wc -l < "$work/folders.txt") folders")
sed 's/\\[^\\]*$//' "$work/damaged.txt" | sort -u > "$work/failing.txt"
wrong=0
while IFS=$'\t' read -r _ host _ _ _ _ status signal command; do
  folder=${command#cd }
  folder=${folder%% &&*}
  dos="C:\\${folder#"$work/root/"}"
  dos=${dos//\//\\}
  want=0
  grep -qxF "$dos" "$work/failing.txt" && want=1
  if [ "$status" != "$want" ] || [ "$signal" != 0 ]; then wrong=$((wrong + 1)); fi
done < <(tail -n +2 "$work/joblog.txt")
[ "$wrong" -eq 0 ] || problems+=("$wrong jobs with a wrong exit status")
used_hosts=$(tail -n +2 "$work/joblog.txt" | cut -f2 | sort -u | wc -l)
# Nothing left in any host's root: no work list, no run's log.
left=$(find "$work/hosts" -maxdepth 2 -type f | wc -l)
[ "$left" -eq 0 ] || problems+=("$left files left in the hosts' roots")
# Standard error: a notice of the programs, or a folder a job could not enter, is a fault; the rest
# comes from the hosts' login shells (root's ~/.bashrc), which are the machine's own.
# Each run's closing summary is expected there; together they count every archive as handled once.
summaries='^morvane: probel: [0-9]+ selected, '
grep -E '^morvane:|cd: ' "$work/errors.txt" | grep -qvE "$summaries" &&
  problems+=("standard error: $(grep -E '^morvane:|cd: ' "$work/errors.txt" | grep -vE "$summaries" | head -c 300)")
handled=$(grep -E "$summaries" "$work/errors.txt" | sed -E 's/.* selected, ([0-9]+) handled.*/\1/' | paste -sd+ | bc)
[ "${handled:-0}" -eq "$archives" ] || problems+=("the runs' summaries count ${handled:-0} handled archives of $archives")

summary="$hosts hosts ($used_hosts used), $(wc -l < "$work/folders.txt") folders, $archives archives, $(wc -l < "$work/damaged.txt") damaged, ${seconds%.*}s"
if [ "${#problems[@]}" -eq 0 ]; then
  echo "PASS many_hosts: $summary"
else
  printf '  %s\n' "${problems[@]}"
  fail "$summary"
fi
