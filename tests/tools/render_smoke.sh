#!/usr/bin/env bash
# Smoke test of the render tool: one note of a sox-made sine gives a WAV file that soxi reads and that is not silent.
# Skips (77) without sox.
set -euo pipefail
render="$1"
command -v sox >/dev/null && command -v soxi >/dev/null || exit 77
work="$(mktemp -d "${TMPDIR:-/tmp}/render_smoke.XXXXXX")"
trap 'rm -rf "$work"' EXIT

sox -n -r 48000 -c 1 -b 16 "$work/sine.wav" synth 2 sine 440 vol 0.5
"$render" "$work/sine.wav" "$work/out.wav" --note 67 --seconds 1.5 --set V1Density=40 --set V1Size=0.08
[[ "$(soxi -c "$work/out.wav")" == 2 && "$(soxi -r "$work/out.wav")" == 48000 ]]
[[ "$(soxi -s "$work/out.wav")" == 72000 ]]
peak="$(sox "$work/out.wav" -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}')"
echo "peak $peak"
awk -v p="$peak" 'BEGIN { exit !(p > 0.01) }'
