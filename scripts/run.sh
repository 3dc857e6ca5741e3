#!/usr/bin/env bash
# Builds DORN and starts it at the prompt in a working directory that holds
# the sample database (made afresh the first time).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
source scripts/deps.sh
install_missing cmake g++ make
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target dorn
work="$root/build/sample"
mkdir -p "$work"
if [ -f examples/sample.sql ] && [ ! -f "$work/.made" ]; then
  (cd "$work" && "$root/build/dorn" '~' "$root/examples/sample.sql" /dev/null "$work/sample.err" >/dev/null && touch .made) || true
fi
cd "$work"
exec "$root/build/dorn" "$@"
