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

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache XDG_DATA_HOME=$work/home/.local/share
mkdir -p "$HOME/.vst3" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"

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
