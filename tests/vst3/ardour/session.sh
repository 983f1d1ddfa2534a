#!/usr/bin/env bash
# A headless Ardour session (dummy audio back end) with both modules: tone through Quillfen FX with its delay and
# reverb up, notes into Quillfen with Play and its sub oscillator on, parameters set by name, both tracks (the notes
# the instrument echoes, and the dry tone) recorded in real time onto recorder tracks, then saved and reloaded with
# the parameter and the recordings intact.
# Usage: session.sh <Quillfen.vst3> <QuillfenFX.vst3>
source "$(dirname "$0")/common.sh"
here=$(cd "$(dirname "$0")" && pwd)

run_scanner >"$work/scan.log" 2>&1 || true
mkdir -p "$XDG_CONFIG_HOME/ardour7/scripts"
cp "$here/test_notes.lua" "$XDG_CONFIG_HOME/ardour7/scripts/"
run_session_phases "$here/session.lua" 60

for log in "$work/create.log" "$work/load.log"; do
  for track in FX Synth; do
    [[ $(value "$log" ${track}_plugin) == present ]] || fail "$track: plug-in missing ($log)"
    [[ $(value "$log" ${track}_param) == 0.2500 ]] || fail "$track: V1 Position is $(value "$log" ${track}_param)"
  done
  # The effect processes the -18 dBFS tone (Rec 1) into something other than the dry tone (Rec 3); the instrument
  # (Rec 2) sounds without a sample. Every recording is finite and below full scale.
  for rec in "Rec 1" "Rec 2" "Rec 3"; do
    [[ $(value "$log" "${rec}_finite") == yes ]] || fail "$rec holds non-finite samples ($log)"
    above 1.0001 "$(value "$log" "${rec}_peak")" || fail "$rec clips ($(value "$log" "${rec}_peak"))"
  done
  fx_peak=$(value "$log" "Rec 1_peak")
  above "$fx_peak" 0.01 || fail "effect recording is silent ($fx_peak)"
  fx_rms=$(value "$log" "Rec 1_rms")
  dry_rms=$(value "$log" "Rec 3_rms")
  above "$dry_rms" 0.01 || fail "the dry tone is silent ($dry_rms)"
  awk -v a="$fx_rms" -v b="$dry_rms" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d > 0.1 * b) }' ||
    fail "the effect's output is its input (RMS $fx_rms against $dry_rms)"
  synth_peak=$(value "$log" "Rec 2_peak")
  synth_rms=$(value "$log" "Rec 2_rms")
  above "$synth_peak" 0.05 || fail "instrument recording is silent (peak $synth_peak)"
  above "$synth_rms" 0.02 || fail "instrument recording is too quiet (RMS $synth_rms)"
  # Notes reached the instrument: it echoes what it receives, and the echo was recorded.
  above "$(value "$log" MidiRec_notes)" 1 || fail "no notes came back out of the instrument"
  for rec in "Rec 1" "Rec 2" "Rec 3"; do
    above "$(value "$log" "${rec}_length")" 24000 || fail "$rec: nothing recorded"
  done
done
[[ $(value "$work/create.log" "Rec 1_peak") == $(value "$work/load.log" "Rec 1_peak") ]] ||
  fail "the effect recording changed across save and reload"
echo "ok"
