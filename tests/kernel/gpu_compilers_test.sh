#!/usr/bin/env bash
# The kernel's GPU shape as each GPU vendor's offline compiler builds it, for one vendor:
#
#   tests/kernel/gpu_compilers_test.sh intel|amd|nvidia SOURCE_DIR
#
# Every target of the vendor must build the kernel with no spill and no scratch, in SIMD16 or
# wider on Intel, and within the target's register limit below, so that a kernel change that
# costs a GPU registers fails here. Runs benchmarks/gpu_resources.sh without installing
# anything; exits 77 (skipped), saying why, where the vendor's compiler is missing
# (scripts/gpu-compilers.sh install sets the Debian ones up; NVIDIA's ptxas comes with the
# CUDA toolkit).
set -uo pipefail

vendor="${1:-}"
source_dir="${2:-}"
if [ -z "$source_dir" ] || [ ! -f "$source_dir/benchmarks/gpu_resources.sh" ]; then
  echo "usage: gpu_compilers_test.sh intel|amd|nvidia SOURCE_DIR" >&2
  exit 2
fi

# Register limits per target: Intel GRF registers per thread (128, the normal mode; IGC moves
# a kernel that needs more to the 256-register mode, which halves the threads); AMD VGPRs per
# work-item; NVIDIA registers per thread by ptxas's count. Each is what today's kernel needs:
# lower a limit when a change lowers the count, raise one only on purpose. ptxas comes with
# the machine's CUDA toolkit, whose version varies: the NVIDIA limits keep 4 registers over
# what CUDA 13.0 counts (64-67).
declare -A limit=(
  [skl]=128 [icllp]=128 [tgllp]=128 [adl-s]=128 [acm-g10]=128 [pvc]=128
  [gfx1030]=65 [gfx906]=66 [gfx1100]=65 [gfx1201]=62 [gfx942]=86
  [sm_75]=71 [sm_80]=71 [sm_86]=71 [sm_89]=71 [sm_90]=71 [sm_100]=71 [sm_120]=71
)
case "$vendor" in
  intel) targets=(skl icllp tgllp adl-s acm-g10 pvc) ;;
  amd) targets=(gfx1030 gfx906 gfx1100 gfx1201 gfx942) ;;
  nvidia) targets=(sm_75 sm_80 sm_86 sm_89 sm_90 sm_100 sm_120) ;;
  *)
    echo "usage: gpu_compilers_test.sh intel|amd|nvidia SOURCE_DIR" >&2
    exit 2
    ;;
esac

report="$(bash "$source_dir/benchmarks/gpu_resources.sh" --no-install "${targets[@]}")"
echo "$report"

# The value of field $2 (name=value) in report line $1.
field() { grep -o " $2=[0-9]*" <<<"$1" | cut -d= -f2; }

failures=0
skipped=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
for target in "${targets[@]}"; do
  line="$(grep "^$target gpu " <<<"$report")"
  case "$line" in
    "") fail "$target: no report line" ;;
    *" skipped: "*) skipped=$((skipped + 1)) ;;
    *" failed: "*) fail "$line" ;;
    *)
      case "$vendor" in
        intel)
          regs="$(field "$line" grf)"
          [ "$(field "$line" simd)" -ge 16 ] || fail "$target: SIMD$(field "$line" simd), not 16 or wider"
          [ "$(field "$line" spill)" -eq 0 ] || fail "$target: spills"
          [ "$(field "$line" scratch)" -eq 0 ] || fail "$target: uses scratch"
          ;;
        amd)
          regs="$(field "$line" vgpr)"
          [ "$(field "$line" scratch)" -eq 0 ] || fail "$target: uses scratch"
          ;;
        nvidia)
          regs="$(field "$line" regs)"
          [ "$(field "$line" stack)" -eq 0 ] || fail "$target: uses a stack frame"
          [ "$(field "$line" spill_stores)" -eq 0 ] || fail "$target: spills"
          ;;
      esac
      if [ -z "$regs" ]; then
        fail "$target: no register count in: $line"
      elif [ "$regs" -gt "${limit[$target]}" ]; then
        fail "$target: $regs registers, more than its limit of ${limit[$target]}"
      fi
      ;;
  esac
done

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
if [ "$skipped" -eq ${#targets[@]} ]; then
  echo "skipped: no $vendor compiler on this machine (see the lines above)"
  exit 77
fi
echo "every $vendor target within its limits ($skipped skipped)"
