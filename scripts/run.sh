#!/usr/bin/env bash
# Builds DORN and starts it at the prompt in a working directory that holds
# the sample database (made afresh the first time).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
source scripts/deps.sh
install_missing cmake g++ make pkg-config libedit-dev
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target dorn
work="$root/build/sample"
if [ -f examples/sample.sql ] && [ ! -f "$work/.made" ]; then
  # Made afresh in an empty directory, so a half-made sample never stays.
  rm -rf "$work" && mkdir -p "$work"
  if (cd "$work" && "$root/build/dorn" '~' "$root/examples/sample.sql" sample.msg sample.err >/dev/null) \
      && [ ! -s "$work/sample.err" ]; then
    touch "$work/.made"
  else
    echo "The sample database could not be made completely:" >&2
    cat "$work/sample.err" >&2 2>/dev/null || true
  fi
fi
mkdir -p "$work"
cd "$work"
exec "$root/build/dorn" "$@"
