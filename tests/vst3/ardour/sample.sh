#!/usr/bin/env bash
# Ardour session check of the instrument's state: a sample recorded into Quillfen and a parameter set by name are
# saved with the session, and after a reload the parameter reads back and the sample sounds again (the recorded
# output's RMS, beside a fresh instance without a sample, which stays silent).
# Usage: sample.sh <Quillfen.vst3> <QuillfenFX.vst3>
source "$(dirname "$0")/common.sh"
here=$(cd "$(dirname "$0")" && pwd)

run_scanner >"$work/scan.log" 2>&1 || true
run_session_phases "$here/sample.lua" 90

for log in "$work/create.log" "$work/load.log"; do
  [[ $(value "$log" Sampler_plugin) == present ]] || fail "plug-in missing ($log)"
  [[ $(value "$log" Sampler_param) == 0.2500 ]] || fail "V1 Position is $(value "$log" Sampler_param) ($log)"
done
taken=$(value "$work/create.log" Take1)
again=$(value "$work/load.log" Again1)
empty=$(value "$work/load.log" Again2)
above "$(value "$work/create.log" "${taken}_length")" 24000 || fail "$taken: nothing recorded"
for rec in "$again" "$empty"; do
  above "$(value "$work/load.log" "${rec}_length")" 24000 || fail "$rec: nothing recorded"
done
taken_rms=$(value "$work/create.log" "${taken}_rms")
again_rms=$(value "$work/load.log" "${again}_rms")
empty_rms=$(value "$work/load.log" "${empty}_rms")
above "$taken_rms" 0.005 || fail "the recorded sample does not sound (RMS $taken_rms)"
above "$again_rms" 0.005 || fail "the sample does not sound after the reload (RMS $again_rms)"
above 0.001 "$empty_rms" || fail "an instance without a sample is not silent (RMS $empty_rms)"
awk -v a="$again_rms" -v b="$taken_rms" 'BEGIN { exit !(a > 0.25 * b && a < 4 * b) }' ||
  fail "the reloaded sample sounds unlike the saved one (RMS $again_rms against $taken_rms)"
echo "ok"
