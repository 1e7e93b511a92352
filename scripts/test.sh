#!/usr/bin/env bash
# Installs what is missing, builds raymeter and runs every test:
#   1. the release build and its full test suite, with the GPU vendors' compilers' checks
#      (label `gpu-compilers`; each skips, saying why, where its compiler is missing);
#   2. the AddressSanitizer + UndefinedBehaviorSanitizer build and its unit tests
#      (tests labelled `slow` or `gpu-compilers` are left to the release run);
#   3. a brief fuzzing run: each libFuzzer target for 15 s (scripts/fuzz.sh);
#   4. the formatting check.
# Set RAYMETER_SKIP_ASAN=1 to run only the release suite (quicker while developing), and
# RAYMETER_SKIP_FUZZ=1 to leave out the fuzzing.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs="$(nproc)"
export QT_QPA_PLATFORM=offscreen

echo "== release build and tests"
cmake --preset release >/dev/null
cmake --build --preset release -j"$jobs"
ctest --preset release -j"$jobs"

if [ "${RAYMETER_SKIP_ASAN:-0}" != "1" ]; then
  echo "== ASan+UBSan build and tests"
  cmake --preset asan >/dev/null
  cmake --build --preset asan -j"$jobs"
  ctest --preset asan -j"$jobs"
fi

if [ "${RAYMETER_SKIP_FUZZ:-0}" != "1" ]; then
  echo "== fuzzing (15 s per target)"
  bash scripts/fuzz.sh 15
fi

echo "== formatting"
bash scripts/check-format.sh
