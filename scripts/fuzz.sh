#!/usr/bin/env bash
# Builds the libFuzzer targets (the `fuzz` preset: clang with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for SECONDS (default 60): the result-file reader, the
# PFM reader, the command-line parser and the build-option check.
#   scripts/fuzz.sh [SECONDS]
# Each starts from its committed seeds in fuzz/corpus/NAME; what it finds goes to
# build/fuzz/corpus/NAME (kept between runs), and an input that fails to
# build/fuzz/artifacts/. The status is 0 when every target ran clean for its time.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "fuzz: SECONDS must be a whole number of seconds, at least 1 (got '$seconds')" >&2
  exit 2
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"

status=0
mkdir -p build/fuzz/artifacts
for name in result_file pfm_image command_line kernel_options; do
  mkdir -p "build/fuzz/corpus/$name"
  echo "== fuzzing $name for $seconds s"
  if ! "build/fuzz/fuzz/${name}_fuzzer" -max_total_time="$seconds" -timeout=20 \
      -rss_limit_mb=2560 -print_final_stats=1 \
      -artifact_prefix="build/fuzz/artifacts/${name}-" \
      "build/fuzz/corpus/$name" "fuzz/corpus/$name" 2>"build/fuzz/${name}.log"; then
    echo "fuzz: $name failed; its log is build/fuzz/${name}.log:" >&2
    tail -n 40 "build/fuzz/${name}.log" >&2
    status=1
  else
    grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "build/fuzz/${name}.log" || true
  fi
done
exit "$status"
