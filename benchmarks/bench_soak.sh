#!/usr/bin/env bash
# A soak of `raymeter bench`: one long run on the default device (or --device SEL) while its
# resident memory (VmRSS) and open file descriptors are sampled, and a verdict on their growth.
# Not run in CI: the full soak is an hour on a machine left to it.
#
#   benchmarks/bench_soak.sh [SECONDS] [RAYMETER_ARGS...]      default 3600 s
#
# Prints one line per sample (seconds, RSS in MiB, open files), then the figures and PASS or
# FAIL. A leak shows as growth after the start: the samples of the first fifth of the run (the
# validation, the kernel build, the warm-up) are left out; the rest must stay within
# max(8 MiB, 5%) of RSS of the first kept sample and within 2 open files of it. The bench run
# must end with status 0 (3 for a device that fails validation counts as a failed soak too).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-3600}"
shift || true
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 30 ] || [ "$seconds" -gt 86400 ]; then
  echo "bench_soak: SECONDS must be a whole number from 30 to 86400 (got '$seconds')" >&2
  exit 2
fi
exe="${RAYMETER:-$root/build/release/raymeter}"
[ -x "$exe" ] || { echo "bench_soak: $exe is missing: build the release preset first" >&2; exit 2; }
interval=$(( seconds / 60 ))
[ "$interval" -ge 2 ] || interval=2

log="$(mktemp -d)"
trap 'rm -rf "$log"' EXIT
"$exe" bench --seconds "$seconds" --quiet "$@" >"$log/out" 2>"$log/err" &
pid=$!
start=$(date +%s)
echo "seconds rss_mib open_files"
while kill -0 "$pid" 2>/dev/null; do
  rss=$(awk '/^VmRSS:/ {printf "%.1f", $2 / 1024}' "/proc/$pid/status" 2>/dev/null || true)
  files=$(ls "/proc/$pid/fd" 2>/dev/null | wc -l || true)
  [ -n "$rss" ] && echo "$(( $(date +%s) - start )) $rss $files" | tee -a "$log/samples"
  sleep "$interval"
done
status=0
wait "$pid" || status=$?

tail -n 3 "$log/out"
verdict=$(awk -v total="$seconds" -v status="$status" '
  $1 >= total / 5 { if (!n++) { rss0 = $2; files0 = $3 } rss = $2; files = $3
                    if ($2 > maxrss) maxrss = $2; if ($3 > maxfiles) maxfiles = $3 }
  END {
    if (n < 2) { print "FAIL too few samples after the first fifth"; exit }
    allowed = rss0 * 0.05; if (allowed < 8) allowed = 8
    printf "rss: %.1f MiB at %d%% of the run, %.1f MiB at the end, at most %.1f (allowed growth %.1f MiB)\n", rss0, 20, rss, maxrss, allowed
    printf "open files: %d, %d at the end, at most %d (allowed growth 2)\n", files0, files, maxfiles
    ok = maxrss - rss0 <= allowed && maxfiles - files0 <= 2 && status == 0
    printf "%s bench exit status %d\n", ok ? "PASS" : "FAIL", status
  }' "$log/samples")
echo "$verdict"
case "$verdict" in *PASS*) exit 0 ;; *) exit 1 ;; esac
