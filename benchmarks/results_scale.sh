#!/usr/bin/env bash
# The result tools on a year of runs: `history` and `history --json` over 10,000 kept runs,
# `report --html` of a folder of 1,000 runs and `compare` of a 24-hour run with itself, each
# timed with /usr/bin/time -v a few times. Not run in CI.
#
#   benchmarks/results_scale.sh [RUN.json [RUNS [REPORTED [REPEATS [UPDATES]]]]]
#
# The runs are copies of one real run with its thumbnail: RUN.json, or one made here with
# `raymeter bench --seconds 5 --json` on the default device (PoCL on a machine without a GPU).
# RUNS (default 10000) copies go into a history folder under a temporary XDG_DATA_HOME and
# REPORTED (default 1000) into a report folder; the copies are hard links, so the inputs take
# the disk space of one run. Prints, for each command and repeat, the wall time and the CPU
# time (user and system) in seconds and the largest resident memory in MB, then the medians, and
# the size of the report's page. On a busy machine the CPU time is the steadier figure.
#
# The long run is RUN.json with its timeline made UPDATES (default 518,400: 24 hours at six
# statistics updates a second) scored updates long, the rates drifting slowly by 1% over an hour
# with correlated noise of about 2% around the run's own, written as the program writes it
# (indented by two). RUNS, REPORTED or UPDATES of 0 leave that measurement out.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exe="${RAYMETER:-$root/build/release/raymeter}"
[ -x "$exe" ] || { echo "results_scale: $exe is missing: build the release preset first" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "results_scale: /usr/bin/time is missing (package time)" >&2; exit 2; }
run="${1:-}"
runs="${2:-10000}"
reported="${3:-1000}"
repeats="${4:-3}"
updates="${5:-518400}"
for n in "$runs" "$reported" "$repeats" "$updates"; do
  if ! [[ "$n" =~ ^[0-9]+$ ]] || [ "$n" -gt 1000000 ]; then
    echo "results_scale: RUNS, REPORTED, REPEATS and UPDATES are whole numbers from 0 to 1000000" >&2
    exit 2
  fi
done
[ "$repeats" -ge 1 ] || { echo "results_scale: REPEATS is at least 1" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if [ -z "$run" ]; then
  run="$work/run.json"
  "$exe" bench --seconds 5 --quiet --no-history --json "$run" >/dev/null
fi
[ -f "$run" ] || { echo "results_scale: $run is not a file" >&2; exit 2; }

# History ids are a UTC time and four hex digits: one a minute from the start of 2026 (runs
# beyond 28 days of minutes differ by their digits). One process makes every link.
python3 - "$run" "$work" "$runs" "$reported" <<'MAKE'
import os, sys
run, work, runs, reported = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
history = os.path.join(work, "data", "raymeter", "results")
folder = os.path.join(work, "folder")
os.makedirs(history)
os.makedirs(folder)
for i in range(runs):
    minute = i % 40320
    name = "202601%02d-%02d%02d00-%04x.json" % (minute // 1440 + 1, minute // 60 % 24,
                                                minute % 60, i % 65536)
    os.link(run, os.path.join(history, name))
    if i < reported:
        os.link(run, os.path.join(folder, name))
MAKE
folder="$work/folder"

# The long run: RUN.json's first run with a timeline of UPDATES scored updates.
if [ "$updates" -gt 0 ]; then
  python3 - "$run" "$work/long.json" "$updates" <<'LONG'
import json, math, random, sys
run, out, updates = sys.argv[1], sys.argv[2], int(sys.argv[3])
with open(run) as f:
    document = json.load(f)
document["runs"] = document["runs"][:1]
first = document["runs"][0]
entry = first["timeline"][-1]
level = entry["mrays_per_second"]
period = 1.0 / 6.0
random.seed(1)
noise = 0.0
timeline = []
for i in range(updates):
    seconds = (i + 1) * period
    noise = 0.9 * noise + random.gauss(0.0, 0.01)
    e = dict(entry)
    e["seconds"] = seconds
    e["mrays_per_second"] = level * (1.0 + 0.01 * math.sin(2.0 * math.pi * seconds / 3600.0) + noise)
    e["scored"] = True
    e["stalled"] = False
    timeline.append(e)
first["timeline"] = timeline
first["elapsed_seconds"] = updates * period
first["scored_updates"] = updates
document["settings"]["seconds"] = updates * period
with open(out, "w") as f:
    json.dump(document, f, indent=2)
    f.write("\n")
LONG
fi

# measure NAME COMMAND...: REPEATS runs, one line each, then the medians.
measure() {
  local name="$1"
  shift
  local times=() cpus=() memories=()
  for ((r = 0; r < repeats; r++)); do
    XDG_DATA_HOME="$work/data" /usr/bin/time -v -o "$work/time" "$@" >/dev/null 2>"$work/err" ||
      { echo "results_scale: $name failed:" >&2; cat "$work/err" >&2; exit 1; }
    local wall cpu memory
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {
      n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; printf "%.2f", s }' \
      "$work/time")
    cpu=$(awk -F': ' '/User time|System time/ { s += $2 } END { printf "%.2f", s }' "$work/time")
    memory=$(awk -F': ' '/Maximum resident set size/ { printf "%.0f", $2 / 1024 }' "$work/time")
    echo "$name: ${wall} s, ${cpu} s of CPU, ${memory} MB"
    times+=("$wall")
    cpus+=("$cpu")
    memories+=("$memory")
  done
  local middle=$((repeats / 2))
  median() { printf '%s\n' "$@" | sort -g | sed -n "$((middle + 1))p"; }
  echo "$name median: $(median "${times[@]}") s, $(median "${cpus[@]}") s of CPU," \
    "$(median "${memories[@]}") MB"
}

echo "run: $(stat -c %s "$run") bytes; $runs kept, $reported in the folder"
if [ "$runs" -gt 0 ]; then
  measure "history ($runs runs)" "$exe" history
  measure "history --json ($runs runs)" "$exe" history --json
fi
if [ "$reported" -gt 0 ]; then
  measure "report --html ($reported runs)" "$exe" report "$folder" --html "$work/page.html"
  echo "report page: $(( $(stat -c %s "$work/page.html") / 1024 )) KB"
fi
if [ "$updates" -gt 0 ]; then
  echo "long run: $updates updates, $(( $(stat -c %s "$work/long.json") / 1048576 )) MB"
  measure "compare ($updates updates, with itself)" "$exe" compare "$work/long.json" "$work/long.json"
fi
