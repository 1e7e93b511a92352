#!/usr/bin/env bash
# The GPU vendors' offline compilers that benchmarks/gpu_resources.sh and the `gpu-compilers`
# tests use; none needs a GPU.
#
#   scripts/gpu-compilers.sh install   install what is missing (idempotent)
#   scripts/gpu-compilers.sh dir       print the folder of the unpacked packages
#   scripts/gpu-compilers.sh check     exit 0 when everything is there, else 1 (no output)
#
# clang-19 with AMD's device library (AMD) and lld are installed as Debian packages. Two
# packages are unpacked into a cache folder instead, never installed:
# - libclc-19 (for NVIDIA PTX) conflicts with libclc-15, on which mesa-opencl-icd depends: it
#   would remove Mesa's OpenCL driver;
# - intel-opencl-icd (Intel's offline compiler ocloc and its libraries) adds a vendor file, so
#   the ICD loader would load Intel's runtime into every OpenCL process; under AddressSanitizer
#   that runtime's dlopen(RTLD_DEEPBIND) aborts the process.
# NVIDIA's ptxas comes with the CUDA toolkit, not from Debian: where it is missing, the NVIDIA
# targets are skipped.
set -euo pipefail

# Installed with apt-get; libllvm14 and libclang-cpp14 are what the unpacked Intel libraries
# load from the system.
installed_packages=(clang-19 llvm-19 lld-19 rocm-device-libs libllvm14 libclang-cpp14)
# Unpacked into the cache folder with dpkg-deb -x: libclc-19 for its NVIDIA bitcode, ocloc with
# the libraries it loads.
unpacked_packages=(libclc-19 intel-opencl-icd libigc1 libigdfcl1 libigdgmm12 libllvmspirvlib14
                   libopencl-clang14)

cache_dir() {
  local base="${XDG_CACHE_HOME:-}"
  if [ -z "$base" ]; then
    [ -n "${HOME:-}" ] || { echo "gpu-compilers: neither XDG_CACHE_HOME nor HOME is set" >&2; return 1; }
    base="$HOME/.cache"
  fi
  echo "$base/raymeter/gpu-compilers"
}

# The stamp written once every package is unpacked: the packages' names, so that a change of
# the list unpacks again.
stamp_text() {
  printf '%s\n' "${unpacked_packages[@]}"
}

missing_installed() {
  local p
  for p in "${installed_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}

is_complete() {
  local dir
  dir="$(cache_dir)" || return 1
  [ -f "$dir/complete" ] && [ "$(cat "$dir/complete")" = "$(stamp_text)" ]
}

install() {
  local sudo_cmd=() missing dir
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null 2>&1 && sudo_cmd=(sudo)
  fi
  mapfile -t missing < <(missing_installed)
  if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ] && [ ${#sudo_cmd[@]} -eq 0 ]; then
      echo "gpu-compilers: missing packages (${missing[*]}) and not root; install them or run with sudo" >&2
      return 1
    fi
    echo "gpu-compilers: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -q
    "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi

  dir="$(cache_dir)"
  if is_complete; then
    return 0
  fi
  echo "gpu-compilers: unpacking ${unpacked_packages[*]} into $dir"
  mkdir -p "$(dirname "$dir")"
  # Unpacked beside the final folder and moved into place once whole, so that an interrupted
  # run never leaves a folder that looks usable.
  work="$(mktemp -d "$dir.XXXXXX")"
  trap 'rm -rf "$work"' EXIT
  mkdir "$work/debs" "$work/root"
  # apt-get download needs the package lists: fetch them once if it fails without.
  if ! (cd "$work/debs" && apt-get -q download -o APT::Sandbox::User=root \
          "${unpacked_packages[@]}" >/dev/null 2>&1); then
    "${sudo_cmd[@]}" apt-get update -q >/dev/null
    (cd "$work/debs" && apt-get -q download -o APT::Sandbox::User=root "${unpacked_packages[@]}" >/dev/null)
  fi
  local deb
  for deb in "$work"/debs/*.deb; do
    dpkg-deb -x "$deb" "$work/root"
  done
  # The unpacked vendor file is never read from here; remove it all the same.
  rm -rf "$work/root/etc"
  stamp_text >"$work/root/complete"
  rm -rf "$dir"
  mv "$work/root" "$dir"
  rm -rf "$work"
  trap - EXIT
}

case "${1:-}" in
  install) install ;;
  dir) cache_dir ;;
  check) [ -z "$(missing_installed)" ] && is_complete ;;
  *)
    echo "usage: scripts/gpu-compilers.sh install|dir|check" >&2
    exit 2
    ;;
esac
