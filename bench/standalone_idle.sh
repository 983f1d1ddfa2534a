#!/usr/bin/env bash
# CPU the standalone program uses while idle, per page: build/app/Tessaloom --no-io runs on a private Xvfb server
# with its own home and settings folders; a click on each page tab picks the page, the pointer is parked off the
# window, and the process's CPU ticks (user and system, /proc/<pid>/stat) are read over the wall time. The aim is
# under 2 % of a core on every page. Needs Xvfb and xdotool (scripts/setup --tests); build/app/Tessaloom must exist.
#
#   taskset -c 6,7 bench/standalone_idle.sh        # five pages, 20 s each
#   taskset -c 6,7 bench/standalone_idle.sh 2      # smoke run, 2 s each
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
program=build/app/Tessaloom
[[ -x "$program" ]] || { echo "no $program: build it first (scripts/build)" >&2; exit 1; }
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/setup --tests)" >&2; exit 1; }
done

scratch="$(mktemp -d)"
server=""
app=""
cleanup()
{
  if [[ -n "$app" ]]; then kill "$app" 2>/dev/null || true; wait "$app" 2>/dev/null || true; fi
  if [[ -n "$server" ]]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# The server picks a free display number and writes it to descriptor 3.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$scratch/display" >/dev/null 2>&1 &
server=$!
for _ in $(seq 50); do [[ -s "$scratch/display" ]] && break; sleep 0.1; done
[[ -s "$scratch/display" ]] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$scratch/display")"

export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
  XDG_CACHE_HOME="$scratch/cache" XDG_STATE_HOME="$scratch/state" XDG_RUNTIME_DIR="$scratch/run" TMPDIR="$scratch"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# A loopback port nothing answers on, so no controller daemon of this machine is reached.
export TESSALOOM_SERIALOSC_PORT=$((30000 + RANDOM % 20000))

"$program" --no-io >/dev/null 2>&1 &
app=$!
window=""
for _ in $(seq 100); do
  window="$(xdotool search --class Tessaloom 2>/dev/null | head -1)" && [[ -n "$window" ]] && break
  sleep 0.1
done
[[ -n "$window" ]] || { echo "the program's window did not appear" >&2; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$window")"
sleep 1.5

# The page tabs at the default size: five 72-pixel segments from x = 850, the header's row 12..48.
ticks_per_second="$(getconf CLK_TCK)"
pages=(GRAIN TEXTURE SYNTH FX MOD)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$app/stat"; }
for page in 0 1 2 3 4; do
  xdotool mousemove "$((X + 886 + 72 * page))" "$((Y + 30))" click 1
  xdotool mousemove 1580 980
  sleep 1.5
  ticks0="$(cpu_ticks)"
  start="$(date +%s.%N)"
  sleep "$seconds"
  ticks1="$(cpu_ticks)"
  end="$(date +%s.%N)"
  awk -v name="${pages[$page]}" -v t="$((ticks1 - ticks0))" -v hz="$ticks_per_second" -v s="$start" -v e="$end" \
    'BEGIN { printf "%-8s core_percent=%.2f\n", name, 100 * t / hz / (e - s) }'
done
