#!/usr/bin/env bash
# The kernel's register, spill and occupancy footprint on Intel, AMD and NVIDIA GPU targets, as
# each vendor's own offline compiler builds it (no GPU needed). One line per target and shape:
#
#   tgllp gpu simd=16 grf=128 spill=0 scratch=0 private=0 code=83200
#   gfx1030 gpu vgpr=79 sgpr=31 scratch=0 waves=12 code=21532
#   sm_86 gpu regs=94 stack=0 spill_stores=0 spill_loads=0 code=40960 approximate
#
# Intel (ocloc, the compiler of Intel's OpenCL runtime, zebin format): simd: the SIMD width IGC
# chose (8, 16 or 32 work-items per hardware thread); grf: registers per thread; spill: the
# figure of IGC's warning "spilled around N", 0 without one; scratch and private: bytes per thread of spill space and of private
# memory, from the binary's .ze_info section; code: bytes of machine code.
# AMD (clang 19 with AMD's OpenCL device library, every function inlined as the drivers do):
# vgpr/sgpr: registers per work-item and per wave; scratch: bytes per work-item; waves: waves
# per SIMD the register use allows; code: bytes of machine code. gfx1100, gfx1201 and gfx942
# are marked approximate: Debian's device library lacks them, so the nearest target's
# library version file stands in.
# NVIDIA (clang 19 makes PTX with libclc's OpenCL library, NVIDIA's ptxas assembles it):
# regs: registers per thread; stack: bytes of stack frame; spill_stores/spill_loads: bytes;
# code: bytes of the cubin's machine code. Always approximate: libclc's maths is not NVIDIA's,
# and the image size and the image store, which libclc lacks on NVIDIA, are stood in for by
# values the compiler cannot see through. Targets past sm_90 assemble sm_90 PTX.
#
# Shapes: `gpu`, the options KernelOptions (host/render/kernel_options.hpp) gives GPUs, and
# `opts1`, `opts2`... for each --options given. A target whose compile fails gets a line
# `TARGET SHAPE failed: ...` (details on stderr) and the others still run; a target whose
# compiler is missing gets `TARGET SHAPE skipped: ...`. Exit status 1 when any compile failed.
#
#   benchmarks/gpu_resources.sh [--options "OPTS"]... [--no-install] [TARGET...]
#
# Default targets: every one below. Without --no-install, missing compilers are first set up
# with scripts/gpu-compilers.sh (Debian packages; nothing that conflicts with the tests' needs).
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
llvm=/usr/lib/llvm-19/bin
bitcode=/usr/lib/x86_64-linux-gnu/amdgcn/bitcode
intel_targets=(skl icllp tgllp adl-s acm-g10 pvc)
amd_targets=(gfx1030 gfx906 gfx1100 gfx1201 gfx942)
nvidia_targets=(sm_75 sm_80 sm_86 sm_89 sm_90 sm_100 sm_120)

usage() {
  echo "usage: benchmarks/gpu_resources.sh [--options \"OPTS\"]... [--no-install] [TARGET...]" >&2
  exit 2
}

install=1
extra_options=()
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --options)
      [ $# -ge 2 ] || usage
      extra_options+=("$2")
      shift 2
      ;;
    --no-install)
      install=0
      shift
      ;;
    -*) usage ;;
    *)
      # Target names become parts of file names and compiler options.
      if ! [[ "$1" =~ ^[A-Za-z0-9_.-]+$ ]]; then
        echo "gpu_resources: not a target name: $(printf '%q' "$1")" >&2
        exit 2
      fi
      targets+=("$1")
      shift
      ;;
  esac
done
[ ${#targets[@]} -gt 0 ] || targets=("${intel_targets[@]}" "${amd_targets[@]}" "${nvidia_targets[@]}")

if [ "$install" = 1 ] && ! bash "$root/scripts/gpu-compilers.sh" check; then
  bash "$root/scripts/gpu-compilers.sh" install >&2 || {
    echo "gpu_resources: could not set up the compilers; reporting what is there" >&2
  }
fi
cache="$(bash "$root/scripts/gpu-compilers.sh" dir)" || exit 1
ocloc="$cache/usr/bin/ocloc"
intel_libs="$cache/usr/lib/x86_64-linux-gnu"
libclc_nvptx="$cache/usr/lib/clc/nvptx64--nvidiacl.bc"

# The options of a shape, as the program gives them to a device.
shape_options() {
  awk -v name="$1 =" 'index($0, name) { on = 1 } on { print } on && /;/ { exit }' \
    "$root/host/render/kernel_options.hpp" | grep -o '"[^"]*"' | tr -d '"' | tr -d '\n'
}
shape_names=(gpu)
shape_opts=("$(shape_options kGpuShape)")
if [ -z "${shape_opts[0]}" ]; then
  echo "gpu_resources: cannot read the GPU shape's options from kernel_options.hpp" >&2
  exit 1
fi
for i in "${!extra_options[@]}"; do
  shape_names+=("opts$((i + 1))")
  shape_opts+=("${extra_options[$i]}")
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0

# A failure line, and the compiler's output on stderr.
failed() {
  local target=$1 shape=$2 why=$3 log=$4
  [ -s "$log" ] && sed "s/^/  $target $shape: /" "$log" | tail -n 40 >&2
  echo "$target $shape failed: $why"
  status=1
}

# The offset and size (hexadecimal) of section $2 of ELF file $1, or nothing. readelf prints
# "[ 8] NAME" for one-digit section numbers and "[10] NAME" for longer ones.
elf_section_place() {
  readelf -SW "$1" 2>/dev/null |
    awk -v s="$2" '$2 == s { print $5, $6; exit } $3 == s { print $6, $7; exit }'
}

# The bytes of section $2 of ELF file $1, or nothing.
elf_section() {
  local off size
  read -r off size <<<"$(elf_section_place "$1" "$2")"
  [ -n "$size" ] || return 0
  tail -c +$((16#$off + 1)) "$1" | head -c $((16#$size))
}

# The size in bytes of section $2 of ELF file $1, or "?".
elf_section_size() {
  local off size
  read -r off size <<<"$(elf_section_place "$1" "$2")"
  if [ -n "$size" ]; then echo $((16#$size)); else echo "?"; fi
}

intel_report() {
  local target=$1 shape=$2 options=$3 out="$work/intel-$1-$2" log
  if [ ! -x "$ocloc" ]; then
    echo "$target $shape skipped: ocloc is not unpacked in $cache (run scripts/gpu-compilers.sh install)"
    return
  fi
  mkdir -p "$out"
  log="$out/log"
  if ! LD_LIBRARY_PATH="$intel_libs${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" "$ocloc" compile \
    -file "$root/kernel/raymeter.cl" -device "$target" --format zebin -exclude_ir \
    -options "-cl-std=CL1.2 $options" -out_dir "$out" -output k >"$log" 2>&1; then
    failed "$target" "$shape" "ocloc did not build the kernel" "$log"
    return
  fi
  local bin info simd grf spill scratch private code
  bin="$(find "$out" -name 'k*.bin' | head -1)"
  # The .ze_info entries of the kernel k (the binary holds others, such as a symbol table's).
  info="$(elf_section "$bin" .ze_info | awk '/^  - name:/ { on = ($3 == "k") } on')"
  simd="$(awk '$1 == "simd_size:" { print $2; exit }' <<<"$info")"
  grf="$(awk '$1 == "grf_count:" { print $2; exit }' <<<"$info")"
  # per_thread_memory_buffers: "- type: scratch" and "- type: private_space" entries, each with
  # a size.
  buffer_bytes() {
    awk -v t="$1" '$1 == "-" && $2 == "type:" { on = ($3 == t) } on && $1 == "size:" { n += $2; on = 0 }
      END { print n + 0 }' <<<"$info"
  }
  scratch="$(buffer_bytes scratch)"
  private="$(buffer_bytes private_space)"
  # IGC warns "... spilled around N" (or a range "N-M"): the larger figure.
  spill="$(grep -o 'spilled around [0-9-]*' "$log" | grep -o '[0-9]*' | sort -n | tail -1)"
  code="$(elf_section_size "$bin" .text.k)"
  if [ -z "$simd" ] || [ -z "$grf" ]; then
    failed "$target" "$shape" "no SIMD width or register count in the binary's .ze_info" "$log"
    return
  fi
  echo "$target $shape simd=$simd grf=$grf spill=${spill:-0} scratch=$scratch private=$private code=$code"
}

amd_report() {
  local target=$1 shape=$2 options=$3 object="$work/amd-$1-$2.o" log="$work/amd-$1-$2.log"
  local libs="$bitcode" note=""
  if [ ! -x "$llvm/clang" ] || [ ! -d "$bitcode" ]; then
    echo "$target $shape skipped: clang-19 or rocm-device-libs is not installed (run scripts/gpu-compilers.sh install)"
    return
  fi
  # Debian's device library lacks the newest targets: the nearest one's version file stands in.
  local version="${target#gfx}" stand_in
  if [ ! -f "$bitcode/oclc_isa_version_$version.bc" ]; then
    case "$target" in
      gfx11* | gfx12*) stand_in=1030 ;;
      gfx94*) stand_in=940 ;;
      *) stand_in="" ;;
    esac
    if [ -z "$stand_in" ]; then
      failed "$target" "$shape" "the device library has no version file for $target" /dev/null
      return
    fi
    libs="$work/amd-libs-$target"
    mkdir -p "$libs"
    ln -sf "$bitcode"/*.bc "$libs/"
    ln -sf "$bitcode/oclc_isa_version_$stand_in.bc" "$libs/oclc_isa_version_$version.bc"
    note=" approximate"
  fi
  local words
  read -r -a words <<<"$options" # the options are words, never globbed
  if ! "$llvm/clang" -x cl -cl-std=CL1.2 -O3 -Xclang -finclude-default-header \
    -target amdgcn-amd-amdhsa -mcpu="$target" --rocm-device-lib-path="$libs" \
    -mllvm -amdgpu-early-inline-all=true -mllvm -amdgpu-function-calls=false \
    -Rpass-analysis=kernel-resource-usage "${words[@]}" \
    -c "$root/kernel/raymeter.cl" -o "$object" >"$log" 2>&1; then
    failed "$target" "$shape" "clang did not build the kernel" "$log"
    return
  fi
  value() { grep -o "remark:  *$1: [0-9]*" "$log" | head -1 | grep -o '[0-9]*$'; }
  local code
  code="$("$llvm/llvm-readelf" -s "$object" | awk '$8 == "k" && $4 == "FUNC" { print $3 }')"
  echo "$target $shape vgpr=$(value VGPRs) sgpr=$(value SGPRs)" \
    "scratch=$(value 'ScratchSize \[bytes\/lane\]') waves=$(value 'Occupancy \[waves\/SIMD\]')" \
    "code=$code$note"
}

nvidia_report() {
  local target=$1 shape=$2 options=$3 base="$work/nv-$1-$2" log="$work/nv-$1-$2.log"
  if ! command -v ptxas >/dev/null 2>&1; then
    echo "$target $shape skipped: ptxas (NVIDIA's CUDA toolkit) is not on the PATH"
    return
  fi
  if [ ! -x "$llvm/clang" ] || [ ! -f "$libclc_nvptx" ]; then
    echo "$target $shape skipped: clang-19 or libclc-19 is not set up (run scripts/gpu-compilers.sh install)"
    return
  fi
  # The image size and the store, which libclc lacks on NVIDIA, as values the compiler cannot
  # see through and an instruction that keeps the pixel's value.
  cat >"$work/nv-images.h" <<'EOF'
int rmOpaque(int v) { int r; __asm__ volatile("mov.b32 %0, %1;" : "=r"(r) : "r"(v)); return r; }
void rmStore(int2 c, float4 v) {
    __asm__ volatile("// image store %0 %1 %2 %3 %4 %5"
                     :: "r"(c.x), "r"(c.y), "f"(v.x), "f"(v.y), "f"(v.z), "f"(v.w));
}
#define get_image_width(image) rmOpaque(1280)
#define get_image_height(image) rmOpaque(720)
#define write_imagef(image, coord, value) rmStore(coord, value)
EOF
  local number="${target#sm_}" ptx_target="$target"
  [ "$number" -le 90 ] 2>/dev/null || ptx_target=sm_90
  local words
  read -r -a words <<<"$options" # the options are words, never globbed
  if ! { "$llvm/clang" -x cl -cl-std=CL1.2 -O3 -Xclang -finclude-default-header \
    -target nvptx64-unknown-nvidiacl -include "$work/nv-images.h" "${words[@]}" -emit-llvm \
    -c "$root/kernel/raymeter.cl" -o "$base.bc" &&
    "$llvm/llvm-link" --only-needed "$base.bc" "$libclc_nvptx" -o "$base.linked.bc" &&
    "$llvm/opt" -O3 "$base.linked.bc" -o "$base.opt.bc" &&
    "$llvm/llc" -O3 -mcpu="$ptx_target" "$base.opt.bc" -o "$base.ptx" &&
    ptxas -v -arch="$target" "$base.ptx" -o "$base.cubin"; } >"$log" 2>&1; then
    failed "$target" "$shape" "the PTX or ptxas build failed" "$log"
    return
  fi
  local regs stack stores loads code
  regs="$(grep -o 'Used [0-9]* registers' "$log" | grep -o '[0-9]*' | head -1)"
  stack="$(grep -o '[0-9]* bytes stack frame' "$log" | grep -o '^[0-9]*' | head -1)"
  stores="$(grep -o '[0-9]* bytes spill stores' "$log" | grep -o '^[0-9]*' | head -1)"
  loads="$(grep -o '[0-9]* bytes spill loads' "$log" | grep -o '^[0-9]*' | head -1)"
  code="$(elf_section_size "$base.cubin" .text.k)"
  if [ -z "$regs" ]; then
    failed "$target" "$shape" "ptxas reported no register count" "$log"
    return
  fi
  echo "$target $shape regs=$regs stack=${stack:-0} spill_stores=${stores:-0}" \
    "spill_loads=${loads:-0} code=$code approximate"
}

for i in "${!shape_names[@]}"; do
  echo "${shape_names[$i]} options: ${shape_opts[$i]}"
done
for target in "${targets[@]}"; do
  for i in "${!shape_names[@]}"; do
    case "$target" in
      gfx*) amd_report "$target" "${shape_names[$i]}" "${shape_opts[$i]}" ;;
      sm_*) nvidia_report "$target" "${shape_names[$i]}" "${shape_opts[$i]}" ;;
      *) intel_report "$target" "${shape_names[$i]}" "${shape_opts[$i]}" ;;
    esac
  done
done
exit $status
