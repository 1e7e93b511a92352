#!/usr/bin/env bash
# The kernel's register, scratch and occupancy footprint on AMD GPU targets, for the build
# options a GPU and a CPU device get (KernelOptions in host/render/kernel_options.hpp).
# Compiles kernel/raymeter.cl with clang 19 and AMD's OpenCL device library, every function
# inlined as the GPU drivers do, and prints one line per target and shape:
#
#   gfx1030 gpu vgpr=79 sgpr=31 scratch=0 waves=12 code=21532
#
# vgpr/sgpr: registers per work-item and per wave; scratch: private memory spilled to scratch,
# bytes per work-item; waves: waves per SIMD the register use allows (occupancy); code: bytes of
# the kernel's machine code. Installs the Debian packages it needs when they are missing.
#
#   benchmarks/gpu_resources.sh [TARGET...]     default targets: gfx1030 gfx906 gfx90a
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
packages=(clang-19 llvm-19 lld-19 rocm-device-libs libclc-19)
llvm=/usr/lib/llvm-19/bin
bitcode=/usr/lib/x86_64-linux-gnu/amdgcn/bitcode

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null 2>&1 || {
      echo "gpu_resources: missing packages (${missing[*]}) and not root" >&2
      exit 1
    }
    sudo_cmd=(sudo)
  fi
  echo "gpu_resources: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q >&2
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
fi

# The options of each shape, as the program gives them to a device.
shape_options() {
  awk -v name="$1 =" 'index($0, name) { on = 1 } on { print } on && /;/ { exit }' \
    "$root/host/render/kernel_options.hpp" | grep -o '"[^"]*"' | tr -d '"' | tr -d '\n'
}
gpu_options="$(shape_options kGpuShape)"
cpu_options="$(shape_options kCpuShape)"
if [ -z "$gpu_options" ] || [ -z "$cpu_options" ]; then
  echo "gpu_resources: cannot read the shapes' options from kernel_options.hpp" >&2
  exit 1
fi

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(gfx1030 gfx906 gfx90a)

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One report line: target, shape name, options.
report() {
  local target=$1 shape=$2 options=$3 object="$work/$1-$2.o" remarks
  # shellcheck disable=SC2086 # the options are words
  remarks="$("$llvm/clang" -x cl -cl-std=CL1.2 -O3 -Xclang -finclude-default-header \
    -target amdgcn-amd-amdhsa -mcpu="$target" --rocm-device-lib-path="$bitcode" \
    -mllvm -amdgpu-early-inline-all=true -mllvm -amdgpu-function-calls=false \
    -Rpass-analysis=kernel-resource-usage $options \
    -c "$root/kernel/raymeter.cl" -o "$object" 2>&1)" || {
    echo "$remarks" >&2
    echo "gpu_resources: the kernel did not compile for $target ($shape shape)" >&2
    return 1
  }
  value() { grep -o "remark:  *$1: [0-9]*" <<<"$remarks" | head -1 | grep -o '[0-9]*$'; }
  local code
  code="$("$llvm/llvm-readelf" -s "$object" | awk '$8 == "k" && $4 == "FUNC" { print $3 }')"
  echo "$target $shape vgpr=$(value VGPRs) sgpr=$(value SGPRs)" \
    "scratch=$(value 'ScratchSize \[bytes\/lane\]') waves=$(value 'Occupancy \[waves\/SIMD\]')" \
    "code=$code"
}

echo "gpu options: $gpu_options"
echo "cpu options: $cpu_options"
for target in "${targets[@]}"; do
  report "$target" gpu "$gpu_options"
  report "$target" cpu "$cpu_options"
done
