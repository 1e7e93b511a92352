#!/usr/bin/env bash
# Checks of what `cmake --install` and the Debian package (debian/, dpkg-buildpackage) produce.
# Usage:
#   dist_test.sh CHECK BUILD_DIR VERSION RAYMETER_EXE SOURCE_DIR
# CHECK: install_tree | desktop_entry | metainfo | man_page | package.
# Exits 0 when the check passes, 77 when a tool it needs is missing (skipped), 1 otherwise.
set -euo pipefail

check="$1"
build="$2"
version="$3"
exe="$4"
source="$5"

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
  share/icons/hicolor/16x16/apps/raymeter.svg
  share/metainfo/org.raymeter.raymeter.metainfo.xml
  share/man/man1/raymeter.1.gz
  share/bash-completion/completions/raymeter
  share/zsh/vendor-completions/_raymeter
  share/doc/raymeter/README.md
  share/doc/raymeter/docs/REFERENCE.md
  share/doc/raymeter/docs/RESULTS.md
  share/doc/raymeter/docs/screenshot.png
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
  need dpkg-buildpackage dpkg-dev
  need dh debhelper
  need lintian lintian
  need dpkg-deb dpkg
  need apt-get apt
  need flock util-linux
  # The package's version is the project's.
  changelog_version="$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)"
  [ "$changelog_version" = "$version" ] ||
    fail "debian/changelog is at $changelog_version, the project at $version"
  # Built from a copy of the sources, as dpkg-buildpackage writes beside the source folder.
  mkdir "$tmp/src"
  tar -C "$source" --exclude=./build --exclude=./.git --exclude='./obj-*' -cf - . |
    tar -C "$tmp/src" -xf -
  # With as many jobs as the machine has processors: debhelper builds with one job otherwise.
  (cd "$tmp/src" && dpkg-buildpackage -b -us -uc -J"$(nproc)" >"$tmp/build.log" 2>&1) ||
    fail "dpkg-buildpackage -b -us -uc failed: $(tail -30 "$tmp/build.log")"
  deb="$(ls "$tmp"/raymeter_"$version"_*.deb)"
  depends="$(dpkg-deb -f "$deb" Depends)"
  for dep in libqt6core6 libqt6gui6 libqt6widgets6 ocl-icd-libopencl1 'pocl-opencl-icd | opencl-icd'; do
    [[ ", $depends," == *", $dep"[,\ ]* ]] || fail "the package does not depend on '$dep': $depends"
  done
  # Each dependency once. (dpkg-shlibdeps may name the ICD loader in two different groups,
  # "ocl-icd-libopencl1 | libopencl1" and, for the OpenCL 1.2 calls, "ocl-icd-libopencl1
  # (>= 1.0) | libopencl-1.2-1": two constraints, not a repetition.)
  duplicates="$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ *$//' | sort | uniq -d)"
  [ -z "$duplicates" ] || fail "Depends names more than once: $duplicates ($depends)"
  description="$(dpkg-deb -f "$deb" Description)"
  ! grep -q '^ *;' <<<"$description" || fail "a description line begins with ';': $description"
  # The same tree as `cmake --install`, plus the package's own changelog and copyright.
  contents="$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's#^\./usr/##' | sort)"
  expected="$(printf '%s\n' "${installed[@]}" share/doc/raymeter/changelog.gz \
    share/doc/raymeter/copyright | sort)"
  [ "$contents" = "$expected" ] ||
    fail "the package's files differ from the installed tree: $(diff <(echo "$expected") <(echo "$contents") || true)"
  lintian "$deb" >"$tmp/lintian.log" 2>&1 || true
  ! grep -E '^(E|W):' "$tmp/lintian.log" >/dev/null || fail "lintian: $(grep -E '^(E|W):' "$tmp/lintian.log")"
  echo "lintian: no error or warning"
  [ "$(id -u)" -eq 0 ] || skip "installing the package needs root"
  chmod 755 "$tmp" # apt reads the package as its own unprivileged user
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
