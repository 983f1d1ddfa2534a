#!/usr/bin/env bash
# Runs the import benchmark and prints, per format, the CPU time of our import (the loader thread's whole job) against
# that of the command-line decoder alone, and for WAV ("Wav48k") also against sox converting the file to 48 kHz:
# build/bench/bench_sample_import must exist (scripts/build --target bench_sample_import). Each time is the median of
# `repetitions` runs (the first argument, default 5), which a machine busy with other work disturbs far less than a
# single run.
set -euo pipefail
cd "$(dirname "$0")/.."
repetitions="${1:-5}"
build/bench/bench_sample_import --benchmark_format=csv --benchmark_repetitions="$repetitions" \
  --benchmark_report_aggregates_only=true 2>/dev/null | awk -F, '
  /^"BM_/ && !/_(mean|stddev|cv)"/ {
    gsub(/"/, "", $1); split($1, name, "/"); t[name[1]] = name[1] ~ /^BM_Import/ ? $4 : $3
  }
  END {
    printf "%-6s %12s %14s %8s\n", "file", "import ms", "decoder ms", "ratio"
    n = split("Wav:BM_ImportWav:BM_SoxDecodeWav Wav48k:BM_ImportWav:BM_SoxRateWav Flac:BM_ImportFlac:BM_SoxDecodeFlac Mp3:BM_ImportMp3:BM_LameDecodeMp3", rows, " ")
    for (i = 1; i <= n; i++) {
      split(rows[i], r, ":")
      if (t[r[2]] > 0 && t[r[3]] > 0)
        printf "%-6s %12.1f %14.1f %8.2f\n", r[1], t[r[2]], t[r[3]], t[r[2]] / t[r[3]]
    }
  }'
