#!/usr/bin/env bash
# Ardour's VST3 scanner on both bundles: the cache it writes must describe each module correctly.
# Usage: scan.sh <Quillfen.vst3> <QuillfenFX.vst3>
source "$(dirname "$0")/common.sh"

run_scanner >"$work/scan.log" 2>&1 || true

check() { # bundle, then attribute="value" pairs the cache entry must hold
  local bundle=$1
  shift
  local cache
  cache=$(cache_file_of "$bundle")
  [[ -n $cache ]] || { cat "$work/scan.log"; fail "no cache written for $bundle"; }
  for attr in "$@"; do
    grep -qF " $attr" "$cache" || { cat "$cache"; fail "$(basename "$bundle"): expected $attr"; }
  done
  echo "ok: $(basename "$bundle")"
}

common=('vendor="Kelvaro"' 'version="1.1.15"' 'sdk-version="VST 3.8.1"' 'n_inputs="2"' 'n_outputs="2"')
check "${bundles[0]}" 'name="Quillfen"' 'category="Fx|Instrument"' 'uid="F2AEE70D00DE4F4E54736C6F54736C32"' \
  'n_midi_inputs="1"' "${common[@]}"
check "${bundles[1]}" 'name="Quillfen FX"' 'category="Fx"' 'uid="F2AEE70D00DE4F4E54736C6F54734632"' \
  'n_midi_inputs="0"' "${common[@]}"
