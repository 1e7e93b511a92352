#!/usr/bin/env bash
# Installs the Debian 12 packages raymeter needs to build, run and test.
# Idempotent: does nothing when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  ocl-icd-opencl-dev ocl-icd-libopencl1 opencl-headers opencl-clhpp-headers
  pocl-opencl-icd mesa-opencl-icd clinfo
  qt6-base-dev qt6-base-dev-tools qt6-charts-dev libqt6opengl6-dev libgl-dev
  qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
  xvfb xauth imagemagick xdotool libxcb1-dev
  nlohmann-json3-dev locales
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  nlohmann-json3-dev
  clang-format python3
  chromium
  clang-15 libclang-common-15-dev
  desktop-file-utils appstream man-db groff-base dpkg-dev
  debhelper lintian
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    sudo_cmd=(sudo)
  elif [ ${#missing[@]} -ne 0 ]; then
    echo "install-deps: missing packages (${missing[*]}) and not root; install them or run with sudo" >&2
    exit 1
  fi
fi

if [ ${#missing[@]} -ne 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
else
  echo "install-deps: all packages present"
fi

# The tests check that numbers do not follow a comma-decimal locale: generate one if missing.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  if [ ${#sudo_cmd[@]} -eq 0 ] && [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: the de_DE.UTF-8 locale is missing and cannot be generated without root; the locale tests will be skipped" >&2
  else
    echo "install-deps: generating the de_DE.UTF-8 locale"
    "${sudo_cmd[@]}" sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^de_DE\.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
    "${sudo_cmd[@]}" locale-gen
  fi
fi

# The GPU vendors' offline compilers for the `gpu-compilers` tests and benchmarks/gpu_resources.sh:
# some Debian packages, and two that would conflict with the tests' needs unpacked into a cache
# folder (see the script).
bash "$(dirname "$0")/gpu-compilers.sh" install
