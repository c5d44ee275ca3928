#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Start-up of the real program beside cutecom, a Qt serial terminal our users
# already know, on a virtual X server of their own: the time from starting
# the process until its window is on the screen (mapped and viewable, as the
# X server reports it; Qt paints it on the Expose that follows), and the
# resident memory one second after that. The runs alternate (ours, cutecom,
# ours, ...) so that load from elsewhere on the machine falls on both alike.
# Prints each run, each program's minimum and median, and the ratios
# ours/cutecom of the medians. Figures only: it never judges them.
#
#   [RUNS=5] bench/startup.sh [SCHEDUTIL]   default build/app/schedutil
#
# Needs xvfb-run, xwininfo and cutecom (scripts/install-deps installs them).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
exe=$(realpath "${1:-$root/build/app/schedutil}")
runs=${RUNS:-5}
ours_title="QUILOR Scheduler Utility"
# cutecom names its window after the session; a fresh settings folder has
# only the one called "Default".
cutecom_title="CuteCom - Default"

if [[ ! -x $exe ]]; then
  echo "no program at $exe; build it first: cmake --build build --target schedutil" >&2
  exit 1
fi
if ! [[ $runs =~ ^[1-9][0-9]*$ ]]; then
  echo "RUNS must be a whole number of at least 1, not '$runs'" >&2
  exit 1
fi
cutecom_exe=$(command -v cutecom || true)
if [[ -z $cutecom_exe ]]; then
  echo "cutecom is not installed; install it with scripts/install-deps" \
    "(or: sudo apt-get install --no-install-recommends cutecom)" >&2
  exit 1
fi

# A fresh server for every measurement, so a desktop's window manager and
# compositor do not enter the figures.
if [[ -z ${SCHEDUTIL_STARTUP_ON_XVFB:-} ]]; then
  # Searching for a free display from a number of its own: two xvfb-run -a
  # starting together from the same number can take the same display.
  # -noreset: by default the server resets whenever its last client leaves,
  # as each window look below does, and a program connecting during that
  # reset is turned away ("could not connect to display").
  exec env SCHEDUTIL_STARTUP_ON_XVFB=1 xvfb-run -a -n "$((100 + $$ % 400))" \
    -s "-screen 0 1280x1024x24 -noreset" "$0" "$exe"
fi

scratch=$(mktemp -d /tmp/schedutil-startup-XXXXXX)
pid=
cleanup() {
  if [[ -n $pid ]]; then kill "$pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# Both on the X server, whatever the caller's shell asked of Qt.
export QT_QPA_PLATFORM=xcb
unset QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE QT_SCALE_FACTOR QT_AUTO_SCREEN_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS

# Sets the array isolated to an env command for the program $1 that takes
# nothing of this machine's user: a home, settings, data and cache folders of
# its own, kept across that program's runs as a user's are.
isolated_env() {
  local home=$scratch/$1
  mkdir -p "$home/home" "$home/config" "$home/data" "$home/cache" "$home/runtime"
  chmod 700 "$home/runtime"
  isolated=(env "HOME=$home/home" "XDG_CONFIG_HOME=$home/config" "XDG_DATA_HOME=$home/data"
    "XDG_CACHE_HOME=$home/cache" "XDG_RUNTIME_DIR=$home/runtime")
}
# Ours also gets no ports at all, and its own data folder and settings file.
isolated_env ours
mkdir -p "$scratch/ports"
ours_cmd=("${isolated[@]}" "SCHEDUTIL_PORT_DIR=$scratch/ports" "SCHEDUTIL_DATA_DIR=$scratch/ours/shared-data"
  "SCHEDUTIL_SETTINGS=$scratch/ours/settings.ini" "$exe")
# cutecom starts with no device chosen in fresh settings, so it opens none;
# device_opened below makes sure of that for both.
isolated_env cutecom
cutecom_cmd=("${isolated[@]}" "$cutecom_exe")

now_ns() { date +%s%N; }

# The id of the viewable top-level window titled $1, or nothing.
viewable_window() {
  local id
  id=$(xwininfo -root -tree 2>/dev/null | awk -v t="\"$1\":" 'index($0, t) { print $1; exit }')
  [[ -n $id ]] && xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && echo "$id"
  return 0
}

# A serial or terminal device that process $1 holds open, or nothing. Its
# standard streams are files and /dev/null, so any such device it opened
# itself.
device_opened() {
  local fd target
  for fd in /proc/"$1"/fd/*; do
    target=$(readlink "$fd" 2>/dev/null) || continue
    case $target in
      /dev/tty* | /dev/pts/* | /dev/serial/* | /dev/rfcomm*)
        echo "$target"
        return 0
        ;;
    esac
  done
  return 0
}

# One start of the program NAME titled TITLE, run as the remaining words.
# Adds its milliseconds and KiB to ms_runs[NAME] and kb_runs[NAME].
measure() {
  local name=$1 title=$2 start shown rss device ms
  shift 2
  start=$(now_ns)
  "$@" </dev/null >"$scratch/out" 2>"$scratch/err" &
  pid=$!
  shown=
  # Polled every few milliseconds; each look costs about as much again.
  for _ in $(seq 6000); do
    if [[ -n $(viewable_window "$title") ]]; then
      shown=$(now_ns)
      break
    fi
    if ! kill -0 "$pid" 2>/dev/null; then break; fi
    sleep 0.002
  done
  if [[ -z $shown ]]; then
    echo "run $run: the window \"$title\" of $name never appeared; the program said:" >&2
    cat "$scratch/err" >&2
    if ! xwininfo -root >/dev/null 2>&1; then
      echo "(the X server on $DISPLAY no longer answers either)" >&2
    fi
    exit 1
  fi
  sleep 1
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")
  device=$(device_opened "$pid")
  kill -TERM "$pid"
  wait "$pid" || true
  pid=
  if [[ -n $device ]]; then
    echo "run $run: $name opened $device by itself; its figures would not compare" >&2
    exit 1
  fi
  ms=$(((shown - start) / 1000000))
  ms_runs[$name]+="$ms "
  kb_runs[$name]+="$rss "
  printf 'run %d: %-9s window on screen after %4d ms, resident %6d KiB\n' "$run" "$name" "$ms" "$rss"
}

read -r load1 load5 _ </proc/loadavg
echo "machine: $(nproc) cores, load average $load1 (1 min), $load5 (5 min) before the runs"

declare -A ms_runs=() kb_runs=()
for run in $(seq "$runs"); do
  measure ours "$ours_title" "${ours_cmd[@]}"
  measure cutecom "$cutecom_title" "${cutecom_cmd[@]}"
done

read -r load1 load5 _ </proc/loadavg
echo "machine: load average $load1 (1 min), $load5 (5 min) after the runs"

# "MIN MEDIAN" of the numbers in $1; of an even count, the lower of the
# middle two.
min_median() { tr -s ' ' '\n' <<<"$1" | sort -n | awk 'NF { v[++n] = $1 } END { print v[1], v[int((n + 1) / 2)] }'; }

declare -A ms_median kb_median
# Prints the minimum and median of program $1 and keeps the medians.
summarise() {
  local name=$1 ms_min kb_min
  read -r ms_min "ms_median[$name]" < <(min_median "${ms_runs[$name]}")
  read -r kb_min "kb_median[$name]" < <(min_median "${kb_runs[$name]}")
  printf '%-9s start-up to window: min %d ms, median %d ms over %d runs\n' \
    "$name" "$ms_min" "${ms_median[$name]}" "$runs"
  printf '%-9s resident memory:    min %d KiB, median %d KiB (%d MiB)\n' \
    "$name" "$kb_min" "${kb_median[$name]}" "$((kb_median[$name] / 1024))"
}
summarise ours
summarise cutecom

# Two decimals of $1/$2.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "n/a" }'; }
echo "start-up ratio $(ratio "${ms_median[ours]}" "${ms_median[cutecom]}") (goal <= 0.6)"
echo "memory ratio $(ratio "${kb_median[ours]}" "${kb_median[cutecom]}") (goal <= 0.6)"
