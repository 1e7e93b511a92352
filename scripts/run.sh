#!/usr/bin/env bash
# Installs what is missing, builds raymeter (release preset) and runs it.
# Arguments are passed to raymeter: `scripts/run.sh` opens the benchmark window,
# `scripts/run.sh bench --seconds 30` runs the headless benchmark, and so on.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"
exec ./build/release/raymeter "$@"
