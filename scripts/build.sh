#!/usr/bin/env bash
# Builds every program, the command processor, the stand-ins and the tests into build/ (programs in
# build/bin/).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build
