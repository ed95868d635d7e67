#!/usr/bin/env bash
# GBX at rest beside another program that moves its window (and unmaps and maps it now and then), on a
# virtual X server without a window manager and under openbox, against the same GBX at rest on a quiet
# screen for as long: its CPU time over that while (and its instructions, where perf can count them),
# the two by turns, the median of several. A desktop's layout watch that listened to every window
# would spend many times as much beside the moves.
set -euo pipefail
build=${GBX_BENCH_BUILD:-build/bench}
gbx="$build/app/GBX"
mover="$build/tests/bench/window_mover"
[ -x "$gbx" ] && [ -x "$mover" ] || { echo "skipped: $gbx or $mover is not built"; exit 77; }
if [ -z "${GBX_BENCH_DISPLAY:-}" ]; then
  command -v Xvfb >/dev/null || { echo "skipped: Xvfb is not installed"; exit 77; }
  exec bash "$(dirname "$0")/../support/with-x-server.sh" 1280x1024x24 env GBX_BENCH_DISPLAY=1 bash "$0" "$@"
fi
source "$(dirname "$0")/common.sh"
require xdotool
mkdir -p "$work/card/QM-3/CORVANE/QM/DB" "$work/config" "$work/data" "$work/cache"
: > "$work/mounts"
repeats=$(runs 7)
# 10,000 moves, 2,000 a second, the window unmapped and mapped again after every 100; a few in the
# suite's run, which only shows that the comparison works.
moves=10000
[ -z "${GBX_BENCH_SMOKE:-}" ] || moves=200
map_every=100
interval_us=500
perf_ok=0
if command -v perf >/dev/null && perf stat -x, -e instructions -- true >/dev/null 2>&1; then perf_ok=1; fi

# The CPU seconds (and, into $work/instructions-NAME, the instructions) GBX ($gbx_pid) spends while
# the command runs.
during() {
  local name=$1
  shift
  if [ "$perf_ok" = 1 ]; then
    perf stat -x, -e instructions,task-clock -p "$gbx_pid" -o "$work/perf" -- "$@" >/dev/null 2>&1
    awk -F, -v out="$work/instructions-$name" '
      $3 == "instructions" || $3 ~ /^instructions/ { print $1 >> out }
      $3 ~ /^task-clock/ { printf "%.6f\n", $1 / 1000 }' "$work/perf"
  else
    local before after
    before=$(awk '{ print $14 + $15 }' "/proc/$gbx_pid/stat")
    "$@" >/dev/null 2>&1
    after=$(awk '{ print $14 + $15 }' "/proc/$gbx_pid/stat")
    awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.6f\n", t / hz }'
  fi
}
beside() { during beside "$mover" "$moves" "$map_every" "$interval_us"; }
quiet() { during quiet sleep "$quiet_seconds"; }

for manager in none openbox; do
  manager_pid=""
  if [ "$manager" != none ]; then
    command -v "$manager" >/dev/null || { echo "$manager: skipped, not installed"; continue; }
    HOME=$work "$manager" --sm-disable >/dev/null 2>&1 &
    manager_pid=$!
    # Ready once it has taken the screen.
    sleep 2
  fi
  (
    export GBX_VOLUMES=$work/card/QM-3 GBX_MOUNTINFO=$work/mounts XDG_CONFIG_HOME=$work/config \
      XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache LANGUAGE= QT_QPA_PLATFORM=xcb
    exec "${pinned[@]}" "$gbx"
  ) >/dev/null 2>&1 &
  gbx_pid=$!
  for _ in $(seq 600); do
    xdotool search --onlyvisible --pid "$gbx_pid" >/dev/null 2>&1 && break
    sleep 0.1
  done
  # At rest: its start and first drawing are over.
  sleep 2
  # The quiet while lasts as long as the moves took.
  start=$(date +%s.%N)
  "$mover" "$moves" "$map_every" "$interval_us"
  quiet_seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.3f", b - a }')
  rm -f "$work"/instructions-*
  compare "GBX at rest beside $moves moves ($manager)" "GBX at rest on a quiet screen" 1.2 beside quiet
  if [ "$perf_ok" = 1 ]; then
    awk -v n="$moves" -v a="$(median <"$work/instructions-beside")" -v b="$(median <"$work/instructions-quiet")" \
      'BEGIN { printf "  instructions for 1,000 moves: %.2f M beside, %.2f M quiet (%.2f)\n", a * 1000 / n / 1e6,
               b * 1000 / n / 1e6, a / b }'
  fi
  kill -TERM "$gbx_pid" 2>/dev/null || true
  wait "$gbx_pid" 2>/dev/null || true
  if [ -n "$manager_pid" ]; then
    kill -TERM "$manager_pid" 2>/dev/null || true
    wait "$manager_pid" 2>/dev/null || true
  fi
done
