#!/usr/bin/env bash
# Ardour session check of a controller move heard in a take: white noise recorded into Quillfen's layer 1 plays
# through the layer's filter; controller 1 at 0 from a generator ahead of it closes the filter in the same run,
# so the recorded output loses most of its energy above 2 kHz from where the controller comes.
# Usage: controller.sh <Quillfen.vst3> <QuillfenFX.vst3>
source "$(dirname "$0")/common.sh"
here=$(cd "$(dirname "$0")" && pwd)

run_scanner >"$work/scan.log" 2>&1 || true
mkdir -p "$XDG_CONFIG_HOME/ardour7/scripts"
cp "$here/test_wheel.lua" "$XDG_CONFIG_HOME/ardour7/scripts/"
export SESSION_DIR=$work/session
log=$work/controller.log
timeout 90 ardour7-lua "$here/controller.lua" >"$log" 2>&1 || { cat "$log"; fail "the session failed"; }
grep '^RESULT' "$log"

above "$(value "$log" length)" 180000 || fail "the take holds $(value "$log" length) samples"
before=$(value "$log" before_db)
after=$(value "$log" after_db)
above "$before" -50 || fail "the instrument does not sound ($before dB above 2 kHz)"
above "$before" "$(awk -v a="$after" 'BEGIN { print a + 20 }')" ||
  fail "controller 1 at 0 is not heard: $before dB above 2 kHz before it, $after dB after"
echo "ok"
