#!/usr/bin/env bash
# Installs the Debian packages MORVANE needs to build, test and run, when any is missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config            # the build
  libgtest-dev libgmock-dev                   # the tests
  libncurses-dev libzip-dev                   # LARKSPUR's screen, the ZIP stand-in's library
  libc6-dev zlib1g-dev libdeflate-dev         # the static libraries of the -static programs (libc.a, libz.a, libdeflate.a)
  zip unzip unar lhasa nomarch arc            # the outside archivers behind the stand-ins
  attr tmux time bc                           # test tools: xattrs, the terminal tests, benchmarks
  7zip                                        # test tool and pkunzip's third reader: 7-Zip
  python3                                     # the ZIP mutation sweep, test fixtures
  strace                                      # test tool: FERRY makes no fixed waits
  mandoc man-db                               # the man pages: lint in CI, rendering
  dpkg-dev file bash-completion               # the Debian package: cpack's dpkg-shlibdeps, its check
  openssh-server openssh-client parallel      # the many-hosts test: an sshd per host, GNU parallel
  iproute2 python3                            #   its network namespaces, its tree of ZIPs
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi
