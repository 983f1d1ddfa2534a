#!/usr/bin/env bash
# Ardour session check of a controller move heard in a take: white noise recorded into Quillfen's layer 1 plays
# through the layer's filter; controller 1 at 0 from a generator ahead of it closes the filter in the same run,
# so the recorded output loses most of its energy above 2 kHz from where the controller comes.
# Usage: controller.sh <Quillfen.vst3> <QuillfenFX.vst3>
source "$(dirname "$0")/common.sh"
run_session_script test_wheel.lua controller.lua

above "$(value "$log" length)" 180000 || fail "the take holds $(value "$log" length) samples"
before=$(value "$log" before_db)
after=$(value "$log" after_db)
above "$before" -50 || fail "the instrument does not sound ($before dB above 2 kHz)"
above "$before" "$(awk -v a="$after" 'BEGIN { print a + 20 }')" ||
  fail "controller 1 at 0 is not heard: $before dB above 2 kHz before it, $after dB after"
echo "ok"
