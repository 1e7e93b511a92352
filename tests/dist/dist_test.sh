#!/usr/bin/env bash
# Checks of what `cmake --install` and `cpack -G DEB` produce. Usage:
#   dist_test.sh CHECK BUILD_DIR VERSION RAYMETER_EXE
# CHECK: install_tree | desktop_entry | metainfo | man_page | package.
# Exits 0 when the check passes, 77 when a tool it needs is missing (skipped), 1 otherwise.
set -euo pipefail

check="$1"
build="$2"
version="$3"
exe="$4"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
skip() {
  echo "SKIP: $*"
  exit 77
}
need() {
  command -v "$1" >/dev/null 2>&1 || skip "$1 is not installed (package $2)"
}

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# The installed files, relative to the prefix.
installed=(
  bin/raymeter
  share/applications/raymeter.desktop
  share/icons/hicolor/scalable/apps/raymeter.svg
  share/metainfo/org.raymeter.raymeter.metainfo.xml
  share/man/man1/raymeter.1.gz
  share/bash-completion/completions/raymeter
  share/zsh/vendor-completions/_raymeter
)

# Installs into $tmp/root with prefix /usr; prints nothing on success.
install_tree() {
  DESTDIR="$tmp/root" cmake --install "$build" --prefix /usr >"$tmp/install.log" 2>&1 ||
    fail "cmake --install failed: $(cat "$tmp/install.log")"
}

case "$check" in
install_tree)
  install_tree
  for file in "${installed[@]}"; do
    [ -f "$tmp/root/usr/$file" ] || fail "not installed: /usr/$file"
  done
  unexpected="$(cd "$tmp/root/usr" && find . -type f | sed 's#^\./##' | sort |
    grep -vxF -f <(printf '%s\n' "${installed[@]}") || true)"
  [ -z "$unexpected" ] || fail "installed but not expected: $unexpected"
  [ -x "$tmp/root/usr/bin/raymeter" ] || fail "the installed program is not executable"
  out="$("$tmp/root/usr/bin/raymeter" --version)" || fail "the installed raymeter --version failed"
  [ "$out" = "raymeter $version" ] || fail "--version printed '$out', expected 'raymeter $version'"
  zgrep -q "raymeter $version" "$tmp/root/usr/share/man/man1/raymeter.1.gz" ||
    fail "the man page does not carry the version $version"
  bash -n "$tmp/root/usr/share/bash-completion/completions/raymeter" ||
    fail "the bash completion has a syntax error"
  if command -v zsh >/dev/null 2>&1; then
    zsh -n "$tmp/root/usr/share/zsh/vendor-completions/_raymeter" ||
      fail "the zsh completion has a syntax error"
  fi
  echo "installed tree complete"
  ;;
desktop_entry)
  need desktop-file-validate desktop-file-utils
  install_tree
  out="$(desktop-file-validate "$tmp/root/usr/share/applications/raymeter.desktop" 2>&1)" ||
    fail "desktop-file-validate: $out"
  [ -z "$out" ] || fail "desktop-file-validate warns: $out"
  grep -qx 'Exec=raymeter' "$tmp/root/usr/share/applications/raymeter.desktop" ||
    fail "the desktop entry does not run raymeter"
  echo "desktop entry valid"
  ;;
metainfo)
  need appstreamcli appstream
  install_tree
  out="$(appstreamcli validate --no-net "$tmp/root/usr/share/metainfo/org.raymeter.raymeter.metainfo.xml" 2>&1)" ||
    fail "appstreamcli validate: $out"
  echo "$out"
  ;;
man_page)
  need man man-db
  need groff groff-base
  install_tree
  page="$tmp/root/usr/share/man/man1/raymeter.1.gz"
  # One paragraph per line (no wrapping, so no hyphenation), ASCII hyphens.
  env -u MAN_KEEP_FORMATTING LC_ALL=C MANWIDTH=4000 man --warnings -l "$page" \
    >"$tmp/man.txt" 2>"$tmp/man.err" || fail "man -l failed: $(cat "$tmp/man.err")"
  [ ! -s "$tmp/man.err" ] || fail "man -l warns: $(cat "$tmp/man.err")"
  grep -q 'EXIT STATUS' "$tmp/man.txt" || fail "the rendered page has no EXIT STATUS section"
  "$exe" --help >"$tmp/help.txt" || fail "raymeter --help failed"
  # The commands --help lists: the first words of the lines under "Commands:".
  commands="$(sed -n '/^Commands:/,/^$/p' "$tmp/help.txt" | sed -n 's/^  \([^ ].*\)/\1/p' |
    sed 's/  .*//; s/ \[.*//' | tr ',' '\n' | tr -d ' ')"
  [ -n "$commands" ] || fail "found no commands in --help"
  # And every long option it names.
  options="$(grep -o -- '--[a-z][a-z-]*' "$tmp/help.txt" | sort -u)"
  missing=()
  for word in $commands $options; do
    grep -qwF -- "$word" "$tmp/man.txt" || missing+=("$word")
  done
  [ ${#missing[@]} -eq 0 ] || fail "--help names what the man page does not: ${missing[*]}"
  echo "man page renders and names: $(echo $commands $options)"
  ;;
package)
  need cpack cmake
  need apt-get apt
  need dpkg-deb dpkg
  need flock util-linux
  [ "$(id -u)" -eq 0 ] || skip "installing the package needs root"
  chmod 755 "$tmp" # apt reads the package as its own unprivileged user
  cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1 ||
    fail "cpack -G DEB failed: $(tail -20 "$tmp/cpack.log")"
  deb="$(ls "$tmp"/pkg/raymeter_*.deb)"
  depends="$(dpkg-deb -f "$deb" Depends)"
  for dep in libqt6core6 libqt6gui6 libqt6widgets6 ocl-icd-libopencl1 'pocl-opencl-icd | opencl-icd'; do
    [[ ", $depends," == *", $dep"[,\ ]* ]] || fail "the package does not depend on '$dep': $depends"
  done
  contents="$(dpkg-deb -c "$deb")" || fail "dpkg-deb -c failed"
  grep -q ' \./usr/share/man/man1/raymeter\.1\.gz$' <<<"$contents" ||
    fail "the package has no compressed man page: $(grep man1 <<<"$contents" || true)"
  # One package test on this machine at a time, whichever build tree it comes from.
  lock="/run/lock/raymeter-package-test.lock"
  [ -d /run/lock ] || lock="/tmp/raymeter-package-test.lock"
  exec 9>"$lock"
  flock -w 1200 9 || fail "another package test held $lock for 20 minutes"
  if dpkg-query -W -f='${Status}' raymeter 2>/dev/null | grep -q 'install ok installed'; then
    skip "a raymeter package is installed on this machine already; leaving it alone"
  fi
  # Leave the machine as found: install nothing but the package itself.
  apt-get install -s --no-install-recommends "$deb" >"$tmp/simulate.log" 2>&1 ||
    fail "apt-get cannot install the package: $(tail -20 "$tmp/simulate.log")"
  others="$(sed -n 's/^Inst \([^ ]*\).*/\1/p' "$tmp/simulate.log" | grep -vx raymeter || true)"
  [ -z "$others" ] || skip "installing the package would also install: $(echo $others)"
  apt_opts=(-y -q --no-install-recommends -o DPkg::Lock::Timeout=600)
  trap 'DEBIAN_FRONTEND=noninteractive apt-get purge "${apt_opts[@]}" raymeter >/dev/null 2>&1 || true; rm -rf "$tmp"' EXIT
  DEBIAN_FRONTEND=noninteractive apt-get install "${apt_opts[@]}" "$deb" >"$tmp/install.log" 2>&1 ||
    fail "apt-get install failed: $(tail -20 "$tmp/install.log")"
  out="$(/usr/bin/raymeter --version)" || fail "the installed raymeter --version failed"
  [ "$out" = "raymeter $version" ] || fail "--version printed '$out'"
  [ -f /usr/share/applications/raymeter.desktop ] || fail "the package has no desktop entry"
  DEBIAN_FRONTEND=noninteractive apt-get purge "${apt_opts[@]}" raymeter >"$tmp/purge.log" 2>&1 ||
    fail "apt-get purge failed: $(tail -20 "$tmp/purge.log")"
  [ ! -e /usr/bin/raymeter ] || fail "/usr/bin/raymeter is still there after removal"
  echo "package $(basename "$deb") installs, runs '$out' and is removed again"
  ;;
*)
  fail "unknown check '$check'"
  ;;
esac
