#!/usr/bin/env bash
# Runs the delay and reverb benchmarks and sox's echo and reverb on the same audio (60 s of stereo white noise at
# 48 kHz) and prints the cost of each in nanoseconds per stereo sample, with our cost over sox's. sox's cost is its
# CPU time with the effect minus its CPU time without it, the best of five runs each, so reading and writing the
# audio do not count. Needs sox and bench_delay and bench_reverb in build/bench
# (scripts/build --target bench_delay bench_reverb), or in the folder given as the first argument, so that an older
# build can be measured beside sox in the same way.
set -euo pipefail
bench_dir=$(realpath "${1:-$(dirname "$0")/../build/bench}")
cd "$(dirname "$0")/.."
command -v sox >/dev/null || { echo "sox is not installed (apt-get install sox)" >&2; exit 1; }
for b in bench_delay bench_reverb; do
  [[ -x $bench_dir/$b ]] || { echo "$bench_dir/$b is missing: scripts/build --target $b" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
seconds=60
audio="$work/noise.f32"
raw=(-r 48000 -c 2 -b 32 -e floating-point -t raw)
sox -n "${raw[@]}" "$audio" synth "$seconds" whitenoise vol 0.5
frames=$((seconds * 48000))

# CPU seconds (user + system) of one sox run over the audio with the given effect.
sox_seconds() {
  local TIMEFORMAT='%3U %3S'
  { time sox -V1 "${raw[@]}" "$audio" "${raw[@]}" /dev/null "$@" 2>/dev/null; } 2>&1 | awk '{ print $1 + $2 }'
}
best_of_five() {
  local best=""
  for _ in 1 2 3 4 5; do
    local s
    s=$(sox_seconds "$@")
    best=$(awk -v a="$best" -v b="$s" 'BEGIN { print (a == "" || b < a) ? b : a }')
  done
  echo "$best"
}
plain=$(best_of_five)
sox_ns() { awk -v e="$(best_of_five "$@")" -v p="$plain" -v n="$frames" 'BEGIN { printf "%.1f", (e - p) * 1e9 / n }'; }
echo_ns=$(sox_ns echo 0.8 0.7 333 0.5)
reverb_ns=$(sox_ns reverb -w)

# Our cost per benchmark: the best of five repetitions, like sox's best of five runs.
ours() {
  TESSALOOM_BENCH_AUDIO="$audio" "$bench_dir/$1" --benchmark_filter="$2" --benchmark_repetitions=5 \
    --benchmark_format=csv 2>/dev/null |
    awk -F, -v col=ns_per_sample '
      NR == 1 { gsub(/"/, ""); for (i = 1; i <= NF; i++) if ($i == col) c = i; next }
      /^"BM_/ { gsub(/"/, "", $1); if ($1 ~ /_(mean|median|stddev|cv)$/) next; if (!($1 in best) || $c < best[$1]) { if (!($1 in best)) order[n++] = $1; best[$1] = $c } }
      END { for (i = 0; i < n; i++) print order[i], best[order[i]] }'
}

printf "%-44s %10s %10s %7s\n" "effect" "ours ns" "sox ns" "ratio"
row() { awk -v name="$1" -v o="$2" -v s="$3" 'BEGIN { printf "%-44s %10.1f %10.1f %7.2f\n", name, o, s, (s > 0 ? o / s : 0) }'; }
names=(Dual PingPong Single Cascade)
while read -r name ns; do
  mode=${name#*mode:}; mode=${mode%%/*}
  coloured=${name##*coloured:}
  label="delay ${names[$mode]}"; [[ $coloured == 1 ]] && label="$label (tone, sat, fb 1.25)"
  row "$label vs echo" "$ns" "$echo_ns"
done < <(ours bench_delay 'BM_StereoDelay')
modes=(Misty Cloudy Stormy)
while read -r name ns; do
  mode=${name#*mode:}; mode=${mode%%/*}
  shimmer=${name##*shimmer:}
  label="reverb ${modes[$mode]}"; [[ $shimmer == 1 ]] && label="$label (shimmer)"
  row "$label vs reverb" "$ns" "$reverb_ns"
done < <(ours bench_reverb 'BM_ReverbSection')
