#!/usr/bin/env bash
# A headless Ardour session (dummy audio back end) with both modules: tone through Quillfen FX, notes into
# Quillfen, a parameter set by name, both tracks (and the notes the instrument echoes) recorded in real time onto
# recorder tracks, then saved and reloaded with the parameter and the recordings intact.
# Usage: session.sh <Quillfen.vst3> <QuillfenFX.vst3>
source "$(dirname "$0")/common.sh"
here=$(cd "$(dirname "$0")" && pwd)

run_scanner >"$work/scan.log" 2>&1 || true
mkdir -p "$XDG_CONFIG_HOME/ardour7/scripts"
cp "$here/test_notes.lua" "$XDG_CONFIG_HOME/ardour7/scripts/"
export SESSION_DIR=$work/session

SESSION_PHASE=create timeout 60 ardour7-lua "$here/session.lua" >"$work/create.log" 2>&1 ||
  { cat "$work/create.log"; fail "creating the session failed"; }
SESSION_PHASE=load timeout 60 ardour7-lua "$here/session.lua" >"$work/load.log" 2>&1 ||
  { cat "$work/load.log"; fail "reloading the session failed"; }
grep '^RESULT' "$work/create.log" | sed 's/^/created: /'
grep '^RESULT' "$work/load.log" | sed 's/^/reloaded: /'

value() { # log, key
  grep "^RESULT $2 " "$1" | tail -n1 | sed "s/^RESULT $2 //"
}
above() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a + 0 > b + 0) }'; }

for log in "$work/create.log" "$work/load.log"; do
  for track in FX Synth; do
    [[ $(value "$log" ${track}_plugin) == present ]] || fail "$track: plug-in missing ($log)"
    [[ $(value "$log" ${track}_param) == 0.2500 ]] || fail "$track: V1 Position is $(value "$log" ${track}_param)"
  done
  # The effect passes the -18 dBFS tone through; the instrument's recording must exist (and be audio).
  fx_peak=$(value "$log" "Rec 1_peak")
  above "$fx_peak" 0.01 || fail "effect recording is silent ($fx_peak)"
  above 1.0001 "$fx_peak" || fail "effect recording clips ($fx_peak)"
  # Notes reached the instrument: it echoes what it receives, and the echo was recorded.
  above "$(value "$log" MidiRec_notes)" 1 || fail "no notes came back out of the instrument"
  for rec in "Rec 1" "Rec 2"; do
    above "$(value "$log" "${rec}_length")" 24000 || fail "$rec: nothing recorded"
  done
done
[[ $(value "$work/create.log" "Rec 1_peak") == $(value "$work/load.log" "Rec 1_peak") ]] ||
  fail "the effect recording changed across save and reload"
echo "ok"
