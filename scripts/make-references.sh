#!/usr/bin/env bash
# Renders the validation's reference images on the CPU OpenCL device (PoCL) with the current
# kernel, writes them and the kernel's SHA-256 to kernel/references/, and rebuilds raymeter so
# that it embeds them. Run it after every change of kernel/raymeter.cl, and commit the result.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset release >/dev/null
cmake --build --preset release --target raymeter_make_references
./build/release/raymeter_make_references kernel/references
cmake --build --preset release --target raymeter
git status --short kernel/references
