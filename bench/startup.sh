#!/usr/bin/env bash
# Start-up of the real program on a virtual X server of its own: the time
# from starting the process until its window is on the screen (mapped and
# viewable, as the X server reports it; Qt paints it on the Expose that
# follows), and the resident memory one second after that. Five runs;
# prints each run, then the minimum and the median. Figures only: it never
# judges them.
#
#   bench/startup.sh [SCHEDUTIL]   default build/app/schedutil
#
# Needs xvfb-run and xwininfo (scripts/install-deps installs both).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
exe=$(realpath "${1:-$root/build/app/schedutil}")
title="QUILOR Scheduler Utility"
runs=5

if [[ ! -x $exe ]]; then
  echo "no program at $exe; build it first: cmake --build build --target schedutil" >&2
  exit 1
fi

# A fresh server for every measurement, so a desktop's window manager and
# compositor do not enter the figures.
if [[ -z ${SCHEDUTIL_STARTUP_ON_XVFB:-} ]]; then
  # Searching for a free display from a number of its own: two xvfb-run -a
  # starting together from the same number can take the same display.
  exec env SCHEDUTIL_STARTUP_ON_XVFB=1 xvfb-run -a -n "$((100 + $$ % 400))" -s "-screen 0 1280x1024x24" "$0" "$exe"
fi

scratch=$(mktemp -d /tmp/schedutil-startup-XXXXXX)
pid=
cleanup() {
  if [[ -n $pid ]]; then kill "$pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# Nothing of this machine's: no ports, its own data folder and settings.
mkdir -p "$scratch/ports"
export SCHEDUTIL_PORT_DIR=$scratch/ports
export SCHEDUTIL_DATA_DIR=$scratch/data
export SCHEDUTIL_SETTINGS=$scratch/settings.ini

now_ns() { date +%s%N; }

# The id of the program's viewable top-level window, or nothing.
viewable_window() {
  local id
  id=$(xwininfo -root -tree 2>/dev/null | awk -v t="\"$title\":" 'index($0, t) { print $1; exit }')
  [[ -n $id ]] && xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && echo "$id"
  return 0
}

startup_ms=()
rss_kb=()
for run in $(seq "$runs"); do
  start=$(now_ns)
  "$exe" >"$scratch/out" 2>"$scratch/err" &
  pid=$!
  shown=
  # Polled every few milliseconds; each look costs about as much again.
  for _ in $(seq 6000); do
    if [[ -n $(viewable_window) ]]; then
      shown=$(now_ns)
      break
    fi
    if ! kill -0 "$pid" 2>/dev/null; then break; fi
    sleep 0.002
  done
  if [[ -z $shown ]]; then
    echo "run $run: the window never appeared; the program said:" >&2
    cat "$scratch/err" >&2
    exit 1
  fi
  sleep 1
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")
  kill -TERM "$pid"
  wait "$pid" || true
  pid=
  ms=$(((shown - start) / 1000000))
  startup_ms+=("$ms")
  rss_kb+=("$rss")
  printf 'run %d: window on screen after %4d ms, resident %6d KiB\n' "$run" "$ms" "$rss"
done

# "MIN MEDIAN" of the numbers on standard input.
min_median() { sort -n | awk '{ v[NR] = $1 } END { print v[1], v[int((NR + 1) / 2)] }'; }
read -r ms_min ms_median < <(printf '%s\n' "${startup_ms[@]}" | min_median)
read -r kb_min kb_median < <(printf '%s\n' "${rss_kb[@]}" | min_median)
echo "start-up to window: min $ms_min ms, median $ms_median ms over $runs runs"
echo "resident memory:    min $kb_min KiB, median $kb_median KiB ($((kb_median / 1024)) MiB)"
