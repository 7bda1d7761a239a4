#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) over the sources of src/ and the tools, with the
# compile commands of a configured build (build/ unless TALVO_BUILD_DIR says otherwise).
# Prints every warning and exits non-zero when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${TALVO_BUILD_DIR:-build}
[ -f "$build_dir/compile_commands.json" ] || bash tools/setup.sh >/dev/null
tidy=$(command -v clang-tidy-14 || command -v clang-tidy)
mapfile -t files < <(git ls-files 'src/*.cpp' 'tools/*.cpp')
out=$(printf '%s\n' "${files[@]}" |
  xargs -P "$(nproc)" -n 4 "$tidy" -p "$build_dir" --quiet 2>/dev/null |
  grep -E '^[^ ].*(warning|error):' | sort -u || true)
if [ -n "$out" ]; then
  printf '%s\n' "$out"
  printf '%s\n' "clang-tidy: $(printf '%s\n' "$out" | wc -l) warning(s)"
  exit 1
fi
echo "clang-tidy: no warnings in ${#files[@]} files"
