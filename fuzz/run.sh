#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in a build directory of their own, and runs
# each for a given time from its seed corpus.
#
#   fuzz/run.sh TARGET|all [SECONDS]
#
# TARGET is statement, damaged_files, readers or ndx_model; SECONDS (default
# 45) is the time each target runs.  DORN_FUZZ_BUILD names the build
# directory (default build-fuzz in the checkout).  The seeds are copied, so
# the corpus in the checkout never changes; what a run finds goes to a
# temporary directory, which is kept and named when something was found.
# Exits 0 when no target found anything, 1 when one did, 2 when the fuzz
# build cannot be made here (no clang, or no libFuzzer).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
all_targets="statement damaged_files readers ndx_model"
target=${1:-all}
seconds=${2:-45}
build=${DORN_FUZZ_BUILD:-$root/build-fuzz}
if [ "$target" = all ]; then
  targets=$all_targets
elif [[ " $all_targets " == *" $target "* ]]; then
  targets=$target
else
  echo "usage: fuzz/run.sh TARGET|all [SECONDS]; targets: $all_targets" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/dorn-fuzz-run-XXXXXX")
keep_work=0
trap '[ "$keep_work" = 1 ] || rm -rf "$work"' EXIT

clangxx=$(command -v clang++ || command -v clang++-14 || true)
if [ -z "$clangxx" ]; then
  echo "fuzz: skipped, no clang++ on PATH (Debian: apt-get install clang libclang-rt-14-dev)" >&2
  exit 2
fi
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
  >"$work/probe.cpp"
if ! "$clangxx" -fsanitize=fuzzer,address,undefined "$work/probe.cpp" -o "$work/probe" 2>/dev/null; then
  echo "fuzz: skipped, $clangxx cannot link libFuzzer (Debian: apt-get install libclang-rt-14-dev)" >&2
  exit 2
fi

cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER="$clangxx" >/dev/null
cmake --build "$build" -j"$(nproc)" >"$work/build.log" 2>&1 || {
  cat "$work/build.log" >&2
  exit 1
}

failed=0
for t in $targets; do
  mkdir -p "$work/corpus/$t" "$work/found/$t"
  cp "$root/fuzz/corpus/$t"/* "$work/corpus/$t"/ 2>/dev/null || true
  echo "fuzz: $t for ${seconds}s"
  # -timeout: one input taking this long is a finding (a hang); the
  # memory limit catches what grows without end.  The seed is fixed (1
  # unless DORN_FUZZ_SEED says otherwise; 0 is a random one), so that the
  # suite's short run goes over inputs longer runs have been over, and a
  # finding can be had again.
  if "$build/fuzz_$t" -seed="${DORN_FUZZ_SEED:-1}" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
      -artifact_prefix="$work/found/$t/" "$work/corpus/$t" >"$work/$t.log" 2>&1; then
    grep -E '^Done [0-9]+ runs' "$work/$t.log" | sed "s/^/fuzz: $t: /" || true
  else
    failed=1
    keep_work=1
    echo "fuzz: $t FOUND A FAULT; the log and the input are in $work/found/$t" >&2
    cp "$work/$t.log" "$work/found/$t/"
    grep -E 'ERROR|SUMMARY|runtime error|ndx model' "$work/$t.log" | head -20 >&2 || true
  fi
done
exit "$failed"
