#!/usr/bin/env bash
# Builds and runs each fuzz target for SECONDS (default 60). Inputs found along the way
# stay in the build directory's working corpus; crashes, leaks, timeouts and inputs that
# ran out of memory are copied into fuzz/corpus/regress/<target>/, where the unit tests
# replay them. The real packet files of tests/data/pcboard15 seed every target as well.
# Exits 1 when a target found something new.
# Usage: bash fuzz/run.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
out=${FUZZ_BUILD_DIR:-build-fuzz}
bash fuzz/build.sh

found=0
for target in qwk_scan_fuzz control_file_fuzz door_id_fuzz headers_fuzz voting_fuzz ansi_renderer_fuzz \
  template_fuzz; do
  work="$out/corpus/$target"
  artifacts="$out/artifacts/$target"
  regress="fuzz/corpus/regress/$target"
  mkdir -p "$work" "$artifacts" "$regress" "fuzz/corpus/$target"
  rm -f "$artifacts"/*
  echo "== $target for ${seconds}s"
  status=0
  "$out/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" \
    "$work" "fuzz/corpus/$target" "$regress" tests/data/pcboard15 || status=$?
  for crash in "$artifacts"/*; do
    [ -e "$crash" ] || continue
    cp "$crash" "$regress/"
    echo "New crasher: $regress/$(basename "$crash")"
    found=1
  done
  if [ "$status" -ne 0 ] && [ "$found" -eq 0 ]; then
    echo "$target ended with status $status without leaving an input" >&2
    found=1
  fi
done
exit "$found"
