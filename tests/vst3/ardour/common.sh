# Shared set-up of the Ardour checks: a throw-away home with the bundles in its VST3 folder. Sourced.
set -euo pipefail

ardour_lib=/usr/lib/ardour7
scanner=$ardour_lib/ardour-vst3-scanner
if [[ ! -x $scanner ]] || ! command -v ardour7-lua >/dev/null; then
  echo "ardour is not installed: skipped"
  exit 77
fi

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The session scripts load their shared steps from here.
ARDOUR_CHECK_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export ARDOUR_CHECK_DIR

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache XDG_DATA_HOME=$work/home/.local/share
mkdir -p "$HOME/.vst3" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
# The plug-ins Ardour loads must never ask the machine's serialosc daemon (12002) about its devices: a free
# loopback port when python3 can find one, else one derived from this shell's id; nobody answers there.
TESSALOOM_SERIALOSC_PORT=$(python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])' 2>/dev/null || echo $((20000 + $$ % 20000)))
export TESSALOOM_SERIALOSC_PORT

# Ardour finds VST3 bundles in ~/.vst3 and indexes each under the path it found it at.
bundles=()
for bundle in "$@"; do
  ln -s "$(realpath "$bundle")" "$HOME/.vst3/$(basename "$bundle")"
  bundles+=("$HOME/.vst3/$(basename "$bundle")")
done

run_scanner() {
  LD_LIBRARY_PATH=$ardour_lib timeout 60 "$scanner" -f "${bundles[@]}"
}

# The cache file the scanner wrote for one bundle (its exit status says nothing; this file is the verdict).
cache_file_of() {
  grep -lF "bundle=\"$1\"" "$XDG_CACHE_HOME"/ardour7/vst/*.v3i 2>/dev/null | head -n1 || true
}

# A session script run twice, creating the session and then reloading it; each phase's log holds "RESULT key value"
# lines. Usage: run_session_phases <script.lua> <seconds to create>
run_session_phases() {
  export SESSION_DIR=$work/session
  SESSION_PHASE=create timeout "$2" ardour7-lua "$1" >"$work/create.log" 2>&1 ||
    { cat "$work/create.log"; fail "creating the session failed"; }
  SESSION_PHASE=load timeout 60 ardour7-lua "$1" >"$work/load.log" 2>&1 ||
    { cat "$work/load.log"; fail "reloading the session failed"; }
  grep '^RESULT' "$work/create.log" | sed 's/^/created: /'
  grep '^RESULT' "$work/load.log" | sed 's/^/reloaded: /'
}

# A session script run once after the scan, with the Lua generator it plays installed among Ardour's scripts. Its
# log, holding "RESULT key value" lines, is $log. Usage: run_session_script <generator.lua> <script.lua>
run_session_script() {
  run_scanner >"$work/scan.log" 2>&1 || true
  mkdir -p "$XDG_CONFIG_HOME/ardour7/scripts"
  cp "$ARDOUR_CHECK_DIR/$1" "$XDG_CONFIG_HOME/ardour7/scripts/"
  export SESSION_DIR=$work/session
  log=$work/$(basename "$2" .lua).log
  timeout 90 ardour7-lua "$ARDOUR_CHECK_DIR/$2" >"$log" 2>&1 || { cat "$log"; fail "the session failed"; }
  grep '^RESULT' "$log"
}

value() { # log, key
  grep "^RESULT $2 " "$1" | tail -n1 | sed "s/^RESULT $2 //"
}
above() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a + 0 > b + 0) }'; }
