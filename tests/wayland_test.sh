#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The program on a Wayland desktop, natively rather than through Xwayland: a
# headless weston of its own in a private runtime folder, the program started
# with QT_QPA_PLATFORM=wayland and port=1 against the simulator on COM1, and
# SIGTERM to close it.
#
#   tests/wayland_test.sh BUILD_DIR SOURCE_DIR
#
# Nothing is taken on trust; what the program did is read from its own
# words and the simulator's log:
#   - Qt's plugin log says the wayland platform plugin was loaded;
#   - the client's protocol log (WAYLAND_DEBUG=client) shows a toplevel
#     titled "QUILOR Scheduler Utility" whose app id names the desktop entry
#     in packaging/, configured by weston and drawn into;
#   - the simulator received the probe, the forty read-entry commands and
#     the status query, one at a time, so each answer reached the program;
#   - SIGTERM ends the program with status 0.
# Exits 77 (skipped) only when weston is installed but its headless back end
# does not come up on this machine.
set -euo pipefail

build=$1
source=$2
program=$build/app/schedutil
simulator=$build/sim/schedutil-sim
title="QUILOR Scheduler Utility"
socket=schedutil-test

scratch=$(mktemp -d /tmp/schedutil-wayland-XXXXXX)
weston_pid=
sim_pid=
program_pid=
cleanup() {
  for pid in "$program_pid" "$sim_pid" "$weston_pid"; do
    if [[ -n $pid ]]; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Waits up to `tenths` tenths of a second for a command to succeed.
wait_for() {
  local tenths=$1
  shift
  for ((i = 0; i < tenths; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  "$@"
}

command -v weston >/dev/null || fail "weston is not installed (scripts/install-deps installs it)"
[[ -x $program && -x $simulator ]] || fail "build schedutil and schedutil-sim in $build first"

# --- weston, headless, in a runtime folder only this user may enter ---
runtime=$scratch/runtime
mkdir -m 0700 "$runtime"
XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --socket="$socket" --no-config \
  --idle-time=0 --log="$scratch/weston.log" >/dev/null 2>&1 &
weston_pid=$!
weston_ready() {
  kill -0 "$weston_pid" 2>/dev/null && [[ -S $runtime/$socket ]]
}
if ! wait_for 100 weston_ready; then
  echo "SKIP: weston's headless back end did not start on this machine; its log:" >&2
  cat "$scratch/weston.log" >&2 || true
  exit 77
fi

# --- the simulator on COM1 ---
ports=$scratch/ports
mkdir "$ports"
frames=$scratch/frames.log
"$simulator" --port-dir "$ports" --com 1 --log "$frames" >"$scratch/sim.out" 2>"$scratch/sim.err" &
sim_pid=$!
wait_for 100 grep -qx ready "$scratch/sim.out" || { cat "$scratch/sim.err" >&2; fail "the simulator did not start"; }

# --- the program on weston ---
# No DISPLAY, so nothing can fall back to X; a settings store and data
# folder of the test's own.
env -u DISPLAY XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland \
  WAYLAND_DEBUG=client QT_LOGGING_RULES="qt.qpa.plugin=true" \
  SCHEDUTIL_PORT_DIR="$ports" SCHEDUTIL_SETTINGS="$scratch/settings.ini" SCHEDUTIL_DATA_DIR="$scratch/data" \
  "$program" port=1 >"$scratch/program.out" 2>"$scratch/program.err" &
program_pid=$!

# The status query follows the fortieth read, and its answer ends the
# initial read; the simulator logs a frame a moment after it passes.
status_answered() {
  grep -Eq -- '^[0-9.]+ -> F1 59 [0-9A-F]{2} 4C ' "$frames" 2>/dev/null
}
read_or_ended() {
  status_answered || ! kill -0 "$program_pid" 2>/dev/null
}
wait_for 300 read_or_ended || true
if ! status_answered; then
  kill -0 "$program_pid" 2>/dev/null || echo "the program ended early" >&2
  tail -n 20 "$scratch/program.err" >&2
  cat "$frames" >&2 2>/dev/null || true
  fail "the program did not read the controller within 30 s or ended first (is qt6-wayland installed? scripts/install-deps installs it)"
fi

kill -TERM "$program_pid"
status=0
wait "$program_pid" || status=$?
program_pid=
[[ $status -eq 0 ]] || { tail -n 20 "$scratch/program.err" >&2; fail "SIGTERM ended the program with status $status"; }

# --- the platform ---
log=$scratch/program.err
grep -qF 'Successfully loaded Qt platform plugin "wayland"' "$log" ||
  { grep -F qt.qpa "$log" >&2; fail "Qt did not load its wayland platform plugin"; }
grep -qE -- '-> wl_display@1\.get_registry\(' "$log" || fail "the program never spoke Wayland to weston"

# --- the window: its toplevel's title, app id, configure and buffer ---
# "-> xdg_wm_base@3.get_xdg_surface(new id xdg_surface@13, wl_surface@7)"
read -r xdg_surface surface < <(sed -nE \
  's/.*-> xdg_wm_base@[0-9]+\.get_xdg_surface\(new id xdg_surface@([0-9]+), wl_surface@([0-9]+)\).*/\1 \2/p' \
  "$log" | head -n 1) || true
[[ -n ${surface:-} ]] || fail "the program made no xdg surface"
toplevel=$(sed -nE "s/.*-> xdg_surface@$xdg_surface\\.get_toplevel\\(new id xdg_toplevel@([0-9]+)\\).*/\\1/p" "$log" |
  head -n 1)
[[ -n $toplevel ]] || fail "xdg_surface@$xdg_surface became no toplevel"

titles=$(sed -nE "s/.*-> xdg_toplevel@$toplevel\\.set_title\\(\"(.*)\"\\).*/\\1/p" "$log" | sort -u)
[[ $titles == "$title" ]] || fail "the window's titles were '${titles//$'\n'/', '}', not '$title'"

app_id=$(sed -nE "s/.*-> xdg_toplevel@$toplevel\\.set_app_id\\(\"(.*)\"\\).*/\\1/p" "$log" | tail -n 1)
[[ -n $app_id ]] || fail "the window gave no app id"
# A desktop finds the window's entry, and its icon, by this name.
[[ -f $source/packaging/$app_id.desktop ]] ||
  fail "the app id '$app_id' names no desktop entry in packaging/ (a desktop would not find its icon)"

grep -qE -- "-> xdg_surface@$xdg_surface\\.ack_configure\\(" "$log" || fail "weston never configured the window"
grep -qE -- "-> wl_surface@$surface\\.attach\\(wl_buffer@" "$log" || fail "the program never drew its window"

# --- what the controller was asked, in order ---
# "1.063396 <- F1 59 01 2A 01 05 F2": the command, and for a read the entry.
asked=$(awk '$2 == "<-" { if ($6 == "2A") print $6, $7; else print $6 }' "$frames" | head -n 42)
expected=20$'\n'
for entry in $(seq 1 40); do expected+=$(printf '2A %02X' "$entry")$'\n'; done
expected+=2C
[[ $asked == "$expected" ]] ||
  fail "the controller was not asked to identify itself, then for entries 1 to 40, then for its status; it was asked:"$'\n'"$asked"

echo "on weston: platform wayland, window '$title' (app id $app_id) configured and drawn;" \
  "probe, 40 entries and status read; SIGTERM -> 0"
