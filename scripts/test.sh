#!/usr/bin/env bash
# Builds DORN and runs every test: unit tests, end-to-end cases, interop,
# and a short run of each fuzz target (clang builds those, apart).
# Installs the Debian packages the build and the tests need when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
install_missing cmake g++ make pkg-config libedit-dev libgtest-dev libgmock-dev \
  libbenchmark-dev python3 python3-dbfread python3-dbf python3-pexpect \
  libdbd-xbase-perl sqlite3 gdal-bin clang libclang-rt-14-dev
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
cd build
ctest --output-on-failure -j"$jobs" --timeout 600
