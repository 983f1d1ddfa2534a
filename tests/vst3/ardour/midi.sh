#!/usr/bin/env bash
# Ardour session check of MIDI through the VST3 instrument, in blocks of 4096 samples: controller 1 at 0 and then
# 127 twice all reach the plug-in (it echoes what it takes, and the echo is recorded), the plug-in reports no
# latency, a note sounds where it lies in its block (beside a click recorded on another track at the same sample),
# and a note-on of velocity 0 ends it.
# Usage: midi.sh <Quillfen.vst3> <QuillfenFX.vst3>
source "$(dirname "$0")/common.sh"
run_session_script test_timing.lua midi.lua

[[ $(value "$log" block) == 4096 ]] || fail "blocks of $(value "$log" block) samples, not 4096"
[[ $(value "$log" latency) == 0 ]] || fail "the plug-in reports a latency of $(value "$log" latency)"
[[ $(value "$log" echoed_cc1) == 0,127,127 ]] || fail "controller 1 reached the plug-in as '$(value "$log" echoed_cc1)'"
click=$(value "$log" click_at)
note=$(value "$log" note_at)
released=$(value "$log" released_at)
half=$(value "$log" half_period)
above "$click" 0 || fail "no click recorded"
above "$half" 100 || fail "the sub oscillator does not sound (half period $half)"
# A crossing closes the first short half period at most two of them (under a quarter of the long one each) after
# the note starts, which is at most 16 samples before its place.
above "$note" $((click - 17)) || fail "the note sounds $((click - note)) samples early"
above $((click + half / 2 + 1)) "$note" || fail "the note sounds $((note - click)) samples late"
# The note-on of velocity 0 comes 12000 samples after the note; a long half period closes at most two later.
release=$((click + 12000))
above "$released" $((release - 17)) || fail "the note ends $((release - released)) samples early (at $released)"
above $((release + 2 * half + 1)) "$released" || fail "the note does not end with its note-on of velocity 0 ($released)"
echo "ok"
