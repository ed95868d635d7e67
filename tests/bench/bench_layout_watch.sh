#!/usr/bin/env bash
# GBX at rest beside another program that moves its window 60,000 times (2,000 a second for half a
# minute: GBX's own work at rest, once a second, varies too much for a shorter while; GBX_BENCH_MOVES
# sets another count), unmapping and mapping it again after every 100 moves, on a virtual X server
# without a window manager and under openbox: GBX's CPU time while the moves last (and its
# instructions, where perf can count them), the median of several starts, and the moves the mover made
# a second. Compared with another GBX beside the same moves when GBX_BENCH_REFERENCE names one (an
# older build: the goal is at most 1.2 of its time), else with the same GBX at rest on a quiet screen
# for as long (no goal: drawing and focus go with the maps under a manager). GBX runs on one core
# (GBX_BENCH_CORE, else the machine's last), with a home and folders of the script's own.
set -euo pipefail
build=${GBX_BENCH_BUILD:-build/bench}
gbx="$build/app/GBX"
mover="$build/tests/bench/window_mover"
[ -x "$gbx" ] && [ -x "$mover" ] || { echo "skipped: $gbx or $mover is not built"; exit 77; }
reference_gbx=${GBX_BENCH_REFERENCE:-}
if [ -z "${GBX_BENCH_DISPLAY:-}" ]; then
  command -v Xvfb >/dev/null || { echo "skipped: Xvfb is not installed"; exit 77; }
  exec bash "$(dirname "$0")/../support/with-x-server.sh" 1280x1024x24 env GBX_BENCH_DISPLAY=1 bash "$0" "$@"
fi
source "$(dirname "$0")/common.sh"
require xdotool
mkdir -p "$work/card/QM-3/CORVANE/QM/DB" "$work/config/Corvane" "$work/data" "$work/cache"
: > "$work/mounts"
# GBX's window at the screen's top-left, the moving window below it and the pointer in the far corner:
# neither covers the other nor passes under the pointer, so what GBX spends is what it hears of the
# moves (drawing what a window uncovers costs the same whatever GBX listens to).
settings="$work/config/Corvane/Gigbox Setlister.ini"
xdotool mousemove 1270 1010
repeats=$(runs 7)
moves=${GBX_BENCH_MOVES:-60000}
[ -z "${GBX_BENCH_SMOKE:-}" ] || moves=200
map_every=100
interval_us=500
perf_ok=0
if command -v perf >/dev/null && perf stat -x, -e task-clock -- true >/dev/null 2>&1; then perf_ok=1; fi

# Starts the GBX $1 and, once it is at rest, prints the CPU seconds it spends while the rest of the
# arguments run (its instructions, where perf counts them, go to $work/instructions-$2); then ends it.
at_rest() {
  local program=$1 name=$2
  shift 2
  printf '[Version]\nFileVersion=1.0.0.0\n[Window]\nPosition=0,0,600,400\nMaximized=0\n' >"$settings"
  (
    # Home, runtime and temporary folders of the script's own: a GBX the user has open never takes it
    # over, and nothing of the user's is read or written.
    export GBX_VOLUMES=$work/card/QM-3 GBX_MOUNTINFO=$work/mounts XDG_CONFIG_HOME=$work/config \
      XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/run TMPDIR=$work/tmp \
      LANGUAGE= QT_QPA_PLATFORM=xcb
    exec "${pinned[@]}" "$program"
  ) >/dev/null 2>&1 &
  local pid=$! shown=0 _
  for _ in $(seq 600); do
    if xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; then shown=1; break; fi
    sleep 0.1
  done
  # Its start and first drawing are over.
  sleep 2
  if [ "$shown" = 1 ] && [ "$perf_ok" = 1 ]; then
    perf stat -x, -e instructions,task-clock -p "$pid" -o "$work/perf" -- "$@" >/dev/null 2>&1
    awk -F, -v out="$work/instructions-$name" '
      $3 ~ /^instructions/ && $1 ~ /^[0-9.]+$/ { print $1 >> out }
      $3 ~ /^task-clock/ { printf "%.6f\n", $1 / 1000 }' "$work/perf"
  elif [ "$shown" = 1 ]; then
    local before after
    before=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
    "$@" >/dev/null 2>&1
    after=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
    awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.6f\n", t / hz }'
  fi
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [ "$shown" = 1 ] || { echo "GBX showed no window" >&2; return 1; }
}
move=("$mover" "$moves" "$map_every" "$interval_us")
ours() { at_rest "$gbx" ours "${move[@]}"; }
theirs() {
  if [ -n "$reference_gbx" ]; then
    at_rest "$reference_gbx" theirs "${move[@]}"
  else
    at_rest "$gbx" theirs sleep "$quiet_seconds"
  fi
}

for manager in none openbox; do
  manager_pid=""
  if [ "$manager" != none ]; then
    command -v "$manager" >/dev/null || { echo "$manager: skipped, not installed"; continue; }
    "$manager" --sm-disable >/dev/null 2>&1 &
    manager_pid=$!
    # Ready once it has taken the screen.
    sleep 2
  fi
  # The quiet while lasts as long as the moves take.
  start=$(date +%s.%N)
  rate=$("${move[@]}")
  quiet_seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.3f", b - a }')
  rm -f "$work"/instructions-*
  if [ -n "$reference_gbx" ]; then
    compare "GBX at rest beside $moves moves ($manager)" "$reference_gbx beside them" 1.2 ours theirs
  else
    compare "GBX at rest beside $moves moves ($manager)" "GBX at rest on a quiet screen" - ours theirs
  fi
  echo "  the mover made $rate moves a second ($moves in $quiet_seconds s; $((1000000 / interval_us)) asked)"
  if [ -s "$work/instructions-ours" ] && [ -s "$work/instructions-theirs" ]; then
    awk -v n="$moves" -v a="$(median <"$work/instructions-ours")" -v b="$(median <"$work/instructions-theirs")" \
      'BEGIN { printf "  instructions for 1,000 moves: %.2f M, reference %.2f M\n", a * 1000 / n / 1e6, b * 1000 / n / 1e6 }'
  fi
  if [ -n "$manager_pid" ]; then
    kill -TERM "$manager_pid" 2>/dev/null || true
    wait "$manager_pid" 2>/dev/null || true
  fi
done
